// Small routines over NUL-terminated UTF-16 texts: length, reversal, integer text, appending,
// searching and ASCII character tests.
#pragma once

#include "object_model/types.h"

namespace wstr {

// Units before the NUL; 0 for null.
strsize len(const char16_t* text);
char16_t* reverse(char16_t* text);
// Right-aligns the text in place to width characters, filling the front with "0".
void zero_pad(char16_t* text, strsize width);
// The value in a radix of 2 to 36 (digits 0-9, then lower-case letters); the buffer needs 66 units.
char16_t* itoa(int value, char16_t* buffer, int radix);
char16_t* utoa(uint32 value, char16_t* buffer, uint32 radix);
// Appends source (nothing when either is null).
char16_t* cat(char16_t* target, const char16_t* source);
// The first occurrence of unit, or null (also for a null text).
const char16_t* chr(const char16_t* text, char16_t unit);

inline bool is_digit(uint32 c) { return c >= '0' && c <= '9'; }
inline bool is_alpha(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool is_alnum(uint32 c) { return is_digit(c) || is_alpha(static_cast<int>(c)); }
inline bool is_space(int c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// Splits a command line by the C run-time's rules (the splitter of the C-text primitives).
void split_command_line(const char16_t* line, char16_t** argv, char16_t* buffer, int& argument_count,
                        int& character_count);

}  // namespace wstr
