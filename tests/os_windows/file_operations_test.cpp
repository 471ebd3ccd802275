// File tasks with 64-bit sizes: a sparse file past 4 GiB is neither empty nor a 32-bit size.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "os/windows/file_operations.h"

namespace {

namespace fs = std::filesystem;

struct Files : ::testing::Test {
  void SetUp() override {
    dir = fs::temp_directory_path() / ("zelq_files_" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(Files, WriteReadAndSizes) {
  const fs::path file = dir / "a/b/c.txt";
  ASSERT_TRUE(windows::write_file_contents(file.c_str(), "hello\0world", -1));
  EXPECT_EQ(windows::get_file_size(file.c_str()), 5u);
  memory data;
  ASSERT_TRUE(windows::read_file(data, file.c_str()));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.get_data()), data.get_size()), "hello");
  EXPECT_EQ(windows::get_file_size((dir / "missing").c_str()), 0u);
  EXPECT_FALSE(windows::read_file(data, (dir / "missing").c_str()));
  EXPECT_TRUE(windows::set_file_length_by_path(file.c_str(), 5));
  EXPECT_TRUE(windows::set_file_length_by_path(file.c_str(), 2));
  EXPECT_EQ(windows::get_file_size(file.c_str()), 2u);
  EXPECT_TRUE(windows::is_same_file(file.c_str(), (dir / "a/./b/../b/c.txt").c_str()));
}

TEST_F(Files, WholeFileWritesReplaceTheOldFileOnlyWhenComplete) {
  const fs::path file = dir / "settings.txt";
  ASSERT_TRUE(windows::write_file_contents(file.c_str(), "old", -1));
  std::ifstream reader(file);
  ASSERT_TRUE(windows::write_file_contents(file.c_str(), "new text", -1));
  std::string seen;
  reader >> seen;
  EXPECT_EQ(seen, "old") << "a reader keeps the file it opened; the new one replaces it whole";
  // A target that cannot be replaced (a folder holding a file) fails, and nothing is left behind.
  const fs::path folder = dir / "folder";
  fs::create_directories(folder / "inside");
  EXPECT_FALSE(windows::write_file_contents(folder.c_str(), "x", -1));
  EXPECT_TRUE(fs::is_directory(folder / "inside"));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 2u) << "the file and the folder, no temporary";
}

TEST_F(Files, FilesOfFourGibibytesAndMore) {
  const fs::path big = dir / "big.bin";
  { std::ofstream(big).put('x'); }
  fs::resize_file(big, (uint64{1} << 32) + 10);
  EXPECT_EQ(windows::get_file_size(big.c_str()), (uint64{1} << 32) + 10);
  memory data;
  EXPECT_FALSE(windows::read_file(data, big.c_str())) << "too large for a memory: a failure, not an empty file";
}

TEST(ProcessorMask, HighestBit) {
  EXPECT_EQ(windows::highest_processor_of(0x5), 2);
  EXPECT_EQ(windows::highest_processor_of(0), -1);
  EXPECT_EQ(windows::highest_processor_of(uint64{1} << 40), 40);
  EXPECT_GE(windows::get_highest_affinity_processor(), 0);
}

}  // namespace
