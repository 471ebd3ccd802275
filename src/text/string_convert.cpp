// Conversions of string text to and from UTF-16, UTF-32, BSTRs and code pages; system texts;
// the locale-independent printf driver; UTF-8 validity and repair; character traits.
#include "text/string_convert.h"

#include <cstring>
#include <string>

#include "object_model/exception/exception.h"
#include "object_model/object.h"
#include "text/str.h"
#include "text/string_failure.h"
#include "text/unicode/character.h"
#include "text/unicode/code_page.h"
#include "text/unicode/utf32.h"
#include "text/unicode/utf8.h"
#include "text/unicode/wide_text.h"
#include "text/unicode/wstring.h"

namespace str {

namespace {

// Lets the code point functions read the caller's array in place; a negative int is seen as a very
// large unsigned value.
const uint32* as_code_points(const int* text) { return reinterpret_cast<const uint32*>(text); }

// count UTF-16 units by the system conversion (NUL units included) into target.
void assign_units_system(string& target, const char16_t* text, strsize count) {
  // The first call, with no output buffer, only measures; the second one writes. Nothing to write,
  // or a failed measure, leaves the target empty.
  const strsize n = utf16_to_utf8_system(text, count, nullptr, 0);
  if (n <= 0) {
    target.clear();
    return;
  }
  char* p = target.get_buffer(n);
  target.set_length(utf16_to_utf8_system(text, count, p, n));
}

[[noreturn]] void throw_last_error() { throw last_error_exception(get_thread_app()); }

}  // namespace

// ---- from UTF-16 and UTF-32 ----

string& assign_utf16(string& target, const char16_t* text) {
  // The measure counts the terminator: 1 means the empty text.
  const strsize n = text ? utf16_to_utf8_system(text, -1, nullptr, 0) : 0;
  // A null text gives 0 and ends here too, so below this point at least one byte of real text
  // exists.
  if (n <= 1) {
    target.clear();
    return target;
  }
  // The n bytes written include the terminator, which is not part of the string's length: for
  // U+00E9 the measure is 3, and the length becomes 2.
  char* p = target.get_buffer(n - 1);
  utf16_to_utf8_system(text, -1, p, n);
  target.set_length(n - 1);
  return target;
}

string& append_utf16(string& target, const char16_t* text) {
  // assign_utf16 replaces its whole target, so the conversion goes into a separate piece and the
  // old text stays in place until the append. The piece uses the target's own manager. Null text
  // appends an empty piece.
  string piece("", target.get_manager());
  assign_utf16(piece, text);
  return target.append(piece);
}

string from_utf16_count(const char16_t* text, strsize count, string_manager* manager) {
  string out("", manager ? manager : &default_string_manager);
  // This test stands before the null test, so a null text with count 0 is a valid empty text. A
  // negative count also gives the empty string here; it does not mean "up to the terminator".
  if (count <= 0) return out;
  if (!text) string_failure::invalid_argument("string: null UTF-16 text with a count");
  assign_units_system(out, text, count);
  return out;
}

// Encodes with utf8_encode_units instead of the system conversion, in one pass: the buffer is
// sized for the worst case and set_length then cuts it to the bytes written. One unit gives at
// most three bytes, and a pair four for its two units. The product is formed in 64 bits because a
// count of 1,000,000,000 would give 3,000,000,000, more than a signed 32-bit number holds.
string from_utf16_framework(const char16_t* text, strsize count) {
  string out;
  if (count <= 0) return out;
  if (!text) string_failure::invalid_argument("string: null UTF-16 text with a count");
  // Four bytes per unit always suffice (a pair of units gives four bytes).
  char* p = out.get_buffer(string_failure::checked_length(int64{count} * 3, count, string::max_capacity));
  out.set_length(utf8_encode_units(p, text, count));
  return out;
}

string from_utf16_unit(char16_t unit) {
  // The explicit length 1 keeps the NUL as a real character; without it the result would be an
  // empty string.
  if (unit == 0) return string("", 1);
  char bytes[8];
  const strsize n = utf16_to_utf8_system(&unit, 1, bytes, sizeof bytes);
  return string(bytes, n);
}

string& assign_utf32(string& target, const int* text) {
  // The count -1 means text up to its terminator. Unlike the UTF-16 measure in assign_utf16, this
  // one is used as the length without taking one off.
  const strsize n = text ? utf32_to_utf8_len(as_code_points(text), -1) : 0;
  if (n <= 0) {
    target.clear();
    return target;
  }
  char* p = target.get_buffer(n);
  str::utf32_to_utf8(p, as_code_points(text), -1);
  target.set_length(n);
  return target;
}

string from_utf32(const int* text) {
  string out;
  return assign_utf32(out, text);
}

string from_utf32(const int* text, strsize count) {
  string out;
  if (count <= 0) return out;
  if (!text) string_failure::invalid_argument("string: null UTF-32 text with a count");
  const strsize n = utf32_to_utf8_len(as_code_points(text), count);
  if (n <= 0) return out;
  char* p = out.get_buffer(n);
  out.set_length(str::utf32_to_utf8(p, as_code_points(text), count));
  return out;
}

// Lends out a UTF-8 buffer of n bytes for a wide target: the writer fills m_string, and the
// destructor converts the result and stores it in the target. The target must therefore outlive
// this object, and it does not show the new text before the destructor has run. With n of 0 or
// less no buffer is prepared.
wstring_narrow_buffer::wstring_narrow_buffer(wstring* target, strsize n) : m_target(target) {
  if (n > 0) {
    m_string.get_buffer(n);
    m_string.set_length(n);
  }
}

wstring_narrow_buffer::~wstring_narrow_buffer() {
  m_string.release_buffer();  // the writer may have written less than the size
  if (m_target) {
    const char* text = m_string.c_str();
    const strsize units = utf16_length_of_utf8(text, -1);
    // One unit more than the measured text leaves room for the terminator. The measure and the
    // decoding read the same released text, so they agree on its size.
    char16_t* p = m_target->alloc(units + 1);
    decode_utf8(text, p);
    m_target->release_buffer();
  }
}

// ---- automation strings ----

BSTR to_bstr(const string& text, BSTR* bstr) {
  // Every false result ends as a memory exception, a failed conversion and a null bstr included,
  // so the return below is reached only with a valid pointer.
  if (!to_bstr(bstr, text.c_str(), text.get_length())) throw memory_exception(get_thread_app());
  return *bstr;
}

// Replaces the BSTR in *bstr. A negative count means text up to its terminator, and null text
// gives an empty BSTR. The measure comes before the reallocation, so when it fails the old BSTR is
// still untouched.
bool to_bstr(BSTR* bstr, const char* text, strsize count) {
  if (!bstr) return false;
  if (!text) count = 0;
  if (count < 0) count = static_cast<strsize>(std::strlen(text));
  const strsize n = count > 0 ? utf8_to_utf16_system(text, count, nullptr, 0) : 0;
  if (count > 0 && n <= 0) return false;
  // The null source makes this call only provide room for n units and a terminator; the conversion
  // below fills them in.
  if (!SysReAllocStringLen(bstr, nullptr, static_cast<UINT>(n))) return false;
  if (n > 0 && utf8_to_utf16_system(text, count, *bstr, n) != n) return false;
  return true;
}

// The caller owns the result and releases it with SysFreeString. Null means failure, while empty
// or null text gives an allocated BSTR of length 0.
BSTR alloc_bstr(const char* text, strsize count) {
  if (!text) count = 0;
  if (count < 0) count = static_cast<strsize>(std::strlen(text));
  const strsize n = count > 0 ? utf8_to_utf16_system(text, count, nullptr, 0) : 0;
  if (count > 0 && n <= 0) return nullptr;
  BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(n));
  if (b && n > 0 && utf8_to_utf16_system(text, count, b, n) != n) {
    // No caller will see this BSTR after a failed conversion, so it has to be freed here.
    SysFreeString(b);
    return nullptr;
  }
  return b;
}

