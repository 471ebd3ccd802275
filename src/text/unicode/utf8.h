// UTF-8 lead-byte table, character stepping, one-code-point decoding and encoding, and the
// UTF-8 <-> UTF-16 (char16_t) routines over raw buffers.
#pragma once

#include <array>

#include "object_model/types.h"

namespace str {

// Number of bytes that follow a lead byte: -1 for the NUL (end of text), 0 for a one-byte
// character (a stray continuation byte counts as one character), 1 to 5 for longer leads.
// The only copy of this table: every UTF-8 stepping routine of the framework reads it.
inline constexpr std::array<signed char, 256> utf8_trailing_bytes = [] {
  std::array<signed char, 256> t{};
  for (int b = 0; b < 256; ++b)
    t[b] = b == 0 ? -1 : b < 0xC0 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : b < 0xF8 ? 3 : b < 0xFC ? 4 : 5;
  return t;
}();

inline int utf8_trailing(char lead) { return utf8_trailing_bytes[static_cast<unsigned char>(lead)]; }

// Length of the character at p by the lead-byte table: 0 at the NUL, -1 when a NUL cuts the
// sequence, else 1 to 6. Following bytes are tested only for NUL.
inline int utf8_sequence_length(const char* p) {
  const int n = utf8_trailing(*p) + 1;
  if (n <= 1) return n;
  for (int k = 1; k < n; ++k)
    if (p[k] == 0) return -1;
  return n;
}

// One UTF-8 character copied out of a text: its bytes and a NUL, then its length (1 to 6),
// 255 when there is no character.
struct utf8_char {
  char bytes[32];
  unsigned char length;
};
static_assert(sizeof(utf8_char) == 33);

// ---- stepping ------------------------------------------------------------------------------

// Position after the character at p; null at the NUL or when a NUL cuts the character.
const char* utf8_next(const char* p);
// Start of the character before pos, or null when pos is at or before start.
const char* utf8_prev(const char* start, const char* pos);
// As utf8_prev, also copying the character into out (length 255 and null when there is none).
const char* utf8_prev_char(const char* start, const char* pos, utf8_char& out);
// Position after the character at p (p itself at the NUL); the counter grows by its length.
// Throws invalid_character "invalid utf8 character" when a NUL cuts the character.
const char* utf8_step_or_throw(const char* p, int& counter);
// Copies the character at source to destination and subtracts its length from remaining;
// returns the source position after it.
const char* utf8_copy_char(char* destination, int& remaining, const char* source);
// The character offset characters away from pos (forward for a positive offset, back for a
// negative one, never before start), as a string; empty when the text ends or start is passed.
string utf8_char_at_offset(const char* start, const char* pos, int offset);
// The characters at offset n + 1 and 1 - n.
string utf8_next_char(const char* start, const char* pos, int n);
string utf8_prev_char_at(const char* start, const char* pos, int n);
// Characters of a NUL-terminated text; a character cut by the NUL is not counted; -1 for null.
int utf8_count(const char* text);
// The same, counting at most limit characters.
int utf8_count_n(const char* text, int limit);

// ---- one code point ------------------------------------------------------------------------

// Result of decoding one character.
struct utf8_decoded {
  uint32 code_point;  // U+FFFD for an ill-formed sequence
  int length;         // bytes consumed (0 only at the end of the input)
  bool valid;         // false when code_point replaces an ill-formed sequence
};

// Decodes the character at p by the Unicode rules (shortest form, no surrogates, at most
// U+10FFFF). end bounds the input; null means NUL-terminated. An ill-formed sequence gives
// U+FFFD and consumes its maximal well-formed prefix (at least one byte). At the end of the
// input (p == end, or *p == 0 with no end) gives code point 0 and length 0.
utf8_decoded utf8_decode(const char* p, const char* end = nullptr);

// The unchecked decoder: the sequence length follows from the lead byte (1 to 6), the bytes
// are accumulated six bits at a time and the offset of that length subtracted. Continuation
// bytes, shortest form and range are not checked; a NUL among the following bytes gives -1.
// Only for callers that reproduce stored values; text from outside goes through utf8_decode.
int64 utf8_decode_unchecked(const char* p, int* used);

// Writes the UTF-8 form of a code point (1 to 4 bytes, no terminator) and returns its length;
// 0 above U+10FFFF. A surrogate code point is written as U+FFFD.
int utf8_encode_code_point(char* out, uint32 code_point);
// The same for a code point of 0x80 or above (2 to 4 bytes); 0 for smaller values and above U+10FFFF.
int utf8_encode_code_point_multi(char* out, uint32 code_point);

// Whether bytes [text, text + length) are well-formed UTF-8 (overlong forms, surrogates, leads
// above U+10FFFF and cut sequences rejected). length < 0: up to the NUL.
bool is_valid_utf8(const char* text, strsize length);

// ---- surrogates ----------------------------------------------------------------------------

inline bool is_high_surrogate(uint32 u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool is_low_surrogate(uint32 u) { return u >= 0xDC00 && u <= 0xDFFF; }
// Writes the two units of a code point of 0x10000 or above.
inline void to_surrogates(uint32 c, char16_t* out) {
  out[0] = static_cast<char16_t>(0xD800 | ((c - 0x10000) >> 10));
  out[1] = static_cast<char16_t>(0xDC00 | (c & 0x3FF));
}
inline uint32 from_surrogates(char16_t high, char16_t low) {
  return 0x10000 + ((static_cast<uint32>(high) & 0x3FF) << 10) + (static_cast<uint32>(low) & 0x3FF);
}

// ---- UTF-16 -> UTF-8 -----------------------------------------------------------------------
// A surrogate pair becomes one four-byte sequence; a lone surrogate becomes U+FFFD (EF BF BD).
// Null output arguments write nothing and return 0.

// Encodes at most count units (count < 0: no limit), stopping at a NUL unit; terminates the
// output; returns the bytes written, terminator excluded.
strsize utf8_encode_units(char* out, const char16_t* units, strsize count);
// Encodes exactly count units, NUL units included; terminates; returns the bytes written.
strsize utf8_encode_units_all(char* out, const char16_t* units, strsize count);
// Encodes a NUL-terminated text; terminates; returns the bytes written.
strsize utf8_encode_text(char* out, const char16_t* text);
// Bytes needed (terminator excluded) for at most count units, stopping at a NUL; -1 for null.
strsize utf8_length_of_units(const char16_t* units, strsize count);
// Bytes needed (terminator excluded) for a NUL-terminated text; -1 for null.
strsize utf8_length_of_text(const char16_t* text);

// ---- UTF-8 -> UTF-16 -----------------------------------------------------------------------
// Characters above U+FFFF become surrogate pairs; every ill-formed sequence becomes U+FFFD.
// The output never has more units than the input has bytes, so a buffer of (bytes + 1) units
// always suffices (a buffer sized by utf8_count does not).

// Decodes a NUL-terminated text into out and terminates it; returns the units written.
strsize decode_utf8(const char* text, char16_t* out);
// The same for at most count bytes (stops earlier at a NUL).
strsize decode_utf8_n(const char* text, char16_t* out, int count);
// Units that decode_utf8_n would write (terminator excluded); count < 0: up to the NUL.
strsize utf16_length_of_utf8(const char* text, strsize count);

// ---- the system conversions for code page 65001 --------------------------------------------
// The rules of MultiByteToWideChar / WideCharToMultiByte with CP_UTF8 and flags 0. count < 0
// means the input runs through its NUL, which is converted and counted. capacity 0 asks for
// the length. Returns the units (bytes) written or needed; 0 when the input is empty or null
// or the buffer is too small (nothing is then guaranteed about the buffer).

strsize utf8_to_utf16_system(const char* text, strsize count, char16_t* out, strsize capacity);
strsize utf16_to_utf8_system(const char16_t* text, strsize count, char* out, strsize capacity);

}  // namespace str
