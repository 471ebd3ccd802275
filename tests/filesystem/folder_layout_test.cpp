// The installation's folders composed under a temporary HOME with XDG variables: the roaming
// install folder and the ones below it, the time folder with and without directory.xml, the
// program folders, the user's name, and the application-facing forwarders reaching them.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "filesystem/dir_locations.h"
#include "filesystem/file_application.h"
#include "filesystem/file_system.h"
#include "os/windows/dir.h"
#include "quelm/application.h"
#include "tests/support/scratch_home.h"

namespace {

namespace stdfs = std::filesystem;

// Runs each test under a scratch home, built before any folder service and dropped in TearDown.
// XDG_DATA_DIRS is named to it as a further variable; one of the tests sets and unsets it.
class folder_layout : public ::testing::Test {
protected:
  void SetUp() override {
    home.emplace("layout", std::initializer_list<const char*>{"XDG_DATA_DIRS"});
    root = home->root();
  }
  void TearDown() override {
    home.reset();
  }
  std::string under(const std::string& relative) const { return (root / relative).string(); }

  stdfs::path root;
  std::optional<test_support::scratch_home> home;
};

// Every expected path is put together from the scratch root, so the test shows which XDG folder
// each one hangs from, and then how the platform and configuration change the data folder.
TEST_F(folder_layout, TheInstallationsFoldersAreComposedFromTheXdgFolders) {
  quelm::system owner;
  windows::dir dirs(&owner);
  ASSERT_TRUE(dirs.initialize());
  const std::string install = dirs.install_root().c_str();
  EXPECT_EQ(install, under("data/zelq"));
  // The install root is absolute, so its folded form is the whole path again below "app".
  const std::string roaming = under("config/zelq/app") + install;
  EXPECT_EQ(dirs.roaming_install().c_str(), roaming);
  // "x86" and "stage" are what stands in for platform and configuration while the system has none
  // set.
  EXPECT_EQ(dirs.install_data().c_str(), roaming + "/x86/stage");
  EXPECT_EQ(dirs.appdata(nullptr).c_str(), roaming + "/appdata");
  EXPECT_EQ(dirs.data(nullptr).c_str(), roaming + "/data");
  // The family and name given here do not change the result: it is the same folder as without
  // them.
  EXPECT_EQ(dirs.appdata_for(nullptr, "f", "n").c_str(), roaming + "/appdata");
  EXPECT_EQ(dirs.data_for(nullptr, "f", "n").c_str(), roaming + "/data");
  EXPECT_EQ(dirs.log().c_str(), roaming + "/x86/stage/log");
  EXPECT_EQ(dirs.roaming_install_sub("cache").c_str(), roaming + "/x86/stage/cache");
  // A name that tries to climb is still answered with a path inside the data folder, while an
  // empty name gives an empty path.
  EXPECT_TRUE(dirs.roaming_install_sub("../../escape").is_inside(dirs.install_data()));
  EXPECT_TRUE(dirs.roaming_install_sub("").is_empty());
  EXPECT_EQ(dirs.stage().c_str(), install + "/stage");
  EXPECT_EQ(dirs.basis().c_str(), install + "/stage/basis");
  EXPECT_EQ(dirs.net_root().c_str(), install + "/net/pelmora");
  EXPECT_EQ(dirs.quick_launch().c_str(), under("config/Microsoft/Internet Explorer/Quick Launch"));
  EXPECT_EQ(dirs.programs().c_str(), under("data/applications"));
  EXPECT_FALSE(dirs.framework_module().is_empty());

  // Without directory.xml the time folder is the installation data's, made with its tree.
  EXPECT_EQ(dirs.time().c_str(), roaming + "/x86/stage/time");
  EXPECT_EQ(dirs.time_square().c_str(), roaming + "/x86/stage/time/time");
  EXPECT_TRUE(stdfs::is_directory(roaming + "/x86/stage/time/time"));

  // The system's platform and configuration name the data folder; a setting that is not one
  // component is not taken as a path.
  owner.set_platform("x64");
  owner.set_configuration("basis");
  // The service is not initialized again after the change, so this path follows the owner's
  // settings as they are when it is asked for.
  EXPECT_EQ(dirs.install_data().c_str(), roaming + "/x64/basis");
  owner.set_configuration("../..");
  // The two settings are judged separately: the refused configuration falls back to "stage" and
  // the platform stays "x64".
  EXPECT_EQ(dirs.install_data().c_str(), roaming + "/x64/stage");
  owner.set_configuration("a\\b");
  EXPECT_EQ(dirs.install_data().c_str(), roaming + "/x64/stage");
  // A ':' is a name's own character here (a matter locator refuses it).
  owner.set_configuration("beta:2");
  EXPECT_EQ(dirs.install_data().c_str(), roaming + "/x64/beta:2");
}

// The same service is initialized three times, with a different directory.xml each time. The file
// is read anew on each start, and a value from an earlier one must not remain.
TEST_F(folder_layout, TheTimeFolderFollowsDirectoryXmlOnlyUnderItsOwnRoot) {
  windows::dir dirs;
  const stdfs::path configuration = root / "config/zelq/configuration";
  // The folder has to exist first, as opening a file for writing does not make its parents.
  stdfs::create_directories(configuration);
  std::ofstream(configuration / "directory.xml")
      << "<directory_configuration><time>" << under("elsewhere/t") << "</time></directory_configuration>";
  ASSERT_TRUE(dirs.initialize());
  EXPECT_EQ(dirs.time().c_str(), under("elsewhere/t"));
  EXPECT_TRUE(stdfs::is_directory(root / "elsewhere/t/time"));

  // The same setting under another root element is ignored: the time folder returns to its default
  // and the folder named in the file is not made.
  std::ofstream(configuration / "directory.xml") << "<directory><time>" << under("other") << "</time></directory>";
  ASSERT_TRUE(dirs.initialize());
  EXPECT_STREQ(dirs.time().c_str(), (dirs.install_data() / "time").c_str());
  EXPECT_FALSE(stdfs::exists(root / "other"));

  // A time folder that cannot be made fails the start-up.
  std::ofstream(root / "plain") << "x";
  std::ofstream(configuration / "directory.xml")
      << "<directory_configuration><time>" << under("plain/t") << "</time></directory_configuration>";
  EXPECT_FALSE(dirs.initialize());
}

TEST_F(folder_layout, ProgramFoldersAndTheUsersName) {
  windows::dir dirs;
  // The first entry is relative and is passed over; the second is the first absolute one and wins.
  // Its closing slash does not lead to a double slash in the result.
  setenv("XDG_DATA_DIRS", "relative/x:/opt/share/:/usr/share", 1);
  EXPECT_STREQ(dirs.common_programs().c_str(), "/opt/share/applications");
  unsetenv("XDG_DATA_DIRS");
  // With the variable unset, the first folder of the XDG default list is used. The value is read
  // at each call, as this is the same service as before.
  EXPECT_STREQ(dirs.common_programs().c_str(), "/usr/local/share/applications");
  // The account's name, not $USER.
  const passwd* account = getpwuid(geteuid());
  ASSERT_NE(account, nullptr);
  // $USER can hold any text, even one that would climb out of a folder when used as part of a
  // path, so a result built from it would show here.
  setenv("USER", "../../somebody", 1);
  EXPECT_STREQ(dirs.user_name_folder().c_str(), account->pw_name);
}

// Goes from an application id to its matter folder, then to the family and name behind it, and
// finally to the locator and the candidate folders built from them.
TEST_F(folder_layout, MatterFoldersOfApplicationIds) {
  windows::dir dirs;
  const std::string install = dirs.install_root().c_str();
  // An id is split at its '/': the family "x" comes before "appmatter" and the name "y" after it.
  EXPECT_EQ(dirs.appmatter_under_install("x/y").c_str(), install + "/x/appmatter/y");
  EXPECT_EQ(dirs.appmatter_of_app_id("x/y").c_str(), install + "/x/appmatter/y");
  EXPECT_STREQ(dirs.appmatter_of_app_id_under(file::path("/r"), "x/y").c_str(), "/r/x/appmatter/y");
  // An id whose parts climb out gives no folder.
  for (const char* id : {"../y", "x/..", "x/a/../../..", "noslash"}) {
    EXPECT_TRUE(dirs.appmatter_under_install(id).is_empty()) << id;
    EXPECT_TRUE(dirs.appmatter_under(file::path("/r"), id).is_empty()) << id;
  }
  // With this flag set the folder is given relative, without the install root. It is switched off
  // again below because the later checks expect full paths.
  dirs.m_bMatterFromHttpCache = true;
  EXPECT_STREQ(dirs.appmatter_of_app_id("x/y").c_str(), "x/appmatter/y");
  dirs.m_bMatterFromHttpCache = false;

  quelm::application app;
  string family;
  string name;
  dirs.app_family_and_name(family, name, &app);  // no id: both defaults
  EXPECT_STREQ(family.c_str(), "app");
  EXPECT_STREQ(name.c_str(), "main");
  // The defaults fill empty texts and leave others alone, which is why the first call wrote "app"
  // and "main" and this one changes nothing.
  string kept_family("kept");
  string kept_name("kept");
  dirs.app_family_and_name(kept_family, kept_name, &app);  // an id without '/' leaves given texts
  EXPECT_STREQ(kept_family.c_str(), "kept");
  // An id with a '/' replaces what the texts held: they still have "app" and "main" from the first
  // call.
  app.app_id = "tools/viewer";
  dirs.app_family_and_name(family, name, &app);
  EXPECT_STREQ(family.c_str(), "tools");
  EXPECT_STREQ(name.c_str(), "viewer");
  EXPECT_EQ(dirs.appmatter_of_app(&app).c_str(), install + "/tools/appmatter/viewer");
  quelm::system owner;
  // The system has no id of its own, so the defaults "app" and "main" become parts of the path.
  EXPECT_EQ(dirs.appmatter_of_app(&owner).c_str(), install + "/app/appmatter/main");

  // The locator: given texts, else the application's, else "_std"; never more than one part each.
  EXPECT_STREQ(dirs.matter_locator(&app, "de", "dark").c_str(), "de/dark");
  EXPECT_STREQ(dirs.matter_locator(nullptr, "", "").c_str(), "_std/_std");
  app.set_locale("jp");
  EXPECT_STREQ(dirs.matter_locator(&app, "", "x").c_str(), "jp/x");
  // A text that is given but refused becomes "_std" and does not fall back to the application's
  // locale, which is "jp" at this point.
  EXPECT_STREQ(dirs.matter_locator(&app, "../..", "a/b").c_str(), "_std/_std");
  EXPECT_STREQ(dirs.matter_locator(&app, "de:8080", "a\\b").c_str(), "_std/_std");

  // Empty family and name mean the application's own, here "tools" and "viewer". Given ones
  // replace them, and a family that climbs leaves the list empty.
  array<file::path> own = dirs.matter_candidates(&app, "en", "en", "", "");
  ASSERT_EQ(own.get_count(), 1);
  EXPECT_EQ(own[0].c_str(), install + "/tools/appmatter/viewer/en/en");
  array<file::path> named = dirs.matter_candidates(&app, "en", "en", "f", "n");
  ASSERT_EQ(named.get_count(), 1);
  EXPECT_EQ(named[0].c_str(), install + "/f/appmatter/n/en/en");
  EXPECT_EQ(dirs.matter_candidates(&app, "en", "en", "..", "n").get_count(), 0);
}

// The forwarder holds an application and passes it to the service with each question, so its
// answers are compared with the service's own and not with fixed paths.
TEST_F(folder_layout, TheFolderForwarderAnswersWhatTheServiceAnswers) {
  quelm::application app;
  windows::dir dirs(&app);
  dirs.initialize();
  file::dir::application forwarder(&app, &dirs);
  EXPECT_STREQ(forwarder.roaming_install().c_str(), dirs.roaming_install().c_str());
  EXPECT_STREQ(forwarder.appdata().c_str(), dirs.appdata(&app).c_str());
  EXPECT_STREQ(forwarder.data().c_str(), dirs.data(&app).c_str());
  EXPECT_STREQ(forwarder.appdata_for("a", "b").c_str(), dirs.appdata_for(&app, "a", "b").c_str());
  EXPECT_STREQ(forwarder.data_for("a", "b").c_str(), dirs.data_for(&app, "a", "b").c_str());
  // Family and name make no difference here: the answer is the plain roaming folder.
  EXPECT_STREQ(forwarder.roaming_install_for("a", "b").c_str(), dirs.roaming_install().c_str());
  EXPECT_STREQ(forwarder.quick_launch().c_str(), dirs.quick_launch().c_str());
  EXPECT_STREQ(forwarder.programs().c_str(), dirs.programs().c_str());
  EXPECT_STREQ(forwarder.user_name_folder().c_str(), dirs.user_name_folder().c_str());
  EXPECT_STREQ(forwarder.matter_locator("a", "b").c_str(), "a/b");
  EXPECT_EQ(forwarder.matter_candidates("a", "b", "", "").get_count(), 1);
  EXPECT_TRUE(forwarder.is_inside_time(dirs.time() / "x"));
  file::listing drives;
  EXPECT_EQ(forwarder.list_drives(drives).get_size(), 1);
}

}  // namespace

