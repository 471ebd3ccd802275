// Text calls on Linux: BSTRs in malloc blocks, OEM/ANSI as UTF-8 identity, getenv, message
// formatting of string sources, local memory on malloc, and printing under a "C" locale_t.
#include "platform/kernel/kernel_text.h"

#include <locale.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// ---- automation strings --------------------------------------------------------------------

namespace {

// Eight bytes in front of the characters keep them 8-byte aligned; the length (in bytes, as
// Windows keeps it) is the four bytes right before them.
constexpr std::size_t bstr_prefix = 8;

// The length sits in the second half of the prefix: with a block at 0x1000 the characters start at
// 0x1008 and the length is at 0x1004. The pointer must be non-null and come from bstr_allocate,
// since nothing here checks it.
std::uint32_t& bstr_byte_length(BSTR b) { return reinterpret_cast<std::uint32_t*>(b)[-1]; }
// The address malloc returned, which is the one free and realloc accept; the BSTR itself points
// eight bytes into the block.
void* bstr_block(BSTR b) { return reinterpret_cast<char*>(b) - bstr_prefix; }

// Makes a new string, or resizes the one in old_block when that is given. On a null result
// old_block is still valid and still belongs to the caller. The source must not lie inside
// old_block, because realloc may move or release that memory before the copy.
BSTR bstr_allocate(const OLECHAR* source, UINT length, void* old_block) {
  // The limit is 0x3FFFFFF8 units, so the byte length fits the four-byte field in the prefix.
  if (length > 0x7FFFFFF0u / sizeof(OLECHAR)) return nullptr;
  // Prefix, characters and one terminating unit: three characters take 8 + 4 * 2 = 16 bytes.
  const std::size_t bytes = bstr_prefix + (std::size_t{length} + 1) * sizeof(OLECHAR);
  void* block = old_block ? std::realloc(old_block, bytes) : std::malloc(bytes);
  if (!block) return nullptr;
  BSTR b = reinterpret_cast<BSTR>(static_cast<char*>(block) + bstr_prefix);
  // Counts the characters only; the terminator is left out.
  bstr_byte_length(b) = static_cast<std::uint32_t>(length * sizeof(OLECHAR));
  if (source) std::memmove(b, source, length * sizeof(OLECHAR));
  else if (!old_block) std::memset(b, 0, length * sizeof(OLECHAR));
  // The terminator serves readers that scan for NUL. The length comes from the prefix, so a string
  // may also hold NUL units in its middle.
  b[length] = 0;
  return b;
}

}  // namespace

// A null source gives length zero units. Length 0 still gives a real block, which has to be freed
// like any other string.
BSTR SysAllocStringLen(const OLECHAR* source, UINT length) {
  BSTR b = bstr_allocate(source, length, nullptr);
  if (!b) SetLastError(ERROR_OUTOFMEMORY);
  return b;
}

BSTR SysAllocString(const OLECHAR* source) {
  // A null source is answered with null without touching the last error, unlike an allocation that
  // fails.
  if (!source) return nullptr;
  UINT n = 0;
  while (source[n]) ++n;
  return SysAllocStringLen(source, n);
}

