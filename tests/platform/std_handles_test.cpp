// The standard handles and the command line of the process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/kernel/kernel_std_handles.h"
#include "platform/kernel/kernel_utf16.h"

namespace {

// Asking twice must give the same handle, so callers may compare handles or ask again freely. Null
// is allowed in the loop because a stream can be closed when the test starts; INVALID_HANDLE_VALUE
// is kept for a bad selector.
TEST(StdHandles, EachStreamHasOneHandleOverItsOwnDescriptorCopy) {
  for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE handle = GetStdHandle(which);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetStdHandle(which), handle);
    // A handle that is open names a copy, never the descriptor itself.
    if (handle != nullptr) {
      EXPECT_GT(platform::file_handle_fd(handle), 2);
    }
  }
  EXPECT_NE(GetStdHandle(STD_OUTPUT_HANDLE), nullptr);
  // 0 names none of the three streams. The last error is read straight after, before another call
  // can replace it.
  EXPECT_EQ(GetStdHandle(0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  DWORD written = 0;
  // A write of zero bytes shows that the handle accepts writes without adding anything to the
  // test's error output.
  EXPECT_TRUE(WriteFile(GetStdHandle(STD_ERROR_HANDLE), "", 0, &written, nullptr));
}

TEST(StdHandles, ArgumentsJoinIntoOneQuotedLine) {
  struct join_case {
    std::vector<std::string> arguments;
    const char* line;
  };
  // Quotes appear only around an argument that is empty or holds a blank, a tab or a quote.
  const join_case cases[] = {
      {{}, ""},
      {{"prog"}, "prog"},
      {{"prog", "a b", ""}, "prog \"a b\" \"\""},
      {{"say \"hi\""}, "\"say \\\"hi\\\"\""},
      {{"a\\\"b"}, "\"a\\\\\\\"b\""},                  // a\"b: the backslash doubled, the quote escaped
      {{"tab\there\\"}, "\"tab\there\\\\\""},          // a trailing backslash doubled before the quote
      {{"c:\\dir\\file"}, "c:\\dir\\file"},            // backslashes alone stay as they are
  };
  for (const join_case& c : cases) EXPECT_EQ(platform::join_command_line(c.arguments), c.line);
}

TEST(StdHandles, TheCommandLineIsTheProcessArgumentVector) {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  // Each argument ends in a NUL: "prog\0x\0" gives "prog" from 0 to 4, then "x" from 5, and start
  // 7 ends the loop. Two NULs in a row keep an empty argument.
  for (std::size_t start = 0; start < raw.size();) {
    const std::size_t end = raw.find('\0', start);
    arguments.emplace_back(raw, start, (end == std::string::npos ? raw.size() : end) - start);
    start = end == std::string::npos ? raw.size() : end + 1;
  }
  const std::string expected = platform::join_command_line(arguments);
  EXPECT_EQ(std::string(GetCommandLineA()), expected);
  // This compares the two pointers, not the text: both calls must return the same buffer.
  EXPECT_EQ(GetCommandLineA(), GetCommandLineA());
  EXPECT_EQ(std::u16string(GetCommandLineW()), platform::utf16_of_utf8(expected));
  // Guards against a pass in which both sides are empty because /proc could not be read.
  EXPECT_NE(expected.find("test_platform"), std::string::npos);
}

}  // namespace
