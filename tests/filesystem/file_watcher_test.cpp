// Folder watching: the platform watcher's changes (kinds, renames, subtrees, long UTF-8 names),
// its watch ids and removals, and the listener thread that serves watches for its listeners.
// First: the thread's bases name the class `signal`, which <csignal> (through the test framework)
// would hide behind the C function of that name.
#include "filesystem/listener_thread.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "filesystem/file_watcher_exception.h"
#include "os/windows/folder_watch.h"
#include "os/windows/os_file_watcher.h"

namespace stdfs = std::filesystem;

namespace {

using change = std::tuple<uint64, std::string, std::string, int>;  // id, folder, name, action
using std::chrono::steady_clock;

// Keeps a record of each change reported to it, for the tests to search. The lock is needed
// because in some tests the report comes on the test's own thread, inside update(), and in others
// on the listener thread while the test reads the record.
class recording_listener : public file_watcher::file_watch_listener {
public:
  // The texts are copied into std::string, so a record does not depend on the strings passed in.
  // The notification goes out with the lock held; a waiter goes on once this call has returned and
  // released it.
  void handle_file_action(uint64 id, const string& folder, const string& name, int action) override {
    std::lock_guard guard(lock);
    seen.emplace_back(id, folder.c_str(), name.c_str(), action);
    arrived.notify_all();
  }
  // Returns a copy made under the lock, so that a caller can loop over it while more changes
  // arrive.
  std::vector<change> changes() {
    std::lock_guard guard(lock);
    return seen;
  }
  // Compares name and action and ignores id and folder, so it cannot tell which of two watches on
  // one folder made the report.
  bool saw(const std::string& name, int action) {
    std::lock_guard guard(lock);
    for (const auto& c : seen) {
      if (std::get<2>(c) == name && std::get<3>(c) == action) return true;
    }
    return false;
  }
  // Bounded wait for a change delivered by another thread.
  bool wait_for(const std::string& name, int action) {
    std::unique_lock guard(lock);
    // The condition is tested before the first sleep, so a change that came before this call
    // counts too. It runs with the lock held and therefore searches the record itself: calling
    // saw() would lock the same non-recursive mutex twice. After ten seconds without a match the
    // result is false.
    return arrived.wait_for(guard, std::chrono::seconds(10), [&] {
      for (const auto& c : seen) {
        if (std::get<2>(c) == name && std::get<3>(c) == action) return true;
      }
      return false;
    });
  }
  std::mutex lock;
  std::condition_variable arrived;
  std::vector<change> seen;
};

// Gives each test an empty folder "w" to watch below a root of its own. Watchers and listeners are
// locals of the test bodies, so they are gone before TearDown deletes the folders they watched.
class folder_watching : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time apart. As ids are reused, a
    // folder left by an earlier run is cleared before the new one is made.
    root = stdfs::temp_directory_path() / ("zelq-watch-" + std::to_string(getpid()));
    stdfs::remove_all(root);
    stdfs::create_directories(root / "w");
  }
  void TearDown() override { stdfs::remove_all(root); }
  // The argument is relative to the root and not to "w", so a subfolder of the watched folder is
  // given as "w/3".
  string folder(const std::string& relative = "w") const { return string((root / relative).c_str()); }
  // Runs the watcher's waits on this thread until the change came (10 s at most).
  bool pump_until(file_watcher::os_file_watcher& watcher, recording_listener& listener, const std::string& name,
                  int action) {
    // A steady clock, so that setting the system's time cannot stretch or cut the wait. The
    // deadline is looked at between updates, so the bound relies on update() returning by itself
    // when nothing changes.
    const auto end = steady_clock::now() + std::chrono::seconds(10);
    while (steady_clock::now() < end) {
      if (listener.saw(name, action)) return true;
      watcher.update();
    }
    // One last look, for a change delivered by an update() that ended after the deadline.
    return listener.saw(name, action);
  }
  // Gives the watcher a fixed number of updates without expecting a certain change: to empty its
  // queue, or to let an unwanted report show itself.
  void pump_for(file_watcher::os_file_watcher& watcher, int rounds) {
    for (int i = 0; i < rounds; ++i) watcher.update();
  }

  stdfs::path root;
};