// *bstr is written only after the new string exists, so after FALSE the caller still owns the old
// string, unchanged.
INT SysReAllocStringLen(BSTR* bstr, const OLECHAR* source, UINT length) {
  if (!bstr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A source inside the old string must survive the reallocation.
  BSTR old = *bstr;
  BSTR b = nullptr;
  // The upper bound includes the terminator, so a source pointing at the end of the old string
  // also counts as inside it.
  if (old && source && source >= old && source <= old + SysStringLen(old)) {
    // Copies into a separate block first and frees the old string afterwards; if the allocation
    // fails, the old string is not freed.
    BSTR fresh = bstr_allocate(source, length, nullptr);
    if (fresh) {
      SysFreeString(old);
      b = fresh;
    }
  } else {
    // Here the block can be resized in place. With a null source the old characters that still fit
    // stay, as realloc keeps them, and units beyond the old content are not initialised.
    b = bstr_allocate(source, length, old ? bstr_block(old) : nullptr);
  }
  if (!b) {
    SetLastError(ERROR_OUTOFMEMORY);
    return FALSE;
  }
  *bstr = b;
  return TRUE;
}

void SysFreeString(BSTR bstr) {
  if (bstr) std::free(bstr_block(bstr));
}

// Reads the stored length rather than scanning, so embedded NULs count; null gives 0.
UINT SysStringLen(BSTR bstr) { return bstr ? bstr_byte_length(bstr) / sizeof(OLECHAR) : 0; }

// ---- OEM and ANSI --------------------------------------------------------------------------

namespace {
BOOL copy_same_page(LPCSTR source, LPSTR target, DWORD length) {
  if (!source || !target) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // memmove allows the two buffers to overlap partly; identical pointers need no copy at all.
  if (source != target) std::memmove(target, source, length);
  return TRUE;
}
}  // namespace

BOOL OemToCharBuffA(LPCSTR source, LPSTR target, DWORD length) { return copy_same_page(source, target, length); }
BOOL CharToOemBuffA(LPCSTR source, LPSTR target, DWORD length) { return copy_same_page(source, target, length); }
BOOL OemToCharA(LPCSTR source, LPSTR target) {
  // The extra byte carries the terminator over. A null source must not reach strlen, so it passes
  // length 0 and copy_same_page reports the error.
  return copy_same_page(source, target, source ? static_cast<DWORD>(std::strlen(source) + 1) : 0);
}
BOOL CharToOemA(LPCSTR source, LPSTR target) { return OemToCharA(source, target); }

// ---- environment ---------------------------------------------------------------------------

DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const char* value = std::getenv(name);
  if (!value) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  const std::size_t n = std::strlen(value);
  // Keeps n + 1 within a DWORD, so the size returned below cannot wrap to 0.
  if (n >= 0xFFFFFFFFu) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // For the value "abc", size 3 returns 4 and writes nothing, while size 4 writes the text and
  // returns 3. A result below size therefore means that the value was stored.
  if (!buffer || n + 1 > size) return static_cast<DWORD>(n + 1);
  std::memcpy(buffer, value, n + 1);
  return static_cast<DWORD>(n);
}

// ---- local memory --------------------------------------------------------------------------

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
  // Zero bytes are raised to one because malloc(0) may return null, which callers would take for a
  // failure. LMEM_ZEROINIT is the one flag looked at.
  HLOCAL block = (flags & LMEM_ZEROINIT) ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
  if (!block) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return block;
}

HLOCAL LocalFree(HLOCAL block) {
  std::free(block);
  return nullptr;
}

// ---- formatted print under the "C" locale --------------------------------------------------

namespace platform {

namespace {
// Created once, on first use, and kept for the life of the process. It is null if newlocale fails,
// which vsnprintf_c_locale has to allow for.
locale_t c_locale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return locale;
}
}  // namespace

// uselocale changes the locale of the calling thread alone, so other threads keep theirs during
// the print. The result is that of vsnprintf: the full length the text needs, even when it was cut
// to capacity, or a negative value on error.
int vsnprintf_c_locale(char* out, std::size_t capacity, const char* format, std::va_list arguments) {
  const locale_t c = c_locale();
  const locale_t previous = c ? uselocale(c) : static_cast<locale_t>(0);
  const int n = std::vsnprintf(out, capacity, format, arguments);
  // Puts the thread's former locale back. Without a "C" locale nothing was switched, so there is
  // nothing to restore.
  if (c) uselocale(previous);
  return n;
}

int snprintf_c_locale(char* out, std::size_t capacity, const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  const int n = vsnprintf_c_locale(out, capacity, format, arguments);
  va_end(arguments);
  return n;
}

}  // namespace platform

// ---- message formatting --------------------------------------------------------------------

