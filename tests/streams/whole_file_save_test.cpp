// Whole-file saves through a temporary: what a save killed mid-write leaves behind is cleared by
// the next save of the same file, and a live process's temporary is left alone.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "streams/file_helpers.h"
#include "tests/streams/stream_test.h"

namespace {

// The temporaries beside path that name the process pid.
std::vector<std::string> temporaries_of(const std::string& path, pid_t pid) {
  std::vector<std::string> found;
  const std::string head = std::filesystem::path(path).filename().string() + ".tmp-" + std::to_string(pid) + "-";
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path())) {
    if (entry.path().filename().string().rfind(head, 0) == 0) found.push_back(entry.path().string());
  }
  return found;
}

// Starts a child that saves path over and over with big contents and kills it while one of its
// temporaries is on the disk; the pid of the dead (reaped) child, or 0 when no try caught one.
pid_t kill_a_saver_mid_write(const std::string& path) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    const pid_t child = fork();
    if (child == 0) {
      const std::string big(8 << 20, 'x');
      for (;;) file::write_file_contents(path.c_str(), big.data(), static_cast<int64>(big.size()));
    }
    if (child < 0) return 0;
    bool seen = false;
    for (int wait = 0; wait < 2000 && !seen; ++wait) {
      seen = !temporaries_of(path, child).empty();
      if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    if (!temporaries_of(path, child).empty()) return child;
  }
  return 0;
}

}  // namespace

TEST(whole_file_save, a_save_killed_mid_write_leaves_no_temporary_after_the_next_save) {
  const std::string folder = scratch("killed_save");
  const std::string path = folder + "/settings.json";
  put(path, "old");
  // A temporary of a process that lives (this one, under another counter) is not stale.
  const std::string live = path + ".tmp-" + std::to_string(getpid()) + "-999999";
  put(live, "in flight");
  put(folder + "/other.json.tmp-1-0", "another file's");

  const pid_t dead = kill_a_saver_mid_write(path);
  ASSERT_NE(dead, 0) << "no try killed the saver while its temporary stood";

  ASSERT_TRUE(file::write_file_contents(path.c_str(), "new", 3));
  EXPECT_EQ(get(path), "new");
  EXPECT_TRUE(temporaries_of(path, dead).empty());
  EXPECT_EQ(get(live), "in flight");
  EXPECT_TRUE(std::filesystem::exists(folder + "/other.json.tmp-1-0"));
  // Only the live temporary and the saved file remain of this name.
  std::size_t ours = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    ours += entry.path().filename().string().rfind("settings.json", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(ours, 2u);
}

TEST(whole_file_save, temporaries_are_reserved_fresh_and_commits_replace_in_one_step) {
  const std::string folder = scratch("commit");
  const std::string path = folder + "/a.bin";
  put(path, "old");
  const std::string first = file::temporary_beside(path.c_str()).c_str();
  const std::string second = file::temporary_beside(path.c_str()).c_str();
  ASSERT_FALSE(first.empty());
  EXPECT_NE(first, second);
  EXPECT_TRUE(std::filesystem::exists(first));  // reserved, so nothing can be planted there
  put(first, "new");
  EXPECT_TRUE(file::commit_temporary(first.c_str(), path.c_str()));
  EXPECT_EQ(get(path), "new");
  EXPECT_FALSE(std::filesystem::exists(first));
  // A commit into a folder that is gone fails and takes its temporary away.
  EXPECT_FALSE(file::commit_temporary(second.c_str(), (folder + "/gone/a.bin").c_str()));
  EXPECT_FALSE(std::filesystem::exists(second));
  EXPECT_EQ(get(path), "new");
}
