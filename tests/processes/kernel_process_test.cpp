// Child processes on the platform calls: argument vectors from the command-line splitter, piped
// standard handles, exit codes, working folders and environments, termination of the whole group,
// and pipe ends that report a vanished peer.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/kernel/kernel_process.h"
#include "platform/kernel/kernel_sync.h"
#include "process_test_child.h"
#include "text/parse/c_string.h"

namespace {

// The declared pointer type picks the char16_t overload. The setting holds for the whole process
// and one test clears it, so each test installs it again before it starts a child.
void use_splitter() {
  void (*split)(const char16_t*, char16_t**, char16_t*, int&, int&) = &str::split_command_line;
  platform::set_command_line_splitter(split);
}

// The defaults are what a failed start leaves behind: no output, exit code 0 and WAIT_FAILED. The
// error is meaningful only when created is FALSE.
struct child_run {
  BOOL created = FALSE;
  DWORD error = 0;
  DWORD exit_code = 0;
  DWORD wait = WAIT_FAILED;
  std::string output;
};

// Reads until the pipe fails or gives no bytes, which happens once every write end is closed. The
// caller must therefore close its own write end first, or this never returns.
std::string read_all(HANDLE pipe) {
  std::string out;
  char buffer[512];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
  return out;
}

// Runs a command line with its output (and errors) collected and an optional input, within 10 s.
child_run run(const std::string& command_line, const std::string& input = {}, const char* folder = nullptr,
              const char* environment = nullptr) {
  use_splitter();
  child_run result;
  HANDLE out_read = nullptr, out_write = nullptr, in_read = nullptr, in_write = nullptr;
  EXPECT_TRUE(CreatePipe(&out_read, &out_write, nullptr, 0));
  EXPECT_TRUE(CreatePipe(&in_read, &in_write, nullptr, 0));
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in_read;
  startup.hStdOutput = out_write;
  startup.hStdError = out_write;
  PROCESS_INFORMATION info{};
  // CreateProcessA takes a writable buffer, so the constant line is copied.
  std::string line = command_line;
  result.created = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0,
                                  const_cast<char*>(environment), folder, &startup, &info);
  // Taken at once, because the CloseHandle calls below could change the last error.
  result.error = GetLastError();
  // The child has its own copies by now. With out_write still open here, read_all would wait
  // forever for the end of the output.
  CloseHandle(out_write);
  CloseHandle(in_read);
  if (result.created) {
    if (!input.empty()) {
      DWORD written = 0;
      // The whole input is written before any output is read, so keep inputs well below the size
      // of a pipe; otherwise both sides could block on a full one.
      EXPECT_TRUE(WriteFile(in_write, input.data(), static_cast<DWORD>(input.size()), &written, nullptr));
      EXPECT_EQ(written, input.size());
    }
    // Closing the write end is the child's end of input. Without it cat would wait for more and
    // its output would never end.
    CloseHandle(in_write);
    result.output = read_all(out_read);
    // The output is drained before the wait, since a child stuck writing to a full pipe would
    // never exit.
    result.wait = WaitForSingleObject(info.hProcess, 10000);
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &result.exit_code));
    EXPECT_EQ(GetProcessId(info.hProcess), info.dwProcessId);
    EXPECT_TRUE(CloseHandle(info.hProcess));
  } else {
    CloseHandle(in_write);
  }
  CloseHandle(out_read);
  return result;
}

TEST(ChildProcess, RunsRealProgramsWithPipedOutputInputAndExitCodes) {
  // The two blanks inside the quotes survive because they belong to one argument; echo itself puts
  // the single blank after "hello".
  const child_run echo = run("/bin/echo hello \"two  words\"");
  ASSERT_TRUE(echo.created) << echo.error;
  EXPECT_EQ(echo.wait, WAIT_OBJECT_0);
  EXPECT_EQ(echo.output, "hello two  words\n");
  EXPECT_EQ(echo.exit_code, 0u);

  // The program is looked for along PATH when the name has no folder.
  const child_run cat = run("cat", "line one\nline two");
  ASSERT_TRUE(cat.created) << cat.error;
  EXPECT_EQ(cat.output, "line one\nline two");

  // A program that fails has still been started: created is true and the failure shows only in the
  // exit code.
  const child_run failing = run("/bin/false");
  ASSERT_TRUE(failing.created);
  EXPECT_EQ(failing.exit_code, 1u);

  const child_run own = run(test_child::command_line("ok-exit-3"));
  ASSERT_TRUE(own.created) << own.error;
  EXPECT_EQ(own.output, "ok");
  EXPECT_EQ(own.exit_code, 3u);
}

