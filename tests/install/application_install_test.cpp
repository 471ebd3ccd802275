// The second-layer application's installation operations: how often registration records, the
// install switches, the installer tool's launch, temporary names and the matter refresh against
// the loopback stand-in.
#include <gtest/gtest.h>

#include "install_fixture.h"
#include "quelm/install_gate.h"
#include "zorth/application.h"

namespace {

using namespace install_test;

// Runs an application's install operations against a department that writes down each registration
// and removal instead of carrying it out. install_app puts that department and a temporary
// directory service into the application, and both of its step overrides return install_ok, so a
// test picks the outcome of the step and then looks at which records followed. The other tests
// cover the installer tool's launch through a recording runner, temporary names on the real file
// system, and the progress log. Switches and install_ok have to be set before the operation is
// called, since they steer it.
struct counting_department : test_install {
  using test_install::test_install;
  void register_installed(const char* build, const char* type, const char* id, const char* l, const char* s) override {
    registered.push_back(std::string(build) + "|" + type + "|" + id + "|" + l + "|" + s);
  }
  bool remove_start_entry(const char* type, const char* id) override {
    removed.push_back(std::string(type) + "|" + id);
    return true;
  }
  std::vector<std::string> registered;
  std::vector<std::string> removed;
};

struct install_app : zorth::system {
  install_app() {
    // The plain pointer keeps the recording type within the tests' reach, while m_pinstall holds
    // the same object as its base class. It is usable only as long as m_pinstall keeps that
    // object.
    department = new counting_department(this);
    m_pinstall = adopt_new(static_cast<::install::install*>(department));
    m_pdir_system = adopt_new(new temp_dir_system(this));
  }
  bool install_step() override { return install_ok; }
  bool uninstall_step() override { return install_ok; }
  counting_department* department;
  bool install_ok = true;
};

// Replaces whatever the switch held before with the whole list.
void set_list(property_set& switches, const char* key, std::vector<const char*> items) {
  string_array<> list;
  for (const char* item : items) list.add(string(item));
  switches[key] = var(list);
}

TEST_F(install_tree, RegistrationCountsFollowTheSwitchLists) {
  struct row {
    std::vector<const char*> locales;
    std::vector<const char*> schemas;
    std::size_t calls;
  };
  // The expected totals fit (locales + 2) * (schemas + 2) + 4: 2*2+4 is 8, 3*3+4 is 13 and 4*5+4
  // is 24.
  for (const row& r : {row{{}, {}, 8}, row{{"de"}, {"dark"}, 13}, row{{"de", "fr"}, {"a", "b", "c"}, 24}}) {
    install_app app;
    app.app_type = "application";
    app.locale = "en";
    app.schema = "_std";
    app.command_line_properties()["build_number"] = var(string("42"));
    // Without items the switch stays unset, which is a different input from an empty list.
    if (!r.locales.empty()) set_list(app.command_line_properties(), "locale", r.locales);
    if (!r.schemas.empty()) set_list(app.command_line_properties(), "schema", r.schemas);
    EXPECT_TRUE(app.register_installation("app/notes"));
    EXPECT_EQ(app.department->registered.size(), r.calls);
    // The old start entry is removed once per registration, however many records follow.
    EXPECT_EQ(app.department->removed, (std::vector<std::string>{"application|app/notes"}));
    // The first record carries the application's own locale and schema, the last one leaves both
    // blank.
    EXPECT_EQ(app.department->registered.front(), "42|application|app/notes|en|_std");
    EXPECT_EQ(app.department->registered.back(), "42|application|app/notes||");
  }
}

TEST_F(install_tree, InstallRegistersTheNamedApplicationOnly) {
  install_app app;
  app.app_name = "notes";
  app.install_app_id = "notes_helper";
  app.command_line_properties()["install"] = var(true);
  app.command_line_properties()["app"] = var(string("notes"));
  EXPECT_TRUE(app.on_install());
  // The app switch decides the id here, although install_app_id is set too. The part before the
  // bar is empty because app_type was never given.
  EXPECT_EQ(app.department->removed, (std::vector<std::string>{"|notes"}));
  EXPECT_EQ(app.department->registered.size(), 8u);

  install_app other;
  other.app_name = "notes";
  other.install_app_id = "notes_helper";
  other.command_line_properties()["install"] = var(true);
  EXPECT_TRUE(other.on_install());
  // Without the app switch the id falls back to install_app_id.
  EXPECT_EQ(other.department->removed, (std::vector<std::string>{"|notes_helper"}));

  install_app failing;
  failing.install_ok = false;
  failing.command_line_properties()["install"] = var(true);
  failing.command_line_properties()["app"] = var(string("notes"));
  EXPECT_FALSE(failing.on_install());
  // A failed step ends the operation before anything is registered.
  EXPECT_TRUE(failing.department->registered.empty());
}

TEST_F(install_tree, UninstallRemovesTheStartEntryAfterItsStep) {
  install_app app;
  app.app_type = "service";
  app.install_app_id = "clock";
  app.command_line_properties()["uninstall"] = var(true);
  EXPECT_TRUE(app.on_install());
  EXPECT_EQ(app.department->removed, (std::vector<std::string>{"service|clock"}));
  install_app failing;
  failing.install_ok = false;
  failing.command_line_properties()["uninstall"] = var(true);
  EXPECT_FALSE(failing.on_install());
  // The entry goes only after the step has succeeded, so a failed uninstall leaves the application
  // startable.
  EXPECT_TRUE(failing.department->removed.empty());
}

// Global because the runner is a plain function pointer and has no other way to reach the test.
// The test clears it before use.
std::vector<std::vector<std::string>> g_tool_runs;
int32 record_tool(const std::vector<std::string>& arguments, uint32, bool& timed_out) {
  g_tool_runs.push_back(arguments);
  timed_out = false;
  // Neither 0 nor -1, so the launch can return it only by passing on the tool's own result.
  return 3;
}

TEST_F(install_tree, OnlyADesktopLaunchStartsTheInstallerTool) {
  g_tool_runs.clear();
  quelm::set_installer_runner(&record_tool);
  install_app app;
  EXPECT_EQ(app.launch("app=notes"), -1);
  // The switch name has to match as a whole; a longer name that begins with it does not count.
  EXPECT_EQ(app.launch("app=notes enable_desktop_launchx"), -1);
  EXPECT_TRUE(g_tool_runs.empty());
  // The line is split at spaces into separate arguments and no shell reads it, so the semicolon
  // stays an ordinary character of the second argument.
  EXPECT_EQ(app.launch("app=notes enable_desktop_launch=notes; rm"), 3);
  // Put back before the assertion, which would leave the test at once and keep the recorder
  // installed.
  quelm::set_installer_runner(nullptr);
  ASSERT_EQ(g_tool_runs.size(), 1u);
  EXPECT_TRUE(g_tool_runs[0][0].ends_with("/a_yod.exe"));
  EXPECT_EQ(std::vector<std::string>(g_tool_runs[0].begin() + 1, g_tool_runs[0].end()),
            (std::vector<std::string>{"app=notes", "enable_desktop_launch=notes;", "rm"}));
}

TEST_F(install_tree, ATemporaryNameInTheWayIsKeptAndAnotherMade) {
  install_app app;
  ::file::path first;
  ::file::path second;
  ASSERT_TRUE(app.create_temp_file_name(first, "report", "txt", nullptr));
  EXPECT_TRUE(std::string(first.c_str()).ends_with("-1/report.txt")) << first.c_str();
  ASSERT_TRUE(std::filesystem::is_regular_file(first.c_str()));  // made, so nobody else takes it
  write_file(first.c_str(), "in the way");
  // Asks for the same name and extension again while the first file is still there.
  ASSERT_TRUE(app.create_temp_file_name(second, "report", "txt", nullptr));
  EXPECT_NE(std::string(first.c_str()), std::string(second.c_str()));
  std::ifstream kept(first.c_str());
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>()), "in the way");
  // file_size throws for a path that does not exist, so this also shows that the second file was
  // made.
  EXPECT_EQ(std::filesystem::file_size(second.c_str()), 0u);
  std::filesystem::remove_all(std::filesystem::path(first.c_str()).parent_path());
  std::filesystem::remove_all(std::filesystem::path(second.c_str()).parent_path());
}

}  // namespace

