// The file service: opening local and ZIP files, whole-file reads and commits, copy, move,
// delete, trash and generated names.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "filesystem/file_system.h"
#include "object_model/exception/file_exception.h"
#include "object_model/memory/memory.h"
#include "streams/file.h"
#include "values/var.h"

namespace stdfs = std::filesystem;

namespace {

// Reads the bytes as they are. A file that does not open gives an empty string.
std::string read(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class file_service : public ::testing::Test {
protected:
  void SetUp() override {
    root = stdfs::temp_directory_path() / ("zelq-service-" + std::to_string(getpid()));
    stdfs::remove_all(root);
    stdfs::create_directories(root / "d");
    const char* data = std::getenv("XDG_DATA_HOME");
    // Copied, as setenv may make the pointer from getenv invalid. No value at all is kept apart
    // from an empty one, so that TearDown can remove a variable that was not set before.
    saved_data = data != nullptr ? std::optional<std::string>(data) : std::nullopt;
    // The trash is found through this variable, so files trashed here land in data/Trash under the
    // root and not in the user's own trash.
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  }
  void TearDown() override {
    if (saved_data) {
      setenv("XDG_DATA_HOME", saved_data->c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
    stdfs::remove_all(root);
  }
  file::path at(const char* relative) const { return file::path(string((root / relative).c_str())); }

  stdfs::path root;
  std::optional<std::string> saved_data;
  file::system files;
};

TEST_F(file_service, PutContentsCommitsWholeOrLeavesTheOldFile) {
  const file::path target = at("d/settings.json");
  ASSERT_TRUE(files.put_contents(target, string("{\"old\":1}"), nullptr));
  EXPECT_EQ(read(root / "d/settings.json"), "{\"old\":1}");
  // A write that the file-size limit cuts short (as a full disk would) must not commit.
  std::signal(SIGXFSZ, SIG_IGN);
  // With SIGXFSZ ignored, a write past the limit fails with an error; by default the signal would
  // end the process.
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // Lowers the soft limit alone, since an ordinary process cannot raise a hard limit again. 4096
  // bytes is far less than the 100000 to be written.
  small.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &small);
  const std::string big(100000, 'x');
  const bool committed = files.put_contents(target, big.data(), static_cast<int64>(big.size()), nullptr);
  // Put back before any check, because the limit holds for the whole process and would cut short
  // other files as well.
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_FALSE(committed);
  EXPECT_EQ(read(root / "d/settings.json"), "{\"old\":1}");
  int left = 0;
  // Adds one for each name other than settings.json.
  for (const auto& entry : stdfs::directory_iterator(root / "d")) left += entry.path().filename() != "settings.json";
  EXPECT_EQ(left, 0);  // no temporary left behind
  // A folder in the way is reported, not replaced.
  stdfs::create_directories(root / "d/folder");
  EXPECT_FALSE(files.put_contents(at("d/folder"), string("x"), nullptr));
  EXPECT_TRUE(stdfs::is_directory(root / "d/folder"));
}

TEST_F(file_service, WholeFileReadsHandleByteOrderMarks) {
  struct {
    const char* name;
    // A std::string with a given length, because the UTF-16 rows hold zero bytes. U+00E9 is E9 00
    // in little-endian and 00 E9 in big-endian order; both come back as the UTF-8 bytes C3 A9.
    std::string bytes;
    const char* text;
  } rows[] = {
      {"plain", "abc", "abc"},
      {"utf8", "\xEF\xBB\xBFh\xC3\xA9", "h\xC3\xA9"},
      {"utf16le", std::string("\xFF\xFEh\0\xE9\0", 6), "h\xC3\xA9"},
      {"utf16be", std::string("\xFE\xFF\0h\0\xE9", 6), "h\xC3\xA9"},
      {"ff3c", "\xFF<x>", "\xFF<x>"},  // not a byte-order mark
  };
  for (const auto& row : rows) {
    std::ofstream(root / row.name, std::ios::binary) << row.bytes;
    EXPECT_STREQ(files.as_string(at(row.name), nullptr).c_str(), row.text) << row.name;
  }
  // A missing file reads as empty text and does not throw; length, further down, is what tells it
  // from an empty file.
  EXPECT_TRUE(files.as_string(at("missing"), nullptr).is_empty());
  // A file URL names the local file; its host may only be this machine.
  const std::string plain = (root / "plain").string();
  for (const std::string& url : {"file://" + plain, "file://localhost" + plain}) {
    EXPECT_STREQ(files.as_string(file::path(url.c_str()), nullptr).c_str(), "abc") << url;
  }
  // The first address has no file behind it. The second has a path that does exist here, but its
  // host is another machine, so the file must not be read.
  for (const std::string& url : {"file://" + (root / "missing").string(), "file://elsewhere" + plain}) {
    EXPECT_TRUE(files.as_string(file::path(url.c_str()), nullptr).is_empty()) << url;
  }
  EXPECT_EQ(files.length(at("plain"), nullptr), 3);
  // -1 is no possible length, so a missing file cannot be taken for an empty one.
  EXPECT_EQ(files.length(at("missing"), nullptr), -1);
}

TEST_F(file_service, OpensZipEntriesAndLocalFilesByPath) {
  stdfs::create_directories(root / "src/dir");
  std::ofstream(root / "src/dir/y.txt") << "inside the archive";
  // Needs the zip program on the machine. Changing into src first makes the entry names start at
  // "dir/".
  const std::string make = "cd " + (root / "src").string() + " && zip -qr ../x.zip dir";
  ASSERT_EQ(std::system(make.c_str()), 0);
  // The colon parts the archive's path from the name of the entry inside it.
  const file::path entry = at("x.zip:dir/y.txt");
  EXPECT_TRUE(files.exists(entry, nullptr));
  EXPECT_FALSE(files.exists(at("x.zip:dir/none.txt"), nullptr));
  EXPECT_STREQ(files.as_string(entry, nullptr).c_str(), "inside the archive");
  // The unpacked size, that is the 18 characters of the text, not the bytes stored in the archive.
  EXPECT_EQ(files.length(entry, nullptr), 18);
  result_pointer why;
  // An entry opens for reading alone: asking to write gives no file, and the reason is in the
  // result.
  EXPECT_TRUE(files.get_file(at("x.zip:dir/y.txt"), file::open_write, nullptr, &why).is_null());
  EXPECT_TRUE(why.failed());
  // Web and matter addresses are not reachable without an HTTP client, and say so.
  result_pointer web;
  EXPECT_TRUE(files.get_file(file::path("matter://img/x.png"), file::open_read, nullptr, &web).is_null());
  EXPECT_TRUE(web.failed());
}

TEST_F(file_service, CopyNeverLosesTheDestinationOrCopiesOntoItself) {
  std::ofstream(root / "d/report.txt") << "report";
  std::ofstream(root / "d/keep.txt") << "keep";
  // The destination comes first and the source second. The source is missing here, so the
  // destination must not be emptied before the source is known to open.
  EXPECT_TRUE(files.copy(at("d/keep.txt"), at("d/missing.txt"), false, 2, nullptr).failed());
  EXPECT_EQ(read(root / "d/keep.txt"), "keep");
  // Opening the destination for writing would empty the source before a byte of it was read, so a
  // copy onto itself is refused.
  EXPECT_TRUE(files.copy(at("d/report.txt"), at("d/report.txt"), false, 2, nullptr).failed());
  EXPECT_EQ(read(root / "d/report.txt"), "report");
  EXPECT_TRUE(files.copy(at("d/keep.txt"), at("d/report.txt"), true, 2, nullptr).failed());  // fail if exists
  EXPECT_EQ(read(root / "d/keep.txt"), "keep");

  // The folder already holds report.txt, so the copy gets a new name: the full old name, "-copy-",
  // the first free number, and the extension once more after a dash.
  const file::path copy = files.copy_into(at("d"), at("d/report.txt"), nullptr);
  EXPECT_EQ(std::string(copy.c_str()), (root / "d/report.txt-copy-1-txt").string());
  EXPECT_EQ(read(root / "d/report.txt-copy-1-txt"), "report");
  // Number 1 was taken by the copy before, so this one gets 2.
  EXPECT_EQ(std::string(files.copy_numbered(at("d/report.txt"), nullptr).c_str()),
            (root / "d/report.txt-copy-2-txt").string());
  stdfs::create_directories(root / "d/f/sub");
  std::ofstream(root / "d/f/a.txt") << "a";
  std::ofstream(root / "d/f/sub/b.txt") << "b";
  // The name "f" has no extension, so nothing follows the number; the whole tree under it is
  // copied.
  EXPECT_EQ(std::string(files.copy_numbered(at("d/f"), nullptr).c_str()), (root / "d/f-copy-1").string());
  EXPECT_EQ(read(root / "d/f-copy-1/a.txt"), "a");
  EXPECT_EQ(read(root / "d/f-copy-1/sub/b.txt"), "b");
  // A copy that cannot be made answers no name.
  EXPECT_TRUE(files.copy_numbered(at("d/none"), nullptr).is_empty());
  // The failed copy leaves nothing under the name it would have had.
  EXPECT_FALSE(stdfs::exists(root / "d/none-copy-1"));
  // The folder "e" does not exist yet, so the call has to make it.
  const file::path elsewhere = files.copy_into(at("e"), at("d/report.txt"), nullptr);
  EXPECT_EQ(read(elsewhere.c_str()), "report");
}

TEST_F(file_service, FoldersAndArchivesAreCopiedAsTheModeSays) {
  // The empty folder is what tells modes 1 and 2 apart when an archive is unpacked below.
  stdfs::create_directories(root / "f/sub/empty");
  std::ofstream(root / "f/a.txt") << "a";
  std::ofstream(root / "f/sub/b.txt") << "b";
  ASSERT_TRUE(files.copy(at("g"), at("f"), false, 1, nullptr).succeeded());
  EXPECT_EQ(read(root / "g/a.txt"), "a");
  EXPECT_EQ(read(root / "g/sub/b.txt"), "b");
  // For a real folder mode 1 brings the empty folders along, unlike mode 1 for an archive.
  EXPECT_TRUE(stdfs::is_directory(root / "g/sub/empty"));
  // With fail-if-exists the files already there stay and the copy says it failed.
  std::ofstream(root / "g/a.txt") << "changed";
  EXPECT_TRUE(files.copy(at("g"), at("f"), true, 1, nullptr).failed());
  EXPECT_EQ(read(root / "g/a.txt"), "changed");
  // Never into itself.
  EXPECT_TRUE(files.copy(at("f/sub/again"), at("f"), false, 1, nullptr).failed());
  // The refusal comes before anything is made; otherwise the copy could meet its own output as
  // further input.
  EXPECT_FALSE(stdfs::exists(root / "f/sub/again"));

  // With -r, zip stores entries for folders too, the empty one among them, and mode 2 relies on
  // that entry.
  const std::string make = "cd " + (root / "f").string() + " && zip -qr ../pack.zip a.txt sub";
  ASSERT_EQ(std::system(make.c_str()), 0);
  // Mode 0: the archive is one file.
  ASSERT_TRUE(files.copy(at("copied.zip"), at("pack.zip"), false, 0, nullptr).succeeded());
  EXPECT_EQ(read(root / "copied.zip"), read(root / "pack.zip"));
  // Mode 1: its files come out, with the folders they need and no empty ones.
  ASSERT_TRUE(files.copy(at("out1"), at("pack.zip"), false, 1, nullptr).succeeded());
  EXPECT_EQ(read(root / "out1/a.txt"), "a");
  EXPECT_EQ(read(root / "out1/sub/b.txt"), "b");
  EXPECT_FALSE(stdfs::exists(root / "out1/sub/empty"));
  // Mode 2: every folder of the archive too.
  ASSERT_TRUE(files.copy(at("out2"), at("pack.zip"), false, 2, nullptr).succeeded());
  EXPECT_EQ(read(root / "out2/sub/b.txt"), "b");
  EXPECT_TRUE(stdfs::is_directory(root / "out2/sub/empty"));
}

TEST_F(file_service, MoveRenameDeleteAndNames) {
  std::ofstream(root / "d/a") << "a";
  std::ofstream(root / "d/b") << "b";
  // A name that is taken is never replaced: the move fails and both files stay.
  EXPECT_TRUE(files.move(at("d/b"), at("d/a"), nullptr).failed());
  EXPECT_EQ(read(root / "d/a"), "a");
  EXPECT_EQ(read(root / "d/b"), "b");
  EXPECT_TRUE(files.rename_in_folder(at("d/b"), at("d/a"), nullptr).failed());
  EXPECT_EQ(read(root / "d/b"), "b");
  // Frees the name "b", so that the same move that failed above can now succeed.
  ASSERT_TRUE(files.delete_file(at("d/b"), nullptr).succeeded());
  EXPECT_TRUE(files.move(at("d/b"), at("d/a"), nullptr).succeeded());
  EXPECT_EQ(read(root / "d/b"), "a");
  EXPECT_FALSE(stdfs::exists(root / "d/a"));
  // The new name lies in another folder, so this would be a move and not a rename; it is refused
  // and the file stays.
  EXPECT_TRUE(files.rename_in_folder(at("other/b"), at("d/b"), nullptr).failed());
  EXPECT_TRUE(stdfs::exists(root / "d/b"));
  // Deleting a file that is not there counts as success.
  EXPECT_TRUE(files.delete_file(at("d/none"), nullptr).succeeded());
  EXPECT_TRUE(files.delete_file(at("d/b"), nullptr).succeeded());
  EXPECT_FALSE(stdfs::exists(root / "d/b"));

  std::ofstream(root / "d/old-1.txt") << "1";
  std::ofstream(root / "d/new-1.txt") << "taken";
  // old-1.txt would become new-1.txt, which exists, so the call reports failure.
  EXPECT_TRUE(files.replace_in_names(at("d"), "old", "new", nullptr).failed());
  EXPECT_EQ(read(root / "d/new-1.txt"), "taken");  // never replaced silently

  file::path p("/x/d.x/name");
  // The last name has no extension, and the dot in the folder "d.x" must not be taken for the
  // start of one, so ".ext" is added at the end.
  files.replace_extension(p, "ext");
  EXPECT_STREQ(p.c_str(), "/x/d.x/name.ext");
  EXPECT_STREQ(files.with_extension(file::path("/x/a.txt"), "md").c_str(), "/x/a.md");
  // An empty extension takes the dot away as well.
  EXPECT_STREQ(files.with_extension(file::path("/x/a.txt"), "").c_str(), "/x/a");
  EXPECT_STREQ(files.with_extension(file::path("/x/a"), "").c_str(), "/x/a");
  // The method puts in the dot itself, so an extension given with one ends up with two.
  EXPECT_STREQ(files.with_extension(file::path("/x/a"), ".png").c_str(), "/x/a..png");
  // A slash at the end makes no difference to the comparison.
  EXPECT_EQ(files.compare(file::path("/A/"), file::path("/A")), 0);
  EXPECT_NE(files.compare(file::path("/A"), file::path("/a")), 0);  // paths are case-sensitive here
  // A temporary file's path stays in the temporary folder.
  const std::string temp = stdfs::path(files.temp_file_path("x").c_str()).parent_path().string();
  ASSERT_FALSE(temp.empty());
  EXPECT_STREQ(files.temp_file_path("sub/report.txt").c_str(), (temp + "/sub/report.txt").c_str());
  // Refused are an empty name, an absolute path, paths that climb out (sub/../../x goes down one
  // level and up two), a name with a colon, and the folder itself.
  for (const char* outside : {"", "/etc/passwd", "../x", "sub/../../x", "c:x", "."})
    EXPECT_TRUE(files.temp_file_path(outside).is_empty()) << outside;

  file::listing l;
  for (const char* name : {"log07.txt", "log12.txt", "logx.txt", "other.txt"}) l.add(file::path(name));
  // log07 counts as 7 and log12 as 12, so the answer is 12. The call also changes the list: it
  // drops logx.txt, which has the prefix but no number, yet keeps other.txt, which lacks the
  // prefix.
  EXPECT_EQ(files.max_numbered_index("log", l), 12);
  EXPECT_EQ(l.get_size(), 3);  // logx.txt went
  file::listing empty;
  // With no numbered name the answer is -1, since 0 is itself a possible index.
  EXPECT_EQ(files.max_numbered_index("log", empty), -1);
}

TEST_F(file_service, TrashWritesARestorableRecord) {
  std::ofstream(root / "d/gone.txt") << "bytes";
  std::ofstream(root / "d/second") << "2";
  ASSERT_TRUE(files.trash(at("d/gone.txt"), nullptr));
  EXPECT_FALSE(stdfs::exists(root / "d/gone.txt"));
  EXPECT_EQ(read(root / "data/Trash/files/gone.txt"), "bytes");
  const std::string info = read(root / "data/Trash/info/gone.txt.trashinfo");
  // The date is left out of the comparison because it depends on the clock.
  EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + (root / "d/gone.txt").string() + "\nDeletionDate="));
  // A second file of the same name never replaces the first one in the trash.
  std::ofstream(root / "d/gone.txt") << "newer";
  ASSERT_TRUE(files.trash(at("d/gone.txt"), nullptr));
  EXPECT_EQ(read(root / "data/Trash/files/gone.txt"), "bytes");
  // The number goes after the whole name, extension included.
  EXPECT_EQ(read(root / "data/Trash/files/gone.txt.2"), "newer");
  // The record's path is a URI path: "~" and "/" stay, a space and "%" are escaped.
  std::ofstream(root / "d/a b~%.txt") << "odd";
  ASSERT_TRUE(files.trash(at("d/a b~%.txt"), nullptr));
  // The record's own file name keeps the space and the "%" as they are; the escaping applies to
  // the path written inside it.
  const std::string odd = read(root / "data/Trash/info/a b~%.txt.trashinfo");
  EXPECT_NE(odd.find("/d/a%20b~%25.txt\nDeletionDate="), std::string::npos) << odd;
  EXPECT_FALSE(files.trash(file::path("relative/name"), nullptr));
}

TEST_F(file_service, TimeSquareRollsOverAndAFullTreeThrows) {
  const file::path base = at("ts");
  // Three levels mean two folders and a file, each with a two-digit number: ts/00/00/X00S. The
  // call also creates the file, so the next call has to move on to X01S.
  EXPECT_EQ(std::string(files.next_time_square_path(nullptr, base, 3, "X", "S").c_str()), (root / "ts/00/00/X00S").string());
  EXPECT_EQ(std::string(files.next_time_square_path(nullptr, base, 3, "X", "S").c_str()), (root / "ts/00/00/X01S").string());
  // 98 more calls use up the numbers 02 to 99 of this folder.
  for (int n = 2; n < 100; ++n) files.next_time_square_path(nullptr, base, 3, "X", "S");
  EXPECT_TRUE(stdfs::exists(root / "ts/00/00/X99S"));
  // Two digits end at 99, so the hundred-and-first call carries over to folder 01 and starts again
  // at 00.
  EXPECT_EQ(std::string(files.next_time_square_path(nullptr, base, 3, "X", "S").c_str()), (root / "ts/00/01/X00S").string());
  // a99 of a two-level tree goes to the next folder; when every folder is full the call throws
  stdfs::create_directories(root / "next/00");
  // Adding 100 and dropping the first digit pads to two digits: 7 gives 107 and then "07".
  for (int n = 0; n < 100; ++n) std::ofstream(root / "next/00" / ("a" + std::to_string(100 + n).substr(1)));
  EXPECT_EQ(std::string(files.next_time_square_path(nullptr, at("next"), 2, "a", "").c_str()), (root / "next/01/a00").string());
  const file::path small = at("small");
  for (int folder = 0; folder < 100; ++folder) stdfs::create_directories(root / "small" / std::to_string(100 + folder).substr(1));
  // Files go into folder 99 alone, and 00 to 98 stay empty. The call throws all the same, so the
  // highest folder decides and free places in lower ones are not looked for.
  for (int n = 0; n < 100; ++n) std::ofstream(root / "small/99" / ("a" + std::to_string(100 + n).substr(1)));
  EXPECT_THROW(files.next_time_square_path(nullptr, small, 2, "a", ""), file::exception);
}

}  // namespace

