// Character classes and case mapping read from the Unicode property table.
#include "text/unicode/character.h"

#include <cstring>

#include "text/string.h"
#include "text/unicode/unicode_table.h"

namespace str::ch {

namespace {

using namespace unicode;

// Classifies characters and maps their case from packed table entries for code points up to
// 0xFFFF; any other value gets the category outside_table, no flags and no case change. The
// pointer forms decode one UTF-8 character and hand its code point to the numeric forms.
// Ill-formed input becomes -1 on that path, so the predicates answer false, while the case
// conversions copy the raw byte. The wstr functions apply the same mappings to single 16-bit
// units, and the text scans at the end build on the predicates.
inline int cat(int64 c) { return c < 0 || c > 0xFFFF ? outside_table : category_of(entry(static_cast<uint32>(c))); }
inline uint32 bits(int64 c) { return c < 0 || c > 0xFFFF ? 0 : entry(static_cast<uint32>(c)); }
// The range test relies on the letter categories being numbered side by side from Ll to Lu, the
// order category_name_text also lists them in.
inline bool is_letter_category(int k) { return k >= Ll && k <= Lu; }

// Writes a code point (or, when it is -1, the raw byte at p) into out.
int write_form(const char* p, int64 c, uint32 (*map)(uint32), utf8_char& out) {
  if (*p == 0) {
    out.bytes[0] = 0;
    out.length = 0;
    return 0;
  }
  const utf8_decoded d = utf8_decode(p);
  // For an ill-formed sequence c is -1 and must not reach map; copying one byte and returning 1
  // lets a caller step past it.
  if (!d.valid) {
    out.bytes[0] = *p;
    out.bytes[1] = 0;
    out.length = 1;
    return 1;
  }
  const int n = utf8_encode_code_point(out.bytes, map(static_cast<uint32>(c)));
  out.bytes[n] = 0;
  out.length = static_cast<unsigned char>(n);
  // This is the length read, not the length written: U+0131 takes two bytes while its upper case
  // "I" takes one.
  return d.length;
}

}  // namespace

int64 code_point_at(const char* p) {
  const utf8_decoded d = utf8_decode(p);
  // The terminator gives 0 and an ill-formed sequence -1, so a caller can tell the end of the text
  // from a fault.
  return d.valid ? static_cast<int64>(d.code_point) : d.length == 0 ? 0 : -1;
}

bool is_letter(int64 c) { return is_letter_category(cat(c)); }
bool is_letter_or_digit(int64 c) {
  const int k = cat(c);
  return is_letter_category(k) || k == Nd;
}
bool is_digit(int64 c) { return cat(c) == Nd; }
bool is_lower_case(int64 c) { return cat(c) == Ll; }
bool is_upper_case(int64 c) { return cat(c) == Lu; }
bool is_title_case(int64 c) { return cat(c) == Lt; }
bool is_space_char(int64 c) {
  const int k = cat(c);
  return k == Zl || k == Zp || k == Zs;
}
bool is_whitespace(int64 c) {
  // U+00A0 counts through its category Zs, but vertical tab (0x0B) is a control character outside
  // this list and does not.
  return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || is_space_char(c);
}
bool is_defined(int64 c) {
  const int k = cat(c);
  return k != Cn && k != outside_table;
}
bool is_mirrored(int64 c) { return (bits(c) & mirrored_bit) != 0; }
bool is_numeric(int64 c) { return (bits(c) & numeric_bit) != 0; }
int category(int64 c) { return cat(c); }
int combining_class(int64 c) { return combining_class_of(bits(c)); }

bool is_letter(const char* p) { return is_letter(code_point_at(p)); }
bool is_letter_or_digit(const char* p) { return is_letter_or_digit(code_point_at(p)); }
bool is_digit(const char* p) { return is_digit(code_point_at(p)); }
bool is_lower_case(const char* p) { return is_lower_case(code_point_at(p)); }
bool is_upper_case(const char* p) { return is_upper_case(code_point_at(p)); }
bool is_title_case(const char* p) { return is_title_case(code_point_at(p)); }
bool is_space_char(const char* p) { return is_space_char(code_point_at(p)); }
bool is_whitespace(const char* p) { return is_whitespace(code_point_at(p)); }
bool is_whitespace(const char* p, const char* end) { return is_whitespace(decode_bounded(p, end)); }
bool is_defined(const char* p) { return is_defined(code_point_at(p)); }
bool is_mirrored(const char* p) { return is_mirrored(code_point_at(p)); }
bool is_numeric(const char* p) { return is_numeric(code_point_at(p)); }
int category(const char* p) { return category(code_point_at(p)); }
int combining_class(const char* p) { return combining_class(code_point_at(p)); }

const char* category_name_text(int category) {
  static const char* const names[30] = {"Cn", "Cc", "Cf", "Cs", "Ll", "Lm", "Lo", "Lt", "Lu", "Mc",
                                        "Me", "Mn", "Nd", "Nl", "No", "Pc", "Pd", "Pe", "Pf", "Pi",
                                        "Po", "Ps", "Sc", "Sk", "Sm", "So", "Zl", "Zp", "Zs", ""};
  return category >= 0 && category < 30 ? names[category] : "";
}

const char* const* bidi_class_names() {
  static const char* const names[bidi_class_count] = {"AL", "AN", "B",   "BN",  "CS",  "EN", "ES",
                                                      "ET", "L",  "LRE", "LRO", "NSM", "ON", "PDF",
                                                      "R",  "RLE", "RLO", "S",  "WS"};
  return names;
}

// A title-case letter maps to its neighbours only inside a DZ-like triple; the other title-case
// letters (Greek with prosgegrammeni) are their own upper case. A character of another category
// with a partner maps only in the direction the partner's category shows (U+0345 has an upper
// case but no lower case); between two non-letters the smaller code point is the upper case.
uint32 to_upper_code(uint32 c) {
  if (c > 0xFFFF) return c;
  const uint32 e = entry(c);
  const int k = category_of(e);
  // The entry stores the distance to the case partner, to be subtracted: "a" (0x61) reaches "A"
  // (0x41) with 0x20, and the way back needs -0x20, which the mask wraps into 16 bits. Distance 0
  // means no partner.
  const uint32 p = (c - case_distance_of(e)) & 0xFFFF;
  switch (k) {
    case Lu:
      return c;
    case Lt: {
      const uint32 before = entry(c - 1);
      // U+01C5 has the triple's upper case U+01C4 just before it and maps there; U+1F88 follows a
      // lower-case letter and stays as it is.
      return (before & triple_bit) && category_of(before) == Lu ? c - 1 : c;
    }
    case Ll:
      return p;
    default: {
      if (p == c) return c;
      const int pk = category_of(entry(p));
      // With the Roman numerals U+2160 and U+2170 as partners, both non-letters, U+2170 maps down
      // to U+2160 and U+2160 stays.
      return pk == Lu || (pk != Ll && p < c) ? p : c;
    }
  }
}

uint32 to_lower_code(uint32 c) {
  if (c > 0xFFFF) return c;
  const uint32 e = entry(c);
  const int k = category_of(e);
  const uint32 p = (c - case_distance_of(e)) & 0xFFFF;
  switch (k) {
    case Ll:
      return c;
    case Lt:
    case Lu:
      // A title-case letter's stored partner is its lower case, which is why to_upper_code has to
      // look at the neighbouring entry instead.
      return p;
    default: {
      if (p == c) return c;
      const int pk = category_of(entry(p));
      // The partner of U+0345 is the upper-case U+0399, so the larger code point alone is not
      // enough and U+0345 stays.
      return pk == Ll || (pk != Lu && p > c) ? p : c;
    }
  }
}

uint32 to_title_code(uint32 c) {
  if (c > 0xFFFF) return c;
  const uint32 e = entry(c);
  const int k = category_of(e);
  // A triple lies in the order upper, title, lower, so U+01C4 and U+01C6 both step to U+01C5.
  if (e & triple_bit) return k == Lu ? c + 1 : k == Ll ? c - 1 : c;
  return k == Ll ? (c - case_distance_of(e)) & 0xFFFF : c;
}

int to_lower_case(const char* p, utf8_char& out) { return write_form(p, code_point_at(p), to_lower_code, out); }
int to_upper_case(const char* p, utf8_char& out) { return write_form(p, code_point_at(p), to_upper_code, out); }
int to_title_case(const char* p, utf8_char& out) { return write_form(p, code_point_at(p), to_title_code, out); }

string to_lower_case(const char* p) {
  utf8_char c;
  to_lower_case(p, c);
  return string(c.bytes);
}
string to_upper_case(const char* p) {
  utf8_char c;
  to_upper_case(p, c);
  return string(c.bytes);
}
string to_title_case(const char* p) {
  utf8_char c;
  to_title_case(p, c);
  return string(c.bytes);
}
string category_name(const char* p) { return string(category_name_text(category(p))); }

int64 decode_bounded(const char* text, const char* end) {
  // Unlike code_point_at, the terminator gives -1 here, the same as a null text or an empty range.
  if (!text || text >= end || *text == 0) return -1;
  // A NUL inside the sequence is not a continuation byte, so it makes the sequence ill-formed.
  const utf8_decoded d = utf8_decode(text, end);
  return d.valid ? static_cast<int64>(d.code_point) : -1;
}

int copy_char(utf8_char& buffer, const char* text) {
  const int n = utf8_sequence_length(text);
  if (n < 0) {
    buffer.bytes[0] = 0;
    // No UTF-8 sequence is 255 bytes long, so this length marks a failed copy.
    buffer.length = 255;
    return -1;
  }
  std::memcpy(buffer.bytes, text, static_cast<size_t>(n));
  buffer.bytes[n] = 0;
  buffer.length = static_cast<unsigned char>(n);
  return n;
}

}  // namespace str::ch

