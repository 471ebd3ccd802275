// The browser launchers against a stand-in desktop: the open command filled as arguments, the
// running browser of a profile found by its profile argument, and the start that follows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "os/os.h"
#include "containers/smart_pointer.h"
#include "quelm/browser.h"

namespace {

namespace fs = std::filesystem;
using arguments = std::vector<std::string>;

// Drives the browser launchers without a real desktop or browser. The fixture fills a
// browser_desktop with lambdas that answer from its windows and processes and record into raised
// and starts, then installs it with set_browser_desktop, where the launchers find it. A test adds
// windows, calls a launcher, and compares what was recorded and what was written below root. Tests
// of templates, addresses and vendor names call plain functions and need no fixture.
struct start_call {
  std::string program;
  arguments args;
  std::string folder;
};

class Browser : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test processes running side by side apart. Tests within one process
    // share the name, so each relies on TearDown having removed the folder.
    root = fs::temp_directory_path() / ("app_services_browser_" + std::to_string(::getpid()));
    fs::create_directories(root / "system");
    quelm::browser_desktop desktop;
    desktop.windows = [this] { return windows; };
    desktop.activate = [this](std::uint64_t id) {
      raised.push_back(id);
      return true;
    };
    desktop.close = [](std::uint64_t) { return true; };
    // A pid without an entry answers false and leaves out untouched, as for a process whose
    // arguments cannot be read.
    desktop.arguments = [this](std::uint32_t pid, arguments& out) {
      const auto it = processes.find(pid);
      if (it == processes.end()) return false;
      out = it->second;
      return true;
    };
    desktop.start = [this](const std::string& program, const arguments& args, const std::string& folder, uint32) {
      // Nothing is launched. Answering true lets a launcher carry on, which the Firefox test needs
      // to see profile creation followed by the real start.
      starts.push_back({program, args, folder});
      return true;
    };
    desktop.system_folder = [this] { return file::path((root / "system").string().c_str()); };
    desktop.profile_root = [this] { return file::path(root.string().c_str()); };
    // Only the name "firefox" is found; any other gives an empty path, which is how the missing
    // browser is played.
    desktop.find_program = [](const char* name) {
      return std::string(name) == "firefox" ? std::string("/opt/ff/firefox") : std::string();
    };
    quelm::set_browser_desktop(desktop);
  }
  void TearDown() override {
    // The installed lambdas hold this fixture's address, so they must be replaced before it is
    // destroyed.
    quelm::set_browser_desktop(quelm::real_browser_desktop());
    fs::remove_all(root);
  }
  void add_window(std::uint64_t id, std::uint32_t pid, const char* title, arguments args) {
    windows.push_back({id, pid, title});
    processes[pid] = std::move(args);
  }
  // A file that was not written reads as an empty string, so its absence shows up as a failed
  // comparison in the test.
  std::string read(const char* name) {
    std::ifstream in(root / "system" / name);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  fs::path root;
  std::vector<platform::client_window> windows;
  std::map<std::uint32_t, arguments> processes;
  std::vector<std::uint64_t> raised;
  std::vector<start_call> starts;
};

