// Cursor primitives of the text readers: white space, expected characters and texts, quoted
// values, JSON strings, hexadecimal digits, natural numbers and XML-style names. The cursor is
// taken by reference and stands after what was consumed; the bounded forms never use a byte
// at or past end. Errors go through throw_parsing_exception, so an avoid_parsing_exception
// guard on the calling thread turns them into the stated fallbacks.
#pragma once

#include <cstdint>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "object_model/types.h"

namespace str {

// Steps over white space (Unicode white space); a character that would end past end reports
// "premature end" and the cursor stays before it.
void consume_spaces(const char*& cursor, const char* end);
// Steps over white space; fewer than minimum characters reports "Space is required".
void consume_spaces(const char*& cursor, int minimum);
// Moves past text when the cursor begins with it (an empty text matches).
bool begins_consume(const char*& cursor, const char* text);
// The byte must equal expected ("Name does not match expected"); the cursor moves one byte
// (also after a reported mismatch, but never past the terminator).
void consume(const char*& cursor, char expected);
// The bytes must equal expected; the cursor moves by its length (also after a reported
// mismatch, but never past the terminator of the text).
void consume(const char*& cursor, const char* expected);
// A name starting with a letter, going on over letters, digits, '_' and '-'.
string consume_nc_name(const char*& cursor);

// Quoted values without escapes: opening '"' or '\'', closed by the same byte.
string consume_quoted_value(const char*& cursor);
string consume_quoted_value(const char*& cursor, const char* end);
// Into the caller's buffer of size bytes when the value and its NUL fit; else buffer is
// replaced by a framework block (memory_alloc) the caller frees. size receives the length.
void consume_quoted_value(const char*& cursor, const char* end, char*& buffer, int& size);
void skip_quoted_value(const char*& cursor, const char* end);
// Backslash escapes the next character, which is copied literally.
string consume_quoted_value_escaped(const char*& cursor);

// JSON strings (either quote), with \" \n \r \t \b \f \uXXXX and surrogate pairs.
void skip_json_string(const char*& cursor, const char* end);
string consume_json_string(const char*& cursor, const char* end);
// A JSON string without escapes: first and length receive its characters (in the text) and the
// cursor moves past the closing quote. Anything else (an escape, no closing quote) answers false
// and moves and reports nothing, for consume_json_string to read it.
bool consume_plain_json_string(const char*& cursor, const char* end, const char*& first, strsize& length);
#ifdef __SSE2__
// Which of the sixteen bytes at p end a run of plain characters in a JSON text: the quote, a
// backslash, a NUL, or a byte of a non-ASCII character; bit k stands for p[k].
inline unsigned json_text_stops16(const char* p, char quote) noexcept {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i stops = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(quote)), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))),
      _mm_cmpeq_epi8(bytes, _mm_setzero_si128()));
  return static_cast<unsigned>(_mm_movemask_epi8(stops) | _mm_movemask_epi8(bytes));
}
#endif

// The same for the texts of a reader that meets many short ones: a text that closes within the
// next sixteen bytes, with no escape and only ASCII before its quote, is taken here in one
// vector compare; any other goes to consume_plain_json_string.
inline bool consume_short_plain_json_string(const char*& cursor, const char* end, const char*& first,
                                            strsize& length) {
#ifdef __SSE2__
  if (end != nullptr && end - cursor > 16 && (*cursor == '"' || *cursor == '\'')) {
    const char* p = cursor + 1;
    const unsigned mask = json_text_stops16(p, *cursor);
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
#endif
  return consume_plain_json_string(cursor, end, first, length);
}

// Exactly four hexadecimal digits; 0xFFFF with the cursor on the offending character when
// the error is not thrown.
std::uint16_t consume_hex4(const char*& cursor, const char* end);
// The longest run of hexadecimal digits ("no hex consumed" when empty).
string consume_hex(const char*& cursor);
// A run of decimal digits checked against [minimum, maximum]. maximum < minimum throws
// invalid_argument_exception "MAX should be greater than MIN".
uint64 consume_natural(const char*& cursor, uint64 maximum = UINT64_MAX, uint64 minimum = 0);

}  // namespace str