using file_watcher::action_add;
using file_watcher::action_delete;
using file_watcher::action_modified;

// Follows one file through its life. Each step is waited for before the next is taken, so the
// record must show the steps in the same order.
TEST_F(folder_watching, CreateWriteRenameAndDeleteReachTheListenerAsTheirKinds) {
  file_watcher::os_file_watcher watcher;
  recording_listener listener;
  const uint64 id = watcher.add_watch(folder(), &listener, false, false);
  ASSERT_NE(id, file_watcher::invalid_watch_id);

  // The temporary stream is destroyed at the end of the statement, so the text is written and the
  // file closed before the first wait. The tests below make their files in the same way.
  std::ofstream(root / "w/a.txt") << "one";
  ASSERT_TRUE(pump_until(watcher, listener, "a.txt", action_add));
  ASSERT_TRUE(pump_until(watcher, listener, "a.txt", action_modified));
  stdfs::rename(root / "w/a.txt", root / "w/b.txt");
  ASSERT_TRUE(pump_until(watcher, listener, "b.txt", action_add));
  // Not pumped for: the old name has to be reported before the new one, so it must be in the
  // record once "b.txt" has been added.
  EXPECT_TRUE(listener.saw("a.txt", action_delete));
  stdfs::remove(root / "w/b.txt");
  ASSERT_TRUE(pump_until(watcher, listener, "b.txt", action_delete));

  const auto all = listener.changes();
  for (const auto& c : all) {
    EXPECT_EQ(std::get<0>(c), id);
    EXPECT_EQ(std::get<1>(c), folder().c_str());
  }
  // In the order they happened: the old name goes before the new one comes.
  std::vector<std::string> order;
  for (const auto& c : all) {
    // Modified reports are left out because how many of them a write causes is not part of what is
    // checked.
    if (std::get<3>(c) != action_modified) order.push_back(std::get<2>(c) + ":" + std::to_string(std::get<3>(c)));
  }
  // Action 1 is an addition and 2 a deletion. Creating gives "a.txt:1", the rename "a.txt:2" and
  // then "b.txt:1", and the removal "b.txt:2".
  EXPECT_EQ(order, (std::vector<std::string>{"a.txt:1", "a.txt:2", "b.txt:1", "b.txt:2"}));
}

// A rename with one end outside the watched folder has no second half to report: the file moved in
// reads as an addition, the one moved out as a deletion. Both files exist before the watch starts,
// so their making cannot be taken for the moves.
TEST_F(folder_watching, MovesAcrossTheWatchesBorderReadAsRemovedAndAdded) {
  stdfs::create_directories(root / "outside");
  std::ofstream(root / "outside/in.txt") << "x";
  std::ofstream(root / "w/out.txt") << "y";
  file_watcher::os_file_watcher watcher;
  recording_listener listener;
  ASSERT_NE(watcher.add_watch(folder(), &listener, false, false), file_watcher::invalid_watch_id);
  stdfs::rename(root / "outside/in.txt", root / "w/in.txt");
  stdfs::rename(root / "w/out.txt", root / "outside/out.txt");
  EXPECT_TRUE(pump_until(watcher, listener, "in.txt", action_add));
  EXPECT_TRUE(pump_until(watcher, listener, "out.txt", action_delete));
}

