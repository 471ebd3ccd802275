// The browsable file systems: the provider defaults, the provider set's roots and its routing by
// the longest root that holds a path, moves that stay within one provider, the local provider's
// roots and the link-folder provider.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "filesystem/fs/link.h"
#include "filesystem/fs/native.h"
#include "filesystem/fs/set.h"
#include "object_model/exception/result.h"
#include "streams/file.h"

namespace fs_ = std::filesystem;

namespace {

// A provider with fixed roots that counts what it was asked.
class fake : public fs::data {
public:
  // object is a virtual base, so this most derived class has to initialise it itself. Inside the
  // initialisers the parameter names hide the members, so each move takes from the parameter.
  fake(std::vector<std::string> roots, std::vector<std::string> titles)
      : object(nullptr), data(nullptr), roots(std::move(roots)), titles(std::move(titles)) {}
  // Adds a root and its title at the same index, so titles needs at least as many entries as
  // roots. Listing roots is not counted in asked, which lets tests set up routing and still expect
  // zero.
  file::listing& list_roots(file::listing& l) override {
    for (std::size_t i = 0; i < roots.size(); ++i) {
      l.add(file::path(string(roots[i].c_str())));
      l.m_titles.add(titles[i].c_str());
    }
    return l;
  }
  // Says yes to every path and counts the call, so a test can tell an answer the set gave itself
  // from one it passed on.
  int is_dir(const file::path&) override {
    ++asked;
    return 1;
  }
  bool file_move(const file::path&, const file::path&) override {
    ++asked;
    return true;
  }
  // Gives every folder a single child called "entry"; the default file_exists is tested against
  // it.
  file::listing& ls(file::listing& l) override {
    ++asked;
    l.add(l.m_folder / "entry");
    return l;
  }
  std::vector<std::string> roots;
  std::vector<std::string> titles;
  int asked = 0;
};

// Titles are derived from the roots, "/data" becoming "title /data", so a test can work out the
// expected title. The returned pointer owns the provider and is kept by the test while the set
// uses it.
smart_pointer<fake> make_fake(std::vector<std::string> roots) {
  std::vector<std::string> titles;
  for (const auto& r : roots) titles.push_back("title " + r);
  return smart_pointer<fake>(adopt_new(new fake(roots, titles)));
}

TEST(provider_set, BeforeItsRootsAreListedNothingIsRouted) {
  fs::set providers;
  auto a = make_fake({"/data"});
  providers.add_provider(a.get());
  file::listing l(&providers);
  // Adding a provider does not set up its routes; that takes a listing of the roots. Until then
  // the listing stays unhandled and the queries below give their fallback answers: local, no
  // subfolders, kind unknown (-1) and no provider.
  l.set_request(file::path("/data/x"), false).list();
  EXPECT_FALSE(l.handled());
  EXPECT_TRUE(providers.is_local("/data/x"));
  EXPECT_FALSE(providers.has_subdir("/data/x"));
  EXPECT_EQ(providers.is_dir("/data/x"), -1);
  EXPECT_TRUE(providers.provider_for("/data/x").is_null());
  EXPECT_EQ(a->asked, 0);
}

TEST(provider_set, ListsEveryProvidersRootsInOrderWithTheirTitles) {
  fs::set providers;
  auto a = make_fake({"/one", "/two"});
  auto b = make_fake({"/three"});
  providers.add_provider(a.get());
  providers.add_provider(b.get());
  file::listing l(&providers);
  l.set_request(file::path(), false);
  // An empty folder path asks the set for its roots. They come in the order the providers were
  // added, with titles at matching indexes, so index 2 is the second provider's "/three".
  providers.ls(l);
  ASSERT_EQ(l.get_size(), 3);
  ASSERT_EQ(l.m_titles.get_size(), 3);
  const char* expected[] = {"/one", "/two", "/three"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(l[i].c_str(), expected[i]);
    EXPECT_EQ(std::string(l.m_titles[i].c_str()), std::string("title ") + expected[i]);
  }
}

TEST(provider_set, RoutesToTheLongestRootThatHoldsThePathAtASeparator) {
  fs::set providers;
  auto data = make_fake({"/data"});
  auto deep = make_fake({"/data/deep"});
  auto dat = make_fake({"/dat"});
  auto top = make_fake({"/"});
  // "/data" is added before "/data/deep" and "/" comes last, so neither the first nor the last
  // match would give the expected rows.
  for (auto* p : {data.get(), deep.get(), dat.get(), top.get()}) providers.add_provider(p);
  file::listing roots(&providers);
  // Fills the routing; without it provider_for would return null for every row.
  providers.list_roots(roots);
  struct row {
    const char* path;
    fs::data* expected;
  };
  // "/data/deeper" starts with the text "/data/deep", but no separator follows it, so the shorter
  // root "/data" wins. In the same way "/datax" belongs to neither "/data" nor "/dat" and falls to
  // "/". A relative path is under no root at all.
  const row rows[] = {
      {"/data/deep/x", deep.get()}, {"/data/deep", deep.get()}, {"/data/deeper", data.get()},
      {"/data", data.get()},        {"/dat/y", dat.get()},      {"/datax", top.get()},
      {"/Data/deep", top.get()},  // paths compare case-sensitively
      {"relative", nullptr},
  };
  for (const auto& r : rows) EXPECT_EQ(providers.provider_for(r.path).get(), r.expected) << r.path;
  // A path that knows its kind is answered without asking.
  file::path known("/data/x");
  known.set_folder_flag(1);
  EXPECT_EQ(providers.is_dir(known), 1);
  EXPECT_EQ(data->asked, 0);
  EXPECT_EQ(providers.is_dir("/data/x"), 1);
  EXPECT_EQ(data->asked, 1);
}

TEST(provider_set, MovesWithinOneProviderAndCopiesAcross) {
  fs::set providers;
  auto a = make_fake({"/a"});
  auto b = make_fake({"/b"});
  providers.add_provider(a.get());
  providers.add_provider(b.get());
  file::listing roots(&providers);
  providers.list_roots(roots);
  // The target comes first and the source second. With the two sides under different providers, or
  // one under none, neither provider's own file_move is called, which the zero count confirms.
  EXPECT_FALSE(providers.file_move("/b/x", "/a/x"));
  EXPECT_FALSE(providers.file_move("/nowhere/x", "/a/x"));
  EXPECT_EQ(a->asked + b->asked, 0);
  EXPECT_TRUE(providers.file_move("/a/y", "/a/x"));
  EXPECT_EQ(a->asked, 1);
}

TEST(provider_defaults, LinksLengthsAndFilesHaveNeutralAnswers) {
  fs::data base;
  // A link is told by its extension, in either letter case; a file merely named "lnk" has no
  // extension and is not one.
  EXPECT_TRUE(base.is_link("/x/Shortcut.LNK"));
  EXPECT_FALSE(base.is_link("/x/lnk"));
  EXPECT_EQ(base.file_length("/x/missing"), -1);
  EXPECT_FALSE(base.file_exists("/x/missing"));
  result_pointer why;
  // Failure is reported twice: a null file for the caller to test, and the reason through the
  // result pointer.
  EXPECT_TRUE(base.get_file("/x", file::open_read, &why).is_null());
  EXPECT_TRUE(why.failed());
  file::listing roots(&base);
  base.list_roots(roots);
  EXPECT_FALSE(roots.handled());
  auto f = make_fake({"/r"});
  EXPECT_TRUE(f->file_exists("/r/entry"));  // found in its parent's listing
}

// The listing caches' clock: 32-bit milliseconds that wrap, so an expiry just past the wrap is
// still ahead, and an entry never filled (time 0) is never fresh, however long the clock has run.
TEST(provider_caches, ExpiriesSurviveTheWrapAndUnsetOnesNeverStand) {
  EXPECT_TRUE(fs::ms_before(5, 10));
  EXPECT_FALSE(fs::ms_before(10, 10));
  EXPECT_FALSE(fs::ms_before(10, 5));
  // The distance from 0xFFFFFFF0 to 0x10 is 0x20 modulo 2^32, so the second time is 32 ms ahead
  // although its number is smaller.
  EXPECT_TRUE(fs::ms_before(0xFFFFFFF0u, 0x10u));
  EXPECT_FALSE(fs::ms_before(0x10u, 0xFFFFFFF0u));
  // Zero needs a rule of its own. By wrapped distance alone it would lie 0x7FFFFFFF ms ahead of
  // 0x80000001 and so count as still to come, making an entry that was never filled look fresh.
  EXPECT_FALSE(fs::ms_before(0x80000001u, 0));
  // The key is lower-cased and loses its trailing separator, so different spellings of one folder
  // share an entry. The slashes that belong to a bare scheme stay.
  EXPECT_EQ(fs::folded_path_key("uifs://Host/Folder/"), "uifs://host/folder");
  EXPECT_EQ(fs::folded_path_key("HTTP://"), "http://");
}

class local_providers : public ::testing::Test {
protected:
  void SetUp() override {
    root = fs_::temp_directory_path() / ("zelq-providers-" + std::to_string(getpid()));
    // Clears what an earlier run with the same process id may have left, since the tests count
    // entries.
    fs_::remove_all(root);
    fs_::create_directories(root / "links/sub");
    std::ofstream(root / "links/site.url") << "u";
    std::ofstream(root / "a.txt") << "a";
  }
  void TearDown() override { fs_::remove_all(root); }
  string at(const std::string& relative) const { return string((root / relative).c_str()); }
  fs_::path root;
};

TEST_F(local_providers, TheLocalProviderMovesForRealAndListsItsRoots) {
  fs::native local;
  // Target first, then source: a.txt becomes b.txt.
  EXPECT_TRUE(local.file_move(at("b.txt"), at("a.txt")));
  EXPECT_TRUE(fs_::exists(root / "b.txt"));
  EXPECT_FALSE(fs_::exists(root / "a.txt"));
  EXPECT_FALSE(local.file_move(at("c.txt"), at("a.txt")));  // gone: nothing moved, false
  EXPECT_EQ(local.is_dir(at("links")), 1);
  EXPECT_EQ(local.is_dir(at("b.txt")), 0);
  file::listing roots(&local);
  local.list_roots(roots);
  ASSERT_EQ(roots.get_size(), 7);
  ASSERT_EQ(roots.m_titles.get_size(), 7);
  EXPECT_STREQ(roots[0].c_str(), "/");
  // The drive is titled as the folder service titles it: one drive listing for both.
  file::listing drives;
  // The title depends on the machine, so it is compared with the folder service's own listing and
  // not with a fixed text.
  file::dir::system().list_drives(drives);
  EXPECT_STREQ(roots.m_titles[0].c_str(), drives.m_titles[0].c_str());
  EXPECT_STREQ(roots.m_titles[6].c_str(), "Desktop");
}

TEST_F(local_providers, TheLinkFolderServesItsKeptEntriesAndComesFirstAmongTheSetsRoots) {
  auto favourites = smart_pointer<fs::link>(adopt_new(new fs::link));
  // The folder's entries are taken at this call. The file written next is on disk but not in the
  // kept list, so the count below is 2 and not 3.
  favourites->show_folder(at("links"), "Favoritos");
  std::ofstream(root / "links/later.url") << "l";  // not shown until set up again
  file::listing l(favourites.get());
  l.set_request(at("links"), false);
  favourites->ls(l);
  EXPECT_TRUE(l.handled());
  EXPECT_EQ(l.get_size(), 2);  // site.url, sub
  file::listing below(favourites.get());
  // A folder below the shown one is also answered by this provider, as handled with no entries,
  // and not left for another to list.
  below.set_request(at("links/sub"), false);
  favourites->ls(below);
  EXPECT_TRUE(below.handled());
  EXPECT_EQ(below.get_size(), 0);
  EXPECT_EQ(favourites->is_dir(at("links")), 1);
  EXPECT_TRUE(favourites->accepts_path(at("links")));
  // Only the shown folder itself is accepted, although the set further down still routes paths
  // beneath it here.
  EXPECT_FALSE(favourites->accepts_path(at("links/sub")));

  fs::set providers;
  auto local = smart_pointer<fs::native>(adopt_new(new fs::native));
  // Added first so that its root is listed first; the local provider's seven roots follow, making
  // eight.
  providers.add_provider(favourites.get());
  providers.add_provider(local.get());
  file::listing roots(&providers);
  providers.list_roots(roots);
  ASSERT_EQ(roots.get_size(), 8);
  EXPECT_STREQ(roots[0].c_str(), at("links").c_str());
  EXPECT_STREQ(roots.m_titles[0].c_str(), "Favoritos");
  EXPECT_STREQ(roots[1].c_str(), "/");
  // The link folder goes to its own provider, everything else local.
  EXPECT_EQ(providers.provider_for(at("links/sub")).get(), static_cast<fs::data*>(favourites.get()));
  // Both roots hold paths in the link folder, and the longer one beats "/". This file lies outside
  // that folder, so only the local root fits.
  EXPECT_EQ(providers.provider_for(at("a.txt")).get(), static_cast<fs::data*>(local.get()));
  // A move from the link folder to the local tree is a copy: the link stays.
  EXPECT_TRUE(providers.file_move(at("copied.url"), at("links/site.url")));
  EXPECT_TRUE(fs_::exists(root / "copied.url"));
  EXPECT_TRUE(fs_::exists(root / "links/site.url"));
  // With no source to copy, the move across providers reports failure.
  EXPECT_FALSE(providers.file_move(at("none.url"), at("links/missing.url")));
}

}  // namespace