namespace wstr {

char16_t to_upper(char16_t u) { return static_cast<char16_t>(str::ch::to_upper_code(u)); }
char16_t to_lower(char16_t u) { return static_cast<char16_t>(str::ch::to_lower_code(u)); }

int make_lower(char16_t* text, strsize count) {
  if (!text) return 0;
  // A negative count means up to the terminator; otherwise the count is tested before the unit is
  // read, and a terminator still ends the loop early.
  for (strsize i = 0; (count < 0 || i < count) && text[i]; ++i) text[i] = to_lower(text[i]);
  return 0;
}

namespace {
template <typename Map>
int compare_with(const char16_t* a, const char16_t* b, Map map) {
  // Null sorts before any text, even an empty one, and two nulls are equal.
  if (!a) return b ? -1 : 0;
  if (!b) return 1;
  for (;; ++a, ++b) {
    const int x = map(*a), y = map(*b);
    // A text that ends first supplies 0 here and sorts lower: "ab" against "abc" gives 0 - 99.
    if (x != y) return x - y;
    if (x == 0) return 0;
  }
}
}  // namespace

int compare(const char16_t* a, const char16_t* b) {
  return compare_with(a, b, [](char16_t u) { return static_cast<int>(u); });
}
int compare_ci(const char16_t* a, const char16_t* b) {
  // Folding to lower case also decides the order: "_" (0x5F) comes before "A", compared as 0x61,
  // though compare puts it after "A" (0x41).
  return compare_with(a, b, [](char16_t u) { return static_cast<int>(to_lower(u)); });
}

}  // namespace wstr

