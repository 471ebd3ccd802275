// Editing of string: trims, extraction, tokenizing, insertion, removal, replacement,
// repetition, case, order, quotes and tabs; shared blocks are never changed behind a holder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "object_model/exception/exception.h"
#include "text/str.h"
#include "text/string.h"

namespace {

TEST(StringEdit, SubstringsClampAndShareWholeResults) {
  const string s("hello");
  struct mid_case {
    strsize start, count;
    const char* expected;
  };
  const mid_case cases[] = {{1, -1, "ello"}, {1, 2, "el"}, {-5, 2, "he"}, {9, 1, ""},
                            {0, -1, "hello"}, {3, 100, "lo"}, {0, -7, ""}, {2, 0x7FFFFFFF, "llo"}};
  for (const auto& c : cases) EXPECT_STREQ(s.mid(c.start, c.count).c_str(), c.expected) << c.start << "," << c.count;
  EXPECT_EQ(s.left(10).get_data(), s.get_data());
  EXPECT_EQ(s.mid(0).get_data(), s.get_data());
  EXPECT_STREQ(s.left(2).c_str(), "he");
  EXPECT_TRUE(s.left(-1).is_empty());
  EXPECT_STREQ(s.right(3).c_str(), "llo");
  EXPECT_STREQ(string(s, 2).c_str(), "llo");
  string t;
  t.assign(s, 1, 3);
  EXPECT_STREQ(t.c_str(), "ell");
}

TEST(StringEdit, ViewTrimsDropBlankBytesOfTheSetOnly) {
  struct trim_case {
    std::string_view text, blanks, both, left, right;
  };
  using namespace std::string_view_literals;
  const trim_case cases[] = {
      {"", str::space_tab, "", "", ""},
      {" \t ", str::space_tab, "", "", ""},
      {" a b\t", str::space_tab, "a b", "a b\t", " a b"},
      // Bytes outside the set stay, a NUL too; CR is a blank of line_blanks only.
      {"\r a \r", str::space_tab, "\r a \r", "\r a \r", "\r a \r"},
      {"\r a \r\n", str::line_blanks, "a", "a \r\n", "\r a"},
      {" \0a\0 "sv, str::space_tab, "\0a\0"sv, "\0a\0 "sv, " \0a\0"sv},
      {"\v\fx\f\v", str::c_spaces, "x", "x\f\v", "\v\fx"},
      {"\v\fx\f\v", str::line_blanks, "\v\fx\f\v", "\v\fx\f\v", "\v\fx\f\v"},
  };
  for (const trim_case& c : cases) {
    EXPECT_EQ(str::trim(c.text, c.blanks), c.both) << c.text;
    EXPECT_EQ(str::trim_left(c.text, c.blanks), c.left) << c.text;
    EXPECT_EQ(str::trim_right(c.text, c.blanks), c.right) << c.text;
  }
  // What is left lies within the text given, an empty rest at its end.
  const std::string_view line = "key:  value  ";
  const std::string_view value = str::trim(line.substr(4), str::space_tab);
  EXPECT_EQ(value.data(), line.data() + 6);
  const std::string_view blank = str::trim(line.substr(11), str::space_tab);
  EXPECT_TRUE(blank.empty());
  EXPECT_EQ(blank.data(), line.data() + line.size());
  static_assert(str::trim(" x ", str::space_tab) == "x");
}

TEST(StringEdit, TrimsStepByWholeCharacters) {
  string u("  \xC2\xA0x \xE2\x80\x83");  // non-breaking space before, em space after
  u.trim();
  EXPECT_STREQ(u.c_str(), "x");
  EXPECT_TRUE(string("   ").trim().is_empty());
  string set("xxaxbxx");
  set.trim_right("x");
  EXPECT_STREQ(set.c_str(), "xxaxb");
  set.trim_left("x");
  EXPECT_STREQ(set.c_str(), "axb");
  EXPECT_TRUE(string("xyx").trim("xy").is_empty());
  EXPECT_STREQ(string("--a--").trim('-').c_str(), "a");
  EXPECT_STREQ(string("ab").trim_left(static_cast<const char*>(nullptr)).c_str(), "ab");
  // A character counts by its first byte and goes whole.
  EXPECT_STREQ(string("a\xC3\xA9").trim_right("\xC3").c_str(), "a");
  EXPECT_STREQ(string("\xC3\xA9" "a").trim_left("\xC3").c_str(), "a");

  const string original(" keep ");
  const string copy(original);
  EXPECT_STREQ(copy.trimmed().c_str(), "keep");
  EXPECT_STREQ(copy.trimmed_left().c_str(), "keep ");
  EXPECT_STREQ(copy.trimmed_right().c_str(), " keep");
  EXPECT_STREQ(original.c_str(), " keep ");
  string r(" x");
  EXPECT_TRUE(r.trim_report());
  EXPECT_FALSE(r.trim_report());
  string lead("..Ab");
  EXPECT_TRUE(lead.strip_leading("."));
  EXPECT_TRUE(lead.strip_leading_ci("a"));
  EXPECT_STREQ(lead.c_str(), "b");
}

TEST(StringEdit, Utf8MidSpansAndTokenize) {
  const string s("a\xC3\xA9\xE2\x82\xAC");
  EXPECT_STREQ(s.utf8_mid(-1).c_str(), "\xE2\x82\xAC");
  EXPECT_STREQ(s.utf8_mid(1).c_str(), "\xC3\xA9\xE2\x82\xAC");
  EXPECT_TRUE(s.utf8_mid(3).is_empty());
  EXPECT_STREQ(s.utf8_mid(-9).c_str(), s.c_str());
  EXPECT_STREQ(string("abc;d").span_excluding(";,").c_str(), "abc");
  EXPECT_STREQ(string("aabxa").span_including("ab").c_str(), "aab");
  EXPECT_THROW(s.span_including(nullptr), invalid_argument_exception);

  const string list("a,b");
  strsize position = 0;
  EXPECT_STREQ(list.tokenize(",", position).c_str(), "a");
  EXPECT_EQ(position, 2);
  EXPECT_STREQ(list.tokenize(",", position).c_str(), "b");
  EXPECT_EQ(position, 4);
  EXPECT_TRUE(list.tokenize(",", position).is_empty());
  EXPECT_EQ(position, -1);
  position = 0;
  const string doubled(",,x,,y");
  EXPECT_STREQ(doubled.tokenize(",", position).c_str(), "x");
  EXPECT_STREQ(doubled.tokenize(",", position).c_str(), "y");
  position = -1;
  EXPECT_THROW(list.tokenize(",", position), invalid_argument_exception);
}

TEST(StringEdit, InsertEraseAndRemove) {
  string s("hello");
  EXPECT_EQ(s.insert(100, "!"), 6);
  EXPECT_EQ(s.insert(-3, ">"), 7);
  EXPECT_EQ(s.insert(1, ' '), 8);
  EXPECT_STREQ(s.c_str(), "> hello!");
  string e("abcde");
  EXPECT_EQ(e.erase(2, 100), 2);
  EXPECT_STREQ(e.c_str(), "ab");
  EXPECT_EQ(e.erase(5, 1), 2);
  string r("abcdef");
  EXPECT_EQ(r.remove(-1, 2), 6);
  EXPECT_EQ(r.remove(2, -1), 2);
  EXPECT_STREQ(r.c_str(), "ab");

  // Inserting part of itself, also from a block that is shared and grows.
  string self("abc");
  const string keep(self);
  self.insert(1, self.c_str() + 1);
  EXPECT_STREQ(self.c_str(), "abcbc");
  EXPECT_STREQ(keep.c_str(), "abc");
  string shared_erase(keep);
  shared_erase.erase(0, 1);
  EXPECT_STREQ(keep.c_str(), "abc");
}

TEST(StringEdit, ReplaceAndRanges) {
  struct replace_case {
    const char* text;
    const char* old_text;
    const char* new_text;
    strsize count;
    const char* expected;
  };
  const replace_case cases[] = {
      {"aaaa", "aa", "b", 2, "bb"},  {"aaa", "aa", "xyz", 1, "xyza"}, {"abab", "b", "", 2, "aa"},
      {"abc", "", "x", 0, "abc"},    {"abc", nullptr, "x", 0, "abc"}, {"a.b.c", ".", "::", 2, "a::b::c"},
      {"xx", "x", nullptr, 2, ""},
  };
  for (const auto& c : cases) {
    string s(c.text);
    EXPECT_EQ(s.replace(c.old_text, c.new_text), c.count) << c.text;
    EXPECT_STREQ(s.c_str(), c.expected) << c.text;
  }
  // Old and new texts taken from the string itself are read before it changes.
  string alias("ab-ab");
  EXPECT_EQ(alias.replace(alias.c_str() + 3, alias.c_str()), 2);  // each "ab" -> "ab-ab"
  EXPECT_STREQ(alias.c_str(), "ab-ab-ab-ab");
  string from("aXaXa");
  EXPECT_EQ(from.replace("a", "bb", 1), 2);
  EXPECT_STREQ(from.c_str(), "aXbbXbb");
  EXPECT_STREQ(str::replace("1-2", "-", "+").c_str(), "1+2");
  string range("hello world");
  range.replace_range(5, 6, ", ");
  EXPECT_STREQ(range.c_str(), "hello, world");
  range.replace_range(5, -1, "!");
  EXPECT_STREQ(range.c_str(), "hello!");

  string lines("a\nb\n");
  EXPECT_EQ(lines.remove_line_feeds(), 2);
  EXPECT_STREQ(lines.c_str(), "ab");
  string blanks("a_b_c");
  EXPECT_EQ(blanks.blank_char('_'), 2);
  EXPECT_STREQ(blanks.c_str(), "a b c");
  EXPECT_EQ(blanks.blank_char(' '), 0);
}

// A private block with room is edited where it is; a shared one is copied first, and a text taken
// from the string itself is read before it changes. The result is always left(start) + text +
// the rest from end.
TEST(StringEdit, ReplaceRangeInPlaceWhenPrivateAndRoomy) {
  string s("abcdefgh");
  const char* block = s.c_str();
  s.replace_range(2, 4, "XY", 2);
  EXPECT_STREQ(s.c_str(), "abXYefgh");
  s.replace_range(2, 4, "Z", 1);
  EXPECT_STREQ(s.c_str(), "abZefgh");
  EXPECT_EQ(s.c_str(), block);
  EXPECT_EQ(s.get_length(), 7);

  const string shared = s;
  s.replace_range(0, 1, "q", 1);
  EXPECT_STREQ(s.c_str(), "qbZefgh");
  EXPECT_STREQ(shared.c_str(), "abZefgh");

  string own("0123456789");
  own.replace_range(0, 2, own.c_str() + 5, 3);  // "567" read before the move
  EXPECT_STREQ(own.c_str(), "56723456789");

  struct replace_case {
    strsize start, end;
    const char* text;
    strsize count;
    const char* expected;
  };
  const replace_case cases[] = {
      {4, 2, "-", 1, "abcd-cdef"},   // end before start: the rest from end follows again
      {-3, 1, "", 0, "bcdef"},       {10, 20, "+", 1, "abcdef+"},
      {0, -1, "x", 1, "x"},          {3, 3, "xyz", -1, "abcdef"},
  };
  for (const auto& c : cases) {
    string t("abcdef");
    t.replace_range(c.start, c.end, c.text, c.count);
    EXPECT_STREQ(t.c_str(), c.expected) << c.start << " " << c.end;
  }
}

// A range overwritten by as many bytes: in place only in a private block and from a text outside
// it; text of the string itself, a shared block, a range past the end and a null text take the
// general path with its results.
TEST(StringEdit, ReplaceRangeOverwritingAsManyBytes) {
  string s("abcdefgh");
  const char* block = s.c_str();
  s.replace_range(0, 8, "ABCDEFGH", 8);
  EXPECT_STREQ(s.c_str(), "ABCDEFGH");
  s.replace_range(7, 8, "z", 1);
  EXPECT_STREQ(s.c_str(), "ABCDEFGz");
  EXPECT_EQ(s.c_str(), block);

  s.replace_range(0, 3, s.c_str() + 2, 3);  // overlapping text of its own, read before the write
  EXPECT_STREQ(s.c_str(), "CDEDEFGz");
  s.replace_range(5, 8, s.c_str(), 3);
  EXPECT_STREQ(s.c_str(), "CDEDECDE");

  const string shared(s);
  s.replace_range(1, 3, "xy", 2);
  EXPECT_STREQ(s.c_str(), "CxyDECDE");
  EXPECT_STREQ(shared.c_str(), "CDEDECDE");

  s.replace_range(6, 10, "1234", 4);  // past the end: the text goes where the end was
  EXPECT_STREQ(s.c_str(), "CxyDEC1234");
  EXPECT_THROW(s.replace_range(0, 2, nullptr, 2), invalid_argument_exception);
  EXPECT_STREQ(s.c_str(), "CxyDEC1234");

  string long_text('x', 40);
  long_text.replace_range(4, 21, "ABCDEFGHIJKLMNOPQ", 17);  // longer than the short move
  EXPECT_STREQ(long_text.c_str(), "xxxxABCDEFGHIJKLMNOPQxxxxxxxxxxxxxxxxxxx");
}

TEST(StringEdit, ReplaceRangeInPlaceMatchesTheReferenceForEveryShortEdit) {
  // Every start, end and inserted length over short texts, in a block roomy enough to be
  // edited where it is: the moves of every size must give what std::string gives.
  const std::string source = "0123456789abcdefghijklmnopqrstuv";
  const std::string insert = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (std::size_t length = 0; length <= 24; length += 3) {
    for (std::size_t start = 0; start <= length; ++start) {
      for (std::size_t end = start; end <= length; ++end) {
        for (std::size_t count = 0; count <= 20; count += 1 + count / 4) {
          string s;
          char* p = s.get_buffer(64);
          std::memcpy(p, source.data(), length);
          s.set_length(static_cast<strsize>(length));
          const char* block = s.c_str();
          s.replace_range(static_cast<strsize>(start), static_cast<strsize>(end), insert.c_str(),
                          static_cast<strsize>(count));
          std::string expected = source.substr(0, length);
          expected.replace(start, end - start, insert, 0, count);
          ASSERT_EQ(std::string(s.c_str(), static_cast<std::size_t>(s.get_length())), expected)
              << length << " " << start << " " << end << " " << count;
          EXPECT_EQ(s.c_str(), block);
        }
      }
    }
  }
}

// An edit of a copy that shares its block: the copy gets a block of its own holding exactly the
// result, the other holder keeps its text, and a text taken from the shared block is read before
// the block is let go. The same for a locked block, which keeps its place. Results of up to 15
// bytes and longer ones, ranges out of order and out of bounds, and edits that empty the text.
TEST(StringEdit, ReplaceRangeOfASharedCopyMatchesTheReference) {
  const std::string source = "0123456789abcdefghijklmnopqrstuv";
  const std::string insert = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const auto reference = [](const std::string& s, int start, int end, const std::string& text, int count) {
    const int length = static_cast<int>(s.size());
    const int head = std::clamp(start, 0, length);
    const int tail = end >= 0 ? std::min(end, length) : length;
    return s.substr(0, static_cast<std::size_t>(head)) + text.substr(0, static_cast<std::size_t>(std::max(count, 0))) +
           s.substr(static_cast<std::size_t>(tail));
  };
  for (std::size_t length : {0, 1, 7, 8, 15, 16, 24}) {
    const std::string before = source.substr(0, length);
    for (int start = -1; start <= static_cast<int>(length) + 1; ++start) {
      for (int end = -1; end <= static_cast<int>(length) + 1; ++end) {
        for (int count : {-1, 0, 1, 2, 5, 9, 17}) {
          const string original(before.c_str(), static_cast<strsize>(length));
          string copy(original);
          copy.replace_range(start, end, insert.c_str(), count);
          const std::string expected = reference(before, start, end, insert, count);
          ASSERT_EQ(std::string(copy.c_str(), static_cast<std::size_t>(copy.get_length())), expected)
              << length << " " << start << " " << end << " " << count;
          ASSERT_EQ(copy.c_str()[copy.get_length()], 0);
          ASSERT_EQ(std::string(original.c_str()), before);
          if (!expected.empty()) {
            EXPECT_EQ(copy.get_ref_count(), 1);
            EXPECT_NE(copy.c_str(), original.c_str());
          }
        }
      }
    }
  }
  // Text from the shared block itself.
  const string shared("0123456789abcdefghij");
  string copy(shared);
  copy.replace_range(2, 5, copy.c_str() + 10, 4);
  EXPECT_STREQ(copy.c_str(), "01abcd56789abcdefghij");
  string short_copy(string("01234567"));
  const string keep(short_copy);
  short_copy.replace_range(0, 2, short_copy.c_str() + 5, 3);
  EXPECT_STREQ(short_copy.c_str(), "5672345" "67");
  EXPECT_STREQ(keep.c_str(), "01234567");
  // A locked block takes the result itself (grown as a locked block grows) and stays locked.
  string locked("abcdefgh");
  locked.lock_buffer();
  locked.replace_range(1, 3, "XYZ", 3);
  EXPECT_STREQ(locked.c_str(), "aXYZdefgh");
  EXPECT_LT(locked.get_ref_count(), 0);
  locked.unlock_buffer();
  // A null text with a count fails before the string changes.
  string failing(shared);
  EXPECT_THROW(failing.replace_range(1, 2, nullptr, 3), invalid_argument_exception);
  EXPECT_STREQ(failing.c_str(), shared.c_str());
}

TEST(StringEdit, RepeatFillAndCase) {
  string s;
  s.append_repeat(3, u'\u00E9');
  EXPECT_EQ(s.get_length(), 6);
  s.append_repeat(uint64{2}, 'x');
  s.append_repeat(0, 'y');
  EXPECT_STREQ(s.c_str(), "\xC3\xA9\xC3\xA9\xC3\xA9xx");
  s.append_repeat(1, '\xFF');
  EXPECT_EQ(s.get_length(), 9);
  EXPECT_THROW(s.append_repeat(uint64{0x80000000}, 'z'), memory_exception);
  EXPECT_EQ(s.get_length(), 9);
  EXPECT_STREQ(str::repeat_char('k', 3).c_str(), "kkk");
  string f("abcd");
  f.fill('z');
  EXPECT_STREQ(f.c_str(), "zzzz");
  string a;
  a.assign(3, 'q');
  EXPECT_STREQ(a.c_str(), "qqq");

  const string mixed("MiXed \xC3\x89");
  EXPECT_STREQ(mixed.lowered().c_str(), "mixed \xC3\x89");  // the run-time form leaves non-ASCII alone
  EXPECT_STREQ(mixed.uppered().c_str(), "MIXED \xC3\x89");
  EXPECT_STREQ(string(mixed).make_lower_unicode().c_str(), "mixed \xC3\xA9");
  EXPECT_STREQ(string("stra\xC3\x9F" "e").make_upper_unicode().c_str(), "STRA\xC3\x9F" "E");
  EXPECT_STREQ(mixed.c_str(), "MiXed \xC3\x89");
  EXPECT_STREQ(str::lowered("AB").c_str(), "ab");
  EXPECT_STREQ(str::uppered("ab").c_str(), "AB");
}

TEST(StringEdit, BufferCaseMappingKnowsItsSize) {
  char small[4] = "AbC";
  str::make_lower(small, 4);
  EXPECT_STREQ(small, "abc");
  str::make_upper(small, 4);
  EXPECT_STREQ(small, "ABC");
  char unterminated[3] = {'a', 'b', 'c'};
  EXPECT_THROW(str::make_upper(unterminated, 3), invalid_argument_exception);

  // U+0130 (2 bytes) lower-cases to "i" (1 byte): the mapped text may change length.
  char shrink[8] = "\xC4\xB0x";
  EXPECT_TRUE(str::make_lower_unicode(shrink, 8));
  EXPECT_STREQ(shrink, "ix");
  // The buffer's size bounds every write: a mapped text that does not fit leaves it unchanged.
  char tight[8] = "abcdef";
  EXPECT_FALSE(str::make_upper_unicode(tight, 4));
  EXPECT_STREQ(tight, "abcdef");
  char lower[8] = "ABC";
  EXPECT_TRUE(str::make_lower_unicode(lower, 8));
  EXPECT_STREQ(lower, "abc");
}

TEST(StringEdit, ReverseKeepsCharactersWhole) {
  const string s("a\xC3\xA9\xE2\x82\xAC" "b");
  const string copy(s);
  EXPECT_STREQ(copy.reversed().c_str(), "b\xE2\x82\xAC\xC3\xA9" "a");
  EXPECT_STREQ(s.c_str(), "a\xC3\xA9\xE2\x82\xAC" "b");
  char buffer[] = "xy\xF0\x9F\x98\x80";
  EXPECT_STREQ(str::reverse_utf8(buffer), "\xF0\x9F\x98\x80yx");
}

TEST(StringEdit, QuotesAndTabs) {
  string q("\"'inner'\"");
  EXPECT_TRUE(q.unquote());
  EXPECT_STREQ(q.c_str(), "inner");
  string one("\"");
  EXPECT_FALSE(one.unquote());
  string spaced("\" padded \"");
  EXPECT_TRUE(spaced.unquote_and_trim());
  EXPECT_STREQ(spaced.c_str(), "padded");
  string mismatched("'a\"");
  EXPECT_FALSE(mismatched.unquote('\''));

  string tabs("a\tbc\td");
  strsize positions[] = {1, 3, 5};
  tabs.expand_tabs(4, 0, positions, 3);
  EXPECT_STREQ(tabs.c_str(), "a   bc  d");
  EXPECT_EQ(positions[0], 1);
  EXPECT_EQ(positions[1], 5);   // after the first tab (3 spaces: +2)
  EXPECT_EQ(positions[2], 8);   // after both tabs (+2, then 2 spaces: +1)
  string zero("a\tb");
  EXPECT_THROW(zero.expand_tabs(0), invalid_argument_exception);
  EXPECT_STREQ(zero.c_str(), "a\tb");
}

TEST(StringEdit, Utf16Construction) {
  EXPECT_STREQ(string(u"h\u00E9\u20AC").c_str(), "h\xC3\xA9\xE2\x82\xAC");
  EXPECT_STREQ(string(u"\U0001F600").c_str(), "\xF0\x9F\x98\x80");
  EXPECT_TRUE(string(static_cast<const char16_t*>(nullptr)).is_empty());
  string s("old");
  s.assign_unicode(u"ab\u00E9cd", 3);
  EXPECT_STREQ(s.c_str(), "ab\xC3\xA9");
  EXPECT_EQ(string("  -42x").to_int64(), -42);
}

}  // namespace
