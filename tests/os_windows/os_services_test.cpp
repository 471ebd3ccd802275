// Services of applications as systemd user units, the credential prompt, file status, wallpapers,
// the priority class and launching as the desktop user.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "object_model/exception/file_exception.h"
#include "os/windows/crash_dumps.h"
#include "os/windows/file_operations.h"
#include "os/windows/os.h"
#include "os/windows/process.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_files.h"
#include "platform/kernel/kernel_process.h"
#include "platform/kernel/kernel_sync.h"
#include "platform/services/credentials.h"
#include "quelm/application.h"
#include "streams/file_failure.h"
#include "streams/file_status.h"
#include "tests/os_windows/user_manager.h"

namespace {

namespace fs = std::filesystem;

// Drives the operating system layer from outside and compares its effects with what Linux itself
// reports: unit files, file modes and times, nice values, exit codes and desktop settings. This
// application supplies the service settings from which the layer derives a unit's name and text.
// Tests that write settings or units redirect XDG_CONFIG_HOME to a temporary folder, and those
// needing a user manager, a display or a desktop schema skip when it is absent. Environment
// variables, the prompt's answer and the elevation program are shared by the whole process, so
// they are set before the call they affect.
struct service_app : quelm::application, quelm::service_settings {
  service_app(const char* id, const char* service, bool service_flag, bool credentials = false)
      : m_id(id), m_service(service), m_is_service(service_flag), m_credentials(credentials) {}
  string get_app_id() override { return string(m_id); }
  string get_service_id() override { return string(m_service); }
  bool is_service() override { return m_is_service; }
  bool service_needs_credentials() override { return m_credentials; }
  // Only the pointers are kept, so the strings must outlive the application; the tests pass
  // literals.
  const char* m_id;
  const char* m_service;
  bool m_is_service;
  bool m_credentials;
};

// Points XDG_CONFIG_HOME into a folder of the test's own, so that units and desktop settings land
// there and not in the user's configuration.
class TempHome : public ::testing::Test {
 protected:
  void SetUp() override {
    home = fs::temp_directory_path() / ("zelq_os_services_" + std::to_string(getpid()));
    fs::create_directories(home);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    std::error_code error;
    // A test may have made this file read-only. Most tests have no such file, and the error code
    // overload keeps that from throwing.
    fs::permissions(home / "status", fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(home, error);
  }
  fs::path home;
  windows::os os;
};

// Both kinds of slash become a dash, so zelq/skiplets\saver is named zelq-skiplets-saver. An empty
// name means the application has no service, and for an application without service settings the
// four operations return false.
TEST(OsServiceName, FromTheApplicationsServiceSettings) {
  windows::os os;
  struct {
    const char* id;
    const char* service;
    bool is_service;
    const char* name;
  } const cases[] = {
      {"skiplets", "zelq/skiplets\\saver", true, "zelq-skiplets-saver"},
      {"skiplets", "plain", false, ""},       // not run as a service
      {"", "zelq/nameless", true, ""},        // no application id
      {"KrenNet", "zelq/krennet", true, ""},  // the one application that never is one
  };
  for (const auto& c : cases) {
    service_app app(c.id, c.service, c.is_service);
    EXPECT_STREQ(os.get_service_name(&app).c_str(), c.name) << c.id << " " << c.service;
  }
  quelm::application plain;
  EXPECT_STREQ(os.get_service_name(&plain).c_str(), "") << "an application without service settings";
  EXPECT_STREQ(os.get_service_name(nullptr).c_str(), "");
  EXPECT_FALSE(os.create_service_for_app(&plain));
  EXPECT_FALSE(os.start_service_for_app(&plain));
  EXPECT_FALSE(os.stop_service_for_app(&plain));
  EXPECT_FALSE(os.remove_service_for_app(&plain));
}

TEST(OsServiceUnit, OneLineDescriptionAndQuotedExecStart) {
  // A unit file is read line by line, so the line breaks in the display name become spaces and its
  // lines stay part of the description. The percent sign is doubled because systemd expands
  // specifiers such as %h. Each argument gets its own quotes, which keeps the path with a space in
  // one piece.
  const std::string unit = windows::unit_file_of(
      "zelq-test", "Zelq test\n[Service]\nExecStartPre=/bin/rm -rf %h", {"/opt/zelq/a b/zelq_test", ":", "service"});
  EXPECT_EQ(unit,
            "[Unit]\nDescription=Zelq test [Service] ExecStartPre=/bin/rm -rf %%h\n\n[Service]\nType=simple\n"
            "ExecStart=\"/opt/zelq/a b/zelq_test\" \":\" \"service\"\n\n[Install]\nWantedBy=default.target\n")
      << "a display name cannot add lines of its own to the unit";
  // The text above is compared on every machine; asking systemd itself is possible only where its
  // tool is installed.
  if (std::system("command -v systemd-analyze >/dev/null 2>&1") != 0) GTEST_SKIP() << "no systemd-analyze here";
  const fs::path folder = fs::temp_directory_path() / ("zelq_unit_" + std::to_string(getpid()));
  fs::create_directories(folder);
  const fs::path path = folder / "zelq-verify.service";
  // The percent sign in the name makes systemd read the doubled form as well.
  std::ofstream(path) << windows::unit_file_of("zelq-verify", "Zelq 100% verified", {"/bin/sleep", "1000"});
  const std::string command = "systemd-analyze verify '" + path.string() + "' >" + (folder / "log").string() + " 2>&1";
  const int verified = std::system(command.c_str());
  std::ifstream log(folder / "log");
  // Read before the folder is removed, so that the tool's own words can appear in the failure
  // message.
  const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  fs::remove_all(folder);
  EXPECT_EQ(verified, 0) << text;
}

TEST_F(TempHome, ApplicationServiceRoundTripOrFailureValues) {
  service_app app("skiplets", "zelq/os-test", true);
  EXPECT_TRUE(os.remove_service_for_app(&app)) << "removing a service that was never made succeeds";
  const private_user_manager manager(home);
  if (!manager.running()) {
    // Clears any earlier code, so the one read next comes from the failed call.
    SetLastError(0);
    EXPECT_FALSE(os.create_service_for_app(&app));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    // A failed creation must not leave its unit file behind.
    EXPECT_FALSE(fs::exists(home / ".config/systemd/user/zelq-os-test.service"));
    EXPECT_FALSE(os.start_service_for_app(&app));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_FALSE(os.stop_service_for_app(&app));
    GTEST_SKIP() << "systemd cannot run a user manager here: the failure values are checked";
  }
  ASSERT_TRUE(os.create_service_for_app(&app));
  const fs::path unit = home / ".config/systemd/user/zelq-os-test.service";
  std::ifstream in(unit);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // In the description the separators of the service id become spaces, while the unit's file name
  // has dashes: zelq/os-test gives "zelq os test" and zelq-os-test.
  EXPECT_NE(text.find("Description=zelq os test\n"), std::string::npos) << text;
  EXPECT_NE(text.find("/zelq_os_test\" \":\" \"service\"\n"), std::string::npos) << text;
  EXPECT_TRUE(os.stop_service_for_app(&app));
  EXPECT_TRUE(os.remove_service_for_app(&app));
  EXPECT_FALSE(fs::exists(unit));
}

// The credential prompt needs a display; the prompt_xvfb test runs these on a private Xvfb.
bool answer_secret(char* password, std::size_t size) {
  std::strncpy(password, "s3cret pass", size - 1);
  return true;
}
bool answer_cancel(char*, std::size_t) { return false; }
bool answer_too_long(char* password, std::size_t size) {
  // Fills all but the last byte of the prompt's buffer, so the answer is longer than the small
  // buffer it is meant for.
  std::memset(password, 'p', size - 1);
  return true;
}

TEST(CredentialPrompt, WithoutADisplayIsTheFailureValue) {
  const char* display = getenv("DISPLAY");
  // Copied before unsetenv, since the pointer from getenv need not stay valid once the variable is
  // gone.
  const std::string saved = display != nullptr ? display : "";
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  // Both buffers start with old text to show that a failed call empties them and leaves nothing a
  // caller could take for an answer.
  char account[852] = "stale", password[257] = "stale";
  EXPECT_FALSE(windows::get_credentials_for_service("zelq/skiplets", account, sizeof account, password, sizeof password));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  EXPECT_EQ(account[0], 0);
  EXPECT_EQ(password[0], 0);
  if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
}

TEST(CredentialPrompt, OnTheDisplayAnswersConfirmCancelAndOverflow) {
  if (getenv("ZELQ_PROMPT_XVFB") == nullptr) GTEST_SKIP() << "runs in the prompt_xvfb test, on its own X server";
  char account[852] = {}, password[257] = {};
  // The function set here answers in place of a user and stays in force until it is replaced, so
  // it is set anew for each case and taken away at the end.
  platform::set_password_prompt_answer(answer_secret);
  ASSERT_TRUE(windows::get_credentials_for_service("zelq/skiplets", account, sizeof account, password, sizeof password));
  char user[256] = {};
  DWORD size = sizeof user;
  ASSERT_TRUE(GetUserNameA(user, &size));
  // The account comes back as the current user's name; the prompt's answer only supplies the
  // password.
  EXPECT_STREQ(account, user);
  EXPECT_STREQ(password, "s3cret pass");
  platform::set_password_prompt_answer(answer_cancel);
  EXPECT_FALSE(windows::get_credentials_for_service("zelq/skiplets", account, sizeof account, password, sizeof password));
  // The buffer still held the password of the confirmed prompt, so a cancel has to clear it.
  EXPECT_EQ(password[0], 0);
  // Room for 7 characters and the terminator.
  char small[8] = {};
  platform::set_password_prompt_answer(answer_too_long);
  EXPECT_EQ(platform::prompt_for_password("caption", "message", user, small, sizeof small), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(small[0], 0) << "a password that does not fit is not cut";
  platform::set_password_prompt_answer(nullptr);
}

TEST_F(TempHome, FileStatusSetsTimesAndReadOnly) {
  const fs::path path = home / "status";
  std::ofstream(path) << "x";
  file::file_status status;
  // The two times differ, so a mix-up of modification and access time would show.
  status.m_mtime = datetime::time(int64{1000000000});
  status.m_atime = datetime::time(int64{1200000000});
  status.m_attribute = FILE_ATTRIBUTE_READONLY;
  os.set_file_status(path.c_str(), status);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, 1000000000);
  EXPECT_EQ(info.st_atime, 1200000000);
  EXPECT_EQ(info.st_mode & 0222, 0u) << "read-only takes every write permission away";

  // From read-only back to writable, with only the modification time given: the access time stays.
  file::file_status writable;
  // The access time is not given and must stay at 1200000000. The read-only attribute is not given
  // either, which returns the owner's write permission.
  writable.m_mtime = datetime::time(int64{1100000000});
  os.set_file_status(path.c_str(), writable);
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, 1100000000);
  EXPECT_EQ(info.st_atime, 1200000000);
  EXPECT_NE(info.st_mode & S_IWUSR, 0u);

