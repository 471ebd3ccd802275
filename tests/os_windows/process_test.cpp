// Child processes, pipes and launching of the Windows layer on real children (sh, cat, sleep).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "os/windows/process.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_process.h"

namespace {

std::string read_all(windows::process& child, int32 timeout_ms = 10000) {
  std::string out;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    out += child.read().c_str();
    if (child.has_exited() || std::chrono::steady_clock::now() > until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  out += child.read().c_str();
  return out;
}

TEST(WindowsPipe, ReadsOnWhileABlockIsFull) {
  // Exactly one block, one block and a bit, less than a block: all of it, without waiting.
  for (const std::size_t size : {std::size_t{8192}, std::size_t{8197}, std::size_t{100}, std::size_t{16384}}) {
    windows::pipe p;
    ASSERT_TRUE(p.create(false, true));
    const std::string text(size, 'a');
    ASSERT_TRUE(p.write(text.c_str()));
    EXPECT_EQ(std::string(p.read().c_str()).size(), size);
    EXPECT_STREQ(p.read().c_str(), "") << "an empty non-blocking pipe answers at once";
  }
  windows::pipe p;
  ASSERT_TRUE(p.create(false, true));
  ASSERT_TRUE(p.write("once"));
  EXPECT_STREQ(p.one_pass_read().c_str(), "once");
  EXPECT_STREQ(p.one_pass_read().c_str(), "");
}

TEST(WindowsProcess, PipedChildEchoesAndExits) {
  windows::process child;
  ASSERT_TRUE(child.create("/bin/sh -c \"read line; echo got:$line; exit 7\"", true, "", 50));
  ASSERT_TRUE(child.write("hello\n"));
  EXPECT_EQ(read_all(child), "got:hello\n");
  EXPECT_EQ(child.wait_until_exit(5000), 7);
}

TEST(WindowsProcess, WorkingFolderAndZeroTimeOut) {
  windows::process child;
  ASSERT_TRUE(child.create("/bin/sh -c pwd", true, "/usr", 50));
  EXPECT_EQ(read_all(child), "/usr\n");
  windows::process sleeper;
  ASSERT_TRUE(sleeper.create("sleep 5", false, nullptr, 50));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(sleeper.wait_until_exit(0), static_cast<int32>(STILL_ACTIVE));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  // A killed child reports a failure code, never 0.
  ASSERT_TRUE(sleeper.terminate());
  uint32 code = 0;
  for (int i = 0; i < 200 && !sleeper.has_exited(&code); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_NE(code, 0u);
  EXPECT_NE(code, STILL_ACTIVE);
}

TEST(WindowsProcess, MissingProgramFailsAndHasExited) {
  windows::process child;
  EXPECT_FALSE(child.create("/nonexistent/program --secret=hunter2", false, nullptr, 50));
  EXPECT_TRUE(child.has_exited()) << "no process counts as exited";
}

TEST(WindowsProcess, ElevationTimeOutIsNoExitCode) {
  // env stands in for pkexec: it runs the command as it is given.
  windows::set_elevation_program("env");
  windows::process p;
  bool timed_out = false;
  EXPECT_EQ(p.run_elevated_and_wait("sh -c \"exit 3\"", false, 5000, &timed_out), 3);
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(p.run_elevated_and_wait("sleep 3", false, 0, &timed_out), -1);
  EXPECT_TRUE(timed_out);
  windows::set_elevation_program("/nonexistent/elevator");
  timed_out = false;
  EXPECT_EQ(p.run_elevated_and_wait("true", false, 1000, &timed_out), -1);
  EXPECT_FALSE(timed_out) << "a launch that fails leaves the flag alone";
  windows::set_elevation_program(nullptr);
}

TEST(WindowsProcess, CloseThenTerminate) {
  windows::process polite;
  ASSERT_TRUE(polite.create("sleep 30", false, nullptr, 50));
  EXPECT_EQ(windows::close_or_terminate_process(polite.m_process_id, 2000), 1);
  windows::process stubborn;
  ASSERT_TRUE(stubborn.create("/bin/sh -c \"trap '' TERM; sleep 30\"", false, nullptr, 50));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(windows::close_or_terminate_process(stubborn.m_process_id, 200), 2);
  EXPECT_EQ(windows::close_or_terminate_process(0x7FFFFFF0u, 100), 0);
}

TEST(WindowsProcess, CommandLineAndEnvironmentOfAnotherProcess) {
  windows::process child;
  ASSERT_TRUE(child.create("/bin/sh -c \"sleep 30\" \"a b\"", false, nullptr, 50));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::string line = windows::get_process_command_line(child.m_process_id).c_str();
  EXPECT_NE(line.find("sleep 30"), std::string::npos) << line;
  EXPECT_NE(line.find("\"a b\""), std::string::npos) << line;
  std::u16string block;
  ASSERT_TRUE(windows::read_process_environment(getpid(), block));
  string_array<> strings;
  windows::split_wide_string_block(static_cast<int32>(block.size()), block.c_str(), strings);
  strings.add("=C:=C:\\");
  strings.add("noequals");
  std::vector<std::pair<string, string>> pairs;
  windows::parse_name_value_strings(strings, pairs);
  EXPECT_EQ(static_cast<int>(pairs.size()), strings.get_size() - 2);
  child.terminate();
}

}  // namespace
