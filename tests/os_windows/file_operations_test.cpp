// File tasks with 64-bit sizes: a sparse file past 4 GiB is neither empty nor a 32-bit size.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "os/windows/crypto.h"
#include "os/windows/file_operations.h"
#include "tests/support/scratch_home.h"
#include "tests/support/whole_file_writers.h"
#include "values/var.h"

namespace {

namespace fs = std::filesystem;

// Writes, reads, resizes and compares files through the layer's file functions, then puts its two
// whole-file writers through killed and competing writers. The fixture gives the simpler tests a
// temporary folder; the writer tests use a scratch home and run the same steps over a table of
// write and read functions, so both writers must meet the same rules. What matters throughout is
// that a reader sees a complete old or new file and that no temporary stays behind after the next
// finished write.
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
  // A length of -1 means up to the terminating null, so only the 5 bytes of "hello" are written.
  // The folders a and b do not exist yet and are made by the call.
  ASSERT_TRUE(windows::write_file_contents(file.c_str(), "hello\0world", -1));
  EXPECT_EQ(windows::get_file_size(file.c_str()), 5u);
  memory data;
  ASSERT_TRUE(windows::read_file(data, file.c_str()));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.get_data()), data.get_size()), "hello");
  // A missing file has size 0 just as an empty one does; only read_file's false tells them apart.
  EXPECT_EQ(windows::get_file_size((dir / "missing").c_str()), 0u);
  EXPECT_FALSE(windows::read_file(data, (dir / "missing").c_str()));
  // Asking for the length the file already has succeeds too; the next call cuts it from 5 bytes to
  // 2.
  EXPECT_TRUE(windows::set_file_length_by_path(file.c_str(), 5));
  EXPECT_TRUE(windows::set_file_length_by_path(file.c_str(), 2));
  EXPECT_EQ(windows::get_file_size(file.c_str()), 2u);
  EXPECT_TRUE(windows::is_same_file(file.c_str(), (dir / "a/./b/../b/c.txt").c_str()));
}

TEST_F(Files, WholeFileWritesReplaceTheOldFileOnlyWhenComplete) {
  const fs::path file = dir / "settings.txt";
  ASSERT_TRUE(windows::write_file_contents(file.c_str(), "old", -1));
  // Opened before the second write, so it stays on the old file. Had that write changed the file
  // in place, the read below would give "new".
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
  // Resizing leaves a hole, so the file takes almost no disk space. Its size is 4294967306, which
  // would become 10 if cut to 32 bits.
  fs::resize_file(big, (uint64{1} << 32) + 10);
  EXPECT_EQ(windows::get_file_size(big.c_str()), (uint64{1} << 32) + 10);
  memory data;
  EXPECT_FALSE(windows::read_file(data, big.c_str())) << "too large for a memory: a failure, not an empty file";
}

// The two whole-file writers of this layer: the plain one (autostart and desktop entries, units,
// MIME packages, resources) and the enciphered one.
struct whole_file_writer {
  // Serves as the label in failure messages and as the name of the writer's own folder.
  const char* name;
  std::function<bool(const std::string& path, const std::string& bytes)> write;
  // The contents as a reader gets them; nullopt when the file cannot be read whole.
  std::function<std::optional<std::string>(const std::string& path)> read;
};

// The enciphered functions hold a reference to the cipher, so it must outlive the returned vector.
// They pass the contents as a C string, which ends at the first null byte; the tests therefore
// write plain letters.
std::vector<whole_file_writer> whole_file_writers(windows::crypto& cipher) {
  return {
      {"plain",
       [](const std::string& path, const std::string& bytes) {
         return windows::write_file_contents(path.c_str(), bytes.data(), static_cast<int64>(bytes.size()));
       },
       [](const std::string& path) -> std::optional<std::string> {
         memory data;
         if (!windows::read_file(data, path.c_str())) return std::nullopt;
         return std::string(reinterpret_cast<const char*>(data.get_data()), data.get_size());
       }},
      {"enciphered",
       [&cipher](const std::string& path, const std::string& bytes) {
         return cipher.file_set(var(path.c_str()), string(bytes.c_str()), "salt", nullptr);
       },
       [&cipher](const std::string& path) -> std::optional<std::string> {
         string text;
         if (!cipher.file_get(var(path.c_str()), text, "salt", nullptr)) return std::nullopt;
         return std::string(text.c_str());
       }},
  };
}