namespace {

// Decides both the type FormatMessageA fetches from the va_list and the type append_insert casts
// the value back to. The value none marks an insert number that the text does not use.
enum class insert_kind { none, text, integer, long_integer, long_long, pointer };

struct insert_spec {
  std::string printf_spec;  // "%...x" ready for snprintf
  insert_kind kind = insert_kind::none;
};

// Reads "!spec!" at p (p after the insert number); translates the Windows size prefixes.
bool parse_insert_spec(const char*& p, insert_spec& spec) {
  // An insert without "!...!" is a plain string, so "%1" means the same as "%1!s!".
  std::string body = "s";
  if (*p == '!') {
    const char* close = std::strchr(p + 1, '!');
    // Rejects a missing closing mark and the empty "!!".
    if (!close || close == p + 1) return false;
    body.assign(p + 1, close);
    p = close + 1;
  }
  std::string out = "%";
  insert_kind kind = insert_kind::integer;
  std::size_t i = 0;
  while (i < body.size() && std::strchr("-+ #0123456789.", body[i])) out += body[i++];
  // The flags, width and precision are already copied, so "!08I64x!" becomes "%08llx". I32 adds no
  // prefix, since int has that size already.
  if (body.compare(i, 3, "I64") == 0) kind = insert_kind::long_long, out += "ll", i += 3;
  else if (body.compare(i, 3, "I32") == 0) i += 3;
  else if (body.compare(i, 2, "ll") == 0) kind = insert_kind::long_long, out += "ll", i += 2;
  else if (i < body.size() && body[i] == 'l') kind = insert_kind::long_integer, out += 'l', ++i;
  else if (i < body.size() && body[i] == 'h') out += 'h', ++i;
  // Exactly one character, the conversion type, must be left. "!5!" has none and "!*d!" still has
  // two because '*' is not among the accepted flags; both fail.
  if (i + 1 != body.size()) return false;
  const char type = body[i];
  switch (type) {
    case 's':
      // A kind other than integer here means that an l, ll or I64 prefix came before the s.
      if (kind != insert_kind::integer) return false;  // wide texts are not served here
      kind = insert_kind::text;
      break;
    case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': case 'c':
      break;
    case 'p':
      kind = insert_kind::pointer;
      break;
    // Floating-point types end here too: "!.2f!" is refused, so an argument is never fetched as a
    // double.
    default:
      return false;
  }
  out += type;
  spec.printf_spec = out;
  spec.kind = kind;
  return true;
}

// The value arrives as a pointer-sized integer and is cast back to the type its kind names, which
// must match the length prefix in printf_spec. Nothing is added to out when it returns false.
bool append_insert(std::string& out, const insert_spec& spec, std::uintptr_t value) {
  char piece[512];
  int n = -1;
  const char* f = spec.printf_spec.c_str();
  switch (spec.kind) {
    case insert_kind::text: {
      const char* text = reinterpret_cast<const char*>(value);
      // Formatting a long text into the small buffer would cut it; plain %s needs no printf.
      if (spec.printf_spec == "%s") {
        // This path has no length limit, unlike the inserts that go through the 512-byte buffer.
        out += text ? text : "(null)";
        return true;
      }
      n = platform::snprintf_c_locale(piece, sizeof piece, f, text ? text : "(null)");
      break;
    }
    case insert_kind::integer:
      n = platform::snprintf_c_locale(piece, sizeof piece, f, static_cast<int>(value));
      break;
    case insert_kind::long_integer:
      n = platform::snprintf_c_locale(piece, sizeof piece, f, static_cast<long>(value));
      break;
    case insert_kind::long_long:
      n = platform::snprintf_c_locale(piece, sizeof piece, f, static_cast<long long>(value));
      break;
    case insert_kind::pointer:
      n = platform::snprintf_c_locale(piece, sizeof piece, f, reinterpret_cast<void*>(value));
      break;
    case insert_kind::none:
      return false;
  }
  // A result of 512 or more means the text was cut, as piece holds 511 characters and the
  // terminator. The insert then fails rather than appearing shortened.
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof piece) return false;
  out.append(piece, static_cast<std::size_t>(n));
  return true;
}

}  // namespace

