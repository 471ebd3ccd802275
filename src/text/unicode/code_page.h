// Conversions between UTF-8 strings, UTF-16 texts and Windows code pages, all through UTF-16.
#pragma once

#include "object_model/types.h"

namespace str {

inline constexpr uint32 cp_acp = 0;       // the ANSI code page: UTF-8 on Linux
inline constexpr uint32 cp_latin1 = 28591;
inline constexpr uint32 cp_windows_1252 = 1252;
inline constexpr uint32 cp_utf8 = 65001;

// Whether a code page can be converted here (0, 1252, 28591, 65001).
bool is_supported_code_page(uint32 cp);

// The system's text conversions with flags 0 and no default character, for the supported code
// pages. count < 0: the input runs through its NUL, which is converted and counted; capacity 0
// asks for the length. Returns the units (bytes) written or needed; 0 on failure (unsupported
// code page, empty or null input, buffer too small). UTF-8 input that is not well formed gives
// U+FFFD; a character that the code page lacks is written as "?".
strsize multibyte_to_wide(uint32 cp, const char* text, strsize count, char16_t* out, strsize capacity);
strsize wide_to_multibyte(uint32 cp, const char16_t* text, strsize count, char* out, strsize capacity);

// ---- lengths ----
// UTF-16 units of UTF-8 text of a byte count (embedded NULs count as characters).
strsize utf16_length(const string& text);
strsize utf16_length(const char* text, strsize bytes);
// UTF-16 units of text in a code page; count -1: NUL-terminated, terminator included.
strsize utf16_length(uint32 cp, const char* text, strsize count);
// Bytes of UTF-16 text in a code page; count -1: NUL-terminated, terminator excluded.
strsize multibyte_length(uint32 cp, const char16_t* text, strsize count = -1);
// Bytes of text in cp after a round trip through UTF-16, terminator excluded.
strsize round_trip_length(uint32 cp, const char* text);

// ---- into caller buffers (true on success) ----
bool to_utf16_buffer(char16_t* buffer, strsize capacity, const char* text);
bool to_utf16_buffer(uint32 cp, char16_t* buffer, strsize capacity, const char* text, strsize count);
// A Windows path buffer of 260 units.
bool to_utf16_path_buffer(char16_t* buffer, const char* text);
bool to_multibyte_buffer(uint32 cp, char* buffer, strsize capacity, const char16_t* text, strsize count = -1);
bool to_utf8_buffer(char* buffer, strsize capacity, uint32 cp, const char* text);
// Source code page -> UTF-16 -> target code page into buffer (resized to the result).
bool transcode(string& buffer, uint32 target_cp, uint32 source_cp, const char* text, strsize count = -1);

// ---- into strings ----
// The string becomes the text converted to cp; on failure it becomes empty and the result is
// false. count -1: NUL-terminated; a null, empty or non-positive-count text empties it (true).
bool assign_wide(string& target, uint32 cp, const char16_t* text, strsize count = -1);
// Text in cp into UTF-8. 65001 without a count copies the bytes unchanged.
bool from_code_page(string& out, uint32 cp, const char* text, strsize count = -1);
// ANSI text (code page 0) to UTF-8; empty on failure.
string from_code_page(const char* ansi_text);
// UTF-16 text into a new string in cp.
string from_utf16(uint32 cp, const char16_t* text);
// At most count UTF-16 units (stopping at a NUL; count < 0: no limit) into UTF-8.
string from_utf16(const char16_t* text, strsize count = -1);
// Copies taken from the C library (free them with free); null for null.
char16_t* utf8_to_wide_dup(const char* text);
char* wide_to_utf8_dup(const char16_t* text);

}  // namespace str