TEST(WholeFileWriters, WritersKilledMidWriteLeaveNothingTheNextWriteDoesNotClear) {
  test_support::scratch_home home("killed-writers");
  windows::crypto cipher(nullptr);
  ASSERT_FALSE(cipher.get_key().is_empty());
  // 4 MiB makes a write last long enough for the kill to land in the middle of it.
  const std::string big(4 << 20, 'k');
  for (const whole_file_writer& writer : whole_file_writers(cipher)) {
    const std::string path = (home.root() / "files" / writer.name / "entry.desktop").string();
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_TRUE(writer.write(path, "old")) << writer.name;
    // The function passed here never returns, so a writer ends only by being killed.
    const int caught = test_support::kill_writers_mid_write(path, 10, [&] {
      for (;;) writer.write(path, big);
    });
    // At least one kill must have left a temporary, or the clean-up check below would prove
    // nothing.
    EXPECT_GE(caught, 1) << writer.name << ": no writer was killed while its temporary stood";
    ASSERT_TRUE(writer.write(path, "new")) << writer.name;
    EXPECT_EQ(writer.read(path), std::optional<std::string>("new")) << writer.name;
    EXPECT_TRUE(test_support::temporaries_beside(path).empty()) << writer.name << ": "
                                                                 << test_support::temporaries_beside(path).size()
                                                                 << " temporaries left";
  }
}

TEST(WholeFileWriters, TwoWritersAtOnceNeverTearTheFile) {
  test_support::scratch_home home("racing-writers");
  windows::crypto cipher(nullptr);
  ASSERT_FALSE(cipher.get_key().is_empty());
  // The two contents differ in letter and in length (1048576 and 1052672 bytes), so a mixture, or
  // one text with the other's tail, equals neither and can be told from a whole file.
  const std::string first(1 << 20, 'a');
  const std::string second((1 << 20) + 4096, 'b');
  for (const whole_file_writer& writer : whole_file_writers(cipher)) {
    const std::string path = (home.root() / "files" / writer.name / "settings.json").string();
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_TRUE(writer.write(path, first)) << writer.name;
    const test_support::race_outcome race = test_support::race_two_writers(
        [&](const std::string& bytes) { return writer.write(path, bytes); }, [&] { return writer.read(path); },
        first, second, 100);
    // Without a single read, zero torn reads would mean nothing.
    EXPECT_GT(race.reads, 0) << writer.name;
    EXPECT_EQ(race.torn_reads, 0) << writer.name << " of " << race.reads;
    EXPECT_EQ(race.failed_writes, 0) << writer.name;
    // Whatever the two left, the next write clears it.
    ASSERT_TRUE(writer.write(path, "last")) << writer.name;
    EXPECT_TRUE(test_support::temporaries_beside(path).empty()) << writer.name;
  }
}

// The result is the index of the highest set bit: 0x5 is binary 101, so 2. An empty mask gives -1,
// and bit 40 shows that the upper half of the mask counts as well.
TEST(ProcessorMask, HighestBit) {
  EXPECT_EQ(windows::highest_processor_of(0x5), 2);
  EXPECT_EQ(windows::highest_processor_of(0), -1);
  EXPECT_EQ(windows::highest_processor_of(uint64{1} << 40), 40);
  EXPECT_GE(windows::get_highest_affinity_processor(), 0);
}

}  // namespace
