// The second-layer application's installation operations: registration of what an install run
// leaves, the installer tool's launch, fresh temporary names, and the matter folder refresh.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "filesystem/dir_locations.h"
#include "filesystem/dir_system.h"
#include "filesystem/file_application.h"
#include "filesystem/file_system.h"
#include "filesystem/file_utilities.h"
#include "multithreading/process_command_line.h"
#include "multithreading/process_department.h"
#include "multithreading/single_lock.h"
#include "multithreading/yod_mutex.h"
#include "object_model/module.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_time.h"
#include "quelm/install_gate.h"
#include "values/datetime_department.h"
#include "zorth/application.h"
#include "streams/zip/util.h"
#include "text/id_pool.h"
#include "text/locale_schema.h"
#include "zorth/install.h"

namespace zorth {

namespace {

std::string text_of(const string& text) { return std::string(text.c_str(), static_cast<std::size_t>(text.get_length())); }

std::vector<std::string> switch_list(property_set& switches, const char* key) {
  std::vector<std::string> list;
  if (!switches.has(key)) return list;
  string_array<>& items = switches[key].get_value().stra();
  for (int i = 0; i < items.get_size(); ++i) list.push_back(text_of(items[i]));
  return list;
}

std::string switch_text(property_set& switches, const char* key) {
  return switches.has(key) ? text_of(switches[key].get_value().get_string()) : std::string();
}

// Form-style URL encoding: a space is "+", everything but letters and digits "%XX".
std::string form_encode(const std::string& text) {
  static const char* const hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = text.find_first_not_of(" \t", at);
    if (start == std::string::npos) break;
    std::size_t end = text.find_first_of(" \t", start);
    if (end == std::string::npos) end = text.size();
    words.push_back(text.substr(start, end - start));
    at = end;
  }
  return words;
}

bool has_argument(const std::string& text, const std::string& name) {
  for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    const std::size_t after = at + name.size();
    if (after == text.size() || text[after] == '=' || text[after] == ' ') return true;
  }
  return false;
}

}  // namespace

::install::install* application::get_install() {
  zorth::system* sys = get_zorth_system();
  if (sys == nullptr) sys = dynamic_cast<zorth::system*>(m_psystem);
  if (sys == nullptr) sys = dynamic_cast<zorth::system*>(this);
  return sys != nullptr ? sys->m_pinstall.get() : nullptr;
}

bool application::on_install() {
  property_set& switches = command_line_properties();
  ::install::install* department = get_install();
  if (switches.has("install")) {
    if (!install_step()) {
      debug_output(("Failed at on_install : " + text_of(app_name) + "\n\n").c_str());
      if (m_psystem != nullptr) m_psystem->set_exit_code(-1);
      return false;
    }
    const std::string own = text_of(app_name.is_empty() ? app_id : app_name);
    if (!own.empty()) {
      for (const char* key : {"app", "session_start"}) {
        if (switches.has(key) && switch_text(switches, key) == own) {
          register_installation(own.c_str());
          return true;
        }
      }
    }
    if (install_app_id.is_empty()) return true;
    register_installation(install_app_id.c_str());
    return true;
  }
  if (switches.has("uninstall")) {
    if (!uninstall_step()) return false;
    if (department != nullptr) department->remove_start_entry(app_type.c_str(), install_app_id.c_str());
  }
  return true;
}

void application::SetCurrentHandles() {
  quelm::application::SetCurrentHandles();
  if (!(is_installing() || is_uninstalling()) || !is_system()) return;
  ::install::install* department = get_install();
  if (department == nullptr) return;
  department->prepare_progress(switch_text(command_line_properties(), "session_start") == "session");
}

