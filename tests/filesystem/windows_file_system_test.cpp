// The layer-one file service: status by path, applying a status, full paths, names and lengths.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "object_model/exception/file_exception.h"
#include "os/windows/file_system.h"
#include "platform/kernel/kernel_short_path.h"
#include "platform/resources/resource_table.h"
#include "tests/support/shell_output.h"

// This program's resource table: one sound, to be written out to a file.
namespace platform {
namespace {
// There is a zero byte in the middle, so code that took these bytes for a C string would write
// four of the seven.
const unsigned char layer_one_sound[] = {'R', 'I', 'F', 'F', 0, 1, 2};
// The type "WAV" and the number 100 are the pair by which the resource test looks the entry up.
// The size comes from sizeof, so it follows the array when bytes are added.
const resource_entry layer_one_entries[] = {{"WAV", 0, nullptr, 100, 0, layer_one_sound, sizeof layer_one_sound}};
}  // namespace
const resource_table& linked_resources() {
  // Made on the first call and kept until the program ends, so the returned reference stays valid.
  // The count has to match the number of entries above.
  static const resource_table table{layer_one_entries, 1};
  return table;
}
}  // namespace platform

namespace {

namespace stdfs = std::filesystem;

// Each test gets a fresh folder holding an empty folder "d" and a file "five.txt" of five bytes,
// and a service object of its own, so module paths or other state set by one test do not reach the
// next.
class layer_one_files : public ::testing::Test {
protected:
  void SetUp() override {
    root = stdfs::temp_directory_path() / ("zelq-layer-one-" + std::to_string(getpid()));
    stdfs::remove_all(root);
    stdfs::create_directories(root / "d");
    std::ofstream(root / "five.txt") << "12345";
  }
  void TearDown() override {
    // A test may have left the file read-only or removed it. The overload with an error code keeps
    // a missing file from throwing during the clean-up.
    std::error_code ignored;
    stdfs::permissions(root / "five.txt", stdfs::perms::owner_all, ignored);
    stdfs::remove_all(root);
  }
  // Returns a new string, so a c_str() taken from it is good only until the end of the statement
  // that calls it.
  std::string at(const char* name) const { return (root / name).string(); }

  stdfs::path root;
  windows::file_system files;
};

}  // namespace

TEST_F(layer_one_files, StatusReportsFullNameAttributesAndASizePast4Gib) {
  file::file_status status;
  ASSERT_TRUE(files.get_status(at("five.txt").c_str(), status));
  EXPECT_EQ(status.m_size, 5);
  EXPECT_STREQ(status.m_full_path.c_str(), at("five.txt").c_str());
  // 0x10 is the Windows attribute bit for a directory: clear for the file here, set for "d" below.
  EXPECT_EQ(status.m_attribute & 0x10, 0);
  EXPECT_NE(status.m_ctime.get_time(), 0);
  EXPECT_NE(status.m_atime.get_time(), 0);
  ASSERT_TRUE(files.get_status(at("d").c_str(), status));
  EXPECT_EQ(status.m_attribute & 0x10, 0x10);
  // Sparse: takes no space, yet its size needs more than 32 bits.
  { std::ofstream(root / "big.bin"); }
  // 5 << 30 is 5368709120, above the 4294967296 that 32 bits can count. A size cut to 32 bits
  // would come out as 1073741824.
  stdfs::resize_file(root / "big.bin", 5ull << 30);
  ASSERT_TRUE(files.get_status(at("big.bin").c_str(), status));
  EXPECT_EQ(status.m_size, static_cast<int64>(5ll << 30));
  // The length comes as a variant holding an unsigned 64-bit number, so both its type and its
  // printed digits are checked.
  EXPECT_EQ(files.length(at("big.bin").c_str()).get_type(), var::type_uint64);
  EXPECT_EQ(files.length(at("big.bin").c_str()).get_string(), string("5368709120"));
  EXPECT_FALSE(files.get_status(at("missing").c_str(), status));
  // Even when the status cannot be read, the full path has been filled in, so a caller can still
  // name the file it failed on.
  EXPECT_STREQ(status.m_full_path.c_str(), at("missing").c_str());
}

