// The directory service: local and ZIP listings through the listing provider, folder tests,
// creation and removal, and the folder and matter names it composes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "filesystem/dir_system.h"
#include "filesystem/file_system.h"

namespace stdfs = std::filesystem;

namespace {

class dir_service : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test processes running side by side apart; the removal that follows
    // clears what an interrupted run with the same id left behind.
    root = stdfs::temp_directory_path() / ("zelq-dirs-" + std::to_string(getpid()));
    stdfs::remove_all(root);
    stdfs::create_directories(root / "t/sub");
    // Each temporary stream closes at the end of its statement, so the contents are on disk before
    // a test lists them. README has no dot and b.TXT has an upper-case ending for the pattern
    // tests.
    std::ofstream(root / "t/a.txt") << "aaa";
    std::ofstream(root / "t/README") << "r";
    std::ofstream(root / "t/sub/b.TXT") << "b";
  }
  void TearDown() override { stdfs::remove_all(root); }
  file::path at(const std::string& relative) const { return file::path(string((root / relative).c_str())); }
  // A set, so that the tests do not depend on the order in which the folder yields its entries.
  std::set<std::string> names(file::listing& l) const {
    std::set<std::string> out;
    for (int i = 0; i < l.get_size(); ++i) out.insert(l[i].relative().c_str());
    return out;
  }

  stdfs::path root;
  file::dir::system dirs;
};

TEST_F(dir_service, ListsLocalFoldersWithPatternsAndRecursion) {
  file::listing all(&dirs);
  all.set_request(at("t"), false).list();
  EXPECT_EQ(names(all), (std::set<std::string>{"README", "a.txt", "sub"}));
  for (int i = 0; i < all.get_size(); ++i) {
    if (all[i].name() == "a.txt") {
      EXPECT_EQ(all[i].size(), 3);
    }
    if (all[i].name() == "sub") {
      EXPECT_EQ(all[i].folder_flag(), 1);
    }
  }
  file::listing star_dot_star(&dirs);
  star_dot_star.m_patterns.add(string("*.*"));
  // With true, false after the recursion flag, the folder sub is left out and only files remain.
  star_dot_star.set_request(at("t"), false, true, false).list();
  EXPECT_EQ(names(star_dot_star), (std::set<std::string>{"README", "a.txt"}));  // "*.*" takes names without a dot
  file::listing deep(&dirs);
  deep.m_patterns.add(string("*.txt"));
  deep.set_request(at("t"), true, true, false).list();
  // Patterns ignore case, so "*.txt" takes b.TXT, and names found by recursion are relative to the
  // requested folder.
  EXPECT_EQ(names(deep), (std::set<std::string>{"a.txt", "sub/b.TXT"}));
  EXPECT_TRUE(dirs.has_subfolder(nullptr, at("t")));
  EXPECT_FALSE(dirs.has_subfolder(nullptr, at("t/sub")));
  file::listing missing(&dirs);
  missing.set_request(at("none"), false).list();
  EXPECT_EQ(missing.get_size(), 0);
  // A folder that does not exist raises nothing: the list stays empty and handled() is false.
  EXPECT_FALSE(missing.handled());
}

