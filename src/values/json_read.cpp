// The JSON readers and skippers: values into var, arrays into var_array, objects into
// property_set, all bounded by the end pointer and by the nesting limit.
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "text/parse/msvc_runtime.h"
#include "object_model/exception/exception.h"
#include "object_model/memory/chunk_arena.h"
#include "object_model/object.h"
#include "platform/debug/debug.h"
#include "text/id.h"
#include "text/parse/lexer.h"
#include "text/str.h"
#include "text/string.h"
#include "text/unicode/character.h"
#include "text/unicode/utf8.h"
#include "values/json.h"
#include "values/json_refusal.h"
#include "values/property_set.h"
#include "values/var.h"
#include "values/var_array.h"

namespace json {

namespace {

constexpr const char* premature_quote = "Quote character is required here, premature end";
using refusal::found_form;
// How much of the unread input an "unclosed" error quotes: enough to find the place.
constexpr std::ptrdiff_t quoted_rest = 64;

bool is_ascii_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f'; }

// The ids of the keys met in one read: objects of one shape repeat their keys, and a hit here
// spares building a text and a search of the process's id table under its lock. Each key has two
// candidate slots, so two keys of one shape that meet in one slot do not evict each other on
// every object.
class key_cache {
public:
  // A key with its map hashes, which every set it goes into needs.
  struct keyed {
    id key;
    map_hashes hashes;
  };

  struct slot;

  // The key's text runs from text for length bytes; limit bounds what may be read past it.
  const keyed& get(const char* text, strsize length, const char* limit) { return find(text, length, limit).entry; }

  // The same, as the slot that holds the key.
  const slot& find(const char* text, strsize length, const char* limit) {
    const std::uint32_t h = slot_hash(text, length);
    slot& first = m_slots[h % slot_count];
    slot& second = m_slots[(h >> 16) % slot_count];
#ifdef __SSE2__
    // A short key is compared as one vector: its bytes, zeroed past its end, against the copy
    // each slot keeps of its own.
    if (length <= slot::copied && limit - text >= 16) {
      const __m128i bytes = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text)),
                                          _mm_cmplt_epi8(byte_indexes(), _mm_set1_epi8(static_cast<char>(length))));
      if (first.length == length && first.same_copy(bytes)) return first;
      if (second.length == length && second.same_copy(bytes)) return second;
    } else
#endif
    {
      if (first.holds(text, length)) return first;
      if (second.holds(text, length)) return second;
    }
    // A miss goes to a free candidate; with both taken, the first one's key moves to the second
    // place and the new key takes the first.
    slot* target = &first;
    if (first.length >= 0) {
      if (second.length < 0) {
        target = &second;
      } else if (&second != &first) {
        second = first;
      }
    }
    target->entry.key = intern(text, length);
    target->entry.hashes = map_hash_of(target->entry.key);
    target->length = length;
    std::memset(target->copy, 0, sizeof target->copy);
    target->expectable = length < slot::copied;
    if (length <= slot::copied) std::memcpy(target->copy, text, static_cast<std::size_t>(length));
    for (strsize k = 0; k < length && target->expectable; ++k) {
      const char c = text[k];
      target->expectable = c >= 0x20 && c < 0x7F && c != '"' && c != '\'' && c != '\\';
    }
    return *target;
  }

  struct slot {
    static constexpr strsize copied = 16;
    keyed entry;
    strsize length = -1;
    // A key of printable ASCII without quotes or backslashes, shorter than its copy: one that
    // the text at a cursor matches when its copy does and its quote closes right after.
    bool expectable = false;
    // The key's text when it is that short, zero-padded.
    alignas(16) char copy[copied] = {};
    bool holds(const char* text, strsize n) const {
      if (length != n) return false;
      if (n <= copied) return std::memcmp(copy, text, static_cast<std::size_t>(n)) == 0;
      return entry.key.is_text() && std::memcmp(entry.key.c_str(), text, static_cast<std::size_t>(n)) == 0;
    }
#ifdef __SSE2__
    bool same_copy(__m128i bytes) const {
      const __m128i mine = _mm_load_si128(reinterpret_cast<const __m128i*>(copy));
      return _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, mine)) == 0xFFFF;
    }
    // The key stands in quotes at cursor, which has sixteen bytes after it to read: the cursor
    // passes it. The same key, the same checks passed, as the general reader would find.
    bool expected_at(const char*& cursor) const {
      if (!expectable) return false;
      const char quote = *cursor;
      if ((quote != '"' && quote != '\'') || cursor[length + 1] != quote) return false;
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cursor + 1));
      const auto same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_load_si128(reinterpret_cast<const __m128i*>(copy)))));
      if ((~same & ((1u << length) - 1)) != 0) return false;
      cursor += length + 2;
      return true;
    }
#else
    bool expected_at(const char*&) const { return false; }
#endif
  };

private:
  // Picks the slots from the key's first and last eight bytes (four, or its bytes, when shorter)
  // and its length; the key itself is compared in full.
  static std::uint32_t slot_hash(const char* text, strsize length) {
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    const auto n = static_cast<std::size_t>(length);
    if (n >= 8) {
      std::memcpy(&head, text, 8);
      std::memcpy(&tail, text + n - 8, 8);
    } else if (n >= 4) {
      std::uint32_t a, b;
      std::memcpy(&a, text, 4);
      std::memcpy(&b, text + n - 4, 4);
      head = a;
      tail = b;
    } else if (n > 0) {
      head = static_cast<unsigned char>(text[0]) | static_cast<unsigned>(static_cast<unsigned char>(text[n / 2])) << 8 |
             static_cast<unsigned>(static_cast<unsigned char>(text[n - 1])) << 16;
    }
    const std::uint64_t mixed = (head * 0x9E3779B97F4A7C15ull) ^ (tail * 0xC2B2AE3D27D4EB4Full) ^ n;
    return static_cast<std::uint32_t>(mixed >> 32) ^ static_cast<std::uint32_t>(mixed >> 13);
  }

  static id intern(const char* text, strsize length) {
    // The id table takes terminated texts; keys up to 1024 bytes are terminated on the stack.
    constexpr strsize on_stack = 1024;
    if (length < on_stack) {
      char buffer[on_stack];
      std::memcpy(buffer, text, static_cast<std::size_t>(length));
      buffer[length] = 0;
      return id::from_text(buffer);
    }
    return id(string(text, length));
  }

#ifdef __SSE2__
  static __m128i byte_indexes() { return _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15); }
#endif
  static constexpr std::uint32_t slot_count = 64;
  slot m_slots[slot_count];
};

// ---- numbers ----

// The double nearest to digits * 10^exponent (ties to even), as from_chars gives it, for the
// cases that integer arithmetic settles at once: false for the others (a result out of the
// normal range among them), which from_chars then reads.
constexpr double exact_tens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr ::uint64 integer_tens[] = {1ull,
                                     10ull,
                                     100ull,
                                     1000ull,
                                     10000ull,
                                     100000ull,
                                     1000000ull,
                                     10000000ull,
                                     100000000ull,
                                     1000000000ull,
                                     10000000000ull,
                                     100000000000ull,
                                     1000000000000ull,
                                     10000000000000ull,
                                     100000000000000ull,
                                     1000000000000000ull,
                                     10000000000000000ull,
                                     100000000000000000ull,
                                     1000000000000000000ull,
                                     10000000000000000000ull};

using u128 = unsigned __int128;

int top_bit(u128 x) {
  const auto high = static_cast<::uint64>(x >> 64);
  return high != 0 ? 127 - __builtin_clzll(high) : 63 - __builtin_clzll(static_cast<::uint64>(x));
}

// x * 2^scale rounded to 53 bits (sticky: something non-zero lies below x); x has 53 bits or
// more. False outside the normal range.
bool rounded_double(u128 x, int scale, bool sticky, double& out) {
  int shift = top_bit(x) - 52;
  ::uint64 mantissa = static_cast<::uint64>(x >> shift);
  const u128 rest = x & ((u128{1} << shift) - 1);
  const u128 half = u128{1} << (shift - 1);
  if (rest > half || (rest == half && (sticky || (mantissa & 1) != 0))) ++mantissa;
  if (mantissa == (::uint64{1} << 53)) {
    mantissa >>= 1;
    ++shift;
  }
  const int biased = shift + scale + 52 + 1023;
  if (biased <= 0 || biased >= 2047) return false;
  const ::uint64 bits = (static_cast<::uint64>(biased) << 52) | (mantissa & ((::uint64{1} << 52) - 1));
  std::memcpy(&out, &bits, sizeof out);
  return true;
}

