// Installed application folders and the exclusive start through "app.exe".
#include <gtest/gtest.h>

#include "install_fixture.h"
#include "quelm/installed_apps.h"

namespace {

using namespace install_test;

// Checks how installed_apps turns version, build and type into a folder, and how an exclusive
// start becomes either a launch or the discovery of a running instance. The launch function is
// replaced by record_launch, so no process starts and the argument vectors collect in g_launches.
// That list is global and is emptied in SetUp, before the hook is installed. A start returns true
// when an instance is already running and false otherwise, whether it launched something or
// refused the id.
std::vector<std::vector<std::string>> g_launches;
bool record_launch(const std::vector<std::string>& arguments) {
  g_launches.push_back(arguments);
  return true;
}

// Lets a test choose the version that is used when a caller passes none.
struct version_system : quelm::system {
  string get_install_version() override { return version; }
  string version;
};

struct installed_apps_tree : install_tree {
  void SetUp() override {
    install_tree::SetUp();
    g_launches.clear();
    quelm::set_app_launch_function(&record_launch);
  }
  // The hook is removed before the base fixture deletes the tree, the reverse of SetUp.
  void TearDown() override {
    quelm::set_app_launch_function(nullptr);
    install_tree::TearDown();
  }
};

TEST_F(installed_apps_tree, TheFolderFollowsVersionBuildAndBuildFile) {
  version_system basis;
  basis.m_pdir_system = adopt_new(new temp_dir_system(&basis));
  basis.version = "basis";
  quelm::installed_apps apps(basis);
  const std::string common = (g_root / "common").string();
  // Empty arguments fall back: the version to the system's "basis", the type to "application", the
  // platform to x86. The empty last argument adds no folder.
  EXPECT_EQ(std::string(apps.get_application_path("", "42", "", "app/main", "de", "").c_str()),
            common + "/application/basis/42/x86/app/main/de");
  basis.version = "";
  // With no version anywhere the folder is "stage", and with no build file "latest" becomes
  // "offline".
  EXPECT_EQ(std::string(apps.get_application_path("", "latest", "tool").c_str()), common + "/tool/stage/offline/x86");
  EXPECT_EQ(std::string(apps.get_application_path("v", "installed", "t").c_str()), common + "/t/v/installed/x86");
  write_file(g_root / "common/yod_build_x86.txt", "2026-12-16.0042.007");
  // "static" now takes the build from the file just written, whereas "installed" above was used
  // literally.
  EXPECT_EQ(std::string(apps.get_application_path("v", "static", "t").c_str()),
            common + "/t/v/2026-12-16.0042.007/x86");
  EXPECT_FALSE(apps.is_application_installed("v", "static", "t"));
  // An empty marker is enough; its presence counts, not its content.
  write_file(g_root / "common/t/v/2026-12-16.0042.007/x86/installed.txt", "");
  EXPECT_TRUE(apps.is_application_installed("v", "static", "t"));
}

TEST_F(installed_apps_tree, StartsLaunchWithAnArgumentVector) {
  quelm::installed_apps apps(sys);
  EXPECT_FALSE(apps.start_exclusive_global("notes", ""));
  EXPECT_FALSE(apps.start_exclusive_global("notes", "id7"));
  EXPECT_FALSE(apps.start_exclusive_local("app/main", "id 7"));
  EXPECT_FALSE(apps.start_exclusive_local("app/main", "id7"));
  // Four starts give three launches, because the mutex id "id 7" with its space is refused.
  ASSERT_EQ(g_launches.size(), 3u);
  // The global form starts the launcher too, told which application it is for.
  EXPECT_TRUE(g_launches[0][0].ends_with("/app.exe")) << g_launches[0][0];
  EXPECT_EQ(std::vector<std::string>(g_launches[0].begin() + 1, g_launches[0].end()),
            (std::vector<std::string>{":", "app=notes"}));
  EXPECT_TRUE(g_launches[1][0].ends_with("/app.exe")) << g_launches[1][0];
  EXPECT_EQ(std::vector<std::string>(g_launches[1].begin() + 1, g_launches[1].end()),
            (std::vector<std::string>{":", "app=notes", "global_mutex_id=id7"}));
  EXPECT_TRUE(g_launches[2][0].ends_with("/app.exe"));
  EXPECT_EQ(std::vector<std::string>(g_launches[2].begin() + 1, g_launches[2].end()),
            (std::vector<std::string>{":", "app=app/main", "local_mutex_id=id7"}));
}

TEST_F(installed_apps_tree, AnIdThatLeavesTheLaunchFolderStartsNothing) {
  quelm::installed_apps apps(sys);
  // These cover climbing out, an absolute path, an empty segment inside and at the end, a space,
  // and no id.
  for (const char* id : {"../../bin/sh", "/bin/sh", "a//b", "a/", "a b", ""}) {
    EXPECT_FALSE(apps.start_exclusive_global(id, "")) << id;
  }
  EXPECT_TRUE(g_launches.empty());
}

TEST_F(installed_apps_tree, ARunningInstanceIsFoundByItsMutex) {
  quelm::installed_apps apps(sys);
  ::mutex running(&sys, false, sys.get_local_id_mutex_name("app/main", "id7").c_str());
  // The mutex above must stay alive during this call, since its name is what marks the instance as
  // running.
  EXPECT_TRUE(apps.start_exclusive_local("app/main", "id7"));
  EXPECT_TRUE(g_launches.empty());
}

TEST(installer_tools, PathsNameTheirPrograms) {
  quelm::system sys;
  quelm::installed_apps apps(sys);
  EXPECT_TRUE(std::string(apps.get_vcredist_path("x86").c_str()).ends_with("/x86/vcredist.exe"));
  EXPECT_TRUE(std::string(apps.get_a_yodadmin_path("x86").c_str()).ends_with("/x86/a_yodadmin.exe"));
  EXPECT_TRUE(std::string(apps.get_plugin_container_path("x86").c_str()).ends_with("/app.plugin.container.exe"));
}

}  // namespace
