// Text routines: case-insensitive and whole-word searches, replacements, prefixes, padding and
// the base-36 counter.
#include <gtest/gtest.h>

#include "text/str_routines.h"

namespace {

TEST(StrRoutines, CaseInsensitiveSearches) {
  // The text comes first and the find text second; the result is a byte index, or -1 when nothing
  // is found from the start position on.
  EXPECT_EQ(str::find_ci("Hello world", "World", 0), 6);
  EXPECT_EQ(str::find_ci("Hello world", "World", 7), -1);
  EXPECT_EQ(str::find_ci("Hello", "hello world", 0), -1);
  EXPECT_EQ(str::find_ci(nullptr, "a", 0), -1);
  EXPECT_EQ(str::find_ci(string("ABCabc"), string("CA"), 0), 2);
  // Capital A with grave accent finds the small letter at byte 3.
  EXPECT_EQ(str::find_unicode_ci("\xC3\x80", "abc\xC3\xA0z", 0), 3);
  // The three-argument forms take the find text first, while the four-argument calls below take
  // the searched text first.
  EXPECT_EQ(str::find_unicode_ci("\xC3\x80", string("abc\xC3\xA0z"), 0), 3);
  EXPECT_EQ(str::find_unicode_ci("", "abc", 0), 0);
  EXPECT_EQ(str::find_unicode_ci("a", "", 0), -1);
  EXPECT_EQ(str::find_unicode_ci("a", nullptr, 0), -1);
  const string text("xxAbA");
  // The last argument limits how far past the start a match may begin. From 1 with count 1, index
  // 2 is still allowed; with count 0 only index 1 is tried, and it holds an "x".
  EXPECT_EQ(str::find_unicode_ci(text, "a", 1, 1), 2);   // a candidate exactly count bytes on
  EXPECT_EQ(str::find_unicode_ci(text, "a", 1, 0), -1);
  // A count of -1 searches to the end of the text.
  EXPECT_EQ(str::find_unicode_ci(text, "ba", 0, -1), 3);
  EXPECT_EQ(str::find_unicode_ci(text, "a", 3, -1), 4);
  EXPECT_EQ(str::find_unicode_ci(text, "a", 3, -2), -1);  // the last byte is left out
}

TEST(StrRoutines, WholeWords) {
  // In "cat5" the digit ends the word under the letters-only rule, giving 0, but continues it when
  // digits count, giving -1. In the last row the apostrophe is a boundary and each accented letter
  // takes two bytes, so the match is at byte 2.
  struct {
    const char* word;
    const char* text;
    strsize letters;         // letters only, from 0
    strsize letters_digits;  // letters and digits
  } cases[] = {
      {"cat", "concat cat", 7, 7},
      {"cat", "cats", -1, -1},
      {"cat", "cat5", 0, -1},
      {"cat", "a cat.", 2, 2},
      {"cat", "", -1, -1},
      {"\xC3\xA9t\xC3\xA9", "l'\xC3\xA9t\xC3\xA9 x", 2, 2},
  };
  for (const auto& c : cases) {
    // The form with a start position treats only letters as word characters; the form without one
    // counts digits as well.
    EXPECT_EQ(str::find_whole_word(c.word, c.text, 0), c.letters) << c.text;
    EXPECT_EQ(str::find_whole_word(c.word, c.text), c.letters_digits) << c.text;
  }
  EXPECT_EQ(str::find_whole_word("cat", nullptr, 0), -1);
  // Starting at 1 passes over the word at 0, so the second one at 4 is found.
  EXPECT_EQ(str::find_whole_word("cat", "cat cat", 1), 4);
  EXPECT_EQ(str::find_whole_word_ci("CAT", "Concat Cat"), 7);
  EXPECT_EQ(str::find_whole_word_ci("cat", "CAT!", 0), 0);

  EXPECT_TRUE(str::contains_word("the cat sat", "cat"));
  // A candidate that fails the word test, here inside "cats", does not end the search.
  EXPECT_TRUE(str::contains_word("cats cat", "cat"));
  EXPECT_FALSE(str::contains_word("concat cats", "cat"));
  // A digit is a boundary for contains_word, unlike for the two-argument find_whole_word.
  EXPECT_TRUE(str::contains_word("cat9", "cat"));
  string_array<> words;
  words.add("dog");
  words.add("sat");
  EXPECT_TRUE(str::contains_any_word(words, "the cat sat"));
  EXPECT_FALSE(str::contains_any_word(words, "dogsatcat"));
}

TEST(StrRoutines, SkipSetAndFirstWord) {
  const char* text = "  \t\xC3\xA9x";
  // The result points into the given text: two spaces and a tab are skipped, and the accented
  // letter stops the scan.
  EXPECT_EQ(str::skip_set(text, " \t"), text + 3);
  EXPECT_EQ(str::skip_set(nullptr, " "), nullptr);
  // A character cut by the terminator is stepped over without reading past it.
  const char cut[] = "\xE2";
  EXPECT_EQ(str::skip_set(cut, "\xE2"), cut + 1);
  EXPECT_EQ(str::first_word("one two"), "one");
  EXPECT_EQ(str::first_word("one"), "one");
  EXPECT_EQ(str::first_word(nullptr), "");
}

TEST(StrRoutines, UnicodeReplacementCutsByTheMatchedBytes) {
  // U+0130 (two bytes) lower-cases to "i" (one byte): the match and the find text differ in length.
  string text = "x\xC4\xB0y i z";
  // The string form edits its first argument and returns the number of replacements. The pointer
  // form below takes find text, replacement and text, and returns the new text.
  EXPECT_EQ(str::replace_unicode_ci(text, "i", "[]", 0), 2);
  EXPECT_EQ(text, "x[]y [] z");
  EXPECT_EQ(str::replace_unicode_ci("\xC3\xA0", "A", "b\xC3\x80\xC3\xA0!", 0), "bAA!");
  // A replacement holding the find text is not searched again.
  EXPECT_EQ(str::replace_unicode_ci("a", "aa", "aXa", 0), "aaXaa");
  // An empty find text matches nowhere, so the text comes back unchanged.
  EXPECT_EQ(str::replace_unicode_ci("", "x", "abc", 0), "abc");
}

TEST(StrRoutines, RandomReplacement) {
  string_array<> replacements;
  string_array<> finds;
  finds.add("cat");
  // The empty entry must be passed over, as it would otherwise match at every position.
  finds.add("");
  finds.add("ca");
  // No replacements: nothing to choose from, the text stays.
  EXPECT_EQ(str::replace_random(replacements, finds, "a cat"), "a cat");
  // A single replacement makes the random choice predictable. At "cat" the earlier entry beats
  // "ca"; at "car" only "ca" fits, so the "r" stays behind the inserted text.
  replacements.add("dog cat");
  // The first find text wins at one place; the replacement itself is not searched again.
  EXPECT_EQ(str::replace_random(replacements, finds, "cat and car"), "dog cat and dog catr");
  EXPECT_EQ(str::replace_random(replacements, finds, nullptr), "");
}

TEST(StrRoutines, RemoveWordAndPrefixes) {
  string text = "cat concat cat,cat";
  str::remove_word(text, "cat");
  // Only the words themselves go: the spaces and the comma around them stay, and "concat" is
  // untouched.
  EXPECT_EQ(text, " concat ,");
  string folder = "folder";
  // A text equal to the prefix needs no separator and becomes empty.
  EXPECT_TRUE(str::remove_prefix_or_equal_ci(folder, "Folder", "/"));
  EXPECT_EQ(folder, "");
  string file = "folder/file";
  EXPECT_TRUE(str::remove_prefix_or_equal_ci(file, "Folder", "/"));
  EXPECT_EQ(file, "file");
  string other = "folders";
  // "folders" begins with the prefix but continues without the separator, so it does not count as
  // lying below "folder".
  EXPECT_FALSE(str::remove_prefix_or_equal_ci(other, "Folder", "/"));
  string eaten = "prefix-rest";
  EXPECT_TRUE(str::eat_prefix(eaten, "prefix-"));
  EXPECT_EQ(eaten, "rest");
  // eat_prefix compares case, unlike remove_prefix_or_equal_ci.
  EXPECT_FALSE(str::eat_prefix(eaten, "REST"));
  // A null prefix counts as empty, and a null text starts with the empty prefix.
  EXPECT_TRUE(str::starts_with("abc", nullptr));
  EXPECT_TRUE(str::starts_with(nullptr, ""));
  EXPECT_FALSE(str::starts_with("", "a"));
  EXPECT_TRUE(str::starts_with(string("abc"), "ab"));
  EXPECT_TRUE(str::starts_with_ci_after_spaces(" \t\nHello", "hEL"));
  EXPECT_FALSE(str::starts_with_ci_after_spaces("x Hello", "hel"));
}

TEST(StrRoutines, SmallComparisonsAndChoices) {
  EXPECT_EQ(str::choose("a", "a", "yes", "no"), "yes");
  EXPECT_EQ(str::choose("a", "A", "yes", "no"), "no");
  EXPECT_EQ(str::choose_ci("a", "A", "yes", "no"), "yes");
  EXPECT_EQ(str::choose("a", "b", "yes", nullptr), "");
  EXPECT_TRUE(str::equals("x", "x"));
  EXPECT_FALSE(str::equals("x", nullptr));
  EXPECT_TRUE(str::same_ci("ABC", "abc"));
  // 0x61 is below 0xC3 as unsigned bytes; read as signed ones, the second would be negative and
  // the order would flip.
  EXPECT_EQ(str::compare_bytes("a", "\xC3"), -1);  // unsigned bytes
  EXPECT_EQ(str::compare_bytes("b", "a"), 1);
  EXPECT_EQ(str::compare_bytes(nullptr, "a"), -1);
  EXPECT_EQ(str::compare_bytes("a", "a"), 0);
  EXPECT_EQ(str::text_or_default(nullptr, "def"), "def");
  // Only null brings in the default; an empty text is kept as a real value.
  EXPECT_EQ(str::text_or_default("", "def"), "");
  EXPECT_EQ(str::text_or_default(nullptr, nullptr), "");
  string assigned;
  str::assign(assigned, "abcdef", 3);
  EXPECT_EQ(assigned, "abc");
}

TEST(StrRoutines, PaddingAndBase36) {
  // The filler repeats and is cut to fit: three missing places take "aba". Mode 0 pads in front
  // and 1 behind, while 2 leaves the text alone.
  EXPECT_EQ(str::pad("5", 4, "ab", 0), "aba5");
  EXPECT_EQ(str::pad("5", 4, "ab", 1), "5aba");
  // A text already longer than the width is not cut.
  EXPECT_EQ(str::pad("12345", 4, "0", 0), "12345");
  EXPECT_EQ(str::pad("5", 4, "", 0), "5");
  EXPECT_EQ(str::pad("5", 4, "0", 2), "5");
  // Digits run from 0 to 9 and then a to z. In "0z" the z wraps to 0 and carries, giving "10". In
  // "zz" the last carry is lost, so the length never grows. The dash stops a carry, and a capital
  // letter is not a digit.
  struct {
    const char* before;
    const char* after;
  } counts[] = {{"0z", "10"}, {"zz", "00"}, {"a9", "aa"}, {"08", "09"}, {"y", "z"}, {"", ""}, {"a-z", "a-0"}, {"A", "A"}};
  for (const auto& c : counts) {
    string text = c.before;
    str::increment_base36(text);
    EXPECT_EQ(text, c.after) << c.before;
  }
}

}  // namespace