// ---- OEM and ANSI ----

void oem_to_ansi(string& text) {
  const strsize n = text.get_length();
  char* p = text.get_buffer(n);
  // The count n + 1 takes the terminator along. The conversion works in place, byte for byte, so
  // the length of the text does not change.
  if (!OemToCharBuffA(p, p, static_cast<DWORD>(n + 1))) throw_last_error();
}

void ansi_to_oem(string& text) {
  const strsize n = text.get_length();
  char* p = text.get_buffer(n);
  if (!CharToOemBuffA(p, p, static_cast<DWORD>(n + 1))) throw_last_error();
}

void oem_to_ansi(char* buffer, strsize length) {
  // The sign is tested before the cast, because -1 as a DWORD would be 4294967295 and the call
  // would run far beyond the buffer.
  if (length < 0 || !OemToCharBuffA(buffer, buffer, static_cast<DWORD>(length))) throw_last_error();
}

void ansi_to_oem(char* buffer, strsize length) {
  if (length < 0 || !CharToOemBuffA(buffer, buffer, static_cast<DWORD>(length))) throw_last_error();
}

void oem_to_ansi(char* buffer) { OemToCharA(buffer, buffer); }
void ansi_to_oem(char* buffer) { CharToOemA(buffer, buffer); }

// ---- system texts ----