TEST_F(layer_one_files, StatusAppliedToAReadOnlyFileSetsTimesThenAttributes) {
  // Every file is writable for root: there the times alone are checked.
  const bool read_only = geteuid() != 0;
  if (read_only) stdfs::permissions(root / "five.txt", stdfs::perms::owner_read);
  file::file_status before;
  ASSERT_TRUE(files.get_status(at("five.txt").c_str(), before));
  // 0x01 is the read-only attribute, taken here from the missing write permission.
  EXPECT_EQ(before.m_attribute & 0x01, read_only ? 0x01 : 0);
  // Starting from the status just read leaves the fields that are not under test at their present
  // values.
  file::file_status wanted = before;
  // No attributes at all asks for the read-only mark to be taken away in the same call that sets
  // the times.
  wanted.m_attribute = 0;
  // The two times differ by 100 seconds, so a service that mixed them up would report 1000000100
  // as the modification time below.
  wanted.m_mtime = datetime::time(int64{1000000000});
  wanted.m_atime = datetime::time(int64{1000000100});
  EXPECT_TRUE(files.set_status(at("five.txt").c_str(), wanted).succeeded());
  file::file_status after;
  ASSERT_TRUE(files.get_status(at("five.txt").c_str(), after));
  EXPECT_EQ(after.m_attribute & 0x01, 0);
  EXPECT_EQ(after.m_mtime.get_time(), 1000000000);
  // The same time is read once more through the separate query, which has to agree with the full
  // status.
  datetime::time written;
  ASSERT_TRUE(files.get_last_write_time(written, at("five.txt").c_str()));
  EXPECT_EQ(written.get_time(), 1000000000);
}

TEST_F(layer_one_files, StatusOfAMissingFileCannotBeApplied) {
  file::file_status status;
  // The calls differ in how they treat a missing file: applying a status throws, asking for the
  // write time returns false, and asking for the length gives a null variant. Callers cannot
  // handle the three alike.
  EXPECT_THROW(files.set_status(at("missing").c_str(), status), file::exception);
  // A preset value shows that the failed query leaves its output argument alone.
  datetime::time untouched(int64{7});
  EXPECT_FALSE(files.get_last_write_time(untouched, at("missing").c_str()));
  EXPECT_EQ(untouched.get_time(), 7);
  EXPECT_TRUE(files.length(at("missing").c_str()).is_null());
  EXPECT_EQ(files.length(at("five.txt").c_str()).get_string(), string("5"));
}

TEST(layer_one_names, FileNameIsTheTextAfterTheLastSeparator) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\dir\\name.txt", "name.txt"}, {"C:", ""}, {"bare", "bare"}, {"/a/b.txt", "b.txt"}, {"/a/", ""}};
  windows::file_system files;
  for (const auto& [text, name] : cases) {
    string got;
    // The return value 0 means success; the name itself comes back through the second argument. A
    // colon ends a drive as a separator does, so "C:" has an empty name, and so has a path that
    // ends in a slash.
    EXPECT_EQ(files.get_file_name(text, got), 0);
    EXPECT_STREQ(got.c_str(), name) << text;
  }
}

TEST(layer_one_names, FullPathKeepsUrlsAndCompletesRelativePaths) {
  string result;
  // A web address is recognised whatever the case of its scheme and is copied as it stands.
  // Treated as a relative path it would get the current folder in front and lose one of its
  // slashes.
  EXPECT_TRUE(windows::full_path(result, "HTTPS://Host/x"));
  EXPECT_STREQ(result.c_str(), "HTTPS://Host/x");
  // "a" and the ".." after it cancel out, the backslash becomes a slash, and the remaining "b/c"
  // is put behind the current folder.
  ASSERT_TRUE(windows::full_path(result, "a/../b\\c"));
  EXPECT_STREQ(result.c_str(), (stdfs::current_path() / "b" / "c").string().c_str());
  // A path that is already full is tidied too: the "." part and the slash at the end go.
  ASSERT_TRUE(windows::full_path(result, "/x/./y/"));
  EXPECT_STREQ(result.c_str(), "/x/y");
}