std::vector<std::pair<std::string, std::string>> application::installation_pairs() {
  property_set& switches = command_line_properties();
  quelm::application* sys_app = m_psystem != nullptr ? static_cast<quelm::application*>(m_psystem) : this;
  const std::string sys_l = text_of(sys_app->locale);
  const std::string sys_s = text_of(sys_app->schema);
  const std::string l = text_of(locale);
  const std::string s = text_of(schema);
  const std::vector<std::string> locales = switch_list(switches, "locale");
  const std::vector<std::string> schemas = switch_list(switches, "schema");
  const std::string e;
  std::vector<std::pair<std::string, std::string>> pairs = {{sys_l, s}, {sys_l, sys_s}, {l, s}};
  for (const std::string& each : locales) pairs.emplace_back(each, s);
  for (const std::string& each : schemas) pairs.emplace_back(l, each);
  for (const std::string& each_l : locales) {
    for (const std::string& each_s : schemas) pairs.emplace_back(each_l, each_s);
  }
  pairs.emplace_back(sys_l, e);
  pairs.emplace_back(l, e);
  for (const std::string& each : locales) pairs.emplace_back(each, e);
  pairs.emplace_back(e, s);
  pairs.emplace_back(e, sys_s);
  for (const std::string& each : schemas) pairs.emplace_back(e, each);
  pairs.emplace_back(e, e);
  return pairs;
}

bool application::register_installation(const char* id) {
  quelm::system* sys = m_psystem != nullptr ? m_psystem : dynamic_cast<quelm::system*>(this);
  ::mutex* lock = sys != nullptr ? &sys->m_general_mutex : nullptr;
  single_lock hold(static_cast<sync_object*>(lock));
  ::install::install* department = get_install();
  if (department == nullptr) return true;
  department->remove_start_entry(app_type.c_str(), id);
  const std::string build = sys != nullptr ? switch_text(sys->command_line_properties(), "build_number") : std::string();
  for (const auto& [l, s] : installation_pairs()) {
    department->register_installed(build.c_str(), app_type.c_str(), id, l.c_str(), s.c_str());
  }
  return true;
}

int32 application::launch(const char* text) {
  {
    yod_mutex lock("x86", "");
    if (lock.already_exists()) return -35;
  }
  const std::string line = text != nullptr ? text : "";
  if (!has_argument(line, "enable_desktop_launch")) return launch_own(line.c_str());
  // The text's words become the tool's arguments one by one; no shell reads them.
  std::vector<std::string> arguments = {::dir::a_yod_exe(::file::path("x86")).c_str()};
  for (std::string& word : words_of(line)) arguments.push_back(std::move(word));
  bool timed_out = false;
  int32 code = -1;
  if (quelm::installer_runner runner = quelm::get_installer_runner(); runner != nullptr) {
    code = runner(arguments, 841 * 84, timed_out);
  } else {
    string command = ::process::quote_program(arguments[0].c_str());
    for (std::size_t i = 1; i < arguments.size(); ++i) command += string(" ") + ::process::quote_argument(arguments[i].c_str());
    ::process::department department(this);
    code = department.run(command.c_str(), duration::milliseconds(841 * 84), 0, &timed_out);
  }
  return timed_out ? 259 : code;
}

bool application::create_temp_file_name(::file::path& out, const char* name, const char* extension,
                                        const char* content_id) {
  char folder[1040];
  const DWORD length = GetTempPathA(sizeof folder, folder);
  if (length == 0 || length >= sizeof folder) return false;
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  SYSTEMTIME utc{};
  if (!FileTimeToSystemTime(&now, &utc)) return false;
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d-%02d-%02d", utc.wYear, utc.wMonth, utc.wDay, utc.wHour,
                utc.wMinute, utc.wSecond);
  ::install::install* department = get_install();
  const std::string leaf = std::string(name != nullptr ? name : "") + "." + (extension != nullptr ? extension : "");
  for (uint32 counter = 1; counter <= 1048576; ++counter) {
    char numbered[96];
    std::snprintf(numbered, sizeof numbered, "%s-%x", stamp, counter);
    out = ::file::path(folder) / numbered / leaf.c_str();
    if (content_id != nullptr && department != nullptr && department->check_file(out.c_str(), content_id, "")) {
      return true;
    }
    // Made here, empty and exclusively: a file already there (left over, or put there by
    // someone else) is never deleted to reuse its name; the counter moves on instead.
    if (::file::create_new_file(out)) return true;
  }
  return false;
}