namespace str {

void scan_case_classes(const char* text, bool& upper, bool& lower, bool& digit) {
  upper = lower = digit = false;
  if (!text) return;
  // Nothing more can change once all three flags are set, so the scan stops there.
  while (*text && !(upper && lower && digit)) {
    const utf8_decoded d = utf8_decode(text);
    if (d.valid) {
      // Letters that are neither lower nor upper case, such as title-case ones, set no flag.
      if (ch::is_digit(static_cast<int64>(d.code_point))) digit = true;
      else if (ch::is_lower_case(static_cast<int64>(d.code_point))) lower = true;
      else if (ch::is_upper_case(static_cast<int64>(d.code_point))) upper = true;
    }
    text += d.length;
  }
}

bool has_upper_lower_digit(const char* text) {
  bool u, l, d;
  scan_case_classes(text, u, l, d);
  return u && l && d;
}
bool has_upper_or_lower_or_digit(const char* text) {
  bool u, l, d;
  scan_case_classes(text, u, l, d);
  return u || l || d;
}
bool has_digit(const char* text) {
  bool u, l, d;
  scan_case_classes(text, u, l, d);
  return d;
}
bool has_lower(const char* text) {
  bool u, l, d;
  scan_case_classes(text, u, l, d);
  return l;
}
bool has_upper(const char* text) {
  bool u, l, d;
  scan_case_classes(text, u, l, d);
  return u;
}

bool is_natural(const char* text, strsize count) {
  if (!text) return false;
  // Trim: skip leading white space, then find where trailing white space begins.
  while (*text && ch::is_whitespace(text)) text += utf8_decode(text).length;
  const char* end = text;
  for (const char* p = text; *p;) {
    const int n = utf8_decode(p).length;
    // The end moves past each character that is not white space, so trailing blanks fall away but
    // inner ones stay and fail the digit test: " 42 " passes, "4 2" does not.
    if (!ch::is_whitespace(p)) end = p + n;
    p += n;
  }
  if (end == text) return false;
  if (count == 0) return true;
  strsize seen = 0;
  // A positive count limits how many characters are checked, so "12ab" passes with 2 and fails
  // with 3; a negative count checks them all.
  for (const char* p = text; p < end && (count < 0 || seen < count); ++seen) {
    const utf8_decoded d = utf8_decode(p, end);
    if (!d.valid || !ch::is_digit(static_cast<int64>(d.code_point))) return false;
    p += d.length;
  }
  return true;
}

}  // namespace str
