// Small functions on NUL-terminated texts, the command-line splitter and the print forms.
#include "text/parse/c_string.h"

#include <cstdlib>
#include <cstring>

#include "text/parse/msvc_runtime.h"

namespace str {

namespace {

inline char fold(char c) { return char_lower(c); }

// Tries each start in turn: "aab" in "aaab" fails at 0 and matches at 1. An empty text gives null
// even for an empty needle, because the text is tested first.
template <bool Fold>
const char* find_text(const char* text, const char* needle) {
  if (!text || !*text) return nullptr;
  if (!needle || !*needle) return text;
  for (const char* p = text; *p; ++p) {
    const char* a = p;
    const char* b = needle;
    while (*a && *b && (Fold ? fold(*a) == fold(*b) : *a == *b)) ++a, ++b;
    if (!*b) return p;
    if (!*a) return nullptr;  // the rest of the text is shorter than the needle
  }
  return nullptr;
}

}  // namespace

const char* find_c(const char* text, const char* needle) { return find_text<false>(text, needle); }

const char* find_c_ci(const char* text, const char* needle) { return find_text<true>(text, needle); }

// Works by length alone, so both texts may contain zero bytes. The last start tried is length -
// needle_length. An empty needle matches at the start, even when length is 0.
const char* find_n(const char* text, strsize length, const char* needle, strsize needle_length) {
  if (!text) return nullptr;
  if (!needle || needle_length <= 0) return text;
  if (length < needle_length) return nullptr;
  for (strsize i = 0; i + needle_length <= length; ++i)
    if (std::memcmp(text + i, needle, static_cast<std::size_t>(needle_length)) == 0) return text + i;
  return nullptr;
}

const char* find_any(const char* text, const char* set) {
  if (!text || !set || !*set) return nullptr;
  for (const char* p = text; *p; ++p)
    if (std::strchr(set, *p)) return p;
  return nullptr;
}

const char* find_char(const char* text, char c) {
  // strchr would find the terminator when asked for 0; here that counts as not found.
  if (!text || c == 0) return nullptr;
  return std::strchr(text, c);
}

const char* find_last_char(const char* text, char c) {
  if (!text || !*text || c == 0) return nullptr;
  return std::strrchr(text, c);
}

// Changes the text in place: "key=value" cut at '=' leaves "key" and returns "value". "key="
// returns an empty text, while null means that nothing was cut.
char* cut_at(char* text, char c) {
  if (!text || c == 0) return nullptr;
  char* p = std::strchr(text, c);
  if (!p) return nullptr;
  *p = 0;
  return p + 1;
}

const char* after_prefix(const char* text, const char* prefix) {
  // Without a prefix the text comes back unchanged, so null means either no match or a null text.
  if (!text || !prefix) return text;
  const std::size_t n = std::strlen(prefix);
  return std::strncmp(text, prefix, n) == 0 ? text + n : nullptr;
}

namespace {

// A null text counts as empty and a null suffix matches nothing, while an empty suffix matches
// every text. For "file.txt" and ".txt" the tail starts at 8 - 4 = 4.
template <bool Fold>
bool ends_with(const char* text, const char* suffix) {
  if (!suffix) return false;
  const std::size_t ns = std::strlen(suffix);
  const std::size_t nt = text ? std::strlen(text) : 0;
  if (nt < ns) return false;
  const char* tail = text ? text + (nt - ns) : "";
  for (std::size_t i = 0; i < ns; ++i)
    if (Fold ? fold(tail[i]) != fold(suffix[i]) : tail[i] != suffix[i]) return false;
  return true;
}

}  // namespace

bool ends_with_c(const char* text, const char* suffix) { return ends_with<false>(text, suffix); }

bool ends_with_c_ci(const char* text, const char* suffix) { return ends_with<true>(text, suffix); }

bool is_zero_text(const char* text) { return text && text[0] == '0' && text[1] == 0; }

// A text that ends within count counts as equal so far: "ab" and "abc" with count 3 give 0. A null
// sorts before a non-null text. Bytes compare as signed, so 0x80 sorts before 'a'.
int compare_prefix(const char* a, const char* b, strsize count) {
  if (count <= 0) return 0;
  if (!a) return b ? -1 : 0;
  if (!b) return 1;
  for (strsize i = 0; i < count; ++i) {
    if (a[i] == 0 || b[i] == 0) return 0;
    if (a[i] != b[i]) return static_cast<signed char>(a[i]) - static_cast<signed char>(b[i]);
  }
  return 0;
}

char* make_upper(char* text) {
  for (char* p = text; p && *p; ++p) *p = char_upper(*p);
  return text;
}

char* make_lower(char* text) {
  for (char* p = text; p && *p; ++p) *p = char_lower(*p);
  return text;
}

char* reverse(char* text) {
  if (!text) return text;
  // b starts at the terminator and is stepped back before each swap. The first test keeps it from
  // moving before the start of an empty text; the second stops at the middle character of an odd
  // length.
  for (char *a = text, *b = text + std::strlen(text); a < b && a < --b; ++a) {
    const char t = *a;
    *a = *b;
    *b = t;
  }
  return text;
}

// The caller owns the copy and releases it with free. Null comes back for a null text or when the
// allocation fails.
char16_t* wide_dup(const char16_t* text) {
  if (!text) return nullptr;
  std::size_t n = 0;
  while (text[n]) ++n;
  auto* copy = static_cast<char16_t*>(std::malloc((n + 1) * sizeof(char16_t)));
  if (copy) std::memcpy(copy, text, (n + 1) * sizeof(char16_t));
  return copy;
}

// ---- command line -----------------------------------------------------------------------------

namespace {

// With a null buffer or argv it only counts, so the same code serves for measuring and for
// writing. count and chars are references to the caller's results.
template <typename C>
struct arg_writer {
  C** argv;
  C* buffer;
  int& count;
  int& chars;
  void put(C c) {
    if (buffer) buffer[chars] = c;
    ++chars;
  }
  void start() {
    // count already includes the argument being started, so it must be raised before this call.
    if (argv) argv[count - 1] = buffer ? buffer + chars : nullptr;
  }
};

// Call it first with null argv and buffer to get the sizes, then with arrays that large. The
// argument count includes the closing null pointer and the character count includes the
// terminators: a "b c" gives 3 and 6.
template <typename C>
void split(const C* line, C** argv, C* buffer, int& argument_count, int& character_count) {
  argument_count = 1;
  character_count = 0;
  arg_writer<C> w{argv, buffer, argument_count, character_count};
  static constexpr C empty[1] = {};
  // A null line acts as an empty one and yields a single empty program name.
  const C* p = line ? line : empty;
  auto blank = [](C c) { return c == C(' ') || c == C('\t'); };

  // The program name: no escapes.
  w.start();
  if (*p == C('"')) {
    for (++p; *p && *p != C('"'); ++p) w.put(*p);
    if (*p == C('"')) ++p;
  } else {
    for (; *p && !blank(*p); ++p) w.put(*p);
    if (*p) ++p;  // the space or tab that ended it
  }
  w.put(C(0));

  bool in_quotes = false;
  for (;;) {
    while (blank(*p)) ++p;
    if (!*p) break;
    ++argument_count;
    w.start();
    for (;;) {
      // Backslashes matter only before a quote, so they are counted first. An even run is halved
      // and the quote opens or closes; an odd run is halved and the quote is literal. Three
      // backslashes and a quote give one backslash and a quote.
      int slashes = 0;
      while (*p == C('\\')) ++p, ++slashes;
      if (*p == C('"')) {
        for (int i = 0; i < slashes / 2; ++i) w.put(C('\\'));
        if (slashes % 2) {
          // A doubled quote inside quotes writes one quote and also ends the quoted part; both
          // characters are consumed.
          w.put(C('"'));
        } else if (in_quotes && p[1] == C('"')) {
          w.put(C('"'));
          ++p;
          in_quotes = false;
        } else {
          in_quotes = !in_quotes;
        }
        ++p;
        continue;
      }
      for (int i = 0; i < slashes; ++i) w.put(C('\\'));
      // Blanks inside quotes belong to the argument, and an unclosed quote runs to the end of the
      // line.
      if (!*p || (!in_quotes && blank(*p))) break;
      w.put(*p++);
    }
    w.put(C(0));
  }
  if (argv) argv[argument_count] = nullptr;
  ++argument_count;
}

}  // namespace

void split_command_line(const char* line, char** argv, char* buffer, int& argument_count, int& character_count) {
  split(line, argv, buffer, argument_count, character_count);
}

void split_command_line(const char16_t* line, char16_t** argv, char16_t* buffer, int& argument_count,
                        int& character_count) {
  split(line, argv, buffer, argument_count, character_count);
}

// ---- formatted print --------------------------------------------------------------------------

int print_to(char* buffer, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  // The size passed is the fixed wvsprintf_limit, so the buffer must have room for the whole
  // result up to that limit.
  const int n = msvc::wvsprintf(buffer, msvc::wvsprintf_limit, format, args);
  va_end(args);
  return n;
}

int vprint_to(char* buffer, const char* format, std::va_list args) {
  return msvc::wvsprintf(buffer, msvc::wvsprintf_limit, format, args);
}

int vprint_to_n(char* buffer, strsize length, const char* format, std::va_list args) {
  // Tested before the cast, since a negative length would turn into a huge size. The buffer is
  // left untouched, without even a terminator.
  if (length <= 0) return 0;
  return msvc::wvsprintf(buffer, static_cast<std::size_t>(length), format, args);
}

int print_to(char16_t* buffer, const char16_t* format, ...) {
  std::va_list args;
  va_start(args, format);
  const int n = msvc::wvsprintf(buffer, msvc::wvsprintf_limit, format, args);
  va_end(args);
  return n;
}

int vprint_to(char16_t* buffer, const char16_t* format, std::va_list args) {
  return msvc::wvsprintf(buffer, msvc::wvsprintf_limit, format, args);
}

int vprint_to_n(char16_t* buffer, strsize length, const char16_t* format, std::va_list args) {
  if (length <= 0) return 0;
  return msvc::wvsprintf(buffer, static_cast<std::size_t>(length), format, args);
}

}  // namespace str
