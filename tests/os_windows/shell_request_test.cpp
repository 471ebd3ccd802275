// The shell side of the registry and shell layer: the drive test and launch records run later.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "os/windows/shell_execute_request.h"

namespace {

TEST(ShellSide, DriveZeroIsValidAndLettersNameNoDrive) {
  EXPECT_TRUE(windows::is_drive_valid(0));
  // Only number 0 has a drive; 1 to 26, the places of the letters A to Z, have none.
  for (int drive = 1; drive <= 26; ++drive) EXPECT_FALSE(windows::is_drive_valid(drive)) << drive;
}

TEST(ShellSide, ARequestRunsUnlessSkippedAndKeepsTheLaunchsAnswer) {
  char pattern[] = "/tmp/shell_request_XXXXXX";
  const std::filesystem::path folder = mkdtemp(pattern);
  const std::string made = (folder / "made").string();

  windows::shell_execute_request skipped;
  skipped.file = "touch";
  skipped.parameters = made.c_str();
  // The other fields are those of a request that would work, so only this flag keeps touch from
  // running.
  skipped.skip = true;
  skipped.run();
  EXPECT_EQ(skipped.result, nullptr);
  EXPECT_FALSE(skipped.succeeded());

  windows::shell_execute_request request;
  request.file = "touch";
  request.parameters = made.c_str();
  request.run();
  EXPECT_TRUE(request.succeeded());
  // run does not wait for the program, so the file is polled for up to 500 times 10 ms, about 5 s.
  for (int i = 0; i < 500 && !std::filesystem::exists(made); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(std::filesystem::exists(made));

  // The result is a number carried in a pointer type, as ShellExecute does it: values above 32
  // mean success, so 31 is a failure code and not an address.
  const struct {
    const char* verb;
    const char* file;
    std::intptr_t result;
  } failures[] = {
      {nullptr, "/nonexistent/program", 31},  // nothing to run or open it with
      {"print", "touch", 31},                 // a verb without a program here
  };
  for (const auto& f : failures) {
    // A new request for each case, so no result of the case before can be mistaken for this one.
    windows::shell_execute_request failing;
    failing.verb = f.verb;
    failing.file = f.file;
    failing.run();
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(failing.result), f.result) << f.file;
    EXPECT_FALSE(failing.succeeded());
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
