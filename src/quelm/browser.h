// Opening links in the user's browser with a browser profile of their own per framework profile:
// a Firefox launcher, a launcher for the Chromium family (Chrome, Chromium, Vivaldi and the
// framework's own "quintor") and a generic one that fills the browser's open command. Browsers are
// started with an argument vector (the address is always one whole argument, never spliced into a
// command text), a running browser of the same profile is found through the window manager's
// client list and raised, and the user's default browser is never changed.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "filesystem/path.h"
#include "platform/user/ewmh.h"
#include "text/string.h"

namespace quelm {

class application;
class os;

// What the launchers use of the desktop; tests put stand-ins in its place.
struct browser_desktop {
  std::function<std::vector<platform::client_window>()> windows;
  std::function<bool(std::uint64_t)> activate;
  std::function<bool(std::uint64_t)> close;
  // The arguments of a running process; false when they cannot be read.
  std::function<bool(std::uint32_t, std::vector<std::string>&)> arguments;
  // Starts the program with the arguments in the folder (empty: ours) without waiting; when
  // wait_ms is not 0, waits at most that long for it to end. False when it could not start.
  std::function<bool(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& folder, uint32 wait_ms)>
      start;
  // The folder the record and request files go to (the per-user system folder of zelq).
  std::function<file::path()> system_folder;
  // Where the profile folders are made (the roaming application data).
  std::function<file::path()> profile_root;
  // A program found along PATH; empty when none.
  std::function<std::string(const char*)> find_program;
};
// The desktop the launchers use: the real one unless replaced (before any launcher runs).
browser_desktop& get_browser_desktop();
void set_browser_desktop(const browser_desktop& desktop);
// The real desktop (the window manager, /proc, posix_spawn, XDG folders).
browser_desktop real_browser_desktop();

// "<profile root>/zelq/<vendor>/Profile/<profile>".
file::path browser_profile_folder(const char* vendor, const char* profile);
// "Chrome" for "chrome" and "quintor", "Vivaldi" for "vivaldi", "Chromium" for any other id.
string chromium_vendor(const char* browser_id);
// "FirefoxDev" for "browser_night", else "Firefox".
string firefox_vendor(const char* browser_kind);

struct firefox_installation {
  std::string executable;
  std::string folder;
};
// Firefox ("firefox", else "firefox-esr") for any kind but "browser_night", which takes the
// developer edition ("firefox-developer-edition", else "firefox-devedition"); empty when none is
// installed.
firefox_installation find_firefox(const char* browser_kind);

// The open command's arguments for the address: each argument that is a placeholder ("%1" or a
// desktop-entry field code %u %U %f %F) becomes the address; a "%1" inside an argument is replaced
// within that argument; other field codes are dropped; without any placeholder the address is
// appended as an argument of its own. An empty address removes the placeholders.
std::vector<std::string> fill_open_template(const char* open_template, const char* address);

// Makes the Firefox profile once: the folder, then the browser's own profile set-up, waited for at
// most a second.
bool create_firefox_profile(const char* executable, const char* profile, const file::path& folder);
// Raises a running Firefox of the profile, else starts one with it (with the address when one is
// given). When the kind is not empty it is recorded with the executable and its folder. With
// `close_title` set, windows whose title ends with it are closed first. False when no Firefox is
// installed, it could not start or the address is refused.
bool launch_firefox(const char* profile, const char* browser_kind, const char* address = nullptr,
                    const char* close_title = nullptr);
// Raises a running browser of the profile (its user-data folder) and leaves the open request file
// for it; starts the browser with the profile's user-data folder and the filled open command unless
// a running one was found and there is no address to hand it.
bool launch_chromium(const char* address, const char* browser_id, const char* profile, const char* executable,
                     const char* open_template);
// Starts the executable in its folder with the filled open command, then ":" and "key=value".
bool launch_with_template(const char* address, const char* executable, const char* open_template, const char* key,
                          const char* value);

// Whether the launchers take the address: empty, or an http or https URL whose text cannot be read
// as a switch or hold a line break.
bool is_browser_address(const char* address);

// Opens an http or https URL with the default browser (asked of the operating-system service) in the
// browser profile: the kind is the profile when it begins with "browser_", else the text of
// "browser_weather.txt" of the per-user system folder when that does, else "browser_day"; the
// target ("native" and empty become "default") joined with "." and the kind names the profile
// folder. Any other address is refused. Without a known browser the address goes to the desktop.
bool open_profile_link(application* app, os* operating_system, const char* url, const char* profile,
                       const char* target, const char* app_name = nullptr);

}  // namespace quelm