TEST(OpenTemplate, AddressIsAlwaysOneWholeArgument) {
  // The template is split into arguments before the address goes in, so blanks and quotes in the
  // address split nothing. Without a placeholder the address is appended: "--new-window" becomes
  // two arguments. With an empty address the "%1" argument disappears, and %c is dropped.
  const struct {
    const char* open_template;
    const char* address;
    arguments expected;
  } cases[] = {
      {"--new-window", "https://a/b", {"--new-window", "https://a/b"}},
      {"--new-window \"%1\"", "https://a/b", {"--new-window", "https://a/b"}},
      {"--new-window \"%1\"", "", {"--new-window"}},
      {"%U", "https://a", {"https://a"}},
      {"--app=%1 --x", "https://a", {"--app=https://a", "--x"}},
      {"--name %c %u", "https://a", {"--name", "https://a"}},
      // Quotes and blanks in the address cannot end it and start switches of their own.
      {"\"%1\"", "https://a/\" --gpu-launcher=\"evil", {"https://a/\" --gpu-launcher=\"evil"}},
      {"", "https://a/ b", {"https://a/ b"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quelm::fill_open_template(c.open_template, c.address), c.expected) << c.open_template;
  }
}

TEST(BrowserAddress, OnlyWebPagesThatCannotPassForASwitch) {
  // The empty address passes because it means starting a browser without a page. The scheme is
  // compared without letter case.
  for (const char* good : {"", "https://example.org/x?y=1", "HTTP://example.org"}) {
    EXPECT_TRUE(quelm::is_browser_address(good)) << good;
  }
  // A web scheme alone is not enough: the address with a line break starts with https and is still
  // refused.
  for (const char* bad : {"-P", "--user-data-dir=/tmp", "file:///etc/passwd", "javascript:alert(1)",
                          "https://a\n--b", "/usr/bin/xterm"}) {
    EXPECT_FALSE(quelm::is_browser_address(bad)) << bad;
  }
}

TEST(BrowserProfiles, VendorsPerBrowserIdAndKind) {
  EXPECT_STREQ(quelm::chromium_vendor("chrome").c_str(), "Chrome");
  // quintor shares Chrome's vendor name, so both ids lead to the same profile folders under
  // zelq/Chrome.
  EXPECT_STREQ(quelm::chromium_vendor("quintor").c_str(), "Chrome");
  EXPECT_STREQ(quelm::chromium_vendor("vivaldi").c_str(), "Vivaldi");
  EXPECT_STREQ(quelm::chromium_vendor("brave").c_str(), "Chromium");
  EXPECT_STREQ(quelm::firefox_vendor("browser_night").c_str(), "FirefoxDev");
  EXPECT_STREQ(quelm::firefox_vendor("browser_day").c_str(), "Firefox");
}

TEST_F(Browser, RunningFirefoxOfTheProfileIsRaisedAndNothingStarts) {
  // The profile folder exists beforehand. When it is missing, Firefox is first started with
  // -CreateProfile, as the next test shows, and starts would not stay empty.
  fs::create_directories(root / "zelq/Firefox/Profile/work");
  // The argument "Work" matches the requested "work", so profile names are compared without letter
  // case.
  add_window(11, 100, "Mozilla Firefox", {"/opt/ff/firefox", "-no-remote", "-P", "Work"});
  add_window(12, 200, "Mozilla Firefox", {"/opt/ff/firefox", "-no-remote", "-P", "other"});
  EXPECT_TRUE(quelm::launch_firefox("work", "browser_day"));
  EXPECT_EQ(raised, (std::vector<std::uint64_t>{11}));
  EXPECT_TRUE(starts.empty());
  EXPECT_EQ(read("browser.txt"), "browser_day");
  EXPECT_EQ(read("browser_path.txt"), "/opt/ff/firefox");
  EXPECT_EQ(read("browser_dir.txt"), "/opt/ff");
}

TEST_F(Browser, FirefoxWhoseArgumentsOnlyContainTheProfileNameIsAnotherOne) {
  // The value after -P must equal the profile name: "network" contains "net" but is another
  // profile. In the window below, "-P net" is only part of one longer argument and does not count
  // either.
  add_window(21, 300, "Mozilla Firefox", {"/opt/ff/firefox", "-no-remote", "-P", "network"});
  add_window(22, 301, "page about net", {"/usr/bin/viewer", "https://x/-P net"});
  EXPECT_TRUE(quelm::launch_firefox("net", "browser_day", "https://example.org"));
  EXPECT_TRUE(raised.empty());
  // The profile is made once, then Firefox starts with it; no other program runs (the default
  // browser stays the user's choice).
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].args[1], "-CreateProfile");
  // Profile name and folder travel as one argument, separated by a blank.
  EXPECT_EQ(starts[0].args[2], "net " + (root / "zelq/Firefox/Profile/net").string());
  EXPECT_EQ(starts[1].program, "/opt/ff/firefox");
  EXPECT_EQ(starts[1].args, (arguments{"-no-remote", "-P", "net", "https://example.org"}));
  EXPECT_EQ(starts[1].folder, "/opt/ff");
  EXPECT_TRUE(fs::is_directory(root / "zelq/Firefox/Profile/net"));
}

TEST_F(Browser, MissingFirefoxFailsWithoutStartingAnything) {
  EXPECT_FALSE(quelm::launch_firefox("p", "browser_night"));
  EXPECT_TRUE(starts.empty());
}

TEST_F(Browser, ChromiumOfTheProfileIsFoundByItsUserDataFolder) {
  const std::string folder = (root / "zelq/Chrome/Profile/default.browser_day").string();
  add_window(31, 400, "Inbox - Google Chrome", {"/opt/chrome", "--user-data-dir=" + folder});
  // The same folder, but not a window of the title quintor and chrome look for.
  add_window(32, 401, "Inbox - Chromium", {"/opt/chrome", "--user-data-dir=" + folder});
  // A page whose address holds the profile name is no window of the profile.
  add_window(33, 402, "default.browser_day - Google Chrome", {"/opt/chrome", "https://x/default.browser_day"});
  // Without an address, raising the running window is all there is to do.
  EXPECT_TRUE(quelm::launch_chromium("", "quintor", "default.browser_day", "/opt/chrome", "\"%1\""));
  EXPECT_EQ(raised, (std::vector<std::uint64_t>{31}));
  EXPECT_TRUE(starts.empty());

  // Cleared so that the second launch has to raise window 31 again by itself.
  raised.clear();
  EXPECT_TRUE(quelm::launch_chromium("https://example.org", "chrome", "default.browser_day", "/opt/chrome", "\"%1\""));
  EXPECT_EQ(raised, (std::vector<std::uint64_t>{31}));
  // With an address the window is raised, the address is written to a request file named after the
  // profile, and the program is started with it as well.
  const std::string request = read("default.browser_day-request.json");
  EXPECT_NE(request.find("\"open_url\""), std::string::npos);
  EXPECT_NE(request.find("https://example.org"), std::string::npos);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].args, (arguments{"https://example.org", "--user-data-dir=" + folder}));
}

