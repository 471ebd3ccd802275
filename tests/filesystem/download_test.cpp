// Transfers into paths through temporary download files: their names, their exclusive creation,
// the commit over the target, and the old target kept whole when a transfer fails.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "filesystem/file_system.h"
#include "streams/file.h"
#include "streams/memory_file.h"

namespace {

namespace stdfs = std::filesystem;

std::string whole_file(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class downloads : public ::testing::Test {
protected:
  void SetUp() override {
    root = stdfs::temp_directory_path() / ("zelq-downloads-" + std::to_string(getpid()));
    stdfs::remove_all(root);
    stdfs::create_directories(root / "d");
  }
  void TearDown() override { stdfs::remove_all(root); }
  file::path at(const char* relative) const { return file::path(string((root / relative).c_str())); }
  // Names in the folder other than the given one.
  int others_in(const char* folder, const char* keep) const {
    int count = 0;
    for (const auto& entry : stdfs::directory_iterator(root / folder)) count += entry.path().filename() != keep;
    return count;
  }

  stdfs::path root;
  file::system files;
};

TEST_F(downloads, TemporaryNamesCountPastTakenNamesAndNeverFollowALink) {
  EXPECT_STREQ(file::system::download_temporary(file::path("/t/a.bin"), 0).c_str(),
               "/t/a.bin.downloading.00000000000000000000");
  EXPECT_STREQ(file::system::download_temporary(file::path("/t/a.bin"), 12).c_str(),
               "/t/a.bin.downloading.00000000000000000012");
  // Counter 0 is taken by a file, counter 1 by a link to a file elsewhere: neither is written.
  std::ofstream(root / "d/a.bin.downloading.00000000000000000000") << "taken";
  std::ofstream(root / "elsewhere") << "keep";
  stdfs::create_symlink(root / "elsewhere", root / "d/a.bin.downloading.00000000000000000001");
  file::path temporary;
  smart_pointer<file::file> out;
  ASSERT_TRUE(files.create_download_file(nullptr, temporary, at("new/../d/a.bin"), out));
  EXPECT_STREQ(temporary.c_str(), at("d/a.bin.downloading.00000000000000000002").c_str());
  out->write("abc", 3);
  out->close();
  EXPECT_EQ(whole_file(root / "elsewhere"), "keep");
  EXPECT_EQ(whole_file(root / "d/a.bin.downloading.00000000000000000000"), "taken");
  EXPECT_TRUE(files.commit_download(nullptr, at("d/a.bin"), temporary));
  EXPECT_EQ(whole_file(root / "d/a.bin"), "abc");
  EXPECT_FALSE(stdfs::exists(root / "d/a.bin.downloading.00000000000000000002"));

  // A folder that takes no new files ends the search at once instead of counting on.
  EXPECT_FALSE(files.create_download_file(nullptr, temporary, file::path("/proc/self/zelq-download"), out));
  EXPECT_TRUE(out.is_null());
  // A file where the folder should be is no folder to download into.
  std::ofstream(root / "plain") << "p";
  EXPECT_FALSE(files.create_download_file(nullptr, temporary, at("plain/x"), out));
  EXPECT_EQ(whole_file(root / "plain"), "p");
}

TEST_F(downloads, TransfersCommitWholeOrLeaveTheOldTarget) {
  std::ofstream(root / "d/source") << "new contents";
  std::ofstream(root / "d/target") << "old contents";
  EXPECT_TRUE(files.transfer(nullptr, at("d/target"), at("d/source")));
  EXPECT_EQ(whole_file(root / "d/target"), "new contents");
  EXPECT_EQ(others_in("d", "target"), 1);  // the source only

  // A source that does not open: false, the target as it was, nothing left beside it.
  std::ofstream(root / "d/target") << "old contents";
  EXPECT_FALSE(files.transfer(nullptr, at("d/target"), at("d/missing")));
  EXPECT_EQ(whole_file(root / "d/target"), "old contents");
  EXPECT_EQ(others_in("d", "target"), 1);

  // A write that the file-size limit cuts short (as a full disk would) must not commit.
  const std::string big(200000, 'x');
  std::ofstream(root / "d/source", std::ios::binary) << big;
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &small);
  const bool committed = files.transfer(nullptr, at("d/target"), at("d/source"));
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_FALSE(committed);
  EXPECT_EQ(whole_file(root / "d/target"), "old contents");
  EXPECT_EQ(others_in("d", "target"), 1);

  // From a path into an open file, and from one file into another.
  memory_file into;
  EXPECT_TRUE(files.transfer(nullptr, into, at("d/target")));
  EXPECT_EQ(into.get_length(), 12);
  EXPECT_FALSE(files.transfer(nullptr, into, at("d/missing")));
  into.seek_to_begin();
  memory_file copy;
  EXPECT_TRUE(files.transfer(copy, into));
  EXPECT_EQ(copy.get_length(), 12);
  // The older form, a path and a file, goes the same way.
  into.seek_to_begin();
  EXPECT_TRUE(files.transfer(at("d/third"), into, nullptr));
  EXPECT_EQ(whole_file(root / "d/third"), "old contents");
}

}  // namespace
