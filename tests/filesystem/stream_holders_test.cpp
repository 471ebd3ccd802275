// Stream holders of the file service: filling them, and the transfers between holders, files
// and paths, a path target committed whole or left as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "filesystem/file_system.h"
#include "streams/file.h"
#include "streams/istream.h"
#include "streams/memory_file.h"
#include "streams/ostream.h"

namespace {

namespace stdfs = std::filesystem;

// Each test gets a new fixture object, and with it an emptied folder, one known source file and
// its own file service.
struct stream_holders : ::testing::Test {
  void SetUp() override {
    root = stdfs::temp_directory_path() / ("zelq-holders-" + std::to_string(getpid()));
    stdfs::remove_all(root);
    stdfs::create_directories(root);
    std::ofstream(root / "source.txt") << "the source";
  }
  void TearDown() override { stdfs::remove_all(root); }
  file::path at(const std::string& name) const { return file::path(string((root / name).c_str())); }
  static std::string slurp(const stdfs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Rewinds first, so it returns the whole file wherever the position was, then reads pieces of up
  // to 64 bytes until a read gives none. The position is left at the end.
  static std::string contents(memory_file& f) {
    f.seek_to_begin();
    std::string text;
    char piece[64];
    for (memsize got; (got = f.read(piece, sizeof piece)) != 0;) text.append(piece, got);
    return text;
  }
  stdfs::path root;
  file::system files;
};

TEST_F(stream_holders, HoldersAreFilledByFilesAndPaths) {
  file::istream in;
  EXPECT_FALSE(files.has_file(nullptr, in));
  // A null file is refused, and the holder stays empty.
  EXPECT_FALSE(files.set_file(nullptr, in, nullptr));
  // A failed open leaves the holder without a file, as the next check shows.
  EXPECT_FALSE(files.open_input(nullptr, in, at("missing.txt")));
  EXPECT_FALSE(files.has_file(nullptr, in));
  ASSERT_TRUE(files.open_input(nullptr, in, at("source.txt")));
  EXPECT_TRUE(files.has_file(nullptr, in));
  smart_pointer<memory_file> other(adopt_new(new memory_file(nullptr)));
  // The holder already has source.txt open; setting another file replaces it.
  EXPECT_TRUE(files.set_file(nullptr, in, other.get()));
  EXPECT_EQ(in.get_file(), other.get());
}

TEST_F(stream_holders, EveryFormCopiesTheWholeInput) {
  smart_pointer<memory_file> into(adopt_new(new memory_file(nullptr)));
  file::istream in;
  ASSERT_TRUE(files.open_input(nullptr, in, at("source.txt")));
  EXPECT_TRUE(files.transfer(nullptr, *into, in));
  EXPECT_EQ(contents(*into), "the source");

  file::ostream out(into.get());
  smart_pointer<memory_file> from(adopt_new(new memory_file(nullptr)));
  from->write(" more", 5);
  // Writing leaves the position after the five bytes, so it goes back to the start for the copy to
  // find them.
  from->seek_to_begin();
  EXPECT_TRUE(files.transfer(nullptr, out, *from));
  // The copy adds to what the memory file already holds: the ten bytes from the first transfer are
  // still there.
  EXPECT_EQ(contents(*into), "the source more");

  file::istream again;
  ASSERT_TRUE(files.open_input(nullptr, again, at("source.txt")));
  EXPECT_TRUE(files.transfer(nullptr, at("copied.txt"), again));
  EXPECT_EQ(slurp(root / "copied.txt"), "the source");

  // A stream without a file is no side of a transfer.
  file::istream empty;
  file::ostream nowhere;
  // An empty side is refused for each kind of partner: a file, a holder or a path.
  EXPECT_FALSE(files.transfer(nullptr, *into, empty));
  EXPECT_FALSE(files.transfer(nullptr, nowhere, *from));
  EXPECT_FALSE(files.transfer(nullptr, nowhere, at("source.txt")));
  std::ofstream(root / "kept.txt") << "old";
  // The input is empty, so the transfer fails and the old content of the target must survive.
  EXPECT_FALSE(files.transfer(nullptr, at("kept.txt"), empty));
  EXPECT_EQ(slurp(root / "kept.txt"), "old");
  // Neither the finished copy nor the refused one may leave its temporary file behind.
  for (const auto& entry : stdfs::directory_iterator(root)) {
    EXPECT_EQ(entry.path().string().find(".downloading."), std::string::npos) << entry.path();
  }
}

TEST_F(stream_holders, ADownloadFileGoesToTheStreamBesideItsTarget) {
  file::ostream out;
  file::path temporary;
  // Takes the first numbered name, so the service has to move on to the next number and must not
  // overwrite this file.
  std::ofstream(root / "t.bin.downloading.00000000000000000000") << "taken";
  ASSERT_TRUE(files.create_download_file(nullptr, temporary, at("t.bin"), out));
  EXPECT_EQ(std::string(temporary.c_str()), (root / "t.bin.downloading.00000000000000000001").string());
  EXPECT_TRUE(files.has_file(nullptr, out));
  // The stream is closed before the commit puts the finished file under its target name.
  out.close();
  EXPECT_TRUE(files.commit_download(nullptr, at("t.bin"), temporary));
  EXPECT_TRUE(stdfs::exists(root / "t.bin"));
}

}  // namespace