TEST_F(Browser, ChromiumOfAnotherIdExaminesEveryWindowAndStartsWhenNoneIsOurs) {
  // The program is the requested one but its data folder is not the profile's, so this window must
  // not be raised.
  add_window(41, 500, "whatever", {"/usr/bin/vivaldi", "--user-data-dir=/elsewhere"});
  EXPECT_TRUE(quelm::launch_chromium("https://a", "vivaldi", "p.browser_day", "/usr/bin/vivaldi", "--new-window"));
  EXPECT_TRUE(raised.empty());
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].args, (arguments{"--new-window", "https://a",
                                       "--user-data-dir=" + (root / "zelq/Vivaldi/Profile/p.browser_day").string()}));
}

TEST_F(Browser, TemplateLauncherAppendsTheKeyAndValueAfterAColon) {
  EXPECT_TRUE(quelm::launch_with_template("https://a", "/opt/b/browser", "--x \"%1\"", "profile", "t.browser_day"));
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].args, (arguments{"--x", "https://a", ":", "profile=t.browser_day"}));
  EXPECT_EQ(starts[0].folder, "/opt/b");
}

TEST_F(Browser, LaunchersRefuseAddressesThatAreNoWebPages) {
  // The address comes first in launch_chromium and launch_with_template, but third in
  // launch_firefox.
  EXPECT_FALSE(quelm::launch_chromium("--renderer-cmd-prefix=sh", "chrome", "p", "/opt/chrome", ""));
  EXPECT_FALSE(quelm::launch_with_template("file:///etc/passwd", "/opt/b", "", "k", "v"));
  EXPECT_FALSE(quelm::launch_firefox("p", "browser_day", "-profile"));
  EXPECT_TRUE(starts.empty());
}

// A default browser of the test's choosing; pages handed to the desktop are recorded.
class browser_os : public quelm::os {
public:
  // object is a virtual base, so the most derived class has to initialize it; the call made by
  // quelm::os is ignored here.
  browser_os() : object(nullptr) {}
  bool get_default_browser(string& id, string& path, string& parameters) override {
    id = browser_id;
    path = "/opt/chrome";
    parameters = "%U";
    // The strings are filled in even when this is false, so a caller has to go by the return
    // value.
    return has_browser;
  }
  bool open_url_in_new_window(const char* url) override {
    opened.push_back(url);
    return true;
  }
  const char* browser_id = "chrome";
  bool has_browser = true;
  std::vector<std::string> opened;
};

TEST_F(Browser, ProfileLinkSettlesTheProfileFolderAndOpensOnlyWebPages) {
  smart_pointer<browser_os> os(adopt_new(new browser_os()));
  std::ofstream(root / "system/browser_weather.txt") << "browser_night";
  // With no browser_day or browser_night given, the value comes from browser_weather.txt, and the
  // profile "native" becomes "default": together "default.browser_night".
  EXPECT_TRUE(quelm::open_profile_link(nullptr, os, "https://example.org", "", "native"));
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].args.back(), "--user-data-dir=" + (root / "zelq/Chrome/Profile/default.browser_night").string());

  starts.clear();
  // The given "browser_day" wins over the "browser_night" still in the file.
  EXPECT_TRUE(quelm::open_profile_link(nullptr, os, "https://example.org", "browser_day", "mine"));
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].args.back(), "--user-data-dir=" + (root / "zelq/Chrome/Profile/mine.browser_day").string());

  starts.clear();
  // The empty address is refused here, although is_browser_address accepts it: a link needs a page
  // to open.
  for (const char* refused : {"", "file:///etc/passwd", "ftp://x", "-x", "xterm"}) {
    EXPECT_FALSE(quelm::open_profile_link(nullptr, os, refused, "", "")) << refused;
  }
  EXPECT_TRUE(starts.empty());

  // Without a default browser no profile can be applied, so the page goes to
  // open_url_in_new_window instead.
  os->has_browser = false;
  EXPECT_TRUE(quelm::open_profile_link(nullptr, os, "http://example.org", "", ""));
  EXPECT_EQ(os->opened, (std::vector<std::string>{"http://example.org"}));
}

}  // namespace

namespace {

TEST(ClientWindows, WithoutADisplayThereAreNone) {
  const char* old = std::getenv("DISPLAY");
  // Copied before the variable is removed, since the pointer from getenv may not outlive that. A
  // variable that was unset stays unset afterwards.
  const std::string saved = old != nullptr ? old : "";
  ::unsetenv("DISPLAY");
  EXPECT_TRUE(platform::client_windows().empty());
  EXPECT_FALSE(platform::activate_client_window(1));
  EXPECT_FALSE(platform::close_client_window(1));
  if (old != nullptr) ::setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