// 2^(127 + bits) / 10^k rounded down, bits the bit length of 10^k: each has its top bit at 127.
struct reciprocal {
  u128 scaled;
  int bits;
};
constexpr reciprocal reciprocal_of(int k) {
  u128 ten_k = 1;
  for (int i = 0; i < k; ++i) ten_k *= 10;
  int bits = 0;
  while ((u128{1} << bits) <= ten_k) ++bits;
  // Long division, one bit at a time, of a one followed by 127 + bits zeros.
  u128 quotient = 0;
  u128 remainder = 1;
  for (int i = 0; i < 127 + bits; ++i) {
    remainder <<= 1;
    quotient <<= 1;
    if (remainder >= ten_k) {
      remainder -= ten_k;
      quotient |= 1;
    }
  }
  return {quotient, bits};
}
constexpr int reciprocal_count = 20;
struct reciprocal_table {
  reciprocal of[reciprocal_count];
  constexpr reciprocal_table() : of{} {
    for (int k = 1; k < reciprocal_count; ++k) of[k] = reciprocal_of(k);
  }
};
constexpr reciprocal_table reciprocals;

// digits / 10^k (k 1 to 19) by a multiplication with the reciprocal: the true quotient lies
// within two units of the product's last bit above it, so the rounding is the product's unless
// the bits below the kept 53 lie at the half or next to it or to the top. False in those few
// cases, which the exact division settles.
bool quotient_by_reciprocal(::uint64 digits, int k, double& out) {
  const reciprocal& r = reciprocals.of[k];
  const int up = __builtin_clzll(digits);
  const ::uint64 w = digits << up;
  const u128 product = u128{w} * static_cast<::uint64>(r.scaled >> 64) +
                       ((u128{w} * static_cast<::uint64>(r.scaled)) >> 64);
  // The product has its top bit at 127 or 126: moved up to 127, its high word holds the 53 bits
  // kept and the 11 below them, the low word the rest.
  // Only the high word of the moved product is looked at, so it is made from the two words
  // without a shift of all 128 bits by an amount known late.
  const auto product_high = static_cast<::uint64>(product >> 64);
  const auto top = static_cast<unsigned>(product_high >> 63);
  const ::uint64 high = top != 0 ? product_high : (product_high << 1) | (static_cast<::uint64>(product) >> 63);
  const ::uint64 below = high & 0x7FF;
  // At the half or a unit beside it, or at the top, the two units of doubt decide.
  if (below == 0x3FF || below == 0x400 || below == 0x7FF) return false;
  // Rounded up above the half: the carry out of the eleven bits, without a branch, which would
  // go either way at random from one number to the next.
  ::uint64 mantissa = (high >> 11) + ((below + 0x3FF) >> 11);
  // The value is the moved product times 2^(-64 - up - bits + top), its top bit 127.
  int biased = 127 - 64 - up - r.bits + static_cast<int>(top) + 1023;
  if (mantissa == (::uint64{1} << 53)) {
    mantissa >>= 1;
    ++biased;
  }
  if (biased <= 0 || biased >= 2047) return false;
  const ::uint64 bits = (static_cast<::uint64>(biased) << 52) | (mantissa & ((::uint64{1} << 52) - 1));
  std::memcpy(&out, &bits, sizeof out);
  return true;
}

bool exact_double(::uint64 digits, int exponent, double& out) {
  if (digits == 0) {
    out = 0.0;
    return true;
  }
  // Both factors exact doubles: one rounding, the right one.
  if (digits <= (::uint64{1} << 53) && exponent >= -22 && exponent <= 22) {
    const auto d = static_cast<double>(digits);
    out = exponent >= 0 ? d * exact_tens[exponent] : d / exact_tens[-exponent];
    return true;
  }
  if (exponent >= 0 && exponent <= 19) {
    const u128 product = u128{digits} * integer_tens[exponent];
    if (top_bit(product) < 53) {
      out = static_cast<double>(static_cast<::uint64>(product));
      return true;
    }
    return rounded_double(product, 0, false, out);
  }
  if (exponent < 0 && exponent >= -19) {
    if (quotient_by_reciprocal(digits, -exponent, out)) return true;
    // The digits moved up to the top of 128 bits, divided by the power of ten: a quotient of
    // 64 bits or more, and a remainder that tells whether anything lies below it.
    const int up = 127 - top_bit(digits);
    const u128 numerator = u128{digits} << up;
    const ::uint64 divisor = integer_tens[-exponent];
    const u128 quotient = numerator / divisor;
    const bool sticky = numerator % divisor != 0;
    return rounded_double(quotient, -up, sticky, out);
  }
  return false;
}

// The short texts met in one read, by their bytes: a text met a second time shares the block of
// its first one (a text is copied on write, so sharing is the copy a var of it would make
// anyway), so the values a document repeats (names of kinds, states, tags) are kept once. A text
// met once only leaves its bytes here, which costs no count. Each text has two candidate places,
// and a text met once takes the place of another met once before a shared one: the texts of a
// document that never repeat (names, numbers as text) pass through without pushing out the
// values that do.
class text_cache {
public:
  // Texts of up to sixteen bytes, whose sixteen bytes at first (the text and what follows it)
  // may be read.
  static constexpr strsize longest = 16;

  // The text of those bytes, shared when it was met before; arena gives the block of a new one.
  string get(const char* first, strsize length, chunk_arena& arena) {
    bool met;
    return get(first, length, arena, met);
  }
  // The same; met: whether the text was met before.
  string get(const char* first, strsize length, chunk_arena& arena, bool& met) {
    met = false;
#ifdef __SSE2__
    const __m128i bytes = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first)),
                                        _mm_cmplt_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                                       _mm_set1_epi8(static_cast<char>(length))));
    std::uint64_t low, high;
    std::memcpy(&low, &bytes, 8);
    std::memcpy(&high, reinterpret_cast<const char*>(&bytes) + 8, 8);
    const std::uint64_t mixed = (low * 0x9E3779B97F4A7C15ull) ^ (high * 0xC2B2AE3D27D4EB4Full) ^ static_cast<std::uint64_t>(length);
    slot& one = m_slots[(mixed >> 40) % slot_count];
    slot& other = m_slots[(mixed >> 20) % slot_count];
    for (slot* s : {&one, &other}) {
      if (s->length == length &&
          _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_load_si128(reinterpret_cast<const __m128i*>(s->bytes)))) == 0xFFFF) {
        met = true;
        if (!s->text.has_block()) s->text = string(first, length, arena);
        return s->text;
      }
    }
    // Another text takes a place: the bytes only, until it comes again. A shared text gives its
    // place up only when both places hold one, the first one then.
    slot& s = one.text.has_block() && !other.text.has_block() ? other : one;
    s.length = length;
    _mm_store_si128(reinterpret_cast<__m128i*>(s.bytes), bytes);
    if (s.text.has_block()) string gone(std::move(s.text));
#endif
    return string(first, length, arena);
  }

private:
  struct slot {
    alignas(16) char bytes[16] = {};
    strsize length = -1;
    string text{string::no_block};
  };
  static constexpr std::size_t slot_count = 128;
  slot m_slots[slot_count];
};

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The keys one object has given its set so far, as 64 bits chosen by each key's text address:
// a key whose bit is clear is surely new to the set, one whose bit is set may be (and is
// looked for). Only for a set that was empty when the object began.
class key_sieve {
public:
  explicit key_sieve(bool usable) : m_usable(usable) {}
  bool first_time(const id& key) {
    if (!m_usable) return false;
    const ::uint64 bit = ::uint64{1} << ((static_cast<::uint64>(key.body()) >> 4) & 63);
    const bool fresh = (m_bits & bit) == 0;
    m_bits |= bit;
    return fresh;
  }

private:
  ::uint64 m_bits = 0;
  bool m_usable;
};

// One read or skip over a text whose last usable byte is limit - 1 (a NUL ends it earlier).
class reader {
public:
  // The tree's blocks come from chunks sized for about eight bytes of tree per byte of text.
  reader(const char* start, const char* end)
      : m_start(start), m_limit(end + 1), m_arena(end >= start ? static_cast<std::size_t>(end + 1 - start) * 8 : 0) {}