// Works in three steps: scan the text for the type of each insert, fetch the argument values, then
// build the output. The separate scan is needed because a va_list can only be read in argument
// order, while the text may name inserts in another order, as in "%2!d! %1".
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD message_id, DWORD, LPSTR buffer, DWORD size,
                     std::va_list* arguments) {
  const char* format = static_cast<const char*>(source);
  if (!(flags & FORMAT_MESSAGE_FROM_STRING)) {
    format = (flags & FORMAT_MESSAGE_FROM_SYSTEM) ? platform::system_message(message_id) : nullptr;
    if (format == nullptr) {
      SetLastError((flags & FORMAT_MESSAGE_FROM_SYSTEM) ? ERROR_MR_MID_NOT_FOUND : ERROR_NOT_SUPPORTED);
      return 0;
    }
  }
  if (!format || !buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const bool inserts = !(flags & FORMAT_MESSAGE_IGNORE_INSERTS);

  // First pass: the format of each insert number (its first use decides the argument's type).
  insert_spec specs[100];
  int highest = 0;
  if (inserts) {
    for (const char* p = format; *p;) {
      if (*p++ != '%') continue;
      if (*p >= '1' && *p <= '9') {
        // Takes at most two digits, which keeps number within the 100 entries of specs and values.
        // "%12" is insert 12; "%1!s!2" is insert 1 followed by the character 2.
        int number = *p++ - '0';
        if (*p >= '0' && *p <= '9') number = number * 10 + (*p++ - '0');
        insert_spec spec;
        if (!parse_insert_spec(p, spec)) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return 0;
        }
        if (specs[number].kind == insert_kind::none) specs[number] = spec;
        if (number > highest) highest = number;
      } else if (*p) {
        // Skips the escaped character, so that in "%%1" the second percent sign does not start an
        // insert.
        ++p;
      }
    }
  }
  // A text without inserts may be formatted with null arguments.
  if (highest > 0 && !arguments) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }

  // The argument values in insert order; numbers no insert uses are read as pointer-sized.
  std::uintptr_t values[100] = {};
  if (highest > 0) {
    if (flags & FORMAT_MESSAGE_ARGUMENT_ARRAY) {
      const auto* array = reinterpret_cast<const std::uintptr_t*>(arguments);
      // Insert numbers start at 1 and the array at 0, so %1 takes array[0].
      for (int i = 1; i <= highest; ++i) values[i] = array[i - 1];
    } else {
      std::va_list list;
      // Reads from a copy, so the caller's own list is not advanced.
      va_copy(list, *arguments);
      for (int i = 1; i <= highest; ++i) {
        switch (specs[i].kind) {
          // A negative int survives the trip through the unsigned type: -5 is sign-extended here
          // and the cast in append_insert gives -5 again.
          case insert_kind::integer: values[i] = static_cast<std::uintptr_t>(va_arg(list, int)); break;
          case insert_kind::long_integer: values[i] = static_cast<std::uintptr_t>(va_arg(list, long)); break;
          case insert_kind::long_long: values[i] = static_cast<std::uintptr_t>(va_arg(list, long long)); break;
          case insert_kind::text: values[i] = reinterpret_cast<std::uintptr_t>(va_arg(list, const char*)); break;
          default: values[i] = reinterpret_cast<std::uintptr_t>(va_arg(list, void*)); break;
        }
      }
      va_end(list);
    }
  }

  std::string out;
  for (const char* p = format; *p;) {
    if (*p != '%') {
      out += *p++;
      continue;
    }
    ++p;
    // With inserts ignored the percent sign is kept and the next character is copied as ordinary
    // text, so "%1" and "%n" come out unchanged.
    if (!inserts) {
      out += '%';
      continue;
    }
    if (*p == '0') break;
    if (*p >= '1' && *p <= '9') {
      int number = *p++ - '0';
      if (*p >= '0' && *p <= '9') number = number * 10 + (*p++ - '0');
      insert_spec ignored;
      // Called only to move p past the spec. The first pass has already accepted this same text,
      // and the format used is the one stored in specs.
      parse_insert_spec(p, ignored);
      if (!append_insert(out, specs[number], values[number])) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
    } else if (*p == 'n') {
      out += "\r\n";
      ++p;
    } else if (*p) {
      // Covers "%%", "%!" and "% ", which give the second character alone. A single percent sign
      // at the very end adds nothing.
      out += *p++;
    }
  }
  // Leaves room for n + 1 in a DWORD in the size calculations below.
  if (out.size() >= 0xFFFFFFFEu) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  const DWORD n = static_cast<DWORD>(out.size());
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    // Nothing to give: 0 is the answer, with no block for the caller to free.
    if (n == 0) {
      *reinterpret_cast<char**>(buffer) = nullptr;
      // Lets the caller tell an empty message from a failure, as both return 0.
      SetLastError(ERROR_SUCCESS);
      return 0;
    }
    // size is a minimum here: a text of 5 characters takes 6 bytes with size 0 and 100 bytes with
    // size 100.
    const DWORD bytes = n + 1 > size ? n + 1 : size;
    auto* block = static_cast<char*>(LocalAlloc(LMEM_FIXED, bytes));
    // LocalAlloc has already set the last error.
    if (!block) return 0;
    std::memcpy(block, out.c_str(), n + 1);
    *reinterpret_cast<char**>(buffer) = block;
    return n;
  }
  // size counts the terminator, so "abc" needs a buffer of 4.
  if (n + 1 > size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(buffer, out.c_str(), n + 1);
  return n;
}

namespace platform {

namespace {
// Puts the high bits in the lead byte and six bits in each following byte. U+20AC takes the
// three-byte branch and gives E2 82 AC. The caller passes no surrogates; utf8_of_utf16 replaces
// them first.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}
}  // namespace

std::string utf8_of_utf16(const char16_t* text, std::size_t length) {
  std::string out;
  // A lower bound, since each UTF-16 unit yields at least one byte; the string grows when the text
  // is not ASCII.
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    char32_t c = text[i];
    // The check against length comes before text[i + 1] is read, so a high surrogate in last place
    // falls through to the replacement below.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    append_utf8(out, c);
  }
  return out;
}

std::string utf8_of_utf16(const char16_t* text) {
  if (text == nullptr) return {};
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return utf8_of_utf16(text, n);
}

}  // namespace platform
