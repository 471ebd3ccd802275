// Escape-aware text searches, the locale-fixed comparison, the microsecond clock and the input
// guard where blocking is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "multithreading/escaped_text.h"
#include "multithreading/input_block.h"
#include "multithreading/microsecond_clock.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"

namespace {

strsize at(const char* text, const char* found) { return found == nullptr ? -1 : found - text; }

TEST(EscapedText, SearchesSkipEscapesAndIgnoreCase) {
  struct search {
    const char* text;
    const char* pattern;
    char escape;
    strsize expected;
  };
  const search cases[] = {
      {"x\\ab", "ab", '\\', 2},   // a start on the escape character is skipped
      {"xAB", "ab", '\\', 1},
      {"a\\b", "ab", '\\', 0},    // the escape inside the match is stepped over
      {"x\\\\ab", "\\a", '\\', 2},  // an escaped escape is a literal one
      {"x\\ab", "\\a", 0, 1},     // no escape character
      {"nothing", "zz", '\\', 7},  // the terminating zero
  };
  for (const auto& c : cases) {
    EXPECT_EQ(at(c.text, str::find_ci_escaped(c.text, c.pattern, c.escape)), c.expected) << c.text;
  }
  const char* limited = "xabc";
  EXPECT_EQ(at(limited, str::find_ci_escaped(limited, "abz", 2, '\\')), 1);

  EXPECT_EQ(str::compare_ci_escaped("A\\Bc", "abc", 3, '\\'), 0);
  EXPECT_EQ(str::compare_ci_escaped("abd", "abc", 3, 0), 1);
  EXPECT_EQ(str::compare_ci_escaped("abb", "abc", 3, 0), -1);
  EXPECT_EQ(str::compare_ci_escaped("ab", "abc", 3, 0), -1);

  const char* tags = "a\\<b<c";
  EXPECT_EQ(at(tags, str::find_any_escaped(tags, "<>", '\\')), 4);
  EXPECT_EQ(at("abc", str::find_any_escaped("abc", "<>", '\\')), 3);
  const char* list = "a\\,b,c";
  EXPECT_EQ(at(list, str::find_unescaped(list, ',', '\\')), 4);
}

TEST(EscapedText, UnescapingStaysInsideTheDestination) {
  const char* text = "a\\\\b";
  char buffer[16];
  char* end = str::unescape(buffer, sizeof buffer, text, text + std::strlen(text), '\\');
  EXPECT_STREQ(buffer, "a\\b");
  EXPECT_EQ(end, buffer + 3);
  EXPECT_EQ(str::count_unescaped(text, nullptr, '\\'), 3);

  // A destination smaller than the text is filled, terminated and never passed.
  char small[4] = {'#', '#', '#', '#'};
  end = str::copy_unescaped(small, 3, "abcdef", nullptr, '\\');
  EXPECT_STREQ(small, "ab");
  EXPECT_EQ(end, small + 2);
  EXPECT_EQ(small[3], '#');
  EXPECT_EQ(str::copy_unescaped(small, 0, "abc", nullptr, '\\'), nullptr);

  // The range ends on an escape character: it is not copied.
  const char* cut = "abc\\d";
  str::copy_unescaped(buffer, sizeof buffer, cut, cut + 4, '\\');
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(str::count_unescaped(cut, cut + 4, '\\'), 3);
}

TEST(EscapedText, LocaleFixedComparisonFoldsUnicodeCase) {
  EXPECT_EQ(str::compare_ci_locale("\xC3\x84" "Bc", "\xC3\xA4" "bC"), 0);  // Ä / ä
  EXPECT_LT(str::compare_ci_locale("abc", "ABD"), 0);
  EXPECT_GT(str::compare_ci_locale("b", "A"), 0);
  EXPECT_LT(str::compare_ci_locale("ab", "AB c"), 0);
  EXPECT_GT(str::compare_ci_locale("ab c", "AB"), 0);
  EXPECT_EQ(str::compare_ci_locale("", nullptr), 0);
}

TEST(MicrosecondClock, RunsForwardInMicroseconds) {
  const int64 before = microsecond_clock();
  Sleep(20);
  const int64 after = microsecond_clock();
  EXPECT_GE(after - before, 20000);
  EXPECT_LT(after - before, 20000000);
}

TEST(BlockInput, RefusedBlockingLeavesInputAloneAndIsNotUndone) {
  EXPECT_FALSE(BlockInput(TRUE));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  {
    block_input guard(nullptr);
    EXPECT_FALSE(guard.is_blocked());
    EXPECT_TRUE(guard.m_mutex.is_owned_by_current_thread());
  }
}

}  // namespace
