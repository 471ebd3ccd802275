// Text search, replacement, prefix and comparison routines.
#include "text/str_routines.h"

#include <cstdlib>
#include <cstring>

#include "text/parse/c_string.h"
#include "text/parse/msvc_runtime.h"
#include "text/str.h"
#include "text/unicode/character.h"
#include "text/unicode/utf8.h"

namespace str {

namespace {
// Null counts as an empty text, which lets the searches below measure their arguments without a
// test of their own.
strsize length_of(const char* text) { return text == nullptr ? 0 : static_cast<strsize>(std::strlen(text)); }

// Bytes of the character at p, at least one (a NUL cutting a sequence steps one byte).
strsize char_step(const char* p) {
  const int n = utf8_sequence_length(p);
  return n > 0 ? n : 1;
}

// Indexes outside the text give false, so contains_word can ask about i - 1 and i + n at either
// edge, and an edge counts as a word boundary.
bool ascii_letter_at(const string& text, strsize i) { return i >= 0 && i < text.get_length() && is_ascii_letter(text[i]); }

// Walks the text by characters and tries the word where a run of word characters begins; the run
// must also end right after it. "cat" in "concat cat" is refused inside the first word and found
// at 7. The index returned counts from the start of text, not from start.
template <class IsWord>
strsize whole_word(const char* word, const char* text, strsize start, IsWord is_word) {
  if (text == nullptr) return -1;
  if (word == nullptr) word = "";
  if (start < 0) start = 0;
  if (start > length_of(text)) return -1;
  const char* area = text + start;
  const std::size_t word_length = std::strlen(word);
  auto ends_here = [&](const char* after) { return *after == '\0' || !is_word(after); };
  // A match at the very beginning is settled here, without asking whether the word itself starts
  // with a word character. The loop below would not try it.
  if (start == 0 && std::strncmp(area, word, word_length) == 0 && ends_here(area + word_length)) return 0;
  // If the search begins on a word character, that run counts as already entered, so the word is
  // next tried after a character that is not part of a word.
  bool in_word = *area != '\0' && is_word(area);
  for (const char* p = area; *p != '\0'; p += char_step(p)) {
    if (!is_word(p)) {
      in_word = false;
      continue;
    }
    if (in_word) continue;
    in_word = true;
    if (std::strncmp(p, word, word_length) == 0 && ends_here(p + word_length))
      return start + static_cast<strsize>(p - area);
  }
  return -1;
}

// The two predicates decide what ends a word: with letters alone "cat" is found in "cat5", with
// letters and digits it is not.
bool is_letter_char(const char* p) { return ch::is_letter(p); }
bool is_letter_or_digit_char(const char* p) { return ch::is_letter_or_digit(p); }
}  // namespace

// ---- searches ----

strsize find_ci(const char* text, const char* needle, strsize start) {
  if (text == nullptr) return -1;
  if (needle == nullptr) needle = "";
  if (start < 0) start = 0;
  const strsize n = length_of(needle);
  const strsize total = length_of(text);
  // Written as a subtraction, after start is known to be within the text, so no sum can overflow.
  // An empty needle passes and is found at start.
  if (start > total || total - start < n) return -1;
  for (strsize i = start; i + n <= total; ++i) {
    strsize k = 0;
    while (k < n && str::char_lower(text[i + k]) == str::char_lower(needle[k])) ++k;
    if (k == n) return i;
  }
  return -1;
}

strsize find_ci(const char* text, const string& needle, strsize start) { return find_ci(text, needle.c_str(), start); }
strsize find_ci(const string& text, const string& needle, strsize start) {
  return find_ci(text.c_str(), needle.c_str(), start);
}

strsize find_unicode_ci(const char* needle, const string& text, strsize start) {
  return text.find_unicode_ci(needle == nullptr ? "" : needle, start);
}

strsize find_unicode_ci(const char* needle, const char* text, strsize start) {
  // The needle is tested before the text, so an empty one gives 0 even for null text and whatever
  // start is.
  if (needle == nullptr || *needle == '\0') return 0;
  if (text == nullptr || *text == '\0') return -1;
  return string(text).find_unicode_ci(needle, start);
}

strsize find_unicode_ci(const string& text, const char* needle, strsize start, strsize count) {
  // A negative count is taken relative to the end: with 10 bytes, start 2 and count -1 it becomes
  // 7, which makes 2 to 9 the candidate positions.
  if (count < 0) count += text.get_length() - start;
  if (count < 0) return -1;
  // Candidates up to count bytes past start, both ends included.
  return text.find_unicode_ci(needle == nullptr ? "" : needle, start, count + 1);
}

strsize find_whole_word(const char* word, const char* text, strsize start) {
  return whole_word(word, text, start, is_letter_char);
}

// This overload treats digits as part of a word, unlike the one that takes a start. Passing an
// explicit start of 0 therefore changes the rule, not just the position.
strsize find_whole_word(const char* word, const char* text) { return whole_word(word, text, 0, is_letter_or_digit_char); }

strsize find_whole_word_ci(const char* word, const char* text, strsize start) {
  if (text == nullptr) return -1;
  // Lowers copies of both texts and leaves the search to the case-sensitive function. The
  // temporary strings last until that call returns.
  return find_whole_word(lowered(word == nullptr ? "" : word), lowered(text), start);
}

strsize find_whole_word_ci(const char* word, const char* text) {
  if (text == nullptr) return -1;
  return find_whole_word(lowered(word == nullptr ? "" : word), lowered(text));
}

bool contains_word(const string& text, const string& word) {
  if (word.is_empty()) return false;
  const strsize n = word.get_length();
  // Goes on one byte after each rejected occurrence, so overlapping ones are tried too. Just ASCII
  // letters next to the word reject it: "cat" is contained in "cat5" but not in "concat".
  for (strsize i = text.find(word.c_str(), 0); i >= 0; i = text.find(word.c_str(), i + 1))
    if (!ascii_letter_at(text, i - 1) && !ascii_letter_at(text, i + n)) return true;
  return false;
}

bool contains_any_word(const string_array<>& words, const string& text) {
  for (int i = 0; i < words.get_size(); ++i)
    if (contains_word(text, words[i])) return true;
  return false;
}

// The set is matched by the first byte of each character, and the step then passes the whole
// character. The NUL test must precede strchr, which would find the terminator of set.
const char* skip_set(const char* text, const char* set) {
  if (text == nullptr) return nullptr;
  if (set == nullptr || *set == '\0') return text;
  const char* p = text;
  while (*p != '\0' && std::strchr(set, *p) != nullptr) p += char_step(p);
  return p;
}

string first_word(const char* text) {
  if (text == nullptr) return string();
  // Only a space ends the word, not a tab or line break, and text that begins with a space gives
  // an empty string.
  const char* space = std::strchr(text, ' ');
  return space == nullptr ? string(text) : string(text, static_cast<strsize>(space - text));
}

// ---- replacement ----

strsize replace_unicode_ci(string& text, const char* find, const char* replacement, strsize start) {
  if (find == nullptr || *find == '\0') return 0;
  if (replacement == nullptr) replacement = "";
  const strsize replacement_length = length_of(replacement);
  strsize count = 0;
  const char* end = nullptr;
  // The search resumes behind the inserted replacement, so replacement text is not searched again:
  // replacing "a" with "aa" comes to an end.
  for (strsize i = text.find_unicode_ci(find, start, -1, &end); i >= 0;
       i = text.find_unicode_ci(find, i + replacement_length, -1, &end)) {
    // Cut by the bytes that matched: case variants may differ in length from the find text.
    const strsize matched = static_cast<strsize>(end - (text.c_str() + i));
    // The edited text is built separately because its tail is still read from text; end also
    // points into the old text, so matched is worked out before the assignment.
    string edited = text.left(i);
    edited.append(replacement);
    edited.append(text.c_str() + i + matched);
    text = edited;
    ++count;
  }
  return count;
}

string replace_unicode_ci(const char* find, const char* replacement, const char* text, strsize start) {
  string result(text == nullptr ? "" : text);
  replace_unicode_ci(result, find, replacement, start);
  return result;
}

string replace_random(const string_array<>& replacements, const string_array<>& finds, const char* text) {
  string result(text == nullptr ? "" : text);
  if (replacements.get_size() == 0) return result;  // nothing to put in place of a find text
  strsize position = 0;
  for (;;) {
    strsize best = -1;
    int best_find = -1;
    for (int f = 0; f < finds.get_size(); ++f) {
      // Empty find texts are skipped, so each replacement takes out at least one byte.
      if (finds[f].is_empty()) continue;
      const strsize at = result.find(finds[f].c_str(), position);
      // Picks the leftmost occurrence of any find text. On a tie the earlier entry wins, because a
      // later one must be strictly further left: "ab" listed before "abc" is the one replaced.
      if (at >= 0 && (best < 0 || at < best)) {
        best = at;
        best_find = f;
      }
    }
    if (best < 0) return result;
    const string& chosen = replacements[std::rand() % replacements.get_size()];
    string edited = result.left(best);
    edited.append(chosen);
    edited.append(result.c_str() + best + finds[best_find].get_length());
    result = edited;
    // Continues after the inserted text, so a replacement that contains a find text is not
    // replaced again.
    position = best + chosen.get_length();
  }
}

void remove_word(string& text, const string& word) {
  if (word.is_empty()) return;
  strsize i = text.find(word.c_str(), 0);
  while (i >= 0) {
    // Just the byte before the occurrence is tested, and the start of the text counts as a
    // boundary: removing "cat" from "cats" leaves "s".
    if (i == 0 || !is_ascii_letter(text[i - 1])) {
      text.erase(i, word.get_length());
      // Searches again from the same index, because the text behind the removed word has moved up
      // to it.
      i = text.find(word.c_str(), i);
    } else {
      i = text.find(word.c_str(), i + 1);
    }
  }
}

// ---- prefixes and comparisons ----

bool remove_prefix_or_equal_ci(string& text, const char* prefix, const char* separator) {
  // A text equal to the prefix is cleared even without the separator. With "src" and "/", "SRC"
  // becomes empty, and "srcfile" does not match because the separator must follow.
  if (compare_ci(text.c_str(), prefix == nullptr ? "" : prefix) == 0) {
    text = string();
    return true;
  }
  string joined(prefix == nullptr ? "" : prefix);
  joined.append(separator == nullptr ? "" : separator);
  return text.remove_prefix_ci(joined.c_str());
}

bool eat_prefix(string& text, const char* prefix) {
  // An empty or null prefix counts as present: the result is then true and the text stays as it
  // was.
  if (!starts_with(text, prefix)) return false;
  const strsize n = length_of(prefix);
  if (n > 0) text = text.mid(n);
  return true;
}

bool starts_with(const char* text, const char* prefix) {
  if (prefix == nullptr || *prefix == '\0') return true;
  if (text == nullptr) return false;
  // The comparison is limited to the prefix length, and a shorter text fails at its own
  // terminator.
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}
bool starts_with(const string& text, const char* prefix) { return starts_with(text.c_str(), prefix); }

bool starts_with_ci_after_spaces(const string& text, const char* prefix) {
  // The cast keeps bytes from 0x80 up from reaching is_space as negative values.
  const char* p = text.c_str();
  while (msvc::is_space(static_cast<unsigned char>(*p))) ++p;
  return begins_ci(p, prefix);
}

string choose(const char* a, const char* b, const char* if_equal, const char* otherwise) {
  // Nulls are left to compare, which takes two of them as equal. A null choice becomes an empty
  // string.
  const char* chosen = compare(a, b) == 0 ? if_equal : otherwise;
  return chosen == nullptr ? string() : string(chosen);
}

string choose_ci(const char* a, const char* b, const char* if_equal, const char* otherwise) {
  const char* chosen = compare_ci(a, b) == 0 ? if_equal : otherwise;
  return chosen == nullptr ? string() : string(chosen);
}

bool equals(const char* a, const char* b) { return compare(a, b) == 0; }
bool same_ci(const char* a, const char* b) { return compare_ci(a, b) == 0; }

int compare_bytes(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return a == b ? 0 : (a == nullptr ? -1 : 1);
  // Bytes from 0x80 sort after ASCII here, the opposite of compare. The sign is reduced to -1, 0
  // or 1 because strcmp promises no particular magnitude.
  const int c = std::strcmp(a, b);  // strcmp compares as unsigned char
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

string text_or_default(const char* text, const char* default_text) {
  // Only null falls back to the default; an empty text is kept.
  const char* chosen = text != nullptr ? text : default_text;
  return chosen == nullptr ? string() : string(chosen);
}

// ---- other ----

string pad(const char* text, int width, const char* pad_characters, int side) {
  string result(text == nullptr ? "" : text);
  if (pad_characters == nullptr || *pad_characters == '\0' || (side != 0 && side != 1)) return result;
  const strsize pad_length = length_of(pad_characters);
  // The width is counted in bytes and is a minimum: longer text is returned uncut.
  const strsize missing = width - result.get_length();
  if (missing <= 0) return result;
  string fill;
  if (side == 1) {
    // Side 1 pads on the right and repeats the pad characters in order: "7" padded to 3 with "ab"
    // gives "7ab", while side 0 gives "ba7".
    for (strsize k = 0; k < missing; ++k) fill.append_char(pad_characters[k % pad_length]);
    return result + fill;
  }
  // Each character goes in front of the ones before it, so the fill reads backwards.
  for (strsize k = missing - 1; k >= 0; --k) fill.append_char(pad_characters[k % pad_length]);
  return fill + result;
}

void increment_base36(string& text) {
  const strsize n = text.get_length();
  if (n == 0) return;
  char* p = text.get_buffer(n);
  // Works from the last digit to the left and goes on only while a 'z' wraps to '0': "a9" becomes
  // "aa" and "az" becomes "b0". The text does not grow, so "zz" becomes "00".
  for (strsize i = n - 1; i >= 0; --i) {
    char& c = p[i];
    if ((c >= '0' && c <= '8') || (c >= 'a' && c <= 'y')) {
      ++c;
      break;
    }
    // '9' and 'a' are not neighbours in ASCII, so this step cannot be done by the increment above.
    if (c == '9') {
      c = 'a';
      break;
    }
    // A character that is not a lower-case base 36 digit stops the carry and stays unchanged: "-z"
    // becomes "-0".
    if (c != 'z') break;
    c = '0';
  }
  // The digits were changed in place through the buffer, so the length is set back to the same n.
  text.set_length(n);
}

void assign(string& text, const char* source, strsize count) { text.assign(source, count); }

}  // namespace str
