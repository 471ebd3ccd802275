// The layer-one folder service: folder parts, the containing-folder test, drive folding, trash.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "filesystem/listing.h"
#include "os/windows/dir.h"
#include "platform/kernel/kernel.h"

namespace {

namespace stdfs = std::filesystem;

}  // namespace

// The folder is found by cutting text; the disk is not asked. Separators at the end are not a name
// of their own, so "/a/b//" loses them together with "b" and gives "/a". A backslash separates as
// a slash does. "/x" gives "/" while "name" gives an empty text, which keeps the root apart from
// having no folder at all.
TEST(layer_one_dir, FolderOfAndDriveFolding) {
  windows::dir dirs;
  const std::pair<const char*, const char*> folders[] = {
      {"/a/b/c.txt", "/a/b"}, {"/a/b//", "/a"}, {"a\\b", "a"}, {"name", ""}, {"/x", "/"}, {"", ""}};
  for (const auto& [text, folder] : folders) {
    EXPECT_STREQ(dirs.folder_of(file::path(text)).c_str(), folder) << text;
  }
  // A drive's colon becomes an underscore in front of its letter, so "C:" turns into "_C", also in
  // the middle of a path as in "x/D:/apps". Separators are kept as written and a path without a
  // drive comes back unchanged.
  const std::pair<const char*, const char*> folded[] = {{"C:\\Program Files\\zelq", "_C\\Program Files\\zelq"},
                                                       {"/opt/zelq", "/opt/zelq"},
                                                       {"x/D:/apps", "x/_D/apps"}};
  for (const auto& [text, result] : folded) {
    EXPECT_STREQ(windows::drive_folded(text).c_str(), result) << text;
  }
}

TEST(layer_one_dir, ParentIsTestsTheHoldingFolderAndCachesTheAnswer) {
  // The process id in the name keeps two runs at the same time out of each other's folders.
  const stdfs::path root = stdfs::temp_directory_path() / ("zelq-parent-" + std::to_string(getpid()));
  stdfs::remove_all(root);
  stdfs::create_directories(root / "d");
  windows::dir dirs;
  // A path with nothing before its name has no holding folder that could be missing, so the answer
  // is true instead of a failed lookup.
  for (const char* bare : {"", "///", "name", "name/"}) EXPECT_TRUE(dirs.parent_is(file::path(bare), nullptr)) << bare;
  EXPECT_TRUE(dirs.parent_is(file::path((root / "d/x.txt").c_str()), nullptr));
  // Cleared first, so that a value other than zero afterwards can only have been set by the
  // failing call.
  SetLastError(0);
  EXPECT_FALSE(dirs.parent_is(file::path((root / "missing/x.txt").c_str()), nullptr));
  // Read at once, before another call can overwrite the thread's last error.
  const DWORD error = GetLastError();
  EXPECT_NE(error, 0u);
  file::dir::system::is_dir cached;
  // The cache key is the holding folder "missing", not the file asked about, so questions about
  // different files in one folder share one answer. The entry stores the error beside the answer
  // so that both can be given again.
  ASSERT_TRUE(dirs.m_is_dir_map.lookup(file::path((root / "missing").c_str()), cached));
  EXPECT_FALSE(cached.answer);
  EXPECT_EQ(cached.last_error, error);
  // The folder appearing later does not change a fresh cached answer; the error comes back too.
  stdfs::create_directories(root / "missing");
  // With the error at zero again, finding the old value below shows that it was put back from the
  // cache.
  SetLastError(0);
  // "y.txt" was never asked about, yet it meets the entry that "x.txt" left for the same folder
  // and gets false although the folder is there by now.
  EXPECT_FALSE(dirs.parent_is(file::path((root / "missing/y.txt").c_str()), nullptr));
  EXPECT_EQ(GetLastError(), error);
  stdfs::remove_all(root);
}

