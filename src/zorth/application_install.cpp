// The second-layer application's installation operations: registration of what an install run
// leaves, the installer tool's launch, fresh temporary names, and the matter folder refresh.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "filesystem/dir_locations.h"
#include "filesystem/file_digest.h"
#include "filesystem/dir_system.h"
#include "filesystem/file_application.h"
#include "filesystem/file_system.h"
#include "filesystem/file_utilities.h"
#include "multithreading/process_command_line.h"
#include "net/http/http_system.h"
#include "net/http/http_upload_sockets.h"
#include "net/sockets/engine_clock.h"
#include "net/sockets/socket_handler.h"
#include "multithreading/process_department.h"
#include "multithreading/single_lock.h"
#include "multithreading/yod_mutex.h"
#include "object_model/module.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_files.h"
#include "platform/kernel/kernel_time.h"
#include "quelm/install_gate.h"
#include "streams/memory_file.h"
#include "quelm/datetime_department.h"
#include "zorth/application.h"
#include "streams/zip/util.h"
#include "text/escape.h"
#include "text/id_pool.h"
#include "text/locale_schema.h"
#include "text/str.h"
#include "zorth/install.h"

namespace zorth {

namespace {

// Carries install and uninstall requests from the command-line switches to the install department,
// starts the installer tool, makes fresh temporary files and refreshes matter folders over HTTP.
// An install request enters through on_install, which runs the install step and then
// register_installation; that expands the locale and schema switches into pairs and registers each
// one. A refresh enters through update_appmatter, which fetches an archive and then its digest
// over one session, compares them, unpacks into a staging folder and moves the files into place.
// The free helpers read switches and split text for these methods.
std::vector<std::string> switch_list(property_set& switches, const char* key) {
  std::vector<std::string> list;
  // An absent switch gives an empty list, so the loops of installation_pairs and
  // update_appmatter_all_locales simply do not run for it.
  if (!switches.has(key)) return list;
  string_array<>& items = switches[key].get_value().stra();
  for (int i = 0; i < items.get_size(); ++i) list.push_back(std::string(items[i].view()));
  return list;
}

// An absent switch and one with empty text both answer an empty string; a caller that must tell
// them apart asks has() first, as on_install does.
std::string switch_text(property_set& switches, const char* key) {
  return switches.has(key) ? std::string(switches[key].get_value().get_string().view()) : std::string();
}

// Splits at runs of spaces and tabs, so no empty word comes out. Quotes have no special meaning:
// the text a "b c" gives the three words a, "b and c".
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

// A hit counts only when the text ends after the name or goes on with '=' or a space. In
// "enable_desktop_launcher enable_desktop_launch=1" the first hit is followed by 'e' and passed
// over, and the second is accepted; that is why the search resumes after a failed hit.
bool has_argument(const std::string& text, const std::string& name) {
  for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    const std::size_t after = at + name.size();
    if (after == text.size() || text[after] == '=' || text[after] == ' ') return true;
  }
  return false;
}

}  // namespace

::install::install* application::get_install() {
  // Three places are tried in turn: the system set on this application, the lower layer's system
  // pointer, and this object itself, which may be a system because system derives from
  // application. The answer is a plain pointer into the system's smart pointer, so the caller must
  // not release it.
  zorth::system* sys = get_zorth_system();
  if (sys == nullptr) sys = dynamic_cast<zorth::system*>(m_psystem);
  if (sys == nullptr) sys = dynamic_cast<zorth::system*>(this);
  return sys != nullptr ? sys->m_pinstall.get() : nullptr;
}

