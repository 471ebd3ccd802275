// The install trace: title and progress repetition, progress values, appending, and the file.
#include <gtest/gtest.h>

#include "install_fixture.h"

namespace {

using namespace install_test;

// Drives an install trace and compares its kept lines, and for file_trace the log on disk, with
// exact expected content. Lines starting with *** act as title and those starting with ::::: as
// progress; both are remembered and inserted again ahead of a later line. The in-memory tests need
// no folder, while file_trace relies on g_root from the install_tree fixture.
struct file_trace : ::install::trace {
  ::file::path install_root() override { return (g_root / "root").c_str(); }
  ::file::path trace_file_path() override { return (g_root / "root/install-x86.log").c_str(); }
};

TEST(install_trace, TheTitleComesBackEvery23Lines) {
  ::install::trace trace;
  trace.trace_line("***Installing");
  for (int i = 1; i <= 22; ++i) trace.trace_line("line " + std::to_string(i));
  EXPECT_EQ(trace.lines().size(), 23u) << "22 lines repeat nothing";
  trace.trace_line("line 23");
  std::vector<std::string> lines = trace.lines();
  ASSERT_EQ(lines.size(), 25u);
  EXPECT_EQ(lines[23], "***Installing");
  EXPECT_EQ(lines[24], "line 23");
  for (int i = 24; i <= 46; ++i) trace.trace_line("line " + std::to_string(i));
  lines = trace.lines();
  ASSERT_EQ(lines.size(), 49u);
  EXPECT_EQ(lines[47], "***Installing");
  EXPECT_EQ(lines[48], "line 46");
}

TEST(install_trace, TitleThenProgressLineComeBeforeTheLine) {
  ::install::trace trace;
  trace.trace_line("***Step");
  trace.trace_line(":::::half way");
  for (int i = 1; i <= 23; ++i) trace.trace_line("x");
  const std::vector<std::string> lines = trace.lines();
  // The progress line does not count towards the 23: title, progress and 22 lines fill indexes 0
  // to 23, then both come back before the last x.
  ASSERT_EQ(lines.size(), 27u);
  EXPECT_EQ(lines[24], "***Step");
  EXPECT_EQ(lines[25], ":::::half way");
  EXPECT_EQ(lines[26], "x");
}

TEST(install_trace, ProgressValuesAreClampedBillionths) {
  ::install::trace trace;
  for (double value : {-0.5, 1.7, 0.5, 0.0}) trace.trace_progress(value);
  EXPECT_EQ(trace.lines(), (std::vector<std::string>{"|||0", "|||1000000000", "|||500000000", "|||0"}));
}

TEST(install_trace, AppendExtendsTheLastLineOrMakesTheFirst) {
  ::install::trace trace;
  trace.trace_append("first");
  trace.trace_append(" more");
  EXPECT_EQ(trace.lines(), (std::vector<std::string>{"first more"}));
  EXPECT_TRUE(trace.is_space('\t'));
  EXPECT_FALSE(trace.is_space('\v'));
  EXPECT_FALSE(trace.is_space('\f'));
}

TEST_F(install_tree, TheFileGetsEveryLineAndTheProbeWritesNothing) {
  file_trace trace;
  trace.trace_line("before the file");
  EXPECT_FALSE(trace.has_file());
  write_file(g_root / "root/install-x86.log", "old\r\n");
  trace.ensure_trace_file();
  ASSERT_TRUE(trace.has_file());
  trace.trace_line("***Title");
  trace.trace_append("tail");
  trace.ensure_trace_file();
  trace.trace_line("next");
  // The old content is kept, and the line traced before the file was opened is absent. The second
  // ensure_trace_file adds no bytes, so "next" continues right after "tail".
  EXPECT_EQ(read_file(g_root / "root/install-x86.log"), "old\r\n***Title\r\ntailnext\r\n");
  EXPECT_EQ(trace.lines().size(), 3u);
}

}  // namespace