  // The byte at p, or 0 at or past the limit.
  char at(const char* p) const { return p < m_limit ? *p : 0; }

  // White space: ASCII bytewise, other characters decoded only when one is met. Most calls meet
  // a character that cannot start white space, and stop there at once.
  [[gnu::always_inline]] void spaces(const char*& cursor) const {
    if (cursor < m_limit && static_cast<unsigned char>(*cursor - 0x21) < 0x5F) return;
    spaces_from(cursor);
  }

  // The same on a position held by value; cursor is set to it before the slow path, which may
  // throw.
  [[gnu::always_inline]] const char* spaces_at(const char* p, const char*& cursor) const {
    if (p < m_limit && static_cast<unsigned char>(*p - 0x21) < 0x5F) [[likely]]
      return p;
    cursor = p;
    spaces_from(cursor);
    return cursor;
  }

  [[gnu::noinline]] void spaces_from(const char*& cursor) const {
    const char* p = cursor;
    for (;;) {
      while (p < m_limit && is_ascii_space(*p)) ++p;
      if (p >= m_limit || static_cast<unsigned char>(*p) < 0x80) break;
      const int n = str::utf8_trailing(*p) + 1;
      if (m_limit - p < n) {
        // A character cut by the end cannot be told apart from white space without reading
        // past the end: the text ends too early either way.
        refuse(m_limit, "unexpected end of text", found_form::none, "premature end");
        cursor = p;
        return;
      }
      if (!str::ch::is_whitespace(p, p + n)) break;
      p += n;
    }
    if (p != cursor && p >= m_limit) {
      cursor = p;
      refuse(p, "unexpected end of text", found_form::none, "premature end");
      return;
    }
    cursor = p;
  }

  // '[', '{' or ':': the cursor moves on by one character in any case (never past the end).
  void expect(const char*& cursor, char c) const {
    if (at(cursor) != c) {
      const char* what = c == ':' ? "expected ':' after a key" : c == '[' ? "expected '[' to open an array" : "expected '{' to open an object";
      refuse(cursor, what, found_form::character, "Name does not match expected");
      if (at(cursor) == 0) return;
    }
    ++cursor;
  }

  // A refusal at p that the avoid-parsing-exception marker turns into a fallback (see refusal.h).
  void refuse(const char* p, const char* what, found_form found, const char* fixed) const {
    refusal::report(m_start, m_limit, p, what, found, fixed);
  }
  // One that is always thrown.
  [[noreturn]] void refuse_always(const char* p, const char* what, found_form found, const char* fixed) const {
    refusal::raise(m_start, m_limit, p, what, found, fixed);
  }

  // Raw control characters are no JSON inside a text (they come escaped); a byte below 0x20
  // between the quotes from open to stop is refused. With the refusal avoided the text is kept.
  void plain_characters(const char* open, const char* stop) const {
    for (const char* p = open; p < stop; ++p) {
      if (static_cast<unsigned char>(*p) < 0x20) {
        char what[64];
        std::snprintf(what, sizeof what, "a control character (U+%04X) must be escaped in a text", static_cast<unsigned char>(*p));
        refuse(p, what, found_form::none, "control character in a text");
        return;
      }
    }
  }

  [[noreturn]] void unclosed(const char* cursor, char close) const {
    const char* stop = cursor;
    while (stop < m_limit && *stop != 0 && stop - cursor < quoted_rest) ++stop;
    // Cut at a character boundary so the message stays UTF-8.
    if (stop < m_limit && *stop != 0)
      while (stop > cursor && (static_cast<unsigned char>(*stop) & 0xC0) == 0x80) --stop;
    string fixed("not expected character : ");
    fixed.append(cursor, static_cast<strsize>(stop - cursor));
    if (at(cursor) == 0) refuse_always(cursor, "unexpected end of text", found_form::none, fixed.c_str());
    refuse_always(cursor, close == ']' ? "expected ',' or ']' after an element of an array" : "expected ',' or '}' after a member of an object",
                  found_form::character, fixed.c_str());
  }

  // At the character after an opening bracket.
  void enter(const char* cursor) {
    if (++m_depth > max_depth) too_deep(cursor - 1);
  }
  void leave() { --m_depth; }
  // Before a value becomes a set or an array (at its opening bracket): the limit is met before
  // the container is made, so what a failed read leaves is never deeper than a read accepts.
  void too_deep_ahead(const char* cursor) const {
    if (m_depth + 1 > max_depth) too_deep(cursor);
  }
  [[noreturn]] void too_deep(const char* bracket) const {
    refuse_always(bracket, "more than 512 arrays and objects are nested", found_form::none, "JSON nesting too deep");
  }

  // ---- numbers ----

  // The extent of a number at cursor: [start, stop), and whether it is real.
  const char* scan_number(const char* p, bool& real) const {
    real = false;
    if (at(p) == '-') ++p;
    if (at(p) == '.') {
      real = true;
      ++p;
    }
    while (is_digit(at(p))) ++p;
    if (at(p) == '.' && !real) {
      real = true;
      ++p;
      while (is_digit(at(p))) ++p;
    }
    if (at(p) == 'e' || at(p) == 'E') {
      real = true;
      ++p;
      // A '+' after the exponent mark is JSON, so it is taken like '-'; a leading '+' is not.
      if (at(p) == '-' || at(p) == '+') ++p;
      if (at(p) == '.') ++p;
      // "1e" is no number: the mark needs its digits (avoided, the exponent reads as 0).
      if (!is_digit(at(p))) refuse(p, "an exponent mark needs digits after it", found_form::none, "exponent without digits");
      while (is_digit(at(p))) ++p;
    }
    return p;
  }

  // A number read in one pass: its extent as scan_number gives it (the same errors included) and,
  // when its text has the plain form (digits, a point, an exponent with digits) and at most 19
  // significant digits, its digits and exponent.
  struct number_text {
    const char* stop;
    bool real = false;
    bool plain = true;
    bool negative = false;
    ::uint64 digits = 0;  // the significant digits as an integer
    int significant = 0;
    int exponent = 0;     // of ten, the point and the written exponent taken together
  };

  // The value of eight digit characters in one word, the first in its low byte.
  static ::uint64 eight_digits(::uint64 w) {
    w -= 0x3030303030303030ull;
    // Pairs, then fours, then the eight: each step joins neighbours as tens and units.
    w = (w * 10 + (w >> 8)) & 0x00FF00FF00FF00FFull;
    w = (w * 100 + (w >> 16)) & 0x0000FFFF0000FFFFull;
    return (w * 10000 + (w >> 32)) & 0x00000000FFFFFFFFull;
  }

  // The value of the first k (1 to 8) digit characters of a word: they move to its top and
  // zeros fill the bytes below them.
  static ::uint64 first_digits(::uint64 w, int k) {
    if (k < 8) w = (w << (8 * (8 - k))) | (0x3030303030303030ull >> (8 * k));
    return eight_digits(w);
  }

  // The run of digits at p added to value (count: how many): sixteen bytes looked at in one
  // compare, and their digits taken eight at a time, while the text has that many bytes left.
  // The end of the run. Past 19 digits value no longer holds them (the count tells).
  [[gnu::always_inline]] static const char* take_digits(const char* p, const char* limit, ::uint64& value, int& count) {
    ::uint64 v = value;
    int n = count;
#ifdef __SSE2__
    while (limit - p >= 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i other = _mm_or_si128(_mm_cmplt_epi8(bytes, _mm_set1_epi8('0')), _mm_cmpgt_epi8(bytes, _mm_set1_epi8('9')));
      const auto stops = static_cast<unsigned>(_mm_movemask_epi8(other));
      const int k = stops != 0 ? __builtin_ctz(stops) : 16;
      ::uint64 low, high;
      std::memcpy(&low, p, sizeof low);
      std::memcpy(&high, p + 8, sizeof high);
      if (k == 0) {
        // No digit here.
      } else if (k <= 8) {
        v = v * integer_tens[k] + first_digits(low, k);
      } else {
        v = v * integer_tens[8] + first_digits(low, 8);
        v = v * integer_tens[k - 8] + first_digits(high, k - 8);
      }
      n += k;
      p += k;
      if (k < 16) {
        value = v;
        count = n;
        return p;
      }
    }
#endif
    for (; p < limit && is_digit(*p); ++p, ++n) v = v * 10 + static_cast<unsigned>(*p - '0');
    value = v;
    count = n;
    return p;
  }