TEST(layer_one_dir, TrashThatIsNotTrashKeepsTheFolderUnderAStampedFolder) {
  windows::dir dirs;
  // Without a full path there is no place to rebuild under the trash root, so a relative or empty
  // name gives an empty path, which callers have to check for.
  EXPECT_TRUE(dirs.trash_that_is_not_trash(file::path("relative/x.txt")).is_empty());
  EXPECT_TRUE(dirs.trash_that_is_not_trash(file::path()).is_empty());
  const std::string trash = dirs.trash_that_is_not_trash(file::path("/srv/data/x.txt")).c_str();
  const std::string root = dirs.trash_root().c_str();
  ASSERT_EQ(trash.compare(0, root.size(), root), 0) << trash;
  // root / "YYYY-MM-DD hh-mm-ss" / srv/data
  const std::string rest = trash.substr(root.size());
  // One separator, 19 characters of stamp and the 9 of "/srv/data" make 29. The file's own name
  // "x.txt" is not part of the result, which is a folder.
  ASSERT_EQ(rest.size(), 1 + 19 + 9) << rest;
  EXPECT_EQ(rest.substr(20), "/srv/data");
  // Position 0 holds the separator and 1 to 4 the year, so the first dash stands at 5 and the
  // blank between day and hour at 11.
  EXPECT_EQ(rest[5], '-');
  EXPECT_EQ(rest[11], ' ');
}

namespace {

// Each entry as text, folder flag, size and relative part, so two listings compare whole.
std::vector<std::string> described(const file::listing& l) {
  std::vector<std::string> out;
  for (int i = 0; i < l.get_size(); ++i) {
    const file::path& p = l.element_at(i);
    // The entries stay in listing order, so comparing two results also compares the order in which
    // the folders were walked.
    out.push_back(std::string(p.c_str()) + " " + std::to_string(p.folder_flag()) + " " + std::to_string(p.size()) +
                  " " + std::string(p.c_str() + p.relative_start()));
  }
  return out;
}

}  // namespace

TEST(layer_one_dir, LocalListingsWalkTheFolderSearchAsTheBaseListsThem) {
  const stdfs::path root = stdfs::temp_directory_path() / ("zelq-find-ls-" + std::to_string(getpid()));
  const stdfs::path outside = root.string() + "-outside";
  stdfs::create_directories(root / "sub/deeper");
  stdfs::create_directories(outside);
  std::ofstream(root / "a.txt") << "123";
  std::ofstream(root / "sub/b.TXT") << "12345";
  std::ofstream(root / "sub/deeper/noext") << "";
  std::ofstream(outside / "escaped.txt") << "x";
  // A link to a folder beside the root: it is listed under its own name but must not be entered,
  // or "escaped.txt" would turn up in the recursive cases.
  stdfs::create_directory_symlink(outside, root / "out");
  windows::dir dirs;
  file::dir::system base;
  const struct {
    bool recursive, files, folders;
    const char* pattern;
    std::size_t count;
  } cases[] = {{false, true, true, nullptr, 3}, {true, true, true, nullptr, 6},
               {true, true, false, "*.txt", 2},  {true, false, true, nullptr, 2},
               {true, true, true, "*.*", 6}};
  // The full walk finds a.txt, out, sub, sub/b.TXT, sub/deeper and sub/deeper/noext, six in all.
  // "*.txt" also takes b.TXT, so case is ignored, and "*.*" also takes names without a dot.
  // Folders alone are two, because the link is not counted as one.
  for (const auto& c : cases) {
    file::listing mine, theirs;
    // ls fills the listing it is handed, so each service needs its own, prepared with the same
    // request and patterns.
    for (file::listing* l : {&mine, &theirs}) {
      l->set_request(file::path(string(root.c_str())), c.recursive, c.files, c.folders);
      if (c.pattern != nullptr) l->m_patterns.add(string(c.pattern));
    }
    dirs.ls(nullptr, mine);
    base.ls(nullptr, theirs);
    EXPECT_EQ(described(mine), described(theirs)) << c.recursive << c.files << c.folders;
    EXPECT_EQ(described(mine).size(), c.count);
    for (const std::string& entry : described(mine)) EXPECT_EQ(entry.find("escaped"), std::string::npos);
  }
  file::listing missing;
  missing.set_request(file::path(string((root / "missing").c_str())), false);
  // A missing folder does not throw: the listing stays empty, and only m_status tells it from a
  // folder that has nothing in it.
  EXPECT_EQ(dirs.ls(nullptr, missing).get_size(), 0);
  EXPECT_EQ(missing.m_status, 2);
  stdfs::remove_all(root);
  stdfs::remove_all(outside);
}