TEST_F(dir_service, ZipArchivesAreFolders) {
  // zip runs inside t so that the members are stored as a.txt and sub/b.TXT, without the path of
  // the temporary folder.
  const std::string make = "cd " + (root / "t").string() + " && zip -qr ../x.zip a.txt sub";
  ASSERT_EQ(std::system(make.c_str()), 0);
  EXPECT_TRUE(dirs.is(at("x.zip"), nullptr));
  // The part after the colon is a path inside the archive. Only a folder there counts, and a name
  // that does not end in .zip before the colon is no archive.
  EXPECT_TRUE(dirs.is(at("x.zip:sub"), nullptr));
  EXPECT_FALSE(dirs.is(at("x.zip:a.txt"), nullptr));
  EXPECT_FALSE(dirs.is(at("xzip:a"), nullptr));
  file::listing top(&dirs);
  top.set_request(at("x.zip"), false).list();
  std::set<std::string> got;
  for (int i = 0; i < top.get_size(); ++i) got.insert(top[i].c_str());
  // Entries of an archive carry its full path, a colon and the member name, which is the form the
  // file service accepts below.
  EXPECT_EQ(got, (std::set<std::string>{(root / "x.zip").string() + ":a.txt", (root / "x.zip").string() + ":sub"}));
  file::listing inside(&dirs);
  inside.set_request(at("x.zip:sub"), false).list();
  ASSERT_EQ(inside.get_size(), 1);
  // What the listing names, the file service opens.
  file::system files;
  EXPECT_STREQ(files.as_string(inside[0], nullptr).c_str(), "b");

  // Decided by their form: handled, and a folder or not; a web address is never a folder.
  struct {
    std::string path;
    bool handled;
    bool folder;
  } kinds[] = {{at("x.zip").c_str(), true, true},     {at("x.zip:sub").c_str(), true, true},
               {at("x.zip:a.txt").c_str(), true, false}, {"https://example.org/missing", true, false},
               {"HTTP://example.org/x", true, false},    {at("t").c_str(), false, false},
               {at("xzip:a").c_str(), false, false}};
  for (const auto& k : kinds) {
    // Starting from true shows that the call writes the flag even when it returns false. For an
    // unhandled path such as t, which is a real folder, that false is no answer about the disk.
    bool folder = true;
    EXPECT_EQ(dirs.is_by_kind(folder, file::path(string(k.path.c_str())), nullptr), k.handled) << k.path;
    EXPECT_EQ(folder, k.folder) << k.path;
  }
}

TEST_F(dir_service, MakeAndRemoveStayInsideTheTree) {
  // mk creates the missing parents made and made/x as well.
  EXPECT_TRUE(dirs.mk(at("made/x/y"), nullptr));
  EXPECT_TRUE(dirs.is(at("made/x/y"), nullptr));
  // A file stands where a parent folder would be needed: mk must fail and leave its contents
  // alone.
  EXPECT_FALSE(dirs.mk(at("t/a.txt/z"), nullptr));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(std::ifstream(root / "t/a.txt").rdbuf()), {}), "aaa");
  stdfs::create_directories(root / "outside");
  std::ofstream(root / "outside/keep") << "k";
  // A link to a folder inside the tree to be removed: recursion that followed it would delete
  // keep.
  stdfs::create_directory_symlink(root / "outside", root / "t/link");
  EXPECT_TRUE(dirs.remove_folder(at("t"), nullptr));
  EXPECT_FALSE(stdfs::exists(root / "t"));
  EXPECT_TRUE(stdfs::exists(root / "outside/keep"));  // the link went, not what it pointed to
  // The root folder has to be refused; this call runs against the real file system.
  EXPECT_FALSE(dirs.remove_folder(file::path("/"), nullptr));
}

