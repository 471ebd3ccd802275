// file::path: canonicalisation (Windows rows written with '/', since '/' is the separator here),
// joins, parts of a path, and the text helpers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "filesystem/path.h"

namespace {

struct canon_row {
  const char* in;
  const char* out;
  int folder;  // expected folder flag
  e_path kind;
};

TEST(PathCanonical, TableOfTextsWithSlashSeparator) {
  const canon_row rows[] = {
      // '..' is resolved for real and never climbs above the start of the path
      {"a/../b/", "b", 1, e_path_file},
      {"a\\..\\b\\", "b", 1, e_path_file},
      {"a//../b", "b", -1, e_path_file},
      {"/..", "/", 1, e_path_file},
      {"/../../etc/passwd", "/etc/passwd", -1, e_path_file},
      {"C:/dir/../x", "C:/x", -1, e_path_file},
      {"C:/../../x", "x", -1, e_path_file},
      {"/a/../b", "/b", -1, e_path_file},
      {"../x", "x", -1, e_path_file},
      {"C:/a/b/..", "C:/a", 1, e_path_file},
      {"C:/abc/def/..", "C:/abc", 1, e_path_file},
      {"a/..", "", 1, e_path_file},
      {"a/b/../../..", "", 1, e_path_file},
      // trailing separators go whatever the length; the root stays
      {"C:/", "C:", 1, e_path_file},
      {"ab/", "ab", 1, e_path_file},
      {"a/", "a", 1, e_path_file},
      {"/", "/", 1, e_path_file},
      {"\\", "/", 1, e_path_file},
      {"x/y/.", "x/y", 1, e_path_file},
      {"x\\y\\.", "x/y", 1, e_path_file},
      {"a/./b", "a/b", -1, e_path_file},
      {"a//b", "a/b", -1, e_path_file},
      {"//server/share/x", "/server/share/x", -1, e_path_file},
      // names made of dots are names
      {".x", ".x", -1, e_path_file},
      {"a/.x/b", "a/.x/b", -1, e_path_file},
      {"a/.../b", "a/.../b", -1, e_path_file},
      {"a/..x", "a/..x", -1, e_path_file},
      {"x.zip:dir/y", "x.zip:dir/y", -1, e_path_file},
      {"/home/u/\xE6\x97\xA5\xE6\x9C\xAC/../a", "/home/u/a", -1, e_path_file},
      // URLs keep their scheme and host, resolve their own path and leave the query alone
      {"http://host/a/../b", "http://host/b", -1, e_path_url},
      {"http://host/", "http://host", 1, e_path_url},
      {"http://", "http://", 1, e_path_url},
      {"http://host/../../x", "http://host/x", -1, e_path_url},
      {"http://h/a?q=../b", "http://h/a?q=../b", -1, e_path_url},
      {"matter://img/x.png", "matter://img/x.png", -1, e_path_url},
  };
  for (const canon_row& row : rows) {
    const file::path p(row.in);
    EXPECT_STREQ(p.c_str(), row.out) << row.in;
    EXPECT_EQ(p.folder_flag(), row.folder) << row.in;
    EXPECT_EQ(p.kind(), row.kind) << row.in;
  }
}

TEST(PathCanonical, TextNeedingNoChangeKeepsItsBlock) {
  const string text("/usr/share/x");
  const file::path p(text);
  EXPECT_EQ(p.str().c_str(), text.c_str());
}

TEST(PathJoin, SeparatorsBetweenParts) {
  EXPECT_STREQ((file::path("/dir") / "x").c_str(), "/dir/x");
  EXPECT_STREQ((file::path("/dir") / "/x").c_str(), "/dir/x");
  EXPECT_STREQ((file::path("/dir/") / "\\x\\y").c_str(), "/dir/x/y");
  EXPECT_STREQ((file::path("http://") / "host").c_str(), "http://host");
  // The right part is made a path first, so it cannot climb out of the left one.
  EXPECT_STREQ((file::path("/base") / "../../etc").c_str(), "/base/etc");
  // Also when the right part starts like a URL whose query holds ".." (found by fuzzing).
  EXPECT_STREQ((file::path("/base/folder") / "hs:/\\\\?/../../..").c_str(), "/base/folder");
  EXPECT_TRUE((file::path("/base/folder") / "x://?/../../y").is_inside("/base/folder"));
  file::path sized = file::path::path_from_listing(string("n"), 0, 42);
  const file::path joined = file::path() / sized;
  EXPECT_EQ(joined.size(), 42);
  EXPECT_EQ(joined.folder_flag(), 0);
  file::path empty;
  empty /= "x";
  EXPECT_STREQ(empty.c_str(), "/x");
  EXPECT_STREQ((file::path("/dir/") + "x.txt").c_str(), "/dir/x.txt");
  EXPECT_STREQ((file::path("/dir") + ".bak").c_str(), "/dir.bak");
  file::path in_place("/a/b");
  in_place += "/c";
  EXPECT_STREQ(in_place.c_str(), "/a/bc");
}

TEST(PathParts, NamesFoldersAndComponents) {
  const file::path p("/a/b.tar.gz");
  EXPECT_STREQ(p.name().c_str(), "b.tar.gz");
  EXPECT_STREQ(p.title().c_str(), "b");
  EXPECT_STREQ(p.all_extensions().c_str(), "tar.gz");
  EXPECT_STREQ(p.final_extension().c_str(), "gz");
  EXPECT_STREQ(file::path_title(".hidden").c_str(), "");

  struct {
    const char* in;
    const char* folder;
  } folders[] = {{"/a/b", "/a"},         {"/a/b/", "/a"},  {"/a", "/"},  {"/", ""},       {"a", ""},
                 {"http://host/a/b", "http://host/a"}, {"http://host", "http://"}, {"http://host/", "http://"},
                 {"http://", ""}};
  for (const auto& row : folders) EXPECT_STREQ(file::path_folder(row.in).c_str(), row.folder) << row.in;

  EXPECT_STREQ(file::path("/a/b.txt").sibling("c.txt").c_str(), "/a/c.txt");
  EXPECT_STREQ(file::path("b.txt").sibling("c.txt").c_str(), "c.txt");  // stays relative
  EXPECT_STREQ(file::path("/a/b/c").folder(2).c_str(), "/a");

  array<file::path> parts;
  file::path("/a/b").split(parts);
  ASSERT_EQ(parts.get_size(), 2);
  EXPECT_STREQ(parts[0].c_str(), "/a");
  EXPECT_STREQ(parts[1].c_str(), "b");
  array<file::path> url;
  file::path("http://host/a").split(url);
  ASSERT_EQ(url.get_size(), 3);
  EXPECT_STREQ(url[0].c_str(), "http://");
  EXPECT_STREQ(file::path("C:/a/b").component(-1).c_str(), "b");
  EXPECT_STREQ(file::path("C:/a/b").component(5).c_str(), "");
  array<file::path> up;
  file::path("C:/a/b").ascendants(up);
  ASSERT_EQ(up.get_size(), 3);
  EXPECT_STREQ(up[2].c_str(), "C:/a/b");
}

TEST(PathParts, InsideIsComponentWise) {
  EXPECT_TRUE(file::path("/srv/a/b").is_inside("/srv/a"));
  EXPECT_TRUE(file::path("/srv/a").is_inside("/srv/a"));
  EXPECT_FALSE(file::path("/srv/ab").is_inside("/srv/a"));
  EXPECT_FALSE(file::path("/srv/a/../b").is_inside("/srv/a"));
  EXPECT_TRUE(file::path("/x").is_inside("/"));
}

TEST(PathAssign, KindFromUrlTestAndNoFolderFlag) {
  file::path p;
  p = "http://h";
  EXPECT_EQ(p.kind(), e_path_url);
  EXPECT_EQ(p.folder_flag(), -1);
  p = "/d/";
  EXPECT_STREQ(p.c_str(), "/d");
  EXPECT_EQ(p.folder_flag(), -1);
}

TEST(PathText, UrlTestAndRelativeTest) {
  EXPECT_TRUE(is_url("http://host/x"));
  EXPECT_TRUE(is_url("zip://a.zip"));
  EXPECT_TRUE(is_url("ab:/x"));
  EXPECT_FALSE(is_url("C:\\x"));
  EXPECT_FALSE(is_url("a:b"));
  EXPECT_FALSE(is_url("http://ho st"));
  EXPECT_TRUE(file::is_relative_path(""));
  EXPECT_TRUE(file::is_relative_path("a/b"));
  EXPECT_FALSE(file::is_relative_path("/a"));
  EXPECT_FALSE(file::is_relative_path("x.zip:y"));
}

// A name from outside joined to a folder: one plain entry, or plain entries joined by '/', with
// the bytes the place it goes to would read otherwise refused as well.
TEST(PathText, PlainNamesAndPlainChains) {
  const struct {
    const char* name;
    const char* also_refused;
    bool name_is_plain;
    bool path_is_plain;
  } cases[] = {
      {"notes.txt", "", true, true},
      {"", "", false, false},
      {".", "", false, false},
      {"..", "", false, false},
      {"...", "", true, true},
      {"a/b", "", false, true},
      {"a//b", "", false, false},
      {"a/", "", false, false},
      {"/a", "", false, false},
      {"a/../b", "", false, false},
      {"a/./b", "", false, false},
      {"a\\b", "", false, false},
      {"page?x=1", "?#", false, false},
      {"page?x=1", "", true, true},
      {"c:x", ":", false, false},
      {"line\r\nDELE x", "\r\n", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(file::is_plain_name(c.name, c.also_refused), c.name_is_plain) << c.name;
    EXPECT_EQ(file::is_plain_path(c.name, c.also_refused), c.path_is_plain) << c.name;
  }
  // A NUL inside a name ends it for the system: never plain.
  EXPECT_FALSE(file::is_plain_name(string("a\0b", 3)));
}

}  // namespace

namespace {

// Random texts over the characters that matter to the canonicaliser (fixed seed): no ".."
// component is left, canonical texts are stable, and joins stay inside their left part.
TEST(PathCanonical, InvariantsOverRandomTexts) {
  const char alphabet[] = {'/', '\\', '.', '.', 'a', 'b', ':', '/', '.'};
  std::uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  const file::path base("/base/folder");
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int length = static_cast<int>(next() % 14);
    for (int i = 0; i < length; ++i) text.push_back(alphabet[(next() >> 8) % sizeof alphabet]);
    const file::path p(text.c_str());
    const std::string out(p.c_str());
    if (p.kind() == e_path_file) {
      EXPECT_EQ(("/" + out + "/").find("/../"), std::string::npos) << text;
      EXPECT_TRUE(out.empty() || out == "/" || out.back() != '/') << text;
    }
    EXPECT_EQ(std::string(file::path(p.str()).c_str()), out) << text;
    const file::path joined = base / text.c_str();
    if (joined.kind() == e_path_file) {
      EXPECT_TRUE(joined.is_inside(base)) << text;
    }
  }
}

}  // namespace