bool get_environment_variable(string& target, const char* name) {
  // With no buffer the call returns the size including the terminator, so a variable set to the
  // empty text gives 1 and 0 means there is nothing to read.
  DWORD needed = GetEnvironmentVariableA(name, nullptr, 0);
  // The variable may grow between the measure and the read: measure again until it fits.
  while (needed > 0) {
    if (needed - 1 > static_cast<DWORD>(string::max_capacity)) string_failure::memory();
    const strsize capacity = static_cast<strsize>(needed - 1);
    char* p = target.get_buffer(capacity);
    const DWORD got = GetEnvironmentVariableA(name, p, needed);
    // On success the call returns the length without the terminator, otherwise the size it needs
    // with it. A value of 5 characters measures 6 and reads as 5, which is less than 6; a result
    // of 6 or more means the value has grown, and the loop repeats with that size.
    if (got < needed) {
      target.set_length(static_cast<strsize>(got));
      // The environment comes from outside: the string holds UTF-8 only.
      if (!is_valid_utf8(target)) target = to_valid_utf8(target);
      return true;
    }
    needed = got;
  }
  target.clear();
  return false;
}

// Hands on the system's result unchanged: the length without terminator when the value fits, the
// needed size with terminator when it does not, and 0 on failure. A negative size is passed as 0,
// so it only asks for the size.
strsize get_environment_variable(char* buffer, const char* name, strsize size) {
  return static_cast<strsize>(GetEnvironmentVariableA(name, buffer, size < 0 ? 0 : static_cast<DWORD>(size)));
}

// Expands the numbered inserts of FormatMessage, such as %1, not printf specifiers. The system
// allocates the text, so each way out after a successful call must pass through LocalFree. The
// call works on a copy of the argument list, which leaves the caller's own list usable.
void format_message_v(string& target, const char* format, std::va_list arguments) {
  char* text = nullptr;
  std::va_list copy;
  va_copy(copy, arguments);
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER, format, 0, 0,
                                 reinterpret_cast<LPSTR>(&text), 0, &copy);
  va_end(copy);
  if (n == 0 || !text) {
    if (text) LocalFree(text);
    throw memory_exception(get_thread_app());
  }
  try {
    target.assign(text, static_cast<strsize>(n));
  } catch (...) {
    LocalFree(text);
    throw;
  }
  LocalFree(text);
}

void format_message(string& target, const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  // va_end must run in the function that called va_start, also when the expansion throws; hence
  // the catch that ends the list and throws again.
  try {
    format_message_v(target, format, arguments);
  } catch (...) {
    va_end(arguments);
    throw;
  }
  va_end(arguments);
}

// ---- printf-style formatting ----

