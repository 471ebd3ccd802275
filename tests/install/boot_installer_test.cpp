// Commands to the boot installer and the staged application start.
#include <gtest/gtest.h>

#include "filesystem/dir_locations.h"
#include "install_fixture.h"
#include "platform/kernel/kernel_dll_directory.h"
#include "platform/kernel/kernel_sync.h"
#include "quelm/application_library.h"
#include "quelm/installed_apps.h"
#include "zorth/boot_installer.h"

namespace {

using namespace install_test;

// Checks what the department sends to a boot installer and how the staged build is started and
// loaded. counting_install replaces the sending step, so the command text and the permission to
// start an installer can be seen without a receiving window, and process starts land in this list
// through a replaceable launch function. The top-layer tests work on state of the whole process, a
// named mutex and the loader's DLL directory, and put it back themselves. The order of steps in
// them therefore matters.
std::vector<std::vector<std::string>> g_started;
bool record_start(const std::vector<std::string>& arguments) {
  g_started.push_back(arguments);
  return true;
}

struct counting_install : test_install {
  using test_install::test_install;
  // Reports failure every time, which lets the caller's result be checked as well as the recorded
  // arguments.
  bool send_installer_command_ex(const char* command, bool start_if_needed, const char*) override {
    commands.emplace_back(command);
    starts.push_back(start_if_needed);
    return false;
  }
  std::vector<std::string> commands;
  // Runs parallel to commands: the same index belongs to the same call.
  std::vector<bool> starts;
};

TEST_F(install_tree, StopCommandsNeverStartAnInstaller) {
  counting_install department(&sys);
  for (const char* command : {"EXIT", "Quit", "exit", "quit"}) EXPECT_FALSE(department.send_installer_command(command, ""));
  // Only the whole words exit and quit, in either case, count as stop commands. A longer word that
  // begins with one may still start an installer.
  department.send_installer_command("exits", "");
  EXPECT_EQ(department.starts, (std::vector<bool>{false, false, false, false, true}));
}

TEST_F(install_tree, StartCommandsCarryTheTextAndTheBackgroundWord) {
  counting_install department(&sys);
  department.send_admin_start("app=main", "7", false);
  department.send_synch_admin_start("app=main", "7", true);
  // Takes no flag of its own and adds the background word by itself.
  department.start_admin_in_background("x", "7");
  EXPECT_EQ(department.commands, (std::vector<std::string>{"yodadmin:starter_start:app=main",
                                                           "synch_yodadmin:starter_start:app=main background",
                                                           "yodadmin:starter_start:x background"}));
}

TEST_F(install_tree, WithoutAReceiverACommandFailsAndTheLauncherIsNotRun) {
  test_install department(&sys);
  // A platform name that no receiver uses, so the search cannot meet a real installer on the
  // machine.
  department.set_platform("inst21-test-none");
  department.m_find_tries = 1;
  // With this flag set, verifying the installer would leave trace lines and requests, so the two
  // empty checks at the end carry weight.
  department.installer = true;
  EXPECT_FALSE(department.is_boot_installer_running());
  EXPECT_FALSE(department.send_install_callback("done", "7"));
  // A stop command looks without a launcher, so the installer's files are never verified.
  EXPECT_FALSE(department.send_installer_command("exit", "7"));
  EXPECT_TRUE(department.m_trace.lines().empty());
  EXPECT_TRUE(g_server.requests.empty());
}

TEST(boot_installer, NamesAreTheChannelsOwn) {
  EXPECT_EQ(std::string(::install::install::boot_installer_channel_key("x86").c_str()),
            "::zelq::vantorp::zelq_yodboot_install_x86::6141c357-4022-09fb-fd51-5574469d2841");
  EXPECT_EQ(std::string(::install::install::boot_installer_mutex_name("x86").c_str()),
            "Global\\::ozk::vantorp::zelq_yodboot_install_x86::6141c357-4022-09fb-fd51-5574469d2841");
}

TEST(boot_installer, QueryParametersGetQuestionMarkThenAmpersands) {
  int32 counter = 0;
  std::string url = "/api";
  // The counter travels with the URL: at 0 the separator is a question mark, afterwards an
  // ampersand. Starting a second counter on the same URL would put in another question mark.
  for (const char* text : {"a=1", "b=2", "c=3"}) ::install::add_query_parameter(counter, url, text);
  EXPECT_EQ(url, "/api?a=1&b=2&c=3");
  EXPECT_EQ(counter, 3);
}

TEST(boot_installer, TheStagedApplicationStartsWithItsIdAsOneArgument) {
  g_started.clear();
  quelm::set_app_launch_function(&record_start);
  EXPECT_EQ(::install::start_application("app/main"), 0);
  // A quote in the id could end the argument early and turn the rest into a switch, so the id is
  // refused and nothing is started.
  EXPECT_EQ(::install::start_application("app/main\" extra=1"), -1);
  quelm::set_app_launch_function(nullptr);
  ASSERT_EQ(g_started.size(), 1u);
  EXPECT_TRUE(g_started[0][0].ends_with("/app.exe"));
  // The first element is the full path of the executable, which depends on the machine, so only
  // its end is compared above.
  EXPECT_EQ(std::vector<std::string>(g_started[0].begin() + 1, g_started[0].end()),
            (std::vector<std::string>{":", "app=app/main"}));
}

TEST_F(install_tree, TheInstallerLauncherAsksTheDepartment) {
  test_install department(&sys);
  ::install::installer_launcher starter(&sys, &department, "stage", "7");
  EXPECT_EQ(std::string(starter.get_executable().c_str()), (g_root / "stage/x86/app.install.exe").string());
  EXPECT_EQ(starter.m_start_count, 11);
}

// GetDllDirectoryA returns 0 when no directory is set, which becomes an empty text here.
std::string dll_directory() {
  char buffer[4096] = {};
  return GetDllDirectoryA(sizeof buffer, buffer) > 0 ? buffer : "";
}

// The top layer is looked for in the staged build's folder, unless a boot installer runs: then
// neither the loader's folder nor the loaded flag changes.
TEST_F(install_tree, TheTopLayerLoadsFromTheStagedBuildUnlessABootInstallerRuns) {
  test_install department(&sys);
  // A recognisable value, so that any change made by the refused load would show.
  SetDllDirectoryA("/untouched");
  // Holding a mutex of this name is what makes an installer count as running; no process is
  // needed.
  HANDLE running = CreateMutexA(nullptr, FALSE, ::install::install::boot_installer_mutex_name("x86").c_str());
  ASSERT_NE(running, nullptr);
  EXPECT_TRUE(department.is_boot_installer_running());
  EXPECT_FALSE(department.load_top_layer());
  EXPECT_FALSE(department.is_top_layer_loaded());
  EXPECT_EQ(dll_directory(), "/untouched");
  // This is the last handle, so closing it destroys the mutex and the next check finds no
  // installer.
  CloseHandle(running);

  EXPECT_FALSE(department.is_boot_installer_running());
  // The result is ignored because no top layer is registered here; only the folder given to the
  // loader matters.
  department.load_top_layer();
  EXPECT_EQ(dll_directory(), std::string(::file::path(dir::zelq_time("x86")).c_str()));
  EXPECT_FALSE(dll_directory().empty());
  // A null directory brings back the default search order for the tests that follow.
  SetDllDirectoryA(nullptr);
  EXPECT_EQ(dll_directory(), "");
}

// Returning null is enough: the load succeeds because the factory exists, not because of what it
// makes.
quelm::library_implementation* make_top_layer(quelm::application*) { return nullptr; }

// A top layer that is there is loaded, and the directory service's module folders follow it.
TEST_F(install_tree, ALoadedTopLayerRunsTheDirectoryServicesInitialisation) {
  test_install department(&sys);
  auto* folders = dynamic_cast<temp_dir_system*>(sys.m_pdir_system.get());
  ASSERT_NE(folders, nullptr);
  // Without a factory the load fails, and the directory service must not be initialised on that
  // path.
  EXPECT_FALSE(department.load_top_layer());
  EXPECT_EQ(folders->initialized, 0);
  quelm::register_library_factory("dorv_get_new_library", &make_top_layer);
  EXPECT_TRUE(department.load_top_layer());
  EXPECT_TRUE(department.is_top_layer_loaded());
  EXPECT_EQ(folders->initialized, 1);
  quelm::unregister_library_factory("dorv_get_new_library");
  SetDllDirectoryA(nullptr);
}

}  // namespace
