// Heap text blocks, C-text copies and number texts.
#include "text/unicode/text_block.h"

#include <cstdlib>
#include <cstring>

#include "object_model/memory/allocation.h"
#include "text/parse/number_parse.h"
#include "text/string.h"
#include "text/unicode/character.h"

namespace str {

namespace {

// Steps back from the text to the block's first header word. This is valid only for a pointer that
// heap_block returned, not for one into the middle of a text.
int32* header_words(const char* text) {
  return reinterpret_cast<int32*>(const_cast<char*>(text) - heap_block_header);
}

// Produces the digits from the lowest up and then reverses them. For -26 in radix 16 the buffer
// goes from "a1-" to "-1a". Radix 2 needs the most room: 64 digits, a sign and the terminator.
template <typename C>
C* radix_digits(uint64 magnitude, bool negative, int radix, C* buffer) {
  // An unusable radix gives an empty text; this also keeps the division below from seeing 0.
  if (radix < 2 || radix > 36) {
    buffer[0] = 0;
    return buffer;
  }
  int n = 0;
  // The body runs at least once, so 0 gives "0" and not an empty text.
  do {
    const auto d = static_cast<int>(magnitude % static_cast<uint64>(radix));
    buffer[n++] = static_cast<C>(d < 10 ? '0' + d : 'a' + d - 10);
    magnitude /= static_cast<uint64>(radix);
  } while (magnitude);
  // The sign goes in last because the reversal brings it to the front.
  if (negative) buffer[n++] = '-';
  buffer[n] = 0;
  for (int i = 0, j = n - 1; i < j; ++i, --j) {
    const C t = buffer[i];
    buffer[i] = buffer[j];
    buffer[j] = t;
  }
  return buffer;
}

// The magnitude of the most negative value exists in 64 unsigned bits.
inline uint64 magnitude(int64 v) { return v < 0 ? 0 - static_cast<uint64>(v) : static_cast<uint64>(v); }

}  // namespace

// block_bytes is the whole allocation and must cover the 28 header bytes plus capacity_bytes. The
// returned pointer is past the header, so it may be released only through heap_free.
void* heap_block(strsize capacity_bytes, strsize block_bytes) {
  void* block = memory_alloc(static_cast<std::size_t>(block_bytes));
  std::memset(block, 0, static_cast<std::size_t>(block_bytes));
  auto* words = static_cast<int32*>(block);
  words[0] = heap_block_header;
  words[1] = 2;
  words[2] = capacity_bytes;
  return static_cast<char*>(block) + heap_block_header;
}

char* heap_dup(const char* text) {
  const strsize n = text ? static_cast<strsize>(std::strlen(text)) : 0;
  // The 45 bytes are the header (28), the terminator (1) and 16 spare ones: "abc" gets capacity 4
  // in a block of 48.
  auto* p = static_cast<char*>(heap_block(n + 1, n + 45));
  // No terminator is copied; the zero fill in heap_block supplies it.
  if (n) std::memcpy(p, text, static_cast<std::size_t>(n));
  return p;
}

char* heap_left(const char* text, strsize n) {
  if (n < 0) n = 0;
  auto* p = static_cast<char*>(heap_block(n + 1, n + 45));
  // The scan ends after n bytes at the latest, so text needs no terminator within that range.
  const strsize m = text ? static_cast<strsize>(strnlen(text, static_cast<std::size_t>(n))) : 0;
  if (m) std::memcpy(p, text, static_cast<std::size_t>(m));
  p[m] = 0;
  return p;
}

strsize heap_capacity(const char* text) { return header_words(text)[2]; }
strsize heap_capacity_or_zero(const char* text) { return text ? heap_capacity(text) : 0; }

void heap_free(const void* text) {
  if (text) memory_free(const_cast<char*>(static_cast<const char*>(text)) - heap_block_header);
}

int wide_copy(char16_t* target, const char16_t* source) {
  while ((*target++ = *source++)) {
  }
  return 0;
}

void copy_bounded(char* target, const char* source, strsize count) {
  for (strsize i = 0; i < count && source[i]; ++i) target[i] = source[i];
}

void copy_bounded(char16_t* target, const char16_t* source, strsize count) {
  for (strsize i = 0; i < count && source[i]; ++i) target[i] = source[i];
}

void copy_checked(char* target, const char* source) {
  if (target && source) std::strcpy(target, source);
}

strsize length_or_zero(const char* text) { return text ? static_cast<strsize>(std::strlen(text)) : 0; }

int64 hex_digit_value(const char* character) {
  if (!character) return -1;
  const int64 c = ch::code_point_at(character);
  if (c < 0) return -1;
  // Characters below "0" give other negative values than -1, for example -16 for a space, so a
  // caller has to test for less than 0.
  if (c <= '9') return c - '0';
  // The bound comes before the narrowing cast; without it U+0141 would be cut to 0x41 and read as
  // the digit "A".
  return c < 0x80 ? hex_digit_value(static_cast<char>(c)) : -1;
}

uint64 hex_to_u64(const char* text, strsize length) {
  uint64 value = 0;
  for (strsize i = 0; i < length; ++i) {
    // Each subtraction closes one gap in ASCII: "F" is 0x46 - 0x30 - 7 = 15, and "a" is 0x61 -
    // 0x30 - 7 - 32 = 10.
    uint64 d = static_cast<unsigned char>(text[i]) - 0x30u;
    if (static_cast<unsigned char>(text[i]) > 0x40) d -= 7;
    if (static_cast<unsigned char>(text[i]) > 0x60) d -= 32;
    value = value * 16 + d;
  }
  return value;
}

uint64 hex_to_u64(const string& text) { return hex_to_u64(text.c_str(), text.get_length()); }

char* to_radix(int64 value, int radix, char* buffer) { return radix_digits(magnitude(value), value < 0, radix, buffer); }
char16_t* to_radix(int64 value, int radix, char16_t* buffer) {
  return radix_digits(magnitude(value), value < 0, radix, buffer);
}
char* to_radix_unsigned(uint64 value, int radix, char* buffer) { return radix_digits(value, false, radix, buffer); }
char16_t* to_radix_unsigned(uint64 value, int radix, char16_t* buffer) {
  return radix_digits(value, false, radix, buffer);
}
char* u64_to_decimal(uint64 value, char* buffer) { return radix_digits(value, false, 10, buffer); }

string i64_to_decimal(int64 value) {
  // The longest result, "-9223372036854775808", takes 20 characters and the terminator.
  char buffer[24];
  return string(to_radix(value, 10, buffer));
}

string i64_to_decimal_nosign(int64 value) { return i64_to_decimal(value); }

int64 to_int64_wide(const char16_t* text) { return wstr::to_int64(text); }

}  // namespace str

// Both parts are copied before anything is freed. a is released even when the allocation fails and
// null is returned, so the caller must not use it afterwards. With free_b set, a and b must be
// different blocks.
char* strcat_dup(char* a, char* b, bool free_b) {
  const std::size_t na = a ? std::strlen(a) : 0, nb = b ? std::strlen(b) : 0;
  auto* out = static_cast<char*>(std::malloc(na + nb + 1));
  if (out) {
    if (na) std::memcpy(out, a, na);
    if (nb) std::memcpy(out + na, b, nb);
    out[na + nb] = 0;
  }
  std::free(a);
  if (free_b) std::free(b);
  return out;
}
