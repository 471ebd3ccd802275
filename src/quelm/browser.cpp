// Browser launchers with per-profile browser profiles.
#include "quelm/browser.h"

#include <cstring>

#include "filesystem/dir_locations.h"
#include "multithreading/process_command_line.h"
#include "object_model/whole_file.h"
#include "os/os.h"
#include "os/windows/os.h"
#include "os/windows/process.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_process.h"
#include "platform/kernel/kernel_sync.h"
#include "platform/kernel/kernel_thread.h"
#include "quelm/command_line.h"
#include "streams/file_helpers.h"
#include "text/str.h"
#include "values/property_set.h"

namespace quelm {

namespace {

// The one desktop that all launchers share, built on first use. Everything outside goes through
// its functions, so replacing it changes what the launchers see and start.
browser_desktop& desktop_slot() {
  static browser_desktop desktop = real_browser_desktop();
  return desktop;
}

// "/usr/bin/firefox" gives "/usr/bin", "/firefox" gives "/", and a name without a slash gives an
// empty text.
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The windows whose title ends with the wanted text (every window for an empty text).
std::vector<platform::client_window> windows_titled(browser_desktop& desktop, const std::string& wanted) {
  std::vector<platform::client_window> kept;
  if (!desktop.windows) return kept;
  for (const platform::client_window& window : desktop.windows()) {
    if (wanted.empty() || str::iends_with(window.title, wanted)) kept.push_back(window);
  }
  return kept;
}

// Raises every window of the given processes that the test accepts; true when one was found.
bool raise_windows_of(browser_desktop& desktop, const std::string& wanted_title,
                      const std::function<bool(const std::vector<std::string>&)>& is_ours) {
  // The loop does not stop at the first match, so all windows of a profile come forward. A match
  // counts as found even when the desktop has no activate function.
  bool found = false;
  for (const platform::client_window& window : windows_titled(desktop, wanted_title)) {
    std::vector<std::string> arguments;
    // Processes whose arguments cannot be read (another user's, gone) are skipped.
    if (window.process_id == 0 || !desktop.arguments || !desktop.arguments(window.process_id, arguments)) continue;
    if (!is_ours(arguments)) continue;
    if (desktop.activate) desktop.activate(window.id);
    found = true;
  }
  return found;
}

// A running Firefox of the profile: the profile given as the argument after "-P" (or as
// "-P=<name>"), the whole name. A profile name that only occurs inside other arguments is another
// profile's or a page's, not this one.
bool is_firefox_of(const std::vector<std::string>& arguments, const std::string& profile) {
  // Starts at 1 because argument 0 is the program itself.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    // The name must follow as a whole argument and case is ignored: "-P Work" matches "work", but
    // "-P work2" does not.
    if ((a == "-P" || a == "-p") && i + 1 < arguments.size() && str::iequals(arguments[i + 1], profile)) {
      return true;
    }
    if (str::istarts_with(a, "-P=") && str::iequals(a.substr(3), profile)) return true;
  }
  return false;
}

// A running Chromium-family browser of the profile: its user-data folder argument names the
// profile's folder exactly.
bool is_chromium_of(const std::vector<std::string>& arguments, const std::string& folder) {
  // Unlike the Firefox names, the folder is compared with case. The whole argument must match,
  // apart from one trailing slash, so "/p/work2" is not taken for "/p/work".
  const std::string wanted = "--user-data-dir=" + folder;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == wanted || arguments[i] == wanted + "/") return true;
    // The switch and its folder may also come as two separate arguments.
    if (arguments[i] == "--user-data-dir" && i + 1 < arguments.size() && arguments[i + 1] == folder) return true;
  }
  return false;
}

// True only when the placeholder is the whole argument. A "%1" inside a longer argument is handled
// in fill_open_template.
bool is_placeholder(const std::string& argument) {
  return argument == "%1" || argument == "%u" || argument == "%U" || argument == "%f" || argument == "%F";
}

// Desktop-entry field codes with no value here (icon, name, desktop file).
bool is_other_field_code(const std::string& argument) {
  // "%i" is such a code and is dropped, while "%%" or a longer text such as "%icon" is kept.
  return argument.size() == 2 && argument[0] == '%' && std::strchr("iIcCkdDnNvm", argument[1]) != nullptr;
}

bool write_text(const file::path& path, const string& text) {
  return ::file::write_file_contents(path.str(), text.c_str(), text.get_length());
}

