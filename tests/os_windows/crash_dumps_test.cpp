// Crash dumps of this process only, and the open-file search, checked against lsof's view.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "os/windows/crash_dumps.h"

namespace {

namespace fs = std::filesystem;

// Turns on crash dumps in a forked child and checks the folder, the limit and the machine's core
// pattern from outside, then searches for holders of an open file and tries the Linux forms of a
// few Windows calls. The dump test learns the child's outcome from waitpid: a signal means the
// set-up worked, an exit code names the step that failed. Tests that need files work in a
// temporary folder named after the process id and remove it at the end.
TEST(CrashDumps, PrivateFolderAndOwnLimitOnly) {
  const fs::path home = fs::temp_directory_path() / ("zelq_dumps_" + std::to_string(getpid()));
  setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  std::ifstream pattern_file("/proc/sys/kernel/core_pattern");
  std::string pattern;
  std::getline(pattern_file, pattern);
  // The variable set above is inherited here, while the child's changed limit and its abort stay
  // out of the test process. Exit code 2 means enabling failed, 3 that the soft limit was not
  // raised to the hard one.
  const pid_t child = fork();
  if (child == 0) {
    if (!windows::enable_crash_dumps()) _exit(2);
    rlimit limit{};
    getrlimit(RLIMIT_CORE, &limit);
    if (limit.rlim_cur != limit.rlim_max) _exit(3);
    abort();
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  const fs::path folder = home / "zelq/system/CrashDumps";
  struct stat st{};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::string after;
  std::ifstream again("/proc/sys/kernel/core_pattern");
  std::getline(again, after);
  EXPECT_EQ(after, pattern) << "the machine's setting is left alone";
  // The child inherited this hard limit. At 0 no core can be written, so the checks for a dump are
  // left out.
  rlimit hard{};
  getrlimit(RLIMIT_CORE, &hard);
  // A plain core file name lands in the folder when the user may dump at all.
  if (!pattern.empty() && pattern[0] != '|' && pattern.find('/') == std::string::npos && hard.rlim_max > 0) {
    EXPECT_TRUE(WCOREDUMP(status));
    EXPECT_FALSE(fs::is_empty(folder));
  }
  fs::remove_all(home);
  unsetenv("XDG_CONFIG_HOME");
}

TEST(OpenFileSearch, FindsHoldersOfThatFileOnly) {
  const fs::path dir = fs::temp_directory_path() / ("zelq_open_" + std::to_string(getpid()));
  fs::create_directories(dir / "other");
  std::ofstream held(dir / "held.txt");
  held << "x";
  held.flush();
  // Same name, other folder, also held open: a search by name alone would report it and fail the
  // path check in the callback.
  std::ofstream same_name(dir / "other/held.txt");
  int found = 0;
  windows::find_processes_using_file((dir / "held.txt").c_str(), [&](uint32 pid, const char* path) {
    if (pid == static_cast<uint32>(getpid())) ++found;
    EXPECT_EQ(fs::path(path), dir / "held.txt");
  });
  EXPECT_EQ(found, 1);
  // The temporary stream closes at the end of the statement, so the file exists but nobody holds
  // it.
  std::ofstream((dir / "free.txt").string()) << "y";
  int none = 0;
  windows::find_processes_using_file((dir / "free.txt").c_str(), [&](uint32, const char*) { ++none; });
  EXPECT_EQ(none, 0);
  fs::remove_all(dir);
}

TEST(OpenFileSearch, PrivilegeAndDrivePathsHaveTheirLinuxForms) {
  EXPECT_EQ(windows::enable_debug_privilege(), geteuid() == 0);
  EXPECT_EQ(windows::enable_debug_privilege(), geteuid() == 0) << "the first answer is kept, whatever it was";
  string out;
  ASSERT_TRUE(windows::device_path_to_drive_path(out, "/usr/bin/sleep", false));
  EXPECT_STREQ(out.c_str(), "/usr/bin/sleep");
  ASSERT_TRUE(windows::device_path_to_drive_path(out, "/usr/bin/sleep", true));
  EXPECT_STREQ(out.c_str(), "/");
  EXPECT_FALSE(windows::device_path_to_drive_path(out, "relative/path", false));
  EXPECT_EQ(windows::drive_letter_of_device("/dev/sda1"), 0);
}

}  // namespace
