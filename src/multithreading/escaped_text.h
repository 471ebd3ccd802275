// Text searches that honour an escape character (0 for none): an unescaped escape character is
// skipped and makes the next character literal, so two in a row stand for one literal escape
// character. Letters compare after the "C" locale's lower-case conversion. And a case-insensitive
// comparison that does not depend on the process locale.
#pragma once

#include "object_model/types.h"

namespace str {

// The first start in the text where the pattern's first length characters match (a start on an
// unescaped escape character is skipped), or the text's terminating zero.
const char* find_ci_escaped(const char* text, const char* pattern, strsize length, char escape);
const char* find_ci_escaped(const char* text, const char* pattern, char escape);
// 0 when the first length characters match; otherwise +1 when the pattern's character at the
// mismatch is below the text's, else -1.
int compare_ci_escaped(const char* text, const char* pattern, strsize length, char escape);
// The first unescaped character of the text that is in the set, or the terminating zero.
const char* find_any_escaped(const char* text, const char* set, char escape);
// The first occurrence of the character that does not follow an escape character, or the
// terminating zero.
const char* find_unescaped(const char* text, char character, char escape);

// Copy [start, end) (or up to the text's zero, when end is null or later) into the buffer without
// the escape characters, at most buffer_size - 1 characters and always terminated; the result is
// the terminator's position in the buffer (null when there is no room even for it).
char* unescape(char* buffer, strsize buffer_size, const char* start, const char* end, char escape);
char* copy_unescaped(char* buffer, strsize buffer_size, const char* text, const char* end, char escape);
// The characters copy_unescaped would write, without a limit.
strsize count_unescaped(const char* text, const char* end, char escape);

// A comparison without regard to letter case that is the same in every locale: code points compare
// after their Unicode lower-case mapping; negative, zero or positive as in C.
int compare_ci_locale(const char* a, const char* b);

}  // namespace str