TEST_F(layer_one_files, ResourceGoesToANewFileInFoldersMadeForIt) {
  // A null module means the running program, whose table is the one defined at the top.
  HRSRC sound = FindResourceA(nullptr, MAKEINTRESOURCEA(100), "WAV");
  ASSERT_NE(sound, nullptr);
  // Neither "new" nor "deeper" exists yet; writing the resource has to create both.
  const std::string target = at("new/deeper/start.wav");
  ASSERT_TRUE(windows::resource_to_file(target.c_str(), nullptr, sound));
  EXPECT_EQ(stdfs::file_size(target), 7u);
  std::ifstream in(target, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // The length 7 is given because the literal holds a zero byte; without it the expected string
  // would end after "RIFF".
  EXPECT_EQ(bytes, std::string("RIFF\0\1\2", 7));
  // Written again it replaces the old file; a resource that does not load writes nothing.
  std::ofstream(target) << "older and longer contents";
  // The old text is 25 bytes long, so a size of 7 afterwards shows that the file was cut and not
  // just written over from the start.
  ASSERT_TRUE(windows::resource_to_file(target.c_str(), nullptr, sound));
  EXPECT_EQ(stdfs::file_size(target), 7u);
  // With no resource the call fails before it touches the disk, so no empty file is left under the
  // target name.
  EXPECT_FALSE(windows::resource_to_file(at("none.wav").c_str(), nullptr, nullptr));
  EXPECT_FALSE(stdfs::exists(at("none.wav")));
}

TEST_F(layer_one_files, ShortPathOfAnExistingPathIsThePathItself) {
  EXPECT_STREQ(windows::short_path(at("five.txt").c_str()).c_str(), at("five.txt").c_str());
  // The wrapper hands back its input when there is no short form to be had, unlike the kernel call
  // below, which fails for a missing path.
  EXPECT_STREQ(windows::short_path(at("missing").c_str()).c_str(), at("missing").c_str());
  const std::u16string wide = u"/";
  char16_t small[1];
  // The result has two meanings: if the buffer is too small it is the size needed with the
  // terminator, here 2, and if the text fits it is the length without it, here 1. Callers tell
  // them apart by comparing with the buffer size.
  EXPECT_EQ(GetShortPathNameW(wide.c_str(), small, 1), 2u);  // the size it needs, terminator too
  char16_t out[4];
  EXPECT_EQ(GetShortPathNameW(wide.c_str(), out, 4), 1u);
  EXPECT_EQ(out[0], u'/');
  // A null buffer of size 0 is the usual way to ask for the size, but a missing path gives 0, with
  // the reason in the last error.
  EXPECT_EQ(GetShortPathNameA(at("missing").c_str(), nullptr, 0), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

namespace {

// Both digest tools print the digest first and the file name after it, so the text up to the first
// blank or line end is the digest. Output without either is returned whole.
std::string first_word_of(const std::string& command) {
  const std::string out = test_support::shell_output(command);
  const std::size_t space = out.find_first_of(" \n");
  return space == std::string::npos ? out : out.substr(0, space);
}

}  // namespace

TEST_F(layer_one_files, DigestsOfFilesAgreeWithOpenSslAndMd5sum) {
  // Bigger than one read piece, so the pieces are joined right.
  std::string content;
  // The letters repeat every 23 bytes. No power of two is a multiple of 23, so read pieces of such
  // a size differ from one another, and a piece lost or joined in the wrong order would change the
  // digest.
  for (int i = 0; i < 300000; ++i) content.push_back(static_cast<char>('a' + i % 23));
  std::ofstream(root / "big.bin", std::ios::binary) << content;
  // The digests are computed by this class, while the service in the fixture only declares them,
  // as the end of the test shows.
  windows::zorth::file_system second;
  const std::string whirlpool = second.file_digest(file::path(at("big.bin").c_str()), nullptr).c_str();
  // A Whirlpool digest has 512 bits, which makes 128 hexadecimal digits.
  EXPECT_EQ(whirlpool.size(), 128u);
  // Whirlpool is in OpenSSL's legacy provider. The default one is named too, because naming a
  // provider keeps the default from being loaded by itself. The -r form puts the digest first, as
  // first_word_of needs it.
  const std::string oracle =
      first_word_of("openssl dgst -whirlpool -provider legacy -provider default -r '" + at("big.bin") + "'");
  EXPECT_EQ(whirlpool, oracle);
  EXPECT_EQ(std::string(second.file_md5(file::path(at("big.bin").c_str()), nullptr).c_str()),
            first_word_of("md5sum '" + at("big.bin") + "'"));
  // An unreadable file gives an empty text and not the digest of empty content, so callers have to
  // check for it.
  EXPECT_TRUE(second.file_digest(file::path(at("missing").c_str()), nullptr).is_empty());
  EXPECT_TRUE(second.file_md5(file::path(at("missing").c_str()), nullptr).is_empty());
  // The lowest layer only names the operation.
  EXPECT_THROW(files.file_digest(file::path(at("five.txt").c_str()), nullptr), interface_only_exception);
  // The file is looked for before the operation is refused, so a missing file gives an empty text
  // even in the layer that throws for an existing one.
  EXPECT_TRUE(files.file_digest(file::path(at("missing").c_str()), nullptr).is_empty());
}

TEST_F(layer_one_files, WideFullPathsAndNames) {
  std::u16string full;
  // Blanks in front do not hide the scheme: the text still counts as a web address and is returned
  // with its blanks.
  ASSERT_TRUE(windows::full_path(full, u"  HTTPS://h/x"));
  EXPECT_EQ(full, u"  HTTPS://h/x");
  ASSERT_TRUE(windows::full_path(full, u"/a/b/../c"));
  EXPECT_EQ(full, u"/a/c");

  // The fixed form holds 260 units with the terminator, which leaves 259 for the path.
  char16_t fixed[260];
  ASSERT_TRUE(windows::full_path_260(fixed, u"/a/./b"));
  EXPECT_EQ(std::u16string(fixed), u"/a/b");
  // A full path of 260 units or more does not fit: what fits of the input, and false.
  const std::u16string deep = u"/" + std::u16string(300, u'd');
  EXPECT_FALSE(windows::full_path_260(fixed, deep.c_str()));
  // The input has 301 units. The buffer holds its first 259 and a terminator, so it can be read
  // even after the call has returned false.
  EXPECT_EQ(std::u16string(fixed), deep.substr(0, 259));

  // A null buffer asks for the size: "name.txt" has 8 units and the terminator makes 9. With a
  // buffer the same function returns 0 for success.
  EXPECT_EQ(windows::file_name_of(u"C:\\dir\\name.txt", nullptr), 9);
  char16_t name[2080];
  EXPECT_EQ(windows::file_name_of(u"/dir/name.txt", name), 0);
  EXPECT_EQ(std::u16string(name), u"name.txt");
  EXPECT_EQ(windows::file_name_of(u"C:", name), 0);
  EXPECT_EQ(std::u16string(name), u"");
  EXPECT_EQ(windows::file_name_of(u"bare", name), 0);
  EXPECT_EQ(std::u16string(name), u"bare");
}

TEST_F(layer_one_files, CopyFileKeepsAnExistingDestinationUnlessToldToOverwrite) {
  std::ofstream(root / "d/old.txt") << "old";
  // The destination is the first argument and the source the second; the last one allows
  // overwriting. Here "old.txt" exists, so the copy is refused and its content must survive.
  EXPECT_FALSE(windows::copy_file(at("d/old.txt").c_str(), at("five.txt").c_str(), false));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(std::ifstream(root / "d/old.txt").rdbuf()), {}), "old");
  EXPECT_TRUE(windows::copy_file(at("d/old.txt").c_str(), at("five.txt").c_str(), true));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(std::ifstream(root / "d/old.txt").rdbuf()), {}), "12345");
  // Overwriting is allowed here, so the failure comes from the missing source alone, and no empty
  // destination may be left behind.
  EXPECT_FALSE(windows::copy_file(at("d/new.txt").c_str(), at("missing").c_str(), true));
  EXPECT_FALSE(stdfs::exists(root / "d/new.txt"));
  // Paths of 260 bytes and more are copied as any other.
  const stdfs::path deep = root / std::string(120, 'a') / std::string(120, 'b');
  stdfs::create_directories(deep);
  const std::string target = (deep / "copy.txt").string();
  // The two folders and the file name add 251 bytes to the root. The check makes sure that the
  // root's own length carries the sum past the limit being tested.
  ASSERT_GE(target.size(), 260u);
  EXPECT_TRUE(windows::copy_file(target.c_str(), at("five.txt").c_str(), false));
  EXPECT_EQ(stdfs::file_size(target), 5u);
}

