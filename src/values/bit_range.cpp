// Bit runs: partial bytes bit by bit, whole bytes at once.
#include "values/bit_range.h"

#include <cstring>

void set_bits_in_byte(byte& b, bool value, int32 first, int32 last) {
  if (first < 0) first = 0;
  if (last > 7) last = 7;
  if (first > last) return;
  // For bits 2 to 5 the low side gives 0x3FC and the high side 0x3F; together they leave 0x3C.
  const unsigned mask = ((0xFFu << first) & (0xFFu >> (7 - last))) & 0xFFu;
  b = static_cast<byte>(value ? (b | mask) : (b & ~mask));
}

void set_bit_range(void* bits, bool value, int32 first, int32 last) {
  if (bits == nullptr || first < 0 || first > last) return;
  byte* p = static_cast<byte*>(bits);
  // A run within one byte needs both limits in a single mask; the edge steps below each assume a
  // byte of their own.
  if (first / 8 == last / 8) {
    set_bits_in_byte(p[first / 8], value, first % 8, last % 8);
    return;
  }
  // `start` and `end` narrow to the whole bytes. Bits 3 to 20 set bits 3 to 7 of byte 0, bits 0 to
  // 4 of byte 2, and byte 1 by `memset`.
  int32 start = first / 8, end = last / 8;
  if (first % 8 > 0) {
    set_bits_in_byte(p[first / 8], value, first % 8, 7);
    start = first / 8 + 1;
  }
  if ((last + 1) % 8 > 0) {
    set_bits_in_byte(p[last / 8], value, 0, last % 8);
    end = last / 8 - 1;
  }
  // Bits 3 to 12 leave start 1 and end 0: no whole byte remains.
  if (end >= start) std::memset(p + start, value ? 0xFF : 0x00, static_cast<std::size_t>(end - start + 1));
}

// Copying bit by bit keeps the bits of dest after `last`, even within the same byte.
void copy_bits(void* dest, const void* src, int32 last) {
  if (dest == nullptr || src == nullptr || last < 0) return;
  byte* d = static_cast<byte*>(dest);
  const byte* s = static_cast<const byte*>(src);
  for (int32 i = 0; i <= last; ++i) {
    const byte m = static_cast<byte>(1u << (i % 8));
    d[i / 8] = static_cast<byte>((s[i / 8] & m) ? (d[i / 8] | m) : (d[i / 8] & ~m));
  }
}
