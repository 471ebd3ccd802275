// char_class: block table, category patterns built once from the Unicode property table, set
// operations and the bracket-class parser.
#include "text/regex/char_class.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "text/parse/number_parse.h"
#include "text/unicode/unicode_table.h"
#include "text/unicode/utf8.h"

namespace {

// Keeps sets of code points up to U+FFFF and builds them from bracket-class text. A set is a table
// of 256 blocks chosen by the high byte of the code, each holding 256 bits for the low byte; a
// null block means no members there. Adding creates blocks on demand through block, while removing
// goes through block_for_removal and touches only blocks that have members. Category members come
// from patterns computed once and shared by all sets. The parser reads left to right, applying
// each item to the set gathered so far, and calls itself for nested classes.
const char* const category_names[char_class::category_count] = {
    "Cn", "Cc", "Cf", "Cs", "Ll", "Lm", "Lo", "Lt", "Lu", "Mc", "Me", "Mn", "Nd", "Nl", "No",
    "Pc", "Pd", "Pe", "Pf", "Pi", "Po", "Ps", "Sc", "Sk", "Sm", "So", "Zl", "Zp", "Zs"};

// One optional 256-bit pattern per category and block, derived once from the property table.
struct category_patterns {
  // A null entry means the category has no member in that block, which spares storing empty
  // patterns.
  std::uint8_t* pattern[char_class::category_count][256] = {};
  category_patterns() {
    for (uint32 c = 0; c <= 0xFFFF; ++c) {
      const int cat = unicode::category_of(unicode::entry(c));
      if (cat < 0 || cat >= char_class::category_count) continue;
      std::uint8_t*& p = pattern[cat][c >> 8];
      if (p == nullptr) {
        p = new std::uint8_t[32];
        std::memset(p, 0, 32);
      }
      // Bits run from the lowest upwards in each byte: U+0041 sets bit 1 of byte 8 in block 0.
      // or_bytes and and_not_bytes receive these bytes as they are, so the layout must suit them.
      p[(c & 0xFF) / 8] |= static_cast<std::uint8_t>(1u << (c % 8));
    }
  }
  ~category_patterns() {
    for (auto& row : pattern)
      for (std::uint8_t* p : row) delete[] p;
  }
};

const category_patterns& patterns() {
  // Built on first use; the language makes this initialisation happen once even when threads race
  // to it.
  static const category_patterns table;
  return table;
}

// Code point of the UTF-8 character at p (NUL-terminated); -1 for none or above U+FFFF.
int64 decode_member(const char* p) {
  if (p == nullptr) return -1;
  const auto b = static_cast<unsigned char>(*p);
  if (b < 0x80) return b;
  // Bytes 0x80 to 0xBF only continue a character and cannot start one.
  if (b < 0xC0) return -1;
  const str::utf8_decoded d = str::utf8_decode(p);
  if (!d.valid || d.code_point > 0xFFFF) return -1;
  return d.code_point;
}

// Matches by prefix: "L" fits "Ll", "Lm", "Lo", "Lt" and "Lu", an empty name fits every category,
// and a name over two bytes fits none.
bool name_matches(const char* name, int index) {
  const std::size_t n = std::strlen(name);
  return n <= 2 && std::strncmp(category_names[index], name, n) == 0;
}

// Bounds the recursion of parse_at, so a long run of '[' makes the parse fail instead of
// exhausting the stack.
constexpr int max_class_nesting = 64;

}  // namespace

