// Text routines over C texts and strings beside the string members: case-insensitive and
// whole-word searches, replacements, prefix tests and removal, small comparisons and
// selections, padding and the base-36 counter.
#pragma once

#include "containers/string_array.h"
#include "object_model/types.h"
#include "text/string.h"

namespace str {

// ---- searches: byte indexes, -1 when there is none ----
// ASCII case-insensitive, at or after start.
strsize find_ci(const char* text, const char* needle, strsize start = 0);
strsize find_ci(const char* text, const string& needle, strsize start = 0);
strsize find_ci(const string& text, const string& needle, strsize start = 0);
// Unicode case-insensitive (whole characters); note the needle comes first.
strsize find_unicode_ci(const char* needle, const string& text, strsize start = 0);
// An empty needle gives 0, a null or empty text -1.
strsize find_unicode_ci(const char* needle, const char* text, strsize start = 0);
// Candidates at most count bytes past start; a negative count is first increased by the
// text's length - start (so -1 reaches the end).
strsize find_unicode_ci(const string& text, const char* needle, strsize start, strsize count);
// The word where it stands as a whole word: letters are word characters.
strsize find_whole_word(const char* word, const char* text, strsize start);
// From the beginning, letters and decimal digits as word characters.
strsize find_whole_word(const char* word, const char* text);
// The same after ASCII lower-casing both texts.
strsize find_whole_word_ci(const char* word, const char* text, strsize start);
strsize find_whole_word_ci(const char* word, const char* text);
// The word occurs with no ASCII letter directly before or after it.
bool contains_word(const string& text, const string& word);
bool contains_any_word(const string_array<>& words, const string& text);
// First position whose character's lead byte is not in the set; null for a null text.
const char* skip_set(const char* text, const char* set);
// The text up to its first space; empty for null.
string first_word(const char* text);

// ---- replacement ----
// Every Unicode case-insensitive occurrence from start, each cut by its own length.
string replace_unicode_ci(const char* find, const char* replacement, const char* text, strsize start = 0);
strsize replace_unicode_ci(string& text, const char* find, const char* replacement, strsize start = 0);
// Each occurrence of any find text (the earliest; the first find text at one place) replaced
// by a replacement chosen at random; with no replacements the text is returned unchanged.
string replace_random(const string_array<>& replacements, const string_array<>& finds, const char* text);
// Removes the occurrences that start the text or follow a byte that is not an ASCII letter.
void remove_word(string& text, const string& word);

// ---- prefixes and comparisons ----
// Empties the text when it equals the prefix (ASCII case folded); else removes prefix +
// separator from its front. True when something was removed.
bool remove_prefix_or_equal_ci(string& text, const char* prefix, const char* separator);
bool eat_prefix(string& text, const char* prefix);
bool starts_with(const string& text, const char* prefix);
bool starts_with(const char* text, const char* prefix);
bool starts_with_ci_after_spaces(const string& text, const char* prefix);
string choose(const char* a, const char* b, const char* if_equal, const char* otherwise);
string choose_ci(const char* a, const char* b, const char* if_equal, const char* otherwise);
bool equals(const char* a, const char* b);
bool same_ci(const char* a, const char* b);
// -1, 0 or 1 by unsigned bytes; null sorts before every text.
int compare_bytes(const char* a, const char* b);
string text_or_default(const char* text, const char* default_text);

// ---- other ----
// Side 0 pads in front, side 1 behind, cycling through the pad characters; other sides and
// an empty pad text leave the text as it is.
string pad(const char* text, int width, const char* pad_characters, int side);
// Counts up by one in base 36 (0-9 then a-z); a carry out of the first character leaves all
// zeros. A character outside 0-9 and a-z ends the increment unchanged.
void increment_base36(string& text);
void assign(string& text, const char* source, strsize count);

}  // namespace str