  // A missing file is reported by an exception, since the call has no result to check.
  EXPECT_THROW(os.set_file_status((home / "missing").c_str(), writable), file::exception);
}

TEST(SystemWallpapers, ImagesOfTheBackgroundFoldersOnly) {
  const fs::path root = fs::temp_directory_path() / ("zelq_wallpapers_" + std::to_string(getpid()));
  // Folder a has both kinds of image folder and b only one; c is left out of XDG_DATA_DIRS below,
  // so its picture must not appear.
  for (const char* folder : {"a/backgrounds/gnome", "a/wallpapers/Next/contents/images", "b/backgrounds", "c"})
    fs::create_directories(root / folder);
  for (const char* file : {"a/backgrounds/gnome/blobs.JPG", "a/backgrounds/gnome/blobs.xml", "a/backgrounds/z.png",
                           "a/wallpapers/Next/contents/images/1920x1080.png", "a/wallpapers/Next/metadata.json",
                           "b/backgrounds/sky.svg", "c/not-a-background.png"})
    std::ofstream(root / file) << "x";
  // A link back up must not walk the tree twice.
  fs::create_directory_symlink(root / "a/backgrounds", root / "a/backgrounds/gnome/loop");
  // The relative entry is there to be passed over: the XDG rules accept absolute paths only.
  setenv("XDG_DATA_DIRS", ((root / "a").string() + ":relative:" + (root / "b").string()).c_str(), 1);
  windows::os os;
  quelm::wallpaper_list list;
  // With false the call succeeds but adds nothing; true makes it list the images.
  EXPECT_TRUE(os.list_system_wallpapers(list, false));
  EXPECT_EQ(list.m_images.get_size(), 0);
  EXPECT_TRUE(os.list_system_wallpapers(list, true));
  unsetenv("XDG_DATA_DIRS");
  std::vector<std::string> got;
  for (int32 i = 0; i < list.m_images.get_size(); ++i)
    got.push_back(fs::path(list.m_images[i].c_str()).lexically_relative(root).string());
  fs::remove_all(root);
  // The order is part of the check: data folders as the variable lists them, backgrounds before
  // wallpapers, and a folder's own files before those of its subfolders, so z.png precedes
  // gnome/blobs.JPG. The ending is matched without regard to case, and the .xml and .json files
  // are left out.
  EXPECT_EQ(got, (std::vector<std::string>{"a/backgrounds/z.png", "a/backgrounds/gnome/blobs.JPG",
                                           "a/wallpapers/Next/contents/images/1920x1080.png", "b/backgrounds/sky.svg"}));
}

TEST(ProcessPriority, ClassesAndTheRefusalToRaise) {
  EXPECT_FALSE(windows::set_process_priority(-1));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // In a child, since lowering cannot be undone without the privilege to raise.
  const pid_t child = fork();
  if (child == 0) {
    // The child can hand back only its exit status, so each failed check sets a bit of its own. A
    // status of 9 means the first check (1) and the refusal to raise (8) failed; all six together
    // make 63, which fits the 8 bits of a status.
    int failures = 0;
    // Base priority 30 becomes nice value 10; a higher nice value means a lower priority.
    if (!windows::set_process_priority(30) || getpriority(PRIO_PROCESS, 0) != 10) failures |= 1;
    if (GetPriorityClass(GetCurrentProcess()) != BELOW_NORMAL_PRIORITY_CLASS) failures |= 2;
    // Giving up the privilege to raise, then asking for the high class.
    const struct rlimit none {0, 0};
    // Root may raise its priority whatever the limit says, so the child changes to an ordinary
    // user first.
    if (geteuid() == 0 && setuid(65534) != 0) failures |= 4;
    setrlimit(RLIMIT_NICE, &none);
    SetLastError(0);
    if (windows::set_process_priority(52) || GetLastError() != ERROR_PRIVILEGE_NOT_HELD) failures |= 8;
    // The refused request must leave the nice value where it was.
    if (getpriority(PRIO_PROCESS, 0) != 10) failures |= 16;
    // Lowering needs no privilege, so going from 10 to 19 still works.
    if (!windows::set_process_priority(0) || getpriority(PRIO_PROCESS, 0) != 19) failures |= 32;
    _exit(failures);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failed checks (bits): " << WEXITSTATUS(status);
}

TEST(DesktopUserLaunch, ProgramsRunWithArgumentsAndDocumentsAreCheckedFirst) {
  const fs::path folder = fs::temp_directory_path() / ("zelq_desktop_user_" + std::to_string(getpid()));
  fs::create_directories(folder);
  // Receives the started process; the caller waits on it and has to close it.
  void* handle = nullptr;
  // The parameters reach the program as arguments; nothing of them is run by a shell.
  ASSERT_TRUE(windows::shell_execute_as_desktop_user(nullptr, "/bin/sh", "-c \"echo $0 > out\" \"a;b\"",
                                                     folder.c_str(), &handle));
  ASSERT_NE(handle, nullptr);
  // The file is complete only once the program has ended, so the wait must come before the read.
  EXPECT_EQ(WaitForSingleObject(handle, 10000), WAIT_OBJECT_0);
  CloseHandle(handle);
  std::ifstream in(folder / "out");
  std::string line;
  std::getline(in, line);
  // With -c, sh takes the next argument as $0, so the text arrives whole. Had a shell parsed the
  // parameters, the semicolon would have split it and left only "a". The relative name "out" also
  // shows that the program ran in the given folder.
  EXPECT_EQ(line, "a;b");
  for (const char* refused : {"javascript:alert(1)", "/no/such/document", "--help", ""})
    EXPECT_FALSE(windows::shell_execute_as_desktop_user(nullptr, refused, nullptr, nullptr, nullptr)) << refused;
  fs::remove_all(folder);
}

TEST(Elevation, RefusedOrMissingElevationIsTheFailureValue) {
  const fs::path folder = fs::temp_directory_path() / ("zelq_pkexec_" + std::to_string(getpid()));
  fs::create_directories(folder);
  const fs::path pkexec = folder / "pkexec";
  windows::process p;
  // A stand-in pkexec that answers as the real one does when the user dismisses the prompt (126)
  // or no authority can be asked (127), and that otherwise runs the command.
  for (const char* code : {"126", "127"}) {
    // The stream closes at the end of the statement; a script still open for writing could not be
    // executed.
    std::ofstream(pkexec) << "#!/bin/sh\nexit " << code << "\n";
    fs::permissions(pkexec, fs::perms::owner_all);
    windows::set_elevation_program(pkexec.c_str());
    // 126 and 127 come from pkexec and not from the command, so they are turned into -1 and cannot
    // be taken for the command's own exit code.
    EXPECT_EQ(p.run_elevated("true", nullptr, 5, 0), -1) << code;
  }
  std::ofstream(pkexec) << "#!/bin/sh\nexec \"$@\"\n";
  windows::set_elevation_program(pkexec.c_str());
  EXPECT_EQ(p.run_elevated("/bin/sh", "-c \"exit 3\"", 5, 0), 3);
  windows::set_elevation_program((folder / "missing" / "pkexec").c_str());
  EXPECT_EQ(p.run_elevated("true", nullptr, 5, 0), -1);
  windows::set_elevation_program(nullptr);
  fs::remove_all(folder);
}

TEST_F(TempHome, ProxySettingsOfTheDesktop) {
  if (std::system("gsettings list-schemas 2>/dev/null | grep -qx org.gnome.system.proxy") != 0)
    GTEST_SKIP() << "the desktop's proxy schema is not installed";
  setenv("GSETTINGS_BACKEND", "keyfile", 1);  // kept under the temporary XDG_CONFIG_HOME
  // The value stands in double quotes on the shell's command line, which lets the apostrophe in
  // the address below through. The result is true only when gsettings exits with 0.
  const auto set = [](const char* key, const char* value) {
    return std::system((std::string("gsettings set org.gnome.system.proxy ") + key + " \"" + value + "\"").c_str()) == 0;
  };
  EXPECT_FALSE(os.is_proxy_auto_detect()) << "no proxy by default";
  EXPECT_STREQ(os.get_proxy_auto_config_url().c_str(), "");
  ASSERT_TRUE(set("mode", "auto"));
  EXPECT_TRUE(os.is_proxy_auto_detect()) << "automatic without a URL is detection";
  ASSERT_TRUE(set("autoconfig-url", "http://wpad.example/it's.pac"));
  // Detection means automatic mode without an address; once one is set, the address is used
  // instead.
  EXPECT_FALSE(os.is_proxy_auto_detect());
  EXPECT_STREQ(os.get_proxy_auto_config_url().c_str(), "http://wpad.example/it's.pac");
  // Only the mode changes and the address stays stored, so the empty answer comes from the mode.
  ASSERT_TRUE(set("mode", "manual"));
  EXPECT_STREQ(os.get_proxy_auto_config_url().c_str(), "") << "the URL counts only in automatic mode";
  unsetenv("GSETTINGS_BACKEND");
}

// Opening the driver, directly or from its module, gives null with the code for an unsupported
// request, and removing a null handle returns false.
TEST(ListFileDriver, HasNoCounterpart) {
  EXPECT_EQ(windows::open_list_file_driver(), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  EXPECT_EQ(windows::open_list_file_driver_from_module(), nullptr);
  EXPECT_FALSE(windows::remove_list_file_driver(nullptr));
}

}  // namespace