// Reads one character, escaped or plain, and sets last to the index of its final byte, so callers
// go on at last + 1. The result 0 can mean either a position past the end or a character whose
// code is 0.
uint32 regex_read_escape(const char* text, strsize length, strsize position, strsize* last) {
  *last = position;
  if (position >= length) return 0;
  // A backslash in the last byte has nothing to escape and is returned as itself.
  if (text[position] != '\\' || position + 1 >= length) {
    const auto b = static_cast<unsigned char>(text[position]);
    if (b < 0xC0) return b;
    const str::utf8_decoded d = str::utf8_decode(text + position, text + length);
    *last = position + d.length - 1;
    return d.code_point;
  }
  const strsize x = position + 1;
  if (text[x] == 'x') {
    if (x + 1 < length && text[x + 1] == '{') {
      uint32 value = 0;
      strsize i = x + 2;
      bool ok = true;
      for (; i < length && text[i] != '}'; ++i) {
        const int h = str::hex_digit_value(text[i]);
        // Testing value before it is multiplied keeps it from overflowing: it can reach 0xFFFFF at
        // most, and any further digit marks the escape as bad.
        if (h < 0 || value > 0xFFFF) ok = false;
        else value = value * 16 + static_cast<uint32>(h);
      }
      // An unclosed, malformed or too large escape gives 0xFFFF with last on the 'x', so the
      // caller reads what follows as ordinary characters.
      if (i >= length || !ok || value > 0xFFFF) {
        *last = x;
        return 0xFFFF;
      }
      *last = i;
      return value;
    }
    if (x + 2 >= length) {  // fewer than two characters after the "x"
      *last = x;
      return 0xFFFF;
    }
    const int h1 = str::hex_digit_value(text[x + 1]);
    const int h2 = str::hex_digit_value(text[x + 2]);
    if (h1 < 0 || h2 < 0) {
      *last = x;
      return 0xFFFF;
    }
    *last = x + 2;
    // For example, \x41 gives 4 * 16 + 1 = 65, the letter A.
    return static_cast<uint32>(h1 * 16 + h2);
  }
  // Any other escaped character stands for itself, as in "\]".
  const auto b = static_cast<unsigned char>(text[x]);
  if (b < 0xC0) {
    *last = x;
    return b;
  }
  const str::utf8_decoded d = str::utf8_decode(text + x, text + length);
  *last = x + d.length - 1;
  return d.code_point;
}

char_class::char_class() : m_table(new bit_array*[256]) {
  // new[] leaves the pointers unset, and both clear and block depend on null for a missing block.
  for (int h = 0; h < 256; ++h) m_table[h] = nullptr;
}

char_class::~char_class() {
  clear();
  delete[] m_table;
}

void char_class::clear() {
  for (int h = 0; h < 256; ++h) {
    delete m_table[h];
    m_table[h] = nullptr;
  }
}

// For adding only: it creates the block, so a mere query must read m_table directly.
bit_array* char_class::block(int h) {
  if (m_table[h] == nullptr) m_table[h] = new bit_array();
  return m_table[h];
}

// Null means that there is nothing to remove, and callers then skip the block without allocating
// one.
bit_array* char_class::block_for_removal(int h) {
  bit_array* b = m_table[h];
  if (b == nullptr || b->is_empty()) return nullptr;
  // Every mixed block is 256 bits wide, so removals keep the members they do not touch.
  if (b->is_full() || b->get_bit_count() < 256) b->set_size(256, b->is_full());
  return b;
}

void char_class::fill() {
  for (int h = 0; h < 256; ++h) {
    bit_array* b = block(h);
    b->set_size(256, false);
    b->set_range(0, 255);  // collapses to the full state
  }
}

void char_class::add_code(uint32 c) {
  if (c > 0xFFFF) return;
  bit_array* b = block(static_cast<int>(c >> 8));
  // A full block already holds the code, so its collapsed state is left alone.
  if (b->is_full()) return;
  // The block must be 256 bits wide before a bit is set; U+0416 goes to block 4, bit 0x16.
  b->reserve(256, false);
  b->set(static_cast<int>(c & 0xFF));
}

void char_class::remove_code(uint32 c) {
  if (c > 0xFFFF) return;
  if (bit_array* b = block_for_removal(static_cast<int>(c >> 8))) b->clear(static_cast<int>(c & 0xFF));
}

void char_class::add_code_range(uint32 low, uint32 high) {
  if (high > 0xFFFF) high = 0xFFFF;
  if (low > high) return;
  // The range is cut at block borders: 0x00F0 to 0x0210 sets 0xF0-0xFF in block 0, all of block 1
  // and 0x00-0x10 in block 2. A low end above U+FFFF has already returned, since high was lowered
  // first.
  for (uint32 h = low >> 8; h <= high >> 8; ++h) {
    const int a = h == (low >> 8) ? static_cast<int>(low & 0xFF) : 0;
    const int z = h == (high >> 8) ? static_cast<int>(high & 0xFF) : 255;
    bit_array* b = block(static_cast<int>(h));
    if (b->is_full()) continue;
    b->reserve(256, false);
    b->set_range(a, z);
  }
}