  number_text read_number(const char* p) const {
    // Locals throughout: the text is read through a char pointer, which the compiler must take
    // to reach any memory, so a count kept in memory would be stored and loaded at every digit.
    const char* const limit = m_limit;
    bool negative = false;
    if (p < limit && *p == '-') {
      negative = true;
      ++p;
    }
    bool real = false;
    bool point_first = false;
    if (p < limit && *p == '.') {
      real = point_first = true;
      ++p;
    }
    ::uint64 digits = 0;
    int significant = 0;
    // The digits of the whole part (of the fraction when the point came first), then those of
    // the fraction. Leading zeros are no significant digits; past 19 the digits are no longer
    // held, but still count where they stand.
    const char* run = p;
    while (p < limit && *p == '0') ++p;
    p = take_digits(p, limit, digits, significant);
    const int whole = static_cast<int>(p - run);
    int fraction = point_first ? whole : 0;
    if (!point_first && p < limit && *p == '.') {
      real = true;
      ++p;
      run = p;
      if (significant == 0)
        while (p < limit && *p == '0') ++p;
      p = take_digits(p, limit, digits, significant);
      fraction = static_cast<int>(p - run);
    }
    bool plain = significant <= 19 && whole + (point_first ? 0 : fraction) > 0;
    int exponent = 0;
    if (p < limit && (*p == 'e' || *p == 'E')) {
      real = true;
      ++p;
      // A '+' after the exponent mark is JSON, so it is taken like '-'; a leading '+' is not.
      bool minus = false;
      if (p < limit && (*p == '-' || *p == '+')) minus = *p++ == '-';
      if (p < limit && *p == '.') {
        ++p;
        plain = false;
      }
      // "1e" is no number: the mark needs its digits (avoided, the exponent reads as 0).
      if (!(p < limit && is_digit(*p))) {
        plain = false;
        refuse(p, "an exponent mark needs digits after it", found_form::none, "exponent without digits");
      }
      int e = 0;
      for (; p < limit && is_digit(*p); ++p) {
        if (e < 100000) e = e * 10 + (*p - '0');
      }
      if (e >= 100000) plain = false;
      exponent = minus ? -e : e;
    }
    number_text n;
    n.stop = p;
    n.real = real;
    n.plain = plain;
    n.negative = negative;
    n.digits = digits;
    n.significant = significant;
    n.exponent = exponent - fraction;
    return n;
  }

  void number(var& v, const char*& cursor) const {
    spaces(cursor);
    number_here(v, cursor);
  }

  // A number that starts at the cursor (the white space before it already passed).
  // The digits at p, at most eight: how many there are (p and the seven bytes after it may be
  // read). A byte is a digit when the top bit is clear in both the byte xor 0x30 and that plus
  // 0x76; a carry out of a byte that is no digit reaches only the bytes after the first one
  // that is none.
  static int digits_at(const char* p, ::uint64& word) {
    std::memcpy(&word, p, sizeof word);
    const ::uint64 t = word ^ 0x3030303030303030ull;
    const ::uint64 others = ((t + 0x7676767676767676ull) | t) & 0x8080808080808080ull;
    return others != 0 ? __builtin_ctzll(others) >> 3 : 8;
  }

  // A run of digits at p added to value, eight bytes looked at in one word; count: the digits
  // taken so far in the number. False when the run would pass the bytes that may be read (up
  // to end) or 19 digits in all.
  [[gnu::always_inline]] static bool run_at(const char*& p, const char* end, ::uint64& value, int& count) {
    for (;;) {
      if (end - p < 8) return false;
      ::uint64 word;
      const int k = digits_at(p, word);
      // A full word (the body of a long fraction) by constants: the step then waits on no
      // load of a power chosen by the count just found.
      if (k == 8) {
        value = value * 100000000 + eight_digits(word);
      } else if (k != 0) {
        value = value * integer_tens[k] + first_digits(word, k);
      }
      count += k;
      p += k;
      if (count > 19) return false;
      if (k < 8) return true;
    }
  }

  // The common numbers, read in one pass where 32 bytes of text lie ahead: an optional minus,
  // digits without a leading zero (or a single zero), an optional fraction and an optional
  // exponent of at most four digits, with at most 19 digits in all. Their extent and digits as
  // read_number gives them; false for any other (nothing read), which read_number then takes.
  bool common_number(const char* p, number_text& n) const {
    const char* const end = p + 32;
    if (m_limit - p < 32) return false;
    n.negative = *p == '-';
    p += n.negative ? 1 : 0;
    ::uint64 digits = 0;
    int count = 0;
    if (!run_at(p, end, digits, count) || count == 0 || (count > 1 && p[-count] == '0')) return false;
    int fraction = 0;
    if (*p == '.') {
      ++p;
      const int whole = count;
      if (!run_at(p, end, digits, count)) return false;
      fraction = count - whole;
      n.real = true;
    }
    int exponent = 0;
    if (*p == 'e' || *p == 'E') {
      ++p;
      if (end - p < 6) return false;
      const bool minus = *p == '-';
      if (minus || *p == '+') ++p;
      int k = 0;
      for (; k < 5 && is_digit(p[k]); ++k) exponent = exponent * 10 + (p[k] - '0');
      if (k == 0 || k == 5) return false;
      p += k;
      if (minus) exponent = -exponent;
      n.real = true;
    }
    n.stop = p;
    n.digits = digits;
    n.significant = count;
    n.exponent = exponent - fraction;
    return true;
  }

  void number_here(var& v, const char*& cursor) const { cursor = number_at(v, cursor); }

  // The same on a cursor held by value: where the number ends (at start when there is none).
  const char* number_at(var& v, const char* start) const {
    number_text n;
    if (!common_number(start, n)) n = read_number(start);
    const char* stop = n.stop;
    if (stop == start) {
      refuse(start, "expected a number", found_form::character, "empty string : not a number");
      v = static_cast<::int64>(0);
      return start;
    }
    if (n.plain) {
      // What from_chars would give, without its second look at the text.
      if (!n.real && n.significant <= 18) {
        const auto i = static_cast<::int64>(n.digits);
        v = n.negative ? -i : i;
        return stop;
      }
      double d;
      if (n.real && exact_double(n.digits, n.exponent, d)) {
        v = n.negative ? -d : d;
        return stop;
      }
    }
    if (!n.real) {
      ::int64 i = 0;
      const auto r = std::from_chars(start, stop, i);
      if (r.ec == std::errc{} || r.ec == std::errc::invalid_argument) {
        v = i;  // "-" alone is 0
        return stop;
      }
      // Beyond the signed range but within the unsigned one: kept exactly as unsigned, so
      // every 64-bit value written reads back; beyond 64 bits a double, never a clamped value.
      ::uint64 u = 0;
      if (*start != '-' && std::from_chars(start, stop, u).ec == std::errc{}) {
        v = u;
        return stop;
      }
    }
    v = real_value(start, stop);
    return stop;
  }

  // The double of a number text (not terminated): in place, without the process locale.
  static double real_value(const char* start, const char* stop) {
    double d = 0.0;
    const auto r = std::from_chars(start, stop, d);
    if (r.ec == std::errc{}) return d;
    if (r.ec == std::errc::invalid_argument) return 0.0;  // ".", "-." and the like
    // Out of range: the run-time's infinity or zero.
    return msvc::atof(string(start, static_cast<strsize>(stop - start)).c_str());
  }

  void skip_number(const char*& cursor) const {
    spaces(cursor);
    bool real = false;
    const char* stop = scan_number(cursor, real);
    if (stop == cursor) {
      refuse(cursor, "expected a number", found_form::character, "empty string : not a number");
      return;
    }
    cursor = stop;
  }

  // ---- literals ----

