// Filesets: the byte layout with its MD5 digests (checked against md5sum), round trips, and
// damaged or hostile filesets.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "filesystem/file_system.h"
#include "filesystem/fileset.h"
#include "object_model/exception/file_exception.h"

namespace stdfs = std::filesystem;

namespace {

// Reads the bytes unchanged, with zeros and white space. A file that cannot be opened gives an
// empty string.
std::string read_whole(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Takes the digest from the system's md5sum command, so the fileset code is not checked against
// itself. The bytes go through a scratch file, which is closed before the command reads it.
std::string md5sum(const std::string& bytes, const stdfs::path& scratch) {
  std::ofstream(scratch, std::ios::binary) << bytes;
  std::string out;
  if (FILE* pipe = popen(("md5sum " + scratch.string()).c_str(), "r")) {
    char buffer[128] = {};
    // The command prints 32 hexadecimal digits and then the file's name; just the digits are kept.
    // If it prints nothing the result stays empty and the comparisons in the tests fail.
    if (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out = std::string(buffer).substr(0, 32);
    pclose(pipe);
  }
  return out;
}

class filesets : public ::testing::Test {
protected:
  void SetUp() override {
    root = stdfs::temp_directory_path() / ("zelq-fileset-" + std::to_string(getpid()));
    stdfs::remove_all(root);
    stdfs::create_directories(root / "in/sub");
  }
  void TearDown() override { stdfs::remove_all(root); }
  file::path at(const std::string& relative) const { return file::path(string((root / relative).c_str())); }
  // A path whose relative part starts after the "in/" folder.
  file::path entry(const std::string& relative) const {
    file::path p = at("in/" + relative);
    // The start is the length of the root with "/in/" behind it. For "/tmp/zelq-fileset-7/in/"
    // that is 23, the index at which "a.txt" begins, so the entry is stored as "a.txt".
    p.set_relative_start(static_cast<int>((root / "in/").string().size()));
    return p;
  }
  void write_fileset(const std::string& bytes) const { std::ofstream(root / "set.bin", std::ios::binary) << bytes; }
  // Builds the bytes of one entry by hand. Numbers are decimal digits closed by 'n': marker 1, the
  // digest's length 32, the digest, then name and content, each after its length. For "a.txt"
  // holding "x" the covered part is "5na.txt1nx". As the digest spans the lengths and the name
  // too, a change to any of them is noticed.
  std::string entry_bytes(const std::string& name, const std::string& content) const {
    const std::string covered = std::to_string(name.size()) + "n" + name + std::to_string(content.size()) + "n" + content;
    return "1n32n" + md5sum(covered, root / "scratch") + covered;
  }

  stdfs::path root;
  file::system files;
};

TEST_F(filesets, ByteLayoutAndDigestsMatchMd5sum) {
  array<file::path> none;
  file::fileset(files).pack(at("empty.bin"), none);
  // The heading "fileset v1" is 10 bytes long, hence "10n"; the marker 2 closes the set. A set
  // without files has just these two parts.
  EXPECT_EQ(read_whole(root / "empty.bin"), "10nfileset v12n");

  std::ofstream(root / "in/a.txt") << "x";
  // The length 3 is given because the bytes start with a zero, at which a plain C string would
  // end.
  std::ofstream(root / "in/sub/b.bin", std::ios::binary) << std::string("\0\xFF\x01", 3);
  array<file::path> list;
  list.add(entry("a.txt"));
  list.add(at("in/sub"));  // a folder is skipped
  list.add(entry("sub/b.bin"));
  file::fileset(files).pack(at("set.bin"), list);
  const std::string expected = "10nfileset v1" + entry_bytes("a.txt", "x") +
                               entry_bytes("sub/b.bin", std::string("\0\xFF\x01", 3)) + "2n";
  EXPECT_EQ(read_whole(root / "set.bin"), expected);

  // Neither "out" nor "out/sub" exists yet; unpacking makes both, although the folder itself was
  // not packed.
  file::fileset(files).unpack(at("out"), at("set.bin"));
  EXPECT_EQ(read_whole(root / "out/a.txt"), "x");
  EXPECT_EQ(read_whole(root / "out/sub/b.bin"), std::string("\0\xFF\x01", 3));
}

TEST_F(filesets, DamagedOrHostileFilesetsWriteNothingWrong) {
  // A changed content byte: the digest check fails and the file is not put in place.
  std::string damaged = "10nfileset v1" + entry_bytes("a.txt", "good") + "2n";
  // The last two bytes are the closing "2n", so the third from the end is the final letter of
  // "good". The lengths still fit, which leaves the digest to find the change.
  damaged[damaged.size() - 3] = 'X';
  write_fileset(damaged);
  EXPECT_THROW(file::fileset(files).unpack(at("out"), at("set.bin")), file::exception);
  EXPECT_FALSE(stdfs::exists(root / "out/a.txt"));
  EXPECT_FALSE(stdfs::exists(root / "out/a.txt.unpacking"));

  // Climbing out, an absolute path, climbing out through a subfolder, a ':' in the name, and no
  // name. Each entry carries a correct digest, so the name is what must be refused.
  for (const char* name : {"../evil", "/abs/evil", "sub/../../evil", "a.zip:b", ""}) {
    write_fileset("10nfileset v1" + entry_bytes(name, "e") + "2n");
    EXPECT_THROW(file::fileset(files).unpack(at("out"), at("set.bin")), file::exception) << name;
  }
  // From "out", both "../evil" and "sub/../../evil" would land here.
  EXPECT_FALSE(stdfs::exists(root / "evil"));
  EXPECT_FALSE(stdfs::exists("/abs/evil"));

  // Links planted in the destination, on the way or as the temporary, lead nowhere.
  stdfs::create_directories(root / "elsewhere");
  stdfs::create_directories(root / "planted");
  stdfs::create_directory_symlink(root / "elsewhere", root / "planted/sub");
  // The link's target does not exist, so a plain open for writing would create it through the
  // link. The empty folder checked below shows that no link was followed.
  stdfs::create_symlink(root / "elsewhere/victim", root / "planted/a.txt.unpacking");
  for (const char* name : {"sub/b.bin", "sub/deeper/c.bin", "a.txt"}) {
    write_fileset("10nfileset v1" + entry_bytes(name, "e") + "2n");
    EXPECT_THROW(file::fileset(files).unpack(at("planted"), at("set.bin")), file::exception) << name;
  }
  EXPECT_TRUE(stdfs::is_empty(root / "elsewhere"));

  // Lengths and digit runs are bounded by what the file holds.
  for (const std::string& bytes : {std::string("10nfileset v11n32n99999999999n"), std::string("10nfileset v1-1n"),
                                   std::string("10nfileset v11n12345678901234567890123n"), std::string("10nfile")}) {
    // In turn: a digest said to be 32 bytes with 12 left in the file, a sign where a digit
    // belongs, a length of 23 digits that no 64-bit number holds, and a heading cut after 4 of its
    // 10 bytes.
    write_fileset(bytes);
    EXPECT_THROW(file::fileset(files).unpack(at("out"), at("set.bin")), file::exception) << bytes;
  }
  // Another version extracts nothing and is no error; marker 7 starts an entry like 1.
  write_fileset("10nfileset v2" + entry_bytes("a.txt", "x") + "2n");
  EXPECT_NO_THROW(file::fileset(files).unpack(at("other"), at("set.bin")));
  EXPECT_FALSE(stdfs::exists(root / "other"));
  std::string seven = "10nfileset v1" + entry_bytes("s.txt", "7") + "2n";
  // "10nfileset v1" fills the indexes 0 to 12, so 13 is the entry's marker. The digest does not
  // cover the marker and still matches.
  seven[13] = '7';
  write_fileset(seven);
  file::fileset(files).unpack(at("seven"), at("set.bin"));
  EXPECT_EQ(read_whole(root / "seven/s.txt"), "7");
}

}  // namespace
