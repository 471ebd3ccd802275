// Child processes, pipes and launching of the Windows layer on real children (sh, cat, sleep).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "os/windows/process.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_process.h"
#include "platform/com/com.h"
#include "platform/kernel/kernel_security.h"
#include "platform/kernel/kernel_sync.h"

namespace {

// Collects a piped child's output until it exits or the time runs out; in the second case it
// returns what has arrived so far and reports no error.
std::string read_all(windows::process& child, int32 timeout_ms = 10000) {
  std::string out;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    out += child.read().c_str();
    if (child.has_exited() || std::chrono::steady_clock::now() > until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Output written after the last read but before the exit check is still in the pipe, so one more
  // read is needed or the tail would be lost.
  out += child.read().c_str();
  return out;
}

TEST(WindowsPipe, ReadsOnWhileABlockIsFull) {
  // Exactly one block, one block and a bit, less than a block: all of it, without waiting.
  for (const std::size_t size : {std::size_t{8192}, std::size_t{8197}, std::size_t{100}, std::size_t{16384}}) {
    windows::pipe p;
    ASSERT_TRUE(p.create(false, true));
    const std::string text(size, 'a');
    // Nobody reads while this writes, which works because even 16384 bytes fit in a Linux pipe's
    // default 64 KiB buffer.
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

// A child that inherits the write end by accident keeps the pipe open, and its reader then waits
// for an end that does not come.
TEST(WindowsPipe, NotInheritingAnEndMakesItsDescriptorCloseOnExec) {
  windows::pipe unmade;
  EXPECT_FALSE(unmade.not_inherit_read()) << "no pipe, no descriptor to answer for";
  EXPECT_FALSE(unmade.not_inherit_write());
  windows::pipe p;
  ASSERT_TRUE(p.create(true, true));
  // As if some other code had made both ends inheritable.
  for (void* end : {p.m_read, p.m_write}) ASSERT_EQ(fcntl(platform::file_handle_fd(end), F_SETFD, 0), 0);
  EXPECT_TRUE(p.not_inherit_read());
  EXPECT_TRUE(p.not_inherit_write());
  // The flag is read back from the descriptor itself, so the test does not rely on the return
  // values alone.
  for (void* end : {p.m_read, p.m_write}) EXPECT_NE(fcntl(platform::file_handle_fd(end), F_GETFD) & FD_CLOEXEC, 0);
}

TEST(WindowsPipe, AnAsynchronousReadCompletesDuringAnAlertableWaitOfItsThread) {
  windows::process child;
  // The pause before printf leaves time to start the read first, so it is pending when the waits
  // below begin.
  ASSERT_TRUE(child.create("/bin/sh -c \"sleep 0.2; printf hello\"", true, "", 50));
  // The asynchronous calls belong to windows::pipe, so the child's output end is cast to it first.
  auto* out = dynamic_cast<windows::pipe*>(child.m_pipe->m_out.get());
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(out->start_async_read());
  // Only an alertable wait of this thread runs the completion.
  EXPECT_EQ(WaitForSingleObjectEx(child.m_process, 0, FALSE), static_cast<DWORD>(WAIT_TIMEOUT));
  // The wait names the process but ends because the read completed: WAIT_IO_COMPLETION, not
  // WAIT_OBJECT_0, which would mean that the child had exited.
  EXPECT_EQ(WaitForSingleObjectEx(child.m_process, 10000, TRUE), WAIT_IO_COMPLETION);
  EXPECT_STREQ(out->get_text().c_str(), "hello");
  // At the end of the child's output a read completes with nothing.
  ASSERT_TRUE(out->start_async_read());
  EXPECT_EQ(SleepEx(10000, TRUE), WAIT_IO_COMPLETION);
  // The text of earlier reads is kept, and the empty completion adds nothing to it.
  EXPECT_STREQ(out->get_text().c_str(), "hello");
  EXPECT_EQ(SleepEx(10, TRUE), 0u) << "nothing pending: the sleep only sleeps";

  // A read takes at most 1 024 bytes, and no other thread's wait completes it.
  windows::pipe p;
  ASSERT_TRUE(p.create(true, true));
  // Of these 2000 bytes one read takes 1024, leaving 976 in the pipe.
  ASSERT_TRUE(p.write(std::string(2000, 'a').c_str()));
  ASSERT_TRUE(p.start_async_read());
  // Starts at 1 so that the 0 expected below can only come from SleepEx in the other thread.
  DWORD elsewhere = 1;
  // Joining at once means elsewhere and the pipe's text are looked at only after the other thread
  // has finished.
  std::thread([&] { elsewhere = SleepEx(50, TRUE); }).join();
  EXPECT_EQ(elsewhere, 0u);
  EXPECT_EQ(p.get_text().get_length(), 0);
  EXPECT_EQ(SleepEx(1000, TRUE), WAIT_IO_COMPLETION);
  EXPECT_EQ(p.get_text().get_length(), 1024);
  // A read still pending when the pipe goes is cancelled with it.
  {
    windows::pipe gone;
    ASSERT_TRUE(gone.create(true, true));
    ASSERT_TRUE(gone.start_async_read());
    // The data arrives after the read was started, so the read could complete; the pipe is
    // destroyed before this thread waits alertably.
    ASSERT_TRUE(gone.write("late"));
  }
  // Had the read outlived its pipe, this sleep would return WAIT_IO_COMPLETION and the completion
  // would work on a destroyed object.
  EXPECT_EQ(SleepEx(10, TRUE), 0u);
}

namespace {
// Takes over the handle and closes it, so a caller must not use it afterwards. A null handle, or a
// child still running after 10 s, gives STILL_ACTIVE (259), which none of the expected codes
// equals.
DWORD exit_code_of(void* handle) {
  DWORD code = STILL_ACTIVE;
  if (handle == nullptr) return code;
  WaitForSingleObject(handle, 10000);
  GetExitCodeProcess(handle, &code);
  CloseHandle(handle);
  return code;
}
}  // namespace

TEST(WindowsLaunch, VerbsOpenRunElevateOrHaveNoProgram) {
  void* handle = nullptr;
  // Without a verb the file is simply run; a different exit code per launch shows that the handle
  // belongs to the launch just made.
  ASSERT_TRUE(windows::shell_execute_ex(nullptr, nullptr, "sh", "-c \"exit 4\"", nullptr, &handle));
  EXPECT_EQ(exit_code_of(handle), 4u);
  ASSERT_TRUE(windows::shell_execute_ex(nullptr, "open", "sh", "-c \"exit 3\"", "/usr", &handle));
  EXPECT_EQ(exit_code_of(handle), 3u);
  // env stands in for pkexec: it runs the command as it is given.
  windows::set_elevation_program("env");
  ASSERT_TRUE(windows::shell_execute_elevated("sh", "-c \"exit 5\"", &handle));
  EXPECT_EQ(exit_code_of(handle), 5u);
  // The verb is matched whatever its case and takes the same route as shell_execute_elevated.
  ASSERT_TRUE(windows::shell_execute_ex(nullptr, "RunAs", "sh", "-c \"exit 6\"", nullptr, &handle));
  EXPECT_EQ(exit_code_of(handle), 6u);
  // The elevation program is shared by the whole process, so it is reset here to keep env out of
  // later tests.
  windows::set_elevation_program(nullptr);
  // A failed launch has to overwrite this marker with null, or a caller could wait on a stale
  // handle.
  handle = reinterpret_cast<void*>(1);
  EXPECT_FALSE(windows::shell_execute_ex(nullptr, "print", "sh", nullptr, nullptr, &handle));
  EXPECT_EQ(GetLastError(), ERROR_NO_ASSOCIATION);
  EXPECT_EQ(handle, nullptr);
}

TEST(WindowsLaunch, ElevatedIsRunningAsRoot) {
  const bool root = geteuid() == 0;
  // Starts as the opposite of the expected answer, so the check below fails if the call leaves it
  // unwritten.
  bool elevated = !root;
  // S_OK and S_FALSE both pass a SUCCEEDED test, so the exact code has to be compared.
  EXPECT_EQ(windows::is_elevated(&elevated), root ? S_OK : S_FALSE);
  EXPECT_EQ(elevated, root);
  int32 type = 0;
  ASSERT_EQ(windows::get_elevation_type(&type), S_OK);
  if (root) {
    EXPECT_EQ(type, TokenElevationTypeFull);
  } else {
    EXPECT_NE(type, TokenElevationTypeFull);
  }
  EXPECT_FALSE(windows::is_wow64());
}

TEST(WindowsLaunch, AsTheDesktopUserAnElevatedLaunchRunsAsTheUserWhoElevated) {
  if (geteuid() != 0) GTEST_SKIP() << "only an elevated (root) process has another user to go back to";
  char pattern[] = "/tmp/desktop_user_XXXXXX";
  const std::filesystem::path folder = mkdtemp(pattern);
  // mkdtemp makes a folder only its owner may enter, but the launched shell runs as user 65534 and
  // must create its output file there.
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  const char* sudo = std::getenv("SUDO_UID");
  const std::string sudo_kept = sudo != nullptr ? sudo : "";
  // Under sudo this variable names a user as well; it is removed so that only PKEXEC_UID decides,
  // and in the last launch nothing does.
  unsetenv("SUDO_UID");
  const auto user_of_a_launch = [&](const char* name) {
    void* handle = nullptr;
    const std::string out = (folder / name).string();
    EXPECT_TRUE(windows::shell_execute_as_desktop_user(nullptr, "sh", ("-c \"id -u > " + out + "\"").c_str(), nullptr,
                                                       &handle));
    // Waits for the shell to end, because the file is complete only then; the exit code itself is
    // not needed.
    exit_code_of(handle);
    std::ifstream in(out);
    std::string uid;
    in >> uid;
    return uid;
  };
  setenv("PKEXEC_UID", "65534", 1);
  EXPECT_EQ(user_of_a_launch("by_pkexec"), "65534");
  unsetenv("PKEXEC_UID");
  EXPECT_EQ(user_of_a_launch("by_nobody"), "0") << "elevated by nobody in particular: the plain launch";
  if (sudo != nullptr) setenv("SUDO_UID", sudo_kept.c_str(), 1);
  std::filesystem::remove_all(folder);
}

TEST(WindowsProcess, PipedChildEchoesAndExits) {
  windows::process child;
  // The shell blocks in read until a whole line comes, so the newline written below is what lets
  // it go on.
  ASSERT_TRUE(child.create("/bin/sh -c \"read line; echo got:$line; exit 7\"", true, "", 50));
  ASSERT_TRUE(child.write("hello\n"));
  EXPECT_EQ(read_all(child), "got:hello\n");
  // read_all has usually seen the exit already; the code must still be available afterwards.
  EXPECT_EQ(child.wait_until_exit(5000), 7);
}

TEST(WindowsProcess, WorkingFolderAndZeroTimeOut) {
  windows::process child;
  ASSERT_TRUE(child.create("/bin/sh -c pwd", true, "/usr", 50));
  EXPECT_EQ(read_all(child), "/usr\n");
  windows::process sleeper;
  ASSERT_TRUE(sleeper.create("sleep 5", false, nullptr, 50));
  const auto start = std::chrono::steady_clock::now();
  // A child that is still running is reported as STILL_ACTIVE, and the time check below shows that
  // 0 means not waiting at all.
  EXPECT_EQ(sleeper.wait_until_exit(0), static_cast<int32>(STILL_ACTIVE));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  // A killed child reports a failure code, never 0.
  ASSERT_TRUE(sleeper.terminate());
  uint32 code = 0;
  // The kill may take effect a moment after terminate returns, so the exit is polled for up to 2
  // s. If it did not come, code would hold 0 or STILL_ACTIVE and one of the checks below would
  // fail.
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
  // The result -1 alone is ambiguous: here it comes with the flag set because the time ran out,
  // further down with the flag clear because nothing was started.
  EXPECT_EQ(p.run_elevated_and_wait("sleep 3", false, 0, &timed_out), -1);
  EXPECT_TRUE(timed_out);
  windows::set_elevation_program("/nonexistent/elevator");
  // Cleared by hand, since it is still true from the time-out and a failed launch does not write
  // it.
  timed_out = false;
  EXPECT_EQ(p.run_elevated_and_wait("true", false, 1000, &timed_out), -1);
  EXPECT_FALSE(timed_out) << "a launch that fails leaves the flag alone";
  windows::set_elevation_program(nullptr);
}

TEST(WindowsProcess, CloseThenTerminate) {
  windows::process polite;
  ASSERT_TRUE(polite.create("sleep 30", false, nullptr, 50));
  // The answer tells how the process went: 1 when the request to close was enough, 2 when it had
  // to be killed, 0 when there was no such process.
  EXPECT_EQ(windows::close_or_terminate_process(polite.m_process_id, 2000), 1);
  windows::process stubborn;
  ASSERT_TRUE(stubborn.create("/bin/sh -c \"trap '' TERM; sleep 30\"", false, nullptr, 50));
  // The shell needs a moment to set its trap; a TERM arriving earlier would end it at once and the
  // answer would be 1 instead of 2.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(windows::close_or_terminate_process(stubborn.m_process_id, 200), 2);
  EXPECT_EQ(windows::close_or_terminate_process(0x7FFFFFF0u, 100), 0);
}

TEST(WindowsProcess, CommandLineAndEnvironmentOfAnotherProcess) {
  windows::process child;
  ASSERT_TRUE(child.create("/bin/sh -c \"sleep 30\" \"a b\"", false, nullptr, 50));
  // Until the child has become sh, its command line is not yet the one looked for below.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::string line = windows::get_process_command_line(child.m_process_id).c_str();
  EXPECT_NE(line.find("sleep 30"), std::string::npos) << line;
  // The argument with a space comes back in quotes, so it can be told from two separate arguments.
  EXPECT_NE(line.find("\"a b\""), std::string::npos) << line;
  std::u16string block;
  ASSERT_TRUE(windows::read_process_environment(getpid(), block));
  string_array<> strings;
  // The length is given in UTF-16 units, as size counts them, not in bytes.
  windows::split_wide_string_block(static_cast<int32>(block.size()), block.c_str(), strings);
  // Two entries the parser must leave out: one begins with the equals sign and so has an empty
  // name, the other has none at all. Hence two pairs fewer than strings.
  strings.add("=C:=C:\\");
  strings.add("noequals");
  std::vector<std::pair<string, string>> pairs;
  windows::parse_name_value_strings(strings, pairs);
  EXPECT_EQ(static_cast<int>(pairs.size()), strings.get_size() - 2);
  child.terminate();
}

}  // namespace
