// Folder locations under a temporary HOME with XDG variables, folder creation and listings,
// and the small path utilities.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>
#include <set>
#include <string>

#include "filesystem/dir_locations.h"
#include "filesystem/file_utilities.h"
#include "filesystem/listing.h"
#include "platform/shell/shell.h"
#include "text/string.h"
#include "tests/support/scratch_home.h"
#include "tests/support/shell_output.h"

namespace stdfs = std::filesystem;

namespace {

// Checks where the folder functions place things, how they create, list and match names, and how
// the path, append and standard output helpers behave at their edges. The fixture's tests build
// their input below root with the standard library, call one function and compare the answer with
// text made from the same root. Some answers are also compared with a shell tool's output, which
// this helper returns without its trailing newlines. The folder_texts and listing_request tests
// use no fixture, because they need no scratch home.
std::string run(const std::string& command) {
  std::string out = test_support::shell_output(command);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

class folders : public ::testing::Test {
protected:
  void SetUp() override {
    // The scratch home must exist before root is read, since every path the tests build starts
    // from it.
    home.emplace("folders");
    root = home->root();
  }
  void TearDown() override {
    // Ends the scratch home with the test. root keeps its own copy of the path text, but nothing
    // should be opened through it after this.
    home.reset();
  }
  std::string text(const stdfs::path& p) const { return p.string(); }

  stdfs::path root;
  std::optional<test_support::scratch_home> home;
};

TEST_F(folders, LayoutComesFromTheXdgVariables) {
  EXPECT_EQ(std::string(dir::zelq_roaming_system().c_str()), text(root / "config/zelq/system"));
  // The saver's preference file lives here.
  EXPECT_EQ(std::string((dir::zelq_roaming_system() / "config/skiplet/preference.json").c_str()),
            text(root / "config/zelq/system/config/skiplet/preference.json"));
  EXPECT_EQ(std::string(dir::zelq_common_system().c_str()), text(root / "common/zelq/system"));
  EXPECT_EQ(std::string(dir::install_root().c_str()), text(root / "data/zelq"));
  // The install root is appended whole, its leading slash serving as the separator. With a root of
  // /r the answer is /r/config/zelq/app/app/r/data/zelq.
  EXPECT_EQ(std::string(dir::roaming_app_install_folder("app").c_str()),
            text(root / "config/zelq/app/app") + text(root / "data/zelq"));
  // Each platform name has its own folder spelling: AMD64 gives x64, x86 gives Win32 and ARM gives
  // lower-case arm. Only the end of the path is compared, so these lines do not fix the base
  // folder.
  EXPECT_TRUE(std::string(dir::zelq_time("AMD64").c_str()).ends_with("/zelq/time/x64/stage"));
  EXPECT_TRUE(std::string(dir::zelq_time("x86").c_str()).ends_with("/zelq/time/Win32/stage"));
  EXPECT_TRUE(std::string(dir::zelq_time("ARM").c_str()).ends_with("/zelq/time/arm/stage"));
  // The value carries a trailing slash, and the answer has to come back without it.
  setenv("PROGRAMFILES(X86)", "/opt/pf86/", 1);
  EXPECT_STREQ(dir::program_files_x86().c_str(), "/opt/pf86");
  // This local hides the fixture's scratch home of the same name; it receives the profile folder.
  file::path home;
  ASSERT_TRUE(dir::profile(home));
  EXPECT_EQ(std::string(home.c_str()), text(root / "home"));
  EXPECT_FALSE(dir::executable_folder().is_empty());
  const file::path temp = dir::temp_folder();
  struct stat info {};
  ASSERT_EQ(::stat(temp.c_str(), &info), 0);
  // The mask drops the file type bits and keeps the permissions, which must give the owner
  // everything and others nothing.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(folders, UserFoldersAgreeWithXdgUserDir) {
  // An ofstream does not create folders, so without this the user-dirs file would silently not be
  // written.
  stdfs::create_directories(root / "config");
  // One entry is relative to $HOME and one is absolute, so both forms are read. DOCUMENTS is left
  // out on purpose of the data: its answer has to come from the fallback.
  std::ofstream(root / "config/user-dirs.dirs") << "# made by the test\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"
                                                 << "XDG_MUSIC_DIR=\"" << (root / "songs").string() << "\"\n";
  std::string folder;
  for (const auto& [csidl, name] : std::vector<std::pair<int, const char*>>{
           {CSIDL_DESKTOPDIRECTORY, "DESKTOP"}, {CSIDL_MYMUSIC, "MUSIC"}, {CSIDL_PERSONAL, "DOCUMENTS"}}) {
    ASSERT_TRUE(platform::known_folder(csidl, folder));
    const std::string oracle = run(std::string("xdg-user-dir ") + name + " 2>/dev/null");
    // Where the tool is not installed its output is empty, and the comparison is skipped instead
    // of failing.
    if (!oracle.empty()) {
      EXPECT_EQ(folder, oracle) << name;
    }
  }
  // Checked without the tool, so the expansion of $HOME is still tested on a machine that lacks
  // it. The loop has overwritten folder, hence the second question.
  ASSERT_TRUE(platform::known_folder(CSIDL_DESKTOPDIRECTORY, folder));
  EXPECT_EQ(folder, text(root / "home/Bureau"));
}

TEST_F(folders, CreateFoldersMakesEveryLevelAndFailsOverAFile) {
  const file::path deep(text(root / "a/b/c").c_str());
  EXPECT_FALSE(dir::is_folder(deep));
  EXPECT_TRUE(dir::create_folders(deep));
  EXPECT_TRUE(dir::is_folder(deep));
  // A trailing slash must not change the answer for an existing folder.
  EXPECT_TRUE(dir::is_folder(file::path((text(root / "a/b") + "/").c_str())));
  std::ofstream(root / "a/file") << "x";
  EXPECT_FALSE(dir::is_folder(file::path(text(root / "a/file").c_str())));
  // A file standing where a folder should be is kept and the creation reports failure.
  EXPECT_FALSE(dir::create_folders(file::path(text(root / "a/file/sub").c_str())));
  EXPECT_TRUE(stdfs::is_regular_file(root / "a/file"));
}

TEST_F(folders, PatternsAndFolderNames) {
  string_array<string> none;
  // An empty pattern list filters nothing out, so any name matches.
  EXPECT_TRUE(file::matches_any_ci(none, "anything"));
  string_array<string> patterns;
  // The upper-case pattern against a lower-case name separates the two functions: matches_any_ci
  // accepts it and matches_any refuses it.
  patterns.add(string("*.TXT"));
  EXPECT_TRUE(file::matches_any_ci(patterns, "a.txt"));
  EXPECT_FALSE(file::matches_any(patterns, "a.txt"));
  string_array<string> all;
  all.add(string("*.*"));
  EXPECT_TRUE(file::matches_any(all, "README"));  // "*.*" matches names without a dot
  EXPECT_STREQ(file::normalize_pattern("").c_str(), "*");
  EXPECT_STREQ(file::normalize_pattern("*.txt").c_str(), "*.txt");
  // The ? takes exactly one character, b, and the * takes the rest, def.
  EXPECT_TRUE(file::wildcard_matches("a?c*", "abcdef", false));

  stdfs::create_directories(root / "tree/sub/deeper");
  stdfs::create_directories(root / "outside");
  std::ofstream(root / "tree/x.txt") << "x";
  std::ofstream(root / "tree/sub/deeper/y.txt") << "y";
  std::ofstream(root / "outside/secret") << "s";
  // The link leads to a folder that holds a file. The walk must list the link itself but not enter
  // it, so link/secret may not appear in the result.
  stdfs::create_directory_symlink(root / "outside", root / "tree/link");
  // The walk runs from a different current folder: names are resolved against the tree.
  array<file::path> names;
  ASSERT_TRUE(file::list_folder_names_deep(names, file::path(text(root / "tree").c_str())));
  std::set<std::string> got;
  // The set removes any dependence on the order in which the walk reports names.
  for (int i = 0; i < names.get_size(); ++i) got.insert(names[i].c_str());
  EXPECT_EQ(got, (std::set<std::string>{"x.txt", "sub", "sub/deeper", "sub/deeper/y.txt", "link"}));
  // -mindepth 1 leaves out the tree's own "." and sed strips the leading "./", which gives names
  // relative to the tree. Both sides are sorted before they are compared as text: link, sub,
  // sub/deeper, sub/deeper/y.txt, x.txt.
  const std::string oracle = run("cd " + text(root / "tree") + " && find . -mindepth 1 | sed 's|^./||' | sort");
  std::string ours;
  for (const std::string& name : got) ours += (ours.empty() ? "" : "\n") + name;
  EXPECT_EQ(ours, oracle);
}

TEST_F(folders, ResolutionAndTemporaryNames) {
  // The last segment of the base is dropped before the name is joined, so index.html gives way to
  // b.html. In the next case /x/y/z loses z, then ".." removes y, which leaves /x/c.
  EXPECT_STREQ(file::resolve_path("b.html", "http://h/a/index.html").c_str(), "http://h/a/b.html");
  EXPECT_STREQ(file::resolve_path("../c", "/x/y/z").c_str(), "/x/c");
  // A name with its own scheme ignores the base and is returned unchanged, even when the scheme is
  // in capitals.
  EXPECT_STREQ(file::resolve_path("HTTP://x/y", "/base").c_str(), "HTTP://x/y");
  // Steps above the root are absorbed there: four of them from /x/y still end in /etc.
  EXPECT_STREQ(file::resolve_path("../../../../etc", "/x/y").c_str(), "/etc");
  // Text without a slash gives "/"; otherwise the last segment is cut and the slash before it
  // stays.
  EXPECT_STREQ(file::url_folder("a").c_str(), "/");
  EXPECT_STREQ(file::url_folder("a/b/c").c_str(), "a/b/");

  const string first = file::temp_file_name("p", "tmp");
  const string second = file::temp_file_name("p", "tmp");
  ASSERT_FALSE(first.is_empty());
  EXPECT_NE(first, second);  // the first is made on disk, so the second is another
  EXPECT_TRUE(std::string(first.c_str()).ends_with("/p/0/p.tmp"));
  EXPECT_TRUE(stdfs::exists(first.c_str()));
  // A prefix cannot lead out of the temporary folder.
  const string escaped = file::temp_file_name("../../evil", "tmp");
  EXPECT_TRUE(file::path(escaped).is_inside(dir::temp_folder()));
  // Two parents above p/0/p.tmp is the folder p, so everything made for this prefix goes. The
  // check above expects number 0, which leftovers in the same temporary folder would upset.
  stdfs::remove_all(stdfs::path(first.c_str()).parent_path().parent_path());
  stdfs::remove_all(stdfs::path(escaped.c_str()).parent_path().parent_path());
}

TEST_F(folders, AppendWaitsForAnExclusiveHolder) {
  const file::path log(text(root / "logs/app.log").c_str());
  // Nothing here creates logs, so success means the append made the folder as well as the file.
  ASSERT_TRUE(file::append_to_file(log, string("one\n")));
  ASSERT_TRUE(file::append_to_file(log, string("two\n")));
  // Another process holds the file exclusively for a moment: one attempt fails, a wait succeeds.
  const std::string holder = "flock -x " + text(root / "logs/app.log") + " sleep 0.4 & sleep 0.1";
  // The lock holder runs in the background for 0.4 seconds, while the foreground sleep of 0.1
  // gives it time to take the lock. The command therefore returns with the lock still held for
  // roughly 0.3 seconds.
  ASSERT_EQ(std::system(holder.c_str()), 0);
  EXPECT_FALSE(file::append_to_file(log, string("refused\n"), 0));
  EXPECT_TRUE(file::append_to_file(log, string("three\n"), 5000));
  std::ifstream in(text(root / "logs/app.log"));
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The refused text is absent, so a failed append leaves nothing behind in the file.
  EXPECT_EQ(all, "one\ntwo\nthree\n");
}

TEST_F(folders, TheFirstFolderOfAListHoldingTheNameAsAFile) {
  stdfs::create_directories(root / "a/tool");  // a folder of that name is no match
  stdfs::create_directories(root / "b");
  stdfs::create_directories(root / "c");
  std::ofstream(root / "b/tool") << "b";
  std::ofstream(root / "c/tool") << "c";
  // The double colon and the trailing colon add empty entries, which must be passed over. Folder a
  // is skipped because its tool is a folder, and b wins over c by coming first.
  const string list((text(root / "a") + "::" + text(root / "b") + ":" + text(root / "c") + ":").c_str());
  EXPECT_EQ(std::string(dir::find_in_folders(list, "tool").c_str()), text(root / "b/tool"));
  EXPECT_TRUE(dir::find_in_folders(list, "missing").is_empty());
  EXPECT_TRUE(dir::find_in_folders("", "tool").is_empty());
  EXPECT_TRUE(dir::find_in_folders("::", "tool").is_empty());
}

TEST(folder_texts, GoingUpCutsWholeLevelsOrLeavesTheTextAlone) {
  // Trailing separators are trimmed before levels are counted. C:/a/b// becomes C:/a/b, one level
  // gives C:/a and two give C:, while a third has nothing to cut, so the call fails and the
  // original text stays, slashes included. Zero or negative levels only trim and succeed.
  const struct {
    const char* text;
    int levels;
    bool answer;
    const char* after;
  } cases[] = {
      {"C:/a/b//", 1, true, "C:/a"},  {"C:/a/b//", 2, true, "C:"}, {"C:/a/b//", 3, false, "C:/a/b//"},
      {"/a//b", 1, true, "/a"},       {"/a/b\\", 1, true, "/a"}, {"a/b/", 0, true, "a/b"},
      {"a/b/", -2, true, "a/b"},      {"a", 1, false, "a"},        {"", 0, true, ""},
      {"", 1, false, ""},
  };
  for (const auto& c : cases) {
    // The call edits its argument in place, so each row starts from a fresh string.
    string text(c.text);
    EXPECT_EQ(dir::text_go_up(text, c.levels), c.answer) << c.text << " by " << c.levels;
    EXPECT_STREQ(text.c_str(), c.after) << c.text << " by " << c.levels;
  }
}

TEST_F(folders, TheUsersNameIsTheAccountsWhateverTheEnvironmentSays) {
  const passwd* account = getpwuid(geteuid());
  ASSERT_NE(account, nullptr);
  // Copied into strings at once, because a later setenv may invalidate the pointer that getenv
  // returned.
  const std::string user = std::getenv("USER") != nullptr ? std::getenv("USER") : "";
  const std::string logname = std::getenv("LOGNAME") != nullptr ? std::getenv("LOGNAME") : "";
  for (const char* claimed : {"../../somebody", "other", ""}) {
    setenv("USER", claimed, 1);
    setenv("LOGNAME", claimed, 1);
    EXPECT_STREQ(dir::user_name_path().c_str(), account->pw_name) << claimed;
  }
  // The environment belongs to the whole process, so later tests would see the false names. The
  // loop uses EXPECT, so a mismatch does not skip this step.
  setenv("USER", user.c_str(), 1);
  setenv("LOGNAME", logname.c_str(), 1);
}

TEST(folder_texts, TheLowestLayersModulePathIsTheExecutablesWithoutItsLibrary) {
  // No "quelm.dll" is loaded in this program, so the path is the executable's own file.
  char self[4096];
  // readlink writes no terminating zero. One byte is held back for the zero added below, and the
  // length is checked first because a failure returns -1, which would be a bad index.
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  self[length] = '\0';
  EXPECT_STREQ(dir::quelm_module_path().c_str(), self);
  EXPECT_STREQ(dir::quelm_module_path().c_str(), self);  // kept, the same on every call
}

// Standard output pointed at the file for the call, put back after it.
bool write_stdout_into(const char* file_name, const std::string& bytes) {
  // Text already buffered belongs to the real standard output; unflushed, it would land in the
  // file.
  std::fflush(stdout);
  const int saved = dup(1);
  const int target = open(file_name, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (saved < 0 || target < 0) return false;
  dup2(target, 1);
  // Descriptor 1 now refers to the file by itself, so the extra descriptor can go.
  close(target);
  // Nothing here flushes before descriptor 1 is put back, so the called function must push its
  // bytes out itself.
  const bool answer = file::write_stdout(bytes.data(), static_cast<int64>(bytes.size()));
  // A failed write can leave the error flag on stdout, which would spoil later output of the test
  // program.
  std::clearerr(stdout);
  dup2(saved, 1);
  close(saved);
  return answer;
}

TEST_F(folders, StandardOutputWritesEveryByteAndReportsAFullDevice) {
  const std::string out = text(root / "stdout.bin");
  std::string bytes(200000, 'x');
  // A zero byte near the start shows that the length decides how much is written, not a
  // terminator.
  bytes[5] = '\0';
  ASSERT_TRUE(write_stdout_into(out.c_str(), bytes));
  std::ifstream in(out, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), bytes);
  // Every write to /dev/full fails with "no space left", which gives a repeatable write error.
  EXPECT_FALSE(write_stdout_into("/dev/full", "lost"));
}

TEST_F(folders, AFileIsTrueWhenItsTextIsATruthWord) {
  // Case and surrounding white space do not count, and 12 is true while 0 is false. The whole text
  // must be a known word, so truthy is false.
  const struct {
    const char* text;
    bool answer;
  } cases[] = {{" Yes \n", true}, {"TRUE", true}, {"on", true},     {"enabled", true}, {"checked", true},
               {"12", true},       {"0", false},   {"no", false},    {"", false},       {"truthy", false}};
  const std::string name = text(root / "flag.txt");
  for (const auto& c : cases) {
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // it is read back.
    std::ofstream(name, std::ios::trunc) << c.text;
    EXPECT_EQ(file::as_bool(file::path(name.c_str())), c.answer) << '"' << c.text << '"';
  }
  EXPECT_FALSE(file::as_bool(file::path(text(root / "missing.txt").c_str())));
}

// What a new listing asks for before its caller changes anything: the provider sees the
// defaults, and a listing with no provider says it was not handled.
TEST(listing_request, ANewListingAsksForFilesAndFoldersOfOneLevel) {
  struct recorder : file::listing_provider {
    file::listing& perform_file_listing(file::listing& l) override {
      seen = &l;
      return l;
    }
    file::listing& perform_file_relative_name_listing(file::listing& l) override { return l; }
    const file::listing* seen = nullptr;
  } provider;
  file::listing request(&provider);
  request.list();
  // The provider must receive the request itself, not a copy, since it fills in the caller's
  // object.
  ASSERT_EQ(provider.seen, &request);
  EXPECT_EQ(request.m_provider, &provider);
  EXPECT_TRUE(request.m_files);
  EXPECT_TRUE(request.m_folders);
  EXPECT_FALSE(request.m_recursive);
  EXPECT_EQ(request.m_extract, file::extract_first);
  EXPECT_TRUE(request.m_folder.is_empty());
  EXPECT_EQ(request.m_folder.kind(), e_path_file);
  EXPECT_EQ(request.m_patterns.get_size(), 0);
  EXPECT_EQ(request.m_second.get_size(), 0);
  EXPECT_EQ(request.m_names.get_size(), 0);
  // This provider adds no names, so handled reports that a provider was asked, not that anything
  // was found.
  EXPECT_TRUE(request.handled());
  EXPECT_EQ(request.get_size(), 0);

  file::listing orphan;
  EXPECT_EQ(orphan.m_provider, nullptr);
  EXPECT_FALSE(orphan.list().handled());
}

}  // namespace