void char_class::remove_code_range(uint32 low, uint32 high) {
  if (high > 0xFFFF) high = 0xFFFF;
  if (low > high) return;
  for (uint32 h = low >> 8; h <= high >> 8; ++h) {
    const int a = h == (low >> 8) ? static_cast<int>(low & 0xFF) : 0;
    const int z = h == (high >> 8) ? static_cast<int>(high & 0xFF) : 255;
    // Split as in add_code_range, but blocks without members are passed over.
    if (bit_array* b = block_for_removal(static_cast<int>(h))) b->clear_range(a, z);
  }
}

void char_class::add_char(const char* utf8) {
  const int64 c = decode_member(utf8);
  if (c >= 0) add_code(static_cast<uint32>(c));
}

void char_class::remove_char(const char* utf8) {
  const int64 c = decode_member(utf8);
  if (c >= 0) remove_code(static_cast<uint32>(c));
}

void char_class::add_range(const char* low, const char* high) {
  const int64 a = decode_member(low);
  const int64 z = decode_member(high);
  // Both ends must decode; otherwise the set stays unchanged.
  if (a >= 0 && z >= 0) add_code_range(static_cast<uint32>(a), static_cast<uint32>(z));
}

void char_class::remove_range(const char* low, const char* high) {
  const int64 a = decode_member(low);
  const int64 z = decode_member(high);
  if (a >= 0 && z >= 0) remove_code_range(static_cast<uint32>(a), static_cast<uint32>(z));
}

void char_class::add_class(const char_class& other) {
  for (int h = 0; h < 256; ++h) {
    const bit_array* o = other.m_table[h];
    if (o == nullptr || o->is_empty()) continue;
    bit_array* b = block(h);
    if (o->is_full()) {
      // Joining a full block makes this one full, so it is set to the same collapsed state as in
      // fill rather than merged bit by bit.
      b->set_size(256, false);
      b->set_range(0, 255);
      continue;
    }
    if (b->is_full()) continue;
    b->reserve(256, false);
    b->or_with(*o);
  }
}

void char_class::subtract_class(const char_class& other) {
  for (int h = 0; h < 256; ++h) {
    const bit_array* o = other.m_table[h];
    if (o == nullptr || o->is_empty()) continue;
    if (o->is_full()) {
      // Subtracting a full block leaves nothing, so the block is dropped and null again stands for
      // empty.
      delete m_table[h];
      m_table[h] = nullptr;
      continue;
    }
    if (bit_array* b = block_for_removal(h)) b->and_not_with(*o);
  }
}

void char_class::intersect_class(const char_class& other) {
  for (int h = 0; h < 256; ++h) {
    const bit_array* o = other.m_table[h];
    if (o == nullptr || o->is_empty()) {
      // Where the other set has no members the intersection has none, so this block must go as
      // well; skipping it would keep members that are not shared.
      delete m_table[h];
      m_table[h] = nullptr;
      continue;
    }
    // A full block on the other side restricts nothing.
    if (o->is_full()) continue;
    if (bit_array* b = block_for_removal(h)) {
      b->and_with(*o);
      // Bits beyond the other's width are not its members.
      if (o->get_bit_count() < 256) b->clear_range(o->get_bit_count(), 255);
    }
  }
}

void char_class::add_category(int index) {
  // Index 0, "Cn", is refused along with indexes out of range, so unassigned codes cannot be added
  // this way; the parser gets them as a complement.
  if (index <= 0 || index >= category_count) return;
  const category_patterns& t = patterns();
  for (int h = 0; h < 256; ++h) {
    const std::uint8_t* p = t.pattern[index][h];
    if (p == nullptr) continue;
    bit_array* b = block(h);
    if (b->is_full()) continue;
    b->reserve(256, false);
    b->or_bytes(p);
  }
}

