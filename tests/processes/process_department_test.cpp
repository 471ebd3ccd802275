// The process department: collected output and exit codes, time-outs that end the child with what
// it started, start failures, output larger than a pipe, launching a quoted program path, and the
// command-line pieces it builds on (split, quote, wait).
// The framework headers come first: the C library names a function after the framework's signal
// class, and the thread headers must see the class.
#include "multithreading/process.h"
#include "multithreading/process_command_line.h"
#include "multithreading/process_department.h"
#include "text/parse/c_string.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "process_test_child.h"

namespace {

using clock_type = std::chrono::steady_clock;

// The limit for children that end by themselves: long enough for a busy machine, so reaching it
// means something is stuck.
const duration ten_seconds = duration::milliseconds(10000);

TEST(ProcessDepartment, CollectsOutputAndExitCodeWithAndWithoutATimeOut) {
  process::department department;
  const std::string line = test_child::command_line("ok-exit-3");
  // Starts as true so that the false below proves the call wrote it.
  bool timed_out = true;
  EXPECT_EQ(department.get_output(line.c_str(), ten_seconds, 0, &timed_out).get_string(), string("ok"));
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(department.run(line.c_str(), ten_seconds, 0, &timed_out), 3);
  // The limit is passed in the third argument here with 0 in the second, and the child must still
  // get the time to finish.
  EXPECT_EQ(department.run(line.c_str(), 0, ten_seconds, &timed_out), 3);
  // An infinite time-out runs on the calling thread.
  EXPECT_EQ(department.run(line.c_str(), duration::infinite()), 3);
  // Without quotes the two blanks only separate arguments, and echo joins them again with one.
  EXPECT_EQ(department.get_output("/bin/echo two  words", duration::infinite()).get_string(), string("two words\n"));
}

TEST(ProcessDepartment, OutputLargerThanAPipeIsCollectedWhole) {
  process::department department;
  const string output = department.get_output(test_child::command_line("chatty").c_str(), ten_seconds).get_string();
  // The child prints 100 lines of 1000 characters and a newline, 100100 in all. That is more than
  // a default Linux pipe holds, so the department must read while the child runs; waiting for its
  // exit first would block both.
  EXPECT_EQ(output.get_length(), 100 * 1001);
}

// Gone, or a zombie waiting for its new parent.
bool department_process_gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  // No /proc entry means the process has ended and has been collected.
  if (!stat) return true;
  std::string text;
  std::getline(stat, text);
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

TEST(ProcessDepartment, ATimedOutChildIsEndedWithWhatItStartedAndReportedAsRunning) {
  process::department department;
  bool timed_out = false;
  const auto start = clock_type::now();
  // 259 is the code of a process that is still running, which tells a time-out apart from a real
  // exit code.
  EXPECT_EQ(department.run("/bin/sleep 5", duration::milliseconds(500), 0, &timed_out), 259);
  const auto took = clock_type::now() - start;
  EXPECT_TRUE(timed_out);
  EXPECT_GE(took, std::chrono::milliseconds(500));
  // Well below the 5 s of the sleep, so the call did not simply wait for the child to end.
  EXPECT_LT(took, std::chrono::seconds(4));

  // The child names the grandchild it started; neither outlives the time-out. The time-out leaves a
  // loaded machine room to start the child and its grandchild.
  timed_out = false;
  // What the child printed before the time-out must still be returned, since the grandchild's
  // number is read from it.
  const string output =
      department.get_output(test_child::command_line("grandchild").c_str(), duration::milliseconds(4000), 0, &timed_out)
          .get_string();
  EXPECT_TRUE(timed_out);
  const pid_t grandchild = static_cast<pid_t>(std::atoi(output.c_str()));
  ASSERT_GT(grandchild, 0) << output.c_str();
  // Polls for up to 3 s. With the 4 s limit that is still far from the grandchild's 30 s sleep, so
  // its end must come from the time-out.
  for (int i = 0; i < 300 && !department_process_gone(grandchild); ++i) ::usleep(10000);
  EXPECT_TRUE(department_process_gone(grandchild));
}

TEST(ProcessDepartment, AChildThatCannotStartGivesMinusOne) {
  process::department department;
  bool timed_out = true;
  // A start failure has its own result, -1, and is not a time-out, so the flag must be cleared.
  EXPECT_EQ(department.run("no-such-program-zelq-test", ten_seconds, 0, &timed_out), -1);
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(department.get_output("no-such-program-zelq-test", duration::infinite()).get_string(), string());
  // /bin/true exists and would exit with 0, so the -1 comes from the elevated call itself.
  EXPECT_EQ(department.run_elevated("/bin/true", 0, ten_seconds), -1);
}

TEST(ProcessDepartment, LaunchSplitsAQuotedProgramPathWithSpaces) {
  // The blanks in the name are what is being tested; the process number keeps runs at the same
  // time apart.
  const std::string folder = ::testing::TempDir() + "zelq launch test " + std::to_string(::getpid());
  ::mkdir(folder.c_str(), 0700);
  const std::string program = folder + "/my touch";
  ::unlink(program.c_str());
  // A link gives a real program a path with a blank in it. symlink fails on an existing name,
  // which is why a leftover is removed first.
  ASSERT_EQ(::symlink("/bin/touch", program.c_str()), 0);
  const std::string marker = folder + "/marker";
  process::department department;
  const std::string line = "  \"" + program + "\" \"" + marker + "\"";
  ASSERT_TRUE(department.launch(line.c_str(), folder.c_str(), 0));
  bool made = false;
  // launch hands back no exit code, so the marker file is the proof that the program ran with its
  // argument intact. It is awaited for up to 5 s.
  for (int i = 0; i < 500 && !made; ++i) {
    made = ::access(marker.c_str(), F_OK) == 0;
    if (!made) ::usleep(10000);
  }
  EXPECT_TRUE(made);
  EXPECT_FALSE(department.launch("\"/no/such/program\" x", nullptr, 0));
  ::unlink(marker.c_str());
  ::unlink(program.c_str());
  ::rmdir(folder.c_str());
}

TEST(CommandLine, SplitsOffTheProgram) {
  struct split_case {
    const char* line;
    const char* program;
    strsize rest;
  };
  // rest is the index of the first character after the program and the blanks behind it. In the
  // first line the opening quote is at 2, the closing one at 17 and the blank at 18, so rest is
  // 19. Tabs and line ends count as blanks too.
  const split_case cases[] = {
      {"  \"/opt/My Apps/x\" -a b", "/opt/My Apps/x", 19},
      {"prog\targ", "prog", 5},
      {"prog\r\n  arg", "prog", 8},
      {"", "", 0},
  };
  for (const auto& c : cases) {
    const process::split_line parts = process::split_command_line(c.line);
    EXPECT_EQ(parts.program, string(c.program)) << c.line;
    EXPECT_EQ(parts.rest, c.rest) << c.line;
  }
}

// Two passes: the first, without buffers, only measures; the second fills buffers of that size.
// The count includes one slot beyond the arguments, hence count - 1 at the end.
std::vector<std::string> split_arguments(const std::string& line) {
  int count = 0, characters = 0;
  str::split_command_line(line.c_str(), nullptr, nullptr, count, characters);
  std::vector<char*> argv(static_cast<std::size_t>(count) + 1);
  std::vector<char> buffer(static_cast<std::size_t>(characters) + 1);
  str::split_command_line(line.c_str(), argv.data(), buffer.data(), count, characters);
  return std::vector<std::string>(argv.begin(), argv.begin() + (count - 1));
}

TEST(CommandLine, QuotedArgumentsReadBackUnchanged) {
  // These are the texts that quoting can spoil: a trailing backslash could escape the closing
  // quote, backslashes before a quote must be doubled, and an empty argument would vanish without
  // quotes.
  const std::vector<std::string> arguments = {
      "plain", "two words", "quote\"inside", "trailing\\", "back\\\\\"q", "", "tab\there", "app=a \" : b", "\\\\server"};
  std::string line = process::quote_program("/bin/prog with space").c_str();
  for (const auto& argument : arguments) line += " " + std::string(process::quote_argument(argument.c_str()).c_str());
  const std::vector<std::string> read_back = split_arguments(line);
  // Checked first because the loop below indexes read_back by the number of arguments.
  ASSERT_EQ(read_back.size(), arguments.size() + 1) << line;
  EXPECT_EQ(read_back[0], "/bin/prog with space");
  for (std::size_t i = 0; i < arguments.size(); ++i) EXPECT_EQ(read_back[i + 1], arguments[i]) << line;
  // A program path that the first token cannot carry is refused rather than mangled.
  EXPECT_TRUE(process::quote_program("/bin/a\"b").is_empty());
}

TEST(ChildProcessObject, WaitUntilExitWithoutALimitWaitsForTheEnd) {
  smart_pointer<process::os_process> child(adopt_new(new process::os_process(nullptr)));
  ASSERT_TRUE(child->create("/bin/sleep 0.3", false, nullptr, -1));
  uint32 code = 0;
  // The child sleeps for 0.3 s, so this must come right after the start to find it running, with
  // 259 as its code.
  EXPECT_FALSE(child->has_exited(&code));
  EXPECT_EQ(code, 259u);
  EXPECT_EQ(child->wait_until_exit(-1), 0);
  EXPECT_TRUE(child->has_exited(&code));
  EXPECT_EQ(code, 0u);

  smart_pointer<process::os_process> cat(adopt_new(new process::os_process(nullptr)));
  // With true as the second argument, the child's input and output are reached through write and
  // read.
  ASSERT_TRUE(cat->create("/bin/cat", true, nullptr, -1));
  EXPECT_TRUE(cat->write("piped in"));
  string echoed;
  // A read may bring nothing or only a part, so the pieces are joined until all 8 characters of
  // "piped in" are there, for up to 5 s.
  for (int i = 0; i < 500 && echoed.get_length() < 8; ++i) {
    echoed += cat->read();
    ::usleep(10000);
  }
  EXPECT_EQ(echoed, string("piped in"));
  // cat still waits for more input and would not end by itself. The code 1 below comes from
  // terminate, as a normal end of cat gives 0.
  EXPECT_TRUE(cat->terminate());
  EXPECT_EQ(cat->wait_until_exit(10000), 1);
}

}  // namespace