TEST(ChildProcess, StandardHandlesReachTheChildWhereverTheirDescriptorsLie) {
  // The pipes land on the lowest free descriptors: walk them across the numbers the child's
  // handles are moved through, so no handle is overwritten by another on its way to 0..2.
  for (int lowest = 3; lowest <= 14; ++lowest) {
    // Descriptors the test was started with are set aside while the four ends take their place.
    std::vector<std::pair<int, int>> set_aside;
    // With lowest at 3 this covers descriptors 3 to 6, one for each end of the two pipes that run
    // creates. A number that is not open needs no saving.
    for (int fd = lowest; fd < lowest + 4; ++fd) {
      if (::fcntl(fd, F_GETFD) < 0) continue;
      // The copy gets number 100 or higher, clear of the tested range, and its close-on-exec flag
      // keeps it out of the child.
      set_aside.emplace_back(fd, ::fcntl(fd, F_DUPFD_CLOEXEC, 100));
      ::close(fd);
    }
    std::vector<int> fillers;
    // open returns the lowest free number, so the fillers plug each gap below lowest. With 0 to 2
    // in use and lowest at 5, they take 3 and 4; the next open gives 5, which is closed again and
    // left for the first pipe end.
    for (int fd = ::open("/dev/null", O_RDONLY); fd >= 0; fd = ::open("/dev/null", O_RDONLY)) {
      if (fd >= lowest) {
        ::close(fd);
        break;
      }
      fillers.push_back(fd);
    }
    const child_run cat = run("cat", "through");
    // Everything is put back before the checks, because a failed ASSERT_TRUE leaves the test at
    // once and would leave the descriptors displaced.
    for (const int fd : fillers) ::close(fd);
    for (const auto& [fd, copy] : set_aside) {
      ::dup2(copy, fd);
      ::close(copy);
    }
    ASSERT_TRUE(cat.created) << lowest;
    EXPECT_EQ(cat.output, "through") << "pipes from descriptor " << lowest;
  }
}

TEST(ChildProcess, ArgumentsFollowTheWindowsQuotingRulesAndNeverMeetAShell) {
  struct splitting {
    const char* arguments;
    std::vector<std::string> expected;
  };
  // Backslashes count only before a quote. Two of them and a quote give one backslash and open a
  // quoted part, so a\\"b c" becomes a\b c, while a\\b keeps both. A doubled quote inside quotes
  // stands for one quote.
  const splitting cases[] = {
      {"a b\tc", {"a", "b", "c"}},
      {"\"a b\" c", {"a b", "c"}},
      {"a\\\"b", {"a\"b"}},
      {"a\\\\\"b c\"", {"a\\b c"}},
      {"a\\\\b", {"a\\\\b"}},
      {"\"\"", {""}},
      {"\"a\"\"b\"", {"a\"b"}},
      // What a shell would expand or chain stays literal text.
      {"$HOME;echo `id` *", {"$HOME;echo", "`id`", "*"}},
  };
  for (const auto& c : cases) {
    const child_run r = run(test_child::command_line("args") + " " + c.arguments);
    ASSERT_TRUE(r.created) << c.arguments;
    std::string expected;
    // The child prints each argument in brackets, which shows where the line was split and makes
    // an empty argument visible as [].
    for (const auto& argument : c.expected) expected += "[" + argument + "]";
    EXPECT_EQ(r.output, expected) << c.arguments;
  }
}

