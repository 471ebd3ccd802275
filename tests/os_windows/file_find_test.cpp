// The folder search: patterns, the one-match walk, dots, roots and entry details.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "os/windows/file_find.h"

namespace {

namespace fs = std::filesystem;

// Fills a temporary folder before each test and walks it with the folder search, comparing names,
// paths, titles and times with what the file system reports. A search starts with find_file, which
// only says whether something matches; find_next_file must then be called before an entry can be
// read. TearDown removes the folder again.
struct FileFind : ::testing::Test {
  void SetUp() override {
    dir = fs::temp_directory_path() / ("zelq_find_" + std::to_string(getpid()));
    // The entries cover the naming cases the patterns depend on: a folder, names with an
    // extension, a name without a dot and one that starts with a dot.
    fs::create_directories(dir / "sub");
    std::ofstream(dir / "a.txt") << "12345";
    std::ofstream(dir / "b.log") << "x";
    std::ofstream(dir / "noext") << "";
    std::ofstream(dir / ".profile") << "";
  }
  void TearDown() override { fs::remove_all(dir); }

  // Every name the walk reads, in the documented calling order.
  std::set<std::string> walk(const std::string& pattern) {
    std::set<std::string> names;
    windows::file_find find;
    if (!find.find_file(pattern.c_str())) return names;
    bool more = true;
    while (more) {
      // The step moves to an entry and returns whether another one follows, so the name is read
      // even after false. Leaving the loop before the insert would lose the last entry, and with a
      // single match the only one.
      more = find.find_next_file();
      names.insert(find.get_file_name().c_str());
    }
    return names;
  }

  fs::path dir;
};

// Matching follows Windows: letter case is ignored, so "*.TXT" takes a.txt, and a final ".*" also
// fits a name without a dot, so "noext.*" takes noext.
TEST_F(FileFind, PatternsSelectEntriesAndStarDotStarTakesNamesWithoutADot) {
  const struct {
    const char* pattern;
    std::set<std::string> names;
  } cases[] = {
      {"*.*", {".", "..", ".profile", "a.txt", "b.log", "noext", "sub"}},
      {"*.TXT", {"a.txt"}},
      {"?.log", {"b.log"}},
      {"noext.*", {"noext"}},
      {"*ext", {"noext"}},
  };
  for (const auto& c : cases) EXPECT_EQ(walk((dir / c.pattern).string()), c.names) << c.pattern;
}

TEST_F(FileFind, NoMatchFailsWithTheSearchError) {
  windows::file_find find;
  SetLastError(0);
  EXPECT_FALSE(find.find_file((dir / "*.none").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(find.find_file((dir / "missing/*.*").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // After a failed search there is no current entry: the step and the time return false and the
  // name is empty.
  EXPECT_FALSE(find.find_next_file());
  EXPECT_TRUE(find.get_file_name().is_empty());
  datetime::time when;
  EXPECT_FALSE(find.get_last_write_time(when));
}

TEST_F(FileFind, OneMatchIsReadAfterTheFalseNextStep) {
  windows::file_find find;
  ASSERT_TRUE(find.find_file((dir / "a.*").c_str()));
  EXPECT_TRUE(find.get_file_name().is_empty());  // no current entry before the first step
  EXPECT_FALSE(find.find_next_file());
  EXPECT_EQ(std::string(find.get_file_name().c_str()), "a.txt");
  EXPECT_EQ(find.get_file_name().size(), 5);
  EXPECT_EQ(find.get_file_name().folder_flag(), 0);
  EXPECT_EQ(std::string(find.get_root().c_str()), dir.string());
  EXPECT_EQ(std::string(find.get_file_path().c_str()), (dir / "a.txt").string());
  EXPECT_EQ(std::string(find.get_file_url().c_str()), "file://" + (dir / "a.txt").string());
  EXPECT_EQ(std::string(find.get_file_title().c_str()), "a");
  EXPECT_FALSE(find.is_dots());
  FILETIME raw{};
  EXPECT_FALSE(find.get_last_write_time(static_cast<FILETIME*>(nullptr)));
  ASSERT_TRUE(find.get_last_write_time(&raw));
  struct stat info {};
  ASSERT_EQ(::stat((dir / "a.txt").c_str(), &info), 0);
  // A FILETIME counts 100 ns ticks from 1601, so 10000000 ticks make a second, and 11644473600
  // seconds lie between 1601 and 1970. Tick 116444736000000000 is therefore Unix second 0.
  const uint64 ticks = (static_cast<uint64>(raw.dwHighDateTime) << 32) | raw.dwLowDateTime;
  EXPECT_EQ(ticks / 10000000 - 11644473600ull, static_cast<uint64>(info.st_mtim.tv_sec));
  datetime::time when;
  ASSERT_TRUE(find.get_last_write_time(when));
  EXPECT_EQ(when.get_time(), info.st_mtim.tv_sec);
}

TEST_F(FileFind, DotsFoldersTitlesAndANullPattern) {
  // The current folder belongs to the whole process, so it is put back at the end; otherwise later
  // tests would run in a folder that TearDown has removed.
  const fs::path before = fs::current_path();
  ASSERT_EQ(::chdir(dir.c_str()), 0);
  windows::file_find find;
  ASSERT_TRUE(find.find_file(nullptr));  // "*.*" in the current folder
  EXPECT_EQ(std::string(find.get_root().c_str()), fs::current_path().string());
  std::set<std::string> dots, folders;
  bool more = true;
  while (more) {
    more = find.find_next_file();
    const std::string name = find.get_file_name().c_str();
    if (find.is_dots()) dots.insert(name);
    if (find.get_file_name().folder_flag() == 1) folders.insert(name);
    if (name == ".profile") {
      // The title is the name up to its dot: a.txt gives "a", and .profile, whose only dot comes
      // first, gives nothing.
      EXPECT_EQ(std::string(find.get_file_title().c_str()), "");
    }
    if (name == "noext") {
      EXPECT_EQ(std::string(find.get_file_title().c_str()), "noext");
    }
    // The dots keep their names in the entry's path.
    if (name == "..") {
      EXPECT_EQ(std::string(find.get_file_path().c_str()), (dir / "..").string());
    }
  }
  EXPECT_EQ(dots, (std::set<std::string>{".", ".."}));
  EXPECT_EQ(folders, (std::set<std::string>{".", "..", "sub"}));
  fs::current_path(before);
}

TEST_F(FileFind, TheRootsSeparatorIsNotDoubled) {
  windows::file_find find;
  ASSERT_TRUE(find.find_file("/*.*"));
  // The root carries no trailing separator, so for "/" it is empty. The path is still "/" plus the
  // name, not "//" plus the name.
  EXPECT_EQ(std::string(find.get_root().c_str()), "");
  find.find_next_file();
  const std::string name = find.get_file_name().c_str();
  EXPECT_EQ(std::string(find.get_file_path().c_str()), "/" + name);
}

}  // namespace
