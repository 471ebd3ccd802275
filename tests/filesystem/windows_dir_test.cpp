// The layer-one folder service: folder parts, the containing-folder test, drive folding, trash.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "os/windows/dir.h"
#include "platform/kernel/kernel.h"

namespace {

namespace stdfs = std::filesystem;

}  // namespace

TEST(layer_one_dir, FolderOfAndDriveFolding) {
  windows::dir dirs;
  const std::pair<const char*, const char*> folders[] = {
      {"/a/b/c.txt", "/a/b"}, {"/a/b//", "/a"}, {"a\\b", "a"}, {"name", ""}, {"/x", "/"}, {"", ""}};
  for (const auto& [text, folder] : folders) {
    EXPECT_STREQ(dirs.folder_of(file::path(text)).c_str(), folder) << text;
  }
  const std::pair<const char*, const char*> folded[] = {{"C:\\Program Files\\zelq", "_C\\Program Files\\zelq"},
                                                       {"/opt/zelq", "/opt/zelq"},
                                                       {"x/D:/apps", "x/_D/apps"}};
  for (const auto& [text, result] : folded) {
    EXPECT_STREQ(windows::drive_folded(text).c_str(), result) << text;
  }
}

TEST(layer_one_dir, ParentIsTestsTheHoldingFolderAndCachesTheAnswer) {
  const stdfs::path root = stdfs::temp_directory_path() / ("zelq-parent-" + std::to_string(getpid()));
  stdfs::remove_all(root);
  stdfs::create_directories(root / "d");
  windows::dir dirs;
  for (const char* bare : {"", "///", "name", "name/"}) EXPECT_TRUE(dirs.parent_is(file::path(bare), nullptr)) << bare;
  EXPECT_TRUE(dirs.parent_is(file::path((root / "d/x.txt").c_str()), nullptr));
  SetLastError(0);
  EXPECT_FALSE(dirs.parent_is(file::path((root / "missing/x.txt").c_str()), nullptr));
  const DWORD error = GetLastError();
  EXPECT_NE(error, 0u);
  file::dir::system::is_dir cached;
  ASSERT_TRUE(dirs.m_is_dir_map.lookup(file::path((root / "missing").c_str()), cached));
  EXPECT_FALSE(cached.answer);
  EXPECT_EQ(cached.last_error, error);
  // The folder appearing later does not change a fresh cached answer; the error comes back too.
  stdfs::create_directories(root / "missing");
  SetLastError(0);
  EXPECT_FALSE(dirs.parent_is(file::path((root / "missing/y.txt").c_str()), nullptr));
  EXPECT_EQ(GetLastError(), error);
  stdfs::remove_all(root);
}

TEST(layer_one_dir, TrashThatIsNotTrashKeepsTheFolderUnderAStampedFolder) {
  windows::dir dirs;
  EXPECT_TRUE(dirs.trash_that_is_not_trash(file::path("relative/x.txt")).is_empty());
  EXPECT_TRUE(dirs.trash_that_is_not_trash(file::path()).is_empty());
  const std::string trash = dirs.trash_that_is_not_trash(file::path("/srv/data/x.txt")).c_str();
  const std::string root = dirs.trash_root().c_str();
  ASSERT_EQ(trash.compare(0, root.size(), root), 0) << trash;
  // root / "YYYY-MM-DD hh-mm-ss" / srv/data
  const std::string rest = trash.substr(root.size());
  ASSERT_EQ(rest.size(), 1 + 19 + 9) << rest;
  EXPECT_EQ(rest.substr(20), "/srv/data");
  EXPECT_EQ(rest[5], '-');
  EXPECT_EQ(rest[11], ' ');
}