// The third argument of add_watch asks for the subtree. Names are then reported relative to the
// watched folder, with '/' between their parts.
TEST_F(folder_watching, SubtreeWatchSeesFoldersMadeAfterItStartedAndKeepsLongUtf8NamesWhole) {
  file_watcher::os_file_watcher watcher;
  recording_listener listener;
  ASSERT_NE(watcher.add_watch(folder(), &listener, true, false), file_watcher::invalid_watch_id);
  // Two 200-byte names: the relative name is far past what a 260-byte buffer holds.
  std::string long_folder;
  std::string long_file;
  // é takes two bytes, so 100 of them make 200. The file name has 66 signs of three bytes, 198,
  // and ".t" brings it to 200 as well. With "new/" and the slash between them the relative name is
  // 4 + 200 + 1 + 200 = 405 bytes, while each part stays below the usual limit of 255 bytes for
  // one name.
  for (int i = 0; i < 100; ++i) long_folder += "\xC3\xA9";        // é
  for (int i = 0; i < 66; ++i) long_file += "\xE6\x97\xA5";       // 日
  long_file += ".t";
  // Both folders and the file are made without an update() in between. The file therefore already
  // lies two levels down when the watcher first hears of "new", and must still be reported.
  stdfs::create_directories(root / "w" / "new" / long_folder);
  std::ofstream(root / "w" / "new" / long_folder / long_file) << "z";
  const std::string relative = "new/" + long_folder + "/" + long_file;
  ASSERT_GT(relative.size(), 260u);
  EXPECT_TRUE(pump_until(watcher, listener, "new", action_add));
  EXPECT_TRUE(pump_until(watcher, listener, relative, action_add));
  // A file written into the new folder once it is watched is told as a change of its own.
  pump_for(watcher, 1);
  std::ofstream(root / "w/new/later.txt") << "later";
  EXPECT_TRUE(pump_until(watcher, listener, "new/later.txt", action_modified));
}

// After events were lost the watch must go on working; the lost ones need not be made up for.
TEST_F(folder_watching, AWatchWhoseQueueOverflowedKeepsReporting) {
  file_watcher::os_file_watcher watcher;
  recording_listener listener;
  ASSERT_NE(watcher.add_watch(folder(), &listener, false, false), file_watcher::invalid_watch_id);
  // Two events a file (made, closed): past the kernel's default queue of 16384 events.
  for (int i = 0; i < 9000; ++i) std::ofstream(root / "w" / std::to_string(i));
  // Read the queue before the next file is made: the kernel drops events that arrive while it is
  // full.
  pump_for(watcher, 1);
  int added = 0;
  for (const auto& c : listener.changes()) added += std::get<3>(c) == action_add ? 1 : 0;
  EXPECT_LT(added, 9000);  // the queue did overflow
  std::ofstream(root / "w/after.txt") << "a";
  EXPECT_TRUE(pump_until(watcher, listener, "after.txt", action_add));
}

// The file in the subfolder is written first. When "top.txt" has been reported, a report of the
// earlier file would have come too, so its absence means something without a further wait.
TEST_F(folder_watching, AFolderWatchedWithoutItsSubtreeIgnoresItsSubfolders) {
  stdfs::create_directories(root / "w/sub");
  file_watcher::os_file_watcher watcher;
  recording_listener listener;
  ASSERT_NE(watcher.add_watch(folder(), &listener, false, false), file_watcher::invalid_watch_id);
  std::ofstream(root / "w/sub/deep.txt") << "d";
  std::ofstream(root / "w/top.txt") << "t";
  ASSERT_TRUE(pump_until(watcher, listener, "top.txt", action_add));
  EXPECT_FALSE(listener.saw("sub/deep.txt", action_add));
}

// A folder that is missing and a plain file in a folder's place are both refused. A refused call
// still uses up an id: the first watch has 1, and after two refusals the next must be above 2. One
// folder may be watched twice, under different ids.
TEST_F(folder_watching, AMissingFolderGivesTheAllOnesIdAndLaterIdsStillGrow) {
  file_watcher::os_file_watcher watcher;
  recording_listener listener;
  const uint64 first = watcher.add_watch(folder(), &listener, false, false);
  EXPECT_EQ(watcher.add_watch(folder("missing"), &listener, false, false), file_watcher::invalid_watch_id);
  std::ofstream(root / "plain") << "p";
  EXPECT_EQ(watcher.add_watch(folder("plain"), &listener, false, false), file_watcher::invalid_watch_id);
  const uint64 next = watcher.add_watch(folder(), &listener, false, false);
  EXPECT_EQ(first, 1u);
  EXPECT_GT(next, first + 1);
  EXPECT_EQ(watcher.get_folder_name(next), folder());
  // Id 2 belongs to no watch, and an unknown id gives an empty name and no error.
  EXPECT_EQ(watcher.get_folder_name(first + 1), string());
}

