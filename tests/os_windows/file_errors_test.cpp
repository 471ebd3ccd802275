// The platform files' error functions: Windows codes and errno values to causes, thrown or handed
// back inside a failed result, with the system's error the exception carries.
#include <gtest/gtest.h>

#include <cerrno>

#include "object_model/exception/file_exception.h"
#include "object_model/exception/result.h"
#include "os/windows/file_errors.h"
#include "platform/kernel/kernel.h"

namespace {

// Checks the two tables that turn Windows codes and errno values into file causes, then the
// functions that throw a file exception or hand it back in a failed result. The second test reads
// cause, system code and path back out of the exception, and covers the variant that takes its
// code from the thread's last error instead of an argument.
TEST(FileErrors, CodesAndErrnoValuesGiveTheirCauses) {
  const std::pair<int, int> codes[] = {{0, 0},   {2, 2},    {3, 3},   {267, 3},  {32, 11}, {33, 12},
                                       {39, 13}, {112, 13}, {38, 14}, {998, 1},  {999, 5}, {62, 8}};
  for (const auto& [code, cause] : codes) EXPECT_EQ(windows::os_error_to_cause(code), cause) << code;
  // errno values have a table of their own: ENOSPC is 28 on Linux and gives 13, the cause that
  // Windows codes 39 and 112 give above.
  const std::pair<int, int> numbers[] = {{EPERM, 5}, {EACCES, 5}, {ENOENT, 2}, {ENFILE, 2}, {EIO, 10},
                                         {EINVAL, 10}, {EBADF, 6}, {EMFILE, 4}, {ENOSPC, 13}, {EDEADLK, 11},
                                         {EEXIST, 1}};
  for (const auto& [number, cause] : numbers) EXPECT_EQ(windows::errno_to_cause(number), cause) << number;
}

TEST(FileErrors, ThrownOrInAFailedResultWithTheCauseCodeAndPath) {
  try {
    windows::throw_os_error(nullptr, "/a/b", 5);
    FAIL();
  } catch (const file::exception& e) {
    EXPECT_EQ(e.get_cause(), file::exception::accessDenied);
    EXPECT_EQ(e.get_os_error(), 5);
    EXPECT_STREQ(e.get_file_path().c_str(), "/a/b");
  }
  EXPECT_NO_THROW(windows::throw_errno(nullptr, "/a", 0)) << "no error, nothing thrown";
  // errno is set as well as passed, since the system code checked below is the run-time's Windows
  // code for it.
  errno = ENOSPC;
  try {
    windows::throw_errno(nullptr, "/full", ENOSPC);
    FAIL();
  } catch (const file::exception& e) {
    EXPECT_EQ(e.get_cause(), file::exception::diskFull);
    EXPECT_EQ(e.get_os_error(), static_cast<int>(ERROR_DISK_FULL)) << "the run-time's Windows code of the errno";
  }
  SetLastError(ERROR_SHARING_VIOLATION);
  const result_pointer failed = windows::make_last_error(nullptr, "/held");
  ASSERT_TRUE(failed.failed());
  // The failed result is a list of exceptions, here with a single entry.
  ASSERT_EQ(failed->get_size(), 1);
  const auto* e = dynamic_cast<const file::exception*>((*failed)[0].get());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->get_cause(), file::exception::sharingViolation);
  EXPECT_EQ(e->get_os_error(), 32);
  EXPECT_TRUE(windows::make_os_error(nullptr, "/x", 2).failed());
}

}  // namespace