TEST_F(layer_one_files, ModulePathsAreTheExecutablesOwn) {
  // This link leads to the running program; resolving it gives an answer that does not depend on
  // the code under test.
  const std::string executable = stdfs::canonical("/proc/self/exe").string();
  string found;
  files.get_module_path(nullptr, found);
  EXPECT_STREQ(found.c_str(), executable.c_str());
  // No framework module is loaded apart from the executable: both paths name it.
  EXPECT_TRUE(files.module_path().is_empty());
  // The stored paths stay empty until this call fills them, so it has to come before anyone reads
  // module_path or framework_module_path.
  ASSERT_TRUE(files.update_module_paths());
  EXPECT_STREQ(files.module_path().c_str(), executable.c_str());
  EXPECT_STREQ(files.framework_module_path().c_str(), executable.c_str());
}

TEST_F(layer_one_files, LastWriteTimeIsAWindowsFileTimeOfLocalFiles) {
  file::file_status status;
  ASSERT_TRUE(files.get_status(at("five.txt").c_str(), status));
  // Only the modification time is changed, to a whole number of seconds, so the expected tick
  // count below is exact.
  status.m_mtime = datetime::time(int64{1000000000});
  ASSERT_TRUE(files.set_status(at("five.txt").c_str(), status).succeeded());
  uint64 ticks = 0;
  ASSERT_TRUE(files.last_write_time(ticks, file::path(at("five.txt").c_str())));
  // 100-nanosecond ticks since 1601: 2001-09-09 01:46:40 UTC.
  EXPECT_EQ(ticks, (1000000000ull + 11644473600ull) * 10000000ull);
  uint64 untouched = 7;
  // A failed query returns false and leaves the caller's value as it was, like the other
  // write-time query above.
  EXPECT_FALSE(files.last_write_time(untouched, file::path(at("missing").c_str())));
  EXPECT_EQ(untouched, 7u);
  // The platform-neutral service has no answer of its own.
  file::system neutral;
  EXPECT_THROW(neutral.last_write_time(ticks, file::path(at("five.txt").c_str())), interface_only_exception);
}
