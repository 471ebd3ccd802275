// UTF-32 code-point arrays: conversions to and from UTF-16 and UTF-8, lengths, surrogate tests.
#pragma once

#include "object_model/types.h"

class wstring;

namespace str {

// ---- UTF-32 -> UTF-16 (a 0 value ends the input early; count < 0: up to the 0) ----
// Throws simple_exception for a value above U+10FFFF.
strsize utf32_to_utf16_len(const uint32* values, strsize count);
// Writes the units, no terminator; a value above U+10FFFF or in the surrogate range becomes U+FFFD.
strsize utf32_to_utf16(char16_t* out, const uint32* values, strsize count);
wstring utf32_to_wide(const uint32* values, strsize count);

// ---- UTF-32 -> UTF-8 (a 0 value or one above U+10FFFF ends the input) ----
strsize utf32_to_utf8_len(const uint32* values, strsize count);
// Writes the bytes and a terminator; a surrogate value becomes U+FFFD.
strsize utf32_to_utf8(char* out, const uint32* values, strsize count);
// The UTF-8 form of one code point (empty above U+10FFFF).
string from_code_point_at(const uint32* value);

// ---- UTF-8 -> UTF-32 (ill-formed sequences become U+FFFD) ----
// Bytes of the first n characters, stopping early at a terminator.
strsize utf8_char_bytes(const char* text, strsize n);
// Decodes until count bytes are consumed or a terminator is met, then writes a 0; returns the
// code points written.
strsize utf8_to_utf32(strsize count, uint32* out, const char* text);
// A heap array (28-byte heap-block header, code points, a 0) of the first n characters; free
// it with utf32_array_free.
uint32* utf8_to_utf32_array(const char* text, strsize n);

// ---- UTF-16 -> UTF-32 (count < 0: up to a 0 unit) ----
// A surrogate that is not part of a pair throws simple_exception "utf16_to_utf32_len".
strsize utf16_to_utf32_len(const char16_t* units, strsize count);
strsize utf16_to_utf32(uint32* out, const char16_t* units, strsize count);
uint32* utf16_to_utf32_array(const char16_t* units, strsize count);
void utf32_array_free(uint32* values);

// ---- surrogate tests ----
inline uint32 surrogate_pair_value(uint32 high, uint32 low) { return (high - 0xD7F7) * 0x400 + low; }
inline bool is_below_private_use(uint32 unit) { return unit < 0xE000; }
inline bool is_supplementary(uint32 c) { return c >= 0x10000 && c <= 0x10FFFF; }

}  // namespace str
