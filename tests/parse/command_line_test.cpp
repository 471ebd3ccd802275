// Windows command-line splitting: the run-time library's documented rules, both character widths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/parse/c_string.h"

namespace {

std::vector<std::string> split(const char* line) {
  int argc = 0, chars = 0;
  str::split_command_line(line, nullptr, nullptr, argc, chars);
  std::vector<char*> argv(static_cast<size_t>(argc));
  std::vector<char> buffer(static_cast<size_t>(chars));
  int argc2 = 0, chars2 = 0;
  str::split_command_line(line, argv.data(), buffer.data(), argc2, chars2);
  EXPECT_EQ(argc, argc2) << line;  // measuring gives the same counts as writing
  EXPECT_EQ(chars, chars2) << line;
  EXPECT_EQ(argv.back(), nullptr);
  std::vector<std::string> out;
  size_t written = 0;
  for (int i = 0; i + 1 < argc; ++i) {
    out.emplace_back(argv[static_cast<size_t>(i)]);
    written += out.back().size() + 1;
  }
  EXPECT_EQ(written, static_cast<size_t>(chars)) << line;
  return out;
}

using args = std::vector<std::string>;

struct command_line_case {
  const char* line;
  args expected;
};

TEST(split_command_line, follows_the_run_time_rules) {
  const command_line_case cases[] = {
      {R"(prog a "b c" d\"e)", {"prog", "a", "b c", "d\"e"}},
      {R"(prog "a b c" d e)", {"prog", "a b c", "d", "e"}},
      {R"(prog "ab\"c" "\\" d)", {"prog", "ab\"c", "\\", "d"}},
      // backslashes not before a quote are literal
      {R"(prog a\\\b d"e f"g h)", {"prog", R"(a\\\b)", "de fg", "h"}},
      // 2n+1 backslashes before a quote: n backslashes and a literal quote
      {R"(prog a\\\"b c d)", {"prog", R"(a\"b)", "c", "d"}},
      // 2n backslashes before a quote: n backslashes, the quote toggles
      {R"(prog a\\\\"b c" d e)", {"prog", R"(a\\b c)", "d", "e"}},
      // a doubled quote inside quotes: one literal quote, and the quoted part ends
      {R"(prog a"b"" c d)", {"prog", "ab\"", "c", "d"}},
      {R"(prog "x""y z")", {"prog", "x\"y", "z"}},
      // the program name takes no escapes and may hold spaces when quoted
      {R"("C:\Program Files\x.exe" arg)", {R"(C:\Program Files\x.exe)", "arg"}},
      {R"(C:\a\"b c)", {R"(C:\a\"b)", "c"}},
      {"\"unterminated name", {"unterminated name"}},
      {"prog\t a\t\tb  ", {"prog", "a", "b"}},
      {R"(prog "" x)", {"prog", "", "x"}},
      {R"(prog "open quote runs to the end)", {"prog", "open quote runs to the end"}},
      {R"(prog trailing\\)", {"prog", R"(trailing\\)"}},
      {"", {""}},
      // produced by the reverse direction (list2cmdline) from the vectors below
      {R"(prog "a b" c\"d)", {"prog", "a b", "c\"d"}},
      {R"(prog e\ f\\\"g "")", {"prog", "e\\", "f\\\"g", ""}},
      {"prog \\\\server\\share\\ \"tab\there\" x\\\\\\\\\\\"y", {"prog", "\\\\server\\share\\", "tab\there", "x\\\\\"y"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.line), c.expected) << c.line;
}

TEST(split_command_line, counts_the_null_entry_and_the_terminators) {
  int argc = 0, chars = 0;
  str::split_command_line("prog ab", nullptr, nullptr, argc, chars);
  EXPECT_EQ(argc, 3);
  EXPECT_EQ(chars, 8);  // "prog\0ab\0"
  str::split_command_line(static_cast<const char*>(nullptr), nullptr, nullptr, argc, chars);
  EXPECT_EQ(argc, 2);
  EXPECT_EQ(chars, 1);
}

TEST(split_command_line, wide_form_splits_the_same_way) {
  const char16_t* line = u"\"C:\\My App\\a.exe\" x\\\"y \"p q\"";
  int argc = 0, chars = 0;
  str::split_command_line(line, nullptr, nullptr, argc, chars);
  std::vector<char16_t*> argv(static_cast<size_t>(argc));
  std::vector<char16_t> buffer(static_cast<size_t>(chars));
  str::split_command_line(line, argv.data(), buffer.data(), argc, chars);
  ASSERT_EQ(argc, 4);
  EXPECT_EQ(std::u16string(argv[0]), u"C:\\My App\\a.exe");
  EXPECT_EQ(std::u16string(argv[1]), u"x\"y");
  EXPECT_EQ(std::u16string(argv[2]), u"p q");
  EXPECT_EQ(argv[3], nullptr);
}

}  // namespace