namespace {

// The file service finds the folder service through their common owner, so that one has to be in
// place and initialized before a path is asked for.
TEST_F(folder_layout, NewTimeSquareFilesGoIntoTheFolderServicesTree) {
  quelm::system owner;
  owner.m_pdir_system = smart_pointer<file::dir::system>(adopt_new(new windows::dir(&owner)));
  ASSERT_TRUE(owner.m_pdir_system->initialize());
  file::system files(&owner);
  const file::path made = files.time_square_path(&owner, "n", ".txt");
  const std::string tree = owner.m_pdir_system->time_square().c_str();
  EXPECT_EQ(tree, (owner.m_pdir_system->time() / "time").c_str());
  // A search from the end limited to position 0 can match just at the start, so this tests that
  // the path begins with the tree. The closing slash keeps a neighbour such as "time2" from
  // passing.
  EXPECT_EQ(std::string(made.c_str()).rfind(tree + "/", 0), 0u) << made.c_str();
  // The call does more than compose a name: the file exists when it returns.
  EXPECT_TRUE(stdfs::exists(made.c_str()));
  // The folder service was given a pointer to the owner, so it is let go while the owner is still
  // whole.
  owner.m_pdir_system.release();
}

}  // namespace

namespace {

// A file service whose module paths are chosen by the test, counting how often it is asked.
class chosen_module_paths : public file::system {
public:
  using file::system::system;
  // Puts two fixed paths in place of the real modules, in different folders so that a mix-up of
  // the two would show.
  bool update_module_paths() override {
    ++asked;
    set_module_paths(file::path("/opt/zelq/bin/saver"), file::path("/opt/zelq/lib/stage/x86/dorv.so"));
    return true;
  }
  int asked = 0;
};

TEST_F(folder_layout, TheFolderServiceTakesItsModuleFoldersFromTheFileService) {
  quelm::system owner;
  // The plain pointer is kept to read the counter after the owner's smart pointer has taken the
  // object. It may be used until the file service is released at the end.
  auto* files = new chosen_module_paths(&owner);
  owner.m_pfile_system = smart_pointer<file::system>(adopt_new(files));
  owner.m_pdir_system = smart_pointer<file::dir::system>(adopt_new(new windows::dir(&owner)));
  // The file service is installed before this call, because initializing the folder service asks
  // it for the module paths, and does so once.
  ASSERT_TRUE(owner.m_pdir_system->initialize());
  EXPECT_EQ(files->asked, 1);
  // Each folder is the module's path without its last part: "/opt/zelq/bin/saver" gives
  // "/opt/zelq/bin".
  EXPECT_STREQ(owner.m_pdir_system->module_folder().c_str(), "/opt/zelq/bin");
  EXPECT_STREQ(owner.m_pdir_system->framework_module().c_str(), "/opt/zelq/lib/stage/x86");
  owner.m_pdir_system.release();
  owner.m_pfile_system.release();
}

}  // namespace

namespace {

TEST_F(folder_layout, AMappedIdIsLookedUpInTheSystemsMapOfApplicationTexts) {
  quelm::system owner;
  file::dir::system dirs(&owner);
  string family;
  string name;
  // The id is split at its first '/'. The rest, "y/z", keeps its own slash and gets an underscore
  // in front.
  dirs.split_mapped_app_id(family, name, "x/y/z");
  EXPECT_STREQ(family.c_str(), "x");
  EXPECT_STREQ(name.c_str(), "_y/z");
  // Starts with a text so that an empty result can come from the lookup alone. The new owner's map
  // holds the whole id after the split, with an empty text.
  string entry("unset");
  ASSERT_TRUE(owner.m_library_names.lookup("x/y/z", entry));
  EXPECT_TRUE(entry.is_empty());
}

}  // namespace