  // The letters at cursor; the cursor moves behind them. 0 false, 1 true, 2 null, -1 other.
  int identifier(const char*& cursor) const {
    spaces(cursor);
    const char* p = cursor;
    while (is_letter(at(p))) ++p;
    const std::ptrdiff_t n = p - cursor;
    const char* word = cursor;
    cursor = p;
    // The usual spellings first, then any case.
    if (n == 4 && std::memcmp(word, "true", 4) == 0) return 1;
    if (n == 5 && std::memcmp(word, "false", 5) == 0) return 0;
    if (n == 4 && std::memcmp(word, "null", 4) == 0) return 2;
    // A text of the identifier class is compared without regard to case.
    const std::string_view text(word, static_cast<std::size_t>(n));
    if (str::iequals(text, "false")) return 0;
    if (str::iequals(text, "true")) return 1;
    if (str::iequals(text, "null")) return 2;
    refuse(word, "expected a value (a text, a number, an array, an object, true, false or null)", found_form::word,
           "not expected identifier");
    return -1;
  }

  void identifier(var& v, const char*& cursor) const {
    switch (identifier(cursor)) {
      case 0: v = false; break;
      case 1: v = true; break;
      case 2: v.referenced().set_type(var::type_null, false); break;
      default: break;
    }
  }

  // ---- texts and keys ----

  // A text in quotes that closes within the next sixteen bytes, with only plain ASCII (no
  // escape, no control character) before its quote, taken in one vector compare: its
  // characters in the text and the cursor past the quote. False for any other, which the
  // general readers take.
#ifdef __SSE2__
  // The places among the sixteen bytes at p where a text in `quote`s stops being plain: its
  // quote, a backslash, or a byte below 0x20 as a signed byte (the control characters, NUL and
  // every byte of a character beyond ASCII).
  static unsigned text_stops(const char* p, char quote) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i stops =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(quote)), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))),
                     _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)));
    return static_cast<unsigned>(_mm_movemask_epi8(stops));
  }
