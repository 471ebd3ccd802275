// Folder change events: signalled by a change, re-armed by unlock, subfolders watched on request.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "multithreading/event.h"
#include "multithreading/event_collection.h"
#include "multithreading/file_change_event.h"
#include "object_model/exception/exception.h"
#include "platform/kernel/kernel_notify.h"
#include "tests/support/waits.h"
#include "values/datetime.h"

namespace {

// Checks folder watches, first through file_change_event and then through the notification calls
// of the platform. Each test that needs a real folder makes its own, changes something in it and
// looks at the watch. Waits use a long limit where a signal must come, and this short one where
// none may come, since that time is always spent in full.
const duration quiet = duration::milliseconds(50);
// Reacts to files and folders being created, deleted or renamed, but not to writes into an
// existing file.
constexpr uint32 names = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME;

// A fresh folder with a subfolder, removed with its files afterwards.
struct folder {
  std::string path;
  folder() {
    char pattern[] = "/tmp/sync-watch-XXXXXX";
    // mkdtemp replaces the XXXXXX in the array itself, so the pattern must be writable and not a
    // string literal.
    path = ::mkdtemp(pattern);
    ::mkdir((path + "/sub").c_str(), 0700);
  }
  ~folder() { std::system(("rm -rf '" + path + "'").c_str()); }
  void touch(const std::string& name) const {
    // An existing file is merely opened, which changes no name. A test that wants a signal under
    // the names filter must pass a name not used before.
    const int fd = ::open((path + "/" + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  }
};

TEST(file_change_event, a_missing_folder_throws) {
  try {
    file_change_event watch(nullptr, "/tmp/sync-no-such-folder/at-all", false, names);
    FAIL() << "no exception";
  } catch (const runtime_error& e) {
    EXPECT_STREQ(e.m_own_message.c_str(), "file_change_event: failed to create event");
  }
}

TEST(file_change_event, signals_a_change_until_rearmed) {
  folder f;
  file_change_event watch(nullptr, f.path.c_str(), false, names);
  EXPECT_FALSE(watch.lock(no_wait));
  f.touch("one");
  EXPECT_EQ(watch.wait(bound).code(), 0);
  EXPECT_EQ(watch.wait(no_wait).code(), 0);  // still signalled: not re-armed
  EXPECT_TRUE(watch.unlock());
  // Re-arming does not report the first file again; only the new name below signals the watch.
  EXPECT_EQ(watch.wait(quiet).code(), wait_result::code_timed_out);
  f.touch("two");
  EXPECT_TRUE(watch.lock(bound));
  EXPECT_TRUE(watch.next());
  EXPECT_TRUE(watch.close());
}

TEST(file_change_event, subfolders_count_only_when_the_subtree_is_watched) {
  folder f;
  file_change_event shallow(nullptr, f.path.c_str(), false, names);
  file_change_event deep(nullptr, f.path.c_str(), true, names);
  f.touch("sub/inner");
  EXPECT_EQ(deep.wait(bound).code(), 0);
  // The new file lies one level down, so the watch without the subtree flag must stay quiet.
  EXPECT_EQ(shallow.wait(quiet).code(), wait_result::code_timed_out);
  // A folder made after the watch began is watched from the next re-arm on.
  ::mkdir((f.path + "/sub/later").c_str(), 0700);
  // deep has not been re-armed since sub/inner, so it is still signalled here. The unlock has to
  // follow the mkdir for sub/later to be included.
  EXPECT_EQ(deep.wait(bound).code(), 0);
  deep.unlock();
  f.touch("sub/later/file");
  EXPECT_EQ(deep.wait(bound).code(), 0);
}

TEST(file_change_event, joins_an_event_collection) {
  folder f;
  event other;
  file_change_event watch(nullptr, f.path.c_str(), true, names);
  event_collection set;
  set.add(&other);
  set.add(&watch);
  EXPECT_EQ(set.wait(no_wait).code(), wait_result::code_timed_out);
  f.touch("sub/x");
  // The answer is 1 because watch was added second, after an event that is never set.
  EXPECT_EQ(set.wait(bound).code(), 1);
}

TEST(change_notifications, refuse_bad_filters_and_files) {
  folder f;
  f.touch("plain");
  // Clears the thread's last error, so that the code read below comes from the refused call.
  SetLastError(0);
  EXPECT_EQ(FindFirstChangeNotificationA(f.path.c_str(), FALSE, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(FindFirstChangeNotificationA((f.path + "/plain").c_str(), FALSE, names), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  EXPECT_EQ(FindFirstChangeNotificationA((f.path + "/none").c_str(), FALSE, names), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // This filter reacts to writes, so the file is opened without O_CREAT and the single byte
  // written is the change that signals.
  HANDLE writes = FindFirstChangeNotificationA(f.path.c_str(), FALSE, FILE_NOTIFY_CHANGE_LAST_WRITE);
  ASSERT_NE(writes, INVALID_HANDLE_VALUE);
  const int fd = ::open((f.path + "/plain").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::write(fd, "x", 1), 1);
  ::close(fd);
  EXPECT_EQ(WaitForSingleObject(writes, 10000), WAIT_OBJECT_0);
  EXPECT_TRUE(FindCloseChangeNotification(writes));
  // The handle was closed just above, so asking for the next change is refused.
  EXPECT_FALSE(FindNextChangeNotification(writes));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