TEST(ChildProcess, WorkingFolderAndEnvironmentBlock) {
  const child_run pwd = run("/bin/pwd", {}, "/tmp");
  ASSERT_TRUE(pwd.created);
  EXPECT_EQ(pwd.output, "/tmp\n");

  // Each entry ends in a NUL and an empty entry ends the block. The literal writes one NUL after
  // the last entry and the language adds the second.
  static const char block[] = "ALPHA=1\0BETA=two words\0";
  const child_run env = run("/usr/bin/env", {}, nullptr, block);
  ASSERT_TRUE(env.created);
  // The block replaces the inherited environment instead of adding to it, so env prints these two
  // lines and nothing else.
  EXPECT_EQ(env.output, "ALPHA=1\nBETA=two words\n");

  // The program itself exists, so the error must tell a bad folder apart from a missing program.
  const child_run no_folder = run("/bin/pwd", {}, "/no/such/folder");
  EXPECT_FALSE(no_folder.created);
  EXPECT_EQ(no_folder.error, ERROR_DIRECTORY);
}

TEST(ChildProcess, MissingProgramsAndRefusedFlagsFail) {
  const child_run missing = run("no-such-program-zelq-test");
  EXPECT_FALSE(missing.created);
  EXPECT_EQ(missing.error, ERROR_FILE_NOT_FOUND);

  // A file without execute permission, and one with it that is no program.
  const std::string folder = ::testing::TempDir();
  const std::string plain = folder + "zelq-not-executable";
  const std::string garbage = folder + "zelq-not-a-program";
  // Both files hold the same text and differ only in the mode set below, so the two errors come
  // from the permission and from the content.
  for (const std::string& path : {plain, garbage}) {
    std::ofstream(path) << "just text\n";
  }
  ::chmod(plain.c_str(), 0644);
  ::chmod(garbage.c_str(), 0755);
  const child_run not_executable = run("\"" + plain + "\"");
  EXPECT_FALSE(not_executable.created);
  EXPECT_EQ(not_executable.error, ERROR_ACCESS_DENIED);
  const child_run not_program = run("\"" + garbage + "\"");
  EXPECT_FALSE(not_program.created);
  EXPECT_EQ(not_program.error, ERROR_BAD_EXE_FORMAT);
  std::remove(plain.c_str());
  std::remove(garbage.c_str());

  use_splitter();
  char line[] = "/bin/true";
  PROCESS_INFORMATION info{};
  // The splitter is installed and /bin/true can run, which leaves the flag as the only ground for
  // refusal.
  EXPECT_FALSE(CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, nullptr,
                              &info));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);

  // Without the framework's splitter the platform has no way to split a line and says so.
  platform::set_command_line_splitter(nullptr);
  EXPECT_FALSE(CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
  EXPECT_EQ(GetLastError(), ERROR_CALL_NOT_IMPLEMENTED);
  // Put back because the setting outlives this test.
  use_splitter();
}