#endif

  bool short_checked_text(const char*& cursor, const char*& first, strsize& length) const {
#ifdef __SSE2__
    if (m_limit - cursor > 16 && (*cursor == '"' || *cursor == '\'')) {
      const char* p = cursor + 1;
      const unsigned mask = text_stops(p, *cursor);
      if (mask != 0) {
        const int k = __builtin_ctz(mask);
        if (p[k] == *cursor) {
          first = p;
          length = k;
          cursor = p + k + 1;
          return true;
        }
      }
    }
#else
    (void)cursor;
    (void)first;
    (void)length;
#endif
    return false;
  }

  // The same for a text of any length, sixteen bytes at a time while the text has that many
  // left.
  bool checked_text(const char*& cursor, const char*& first, strsize& length) const {
#ifdef __SSE2__
    if (cursor >= m_limit || (*cursor != '"' && *cursor != '\'')) return false;
    const char quote = *cursor;
    for (const char* p = cursor + 1; m_limit - p >= 16; p += 16) {
      const unsigned mask = text_stops(p, quote);
      if (mask != 0) {
        const char* stop = p + __builtin_ctz(mask);
        if (*stop != quote) return false;
        first = cursor + 1;
        length = static_cast<strsize>(stop - first);
        cursor = stop + 1;
        return true;
      }
    }
#else
    (void)cursor;
    (void)first;
    (void)length;
#endif
    return false;
  }

  // A text without escapes is made in one piece from its run; one with escapes is decoded.
  string text(const char*& cursor) const {
    const char* open = cursor;
    const char* first = nullptr;
    strsize length = 0;
    text_hint* const hint = m_hint;
    if (hint == nullptr) {
      if (short_checked_text(cursor, first, length)) return m_texts.get(first, length, m_arena);
      if (checked_text(cursor, first, length)) return string(first, length, m_arena);
    } else {
      if (hint->long_text && checked_text(cursor, first, length)) return string(first, length, m_arena);
      if (short_checked_text(cursor, first, length)) {
        hint->long_text = false;
        // Where the texts have not repeated, the cache is asked only now and then.
        if (hint->score < 0 && ++hint->passed < text_hint::ask_every) return string(first, length, m_arena);
        hint->passed = 0;
        bool met;
        string made = m_texts.get(first, length, m_arena, met);
        hint->score = static_cast<std::int8_t>(met ? (hint->score < 6 ? hint->score + 2 : 8) : (hint->score > -8 ? hint->score - 1 : -8));
        return made;
      }
      if (checked_text(cursor, first, length)) {
        hint->long_text = true;
        return string(first, length, m_arena);
      }
    }
    if (str::consume_short_plain_json_string(cursor, m_limit, first, length)) {
      plain_characters(first, first + length);
      return string(first, length, m_arena);
    }
    string decoded = str::consume_json_string(cursor, m_limit);
    plain_characters(open, cursor);
    return decoded;
  }

  // A key: a JSON text in double or single quotes (escapes decoded), or a run between two
  // backslashes taken as it is.
  key_cache::keyed key(const char*& cursor) {
    const key_cache::slot* ignored;
    return key(cursor, ignored);
  }

  // The same, and the cache slot that holds the key (null for a key the cache does not keep).
  key_cache::keyed key(const char*& cursor, const key_cache::slot*& held) {
    const char* first = nullptr;
    strsize length = 0;
    id made;
    const char* open = cursor;
    held = nullptr;
    if (short_checked_text(cursor, first, length) || checked_text(cursor, first, length)) {
      held = &m_keys.find(first, length, m_limit);
      return held->entry;
    }
    switch (key_text(cursor, first, length)) {
      case key_form::plain:
        plain_characters(first, first + length);
        held = &m_keys.find(first, length, m_limit);
        return held->entry;
      case key_form::escaped:
        made = id(str::consume_json_string(cursor, m_limit));
        plain_characters(open, cursor);
        break;
      default: made = id(string()); break;
    }
    const map_hashes hashes = map_hash_of(made);
    return {made, hashes};
  }

  // As key, with the same checks and errors, but nothing is interned.
  void skip_key(const char*& cursor) {
    const char* first = nullptr;
    strsize length = 0;
    const char* open = cursor;
    switch (key_text(cursor, first, length)) {
      case key_form::plain: plain_characters(first, first + length); break;
      case key_form::escaped:
        (void)str::consume_json_string(cursor, m_limit);
        plain_characters(open, cursor);
        break;
      default: break;
    }
  }

  enum class key_form { plain, escaped, failed };

  // The key's characters in the text when it needs no decoding (the cursor passes it); an
  // escaped key is left at the cursor for text to decode.
  key_form key_text(const char*& cursor, const char*& first, strsize& length) const {
    const char open = at(cursor);
    if (open == '"' || open == '\'') {
      return str::consume_short_plain_json_string(cursor, m_limit, first, length) ? key_form::plain : key_form::escaped;
    }
    if (open != '\\') {
      refuse(cursor, "expected a key in quotes", found_form::character, "Quote character is required here");
      return key_form::failed;
    }
    const char* p = cursor + 1;
    while (p < m_limit && *p != 0 && *p != '\\') ++p;
    if (at(p) != '\\') {
      refuse(p, "unexpected end of text in a key opened with a backslash", found_form::none, premature_quote);
      return key_form::failed;
    }
    first = cursor + 1;
    length = static_cast<strsize>(p - first);
    cursor = p + 1;
    return key_form::plain;
  }

  // ---- values ----

  static bool starts_number(char c) { return is_digit(c) || c == '-' || c == '.'; }

  // The scalars are read here, where the value is met; sets, arrays and the rest go to
  // nested_value.
  [[gnu::always_inline]] void value(var& v, const char*& cursor) {
    spaces(cursor);
    const char c = at(cursor);
    if (c == '"' || c == '\'') {
      text_into(v, cursor);
    } else if (starts_number(c)) {
      cursor = number_at(v, cursor);
    } else if (c == '{' || c == '[' || !usual_literal(v, cursor)) {
      nested_value(v, cursor, c);
    }
  }

  [[gnu::noinline]] void text_into(var& v, const char*& cursor) const { v = text(cursor); }

  // A value at c (its first character, at the cursor) that is no text, number or usual literal.
  [[gnu::noinline]] void nested_value(var& v, const char*& cursor, char c) {
    if (c == '{') {
      // A value read replaces what the var held, so reading twice into one var (or a key
      // given twice) does not merge the old value into the new one.
      var& target = v.referenced();
      too_deep_ahead(cursor);
      target.unset();
      // Objects of a shape met before at their depth get their members' room in the set's own
      // block.
      const shape* known = m_depth + 1 < shape_depths && m_shapes[m_depth + 1].stable ? &m_shapes[m_depth + 1] : nullptr;
      object_at(known != nullptr ? target.new_propset(m_arena, known->members) : target.new_propset(m_arena), cursor);
    } else if (c == '[') {
      var& target = v.referenced();
      too_deep_ahead(cursor);
      // The new array replaces whatever the var held; a new var has nothing to let go first.
      if (!target.is_new()) target.unset();
      // Arrays of a length met before at their depth get their elements' room in the array's
      // own block.
      const shape* known = m_depth + 1 < shape_depths && m_array_shapes[m_depth + 1].stable ? &m_array_shapes[m_depth + 1] : nullptr;
      made_array(known != nullptr ? target.new_vara(m_arena, known->members) : target.new_vara(m_arena), cursor);
    } else if (c == ']' || c == 0) {
      OutputDebugStringA("");
    } else {
      identifier(v, cursor);
    }
  }

  // true, false or null as JSON spells them, with more text after them: read as identifier
  // reads them. False for any other, nothing read.
  [[gnu::always_inline]] bool usual_literal(var& v, const char*& cursor) const {
    if (m_limit - cursor < 6) return false;
    std::uint32_t word;
    std::memcpy(&word, cursor, sizeof word);
    auto spelled = [](const char (&w)[5]) {
      return static_cast<std::uint32_t>(static_cast<unsigned char>(w[0])) | static_cast<std::uint32_t>(static_cast<unsigned char>(w[1])) << 8 |
             static_cast<std::uint32_t>(static_cast<unsigned char>(w[2])) << 16 | static_cast<std::uint32_t>(static_cast<unsigned char>(w[3])) << 24;
    };
    if (word == spelled("true") && !is_letter(cursor[4])) {
      cursor += 4;
      v = true;
    } else if (word == spelled("null") && !is_letter(cursor[4])) {
      cursor += 4;
      v.referenced().set_type(var::type_null, false);
    } else if (word == spelled("fals") && cursor[4] == 'e' && !is_letter(cursor[5])) {
      cursor += 5;
      v = false;
    } else {
      return false;
    }
    return true;
  }

  // A caller's array.
  void array(var_array& a, const char*& cursor) {
    spaces(cursor);
    expect(cursor, '[');
    enter(cursor);
    spaces(cursor);
    if (at(cursor) == ']') {
      ++cursor;
      leave();
      return;
    }
    const char* const first = cursor;
    const int had = a.get_count();
    // An array with no buffer yet reads its first elements onto the stack and takes them in one
    // buffer, of the capacity growing one by one would have reached; a longer one goes on below.
    if (a.get_capacity() == 0 && !elements_held(a, cursor, false)) return;
    more_elements(a, cursor, first, had);
  }

  // An array the reader made for a value, at its '[': nobody has seen its room yet. Where the
  // arrays before it at its depth had one length, it takes room for that many at once and reads
  // them in place; else its first elements go onto the stack, as a caller's array does.
  void made_array(var_array& a, const char*& cursor) {
    ++cursor;
    enter(cursor);
    spaces(cursor);
    if (at(cursor) == ']') {
      ++cursor;
      leave();
      return;
    }
    const char* const first = cursor;
    const shape* known = stable_array_shape();
    if (known != nullptr ? !elements_in_place(a, cursor, known->members) : !elements_held(a, cursor, true)) return;
    more_elements(a, cursor, first, 0);
  }

  // The elements after those an array's first part took, from the cursor (first: where its
  // elements began, had: how many it held before the read).
  void more_elements(var_array& a, const char*& cursor, const char* first, int had) {
    // A very long array takes its room at once from a look ahead at how many elements are left,
    // so its elements are written once into memory of their final size rather than copied into
    // ever larger buffers; shorter ones (and one whose look finds no end) grow by doubling. The
    // caller's growth step is given back after.
    const int grow_by = a.get_grow_by();
    look_ahead look{m_looking};
    try {
      for (;;) {
        const int n = a.get_count();
        if (n < a.get_capacity()) {
          // Room in the buffer: the element is started where it stands.
          ::new (static_cast<void*>(a.extend_unconstructed(1))) var();
        } else {
          int step = grow_by;
          if (n >= 1024) step = room_for(first, cursor, n, n - had, grow_by, look);
          a.set_size(n + 1, step);
        }
        m_hint = nullptr;
        value(a[n], cursor);
        if (!comma(cursor)) break;
      }
    } catch (...) {
      a.set_size(a.get_count(), grow_by);
      throw;
    }
    a.set_size(a.get_count(), grow_by);
    if (at(cursor) != ']') unclosed(cursor, ']');
    ++cursor;
    leave();
  }

  // Reads the elements of an array the reader made into room for count of them: false when the
  // array closed within that many (the cursor behind it), true when more follow at the cursor.
  bool elements_in_place(var_array& a, const char*& cursor, int count) {
    a.reserve_in(count, m_arena);
    // The position is kept by value between the elements (the cursor is set before each call
    // that may throw, so a failed read leaves it where it did): a cursor in memory would be
    // stored and loaded again at every step, one after the other.
    const char* p = cursor;
    for (int n = 1;; ++n) {
      var& v = *::new (static_cast<void*>(a.extend_unconstructed(1))) var();
      p = spaces_at(p, cursor);
      cursor = p;
      if (p < m_limit && starts_number(*p)) {
        p = number_at(v, p);
      } else {
        m_hint = nullptr;
        value(v, cursor);
        p = cursor;
      }
      if (p < m_limit && *p == ',') [[likely]] {
        ++p;
      } else {
        cursor = p;
        const bool more = comma(cursor);
        p = cursor;
        if (!more) break;
      }
      if (n == count) {
        cursor = p;
        return true;
      }
    }
    cursor = p;
    if (at(cursor) != ']') unclosed(cursor, ']');
    ++cursor;
    note_array_shape(a.get_count());
    leave();
    return false;
  }

  // Reads up to element_part elements from the stack into the empty array. False when the
  // array closed (the cursor behind it), true when it goes on at the cursor. An array the reader
  // made that closes here takes room for its elements alone; one of the caller's gets the room
  // that growing one element at a time would have given it.
  bool elements_held(var_array& a, const char*& cursor, bool made) {
    const std::size_t base = m_members.size();
    bool more = false;
    try {
      for (;;) {
        // Numbers, the most frequent elements, go to their reader at once.
        var& v = m_members.push_value();
        spaces(cursor);
        if (starts_number(at(cursor))) {
          number_here(v, cursor);
        } else {
          m_hint = nullptr;
          value(v, cursor);
        }
        if (!comma(cursor)) break;
        if (m_members.size() - base >= element_part) {
          more = true;
          break;
        }
      }
    } catch (...) {
      take_elements(a, base, false);
      throw;
    }
    take_elements(a, base, made && !more);
    if (more) return true;
    if (at(cursor) != ']') unclosed(cursor, ']');
    ++cursor;
    if (made) note_array_shape(a.get_count());
    leave();
    return false;
  }

  void take_elements(var_array& a, std::size_t base, bool exact) {
    struct pop_guard {
      member_stack& members;
      std::size_t base;
      ~pop_guard() { members.pop_to(base); }
    } pop{m_members, base};
    const int n = static_cast<int>(m_members.size() - base);
    if (n == 0) return;
    a.reserve_in(exact ? n : capacity_grown(n, a.get_grow_by()), m_arena);
    // The values move as bytes (a var holds no pointer into itself); the slots they leave are
    // started over as new vars, not destroyed.
    var* to = a.extend_unconstructed(n);
    for (int i = 0; i < n; ++i) {
      var& from = m_members[base + static_cast<std::size_t>(i)].value;
      std::memcpy(static_cast<void*>(to + i), static_cast<const void*>(&from), sizeof(var));
      ::new (static_cast<void*>(&from)) var();
    }
  }

  // The capacity an empty array of that growth step has after growing one element at a time
  // to n elements (n below 1024, where growth takes fixed steps).
  static int capacity_grown(int n, int grow_by) {
    int capacity = grow_by > 1 ? grow_by : 1;
    while (capacity < n) {
      const int size = capacity;  // full when the next element comes
      const int step = grow_by != 0 ? grow_by : (size < 4 ? 4 : size);
      capacity = capacity + step > size + 1 ? capacity + step : size + 1;
    }
    return capacity;
  }
  static constexpr std::size_t element_part = 256;

  // ---- room for very long arrays ----

  // From here on the buffer of an array goes to the system's own mappings, where growing by
  // doubling costs a copy and fresh pages at every step.
  static constexpr std::size_t very_long_array = std::size_t{1} << 19;

  // Arrays inside one that has looked ahead do not look again: no text is looked over twice.
  struct look_ahead {
    int& nested;
    bool done = false;
    ~look_ahead() {
      if (done) --nested;
    }
  };

  // The growth step of a full array of n elements, of which read came from the text since first;
  // its next element begins at cursor. Only where the bytes left, at the length of the elements
  // read so far, could hold a very long array are the elements counted.
  int room_for(const char* first, const char* cursor, int n, int read, int grow_by, look_ahead& look) {
    const int doubling = n > grow_by ? n : grow_by;
    if (look.done || look.nested != 0 || read == 0) return doubling;
    const auto count = static_cast<std::size_t>(n);
    const auto elements = static_cast<std::size_t>(read);
    const auto bytes_read = static_cast<std::size_t>(cursor - first);  // a comma at least for each
    const auto bytes_left = static_cast<std::size_t>(m_limit - cursor);
    if (count + bytes_left / bytes_read * elements + bytes_left % bytes_read * elements / bytes_read < very_long_array)
      return doubling;
    look.done = true;
    ++look.nested;
    const std::size_t left = elements_ahead(cursor);
    if (count + left < very_long_array || left > static_cast<std::size_t>(INT_MAX - n)) return doubling;
    return static_cast<int>(left);
  }

  // The elements of an array from p up to its closing bracket, counted by its commas outside
  // nested brackets and texts; 0 when no closing bracket is found. Only a measure of the room
  // to take: it reports nothing, and the reading decides what the array holds.
  std::size_t elements_ahead(const char* p) const {
    std::size_t count = 1;
    std::size_t depth = 0;
    for (; p < m_limit; ++p) {
      switch (*p) {
        case 0: return 0;
        case ',':
          if (depth == 0) ++count;
          break;
        case '[':
        case '{': ++depth; break;
        case ']':
        case '}':
          if (depth == 0) return *p == ']' ? count : 0;
          --depth;
          break;
        case '"':
        case '\'':
          p = text_end(p);
          if (p == nullptr) return 0;
          break;
        default: break;
      }
    }
    return 0;
  }

  // The closing quote of the text opened at p, or null.
  const char* text_end(const char* p) const {
    const char quote = *p;
    for (++p; p < m_limit && *p != 0; ++p) {
      if (*p == quote) return p;
      if (*p == '\\' && ++p >= m_limit) break;
    }
    return nullptr;
  }

  void object(property_set& set, const char*& cursor) {
    spaces(cursor);
    if (at(cursor) == 0) return;
    expect(cursor, '{');
    object_body(set, cursor);
  }

  // A set the reader made for a value, at its '{'.
  void object_at(property_set& set, const char*& cursor) {
    ++cursor;
    object_body(set, cursor);
  }

  void object_body(property_set& set, const char*& cursor) {
    enter(cursor);
    spaces(cursor);
    if (at(cursor) == '}') {
      ++cursor;
      leave();
      return;
    }
    if (set.get_count() != 0) {
      members_in_place(set, cursor);
    } else if (shape* known = stable_shape()) {
      // Objects of one shape at this depth: the node storage of its member count is taken at
      // once (the set the reader made has it in its own block), and each member is read into
      // its property where it lands.
      if (!set.has_nodes_in_own_block()) set.reserve_in(known->members, m_arena);
      members_in_place(set, cursor);
      note_shape(set.get_count());
    } else {
      members_held(set, cursor);
      note_shape(set.get_count());
    }
    if (at(cursor) != '}') unclosed(cursor, '}');
    ++cursor;
    leave();
  }

  // Each value is read where it lands: into a set that holds values already, so that one held
  // through a reference or pointer kind is written through it, and into an empty set whose node
  // storage was taken for the shape of the objects before it.
  void members_in_place(property_set& set, const char*& cursor) {
    // A set that starts empty holds only the keys this object gave it: a key the object has not
    // met goes in without a search.
    key_sieve met(set.get_count() == 0);
    expected_keys expected(*this);
    for (;;) {
      spaces(cursor);
      const key_cache::keyed k = expected.next(cursor);
      colon(cursor);
      value(met.first_time(k.key) ? set.add_new(k.key, k.hashes).get_value() : set.find_or_add(k.key, k.hashes).get_value(),
            cursor);
      if (!comma(cursor)) break;
    }
  }

  // A ',' after a value (white space before it) is passed over: true. False at any other
  // character, which the cursor is left on.
  bool comma(const char*& cursor) const {
    if (cursor < m_limit && *cursor == ',') [[likely]] {
      ++cursor;
      return true;
    }
    spaces(cursor);
    if (at(cursor) != ',') return false;
    ++cursor;
    return true;
  }

  // What the texts at one place of the objects of one shape were like: a place whose texts do
  // not repeat (names, numbers as text) need not ask the cache of short texts each time, and one
  // whose texts are long need not be tried as a short one first. Only the order of the tries
  // follows from it; every text reads the same.
  struct text_hint {
    static constexpr std::uint8_t ask_every = 16;
    std::int8_t score = 0;     // two for each text the cache had met, less one for each new one
    std::uint8_t passed = 0;   // texts since the cache was last asked
    bool long_text = false;    // the last text was longer than the cache keeps
  };

  // The ':' after a key, white space around it.
  void colon(const char*& cursor) const {
    if (cursor < m_limit && *cursor == ':') [[likely]] {
      ++cursor;
      return;
    }
    spaces(cursor);
    expect(cursor, ':');
  }

  // The keys of one object in turn, each first compared with the key at its place in the last
  // object read at the same depth: objects of one shape give the same keys in the same order.
  class expected_keys {
  public:
    explicit expected_keys(reader& r)
        : m_reader(r),
          m_row(r.m_depth < key_depths ? r.m_expected[r.m_depth] : nullptr),
          m_hints(r.m_depth < key_depths ? r.m_hints[r.m_depth] : nullptr) {}
    [[gnu::always_inline]] key_cache::keyed next(const char*& cursor) {
      if (m_row != nullptr && m_index < keys_per_depth) {
        m_reader.m_hint = &m_hints[m_index];
        const key_cache::slot* s = m_row[m_index];
        if (s != nullptr && m_reader.m_limit - cursor > 16 && s->expected_at(cursor)) [[likely]] {
          ++m_index;
          return s->entry;
        }
        return m_reader.key_noted(cursor, m_row[m_index++]);
      }
      m_reader.m_hint = nullptr;
      const key_cache::slot* ignored;
      return m_reader.key_noted(cursor, ignored);
    }

  private:
    reader& m_reader;
    const key_cache::slot** m_row;
    text_hint* m_hints;
    int m_index = 0;
  };

  [[gnu::noinline]] key_cache::keyed key_noted(const char*& cursor, const key_cache::slot*& held) { return key(cursor, held); }

  // Into an empty set: the members wait on the member stack until the object closes (or a
  // read fails), then go into the set at once, in their order, with node storage of their
  // number. A key given twice takes the later value, as if each had been read in place.
  void members_held(property_set& set, const char*& cursor) {
    const std::size_t base = m_members.size();
    expected_keys expected(*this);
    try {
      for (;;) {
        spaces(cursor);
        var& v = m_members.push(expected.next(cursor));
        colon(cursor);
        value(v, cursor);
        if (!comma(cursor)) break;
        // A very large object goes in by parts, so the stack stays small.
        if (m_members.size() - base >= member_part) settle(set, base);
      }
    } catch (...) {
      settle(set, base);
      throw;
    }
    settle(set, base);
  }

  // The member count of the last objects read into empty sets at each nesting depth: when two in
  // a row had the same count, the next one at that depth is taken to have it too.
  struct shape {
    int members = 0;
    bool stable = false;
  };
  static constexpr int shape_depths = 32;

  shape* stable_shape() {
    if (m_depth >= shape_depths) return nullptr;
    shape& s = m_shapes[m_depth];
    return s.stable ? &s : nullptr;
  }
  void note_shape(int members) {
    if (m_depth >= shape_depths) return;
    shape& s = m_shapes[m_depth];
    s.stable = members > 0 && members == s.members;
    s.members = members;
  }

  // The same for the arrays the reader made and read whole within their first part.
  shape* stable_array_shape() {
    if (m_depth >= shape_depths) return nullptr;
    shape& s = m_array_shapes[m_depth];
    return s.stable ? &s : nullptr;
  }
  void note_array_shape(int elements) {
    if (m_depth >= shape_depths) return;
    shape& s = m_array_shapes[m_depth];
    s.stable = elements > 0 && elements == s.members && elements <= static_cast<int>(element_part);
    s.members = elements;
  }

  void settle(property_set& set, std::size_t base) {
    struct pop_guard {
      member_stack& members;
      std::size_t base;
      ~pop_guard() { members.pop_to(base); }
    } pop{m_members, base};
    const std::size_t n = m_members.size() - base;
    if (n == 0) return;
    set.reserve_in(static_cast<int>(n), m_arena);
    key_sieve met(set.get_count() == 0);
    for (std::size_t i = base; i < m_members.size(); ++i) {
      member_stack::member& m = m_members[i];
      var& target = met.first_time(m.key) ? set.add_new(m.key, m.hashes).get_value() : set.find_or_add(m.key, m.hashes).get_value();
      // Nothing read (a read that failed quietly): an earlier value for the key stays.
      if (!m.value.is_new()) target = std::move(m.value);
    }
  }

  void skip(const char*& cursor) {
    spaces(cursor);
    const char c = at(cursor);
    if (c == '{') {
      skip_object(cursor);
    } else if (c == '"' || c == '\'') {
      const char* open = cursor;
      str::skip_json_string(cursor, m_limit);
      plain_characters(open, cursor);
    } else if (is_digit(c) || c == '-' || c == '.') {
      skip_number(cursor);
    } else if (c == '[') {
      skip_array(cursor);
    } else if (c == ']' || c == 0) {
      OutputDebugStringA("");
    } else {
      identifier(cursor);
    }
  }

  void skip_array(const char*& cursor) {
    spaces(cursor);
    expect(cursor, '[');
    enter(cursor);
    spaces(cursor);
    if (at(cursor) == ']') {
      ++cursor;
      leave();
      return;
    }
    for (;;) {
      skip(cursor);
      spaces(cursor);
      if (at(cursor) != ',') break;
      ++cursor;
    }
    if (at(cursor) != ']') unclosed(cursor, ']');
    ++cursor;
    leave();
  }

  void skip_object(const char*& cursor) {
    spaces(cursor);
    expect(cursor, '{');
    enter(cursor);
    spaces(cursor);
    if (at(cursor) == '}') {
      ++cursor;
      leave();
      return;
    }
    for (;;) {
      spaces(cursor);
      skip_key(cursor);
      spaces(cursor);
      expect(cursor, ':');
      skip(cursor);
      spaces(cursor);
      if (at(cursor) != ',') break;
      ++cursor;
    }
    if (at(cursor) != '}') unclosed(cursor, '}');
    ++cursor;
    leave();
  }

