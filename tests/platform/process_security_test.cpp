// Processes opened by id, their tokens, accounts and snapshots; asynchronous reads of the
// waitable core; drive kinds and MulDiv.
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_files.h"
#include "platform/kernel/kernel_find.h"
#include "platform/kernel/kernel_process.h"
#include "platform/kernel/kernel_security.h"
#include "platform/kernel/kernel_sync.h"
#include "platform/kernel/kernel_toolhelp.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Copies the value out with memcpy, as the SID lies in a plain byte buffer. The index is not
// checked against the SID's own count: the 16-byte SIDs used here have 8 bytes before two values
// of 4, so index 1, the last one, holds the user id.
DWORD sub_authority(const void* sid, int index) {
  DWORD value = 0;
  std::memcpy(&value, static_cast<const char*>(sid) + offsetof(SID, SubAuthority) + index * sizeof(DWORD), sizeof value);
  return value;
}

TEST(kernel_security, another_users_process_has_that_users_unelevated_token) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may start a process of another user";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group is changed first, since after setuid the child no longer has the right to change
    // it. It leaves through _exit, so the test framework's cleanup does not run a second time in
    // the child.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
    pause();
    _exit(0);
  }
  // The child has given up root once its status says so.
  HANDLE process = nullptr;
  // Tries up to 500 times with 10 ms between, about 5 seconds, because the child may still be root
  // when first looked at. Success breaks out with the process handle open for the checks below; a
  // failed try closes it and sets it back to null.
  for (int i = 0; i < 500; ++i) {
    process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(pid));
    HANDLE token = nullptr;
    // The result begins with a structure that holds a pointer, so the bytes have to be aligned for
    // it.
    alignas(8) unsigned char buffer[64];
    DWORD size = 0;
    if (process != nullptr && OpenProcessToken(process, TOKEN_QUERY, &token)) {
      const bool read = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) != FALSE;
      CloseHandle(token);
      if (read && sub_authority(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, 1) == 65534) break;
    }
    if (process != nullptr) CloseHandle(process);
    process = nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(GetProcessId(process), static_cast<DWORD>(pid));
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(process, TOKEN_QUERY, &token));
  // Starts as 1, so the 0 expected below must have been written by the call.
  TOKEN_ELEVATION elevation{1};
  DWORD size = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size));
  EXPECT_EQ(elevation.TokenIsElevated, 0u);
  DWORD type = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenElevationType, &type, sizeof type, &size));
  EXPECT_EQ(type, static_cast<DWORD>(TokenElevationTypeDefault)) << "nobody is no administrator";
  // A buffer too small says how much is needed.
  unsigned char small[8];
  EXPECT_FALSE(GetTokenInformation(token, TokenUser, small, sizeof small, &size));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // The SID is stored behind the structure in the same buffer, so the size needed is the structure
  // plus the 16 bytes of a SID with two sub-authorities.
  EXPECT_EQ(size, sizeof(TOKEN_USER) + 16);
  CloseHandle(token);
  // A timeout of 0 only asks for the state: the child is still in pause and the handle is not
  // signalled.
  EXPECT_EQ(WaitForSingleObject(process, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  kill(pid, SIGKILL);
  // The handle reports the end while the child is still waiting to be reaped. Only after that does
  // waitpid collect it, as its id could be reused from then on.
  EXPECT_EQ(WaitForSingleObject(process, 10000), WAIT_OBJECT_0);
  waitpid(pid, nullptr, 0);
  CloseHandle(process);
}

TEST(kernel_security, accounts_by_name_and_their_buffers) {
  DWORD sid_size = 0, domain_size = 0;
  SID_NAME_USE use{};
  // Null buffers with sizes of 0 make this a question for the sizes: 16 for the SID and 10 for the
  // domain, which is the nine characters of "Unix User" and the terminator. The second call passes
  // buffers of just these sizes.
  EXPECT_FALSE(LookupAccountNameA(nullptr, "root", nullptr, &sid_size, nullptr, &domain_size, &use));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(sid_size, 16u);
  EXPECT_EQ(domain_size, 10u);
  alignas(8) unsigned char sid[16];
  char domain[10];
  // An empty system name is accepted like a null one, and the account may carry its domain in
  // front; a domain other than this one finds nobody.
  ASSERT_TRUE(LookupAccountNameA("", "Unix User\\root", sid, &sid_size, domain, &domain_size, &use));
  EXPECT_STREQ(domain, "Unix User");
  EXPECT_EQ(use, SidTypeUser);
  EXPECT_EQ(sub_authority(sid, 1), 0u);
  EXPECT_FALSE(LookupAccountNameA(nullptr, "Other Domain\\root", sid, &sid_size, domain, &domain_size, &use));
  EXPECT_EQ(GetLastError(), ERROR_NONE_MAPPED);
  // The SID buffer only lends its address for the result, as the call has to fail on the handle.
  EXPECT_FALSE(OpenProcessToken(reinterpret_cast<HANDLE>(12345), TOKEN_QUERY, reinterpret_cast<HANDLE*>(&sid)));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(kernel_toolhelp, a_snapshot_lists_this_process_and_ends) {
  EXPECT_EQ(CreateToolhelp32Snapshot(8, 0), INVALID_HANDLE_VALUE) << "modules are not snapshot here";
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
  PROCESSENTRY32 entry{};
  EXPECT_FALSE(Process32First(snapshot, &entry)) << "the record's size must be set";
  // The caller states the record's size before the first call; with the 0 it had above, the walk
  // did not start.
  entry.dwSize = sizeof entry;
  bool self = false;
  int count = 0;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    ++count;
    if (entry.th32ProcessID == static_cast<DWORD>(getpid())) {
      self = true;
      EXPECT_EQ(entry.th32ParentProcessID, static_cast<DWORD>(getppid()));
      EXPECT_GE(entry.cntThreads, 1u);
    }
  }
  // Read straight after the loop, where the last Process32Next has just failed: this code tells
  // the end of the list from a real failure.
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(self);
  EXPECT_GT(count, 1);
  EXPECT_TRUE(CloseHandle(snapshot));
  EXPECT_FALSE(Process32First(snapshot, &entry)) << "closed";
}

// A completion routine gets no argument for the test's own data, so it leaves its results in these
// variables. The count adds up over the whole test, going from 1 to 3.
int g_completions = 0;
DWORD g_error = 0;
DWORD g_bytes = 0;
void count_completion(DWORD error, DWORD bytes, LPOVERLAPPED) {
  ++g_completions;
  g_error = error;
  g_bytes = bytes;
}

TEST(kernel_async_read, completes_in_an_alertable_wait_ends_with_the_writer_and_cancels) {
  HANDLE read_end = nullptr, write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  char buffer[8] = {};
  OVERLAPPED overlapped{};
  EXPECT_FALSE(ReadFileEx(read_end, buffer, sizeof buffer, &overlapped, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  ASSERT_TRUE(ReadFileEx(read_end, buffer, sizeof buffer, &overlapped, count_completion));
  EXPECT_EQ(overlapped.Internal, 259u) << "pending";
  // Nobody ever sets this event, so a wait on it can end only by its timeout or by a completion.
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // The pipe is still empty, so the wait times out and the read stays pending. Once "abc" is
  // written, the next alertable wait runs the routine and returns WAIT_IO_COMPLETION.
  EXPECT_EQ(WaitForMultipleObjectsEx(1, &event, FALSE, 20, TRUE), static_cast<DWORD>(WAIT_TIMEOUT));
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(write_end, "abc", 3, &written, nullptr));
  EXPECT_EQ(WaitForMultipleObjectsEx(1, &event, FALSE, 5000, TRUE), WAIT_IO_COMPLETION);
  EXPECT_EQ(g_completions, 1);
  EXPECT_EQ(g_error, 0u);
  EXPECT_EQ(g_bytes, 3u);
  EXPECT_EQ(overlapped.InternalHigh, 3u);
  // Three bytes arrive without a terminator; the buffer was zeroed at the start, which is what
  // ends the string.
  EXPECT_STREQ(buffer, "abc");

  // Cancelled, a read never calls its routine; a second cancel finds nothing.
  ASSERT_TRUE(ReadFileEx(read_end, buffer, sizeof buffer, &overlapped, count_completion));
  // The byte is in the pipe before the cancel, yet the cancelled read must not take it: it stays
  // there for the next read.
  ASSERT_TRUE(WriteFile(write_end, "d", 1, &written, nullptr));
  EXPECT_TRUE(CancelIo(read_end));
  EXPECT_FALSE(CancelIo(read_end));
  EXPECT_EQ(GetLastError(), ERROR_NOT_FOUND);
  // 0 means the full 10 ms passed with no completion run.
  EXPECT_EQ(SleepEx(10, TRUE), 0u);
  EXPECT_EQ(g_completions, 1);

  // The writer gone, the read completes with the pipe's end once the byte left is read.
  ASSERT_TRUE(ReadFileEx(read_end, buffer, sizeof buffer, &overlapped, count_completion));
  // Closing the writer does not discard the byte "d". The pending read gets it as an ordinary
  // success, and only the read after that ends with ERROR_BROKEN_PIPE and 0 bytes.
  CloseHandle(write_end);
  EXPECT_EQ(SleepEx(5000, TRUE), WAIT_IO_COMPLETION);
  EXPECT_EQ(g_bytes, 1u) << "the byte the cancelled read left";
  ASSERT_TRUE(ReadFileEx(read_end, buffer, sizeof buffer, &overlapped, count_completion));
  EXPECT_EQ(SleepEx(5000, TRUE), WAIT_IO_COMPLETION);
  EXPECT_EQ(g_error, ERROR_BROKEN_PIPE);
  EXPECT_EQ(g_bytes, 0u);
  EXPECT_EQ(g_completions, 3);
  CloseHandle(event);
  CloseHandle(read_end);
}

TEST(kernel_handles, inheritance_is_the_descriptors_close_on_exec_flag) {
  HANDLE read_end = nullptr, write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  // Starts with bits set, so the 0 expected below shows that the call wrote it.
  DWORD flags = 7;
  ASSERT_TRUE(GetHandleInformation(read_end, &flags));
  EXPECT_EQ(flags, 0u) << "pipe ends are close-on-exec";
  // The second argument picks the bits to change and the third gives their new values: this asks
  // to switch inheritance on. Switching it off below succeeds, as it is off already.
  EXPECT_FALSE(SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED) << "only the standard handles reach a child";
  EXPECT_TRUE(SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0));
  EXPECT_FALSE(GetHandleInformation(reinterpret_cast<HANDLE>(12345), &flags));
  CloseHandle(read_end);
  CloseHandle(write_end);
}

TEST(kernel_files, drive_kinds_and_roots_that_are_none) {
  EXPECT_EQ(GetDriveTypeA("C:\\"), DRIVE_NO_ROOT_DIR) << "no drive letters here";
  EXPECT_EQ(GetDriveTypeA("/nonexistent/folder"), DRIVE_NO_ROOT_DIR);
  EXPECT_EQ(GetDriveTypeA("/proc/self/exe"), DRIVE_NO_ROOT_DIR) << "a file is no root";
  EXPECT_EQ(GetDriveTypeA("/dev/shm"), DRIVE_RAMDISK);
  const UINT root = GetDriveTypeA("/");
  // The kind of the root folder depends on the machine the test runs on, so three answers are
  // accepted.
  EXPECT_TRUE(root == DRIVE_FIXED || root == DRIVE_RAMDISK || root == DRIVE_REMOTE) << root;
  // A null path stands for the current folder.
  EXPECT_EQ(GetDriveTypeA(nullptr), GetDriveTypeA("."));
}

// 5 * 3 / 2 is 7.5 and gives 8, and its negative gives -8; 1 / 3 gives 0 and 2 / 3 gives 1. A zero
// denominator or a result too large for an int gives -1, but INT_MAX * 2 / 2 is exact, so the
// product must be formed in a wider type.
TEST(kernel_arithmetic, mul_div_rounds_half_away_from_zero) {
  const struct {
    int number, numerator, denominator, result;
  } cases[] = {{96, 180, 720, 24}, {5, 3, 2, 8},  {-5, 3, 2, -8}, {5, -3, 2, -8}, {7, 1, 0, -1},
               {INT_MAX, 2, 1, -1}, {INT_MAX, 2, 2, INT_MAX}, {1, 1, 3, 0}, {2, 1, 3, 1}};
  for (const auto& c : cases) EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.result) << c.number << " " << c.numerator;
}

}  // namespace

namespace {

TEST(kernel_security, the_user_name_comes_in_utf16_and_no_account_has_a_domain_form) {
  char narrow[256] = {};
  DWORD narrow_size = sizeof narrow;
  ASSERT_TRUE(GetUserNameA(narrow, &narrow_size));
  char16_t wide[256] = {};
  DWORD size = 2;
  EXPECT_FALSE(GetUserNameW(wide, &size));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // The failed call leaves the size needed, terminator included, in `size`, and the next call
  // passes it on as the buffer's capacity.
  EXPECT_EQ(size, std::strlen(narrow) + 1);
  ASSERT_TRUE(GetUserNameW(wide, &size));
  // The narrow name is widened one byte at a time, which matches UTF-16 only for an ASCII user
  // name.
  EXPECT_EQ(std::u16string(wide), std::u16string(narrow, narrow + std::strlen(narrow)));
  // Set back to the whole buffer, so the refusal is due to the name form asked for and not to a
  // lack of room.
  size = 256;
  EXPECT_FALSE(GetUserNameExW(NameCanonical, wide, &size));
  EXPECT_EQ(GetLastError(), ERROR_NONE_MAPPED);
}

}  // namespace
