// Well-known folders: XDG folders from the shell layer, module paths from the kernel layer.
#include "filesystem/dir_locations.h"

#include <string>

#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_files.h"
#include "platform/kernel/kernel_process.h"
#include "platform/shell/shell.h"
#include "streams/file_helpers.h"
#include "text/str.h"
#include "text/string_convert.h"

namespace dir {

// Composes the program's well-known folders as path values, mostly by appending fixed components
// to a few sources: the known folders of the platform, an environment variable and the file names
// of loaded modules. The installation tree starts at install_root, which is derived from where a
// loaded module lies, and relative_install_root reshapes that path so that per-user trees can be
// keyed by it. Sources that cannot be read mostly yield an empty path. Two module lookups keep
// their first answer for the life of the process. The last two functions work on plain text: one
// searches a folder list, the other cuts levels off a path.
file::path known_folder(int csidl) {
  std::string folder;
  if (!platform::known_folder(csidl, folder)) return file::path();
  return file::path(string(folder.c_str()));
}

namespace {

file::path known(int csidl) { return known_folder(csidl); }

file::path stage_x86_under(const file::path& base) {
  return file::path(base.str() + "/zelq/" + "stage/x86/");
}

}  // namespace

file::path roaming_app_data() { return known(CSIDL_APPDATA); }

file::path zelq_roaming() {
  file::path folder = roaming_app_data();
  folder /= "zelq";
  return folder;
}

file::path zelq_roaming_system() { return zelq_roaming() / "system"; }
file::path zelq_roaming_local() { return zelq_roaming() / "local"; }
file::path zelq_roaming_app() { return zelq_roaming() / "app"; }

file::path zelq_common_app_data() {
  file::path folder = known(CSIDL_COMMON_APPDATA);
  folder /= "zelq";
  return folder;
}

file::path zelq_common_system() { return zelq_common_app_data() / "system"; }
file::path local_app_data() { return known(CSIDL_LOCAL_APPDATA); }

file::path temp_folder() {
  char buffer[4160];
  const DWORD length = GetTempPathA(sizeof buffer, buffer);
  // On success the call returns the length without the terminator, and for a buffer that is too
  // small the size it needs, so a length of at least the buffer size means no usable text.
  if (length == 0 || length >= sizeof buffer) return file::path();
  return file::path(string(buffer, static_cast<strsize>(length)));
}

// On false the caller's folder keeps its former value.
bool profile(file::path& folder) {
  const file::path home = known(CSIDL_PROFILE);
  if (home.is_empty()) return false;
  folder = home;
  return true;
}

file::path user_name_path() {
  // The account database's name, never the environment's: $USER is the caller's to set, and a
  // name like "../x" would lead the paths built from it out of their folder.
  char name[1024];
  DWORD size = sizeof name;
  if (!GetUserNameA(name, &size)) return file::path();
  string text(name);
  // The cut comes before the check, so the text that is tested is exactly the text returned.
  if (text.get_length() > 260) text.truncate(260);
  if (!file::is_plain_name(text)) return file::path();
  return file::path(text);
}

file::path program_files_x86() {
  string text;
  if (!str::get_environment_variable(text, "PROGRAMFILES(X86)") || text.is_empty()) return local_app_data();
  // Drops one trailing separator, since callers append their own components below this folder.
  if (text.ends_with("/") || text.ends_with("\\")) text.truncate(text.get_length() - 1);
  return file::path(text);
}

file::path executable_folder() {
  char buffer[4096];
  const DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  // A truncated name is reported with the full buffer size, so that value counts as failure just
  // as 0 does.
  if (length == 0 || length >= sizeof buffer) return file::path();
  return file::path(file::path_folder(string(buffer, static_cast<strsize>(length))));
}

file::path module_file_path(void* module) {
  char buffer[4096];
  const DWORD length = GetModuleFileNameA(static_cast<HMODULE>(module), buffer, sizeof buffer);
  if (length == 0 || length >= sizeof buffer) return file::path();
  return file::path(string(buffer, static_cast<strsize>(length)));
}

namespace {

file::path loaded_module_folder(const char* first, const char* second, const file::path& base) {
  // The first loaded name decides. If its path cannot be read the result is empty; neither the
  // second name nor the stage folder is tried then. The stage folder is used only when neither
  // module is loaded.
  for (const char* name : {first, second}) {
    HMODULE module = GetModuleHandleA(name);
    if (module == nullptr) continue;
    const file::path full = module_file_path(module);
    return full.is_empty() ? file::path() : full.folder();
  }
  return stage_x86_under(base);
}

}  // namespace

file::path dorv_module_folder() { return loaded_module_folder("dorv.dll", "yodlib.dll", program_files_x86()); }
file::path quelm_module_folder() { return loaded_module_folder("quelm.dll", "yodlib.dll", program_files_x86()); }

file::path ozk_module_folder() {
  // The static is set once, on the first call. If ozk.dll is not loaded by then, the executable's
  // folder remains the answer even after a later load.
  static const file::path folder = [] {
    HMODULE module = GetModuleHandleA("ozk.dll");
    return module != nullptr ? module_file_path(module).folder() : executable_folder();
  }();
  return folder;
}

file::path quelm_module_path() {
  static const file::path full = [] {
    HMODULE module = GetModuleHandleA("quelm.dll");
    return module_file_path(module);
  }();
  return full;
}

file::path install_root() { return dorv_module_folder().folder(2); }
file::path install_root_parent() { return file::path(file::path_folder(install_root().str())); }

// Makes a drive path usable below another folder by replacing the first colon with a leading
// underscore on its component: "C:/app" becomes "_C/app", and "/a/C:/b" becomes "/a/_C/b". Text
// without a colon is returned unchanged.
file::path relative_install_root() {
  const string text = install_root().str();
  const strsize colon = text.find(':');
  if (colon < 0) return file::path(text);
  strsize start = 0;
  for (strsize i = colon - 1; i >= 0; --i) {
    if (text[i] == '/' || text[i] == '\\') {
      start = i + 1;
      break;
    }
  }
  return file::path(text.left(start) + "_" + text.mid(start, colon - start) + text.mid(colon + 1));
}

file::path roaming_app_install_folder(const string& text) {
  return zelq_roaming_app() / text / relative_install_root();
}

file::path roaming_app_install_file(const string& folder_text, const string& name) {
  return roaming_app_install_folder(folder_text) / name;
}

file::path roaming_app_install_appdata() { return zelq_roaming_app() / relative_install_root() / "appdata"; }

file::path profile_install_folder() {
  file::path home;
  profile(home);
  return home / "zelq" / relative_install_root();
}

file::path profile_install_data() { return profile_install_folder() / "data"; }
file::path profile_install_appdata() { return profile_install_folder() / "appdata"; }
file::path install_stage_file(const string& text) { return program_files_x86() / "zelq/install/stage" / text; }
file::path app_install_exe(const string& text) { return install_stage_file(text) / "app.install.exe"; }
file::path a_yod_folder(const string& text) { return program_files_x86() / "zelq/a_yod" / text; }
file::path a_yod_exe(const file::path& folder) { return a_yod_folder(folder.str()) / "a_yod.exe"; }

// Both spellings of a platform lead to one folder: "AMD64" gives "x64" and "x86" gives "Win32".
// Other names pass through in lower case.
file::path zelq_time(const string& platform) {
  string name = str::lowered(platform.c_str());
  if (name == "x86" || name == "win32") name = "Win32";
  else if (name == "x64" || name == "amd64") name = "x64";
  return program_files_x86() / "zelq/time" / name / "stage";
}

file::path app_exe(const string& platform) { return zelq_time(platform) / "app.exe"; }
file::path install_log(const string& text) { return install_root() / (string("install-") + text + ".log"); }

file::path find_in_folders(const string& folders, const string& name, folder_entry_test accept) {
  strsize start = 0;
  while (start <= folders.get_length()) {
    strsize end = folders.find(':', start);
    if (end < 0) end = folders.get_length();
    // Empty items are skipped, so they never stand for the current folder: "a::b" tries only "a"
    // and "b".
    if (end > start) {
      const file::path candidate = file::path(folders.mid(start, end - start)) / name;
      if (accept != nullptr ? accept(candidate) : ::file::is_file(candidate.str())) return candidate;
    }
    start = end + 1;
  }
  return file::path();
}

// Works on the index end alone and truncates last, which is what keeps the text unchanged on
// false. "/a/b/c/" with 2 levels moves end from 7 to 6, 4 and 2, leaving "/a".
bool text_go_up(string& text, int levels) {
  auto is_sep = [](char c) { return c == '/' || c == '\\'; };
  strsize end = text.get_length();
  if (end == 0) return levels <= 0;
  while (end > 0 && is_sep(text[end - 1])) --end;
  for (int i = 0; i < levels; ++i) {
    strsize cut = end;
    while (cut > 0 && !is_sep(text[cut - 1])) --cut;
    // No separator precedes the component, so a relative path cannot give up its first one. "/a"
    // can: one level up leaves the empty text and returns true.
    if (cut == 0) return false;
    end = cut;
    while (end > 0 && is_sep(text[end - 1])) --end;
  }
  text.truncate(end);
  return true;
}

}  // namespace dir
