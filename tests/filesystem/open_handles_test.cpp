// Which processes hold a file open: a child holding it through its shell's redirection, this
// process itself, and the owner report's own name-part rule.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "filesystem/file_utilities.h"

namespace {

namespace stdfs = std::filesystem;

// Builds the line the report is expected to hold for one process, with the id in decimal and then
// in hex: id 4 named System gives "PID: 4 ( 0x4 ) Process Name : System". There is no line end, so
// the last test can compare a one-process report as a whole.
std::string owner_line(int pid, const char* name) {
  char text[128];
  std::snprintf(text, sizeof text, "PID: %d ( 0x%x ) Process Name : %s", pid, pid, name);
  return text;
}

// The process id in the folder name keeps test processes running side by side out of each other's
// files.
struct OpenHandles : ::testing::Test {
  void SetUp() override {
    dir = stdfs::temp_directory_path() / ("zelq_handles_" + std::to_string(getpid()));
    stdfs::create_directories(dir);
    std::ofstream(dir / "held.txt") << "x";
    std::ofstream(dir / "free.txt") << "y";
  }
  void TearDown() override { stdfs::remove_all(dir); }
  stdfs::path dir;
};

TEST_F(OpenHandles, AChildHoldingTheFileThroughARedirectionIsFound) {
  // exec makes sleep take over the shell's process, so the id fork returns is also the id the
  // report must show. The quotes keep a path with spaces in one word.
  const std::string command = "exec sleep 30 < '" + (dir / "held.txt").string() + "'";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl fails; _exit leaves without running the exit handlers and stream
    // flushes the child copied from the test process.
    _exit(127);
  }
  // The shell becomes sleep with the file as its input; wait until it has.
  const std::string input = "/proc/" + std::to_string(child) + "/fd/0";
  const std::string exe = "/proc/" + std::to_string(child) + "/exe";
  std::error_code error;
  for (int i = 0; i < 500; ++i) {
    // Both checks are needed: the shell opens the redirection before it becomes sleep, so the file
    // can be held while the name is still the shell's. The error overloads return instead of
    // throwing while a link cannot be read. The wait ends after about 5 seconds, well inside the
    // 30 that sleep lasts.
    if (stdfs::equivalent(input, dir / "held.txt", error) && stdfs::read_symlink(exe, error).filename() == "sleep") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  file::open_handle_report held{file::path(string((dir / "held.txt").c_str())), string()};
  file::enum_open_handles(held);
  file::open_handle_report free{file::path(string((dir / "free.txt").c_str())), string()};
  file::enum_open_handles(free);
  // The child is ended and reaped before the checks, since both reports are already filled.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_NE(std::string(held.text.c_str()).find(owner_line(child, "sleep")), std::string::npos) << held.text.c_str();
  EXPECT_TRUE(free.text.is_empty()) << free.text.c_str();
}

TEST_F(OpenHandles, ThisProcessIsIncluded) {
  // Stays open until the test ends, so the file is held while the report is made.
  std::ifstream open_here(dir / "held.txt");
  file::open_handle_report held{file::path(string((dir / "held.txt").c_str())), string()};
  file::enum_open_handles(held);
  const std::string me = stdfs::read_symlink("/proc/self/exe").filename().string();
  EXPECT_NE(std::string(held.text.c_str()).find(owner_line(getpid(), me.c_str())), std::string::npos)
      << held.text.c_str();
  file::open_handle_report missing{file::path(string((dir / "missing.txt").c_str())), string()};
  file::enum_open_handles(missing);
  EXPECT_TRUE(missing.text.is_empty());
}

TEST(OpenHandleOwner, ComparesNamePartsOnlyAndNamesUnreadableProcesses) {
  file::open_handle_report report{file::path("/data/Report.TXT"), string()};
  // Both calls return 0 whether or not the names match, so only the text shows a match. Here the
  // folders and the letter case differ and the line is still written.
  EXPECT_EQ(file::open_handle_owner(report, 4, "/elsewhere/report.txt"), 0);
  // Id 4 is "System" unless a process of ours with that id can be read.
  std::error_code error;
  const stdfs::path four = stdfs::read_symlink("/proc/4/exe", error);
  EXPECT_EQ(std::string(report.text.c_str()), owner_line(4, error ? "System" : four.filename().c_str()));
  // Without this the line from the first call would still be there and hide what the second one
  // adds.
  report.text.clear();
  EXPECT_EQ(file::open_handle_owner(report, 4, "/data/other.txt"), 0);
  EXPECT_TRUE(report.text.is_empty());
  // No process has this id: its name cannot be read.
  EXPECT_EQ(file::open_handle_owner(report, 0x7ffffff0, "report.txt"), 0);
  EXPECT_EQ(std::string(report.text.c_str()), owner_line(0x7ffffff0, "Unknown Process"));
}

}  // namespace