// "install" is tested first and its branch always returns, so with both switches present the
// uninstall part is not reached. With neither switch nothing is done and the answer is true.
bool application::on_install() {
  property_set& switches = command_line_properties();
  ::install::install* department = get_install();
  if (switches.has("install")) {
    if (!install_step()) {
      debug_output(("Failed at on_install : " + std::string(app_name.view()) + "\n\n").c_str());
      if (m_psystem != nullptr) m_psystem->set_exit_code(-1);
      return false;
    }
    // The name falls back to app_id when app_name is empty. If both are empty the comparison is
    // skipped, because a switch with empty text would otherwise match and register an empty id.
    const std::string own((app_name.is_empty() ? app_id : app_name).view());
    if (!own.empty()) {
      // The first switch that names this application registers it and returns, so naming it in
      // both "app" and "session_start" still registers it once.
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
    // Reached only after the uninstall step succeeded; a failed step leaves the start entry in
    // place.
    if (department != nullptr) department->remove_start_entry(app_type.c_str(), install_app_id.c_str());
  }
  return true;
}

void application::SetCurrentHandles() {
  quelm::application::SetCurrentHandles();
  if (!(is_installing() || is_uninstalling()) || !is_system()) return;
  ::install::install* department = get_install();
  if (department == nullptr) return;
  // The flag is true only when "session_start" holds exactly the text "session"; an absent switch
  // or an application's name there gives false.
  department->prepare_progress(switch_text(command_line_properties(), "session_start") == "session");
}

// With L locale and S schema switches the list has 8 + 2L + 2S + L×S pairs: 8 without switches, 13
// with one of each. Full pairs come first, then those with an empty schema, then those with an
// empty locale, and last the pair with both empty.
std::vector<std::pair<std::string, std::string>> application::installation_pairs() {
  property_set& switches = command_line_properties();
  // Without a system the application stands in for it, so both locales and both schemas coincide
  // and the first three pairs are the same. Repeats are not filtered out, so the same registration
  // can be made more than once.
  quelm::application* sys_app = m_psystem != nullptr ? static_cast<quelm::application*>(m_psystem) : this;
  const std::string sys_l(sys_app->locale.view());
  const std::string sys_s(sys_app->schema.view());
  const std::string l(locale.view());
  const std::string s(schema.view());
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
  // No install department counts as success: there is nothing to register with, and on_install
  // goes on as usual.
  if (department == nullptr) return true;
  department->remove_start_entry(app_type.c_str(), id);
  // The build number comes from the system's command line, while installation_pairs reads this
  // application's own. Without a system or the switch it is empty, and the registration still
  // takes place.
  const std::string build = sys != nullptr ? switch_text(sys->command_line_properties(), "build_number") : std::string();
  for (const auto& [l, s] : installation_pairs()) {
    department->register_installed(build.c_str(), app_type.c_str(), id, l.c_str(), s.c_str());
  }
  return true;
}

int32 application::launch(const char* text) {
  {
    // The lock object lives only inside these braces. It probes for another holder and is not kept
    // while the tool runs.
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
  // An installed runner gets the argument vector as it is; the fallback must join it into one
  // command line, so each part is quoted to stay a single argument. Both get the same limit, 841 ×
  // 84 = 70644, which the fallback takes as milliseconds, a little over 70 seconds.
  if (quelm::installer_runner runner = quelm::get_installer_runner(); runner != nullptr) {
    code = runner(arguments, 841 * 84, timed_out);
  } else {
    string command = ::process::quote_program(arguments[0].c_str());
    for (std::size_t i = 1; i < arguments.size(); ++i) command += string(" ") + ::process::quote_argument(arguments[i].c_str());
    ::process::department department(this);
    code = department.run(command.c_str(), duration::milliseconds(841 * 84), 0, &timed_out);
  }
  // A timeout replaces whatever code was returned, so a tool that itself exits with 259 cannot be
  // told from one that ran out of time.
  return timed_out ? 259 : code;
}

bool application::create_temp_file_name(::file::path& out, const char* name, const char* extension,
                                        const char* content_id) {
  char folder[1040];
  const DWORD length = GetTempPathA(sizeof folder, folder);
  // GetTempPathA answers 0 on failure and the needed size when the buffer is too small; in both
  // cases the buffer holds no usable path.
  if (length == 0 || length >= sizeof folder) return false;
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  SYSTEMTIME utc{};
  if (!FileTimeToSystemTime(&now, &utc)) return false;
  char stamp[64];
  // The stamp is taken once, before the loop, so only the counter tells the tries apart. Dashes
  // stand in the time because Windows file names cannot hold colons.
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d-%02d-%02d", utc.wYear, utc.wMonth, utc.wDay, utc.wHour,
                utc.wMinute, utc.wSecond);
  ::install::install* department = get_install();
  const std::string leaf = std::string(name != nullptr ? name : "") + "." + (extension != nullptr ? extension : "");
  // The counter is written in hexadecimal, so try 26 ends in "-1a". The path goes into out before
  // each try, so after a false answer out holds the last path tried and is not empty.
  for (uint32 counter = 1; counter <= 1048576; ++counter) {
    char numbered[96];
    std::snprintf(numbered, sizeof numbered, "%s-%x", stamp, counter);
    out = ::file::path(folder) / numbered / leaf.c_str();
    // This must come before the creation step, which refuses an existing file: a file with the
    // wanted content would then be passed over for a new, empty one.
    if (content_id != nullptr && department != nullptr && department->check_file(out.c_str(), content_id, "")) {
      return true;
    }
    // Made here, empty and exclusively: a file already there (left over, or put there by
    // someone else) is never deleted to reuse its name; the counter moves on instead.
    if (::file::create_new_file(out)) return true;
  }
  return false;
}

std::string application::sha256_of_answer(const string& answer) {
  const std::string_view text = str::trim_left(answer.view(), str::line_blanks);
  std::string word(text.substr(0, text.find_first_of(str::line_blanks)));
  // A SHA-256 digest is 32 bytes, hence 64 hex digits. Any other length gives an empty string,
  // which update_appmatter treats as a refusal.
  if (word.size() != 64) return std::string();
  for (char& c : word) {
    // Letters are lowered before the range check, because update_appmatter compares the digests as
    // plain text, where "AB" and "ab" would differ.
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::string();
  }
  return word;
}

namespace {

// The body a session request left under "get_memory", or null.
::memory* answered_memory(property_set& options) {
  property* p = options.find("get_memory");
  if (p == nullptr) return nullptr;
  var& value = p->get_value().referenced();
  if (auto* held = dynamic_cast<::memory*>(value.get_object())) return held;
  if (value.get_type() == var::type_memory) return &value.memory();
  return nullptr;
}

}  // namespace

bool application::fetch_over_session(sockets::base_socket_handler& handler,
                                     smart_pointer<sockets::http_session>& session, const std::string& url,
                                     ::memory& body) {
  ::http::system* client = ::http::system_of(this);
  if (client == nullptr) return false;
  // A session that is already held is used as it stands, and the opening part is skipped. This
  // lets update_appmatter fetch the archive and its digest over one connection setup.
  if (session.is_null()) {
    // The host may be out of reach for a moment: a few tries, 184 ms apart, then the failure.
    const std::size_t scheme_end = url.find("://");
    if (scheme_end == std::string::npos) return false;
    const std::size_t path_start = url.find('/', scheme_end + 3);
    const string protocol(url.substr(0, scheme_end).c_str());
    // The server is the text between "://" and the next slash, so a port stays part of it. With
    // scheme "https", server "host" and path "/api", scheme_end is 5 and path_start is 12: 12 - 5
    // - 3 = 4 characters are taken from position 8.
    const string server(url.substr(scheme_end + 3, path_start == std::string::npos ? std::string::npos
                                                                                   : path_start - scheme_end - 3)
                            .c_str());
    bool opened = false;
    // The pause comes before each retry and not after the last failure: 4 attempts wait at most 3
    // × 184 = 552 ms between them. A count of zero or less never opens a session, and the fetch
    // fails.
    for (int attempt = 0; attempt < m_matter_open_attempts && !opened; ++attempt) {
      if (attempt > 0) sockets::clock().pause(184);
      property_set none;
      opened = client->open(handler, session, server, protocol, none, nullptr);
    }
    if (!opened) return false;
  }
  property_set options;
  options["get_memory"] = var(string());
  if (!client->session_request(handler, session, string(url.c_str()), options)) return false;
  // Only a whole 2xx answer is the archive (or its digest): a refusal, a redirect, a body cut
  // short or one longer than announced is none.
  const property* status = options.find("get_status");
  if (status == nullptr || status->get_value().int64() != 1) return false;
  ::memory* answer = answered_memory(options);
  // The caller's body is emptied only once the answer is accepted, so a failed fetch leaves it as
  // it was. An accepted answer without content gives true with an empty body.
  body.allocate(0);
  if (answer != nullptr && answer->get_size() > 0) body.append(answer->get_data(), answer->get_size());
  return true;
}

bool application::update_appmatter(sockets::base_socket_handler& handler,
                                   smart_pointer<sockets::http_session>& session, const char* group, const char* id,
                                   const char* locale_text, const char* schema_text) {
  const std::string l = locale_text != nullptr && *locale_text != '\0' ? locale_text : std::string(locale.view());
  const std::string s = schema_text != nullptr && *schema_text != '\0' ? schema_text : std::string(schema.view());
  // Group "app", id "main", locale "en" and schema "std" give "app/appmatter/main/en/std". The
  // same text names the folder under the install root and, with ".zip" added, the archive asked of
  // the service, so it is checked before either use.
  const std::string relative = std::string(group != nullptr ? group : "") + "/appmatter/" + (id != nullptr ? id : "") +
                               "/" + l + "/" + s;
  // Every part of the folder's name stays below the install root.
  if (!::file::is_relative_below(relative.c_str())) return false;
  if (m_psystem == nullptr || m_psystem->m_pdir_system.is_null() || m_psystem->m_pfile_system.is_null()) return false;
  ::file::dir::system& dirs = *m_psystem->m_pdir_system;
  ::file::system& files = *m_psystem->m_pfile_system;
  const ::file::path target = dirs.install_root() / string(relative.c_str());
  const std::string address = m_matter_download_server + "/api/yodignition/download?authnone&version=stage&stage=";
  ::memory archive;
  // The name goes in as the value of the last query parameter; unencoded, an '&' in it would start
  // another parameter.
  const auto encoded = [](const std::string& name) {
    return std::string(percent_encode(string(name.c_str()), percent_rfc1738).view());
  };
  if (!fetch_over_session(handler, session, address + encoded(relative + ".zip"), archive)) return false;
  // An empty archive means there is nothing new, so no digest is asked for and the folder is not
  // touched.
  if (archive.get_size() == 0) return true;
  // The archive is taken only when its digest, asked of the same service beside it, is its own.
  ::memory digest;
  if (!fetch_over_session(handler, session, address + encoded(relative + ".zip.sha256"), digest)) return false;
  const std::string expected = sha256_of_answer(string(reinterpret_cast<const char*>(digest.get_data()),
                                                       static_cast<strsize>(digest.get_size())));
  memory_file bytes(this, archive.get_data(), archive.get_size());
  const std::string actual(::file::hex_digest_of(bytes, "SHA256").view());
  // The test for an empty digest covers an answer that sha256_of_answer refused. From here on the
  // bytes in memory are the ones checked, and the same bytes are written out and unpacked.
  if (expected.empty() || actual != expected) return false;

  // Unpacked beside the folder first: only an archive whose every entry is sound and stays inside
  // the folder replaces anything.
  ::file::path staging;
  // A candidate is taken only when neither it nor its ".zip" neighbour exists, since both names
  // are written and later deleted. After 1000 taken names staging stays empty and the refresh
  // fails.
  for (uint64 counter = 0; counter < 1000 && staging.is_empty(); ++counter) {
    const ::file::path candidate = ::file::system::download_temporary(target, counter);
    if (!files.exists(candidate, this) && !dirs.is(candidate, this) && !files.exists(candidate + ".zip", this)) {
      staging = candidate;
    }
  }
  if (staging.is_empty() || !dirs.mk(staging, this)) return false;
  const ::file::path archive_path = staging + ".zip";
  // The archive lies beside the staging folder, not in it, so the listing below cannot pick it up
  // as one of the unpacked files.
  bool ok = files.put_contents(archive_path, archive, this);
  try {
    zip::Util util;
    ok = ok && util.extract_all(this, staging, archive_path);
  } catch (...) {
    // An exception from the unpacking becomes a plain failure, so that the archive and the staging
    // folder are still removed below.
    ok = false;
  }
  files.delete_file(archive_path, this);
  if (ok) {
    ::file::listing staged(&dirs);
    staged.set_request(staging, true, true, false);
    dirs.rls(this, staged);
    // A listing that could not be made must count as a failure; with no entries the loop would not
    // run and the refresh would pass for done.
    ok = staged.handled();
    // The extra 1 skips the separator after the staging path: with a staging path of 6 characters,
    // the relative name starts at index 7.
    const strsize prefix = staging.get_length() + 1;
    for (int i = 0; ok && i < staged.get_size(); ++i) {
      const string name = staged[i].str().mid(prefix);
      if (!::file::is_relative_below(name.c_str())) continue;
      const ::file::path destination = target / name;
      // The folder must exist before the move. The flags do not allow a copy to another volume, so
      // staging has to share the target's. Files are replaced one by one, the first failure ends
      // the loop, and files in the target that the archive does not hold stay.
      ok = dirs.mk(destination.folder(), this) &&
           MoveFileExA(staged[i].c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    }
  }
  dirs.remove_folder(staging, this, true);
  return ok;
}

bool application::update_appmatter(const char* group, const char* id, const char* locale_text, const char* schema_text) {
  // The handler is declared before the session, so the session is released first and never
  // outlives the handler it was opened with.
  sockets::socket_handler handler(this);
  smart_pointer<sockets::http_session> session;
  return update_appmatter(handler, session, group, id, locale_text, schema_text);
}

bool application::update_appmatter_all_locales(sockets::base_socket_handler& handler,
                                               smart_pointer<sockets::http_session>& session, const char* group,
                                               const char* id) {
  const std::string g = group != nullptr ? group : "";
  const std::string a = id != nullptr ? id : "";
  const bool skip_standard = g == "app" && (a == "main" || a == "krennet");
  // The application's search list: its own locale and schema, those its command line asks for,
  // widened as every lookup of its texts and files widens them.
  ::str::international::locale_schema pairs(this);
  pairs.add_locale_variant(::id(locale), ::id(schema));
  property_set& switches = command_line_properties();
  for (const std::string& l : switch_list(switches, "locale")) {
    // The switches count only as pairs: 2 locales and 3 schemas add 6 variants, while locales
    // without any schema switch add none.
    for (const std::string& s : switch_list(switches, "schema")) pairs.add_locale_variant(::id(l.c_str()), ::id(s.c_str()));
  }
  pairs.finalize();
  const ::id& standard = id_pool::get()[id_pool::pos_std];
  for (int i = 0; i < pairs.get_count(); ++i) {
    // Only the pair in which both parts are standard is skipped; a standard locale with another
    // schema is still refreshed.
    if (skip_standard && pairs.locale_at(i) == standard && pairs.schema_at(i) == standard) continue;
    // The same session goes into each call, so one opened for an earlier pair serves the later
    // ones. A pair that fails does not stop the rest.
    update_appmatter(handler, session, g.c_str(), a.c_str(), pairs.locale_at(i).to_string().c_str(),
                     pairs.schema_at(i).to_string().c_str());
  }
  return true;
}

bool application::update_appmatter_all_locales(const char* group, const char* id) {
  sockets::socket_handler handler(this);
  smart_pointer<sockets::http_session> session;
  return update_appmatter_all_locales(handler, session, group, id);
}

string application::matter_as_string(const char* base, const char* name) {
  const ::file::path relative = ::file::path(base != nullptr ? base : "") / (name != nullptr ? name : "");
  // Missing file or directory services give the same empty string as a file that was not found,
  // and as a file that is itself empty, so the caller cannot tell these cases apart.
  if (file.is_null() || dir.is_null()) return string();
  const ::file::path located = dir->matter_locate_file(relative.str());
  if (located.str().is_empty()) return string();
  return file->as_string(var(located.str()));
}

}  // namespace zorth
