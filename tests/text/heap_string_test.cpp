// Heap strings: sizes in characters, growth that keeps the old bytes, and the trace line.
#include <gtest/gtest.h>

#include <cstring>

#include "object_model/memory/allocation.h"
#include "platform/debug/debug.h"
#include "text/heap_string.h"

namespace {

// Checks that a heap string converts characters to bytes, keeps its content when it grows, and
// accepts a length of zero. The second test records debug output and compares the start and end of
// each trace line, leaving whatever lies between them open.
TEST(HeapString, SizesAreInCharactersAndGrowthKeepsTheOldBytes) {
  hwstring w(10);
  EXPECT_EQ(w.size(), 20u);
  EXPECT_EQ(memory_size(w.buffer()), 20u);
  std::memset(w.buffer(), 0x5A, 20);
  // Unlike the constructor, alloc takes bytes: 40 bytes hold the 20 two-byte characters counted
  // below.
  EXPECT_EQ(w.alloc(40), 40u);
  const auto* bytes = static_cast<const unsigned char*>(w.buffer());
  for (int i = 0; i < 20; ++i) EXPECT_EQ(bytes[i], 0x5A) << i;
  EXPECT_EQ(w.count(), 20u);

  hstring empty(0);
  EXPECT_NE(empty.buffer(), nullptr);  // a valid block of 0 bytes
  EXPECT_EQ(empty.size(), 0u);
  hstring narrow(5);
  std::strcpy(narrow, "abcd");
  EXPECT_STREQ(narrow.chars(), "abcd");
}

TEST(HeapString, TraceLineCarriesFileAndLine) {
  struct trace_case {
    int level;
    const char* file;
    int line;
    const char* letter;
    const char* tail;
  };
  const trace_case cases[] = {
      {1, "src/a.cpp", 42, "-W-", "text, \"src/a.cpp(42)\"\n"},
      {2, "src/a.cpp", 0, "-E-", "text, \"src/a.cpp\"\n"},
      {0, nullptr, 7, "-I-", " text\n"},
      {9, nullptr, 0, "-D-", " text\n"},
  };
  for (const auto& c : cases) {
    platform::debug_recorder recorder;
    trace_log_at(c.level, "text", c.file, c.line);
    const std::string out = recorder.text();
    EXPECT_EQ(out.rfind(c.letter, 0), 0u) << out;
    // Must stop the test here, as the subtraction below would wrap around for a shorter output.
    ASSERT_GE(out.size(), std::strlen(c.tail));
    EXPECT_EQ(out.substr(out.size() - std::strlen(c.tail)), c.tail) << out;
  }
}

}  // namespace
