// The run-time's descriptor calls, thread names, and the message queue's status and alertable
// waits: each against what the system itself shows.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_crt.h"
#include "platform/kernel/kernel_sync.h"
#include "platform/kernel/kernel_thread.h"
#include "platform/kernel/kernel_utf16.h"
#include "platform/user/user.h"

namespace {

namespace fs = std::filesystem;

// Compares the run-time and kernel calls with what the system itself reports: files on disk, the
// process environment, thread names under /proc, and the status of a message queue. TempFolder
// gives the file test a directory of its own, with the process id in its name to keep parallel
// runs apart, and removes it with all its contents at the end of the scope. The thread name and
// queue tests do their work on new threads, because both kinds of state belong to a thread.
struct TempFolder {
  TempFolder() : path(fs::temp_directory_path() / ("zelq_crt_" + std::to_string(getpid()))) { fs::create_directories(path); }
  ~TempFolder() { fs::remove_all(path); }
  fs::path path;
};

TEST(Crt, DescriptorStreamsOpenWhatTheFlagsAskAndCloseOnce) {
  TempFolder temp;
  const std::u16string name = platform::utf16_of_utf8((temp.path / "sk\u00e9p.txt").string());
  int fd = 7;
  // Without _O_CREAT a missing file is an error, and the output descriptor is set to -1 instead of
  // keeping its old 7.
  EXPECT_EQ(_wsopen_s(&fd, name.c_str(), _O_RDONLY | _O_TEXT, _SH_DENYNO, 0), ENOENT);
  EXPECT_EQ(fd, -1);
  ASSERT_EQ(_wsopen_s(&fd, name.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC, _SH_DENYNO, _S_IREAD | _S_IWRITE), 0);
  // The descriptor is marked close-on-exec, so a program started by this process does not inherit
  // it.
  EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  std::FILE* stream = _fdopen(fd, "wt");
  ASSERT_NE(stream, nullptr);
  EXPECT_GE(std::fputs("line\n", stream), 0);
  EXPECT_EQ(std::fclose(stream), 0);
  // This must come before any other open, because the system may give the freed number to the next
  // file and the call would then close that one.
  EXPECT_EQ(_close(fd), -1) << "the stream closed the descriptor it owned";
  EXPECT_EQ(errno, EBADF);

  std::FILE* read = _wfopen(name.c_str(), u"rt");
  ASSERT_NE(read, nullptr);
  char line[16] = {};
  EXPECT_NE(std::fgets(line, sizeof line, read), nullptr);
  EXPECT_STREQ(line, "line\n");
  std::fclose(read);

  // An exclusive open keeps every other sharing open out while it lasts.
  int held = -1, second = -1;
  ASSERT_EQ(_wsopen_s(&held, name.c_str(), _O_RDWR, _SH_DENYRW, 0), 0);
  EXPECT_EQ(_wsopen_s(&second, name.c_str(), _O_RDONLY, _SH_DENYWR, 0), EACCES);
  EXPECT_EQ(_close(held), 0);
  // The same open that was just refused succeeds once the exclusive descriptor is closed.
  EXPECT_EQ(_wsopen_s(&second, name.c_str(), _O_RDONLY, _SH_DENYWR, 0), 0);
  EXPECT_EQ(_close(second), 0);
  // 0x77 is none of the sharing modes, so the call is refused as an invalid argument.
  EXPECT_EQ(_wsopen_s(&second, name.c_str(), _O_RDONLY, 0x77, 0), EINVAL);

  ASSERT_EQ(_unlink((temp.path / "sk\u00e9p.txt").c_str()), 0);
  // The name is already gone, so the second removal fails and leaves the Windows error code that
  // the next line reads.
  EXPECT_EQ(_unlink((temp.path / "sk\u00e9p.txt").c_str()), -1);
  EXPECT_EQ(platform::_doserrno(), ERROR_FILE_NOT_FOUND);

  // A file made without write permission is read-only from then on.
  const std::u16string locked = platform::utf16_of_utf8((temp.path / "locked").string());
  ASSERT_EQ(_wsopen_s(&fd, locked.c_str(), _O_WRONLY | _O_CREAT, _SH_DENYNO, _S_IREAD), 0);
  _close(fd);
  // The mask keeps just the owner's write bit; the other permissions depend on the process umask
  // and are not compared.
  EXPECT_EQ(fs::status(temp.path / "locked").permissions() & fs::perms::owner_write, fs::perms::none);
}

TEST(Crt, EnvironmentEntriesAndUtcCalendars) {
  ASSERT_EQ(_putenv("ZELQ_CRT_TEST=a=b"), 0);
  // The entry is split at the first "=", so the value may contain further ones.
  EXPECT_STREQ(std::getenv("ZELQ_CRT_TEST"), "a=b");
  ASSERT_EQ(_putenv("ZELQ_CRT_TEST="), 0);
  // An empty value removes the variable, so getenv returns null and not an empty text.
  EXPECT_EQ(std::getenv("ZELQ_CRT_TEST"), nullptr);
  for (const char* bad : {"NOEQUALS", "=value", static_cast<const char*>(nullptr)}) EXPECT_EQ(_putenv(bad), -1);

  std::tm calendar{};
  const std::time_t leap = 951782400;  // 2000-02-29 00:00:00 UTC
  ASSERT_EQ(gmtime_s(&calendar, &leap), 0);
  // tm_year counts from 1900, so 100 is the year 2000; tm_mon counts from 0, so 1 is February.
  EXPECT_EQ(calendar.tm_year, 100);
  EXPECT_EQ(calendar.tm_mon, 1);
  EXPECT_EQ(calendar.tm_mday, 29);
  EXPECT_EQ(gmtime_s(nullptr, &leap), EINVAL);
  EXPECT_EQ(gmtime_s(&calendar, nullptr), EINVAL);
}

TEST(ThreadName, TheSystemShowsTheFirstFifteenBytesWithoutBrokenCharacters) {
  std::thread named([] {
    // Linux shows a thread's name in this file and holds at most 15 bytes of it.
    const std::string comm = "/proc/self/task/" + std::to_string(GetCurrentThreadId()) + "/comm";
    const auto shown = [&] {
      std::ifstream in(comm);
      std::string text;
      std::getline(in, text);
      return text;
    };
    EXPECT_TRUE(platform::set_thread_name(GetCurrentThreadId(), "PortRtrv"));
    EXPECT_EQ(shown(), "PortRtrv");
    // 14 ASCII bytes and a two-byte character: the character does not fit whole.
    EXPECT_TRUE(platform::set_thread_name(static_cast<DWORD>(-1), "abcdefghijklmn\u00e9z"));
    // The two-byte character would occupy bytes 15 and 16. Cutting at 15 would leave half of it,
    // so the name ends after 14. The id -1 stands for the calling thread.
    EXPECT_EQ(shown(), "abcdefghijklmn");
  });
  named.join();
  // Linux thread ids stay far below this number, so no such thread can exist.
  EXPECT_FALSE(platform::set_thread_name(0x7FFFFFF0u, "nobody"));
}

TEST(MessageQueue, StatusTellsHeldAndNewMessagesAndTheAlertableWaitTimesOut) {
  // A new thread starts with an empty queue, so messages from other tests cannot affect the
  // status.
  std::thread owner([] {
    MSG msg{};
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists from here on
    EXPECT_EQ(GetQueueStatus(QS_ALLINPUT), 0u);
    ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_USER + 1, 0, 0));
    const DWORD first = GetQueueStatus(QS_ALLINPUT);
    // The high word tells which kinds of message are in the queue, the low word which of them
    // arrived since the last status call.
    EXPECT_NE(first >> 16, 0u) << "held";
    EXPECT_NE(first & 0xFFFFu, 0u) << "new since the last look";
    // The first call cleared the "new" bits but removed no message, so just the high word is still
    // set.
    const DWORD second = GetQueueStatus(QS_ALLINPUT);
    EXPECT_NE(second >> 16, 0u);
    EXPECT_EQ(second & 0xFFFFu, 0u) << "seen by the first look";
    // Seen messages do not end a plain wait, but do with MWMO_INPUTAVAILABLE.
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 30, QS_ALLINPUT, MWMO_ALERTABLE), WAIT_TIMEOUT);
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 30, QS_ALLINPUT, MWMO_INPUTAVAILABLE), WAIT_OBJECT_0);
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 30, QS_ALLINPUT, MWMO_WAITALL), WAIT_FAILED);
    // Peeking with PM_REMOVE until it returns false empties the queue; without this the posted
    // message would still show in the final status.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {}
    EXPECT_EQ(GetQueueStatus(QS_ALLINPUT) >> 16, 0u);
  });
  owner.join();
}

}  // namespace
