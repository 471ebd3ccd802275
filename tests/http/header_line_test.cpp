// A header line split into its lower-case name and its value: the blanks each end loses (a CR only
// at the end), the names a strict reader refuses, and where an emptied value lies in the line.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "net/http/message_grammar.h"

namespace {

using http::grammar::header_names;

struct header_case {
  const char* line;
  bool strict_ok;
  const char* name;
  const char* value;
};

TEST(HeaderLine, NamesAndValuesLoseTheirBlanksAndStrictNamesHaveNone) {
  const header_case cases[] = {
      {"Host: a", true, "host", "a"},
      {"Content-Length:\t 12 \t\r", true, "content-length", "12"},
      {"X:\r a", true, "x", "\r a"},
      {"X: a\r b\t\r\r ", true, "x", "a\r b"},
      {"X:", true, "x", ""},
      {"NoColon", true, "nocolon", ""},
      {" Host: a", false, "host", "a"},
      {"Host\t: a", false, "host", "a"},
      {"Ho st: a", false, "ho st", "a"},
      {": a", false, "", "a"},
      {" \t: a", false, "", "a"},
  };
  for (const header_case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string name;
    std::string_view value;
    EXPECT_EQ(http::grammar::split_header_line(c.line, name, value), c.strict_ok);
    ASSERT_TRUE(http::grammar::split_header_line(c.line, name, value, header_names::trimmed));
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(value, c.value);
  }
}

TEST(HeaderLine, AnAllBlankValueIsEmptyWhereItsBlanksBegan) {
  // Blanks alone go from the start; CR among them stays until the end is trimmed.
  for (const std::string_view line : {std::string_view("X: \t "), std::string_view("X:\r\r"), std::string_view("X: \r \t")}) {
    SCOPED_TRACE(line);
    std::string name;
    std::string_view value;
    ASSERT_TRUE(http::grammar::split_header_line(line, name, value));
    EXPECT_TRUE(value.empty());
    const std::size_t first_cr = line.find('\r');
    const std::size_t expected = first_cr == std::string_view::npos ? line.size() : first_cr;
    EXPECT_EQ(value.data() - line.data(), static_cast<std::ptrdiff_t>(expected));
  }
}

}  // namespace