private:
  // The members of the objects being read, the innermost on top. A slot stays where it is while
  // more are pushed, so a nested value is read in place; slots are reused by later objects.
  class member_stack {
  public:
    struct member {
      id key;
      map_hashes hashes;
      var value;
    };
    std::size_t size() const { return m_size; }
    member& operator[](std::size_t i) { return m_chunks[i / chunk][i % chunk]; }
    // The value of a new top slot, unset.
    var& push(const key_cache::keyed& key) {
      if (m_size == m_chunks.size() * chunk) m_chunks.push_back(std::make_unique<member[]>(chunk));
      member& m = (*this)[m_size++];
      m.key = key.key;
      m.hashes = key.hashes;
      m.value.unset();
      return m.value;
    }
    // The same for an array's element, which has no key. A slot is left new by every use
    // (its value moved out, or never read), so most need nothing here.
    var& push_value() {
      if (m_size == m_chunks.size() * chunk) m_chunks.push_back(std::make_unique<member[]>(chunk));
      member& m = (*this)[m_size++];
      if (!m.value.is_new()) m.value.unset();
      return m.value;
    }
    void pop_to(std::size_t n) { m_size = n; }

  private:
    static constexpr std::size_t chunk = 64;
    std::vector<std::unique_ptr<member[]>> m_chunks;
    std::size_t m_size = 0;
  };
  static constexpr std::size_t member_part = 1024;

  const char* m_start;
  const char* m_limit;
  int m_depth = 0;
  int m_looking = 0;  // arrays being read that have looked ahead
  // The blocks of the tree being read: its sets, arrays, node storage and texts.
  mutable chunk_arena m_arena;
  // The keys of the last object at each of the first depths, by their places in it.
  static constexpr int key_depths = 16;
  static constexpr int keys_per_depth = 32;
  const key_cache::slot* m_expected[key_depths][keys_per_depth] = {};
  // The same places' texts, and the place of the member being read (null in an array).
  text_hint m_hints[key_depths][keys_per_depth];
  mutable text_hint* m_hint = nullptr;
  mutable text_cache m_texts;
  key_cache m_keys;
  member_stack m_members;
  shape m_shapes[shape_depths];
  shape m_array_shapes[shape_depths];
};

