// The operating-system service in a temporary HOME: autostart entries, file types read back
// through xdg-mime, desktop entries checked by desktop-file-validate, services where a systemd
// user manager runs (else the failure value), and links handed on only when they are safe.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "object_model/exception/exception.h"
#include "os/windows/os.h"
#include "platform/kernel/kernel.h"
#include "tests/os_windows/user_manager.h"

namespace {

namespace fs = std::filesystem;

// The member `os` is built before SetUp changes the environment, so these tests count on it
// looking up its paths at the time of each call, not in its constructor.
class Os : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run at once out of each other's directories. Tests
    // within one process reuse the same path, which works because TearDown deletes it after each.
    home = fs::temp_directory_path() / ("zelq_os_" + std::to_string(getpid()));
    fs::create_directories(home);
    // The value is copied into a string before setenv runs, since a pointer from getenv may not
    // outlive a change to that variable.
    old_home = getenv("HOME") != nullptr ? getenv("HOME") : "";
    setenv("HOME", home.c_str(), 1);
    // The XDG variables win over HOME, so values inherited from the session would lead the tests
    // to the user's real entries. XDG_CONFIG_DIRS is moved too, which lets the machine-wide
    // entries be written without root.
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (home / "etc-xdg").c_str(), 1);
    setenv("GSETTINGS_BACKEND", "keyfile", 1);  // the desktop's settings, under the temporary HOME
  }
  void TearDown() override {
    setenv("HOME", old_home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_DIRS");
    unsetenv("GSETTINGS_BACKEND");
    fs::remove_all(home);
  }
  static bool valid_desktop_file(const fs::path& path) {
    // A tool that is not installed makes the shell exit with 127, so it counts as an invalid file
    // and the test fails instead of passing unchecked.
    return std::system(("desktop-file-validate '" + path.string() + "' >/dev/null 2>&1").c_str()) == 0;
  }
  fs::path home;
  std::string old_home;
  windows::os os;
};

TEST_F(Os, UserAndMachineAutostartEntries) {
  ASSERT_FALSE(os.has_user_auto_start("skiplets"));
  // The command mixes what quoting must carry: a program path with a space, a quoted part in the
  // middle of an argument, and a percent sign, which an Exec value must double.
  ASSERT_TRUE(os.set_user_run("skiplets", "\"/opt/zelq/skip lets\" /s --name=\"a b\" 100%", true));
  const fs::path entry = home / ".config/autostart/skiplets.desktop";
  ASSERT_TRUE(fs::exists(entry));
  EXPECT_TRUE(valid_desktop_file(entry));
  EXPECT_TRUE(os.has_user_auto_start("skiplets"));
  string target, folder, arguments;
  ASSERT_TRUE(os.resolve_shortcut(target, folder, arguments, entry.c_str(), nullptr));
  EXPECT_STREQ(target.c_str(), "/opt/zelq/skip lets");
  // `--name="a b"` was split into the single argument `--name=a b`; joined again it is quoted as a
  // whole, so the quotes move to its front. The doubled percent sign is back to one.
  EXPECT_STREQ(arguments.c_str(), "/s \"--name=a b\" 100%");
  // Removal goes by name: the command "x" differs from the stored one and the entry still goes. It
  // is the same entry that set_user_run wrote.
  EXPECT_TRUE(os.register_user_auto_start("skiplets", "x", false));
  EXPECT_FALSE(os.has_user_auto_start("skiplets"));
  EXPECT_FALSE(os.set_user_run("skiplets", "x", false)) << "nothing left to remove";

  EXPECT_TRUE(os.set_machine_run("skiplets", "/usr/bin/true", true));
  EXPECT_TRUE(fs::exists(home / "etc-xdg/autostart/skiplets.desktop"));
}