// A watch can be removed by its folder's name or by its id. A name that matches no watch changes
// nothing, and removing one watch leaves the others working.
TEST_F(folder_watching, RemovalByNameTakesTheMatchingWatchOnlyAndSilencesIt) {
  for (const char* name : {"w/1", "w/2", "w/3"}) stdfs::create_directories(root / name);
  file_watcher::os_file_watcher watcher;
  recording_listener listener;
  std::vector<uint64> ids;
  for (const char* name : {"w/1", "w/2", "w/3"}) ids.push_back(watcher.add_watch(folder(name), &listener, false, false));
  // "w/none" shares its beginning with the watched folders, but a watch is matched by its whole
  // name. The third watch is still there afterwards.
  watcher.remove_watch(folder("w/none"));
  EXPECT_EQ(watcher.get_folder_name(ids[2]), folder("w/3"));
  watcher.remove_watch(folder("w/3"));
  EXPECT_EQ(watcher.get_folder_name(ids[2]), string());
  EXPECT_EQ(watcher.get_folder_name(ids[0]), folder("w/1"));
  std::ofstream(root / "w/3/gone.txt") << "g";
  std::ofstream(root / "w/1/kept.txt") << "k";
  ASSERT_TRUE(pump_until(watcher, listener, "kept.txt", action_add));
  // The file in the unwatched folder was written before "kept.txt"; one more update gives a late
  // report of it the chance to appear before its absence is checked.
  pump_for(watcher, 1);
  EXPECT_FALSE(listener.saw("gone.txt", action_add));
  watcher.remove_watch(ids[0]);
  watcher.remove_watch(ids[0]);  // twice is harmless
}

// ---- the listener thread ----

smart_pointer<file_watcher::listener_thread> make_listener_thread() {
  // Nothing here starts the thread explicitly. The tests call add_watch and then find changes
  // arriving.
  return smart_pointer<file_watcher::listener_thread>(adopt_new(new file_watcher::listener_thread(nullptr)));
}

// Asks the thread to end and waits ten seconds at most, so a thread that hangs fails the test and
// does not block it. A failed ASSERT leaves just this helper, not the test that called it.
void stop(file_watcher::listener_thread& t) {
  t.post_quit();
  ASSERT_TRUE(t.wait(duration::milliseconds(10000)).signaled());
}

// Registering follows a successful watch: the refused folder leaves the listener unknown to the
// thread, and two watches for one listener count as one registration. The listener is declared
// after the thread and so destroyed before it, while the thread it points to still exists.
TEST_F(folder_watching, TheListenerThreadRegistersAListenerOnceAndOnlyForWatchesItMade) {
  auto t = make_listener_thread();
  recording_listener listener;
  EXPECT_EQ(t->add_watch(folder("missing"), &listener, false), file_watcher::invalid_watch_id);
  EXPECT_FALSE(t->has_listener(&listener));
  const uint64 a = t->add_watch(folder(), &listener, false);
  stdfs::create_directories(root / "w/s");
  const uint64 b = t->add_watch(folder("w/s"), &listener, false);
  ASSERT_NE(a, file_watcher::invalid_watch_id);
  ASSERT_NE(b, file_watcher::invalid_watch_id);
  EXPECT_NE(a, b);
  EXPECT_EQ(t->listener_count(), 1u);
  EXPECT_EQ(listener.m_listener_thread, t.get());

  // The first watch, on "w", sees its subfolder renamed: the old name goes and the new one comes,
  // as with files.
  stdfs::rename(root / "w/s", root / "w/r");
  EXPECT_TRUE(listener.wait_for("s", action_delete));
  EXPECT_TRUE(listener.wait_for("r", action_add));
  stop(*t);
}

