// File-backed memory map: open, share, close, the failure message, and files longer than the map.
#include "object_model/exception/exception.h"
#include "object_model/memory/local_memory_map.h"
#include "platform/kernel/kernel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// Drives local_memory_map against real files in the system temp folder and reads the bytes back
// through ordinary streams, so the map's effect is judged from outside it. The fixture joins
// process id and test name into the path, which keeps parallel runs and neighbouring tests apart,
// and removes the file both before and after each test. The map's arguments after the path are
// read, write, create and size.
class memory_map : public ::testing::Test {
protected:
  void SetUp() override {
    char folder[1040];
    ASSERT_GT(GetTempPathA(sizeof(folder), folder), 0u);
    path = std::string(folder) + "map_test_" + std::to_string(GetCurrentProcessId()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::remove(path.c_str());
  }
  void TearDown() override { std::remove(path.c_str()); }

  std::string contents() const {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void write(const std::string& text) const { std::ofstream(path, std::ios::binary) << text; }

  std::string path;
};

TEST_F(memory_map, created_map_is_shared_with_the_file_and_close_releases_everything) {
  local_memory_map map(path.c_str(), true, true, true, 64);
  ASSERT_TRUE(map.is_open());
  EXPECT_STREQ(map.get_path().c_str(), path.c_str());
  std::memcpy(map.get_data(), "shared", 6);
  // Opened read-only while the first map is still open, so the bytes must arrive through the
  // shared file before any close.
  local_memory_map second(path.c_str(), true, false, false, 64);
  EXPECT_EQ(std::memcmp(second.get_data(), "shared", 6), 0);
  EXPECT_TRUE(map.close());
  EXPECT_FALSE(map.is_open());
  EXPECT_TRUE(map.close());
  // Only six bytes were written, yet the created file has the full mapped size of 64.
  EXPECT_EQ(contents().size(), 64u);
  EXPECT_EQ(contents().substr(0, 6), "shared");
}

TEST_F(memory_map, opening_keeps_a_larger_file_whole) {
  const std::string original(10000, 'z');
  write(original);
  {
    // The inner scope destroys the map before the file is read back. Mapping 100 of 10000 bytes
    // must not cut the file.
    local_memory_map map(path.c_str(), true, true, false, 100);
    static_cast<char*>(map.get_data())[0] = 'A';
  }
  EXPECT_EQ(contents().size(), 10000u);
  EXPECT_EQ(contents(), "A" + original.substr(1));
}

TEST_F(memory_map, read_only_map_of_an_existing_file) {
  write("read only bytes");
  local_memory_map map;
  ASSERT_TRUE(map.open(path.c_str(), true, false, false, 9));
  EXPECT_EQ(std::string(static_cast<char*>(map.get_data()), 9), "read only");
  // A read-only map cannot grow the file to a larger size.
  EXPECT_FALSE(map.open(path.c_str(), true, false, false, 4096));
  EXPECT_FALSE(map.is_open());
  // Size 0 opens the 15-byte file that 4096 could not, and the same object works again after a
  // failed open.
  EXPECT_TRUE(map.open(path.c_str(), true, false, false, 0));
  EXPECT_EQ(contents(), "read only bytes");
}

TEST_F(memory_map, failed_construction_names_path_flags_and_size) {
  try {
    local_memory_map map(path.c_str(), true, true, false, 4096);
    FAIL() << "opened a missing file without create";
  } catch (const simple_exception& failure) {
    // Matched as a substring, so the message may carry more text around it.
    const std::string expected =
        "failed to open local_memory_map : \"" + path + "\" bRead 1 bWrite 1 bCreate 0 size 4096 ";
    EXPECT_NE(std::string(failure.get_message_text()).find(expected), std::string::npos)
        << failure.get_message_text();
  }
  local_memory_map none;
  // A null path is refused even with create set, and the stored path reads as an empty string.
  EXPECT_FALSE(none.open(nullptr, true, true, true, 10));
  EXPECT_STREQ(none.get_path().c_str(), "");
}

}  // namespace