namespace {

[[noreturn]] void bad_format(const char* why) { string_failure::invalid_argument(why); }

// One formatted piece through the C library under the "C" locale.
template <typename T>
void put(std::string& out, const std::string& spec, T value) {
  // Most pieces fit this stack buffer and need one call. The returned length leaves out the
  // terminator, so 127 characters fit and 128 take the second path.
  char small[128];
  const int n = platform::snprintf_c_locale(small, sizeof small, spec.c_str(), value);
  if (n < 0) bad_format("format: the run-time library could not format a value");
  if (static_cast<std::size_t>(n) < sizeof small) {
    out.append(small, static_cast<std::size_t>(n));
    return;
  }
  const std::size_t old = out.size();
  // The second call writes straight into the output and needs one byte more for its terminator;
  // the last resize takes that byte off again.
  out.resize(old + static_cast<std::size_t>(n) + 1);
  platform::snprintf_c_locale(out.data() + old, static_cast<std::size_t>(n) + 1, spec.c_str(), value);
  out.resize(old + static_cast<std::size_t>(n));
}

// UTF-16 text (at most max_units units when max_units >= 0) as UTF-8.
std::string utf16_piece(const char16_t* text, strsize max_units) {
  // Matches the text that the narrow %s branch gives for a null pointer.
  if (!text) return "(null)";
  strsize units = 0;
  while ((max_units < 0 || units < max_units) && text[units]) ++units;
  // A pair cut by the precision would become U+FFFD: keep the high half out instead.
  if (max_units >= 0 && units > 0 && units == max_units && is_high_surrogate(text[units - 1]) &&
      is_low_surrogate(text[units]))
    --units;
  std::string out(static_cast<std::size_t>(utf16_to_utf8_system(text, units, nullptr, 0)), '\0');
  if (!out.empty()) utf16_to_utf8_system(text, units, out.data(), static_cast<strsize>(out.size()));
  return out;
}

enum class size_prefix { none, hh, h, l, ll, j, z, t, big_l, wide };

// Appends the formatted text to out. Each specifier is parsed into spec, which holds only flags,
// width and precision with any star already replaced by its value. The size prefix is kept apart,
// and the type branch adds a C prefix matching the type it reads with va_arg. That read must agree
// with what the caller passed, or all later arguments shift.
void format_into(std::string& out, const char* format, std::va_list arguments) {
  std::va_list ap;
  va_copy(ap, arguments);
  for (const char* p = format; *p;) {
    if (*p != '%') {
      const char* next = std::strchr(p, '%');
      const std::size_t n = next ? static_cast<std::size_t>(next - p) : std::strlen(p);
      out.append(p, n);
      p += n;
      continue;
    }
    const char* start = p++;
    std::string spec = "%";
    // The test for the end comes first because strchr also finds the terminating NUL, and the loop
    // would then run past the end of the format.
    while (*p && std::strchr("-+ #0'", *p)) {
      if (*p != '\'') spec += *p;  // digit grouping is a locale matter: never used
      ++p;
    }
    int width = -1;
    if (*p == '*') {
      width = va_arg(ap, int);
      ++p;
      // A negative star width means left alignment, as in C: -8 becomes "-" and 8, so spec is
      // "%-8".
      if (width < 0) spec += '-', width = -width;
    } else {
      for (; *p >= '0' && *p <= '9'; ++p) width = (width < 0 ? 0 : width) * 10 + (*p - '0');
    }
    if (width >= 0) spec += std::to_string(width);
    // -1 stands for no precision. A lone point means 0, and a negative star value stays negative
    // and is left out of spec, as if no precision were given.
    int precision = -1;
    if (*p == '.') {
      ++p;
      precision = 0;
      if (*p == '*') {
        precision = va_arg(ap, int);
        ++p;
      } else {
        for (; *p >= '0' && *p <= '9'; ++p) precision = precision * 10 + (*p - '0');
      }
      if (precision >= 0) {
        spec += '.';
        spec += std::to_string(precision);
      }
    }
    size_prefix size = size_prefix::none;
    // Longer prefixes are tested before the shorter ones they begin with: I64 and I32 before I, hh
    // before h, ll before l. I32 leaves size at none, since a plain int is read for it.
    if (p[0] == 'I' && p[1] == '6' && p[2] == '4') size = size_prefix::ll, p += 3;
    else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') p += 3;
    else if (p[0] == 'I') size = size_prefix::z, ++p;
    else if (p[0] == 'h' && p[1] == 'h') size = size_prefix::hh, p += 2;
    else if (p[0] == 'h') size = size_prefix::h, ++p;
    else if (p[0] == 'l' && p[1] == 'l') size = size_prefix::ll, p += 2;
    else if (p[0] == 'l') size = size_prefix::l, ++p;
    else if (p[0] == 'w') size = size_prefix::wide, ++p;
    else if (p[0] == 'L') size = size_prefix::big_l, ++p;
    else if (p[0] == 'q') size = size_prefix::ll, ++p;
    else if (p[0] == 'j') size = size_prefix::j, ++p;
    else if (p[0] == 'z') size = size_prefix::z, ++p;
    else if (p[0] == 't') size = size_prefix::t, ++p;
    const char type = *p;
    // The format ended inside a specifier, as in "50%". Stopping here also keeps the step below
    // from passing the terminator.
    if (type == 0) bad_format("format: incomplete specifier");
    ++p;
    switch (type) {
      case '%':
        out += '%';
        break;
      case 'd':
      case 'i':
        switch (size) {
          case size_prefix::ll: case size_prefix::j: put(out, spec + "lld", va_arg(ap, long long)); break;
          case size_prefix::l: put(out, spec + "ld", va_arg(ap, long)); break;
          case size_prefix::z: case size_prefix::t: put(out, spec + "td", va_arg(ap, std::ptrdiff_t)); break;
          // short and char arguments arrive promoted to int, so int is read; the "h" and "hh" in
          // the spec make the library narrow the value.
          case size_prefix::h: put(out, spec + "hd", va_arg(ap, int)); break;
          case size_prefix::hh: put(out, spec + "hhd", va_arg(ap, int)); break;
          default: put(out, spec + "d", va_arg(ap, int)); break;
        }
        break;
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        const std::string t(1, type);
        switch (size) {
          case size_prefix::ll: case size_prefix::j: put(out, spec + "ll" + t, va_arg(ap, unsigned long long)); break;
          case size_prefix::l: put(out, spec + "l" + t, va_arg(ap, unsigned long)); break;
          // The unsigned types read std::size_t here, where the signed branch reads
          // std::ptrdiff_t, so the sizes I, z and t follow the width of the platform.
          case size_prefix::z: case size_prefix::t: put(out, spec + "z" + t, va_arg(ap, std::size_t)); break;
          case size_prefix::h: put(out, spec + "h" + t, va_arg(ap, unsigned int)); break;
          case size_prefix::hh: put(out, spec + "hh" + t, va_arg(ap, unsigned int)); break;
          default: put(out, spec + t, va_arg(ap, unsigned int)); break;
        }
        break;
      }
      case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
        if (size == size_prefix::big_l) put(out, spec + "L" + type, va_arg(ap, long double));
        else put(out, spec + type, va_arg(ap, double));
        break;
      case 'p':
        put(out, spec + "p", va_arg(ap, void*));
        break;
      case 'c':
      case 'C': {
        const int value = va_arg(ap, int);
        // The capital type is wide unless h is given; the small one is wide only with l or w. %s
        // and %S below follow the same rule.
        const bool wide = type == 'C' ? size != size_prefix::h : size == size_prefix::l || size == size_prefix::wide;
        if (wide) {
          const char16_t unit = static_cast<char16_t>(value);
          put(out, spec.substr(0, spec.find('.')) + "s", utf16_piece(&unit, 1).c_str());
        } else {
          put(out, spec + "c", value);
        }
        break;
      }
      case 's':
      case 'S': {
        const bool wide = type == 'S' ? size != size_prefix::h : size == size_prefix::l || size == size_prefix::wide;
        if (wide) {
          // The precision counted UTF-16 units; the converted text is whole already.
          const std::string text = utf16_piece(va_arg(ap, const char16_t*), precision);
          std::string narrow = "%";
          // Takes the precision out of spec, which in C would count bytes and could cut a
          // character in two. For "%-10.3" the point is at index 4, so three characters, "-10",
          // are kept and the spec becomes "%-10s". The width still counts UTF-8 bytes.
          narrow += spec.substr(1, spec.find('.') == std::string::npos ? std::string::npos : spec.find('.') - 1);
          put(out, narrow + "s", text.c_str());
        } else {
          const char* text = va_arg(ap, const char*);
          // With no flags, width or precision the text is appended directly, without the two
          // formatting passes a long text would need. Otherwise "(null)" is treated like any other
          // text: "%.3s" gives "(nu".
          if (spec == "%") out += text ? text : "(null)";
          else put(out, spec + "s", text ? text : "(null)");
        }
        break;
      }
      case 'n':
        // bad_format does not return, so the copied list is ended first. In C, %n writes through a
        // pointer argument, and this driver offers no such write.
        va_end(ap);
        bad_format("format: %n is refused");
      default:
        // An unknown type is copied as it stands.
        out.append(start, static_cast<std::size_t>(p - start));
        break;
    }
  }
  va_end(ap);
}