TEST_F(folder_watching, ListenersAreAddedFromManyThreadsAtOnceAndEachIsCalledOnTheListenerThread) {
  auto t = make_listener_thread();
  constexpr int count = 8;
  // All listeners are built in place at once. The vector does not grow later, so the addresses
  // handed to the thread stay valid.
  std::vector<recording_listener> listeners(count);
  std::vector<std::thread> adders;
  for (int i = 0; i < count; ++i) {
    stdfs::create_directories(root / "w" / std::to_string(i));
    // i is captured by value because the loop changes it while the adders run. Everything else is
    // captured by reference and outlives them, as they are joined below before the count is read.
    adders.emplace_back([&, i] { t->add_watch(folder("w/" + std::to_string(i)), &listeners[i], false); });
  }
  for (auto& a : adders) a.join();
  EXPECT_EQ(t->listener_count(), static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) std::ofstream(root / "w" / std::to_string(i) / "f") << i;
  // Each listener watches a folder of its own, so the same file name serves for all; the number
  // streamed at the end tells which one failed.
  for (int i = 0; i < count; ++i) EXPECT_TRUE(listeners[i].wait_for("f", action_add)) << i;
  stop(*t);
}

// Two listeners watch the same folder. When the inner block ends, destroying one must take it off
// the thread's list, while the other goes on receiving changes.
TEST_F(folder_watching, AListenerThatGoesTakesItsWatchesWithIt) {
  auto t = make_listener_thread();
  recording_listener kept;
  ASSERT_NE(t->add_watch(folder(), &kept, false), file_watcher::invalid_watch_id);
  {
    recording_listener brief;
    ASSERT_NE(t->add_watch(folder(), &brief, false), file_watcher::invalid_watch_id);
    EXPECT_EQ(t->listener_count(), 2u);
  }
  EXPECT_EQ(t->listener_count(), 1u);
  std::ofstream(root / "w/after.txt") << "a";  // would reach the gone listener's watch too
  EXPECT_TRUE(kept.wait_for("after.txt", action_add));
  stop(*t);
}

// The thread's loop must survive the watcher's own exception type and go on updating, while an
// exception of another type ends the thread.
TEST_F(folder_watching, TheThreadOutlivesItsOwnExceptionsButNoOther) {
  class throwing_thread : public file_watcher::listener_thread {
  public:
    // object is a virtual base, so the most derived class has to construct it itself.
    throwing_thread() : object(nullptr) {}
    bool update() override {
      // Counts the updates from 1. The first one throws before it reaches the real update, so a
      // change can be delivered by the second at the earliest. The third throws the foreign
      // exception if fail_hard is set.
      const int n = ++calls;
      if (n == 1) throw ::file_watcher::exception(nullptr, "watch failed");
      if (n == 3 && fail_hard) throw std::runtime_error("other");
      return ::file_watcher::listener_thread::update();
    }
    std::atomic<int> calls{0};
    bool fail_hard = false;
  };
  smart_pointer<throwing_thread> t(adopt_new(new throwing_thread));
  recording_listener listener;
  ASSERT_NE(t->add_watch(folder(), &listener, false), file_watcher::invalid_watch_id);
  std::ofstream(root / "w/x") << "x";
  // This arrival proves that the loop went on after the exception of the first update.
  EXPECT_TRUE(listener.wait_for("x", action_add));
  EXPECT_FALSE(t->has_ended());
  stop(*t);

  smart_pointer<throwing_thread> hard(adopt_new(new throwing_thread));
  hard->fail_hard = true;
  // The listener belongs to the first thread while that one lives.
  EXPECT_EQ(hard->add_watch(folder(), &listener, false), file_watcher::invalid_watch_id);
  recording_listener other;
  ASSERT_NE(hard->add_watch(folder(), &other, false), file_watcher::invalid_watch_id);
  // No post_quit() here: the exception from the third update has to end the thread, and the wait
  // must see that end.
  EXPECT_TRUE(hard->wait(duration::milliseconds(10000)).signaled());
  EXPECT_TRUE(hard->has_ended());
}