// The same index limits as in add_category apply, and blocks without members are left as they are.
void char_class::remove_category(int index) {
  if (index <= 0 || index >= category_count) return;
  const category_patterns& t = patterns();
  for (int h = 0; h < 256; ++h) {
    const std::uint8_t* p = t.pattern[index][h];
    if (p == nullptr) continue;
    if (bit_array* b = block_for_removal(h)) b->and_not_bytes(p);
  }
}

void char_class::add_category(const char* name) {
  if (name == nullptr) return;
  // Starting at 1 leaves out "Cn", so the empty name selects all assigned categories.
  for (int i = 1; i < category_count; ++i)
    if (name_matches(name, i)) add_category(i);
}

void char_class::remove_category(const char* name) {
  if (name == nullptr) return;
  for (int i = 1; i < category_count; ++i)
    if (name_matches(name, i)) remove_category(i);
}

const char* char_class::category_name(int index) {
  return index >= 0 && index < category_count ? category_names[index] : "";
}

bool char_class::contains_code(uint32 c) const {
  if (c > 0xFFFF) return false;
  const bit_array* b = m_table[c >> 8];
  return b != nullptr && b->test(static_cast<int>(c & 0xFF));
}

bool char_class::may_contain_range(uint32 low, uint32 high) const {
  if (high > 0xFFFF) high = 0xFFFF;
  // The low <= high test also covers a low end above U+FFFF, which would otherwise index past the
  // table.
  for (uint32 h = low >> 8; low <= high && h <= high >> 8; ++h) {
    const bit_array* b = m_table[h];
    if (b == nullptr || b->is_empty()) continue;
    if (b->is_full()) return true;
    const uint32 a = h == (low >> 8) ? low & 0xFF : 0;
    const uint32 z = h == (high >> 8) ? high & 0xFF : 255;
    // The range covers the whole block and the block is not empty, so some member lies in it and
    // no bit scan is needed.
    if (a == 0 && z == 255) return true;
    for (uint32 i = a; i <= z; ++i)
      if (b->test(static_cast<int>(i))) return true;
  }
  return false;
}

bool char_class::contains(const char* utf8) const {
  const int64 c = decode_member(utf8);
  return c >= 0 && contains_code(static_cast<uint32>(c));
}

char_class* char_class::parse(const string& text, strsize position, strsize* end) {
  return parse(text.c_str(), text.get_length(), position, end);
}

// On success the caller owns the returned class and end holds the index of the closing ']'. On
// failure the result is null and end is not written.
char_class* char_class::parse(const char* text, strsize length, strsize position, strsize* end) {
  if (text == nullptr) return nullptr;
  return parse_at(text, length, position, end, 0);
}

