// Searches and comparisons of string and the str prefix, suffix and comparison functions.
#include <gtest/gtest.h>

#include "object_model/exception/exception.h"
#include "text/str.h"
#include "text/string.h"

namespace {

TEST(StringSearch, ForwardSearchesAnswerMinusOneOutsideTheText) {
  const string s("hello");
  // Both -1 and the length itself (5) count as outside here, so a forward search does not read a
  // negative start as "from the end" the way the backward searches do.
  for (const strsize start : {-1, 5, 6}) {
    EXPECT_EQ(s.find('l', start), -1) << start;
    EXPECT_EQ(s.find("l", start), -1) << start;
    EXPECT_EQ(s.find_first_of("l", start), -1) << start;
    EXPECT_EQ(s.find_first_not_of("x", start), -1) << start;
    EXPECT_EQ(s.find_ci('L', start), -1) << start;
    EXPECT_EQ(s.find_unicode("l", start), -1) << start;
  }
  EXPECT_EQ(s.find('l', 3), 3);
  EXPECT_EQ(s.find_ci('L', 0), 2);
  // For a single character the count is a number of bytes: 2 covers indexes 0 and 1, and the first
  // 'l' sits at 2.
  EXPECT_EQ(s.find_ci('L', 0, 2), -1);  // only two bytes examined
  EXPECT_EQ(s.find_first_of("ol", 0), 2);
  EXPECT_EQ(s.find_first_not_of("he", 0), 2);
  // An empty set excludes nothing, so the byte at the start position is already the answer.
  EXPECT_EQ(s.find_first_not_of("", 3), 3);
  EXPECT_EQ(s.find_first_not_of('h', 0), 1);
}

TEST(StringSearch, BackwardSearchesTakeANegativeStartAsTheLastByte) {
  const string s("a.b.c");
  EXPECT_EQ(s.find_last_of(".", -1), 3);
  EXPECT_EQ(s.find_last_of(".", 2), 1);
  // Start 5 equals the length and is not pulled back to the last byte; only a negative start is
  // taken as the end.
  EXPECT_EQ(s.find_last_of(".", 5), -1);
  EXPECT_EQ(s.find_last_not_of("c", -1), 3);
  EXPECT_EQ(s.find_last_not_of("", 2), 2);
  EXPECT_EQ(s.find_last_not_of('c', -1), 3);
  EXPECT_EQ(s.find_last_dot(), 3);
  // rfind counts a negative start back from the end: 5 - 3 = 2, and the nearest dot at or before
  // index 2 is at 1. With -6 the start falls before the text, so nothing is found.
  EXPECT_EQ(s.rfind('.', -3), 1);
  EXPECT_EQ(s.rfind('.', -6), -1);
  EXPECT_EQ(string().find_last_of(".", -1), -1);
  EXPECT_EQ(string("abcabc").rfind("bc", -1), 4);
  // The start bounds where a match may begin: the one at 4 lies past 3, so the earlier one at 1 is
  // the answer.
  EXPECT_EQ(string("abcabc").rfind("bc", 3), 1);
  EXPECT_EQ(string("ab").rfind("abc", -1), -1);
}

TEST(StringSearch, TextSearchReportsTheEndOfTheMatch) {
  const string s("hello");
  const char* end = nullptr;
  // A count of -1 means no limit. The out pointer is set one past the match inside the string's
  // own buffer: 3 + 2 = 5.
  EXPECT_EQ(s.find("lo", 0, -1, &end), 3);
  EXPECT_EQ(end, s.c_str() + 5);
  EXPECT_EQ(s.find("lo", 4), -1);
  EXPECT_EQ(s.find_end("lo"), 5);
  EXPECT_EQ(s.find_ci_end("LO"), 5);
  EXPECT_EQ(s.find("l", 0, 1), -1);  // start positions 0 and 1 only
  // With a text needle the count is how far the start may move on, not how many bytes are read: 0
  // to 2 allows three start positions, unlike the byte count of find_ci with a character.
  EXPECT_EQ(s.find("l", 0, 2), 2);
  EXPECT_EQ(s.find(nullptr), -1);
  // Bytes after an embedded NUL are searched (the length counts, not the terminator); an empty
  // needle is found where the search starts; a needle longer than the rest is not found.
  const string embedded(string("ab") + string("\0", 1) + string("cd"));
  EXPECT_EQ(embedded.find("cd"), 3);
  EXPECT_EQ(s.find("", 2), 2);
  EXPECT_EQ(s.find("hello!"), -1);
  // Count 0 still tests the start position itself, and the match may run past it.
  EXPECT_EQ(s.find("lo", 3, 0), 3);
  EXPECT_TRUE(s.contains("ell"));
  EXPECT_TRUE(s.contains_ci(string("ELL")));
  EXPECT_FALSE(s.contains_ci("xyz", 0, -1));
  EXPECT_TRUE(string("a/matter/b").is_matter_path());
}

TEST(StringSearch, WhitespaceSearch) {
  EXPECT_EQ(string("ab\tc").find_whitespace(0), 2);
  EXPECT_EQ(string("abc").find_whitespace(0), -1);
  EXPECT_EQ(string("abc").find_whitespace_or_end(0), 3);
  // A start beyond the text gives the length, 3, not the start that was passed in, so the result
  // stays usable as an end index.
  EXPECT_EQ(string("abc").find_whitespace_or_end(7), 3);
}

TEST(StringSearch, NullSetWithACountIsRefused) {
  const string s("abc");
  // An explicit count of 2 promises two bytes that a null pointer cannot supply, hence the
  // exception. With -1 no length is claimed, and null finds nothing.
  EXPECT_THROW(s.find_first_of(nullptr, 0, 2), invalid_argument_exception);
  EXPECT_EQ(s.find_first_of(nullptr, 0, -1), -1);
}

TEST(StringSearch, UnicodeFindComparesWholeCharacters) {
  // "é" is C3 A9, "ê" is C3 AA: same lead byte.
  const string s("caf\xC3\xAA caf\xC3\xA9");
  // Results are byte offsets, not character numbers: "caf" is 3 bytes, "ê" 2 and the blank 1, so
  // the second word starts at 6.
  EXPECT_EQ(s.find_unicode("caf\xC3\xA9"), 6);
  const char* end = nullptr;
  // The needle starts after "caf" in the second word, 6 + 3 = 9, and its two bytes put the end at
  // 11.
  EXPECT_EQ(s.find_unicode("\xC3\xA9", 0, -1, &end), 9);
  EXPECT_EQ(end, s.c_str() + 11);
  EXPECT_EQ(s.find_unicode_end("\xC3\xA9"), 11);
  EXPECT_EQ(s.find_unicode_ci("CAF\xC3\x89"), 6);  // É folds to é
  EXPECT_EQ(s.find_unicode_ci_end("CAF\xC3\x89"), 11);
  EXPECT_EQ(s.find_unicode("caf", 1, 0), -1);
  EXPECT_EQ(s.find_unicode("caf", 1, 5), -1);  // start positions 1 to 5
  EXPECT_EQ(s.find_unicode("caf", 1, 6), 6);
  EXPECT_TRUE(s.contains_unicode(u'\u00E9'));
  EXPECT_TRUE(s.contains_unicode_ci(u'\u00C9'));
  EXPECT_TRUE(s.contains_unicode_ci(string("\xC3\x89")));
  EXPECT_TRUE(string("a\x80").contains_unicode('\x80'));  // a high byte stays one raw byte
}

TEST(StringSearch, UnicodeFindWithCountMinusOneSearchesToTheEnd) {
  // Here -1 has to mean "no limit"; read as a plain number of positions it would stop the search
  // before index 2.
  EXPECT_EQ(string("xxAB").find_unicode_ci("ab", 0, -1), 2);
  EXPECT_EQ(string("xxAB").find_unicode("AB", 0, -1), 2);
}

TEST(StringSearch, AstralCharactersFoldToThemselvesNotToNothing) {
  // U+1F600 and U+1F601 are different; folding them to nothing would make them match.
  const string s("\xF0\x9F\x98\x80");
  EXPECT_EQ(s.find_unicode_ci("\xF0\x9F\x98\x81"), -1);
  EXPECT_EQ(s.find_unicode_ci("\xF0\x9F\x98\x80"), 0);
}

TEST(StringCompare, SignedAndUnsignedOrders) {
  const string high("\x80");
  // Byte 80 is 128 when unsigned, above 'a' (97), but -128 when signed, below it. The two
  // functions therefore sort high bytes differently, and a list sorted with one must not be
  // searched with the other.
  EXPECT_GT(high.compare("a"), 0);     // unsigned bytes
  EXPECT_LT(high.compare_ci("a"), 0);  // signed bytes
  EXPECT_EQ(string("ABC").compare_ci("abc"), 0);
  EXPECT_EQ(string("ABC").compare_ci_crt("abc"), 0);
  // Null sorts before a text, and two nulls are equal.
  EXPECT_LT(str::compare(nullptr, "a"), 0);
  EXPECT_EQ(str::compare(nullptr, nullptr), 0);
  EXPECT_LT(str::compare_ci("ABC", "abd"), 0);
  // The limit of 3 ends the comparison before 'x' and 'y' would differ.
  EXPECT_EQ(str::compare_ci("ABCx", "abcy", 3), 0);
  EXPECT_EQ(string("hello").compare(1, 3, "ell"), 0);
  // Each side has its own offset and length: "ell" is cut out of both texts before they are
  // compared.
  EXPECT_EQ(string("hello").compare(1, 3, "xellx", 1, 3), 0);
  EXPECT_EQ(string("hello").compare_ci(1, 3, "xELLx", 1, 3), 0);
  EXPECT_EQ(string("hello").compare_ci_crt(0, 2, "HE"), 0);
}

TEST(StringCompare, PrefixAndSuffixTests) {
  struct begins_case {
    const char* text;
    const char* prefix;
    bool begins_ci;
  };
  // A null text behaves like an empty one and a null prefix like an empty prefix, so null begins
  // with "" and with null, but not with "a".
  const begins_case cases[] = {
      {"abcd", "AB", true}, {"ab", "ABC", false}, {nullptr, "", true}, {nullptr, nullptr, true},
      {nullptr, "a", false}, {"abc", "", true},  // an empty prefix begins every text
      {"abc", nullptr, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(str::begins_ci(c.text, c.prefix), c.begins_ci) << (c.text ? c.text : "null") << " / "
                                                              << (c.prefix ? c.prefix : "null");
  }
  EXPECT_FALSE(str::begins(nullptr, "a"));
  EXPECT_TRUE(str::begins("abc", nullptr));
  EXPECT_TRUE(str::ends_with("abc", ""));
  EXPECT_FALSE(str::ends_with("", "a"));
  EXPECT_FALSE(str::ends_with("bc", "abc"));
  EXPECT_TRUE(string("file.TXT").ends_with_ci(".txt"));

  string s("PreFix-rest.Suffix");
  // These calls build on each other. A null prefix succeeds and removes nothing, and a failed
  // removal leaves the text as it was; the text then shrinks to "rest.Suffix", "rest" and finally
  // "st".
  EXPECT_TRUE(s.remove_prefix_ci(nullptr));
  EXPECT_FALSE(s.remove_prefix_ci("nope"));
  EXPECT_TRUE(s.remove_prefix_ci("prefix-"));
  EXPECT_TRUE(s.remove_suffix_ci(".SUFFIX"));
  EXPECT_STREQ(s.c_str(), "rest");
  EXPECT_TRUE(s.remove_prefix(string("re")));
  EXPECT_STREQ(s.c_str(), "st");
  EXPECT_STREQ(str::with_prefix_suffix("x", "[", "]", "d").c_str(), "[x]");
  // Null and empty differ here: null yields the default "d", while an empty text stays empty and
  // gets no brackets.
  EXPECT_STREQ(str::with_prefix_suffix(nullptr, "[", "]", "d").c_str(), "d");
  EXPECT_STREQ(str::with_prefix_suffix("", "[", "]", "d").c_str(), "");
}

TEST(StringCompare, Utf16PrefixTests) {
  EXPECT_TRUE(wstr::begins_ci(u"HTTP://x", u"http://"));
  EXPECT_TRUE(wstr::begins_ci(u"", u""));
  EXPECT_FALSE(wstr::begins_ci(u"ab", u"abc"));
  // The skipped separators include the no-break space and the Unicode line separator as well as
  // the plain blank.
  EXPECT_TRUE(wstr::begins_ci_skip_separators(u"\u00A0 \u2028Https://", u"https://"));
  EXPECT_FALSE(wstr::begins_ci_skip_separators(u" \u00A0", u"h"));
  EXPECT_TRUE(wstr::begins(u"abc", u"ab"));
}

TEST(StrFunctions, Utf8Helpers) {
  EXPECT_EQ(str::encode_utf8(0x41).get_length(), 1);
  EXPECT_EQ(str::encode_utf8(0xE9), string("\xC3\xA9"));
  EXPECT_EQ(str::encode_utf8(0x20AC), string("\xE2\x82\xAC"));
  // The second argument 1 forces the three-byte form even for a small value: 0x41 splits into 0, 1
  // and 1, giving E0 81 81. With -1 only the low byte is kept, so 0x1E9 becomes E9.
  EXPECT_EQ(str::encode_utf8(0x41, 1), string("\xE0\x81\x81"));
  EXPECT_EQ(str::encode_utf8(0x1E9, -1), string("\xE9"));
  EXPECT_EQ(str::code_point_to_utf8(0x1F600), string("\xF0\x9F\x98\x80"));
  // 0x110000 is one past the last Unicode code point, and the result is an empty string.
  EXPECT_TRUE(str::code_point_to_utf8(0x110000).is_empty());
  EXPECT_EQ(str::utf8_char_size("\xC3\xA9x"), 2);
  // A lead byte without its continuation byte has size 0, and utf8_inc answers null for it, so a
  // loop that advances with it must test for null.
  EXPECT_EQ(str::utf8_char_size("\xC3"), 0);
  const char* text = "\xC3\xA9x";
  EXPECT_EQ(str::utf8_inc(text), text + 2);
  EXPECT_EQ(str::utf8_inc("\xC3"), nullptr);
  EXPECT_EQ(str::utf8_char_at(text), string("\xC3\xA9"));
  EXPECT_EQ(string("a\xC3\xA9\xE2\x82\xAC").utf8_length(), 3);
  int used = 0;
  EXPECT_EQ(utf8_decode_char(string("\xC3\xA9"), &used), 0xE9);
  EXPECT_EQ(used, 2);
}

TEST(StrFunctions, UrlAndExtension) {
  EXPECT_TRUE(str::is_url("ab://host/path"));
  EXPECT_TRUE(str::is_url("https://user@host:8080"));
  EXPECT_FALSE(str::is_url("C:\\dir"));
  // A one-letter scheme is refused, which keeps drive letters from passing as URLs; two letters
  // are enough.
  EXPECT_FALSE(str::is_url("a://host"));
  EXPECT_FALSE(str::is_url("ab://ho st/"));
  // The answer is the index of the dot, 3, not of the extension text after it. A name without a
  // dot does not match even if it ends in the same letters.
  EXPECT_EQ(str::find_extension_ci("TXT", "a.b.txt"), 3);
  EXPECT_EQ(str::find_extension_ci("txt", "a.b.txt", 0, 3), -1);
  EXPECT_EQ(str::find_extension_ci("", "a.txt"), -1);
  EXPECT_EQ(str::find_extension_ci("txt", "atxt"), -1);
  EXPECT_STREQ(str::skip_leading_slashes("//\\x"), "x");
}

}  // namespace

namespace {

TEST(StrFunctions, NumberTexts) {
  // The longest text is INT64_MIN in base 2: 64 digits, a sign and the terminator make 66.
  char buffer[66];
  EXPECT_STREQ(str::i64toa(buffer, 16, -255), "-ff");
  EXPECT_STREQ(str::i64toa(buffer, 10, 0), "0");
  // The magnitude is one more than int64 can hold, so negating the value as a signed number would
  // overflow.
  EXPECT_STREQ(str::i64toa(buffer, 10, INT64_MIN), "-9223372036854775808");
  EXPECT_STREQ(str::i64toa(buffer, 2, 5), "101");
  EXPECT_STREQ(str::i64toa(int64{-42}).c_str(), "-42");
  EXPECT_THROW(str::i64toa(buffer, 1, 5), invalid_argument_exception);
  EXPECT_EQ(str::hex_to_uint(string("fF")), 255u);
  EXPECT_EQ(str::hex_to_int64("ff"), 255);
  // hex_to_int64 reads lower-case digits only; upper case gives -1, the same answer as null,
  // whereas hex_to_uint takes mixed case.
  EXPECT_EQ(str::hex_to_int64("FF"), -1);
  EXPECT_EQ(str::hex_to_int64(nullptr), -1);
  // Padding happens in place, so the buffer needs room for the width plus the terminator: 6 bytes
  // for width 5. A width below the current length changes nothing.
  char pad[8] = "42";
  str::zero_pad_buffer(pad, 5);
  EXPECT_STREQ(pad, "00042");
  str::zero_pad_buffer(pad, 3);
  EXPECT_STREQ(pad, "00042");
}

}  // namespace