namespace {

using namespace install_test;

TEST_F(install_tree, AnInstallingSystemTracesItsProgress) {
  install_app app;
  // Set before SetCurrentHandles, which is the call that opens the trace file.
  app.department->m_trace.m_file_override = (g_root / "root/install-x86.log").c_str();
  app.command_line_properties()["install"] = var(true);
  app.command_line_properties()["session_start"] = var(string("session"));
  app.SetCurrentHandles();
  EXPECT_TRUE(app.department->m_trace.has_file());
  EXPECT_EQ(app.department->m_progress_counters[1], 10);
  // Index 4 is the lower bound and index 5 the upper one, so a scalar of 5 stands halfway in the
  // range 0 to 10.
  app.department->set_scalar(4, 0, 0);
  app.department->set_scalar(5, 10, 0);
  app.department->m_progress.m_scalar = 5;
  ASSERT_FALSE(app.department->m_trace.lines().empty());
  EXPECT_EQ(app.department->m_trace.lines().back(), "|||919000000");
  // The whole file is this one line, so the steps above write a single line between them. The CR
  // LF is added in the file and is not part of lines().
  EXPECT_EQ(read_file(g_root / "root/install-x86.log"), "|||919000000\r\n");

  install_app idle;
  idle.department->m_trace.m_file_override = (g_root / "root/idle.log").c_str();
  idle.SetCurrentHandles();
  // A path alone opens nothing; the install switch is needed as well.
  EXPECT_FALSE(idle.department->m_trace.has_file());
}

}  // namespace