// ---- the folder watch on a thread of its own ----

class folder_recorder : public file::folder_watch::listener {
public:
  // Called on the watch's own thread, so the record is guarded as in the listener above.
  void on_folder_change(file::folder_watch::e_action action, const string& folder, const string& name) override {
    std::lock_guard guard(lock);
    seen.emplace_back(action, std::string(name.c_str()));
    last_folder = folder.c_str();
    arrived.notify_all();
  }
  bool wait_for(file::folder_watch::e_action action, const std::string& name,
                std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock guard(lock);
    // The limit is the caller's choice, so a test can use short waits to poll. As above, a change
    // that has already arrived satisfies the wait at once.
    return arrived.wait_for(guard, limit, [&] {
      for (const auto& s : seen) {
        if (s.first == action && s.second == name) return true;
      }
      return false;
    });
  }
  std::mutex lock;
  std::condition_variable arrived;
  std::vector<std::pair<file::folder_watch::e_action, std::string>> seen;
  std::string last_folder;
};

// Unlike the watcher above, this watch keeps the two halves of a rename apart from plain additions
// and removals. It also covers subfolders without being asked to.
TEST_F(folder_watching, AFolderWatchTellsRenamesAsTheirTwoHalvesAndEndsWhenAskedToQuit) {
  stdfs::create_directories(root / "w/sub");
  auto watch = smart_pointer<windows::folder_watch>(adopt_new(new windows::folder_watch(nullptr)));
  folder_recorder recorder;
  // The watch holds a plain pointer to the recorder, set before the thread is started. The
  // recorder is declared later and so destroyed first; the thread must therefore have ended before
  // the test leaves, which the wait near its end sees to.
  watch->m_listener = &recorder;
  ASSERT_TRUE(watch->watch(folder()));
  // The thread makes its watch once it runs: write until the first change is seen.
  const auto end = steady_clock::now() + std::chrono::seconds(10);
  // Each round waits 100 ms and then writes the file again. The first wait comes before the file
  // exists and finds nothing; later writes empty and refill it, which is a new change each time.
  while (steady_clock::now() < end &&
         !recorder.wait_for(file::folder_watch::action_modified, "sub/a.txt", std::chrono::milliseconds(100))) {
    std::ofstream(root / "w/sub/a.txt") << "a";
  }
  // The move crosses folders but stays inside the watched tree, so both halves are reported, each
  // name relative to the watched folder.
  stdfs::rename(root / "w/sub/a.txt", root / "w/b.txt");
  EXPECT_TRUE(recorder.wait_for(file::folder_watch::action_rename_old, "sub/a.txt"));
  EXPECT_TRUE(recorder.wait_for(file::folder_watch::action_rename_new, "b.txt"));
  stdfs::remove(root / "w/b.txt");
  EXPECT_TRUE(recorder.wait_for(file::folder_watch::action_removed, "b.txt"));
  EXPECT_EQ(recorder.last_folder, folder().c_str());
  watch->post_quit();
  ASSERT_TRUE(watch->wait(duration::milliseconds(10000)).signaled());
  EXPECT_EQ(watch->get_exit_code(), 0);
  // A number that stands for no known action is mapped to a value of its own.
  EXPECT_EQ(watch->translate_os_action(99), file::folder_watch::action_unexpected);
}

// watch() still returns true for a folder that does not exist. The failure shows later, when the
// thread ends without being asked to and leaves the system's error as its exit code.
TEST_F(folder_watching, AFolderWatchOnAMissingFolderEndsWithTheSystemsError) {
  auto watch = smart_pointer<windows::folder_watch>(adopt_new(new windows::folder_watch(nullptr)));
  ASSERT_TRUE(watch->watch(folder("missing")));
  ASSERT_TRUE(watch->wait(duration::milliseconds(10000)).signaled());
  EXPECT_EQ(watch->get_exit_code(), 3);  // ERROR_PATH_NOT_FOUND
}

}  // namespace