bool process_gone(pid_t pid) {
  // Signal 0 delivers nothing and only asks whether the process exists.
  if (::kill(pid, 0) != 0) return true;
  // A zombie waiting for its new parent counts as gone.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  // The line reads "pid (name) state ...", and the name may itself hold blanks and parentheses, so
  // the last ')' is the one to trust. In "12 (a) b) Z" it is at 8, and the state is two further
  // on, at 10. An empty line counts as not gone, and the caller asks again.
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

TEST(ChildProcess, TerminateEndsTheWholeGroupAndReportsItsCode) {
  use_splitter();
  HANDLE out_read = nullptr, out_write = nullptr;
  ASSERT_TRUE(CreatePipe(&out_read, &out_write, nullptr, 0));
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out_write;
  PROCESS_INFORMATION info{};
  std::string line = test_child::command_line("grandchild");
  ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info));
  // With this end closed, a child that dies before it prints anything ends the read loop below
  // instead of hanging it.
  CloseHandle(out_write);
  // The child names the grandchild it started, then waits.
  std::string pid_text;
  // Read byte by byte up to the newline: the child keeps the pipe open while it sleeps, so waiting
  // for the end of the output would block.
  char c = 0;
  DWORD got = 0;
  while (ReadFile(out_read, &c, 1, &got, nullptr) && got == 1 && c != '\n') pid_text += c;
  const pid_t grandchild = static_cast<pid_t>(std::atoi(pid_text.c_str()));
  // Text without a number gives 0, and kill on 0 would probe the test's own group, which always
  // exists.
  ASSERT_GT(grandchild, 0);

  // The child sleeps for 30 s, so a short wait must time out and the exit code must still read
  // STILL_ACTIVE.
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 100), WAIT_TIMEOUT);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  // No mode of the child ends with 77, so seeing it later proves that the code came from this
  // call.
  EXPECT_TRUE(TerminateProcess(info.hProcess, 77));
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 10000), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, 77u);
  // A process that has already ended cannot be terminated again.
  EXPECT_FALSE(TerminateProcess(info.hProcess, 1));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // The grandchild is not the test's own child and has no handle to wait on, so it is polled for
  // about 2 s. That is far below its 30 s sleep, so it cannot pass by ending on its own.
  for (int i = 0; i < 200 && !process_gone(grandchild); ++i) Sleep(10);
  EXPECT_TRUE(process_gone(grandchild));
  CloseHandle(out_read);
  EXPECT_TRUE(CloseHandle(info.hProcess));
  // A closed process handle must be rejected, even though it was valid a moment ago.
  EXPECT_FALSE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(ChildProcess, ProcessHandlesJoinWaitsOnSeveralObjects) {
  use_splitter();
  PROCESS_INFORMATION quick{}, slow{};
  char quick_line[] = "/bin/true";
  char slow_line[] = "/bin/sleep 0.3";
  ASSERT_TRUE(CreateProcessA(nullptr, quick_line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &quick));
  ASSERT_TRUE(CreateProcessA(nullptr, slow_line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &slow));
  // The slow child comes first, so the result WAIT_OBJECT_0 + 1 shows that the wait reports the
  // index of the object that ended, not merely the first one.
  const HANDLE both[2] = {slow.hProcess, quick.hProcess};
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 10000), WAIT_OBJECT_0 + 1);
  // Waiting for all succeeds only if the quick child, already reported once, still counts as
  // signalled when the slow one ends.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 10000), WAIT_OBJECT_0);
  // An ended process stays signalled.
  EXPECT_EQ(WaitForSingleObject(quick.hProcess, 0), WAIT_OBJECT_0);
  CloseHandle(quick.hProcess);
  CloseHandle(slow.hProcess);
}

TEST(Pipe, EndsReportAVanishedPeerInsteadOfHangingOrKillingUs) {
  HANDLE read_end = nullptr, write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  // Starting at 99 makes the later 0 a proof that the call wrote the count.
  DWORD n = 0, available = 99;
  EXPECT_TRUE(PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr));
  EXPECT_EQ(available, 0u);
  ASSERT_TRUE(WriteFile(write_end, "abc", 3, &n, nullptr));
  EXPECT_TRUE(PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr));
  EXPECT_EQ(available, 3u);
  // Three bytes are still unread when the writer goes. They must be delivered first, and only then
  // may the pipe report itself broken.
  CloseHandle(write_end);
  char buffer[8];
  ASSERT_TRUE(ReadFile(read_end, buffer, sizeof buffer, &n, nullptr));
  EXPECT_EQ(std::string(buffer, n), "abc");
  EXPECT_FALSE(PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
  // The end of a pipe is a failed call with its own error, not a successful read of zero bytes.
  EXPECT_FALSE(ReadFile(read_end, buffer, sizeof buffer, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
  CloseHandle(read_end);

  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  CloseHandle(read_end);
  // On POSIX, writing to a pipe without a reader raises SIGPIPE, which by default ends the
  // process. Here it must come back as an ordinary failure, with an error different from the
  // reader's.
  EXPECT_FALSE(WriteFile(write_end, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_NO_DATA);
  CloseHandle(write_end);
}

}  // namespace