// Closes the windows whose title ends with the text, pass after pass, until none is left (at most
// a few seconds' worth of passes).
void close_windows_titled(browser_desktop& desktop, const std::string& title) {
  // The empty test is essential: windows_titled takes an empty text as every window, so without it
  // all windows on the desktop would be closed.
  if (title.empty() || !desktop.close) return;
  constexpr DWORD pauses[] = {300, 500, 800, 1000};
  for (int pass = 0; pass < 12; ++pass) {
    // The list is read afresh in each pass, since a window may close late or a new one with the
    // same title may open.
    const std::vector<platform::client_window> left = windows_titled(desktop, title);
    if (left.empty()) return;
    for (const platform::client_window& window : left) desktop.close(window.id);
    // The four pauses add up to 2600 ms and are gone through three times, so the sleeps take 7.8
    // seconds at most.
    Sleep(pauses[pass % 4]);
  }
}

}  // namespace

browser_desktop& get_browser_desktop() { return desktop_slot(); }

// Replaces all functions at once. One left empty switches its ability off: without windows, for
// example, no running browser is found.
void set_browser_desktop(const browser_desktop& desktop) { desktop_slot() = desktop; }

browser_desktop real_browser_desktop() {
  browser_desktop desktop;
  desktop.windows = [] { return platform::client_windows(); };
  desktop.activate = [](std::uint64_t id) { return platform::activate_client_window(id); };
  desktop.close = [](std::uint64_t id) { return platform::close_client_window(id); };
  desktop.arguments = [](std::uint32_t id, std::vector<std::string>& arguments) {
    return platform::process_arguments(id, arguments);
  };
  desktop.start = [](const std::string& program, const std::vector<std::string>& arguments, const std::string& folder,
                     uint32 wait_ms) {
    string line;
    for (const std::string& argument : arguments) {
      if (!line.is_empty()) line += " ";
      // Each argument is quoted on its own before joining, so one with spaces, such as the profile
      // name and folder for -CreateProfile, arrives as a single argument.
      line += ::process::quote_argument(argument.c_str());
    }
    void* handle = nullptr;
    if (!windows::shell_execute_as_desktop_user(nullptr, program.c_str(), line, folder.empty() ? nullptr : folder.c_str(),
                                                &handle)) {
      return false;
    }
    // A wait of 0 returns straight after the start. The result of the wait is not looked at, so
    // true means started, not finished.
    if (wait_ms != 0) WaitForSingleObject(handle, wait_ms);
    // Closing the handle does not end the browser; it only gives up this process's hold on it.
    CloseHandle(handle);
    return true;
  };
  desktop.system_folder = [] { return dir::zelq_roaming_system(); };
  desktop.profile_root = [] { return dir::roaming_app_data(); };
  desktop.find_program = [](const char* name) { return std::string(find_in_path(name).c_str()); };
  return desktop;
}

file::path browser_profile_folder(const char* vendor, const char* profile) {
  browser_desktop& desktop = get_browser_desktop();
  const file::path root = desktop.profile_root ? desktop.profile_root() : dir::roaming_app_data();
  return root / "zelq" / str::or_empty(vendor).c_str() / "Profile" / str::or_empty(profile).c_str();
}

// "chrome" and "quintor" share one vendor folder, and with it their profiles. Ids not listed fall
// under "Chromium".
string chromium_vendor(const char* browser_id) {
  const std::string id = str::or_empty(browser_id);
  if (id == "chrome" || id == "quintor") return "Chrome";
  if (id == "vivaldi") return "Vivaldi";
  return "Chromium";
}

// Only "browser_night" gets the separate folder; a null or any other kind uses "Firefox".
string firefox_vendor(const char* browser_kind) {
  return str::or_empty(browser_kind) == "browser_night" ? "FirefoxDev" : "Firefox";
}

firefox_installation find_firefox(const char* browser_kind) {
  browser_desktop& desktop = get_browser_desktop();
  firefox_installation installation;
  if (!desktop.find_program) return installation;
  const bool night = str::or_empty(browser_kind) == "browser_night";
  const char* const day_names[] = {"firefox", "firefox-esr"};
  const char* const night_names[] = {"firefox-developer-edition", "firefox-devedition"};
  // Both lists must keep the same length. With different lengths the conditional would yield a
  // plain pointer, which a range loop cannot walk.
  for (const char* name : night ? night_names : day_names) {
    installation.executable = desktop.find_program(name);
    // The first name found wins. If none is found, executable and folder stay empty, and
    // launch_firefox tests for that.
    if (!installation.executable.empty()) break;
  }
  installation.folder = folder_of(installation.executable);
  return installation;
}