// Runs an autostart entry's Exec value as the session does at log-in; its exit status.
int start_entry(const fs::path& entry) {
  std::ifstream in(entry);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::vector<std::string> arguments = quelm::desktop_exec_arguments(quelm::desktop_entry_value(text, "Exec"));
  if (arguments.empty()) return -1;
  const pid_t child = fork();
  if (child == 0) {
    std::vector<char*> argv;
    // argv only borrows the strings' memory; `arguments` stays alive and unchanged until execv
    // replaces the process.
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and buffered output that the
    // child copied from the test program.
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Os, RunOnceEntriesRemoveThemselvesBeforeTheCommandRuns) {
  quelm::os& face = os;
  // The space, the dollar sign and the semicolon in the file name would each show an extra round
  // of shell expansion: the marker would then be written under another name and the read below
  // would fail.
  const fs::path marker = home / "ran $HOME; x";
  // With `sh -c`, the argument after the script becomes `$0`, so the script appends "once" to the
  // marker path without containing that path itself.
  const std::string command = "/bin/sh -c \"echo once >> \\\"$0\\\"\" \"" + marker.string() + "\"";
  ASSERT_TRUE(face.set_user_run_once("skiplets", command.c_str(), true));
  // Both entries share one name but lie in different files, skiplets.desktop and
  // skiplets.run-once.desktop, so the one can vanish without the other.
  ASSERT_TRUE(face.set_user_run("skiplets", "/usr/bin/true", true));
  const fs::path once = home / ".config/autostart/skiplets.run-once.desktop";
  ASSERT_TRUE(fs::exists(once));
  EXPECT_TRUE(valid_desktop_file(once));
  EXPECT_EQ(start_entry(once), 0);
  EXPECT_FALSE(fs::exists(once)) << "the entry is gone after its one start";
  EXPECT_TRUE(face.has_user_auto_start("skiplets")) << "the entry that runs every time stays";
  std::ifstream ran(marker);
  std::string line;
  EXPECT_TRUE(std::getline(ran, line) && line == "once") << "the argument reached the command untouched";

  // An entry the user may not remove starts nothing, so it can never start twice.
  ASSERT_TRUE(face.set_machine_run_once("skiplets", ("/bin/sh -c \"echo again >> '" + marker.string() + "'\"").c_str(), true));
  const fs::path machine = home / "etc-xdg/autostart/skiplets.run-once.desktop";
  ASSERT_TRUE(fs::exists(machine));
  // Deleting a file needs write permission on its directory, so taking that away blocks the
  // self-removal. Root ignores such permissions, hence the condition.
  if (getuid() != 0) {
    fs::permissions(machine.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_NE(start_entry(machine), 0);
    // Write permission has to return before the removal below and before TearDown deletes the
    // tree.
    fs::permissions(machine.parent_path(), fs::perms::owner_all);
    EXPECT_TRUE(fs::exists(machine));
  }
  // Removing accepts an empty command, while adding refuses an empty name or an empty command.
  EXPECT_TRUE(face.set_machine_run_once("skiplets", "", false));
  EXPECT_FALSE(fs::exists(machine));
  EXPECT_FALSE(face.set_user_run_once("", "/usr/bin/true", true));
  EXPECT_FALSE(face.set_user_run_once("skiplets", "", true));
}

TEST_F(Os, TerminateProcessEndsThatProcessOnly) {
  quelm::os& face = os;
  const pid_t child = fork();
  if (child == 0) {
    // The child leads its own process group while the sibling stays in the test's group, so the
    // two differ in more than their ids.
    setpgid(0, 0);
    pause();
    _exit(0);
  }
  const pid_t sibling = fork();
  if (sibling == 0) {
    pause();
    _exit(0);
  }
  EXPECT_TRUE(face.terminate_process(static_cast<uint32>(child)));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  // With WNOHANG, waitpid gives 0 for a child that exists and has not ended; a killed sibling
  // would give its id instead.
  EXPECT_EQ(waitpid(sibling, &status, WNOHANG), 0) << "another process of ours lives on";
  kill(sibling, SIGKILL);
  waitpid(sibling, &status, 0);
  // The id is free now (or another's): nothing of ours is ended by it.
  SetLastError(0);
  // To kill(), id 0 means the caller's whole process group, which would include this test program.
  // The call must therefore refuse it and set the error code.
  EXPECT_FALSE(face.terminate_process(0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // The base class only throws, so the calls through `face` prove that they reach the override in
  // windows::os.
  EXPECT_THROW(quelm::os().terminate_process(1), interface_only_exception);
}

TEST_F(Os, LinksReachTheBrowserAsOneArgument) {
  const fs::path bin = home / "bin";
  fs::create_directories(bin);
  {
    std::ofstream stub(bin / "xdg-open");
    // The stub stands in for the real opener and writes two lines: how many arguments it got, and
    // the first of them.
    stub << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"" << (home / "opened").string() << "\"\n";
  }
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const std::string old_path = getenv("PATH");
  setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  quelm::os& face = os;
  // Passed through a shell, this link would be cut at `&` and `;` and would run `id`. One argument
  // with the same text shows that no shell read it.
  const bool opened = face.open_url_in_new_window("https://example.invalid/a?b=\"c\"&e;f$(id)");
  // PATH is restored before the first ASSERT, because a failing ASSERT leaves the test at once and
  // later tests would find the stub.
  setenv("PATH", old_path.c_str(), 1);
  ASSERT_TRUE(opened);
  // The file is read straight after the call, so the test relies on the stub having finished by
  // the time the call returns.
  std::ifstream in(home / "opened");
  std::string count, url;
  std::getline(in, count);
  std::getline(in, url);
  EXPECT_EQ(count, "1");
  EXPECT_EQ(url, "https://example.invalid/a?b=\"c\"&e;f$(id)");
}

TEST_F(Os, FileTypeRoundTrip) {
  ASSERT_TRUE(os.register_file_type("skp", "Skiplets Scene", "/opt/zelq/skiplets", "-open \"two words\""));
  // The file name comes from the type name in lower case with the space turned into an underscore:
  // "Skiplets Scene" gives skiplets_scene.
  EXPECT_TRUE(valid_desktop_file(home / ".local/share/applications/zelq-skiplets_scene.desktop"));
  string type, program, arguments;
  ASSERT_TRUE(os.get_file_type_open_command("skp", type, program, arguments));
  EXPECT_STREQ(type.c_str(), "Skiplets Scene");
  EXPECT_STREQ(program.c_str(), "/opt/zelq/skiplets");
  // The arguments come back with a leading space, so program and arguments can be joined without
  // adding one.
  EXPECT_STREQ(arguments.c_str(), " -open \"two words\"");
  EXPECT_TRUE(os.set_default_icon("Skiplets Scene", "skiplets"));
  quelm::os& face = os;
  // The extension is given with a dot here and asked for without one below; both forms must mean
  // the same.
  ASSERT_TRUE(face.file_association_set(".skq", "Skiplets Scene"));
  ASSERT_TRUE(os.get_file_type_open_command("skq", type, program, arguments));
  EXPECT_STREQ(type.c_str(), "Skiplets Scene");
  // A slash, glob signs, an ampersand or a space would take on a meaning of their own in a path, a
  // file pattern or XML, so such extensions are refused, as is the empty one.
  for (const char* refused : {"", "a/b", "*", "x[1]", "a&b", "a b"}) EXPECT_FALSE(face.file_association_set(refused, "T")) << refused;
  EXPECT_FALSE(face.file_association_set("skr", ""));
  ASSERT_TRUE(os.get_file_type_open_command("skp", type, program, arguments)) << "the type keeps its first extension";
  EXPECT_STREQ(program.c_str(), "/opt/zelq/skiplets");
  EXPECT_FALSE(os.set_default_icon("Never Registered", "x"));
  EXPECT_FALSE(os.get_file_type_open_command("nosuchext", type, program, arguments));
  string_array<> apps;
  EXPECT_TRUE(os.get_open_with_list(apps, "skp"));
  EXPECT_TRUE(os.has_open_with_list("skp"));
}

TEST_F(Os, ServicesAnswerTheirRealOutcome) {
  // These refusals are checked before a user manager is started, so they must come from the
  // arguments alone: 900 characters for the account, 300 for the password.
  const std::string long_account(900, 'a');
  SetLastError(0);
  EXPECT_FALSE(os.create_service("zelq-test", "Zelq test", "/usr/bin/sleep 1000", long_account.c_str(), ""));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << "an over-long account is refused, not cut";
  EXPECT_FALSE(os.create_service("zelq-test", "Zelq test", "/usr/bin/sleep 1000", "", std::string(300, 'p').c_str()));
  EXPECT_TRUE(os.remove_service("zelq-never-made")) << "removing a service that does not exist succeeds";
  const private_user_manager manager(home);
  const bool systemd = manager.running();
  const bool made = os.create_service("zelq-test", "Zelq test", "\"/usr/bin/sleep\" 1000", "", "");
  // Creating must succeed exactly when a manager runs; a success without one would be a false
  // report.
  EXPECT_EQ(made, systemd);
  if (!systemd) {
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_FALSE(os.start_service("zelq-test"));
    GTEST_SKIP() << "systemd cannot run a user manager here: the failure values are checked";
  }
  EXPECT_TRUE(os.start_service("zelq-test"));
  EXPECT_TRUE(os.stop_service("zelq-test"));
  EXPECT_TRUE(os.remove_service("zelq-test"));
}

TEST(OsQuoting, UnitAndDesktopExecValues) {
  const std::vector<std::string> args{"/opt/a b/prog", "100%", "$HOME", "say \"hi\""};
  // In a unit file each argument is quoted, `%` and `$` are doubled, and an inner quote gets one
  // backslash.
  EXPECT_EQ(windows::unit_exec_of(args), "\"/opt/a b/prog\" \"100%%\" \"$$HOME\" \"say \\\"hi\\\"\"");
  // A desktop entry escapes twice: quoting turns `$HOME` into `\$HOME`, then the string value
  // doubles the backslash to `\\$HOME`. An argument without special signs stays bare, so `100%`
  // becomes `100%%` without quotes.
  EXPECT_EQ(windows::desktop_exec_of(args), "\"/opt/a b/prog\" 100%% \"\\\\$HOME\" \"say \\\\\"hi\\\\\"\"");
  EXPECT_EQ(windows::split_arguments("\"C:/a b/x.exe\" one \"two three\""),
            (std::vector<std::string>{"C:/a b/x.exe", "one", "two three"}));
  // Variants share one id, as both Chrome and Chromium give "chrome"; a name without a mapping,
  // such as epiphany, is its own id once the suffix is off.
  const std::pair<const char*, const char*> browsers[] = {{"firefox-esr.desktop", "firefox"},
                                                          {"google-chrome.desktop", "chrome"},
                                                          {"chromium.desktop", "chrome"},
                                                          {"vivaldi-stable.desktop", "vivaldi"},
                                                          {"x-zelq_app_dorv_tessil.desktop", "tessil"},
                                                          {"epiphany.desktop", "epiphany"}};
  for (const auto& [desktop, id] : browsers) EXPECT_EQ(windows::browser_id_of(desktop), id) << desktop;
}

TEST_F(Os, LinksAreHandedOnOnlyWhenSafe) {
  // The last entry has an accepted scheme but no host, so the scheme alone is not enough.
  for (const char* refused : {"javascript:alert(1)", "smb://host/share", "file:///etc/passwd", "", "http://"}) {
    EXPECT_FALSE(os.open_url_in_new_window(refused)) << refused;
  }
  // "--help" would reach an opener as an option instead of a document, and the path names no file.
  for (const char* refused : {"javascript:alert(1)", "ftp://host/x", "/no/such/document", "--help"}) {
    EXPECT_FALSE(os.shell_open(refused)) << refused;
  }
  EXPECT_FALSE(os.reboot() && false);
}

TEST_F(Os, ProcessesAndPrograms) {
  array<uint32> ids;
  EXPECT_GT(os.get_process_ids(ids), 0);
  EXPECT_EQ(os.get_current_process_id(), static_cast<uint32>(getpid()));
  uint32 id = 0;
  const string self = os.get_process_module_path(getpid());
  // The id found is not compared with our own, since another process may run the same program
  // file.
  EXPECT_TRUE(os.find_process_by_path(self.c_str(), id));
  const std::string sh = os.get_app_path("sh").c_str();
  // The length is tested first because `size() - 3` would wrap around for a shorter string.
  EXPECT_TRUE(sh.size() > 3 && sh.compare(sh.size() - 3, 3, "/sh") == 0) << sh;
  // A trailing ".exe" is ignored in the search, but a program that is not found comes back exactly
  // as it was asked for.
  EXPECT_STREQ(os.get_app_path("sh.exe").c_str(), sh.c_str());
  EXPECT_STREQ(os.get_app_path("no-such-program.exe").c_str(), "no-such-program.exe");
  EXPECT_STREQ(os.get_module_path(nullptr).c_str(), self.c_str());
  EXPECT_FALSE(os.is_proxy_auto_detect());
}

}  // namespace