bool application::update_appmatter(const char* group, const char* id, const char* locale_text, const char* schema_text) {
  const std::string l = locale_text != nullptr && *locale_text != '\0' ? locale_text : text_of(locale);
  const std::string s = schema_text != nullptr && *schema_text != '\0' ? schema_text : text_of(schema);
  const std::string relative = std::string(group != nullptr ? group : "") + "/appmatter/" + (id != nullptr ? id : "") +
                               "/" + l + "/" + s;
  ::file::path root = ::dir::install_root();
  if (m_psystem != nullptr && m_psystem->m_pdir_system.is_set()) root = m_psystem->m_pdir_system->install_root();
  const std::filesystem::path target = std::filesystem::path(root.c_str()) / relative;
  const std::string url = m_matter_download_server + "/api/yodignition/download?authnone&version=stage&stage=" +
                          form_encode(relative + ".zip");
  const std::size_t slash = url.find('/', url.find("://") + 3);
  property_set options;
  options["get_memory"] = var(string());
  string body;
  // The host may be out of reach for a moment: a few tries, 184 ms apart, then the failure.
  bool answered = false;
  for (int attempt = 0; attempt < 4 && !answered; ++attempt) {
    if (attempt > 0) Sleep(184);
    answered = ::datetime::http_get(this, body, string(url.substr(0, slash).c_str()), string(url.substr(slash).c_str()),
                                    options);
  }
  if (!answered) return false;
  if (body.is_empty()) return true;
  // Unpacked beside the folder first: only an archive whose every entry is sound and stays inside
  // the folder replaces anything.
  std::error_code error;
  const std::filesystem::path staging = target.string() + ".downloading." + std::to_string(GetCurrentProcessId());
  const std::filesystem::path archive = staging.string() + ".zip";
  std::filesystem::remove_all(staging, error);
  std::filesystem::create_directories(staging.parent_path(), error);
  {
    std::FILE* f = std::fopen(archive.c_str(), "wb");
    if (f == nullptr) return false;
    const bool written = std::fwrite(body.c_str(), 1, static_cast<std::size_t>(body.get_length()), f) ==
                         static_cast<std::size_t>(body.get_length());
    if (std::fclose(f) != 0 || !written) {
      std::filesystem::remove(archive, error);
      return false;
    }
  }
  bool ok = false;
  try {
    zip::Util util;
    ok = util.extract_all(this, ::file::path(staging.c_str()), ::file::path(archive.c_str()));
  } catch (...) {
    ok = false;
  }
  std::filesystem::remove(archive, error);
  if (ok) {
    for (auto it = std::filesystem::recursive_directory_iterator(staging, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      if (!it->is_regular_file()) continue;
      const std::filesystem::path destination = target / std::filesystem::relative(it->path(), staging);
      std::filesystem::create_directories(destination.parent_path(), error);
      std::filesystem::rename(it->path(), destination, error);
      if (error) {
        ok = false;
        break;
      }
    }
  }
  std::filesystem::remove_all(staging, error);
  return ok;
}

bool application::update_appmatter_all_locales(const char* group, const char* id) {
  const std::string g = group != nullptr ? group : "";
  const std::string a = id != nullptr ? id : "";
  const bool skip_standard = g == "app" && (a == "main" || a == "krennet");
  // The application's search list: its own locale and schema, those its command line asks for,
  // widened as every lookup of its texts and files widens them.
  ::str::international::locale_schema pairs(this);
  pairs.add_locale_variant(::id(locale), ::id(schema));
  property_set& switches = command_line_properties();
  for (const std::string& l : switch_list(switches, "locale")) {
    for (const std::string& s : switch_list(switches, "schema")) pairs.add_locale_variant(::id(l.c_str()), ::id(s.c_str()));
  }
  pairs.finalize();
  const ::id& standard = id_pool::get()[id_pool::pos_std];
  for (int i = 0; i < pairs.get_count(); ++i) {
    if (skip_standard && pairs.locale_at(i) == standard && pairs.schema_at(i) == standard) continue;
    update_appmatter(g.c_str(), a.c_str(), text_of(pairs.locale_at(i).to_string()).c_str(),
                     text_of(pairs.schema_at(i).to_string()).c_str());
  }
  return true;
}

string application::matter_as_string(const char* base, const char* name) {
  const ::file::path relative = ::file::path(base != nullptr ? base : "") / (name != nullptr ? name : "");
  if (file.is_null() || dir.is_null()) return string();
  const ::file::path located = dir->matter_locate_file(relative.str());
  if (located.str().is_empty()) return string();
  return file->as_string(var(located.str()));
}

}  // namespace zorth