char_class* char_class::parse_at(const char* text, strsize length, strsize position, strsize* end, int depth) {
  if (position < 0 || position >= length || text[position] != '[' || depth > max_class_nesting) return nullptr;
  auto* n = new char_class();
  auto fail = [&]() -> char_class* {
    delete n;
    return nullptr;
  };
  strsize i = position + 1;
  // Only noted here; the complement is taken at the closing ']', after all members and set
  // operations, so "[^a-z-[m]]" excludes every letter from a to z but m.
  bool negated = false;
  if (i < length && text[i] == '^') {
    negated = true;
    ++i;
  }
  // The last plain character, which a following '-' may use as the low end of a range; -1 after
  // items that cannot start one, such as a nested class or an escape.
  int64 prev = -1;
  // Parses a class one level deeper and gives the index after its ']'. When it returns null, after
  // is meaningless and the caller must fail.
  auto nested = [&](strsize at, strsize& after) -> char_class* {
    strsize e = -1;
    char_class* c = parse_at(text, length, at, &e, depth + 1);
    after = e + 1;
    return c;
  };
  for (;;) {
    if (i >= length) return fail();
    const char c = text[i];
    // A ']' closes the class even as the first item, so "[]" is empty and "[^]" holds every code
    // up to U+FFFF.
    if (c == ']') {
      if (end != nullptr) *end = i;
      if (!negated) return n;
      // Complement by subtracting from the full set; n is no longer needed and is freed before the
      // result is returned.
      auto* result = new char_class();
      result->fill();
      result->subtract_class(*n);
      delete n;
      return result;
    }
    if (c == '{') {
      strsize close = i + 1;
      while (close < length && text[close] != '}') ++close;
      if (close >= length) return fail();
      const string name(text + i + 1, close - i - 1);
      if (name == "ALL") {
        n->fill();
      } else if (name == "ASSIGNED") {
        // The empty name is a prefix of every category name, so this adds all categories but "Cn".
        n->add_category("");
      } else if (name == "UNASSIGNED") {
        // Taken as the full set minus the assigned categories, because add_category does not
        // accept "Cn". Since fill replaces the set, members read earlier do not matter.
        char_class assigned;
        assigned.add_category("");
        n->fill();
        n->subtract_class(assigned);
      } else if (!name.is_empty()) {
        const char first[2] = {name[0], 0};
        n->add_category(first);
      }
      prev = -1;
      i = close + 1;
      continue;
    }
    if (c == '\\' && i + 1 < length) {
      prev = -1;
      const char e = text[i + 1];
      if (e == 'd' || e == 'D' || e == 'w' || e == 'W' || e == 's' || e == 'S') {
        // The shorthand is built in a set of its own, so its upper-case form can be complemented
        // without touching members already in n.
        char_class p;
        if (e == 'd' || e == 'D') {
          p.add_category("Nd");
        } else if (e == 'w' || e == 'W') {
          p.add_category("L");
          p.add_category("Nd");
          p.add_code('_');
        } else {
          p.add_category("Z");
          p.add_code('\t');
          p.add_code('\n');
          p.add_code('\f');
          p.add_code('\r');
        }
        if (e == 'D' || e == 'W' || e == 'S') {
          char_class all;
          all.fill();
          all.subtract_class(p);
          n->add_class(all);
        } else {
          n->add_class(p);
        }
        i += 2;
        continue;
      }
      strsize last = i;
      const uint32 code = regex_read_escape(text, length, i, &last);
      if (code != 0) n->add_code(code);
      i = last + 1;
      continue;
    }
    // Tested before the range case, which would otherwise take '[' as a high end. It removes from
    // what has been gathered so far: "[a-z-[aeiou]]" leaves the consonants, and a member written
    // after the inner class is added again.
    if (c == '-' && i + 1 < length && text[i + 1] == '[') {
      strsize after = 0;
      char_class* sub = nested(i + 1, after);
      if (sub == nullptr) return fail();
      n->subtract_class(*sub);
      delete sub;
      prev = -1;
      i = after;
      continue;
    }
    // Intersects with the members read so far; later ones are added without this restriction. An
    // '&' not followed by "&[" is an ordinary member.
    if (c == '&' && i + 2 < length && text[i + 1] == '&' && text[i + 2] == '[') {
      strsize after = 0;
      char_class* sub = nested(i + 2, after);
      if (sub == nullptr) return fail();
      n->intersect_class(*sub);
      delete sub;
      prev = -1;
      i = after;
      continue;
    }
    if (c == '[') {
      strsize after = 0;
      char_class* sub = nested(i, after);
      if (sub == nullptr) return fail();
      // A class directly inside another is a union: "[a[0-9]]" holds a and the ten digits.
      n->add_class(*sub);
      delete sub;
      prev = -1;
      i = after;
      continue;
    }
    // The '-' forms a range only between two ends, so in "[-a]" and "[a-]" it is a plain member.
    if (c == '-' && prev >= 0 && i + 1 < length && text[i + 1] != ']') {
      strsize last = i + 1;
      const uint32 high = regex_read_escape(text, length, i + 1, &last);
      if (high == 0) return fail();
      // The low end is already in the set. A reversed range such as "z-a" adds nothing more, and a
      // high end above U+FFFF is cut to it.
      n->add_code_range(static_cast<uint32>(prev), high);
      i = last + 1;
      continue;
    }
    strsize last = i;
    const uint32 code = regex_read_escape(text, length, i, &last);
    // A backslash at the very end is taken as itself.
    const uint32 member = c == '\\' ? static_cast<uint32>('\\') : code;
    if (c == '\\') last = i;
    n->add_code(member);
    // add_code ignores codes above U+FFFF, and such a character cannot start a range either.
    prev = member > 0xFFFF ? -1 : static_cast<int64>(member);
    i = last + 1;
  }
}