// Turns a desktop entry's argument text into a list with the address in place. "--new-window %U
// %i" with address A gives "--new-window" and A. Without an address, the placeholder vanishes.
std::vector<std::string> fill_open_template(const char* open_template, const char* address) {
  const std::string url = str::or_empty(address);
  std::vector<std::string> arguments;
  bool placed = false;
  for (std::string argument : windows::split_arguments(open_template)) {
    if (is_placeholder(argument)) {
      placed = true;
      if (!url.empty()) arguments.push_back(url);
      continue;
    }
    if (is_other_field_code(argument)) continue;
    const std::size_t at = argument.find("%1");
    if (at != std::string::npos) {
      placed = true;
      // Handles a placeholder within an argument: "--app=%1" becomes "--app=A". Only the first
      // "%1" of the argument is replaced.
      argument.replace(at, 2, url);
      if (argument.empty()) continue;
    }
    arguments.push_back(argument);
  }
  // A template that has no place for the address gets it as the last argument.
  if (!placed && !url.empty()) arguments.push_back(url);
  return arguments;
}

bool is_browser_address(const char* address) {
  const std::string url = str::or_empty(address);
  // An empty address is accepted because the launchers may start a browser without a page.
  // open_profile_link, which needs one, tests for it separately.
  if (url.empty()) return true;
  if (!str::istarts_with(url, "http://") && !str::istarts_with(url, "https://")) return false;
  for (const char c : url) {
    if (c == '\n' || c == '\r' || c == 0) return false;
  }
  return true;
}

bool create_firefox_profile(const char* executable, const char* profile, const file::path& folder) {
  // An existing folder counts as an existing profile, so Firefox is asked to create it only once.
  if (::file::is_folder(folder.str())) return true;
  if (!::file::create_folders_of(folder.str())) return false;
  browser_desktop& desktop = get_browser_desktop();
  if (!desktop.start) return false;
  // Firefox reads the name and the folder from the one argument after the switch.
  const std::vector<std::string> arguments{"-no-remote", "-CreateProfile",
                                           str::or_empty(profile) + " " + std::string(folder.c_str())};
  // Waits up to a second for the creation, so launch_firefox does not usually start the browser
  // before its profile is there.
  return desktop.start(str::or_empty(executable), arguments, folder_of(str::or_empty(executable)), 1000);
}

bool launch_firefox(const char* profile, const char* browser_kind, const char* address, const char* close_title) {
  if (!is_browser_address(address)) return false;
  browser_desktop& desktop = get_browser_desktop();
  const firefox_installation firefox = find_firefox(browser_kind);
  if (firefox.executable.empty()) return false;
  const std::string name = str::or_empty(profile);
  const file::path folder = browser_profile_folder(firefox_vendor(browser_kind), name.c_str());
  // A profile that cannot be made leaves Firefox to start with the profile argument anyway.
  create_firefox_profile(firefox.executable.c_str(), name.c_str(), folder);
  // Closing comes before the search below, so a window that has just been closed is not taken for
  // a running browser.
  close_windows_titled(desktop, str::or_empty(close_title));

  // No title is asked for here: every window is looked at, and the process arguments alone decide.
  const bool found = raise_windows_of(desktop, std::string(), [&name](const std::vector<std::string>& arguments) {
    return is_firefox_of(arguments, name);
  });
  bool started = true;
  if (!found) {
    // "-no-remote" keeps this new start apart from a Firefox already running with another profile.
    // The start for a running profile, further down, leaves it out so that the address can be
    // handed over.
    std::vector<std::string> arguments{"-no-remote", "-P", name};
    if (address != nullptr && *address != 0) arguments.push_back(address);
    started = desktop.start && desktop.start(firefox.executable, arguments, firefox.folder, 0);
  } else if (address != nullptr && *address != 0 && desktop.start) {
    // The running instance of the profile takes the address over from this short-lived start.
    started = desktop.start(firefox.executable, {"-P", name, address}, firefox.folder, 0);
  }
  // Records which Firefox was chosen, for callers that name a kind. This happens whether or not
  // the start succeeded.
  if (browser_kind != nullptr && *browser_kind != 0 && desktop.system_folder) {
    const file::path records = desktop.system_folder();
    write_text(records / "browser.txt", browser_kind);
    write_text(records / "browser_path.txt", firefox.executable.c_str());
    write_text(records / "browser_dir.txt", firefox.folder.c_str());
  }
  return started;
}

