// regexp_char_test: the byte tables of classes and character escapes, and the decoded path for
// the lead bytes of multi-byte characters.
#include "text/regex/regexp_char_test.h"

#include <bit>
#include <cstring>

#include "text/regex/char_class.h"
#include "text/regex/cregexp.h"
#include "text/unicode/character.h"
#include "text/unicode/utf8.h"

namespace {

constexpr uint32 replacement_character = 0xFFFD;  // what an ill-formed or stray byte decodes to

// The range 0x0A to 0x0D covers line feed, vertical tab, form feed and carriage return; the others
// are next line and the Unicode line and paragraph separators.
bool is_line_break(uint32 c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

bool is_word(uint32 c) { return c == '_' || str::ch::is_letter_or_digit(static_cast<int64>(c)); }

}  // namespace

bool regexp_char_test::is_character_meta(int32 kind) {
  switch (kind) {
    case regexp_meta_any:
    case regexp_meta_digit:
    case regexp_meta_not_digit:
    case regexp_meta_word:
    case regexp_meta_not_word:
    case regexp_meta_space:
    case regexp_meta_not_space:
    case regexp_meta_upper:
    case regexp_meta_lower: return true;
    default: return false;
  }
}

// The one place that decides whether a character belongs. A class takes precedence over the meta
// kind, and an unknown kind accepts nothing.
bool regexp_char_test::accepts(uint32 c) const {
  if (m_class != nullptr) return m_class->contains_code(c);
  const auto code = static_cast<int64>(c);
  switch (m_meta) {
    case regexp_meta_any: return m_single_line || !is_line_break(c);
    case regexp_meta_digit: return str::ch::is_digit(code);
    case regexp_meta_not_digit: return !str::ch::is_digit(code);
    case regexp_meta_word: return is_word(c);
    case regexp_meta_not_word: return !is_word(c);
    case regexp_meta_space: return str::ch::is_whitespace(code);
    case regexp_meta_not_space: return !str::ch::is_whitespace(code);
    case regexp_meta_upper: return str::ch::is_upper_case(code);
    case regexp_meta_lower: return str::ch::is_lower_case(code);
    default: return false;
  }
}

// Returns the number of bytes taken, or 0 when the character is refused. A match is never 0 bytes
// long, since that would read as a refusal.
int32 regexp_char_test::match_decoded(const unsigned char* text, int32 p, int32 end) const {
  const auto* s = reinterpret_cast<const char*>(text);
  const str::utf8_decoded d = str::utf8_decode(s + p, s + end);
  if (!accepts(d.code_point)) return 0;
  return d.length < 1 ? 1 : d.length;
}

// Builds the table by first byte: 1 accepts that single byte, no refuses it, and decode means the
// whole character must be read. Only the address of cls is kept, so the class must outlive the
// result.
regexp_char_test regexp_char_test::for_class(const char_class& cls) {
  regexp_char_test t;
  t.m_class = &cls;
  for (int b = 0; b < 0x80; ++b) t.m_table[b] = cls.contains_code(static_cast<uint32>(b)) ? 1 : no;
  // A class never matches at a byte that begins no character (0x80-0xBF stay "no").
  const bool stray = cls.contains_code(replacement_character);
  for (int b = 0xC0; b < 0x100; ++b) {
    bool possible = stray;
    if (b >= 0xC2 && b <= 0xDF) {
      // A two-byte lead covers 64 code points: 0xC3 gives U+00C0 to U+00FF.
      const auto low = static_cast<uint32>(b & 0x1F) << 6;
      possible = possible || cls.may_contain_range(low, low + 0x3F);
    } else if (b >= 0xE0 && b <= 0xEF) {
      // E0 begins U+0800 to U+0FFF only: the shorter forms of lower code points are ill-formed.
      const auto low = b == 0xE0 ? 0x800u : static_cast<uint32>(b & 0x0F) << 12;
      // A three-byte lead covers 4096 code points, so 0xE2 asks about U+2000 to U+2FFF.
      possible = possible || cls.may_contain_range(low, (static_cast<uint32>(b & 0x0F) << 12) + 0xFFF);
    }
    t.m_table[b] = possible ? decode : no;
  }
  // Has to come after the table is complete, because the set of first bytes is derived from it.
  t.fill_first_bytes();
  return t;
}

// The tables are built on the first call and kept for the rest of the program, so the returned
// reference stays valid. A kind that is no character test gets the table of regexp_meta_any, which
// also keeps the index in range.
const regexp_char_test& regexp_char_test::for_meta(int32 kind, bool single_line) {
  static const auto tables = [] {
    struct all {
      regexp_char_test t[2][regexp_meta_lower + 1];
    } a;
    for (int32 k = 0; k <= regexp_meta_lower; ++k)
      if (is_character_meta(k))
        for (int s = 0; s < 2; ++s) a.t[s][k] = make_meta(k, s != 0);
    return a;
  }();
  return tables.t[single_line ? 1 : 0][is_character_meta(kind) ? kind : regexp_meta_any];
}

regexp_char_test regexp_char_test::make_meta(int32 kind, bool single_line) {
  regexp_char_test t;
  // The kind and the line mode must be set before the loops, because accepts() reads both.
  t.m_meta = kind;
  t.m_single_line = single_line;
  for (int b = 0; b < 0x80; ++b) t.m_table[b] = t.accepts(static_cast<uint32>(b)) ? 1 : no;
  // A stray continuation byte is one character of its own, read as U+FFFD.
  const std::uint8_t stray = t.accepts(replacement_character) ? 1 : no;
  for (int b = 0x80; b < 0xC0; ++b) t.m_table[b] = stray;
  // Lead bytes are always decoded: whether they match depends on the bytes that follow.
  for (int b = 0xC0; b < 0x100; ++b) t.m_table[b] = decode;
  t.fill_first_bytes();
  return t;
}

void regexp_char_test::fill_first_bytes() {
  for (int b = 0; b < 256; ++b)
    if (m_table[b] != no) m_first.set(static_cast<unsigned char>(b));
}

// An upper bound on the bytes of one match. Both builders store decode only from 0xC0 up, so
// looking there is enough.
int32 regexp_char_test::longest() const {
  for (int b = 0xC0; b < 0x100; ++b)
    if (m_table[b] == decode) return 4;  // the longest UTF-8 sequence the decoder takes
  return 1;
}

// True only if every byte that can begin a match is an ASCII word character. A table that accepts
// nothing also gives true.
bool regexp_char_test::only_ascii_word() const {
  for (int b = 0; b < 256; ++b) {
    if (m_table[b] == no) continue;
    if (b >= 0x80 || !is_word(static_cast<uint32>(b))) return false;
  }
  return true;
}

// Turns the set into runs of neighbouring bytes. The digits and "_" give two: low 0x30 with span
// 9, and low 0x5F with span 0. An empty set or too many runs returns false with m_count left at 0.
bool regexp_byte_ranges::build(const regexp_byte_set& set) {
  m_count = 0;
  m_set = set;
  int count = 0;
  for (int b = 0; b < 256;) {
    if (!set.test(static_cast<unsigned char>(b))) {
      ++b;
      continue;
    }
    int high = b;
    while (high + 1 < 256 && set.test(static_cast<unsigned char>(high + 1))) ++high;
    // Checked before the run is stored, since writing one more would go past the arrays.
    if (count == max_ranges) return false;
    // Every byte of a row gets the same value, so one row describes one range throughout.
    std::memset(m_low[count], b, sizeof m_low[count]);
    std::memset(m_span[count], high - b, sizeof m_span[count]);
    ++count;
    b = high + 1;
  }
  m_count = count;
  return count > 0;
}

// Returns the first position whose byte is in the set, or end if there is none.
int32 regexp_byte_ranges::find(const unsigned char* text, int32 p, int32 end) const {
  for (; end - p >= 16; p += 16)
    if (const std::uint32_t bits = block(text, p)) return p + std::countr_zero(bits);
  while (p < end && !m_set.test(text[p])) ++p;
  return p;
}