TEST_F(file_service, AppendsJsonAndTheReadOnlyState) {
  EXPECT_TRUE(files.add_contents(at("new/log.txt"), "one", nullptr));  // made with its folder
  EXPECT_TRUE(files.add_contents(at("new/log.txt"), "two", nullptr));
  // Outside the unnamed namespace the read of unistd.h is a candidate too; the single path
  // argument selects the helper above.
  EXPECT_EQ(read(root / "new/log.txt"), "onetwo");
  EXPECT_FALSE(files.add_contents(at("d"), "x", nullptr));  // a folder takes no bytes

  // No file gives a var that is still new, which differs from the failed result for broken text
  // below.
  EXPECT_TRUE(files.as_json(at("missing.json"), nullptr).is_new());
  std::ofstream(root / "bad.json") << "{\"a\": ";
  // Text that is no JSON reads as a failed result, never as a value a file could hold.
  const var bad = files.as_json(at("bad.json"), nullptr);
  EXPECT_TRUE(bad.is_failed_result());
  std::ofstream(root / "one.json") << "1";
  // A bare number is valid JSON, so even the value 1 must not be mistaken for a failure.
  EXPECT_FALSE(files.as_json(at("one.json"), nullptr).is_failed_result());
  // The byte-order mark in front is skipped before the text is parsed.
  std::ofstream(root / "good.json") << "\xEF\xBB\xBF{\"a\": 2}";
  const var good = files.as_json(at("good.json"), nullptr);
  ASSERT_EQ(good.get_type(), var::type_propset);

  // A file that does not exist counts as read-only.
  EXPECT_TRUE(files.is_read_only(at("missing")));
  EXPECT_FALSE(files.is_read_only(at("good.json")));
  // Replaces all permission bits, so that the owner can read the file but no longer write it.
  stdfs::permissions(root / "good.json", stdfs::perms::owner_read);
  if (geteuid() != 0) {
    EXPECT_TRUE(files.is_read_only(at("good.json")));  // root may write anything
  }
}