bool launch_chromium(const char* address, const char* browser_id, const char* profile, const char* executable,
                     const char* open_template) {
  if (!is_browser_address(address)) return false;
  browser_desktop& desktop = get_browser_desktop();
  const std::string id = str::or_empty(browser_id);
  const std::string name = str::or_empty(profile);
  const file::path folder = browser_profile_folder(chromium_vendor(id.c_str()), name.c_str());
  // The title narrows the search for these two ids only; for the others the text is empty and all
  // windows are checked by their arguments.
  const std::string wanted_title = id == "chrome" || id == "quintor" ? " - Google Chrome" : "";
  const std::string folder_text = folder.c_str();
  const bool found = raise_windows_of(desktop, wanted_title, [&folder_text](const std::vector<std::string>& arguments) {
    return is_chromium_of(arguments, folder_text);
  });
  const bool has_address = address != nullptr && *address != 0;
  // A browser already running for this profile also gets the address as a request file named after
  // the profile, such as default.browser_day-request.json.
  if (found && has_address && desktop.system_folder) {
    property_set request;
    request["action"] = "open_url";
    request["url"] = address;
    write_text(desktop.system_folder() / (name + "-request.json").c_str(), request.get_json());
  }
  // With no page to open, raising the windows was all there was to do.
  if (found && !has_address) return true;
  std::vector<std::string> arguments = fill_open_template(open_template, address);
  // The folder selects the profile, and it is written in the form is_chromium_of looks for, so the
  // next launch recognises this browser. With the folder already in use, Chromium passes the
  // address to the running instance.
  arguments.push_back("--user-data-dir=" + folder_text);
  return desktop.start && desktop.start(str::or_empty(executable), arguments, std::string(), 0);
}

bool launch_with_template(const char* address, const char* executable, const char* open_template, const char* key,
                          const char* value) {
  if (!is_browser_address(address)) return false;
  browser_desktop& desktop = get_browser_desktop();
  std::vector<std::string> arguments = fill_open_template(open_template, address);
  // The lone ":" sets the browser's own arguments apart from the pair after it. For key "profile"
  // the list ends with ":" and "profile=default.browser_day".
  arguments.push_back(":");
  arguments.push_back(str::or_empty(key) + "=" + str::or_empty(value));
  const std::string program = str::or_empty(executable);
  return desktop.start && desktop.start(program, arguments, folder_of(program), 0);
}

bool open_profile_link(application*, os* operating_system, const char* url, const char* profile, const char* target,
                       const char* app_name) {
  const std::string address = str::or_empty(url);
  // Only web pages: anything else handed to a browser or the desktop could run or open whatever
  // the text names.
  if (address.empty() || !is_browser_address(address.c_str())) return false;
  std::string kind = str::or_empty(profile);
  // The profile argument may already name a kind. If it does not, the kind stored in
  // browser_weather.txt is used, and "browser_day" when that is missing or has another form.
  if (!str::istarts_with(kind, "browser_")) {
    browser_desktop& desktop = get_browser_desktop();
    kind = desktop.system_folder ? std::string(::file::file_as_string((desktop.system_folder() / "browser_weather.txt").str()).c_str())
                                 : std::string();
    if (!str::istarts_with(kind, "browser_")) kind = "browser_day";
  }
  std::string combined = str::or_empty(target);
  // The profile name is target and kind together: an empty target with "browser_night" gives
  // "default.browser_night", and "work" with "browser_day" gives "work.browser_day".
  if (combined.empty() || combined == "native") combined = "default";
  combined += "." + kind;

  string id;
  string path;
  string parameters;
  if (operating_system == nullptr || !operating_system->get_default_browser(id, path, parameters)) {
    // Without a known default browser the page is still opened by the operating system, only
    // without a profile. A null operating system gives false.
    return operating_system != nullptr && operating_system->open_url_in_new_window(address.c_str());
  }
  const std::string browser = id.c_str();
  if (browser == "firefox") return launch_firefox(combined.c_str(), kind.c_str(), address.c_str());
  if (browser == "chrome" || browser == "vivaldi") {
    return launch_chromium(address.c_str(), browser.c_str(), combined.c_str(), path, parameters);
  }
  if (browser == "tessil") {
    // When the caller itself is "tessil", the page goes to Chrome with the same profile name
    // instead of back to the default browser.
    if (str::or_empty(app_name) == "tessil") {
      const string chrome = operating_system->get_app_path("chrome");
      return launch_chromium(address.c_str(), "chrome", combined.c_str(), chrome, parameters);
    }
    return launch_with_template(address.c_str(), path, parameters, "profile", combined.c_str());
  }
  // Browsers with no profile handling here just open the page, and the combined name is not used.
  return operating_system->open_url_in_new_window(address.c_str());
}

}  // namespace quelm