string& store(string& target, const std::string& text, bool append) {
  if (!append) {
    if (text.empty()) target.clear();
    else target.assign(text.data(), static_cast<strsize>(text.size()));
    return target;
  }
  // The size is tested before it is narrowed to strsize. The replacing path above has no such
  // test; format_v makes it before calling.
  if (text.size() > static_cast<std::size_t>(string::max_capacity)) string_failure::memory();
  return target.append(text.data(), static_cast<strsize>(text.size()));
}

}  // namespace

string& format_v(string& target, const char* format, std::va_list arguments) {
  if (!format) string_failure::invalid_argument("format: null format");
  // The whole result is built outside the target. Arguments may therefore point into the target's
  // own text, as in format(s, "%s!", s.c_str()), and a refused format leaves the target as it was.
  std::string text;
  format_into(text, format, arguments);
  if (text.size() > static_cast<std::size_t>(string::max_capacity)) string_failure::memory();
  return store(target, text, false);
}

string& append_format_v(string& target, const char* format, std::va_list arguments) {
  if (!format) string_failure::invalid_argument("format: null format");
  std::string text;
  // Only the new piece is built here; store tests its size and then appends it, so the target's
  // old text may be among the arguments.
  format_into(text, format, arguments);
  return store(target, text, true);
}

