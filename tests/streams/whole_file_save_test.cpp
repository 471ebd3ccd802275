// Whole-file saves through a temporary: what a save killed mid-write leaves behind is cleared by
// the next save of the same file, and a live process's temporary is left alone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "streams/file_helpers.h"
#include "tests/streams/stream_test.h"
#include "tests/support/whole_file_writers.h"

TEST(whole_file_save, a_save_killed_mid_write_leaves_no_temporary_after_the_next_save) {
  const std::string folder = scratch("killed_save");
  const std::string path = folder + "/settings.json";
  put(path, "old");
  // A temporary of a process that lives (this one, under another counter) is not stale.
  const std::string live = path + ".tmp-" + std::to_string(getpid()) + "-999999";
  put(live, "in flight");
  put(folder + "/other.json.tmp-1-0", "another file's");

  const std::string big(8 << 20, 'x');
  ASSERT_GE(test_support::kill_writers_mid_write(path, 3, [&] {
              for (;;) file::write_file_contents(path.c_str(), big.data(), static_cast<int64>(big.size()));
            }),
            1)
      << "no try killed the saver while its temporary stood";

  ASSERT_TRUE(file::write_file_contents(path.c_str(), "new", 3));
  EXPECT_EQ(get(path), "new");
  EXPECT_EQ(get(live), "in flight");
  EXPECT_TRUE(std::filesystem::exists(folder + "/other.json.tmp-1-0"));
  // Only the live temporary remains beside the saved file.
  EXPECT_EQ(test_support::temporaries_beside(path), std::set<std::string>{live});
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
