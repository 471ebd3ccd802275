// Setting, clearing and copying runs of bits in a bit string (bit i in byte i / 8, position i % 8).
#pragma once

#include "object_model/types.h"

// Sets (value true) or clears bits first to last (0 to 7, inclusive) of one byte; nothing when
// first > last.
void set_bits_in_byte(byte& b, bool value, int32 first, int32 last);
// Sets or clears bits first to last (inclusive) of a bit string; nothing when first > last or
// first is negative.
void set_bit_range(void* bits, bool value, int32 first, int32 last);
// Copies bits 0 to last of src into dest; nothing when last is negative.
void copy_bits(void* dest, const void* src, int32 last);