string& format(string& target, const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  try {
    format_v(target, format, arguments);
  } catch (...) {
    va_end(arguments);
    throw;
  }
  va_end(arguments);
  return target;
}

string& append_format(string& target, const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  try {
    append_format_v(target, format, arguments);
  } catch (...) {
    va_end(arguments);
    throw;
  }
  va_end(arguments);
  return target;
}

string formatted(const char* format, ...) {
  string out;
  std::va_list arguments;
  va_start(arguments, format);
  try {
    // Starts from an empty local string, so when the format is refused the caller gets the
    // exception and no partial text.
    format_v(out, format, arguments);
  } catch (...) {
    va_end(arguments);
    throw;
  }
  va_end(arguments);
  return out;
}

// ---- UTF-8 validity ----

bool is_valid_utf8(const string& text) { return is_valid_utf8(text.c_str(), text.get_length()); }

// Valid text comes back unchanged; anything else is read as text in code page cp. The converted
// text is tested again, so the result is either valid UTF-8 or empty. An empty result for a text
// that was not empty means that the repair failed.
string to_valid_utf8(const string& text, uint32 cp) {
  if (text.is_empty() || is_valid_utf8(text)) return text;
  string out;
  if (!from_code_page(out, cp, text.c_str(), text.get_length()) || !is_valid_utf8(out)) return string();
  return out;
}

// ---- character traits ----

strsize length(const char* text) noexcept { return text ? static_cast<strsize>(std::strlen(text)) : 0; }
strsize length(const char16_t* text) noexcept { return text ? wstr::len(text) : 0; }

strsize utf8_length_of_utf16(const char16_t* text, strsize count) {
  return utf16_to_utf8_system(text, count, nullptr, 0);
}

strsize utf8_length_of_utf16(const char16_t* text) {
  const strsize n = text ? utf16_to_utf8_system(text, -1, nullptr, 0) : 0;
  // Takes off the terminator that the measure with -1 includes: "abc" measures 4 and gives 3. Null
  // and failure both give 0.
  return n > 0 ? n - 1 : 0;
}

strsize utf8_length_of_utf32(const int* text, strsize count) {
  return text ? utf32_to_utf8_len(as_code_points(text), count) : 0;
}

strsize utf16_to_utf8(char* out, strsize capacity, const char16_t* text, strsize count) {
  return utf16_to_utf8_system(text, count, out, capacity);
}

strsize utf32_to_utf8(char* out, const int* text, strsize count) {
  // The cast also selects the overload for uint32 code points; with the int pointer this function
  // would call itself without end.
  return str::utf32_to_utf8(out, as_code_points(text), count);
}

void copy_chars(char* target, strsize size, const char* source, strsize count) {
  if (!target || !source) string_failure::invalid_argument("copy_chars: null buffer");
  // A negative count copies the whole source with its terminator, so "abc" needs 4 bytes. With a
  // count given, exactly that many bytes are copied and no terminator is added.
  if (count < 0) count = static_cast<strsize>(std::strlen(source)) + 1;
  if (count > size) {
    // As memcpy_s does, the target is emptied when the bytes do not fit.
    if (size > 0) target[0] = 0;
    string_failure::invalid_argument("copy_chars: the bytes do not fit");
  }
  std::memcpy(target, source, static_cast<std::size_t>(count));
}

void fill_chars(char* target, char ch, strsize count) {
  // A null target or a count of 0 or less does nothing; the sign test must come before the cast,
  // which would turn -1 into a huge size.
  if (target && count > 0) std::memset(target, static_cast<unsigned char>(ch), static_cast<std::size_t>(count));
}

// Takes a pointer instead of a char because a UTF-8 character may span several bytes. Null gives
// 0.
int is_space_char(const char* p) { return p && ch::is_whitespace(p) ? 1 : 0; }
int is_digit_char(const char* p) { return p && ch::is_digit(p) ? 1 : 0; }
const char* next_char(const char* p) noexcept { return utf8_inc(p); }

}  // namespace str
