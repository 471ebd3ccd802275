// The installation gate: the debug installation starts the installer with one argument per value,
// the desktop launch gets the install command, and a request whose values could add switches of
// their own starts nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "object_model/exception/exception.h"
#include "platform/kernel/kernel.h"
#include "platform/user/window.h"
#include "quelm/application.h"
#include "quelm/install_gate.h"

namespace {

// The runner and the message box hook are plain function pointers without a place for state, so
// what they record lives in globals that SetUp clears for each test.
std::vector<std::vector<std::string>> g_install_runs;
// Reports exit code 0 only when called with the debug installation's own timeout. With any other
// value it returns 99, and the success box expected below would not come.
int32 record_install_run(const std::vector<std::string>& arguments, uint32 timeout_ms, bool& timed_out) {
  g_install_runs.push_back(arguments);
  timed_out = false;
  return timeout_ms == quelm::debug_install_timeout_ms ? 0 : 99;
}

std::vector<std::string> g_install_boxes;
int install_answer_yes(HWND, const char* text, const char*, UINT) {
  g_install_boxes.emplace_back(text);
  return IDYES;
}

struct install_app : quelm::application {
  std::vector<std::string> launched;
  int32 desktop_launch(quelm::application*, const char* command, int32, int32) override {
    launched.emplace_back(command);
    return 0;
  }
};

struct install_gate : ::testing::Test {
  void SetUp() override {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    had = old != nullptr;
    saved = had ? old : "";
    root = std::filesystem::temp_directory_path() / ("quelm_install_" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(root / "zelq/system/config/system");
    ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    g_install_runs.clear();
    g_install_boxes.clear();
    // Both hooks outlast a single test, so TearDown has to undo them: the runner is reset with
    // null, while the message box hook gets back the one saved here.
    quelm::set_installer_runner(&record_install_run);
    previous_hook = platform::set_message_box_hook(&install_answer_yes);
  }
  void TearDown() override {
    platform::set_message_box_hook(previous_hook);
    quelm::set_installer_runner(nullptr);
    if (had) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(root);
  }
  void enable_debug_install() { std::ofstream(root / "zelq/system/config/system/enable_debug_install.txt") << ""; }
  std::filesystem::path root;
  std::string saved;
  bool had = false;
  platform::message_box_hook previous_hook = nullptr;
};

TEST_F(install_gate, TheDebugInstallationGivesTheInstallerOneArgumentPerValue) {
  enable_debug_install();
  install_app app;
  not_installed request(&app, "stage", "42", "application", "app/dorv/notes", "de", "dark");
  EXPECT_FALSE(app.check_install(request));
  ASSERT_EQ(g_install_runs.size(), 1u);
  const std::vector<std::string> expected = {":", "app=app/dorv/notes", "install", "build_number=42", "version=stage",
                                             "locale=de", "schema=dark"};
  // The first argument is the installer's path, which depends on the machine, so it is left out
  // here and only its ending is checked below.
  EXPECT_EQ(std::vector<std::string>(g_install_runs[0].begin() + 1, g_install_runs[0].end()), expected);
  EXPECT_TRUE(g_install_runs[0][0].ends_with("app.quelm.exe")) << g_install_runs[0][0];
  // The first box asks before the installer runs and is answered with yes by the hook; the second
  // reports the result, and rfind from position 0 tests only its beginning.
  ASSERT_EQ(g_install_boxes.size(), 2u);
  EXPECT_NE(g_install_boxes[0].find("\n\ttype = application\n\tlocale = de"), std::string::npos);
  EXPECT_EQ(g_install_boxes[1].rfind("Successfully run : ", 0), 0u);
  EXPECT_TRUE(request.explicitly_handled);
  // A handled debug installation asks the caller not to continue, whereas the desktop launch in
  // the next test leaves should_continue true. check_install returns false in both cases.
  EXPECT_FALSE(request.should_continue);
  EXPECT_TRUE(app.launched.empty());
}

TEST_F(install_gate, WithoutTheDebugInstallationTheDesktopLaunchGetsTheInstallCommand) {
  install_app app;
  not_installed request(&app, "stage", "installed", "application", "app/dorv/notes", "en", "_std");
  EXPECT_FALSE(app.check_install(request));
  EXPECT_TRUE(g_install_runs.empty());
  // Here the values are joined into one command line separated by spaces, so a space inside a
  // value would read as a further switch.
  EXPECT_EQ(app.launched,
            (std::vector<std::string>{": app=app/dorv/notes app_type=application install locale=en schema=_std version=stage"}));
  EXPECT_TRUE(request.explicitly_handled);
  EXPECT_TRUE(request.should_continue);
}

TEST_F(install_gate, ValuesThatCouldAddSwitchesStartNothing) {
  enable_debug_install();
  install_app app;
  // Whitespace, an equals sign, quotes, a leading dash and a semicolon are each refused. A dash is
  // refused only at the front: "my-app/x" passes below.
  const char* unsound[] = {"x uninstall", "x\tinstall", "a=b", "\"quoted\"", "-flag", "x;rm", ""};
  for (const char* id : unsound) {
    not_installed request(&app, "stage", "1", "application", id, "en", "_std");
    EXPECT_FALSE(app.check_install(request)) << id;
  }
  not_installed bad_locale(&app, "stage", "1", "application", "app/x", "en schema=evil", "_std");
  EXPECT_FALSE(app.check_install(bad_locale));
  // The debug installation is enabled and the hook would say yes, so the empty lists show that the
  // values are checked before the question is asked.
  EXPECT_TRUE(g_install_runs.empty());
  EXPECT_TRUE(g_install_boxes.empty());
  EXPECT_TRUE(app.launched.empty());
  for (const char* sound : {"app/dorv/notes", "my-app/x", "zelq.core:main", "1.2+b@3"}) {
    EXPECT_TRUE(quelm::is_install_value(sound, false)) << sound;
  }
}

}  // namespace