const char* end_of(const char* cursor) { return cursor + std::strlen(cursor) - 1; }

// One read from the cursor: the refusals of the text reader below (which knows only its fixed
// texts) become JSON refusals that say where; the reader's own say so already.
template <class Read>
void guarded(const char*& cursor, const char* end, Read&& read) {
  const char* const start = cursor;
  try {
    reader r(start, end);
    read(r);
  } catch (const json_parsing_exception&) {
    throw;
  } catch (const parsing_exception& e) {
    // The text reader leaves the cursor at the text's opening quote.
    refusal::raise_text_refusal(start, end + 1, cursor, e.get_reason());
  }
}

}  // namespace

void parse(var& v, const char*& cursor, const char* end) {
  guarded(cursor, end, [&](reader& r) { r.value(v, cursor); });
}
void parse(var& v, const char*& cursor) { parse(v, cursor, end_of(cursor)); }
void parse_number(var& v, const char*& cursor, const char* end) {
  guarded(cursor, end, [&](reader& r) { r.number(v, cursor); });
}
void parse_number(var& v, const char*& cursor) { parse_number(v, cursor, end_of(cursor)); }
void parse_identifier(var& v, const char*& cursor, const char* end) {
  guarded(cursor, end, [&](reader& r) { r.identifier(v, cursor); });
}
void parse_identifier(var& v, const char*& cursor) { parse_identifier(v, cursor, end_of(cursor)); }
void parse(var_array& a, const char*& cursor, const char* end) {
  guarded(cursor, end, [&](reader& r) { r.array(a, cursor); });
}
void parse(var_array& a, const char*& cursor) { parse(a, cursor, end_of(cursor)); }
void parse(property_set& set, const char*& cursor, const char* end) {
  guarded(cursor, end, [&](reader& r) { r.object(set, cursor); });
}
void parse(property_set& set, const char*& cursor) { parse(set, cursor, end_of(cursor)); }

void skip_value(const char*& cursor, const char* end) {
  guarded(cursor, end, [&](reader& r) { r.skip(cursor); });
}
void skip_value(const char*& cursor) { skip_value(cursor, end_of(cursor)); }
void skip_number(const char*& cursor, const char* end) {
  guarded(cursor, end, [&](reader& r) { r.skip_number(cursor); });
}
void skip_number(const char*& cursor) { skip_number(cursor, end_of(cursor)); }
void skip_array(const char*& cursor, const char* end) {
  guarded(cursor, end, [&](reader& r) { r.skip_array(cursor); });
}
void skip_array(const char*& cursor) { skip_array(cursor, end_of(cursor)); }
void skip_object(const char*& cursor, const char* end) {
  guarded(cursor, end, [&](reader& r) { r.skip_object(cursor); });
}
void skip_object(const char*& cursor) { skip_object(cursor, end_of(cursor)); }
void skip_identifier(const char*& cursor, const char* end) {
  guarded(cursor, end, [&](reader& r) { (void)r.identifier(cursor); });
}
void skip_identifier(const char*& cursor) { skip_identifier(cursor, end_of(cursor)); }

}  // namespace json