TEST_F(dir_service, ComposedFolderNames) {
  EXPECT_TRUE(dirs.is(file::path("http://"), nullptr));
  // A drive letter becomes a folder name of its own, "C:" turning into "_C", while a path from the
  // root is appended as it is.
  EXPECT_TRUE(std::string(dirs.common_data_for(file::path("C:/x")).c_str()).ends_with("/zelq/_C/x"));
  EXPECT_TRUE(std::string(dirs.common_data_for(file::path("/opt/x")).c_str()).ends_with("/zelq/opt/x"));
  string family, name;
  // Ids and what they split into; an id without '/' leaves both texts as they were.
  const struct {
    const char* id;
    const char* family;
    const char* name;
  } ids[] = {{"a/b/c", "a", "_b/c"}, {"a//c", "a", "/c"}, {"a/b", "a", "b"}, {"x", "kept", "kept"}};
  for (const auto& c : ids) {
    // Both texts are set again for each id, so one that does not split shows as untouched and not
    // as the result before it. The cut is at the first '/': "a/b/c" leaves "b/c", which becomes
    // "_b/c", while the "/c" of "a//c" gets no underscore.
    family = "kept";
    name = "kept";
    file::dir::system::split_app_id(family, name, c.id);
    EXPECT_STREQ(family.c_str(), c.family) << c.id;
    EXPECT_STREQ(name.c_str(), c.name) << c.id;
  }
  // Nested ids reach the matter folder the split names.
  EXPECT_TRUE(std::string(dirs.appmatter_std_path("a/b/c", "y").c_str()).ends_with("/a/appmatter/_b/c/_std/_std/y"));
  // An id without '/' is split after its app-dorv prefix, which is accepted in upper case and with
  // underscores too. An id with neither form gives an empty path.
  const std::string matter = dirs.appmatter_std_path("APP_DORV_viewer", "x.txt").c_str();
  EXPECT_TRUE(matter.ends_with("/app-dorv/appmatter/viewer/_std/_std/x.txt")) << matter;
  EXPECT_TRUE(std::string(dirs.appmatter_std_path("app-dorv-x", "y").c_str()).ends_with("/app-dorv/appmatter/x/_std/_std/y"));
  EXPECT_TRUE(dirs.appmatter_std_path("nothing", "y").is_empty());
  file::dir::system::is_dir found;
  // The empty path is answered without ever having been recorded.
  EXPECT_TRUE(dirs.m_is_dir_map.lookup(file::path(), found));
  EXPECT_FALSE(found.answer);
  EXPECT_STREQ(dirs.install_common_data().c_str(), dirs.common_data_for(dirs.install_root()).c_str());
  EXPECT_TRUE(dirs.is_inside_time(dirs.time() / "03/x", nullptr));
  // A shared beginning of the text is not enough: the time folder's name with "x" appended is a
  // sibling, not something inside it.
  EXPECT_FALSE(dirs.is_inside_time(file::path(string(dirs.time().str() + "x")), nullptr));
  file::listing drives;
  dirs.list_drives(drives);
  ASSERT_EQ(drives.get_size(), 1);
  EXPECT_STREQ(drives[0].c_str(), "/");
  EXPECT_EQ(drives[0].folder_flag(), 1);
  EXPECT_STREQ(drives.m_titles[0].c_str(), "Drive /");
}

// The cache reads its time through a function pointer, so a plain function over a global lets the
// test move the clock by single milliseconds.
uint64 g_cache_now = 0;
uint64 cache_clock() { return g_cache_now; }

TEST(dir_cache, AnAnswerIsSeenForFifteenSecondsAndTheCacheStaysBounded) {
  file::dir::system::is_dir_map cache;
  cache.m_clock = &cache_clock;
  file::dir::system::is_dir found;
  EXPECT_TRUE(cache.lookup(file::path(), found));  // the empty path: found, no folder
  EXPECT_FALSE(found.answer);
  g_cache_now = 1000;
  cache.record(file::path("/a.zip:x"), true, 0);
  // Recorded at 1000, the answer is 15000 ms old here and still valid; one millisecond later it is
  // not.
  g_cache_now = 16000;
  ASSERT_TRUE(cache.lookup(file::path("/a.zip:x"), found));
  EXPECT_TRUE(found.answer);
  g_cache_now = 16001;
  EXPECT_FALSE(cache.lookup(file::path("/a.zip:x"), found));
  cache.record(file::path("/a.zip:x"), false, 3);  // recording again makes it fresh
  // The clock has not moved since the miss at 16001, so only the new record can explain this hit.
  // It replaces the old answer and carries its error code along.
  ASSERT_TRUE(cache.lookup(file::path("/a.zip:x"), found));
  EXPECT_FALSE(found.answer);
  EXPECT_EQ(found.last_error, 3u);

  cache.m_limit = 8;
  for (int i = 0; i < 40; ++i) {
    // Ten records share each time and the limit is 8, so the cache must drop entries even when all
    // it holds are equally old.
    g_cache_now = 20000 + static_cast<uint64>(i / 10);  // bursts of ten in one millisecond
    cache.record(file::path(("/b.zip:" + std::to_string(i)).c_str()), true, 0);
    // Checked after each record, so the cache may not outgrow its limit even for a moment between
    // clean-ups.
    EXPECT_LE(cache.size(), 8u) << i;
  }
  EXPECT_TRUE(cache.lookup(file::path("/b.zip:39"), found));  // the newest answer is kept
}

}  // namespace
