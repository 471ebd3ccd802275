// The install department: latest builds, file digests, the installer's files and the records of
// what is installed.
#include "zorth/install.h"


#include "filesystem/dir_locations.h"
#include "filesystem/dir_system.h"
#include "filesystem/file_system.h"
#include "filesystem/file_digest.h"
#include "multithreading/mutex.h"
#include "multithreading/single_lock.h"
#include "object_model/memory/memory.h"
#include "object_model/module.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_full_path.h"
#include "quelm/installed_apps.h"
#include "text/parse/number_parse.h"
#include "text/str.h"
#include "quelm/datetime_department.h"
#include "values/property_set.h"
#include "xml/document.h"
#include "xml/node.h"

namespace install {

namespace {

// A digest the server may answer: exactly 32 hexadecimal digits. Anything else (an error page, an
// empty answer) matches no file.
bool is_md5_text(const std::string& text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    if (!str::is_hex_digit(c)) return false;
  }
  return true;
}

// The server's digest is the MD5 of the file; a file that cannot be read matches nothing.
bool digest_matches(const std::string& server, const std::string& path) {
  // The server's text is tested first, so an error page costs no reading of the local file. The
  // local digest gets the same test, and letter case does not count in the comparison.
  if (!is_md5_text(server)) return false;
  const std::string local = ::file::hex_digest_of_file(string(path.c_str()), "MD5").c_str();
  return is_md5_text(local) && str::iequals(server, local);
}


// An application that is itself the system is returned as it is; any other is asked for its
// system. The result can be null, which the callers test before they use it.
quelm::system* owner_system(quelm::application* app) {
  if (app == nullptr) return nullptr;
  if (auto* sys = dynamic_cast<quelm::system*>(app)) return sys;
  return app->get_system();
}

}  // namespace

install::install(quelm::application* app) : object(app), quelm::department(app), m_trace(app), m_progress(app) {}

// Has the trace file in place before the progress gets a pointer to m_trace. The kind of start
// changes only the second counter, 10 for a session start and 15 otherwise.
void install::prepare_progress(bool session_start) {
  m_trace.ensure_trace_file();
  m_progress.set_handles(this, 3, &m_trace, 0.84, 0.998);
  m_progress_counters[0] = 0;
  m_progress_counters[1] = session_start ? 10 : 15;
}
install::~install() = default;

// ---- configuration -----------------------------------------------------------------------------

::file::path install::install_root() { return dir::install_root(); }
::file::path install::zelq_roaming_system() { return dir::zelq_roaming_system(); }
::file::path install::install_common_data() {
  // The system's folder service decides when there is one; without it the path is put together
  // from the common application data folder and the relative install root.
  quelm::system* sys = owner_system(get_app());
  if (sys != nullptr && sys->m_pdir_system.is_set()) return sys->m_pdir_system->install_common_data();
  return dir::zelq_common_app_data() / dir::relative_install_root();
}
::file::path install::install_data() { return dir::profile_install_data(); }
::file::path install::default_installer_path() {
  // A plugin module already loaded in this process decides the folder, and the first one whose
  // full path can be had wins. GetModuleHandleA loads nothing, so plugins that are not running are
  // passed over.
  for (const std::string& plugin : m_browser_plugin_modules) {
    HMODULE module = GetModuleHandleA(plugin.c_str());
    if (module == nullptr) continue;
    std::vector<char> name(780), full(4160);
    const DWORD length = GetModuleFileNameA(module, name.data(), static_cast<DWORD>(name.size()));
    // GetModuleFileNameA gives 0 on failure and the buffer's size when the name was cut off, so
    // both cases skip the module and no shortened path is used.
    if (length == 0 || length >= name.size()) continue;
    LPSTR file_part = nullptr;
    const DWORD full_length = GetFullPathNameA(name.data(), static_cast<DWORD>(full.size()), full.data(), &file_part);
    // GetFullPathNameA gives the size it needs when the buffer is too small, so a result that
    // reaches the buffer's size means that no path was written.
    if (full_length == 0 || full_length >= full.size()) continue;
    return ::file::path(full.data()).folder() / "app.install.exe";
  }
  return dir::app_install_exe(m_platform);
}
::file::path install::framework_module_folder() { return dir::quelm_module_folder(); }
bool install::is_installer_process() {
  // The whole file name has to match, letter case included. ensure_installer checks and repairs
  // files only in a process of this name.
  return std::string(dir::module_file_path(nullptr).name().c_str()) == "app.install.exe";
}
void install::pause(uint32 ms) { Sleep(ms); }
// The tick count is cut to 32 bits. Unsigned differences of two readings stay right across the
// wrap, as long as the readings lie less than about 49.7 days apart.
uint32 install::now_ms() { return static_cast<uint32>(GetTickCount64()); }

std::string install::versioned_server(const std::string& pattern, const std::string& version) {
  std::string host = pattern;
  // The search goes on behind the inserted text, so a version that itself contained the
  // placeholder could not keep the loop running for ever. The 9 below is the length of
  // "{version}".
  for (std::size_t at = host.find("{version}"); at != std::string::npos; at = host.find("{version}", at + version.size())) {
    host.replace(at, 9, version);
  }
  return host.find("://") != std::string::npos ? host : "https://" + host;
}

// The answer is emptied at the start and filled only on success, so a caller that ignores the
// return value, as update_build does, sees an empty text after a failure.
bool install::http_get(const std::string& url, std::string& answer, bool raw) {
  answer.clear();
  const std::size_t scheme = url.find("://");
  const std::size_t slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  const std::string host = slash == std::string::npos ? url : url.substr(0, slash);
  const std::string path = slash == std::string::npos ? std::string("/") : url.substr(slash);
  property_set options;
  if (raw) options["raw_http"] = var(true);
  string text;
  const uint32 start = now_ms();
  const bool ok = ::datetime::http_get(get_app(), text, string(host), string(path), options);
  // A late answer is no answer: the caller has moved on and must not act on it.
  if (!ok || now_ms() - start > m_request_timeout_ms) return false;
  answer.assign(text.view());
  return true;
}

// ---- builds ------------------------------------------------------------------------------------

string install::query_latest_build(const char* version) {
  ::file::system files(get_app());
  const std::string server = files.as_string(zelq_roaming_system() / "config/system/ignition_server.txt", get_app()).c_str();
  const std::string base = server.empty() ? m_default_api_url : "https://" + server + "/api/yodignition";
  // Up to four tries with growing pauses of 184, 368, 552 and 736 milliseconds. The last failure
  // is followed by its pause too, so a caller waits 1840 milliseconds on top of the requests
  // before it gets the empty string.
  for (uint32 attempt = 1; attempt <= 4; ++attempt) {
    std::string answer;
    if (http_get(base + "/query?node=build&version=" + str::or_empty(version), answer, true)) {
      answer = std::string(str::trim(answer, str::c_spaces));
      // Only a trimmed answer of exactly 19 characters counts as a build; an error page or a
      // cut-off answer leads to another try.
      if (answer.size() == 19) return string(answer);
    }
    pause(184 * attempt);
  }
  return string();
}

string install::get_latest_build(const char* version) {
  const std::string key = str::or_empty(version);
  const uint32 now = now_ms();
  auto found = m_latest_builds.find(key);
  // An empty string in the map stands for a query that failed and is not reused, so the next call
  // asks the server again.
  if (found != m_latest_builds.end() && !found->second.empty() && now - m_latest_builds_time < 15000) {
    return string(found->second);
  }
  const string answer = query_latest_build(key.c_str());
  m_latest_builds[key] = answer.c_str();
  m_latest_builds_time = now_ms();
  return answer;
}

// The build is replaced even when the request fails. It is empty then, and is_current relies on
// that to tell an unanswered query from a build.
void install::update_build() {
  const std::string server = std::string(m_version.c_str()) == "basis" ? m_basis_server : m_stage_server;
  std::string answer;
  http_get(server + "/api/yodignition/zelq_get_build?authnone", answer, false);
  m_build = string(answer);
}

string install::get_build() {
  update_build();
  return m_build;
}

// ---- digests -----------------------------------------------------------------------------------

bool install::check_file(const char* local_path, const char* stage, const char* build) {
  const std::string version = m_version.c_str();
  const std::string url = versioned_server(m_versioned_server, version) + "/api/yodignition/md5?authnone&version=" +
                          version + "&stage=" + str::or_empty(stage) + "&build=" + str::or_empty(build);
  // The local file is looked for first, so a missing file costs no request.
  if (!quelm::file_exists(str::or_empty(local_path).c_str())) return false;
  std::string answer;
  if (!http_get(url, answer, true)) return false;
  return digest_matches(std::string(str::trim(answer, str::c_spaces)), str::or_empty(local_path));
}

// Unlike check_file, this takes the version from the caller and not from m_version, asks the
// server of the other pattern and names the platform in the query.
bool install::check_platform_file(const char* local_path, const char* stage, const char* version, const char* build) {
  const std::string v = str::or_empty(version);
  const std::string url = versioned_server(m_versioned_md5_server, v) + "/md5?version=" + v +
                          "&stage=" + str::or_empty(stage) + "&build=" + str::or_empty(build) +
                          "&platform=" + m_platform.c_str();
  if (!quelm::file_exists(str::or_empty(local_path).c_str())) return false;
  std::string answer;
  if (!http_get(url, answer, true)) return false;
  return digest_matches(std::string(str::trim(answer, str::c_spaces)), str::or_empty(local_path));
}

bool install::check_files(const std::vector<std::string>& full_paths, const std::vector<std::string>& names,
                          std::vector<std::string>& md5s, std::vector<int64>& lengths, const char* build,
                          int attempt) {
  // The three lists run side by side: the digest and the length at an index belong to the path and
  // the name at the same index.
  if (full_paths.size() != names.size()) return false;
  bool all_present = true;
  // A missing file is only noted here. The digests are still fetched below, because
  // ensure_installer needs them to choose the copies it repairs with.
  for (const std::string& p : full_paths) {
    if (!quelm::file_exists(p.c_str())) {
      all_present = false;
      break;
    }
  }
  // Digests handed in are used only on attempt 0 and only when there is one for each file. Every
  // later attempt asks the server again and replaces them.
  if (!(attempt <= 0 && md5s.size() == full_paths.size())) {
    std::string joined;
    for (std::size_t i = 0; i < names.size(); ++i) joined += (i > 0 ? "," : "") + names[i];
    const std::string version = m_version.c_str();
    std::string answer;
    const bool answered = http_get(versioned_server(m_versioned_server, version) +
                                       "/api/yodignition/md5a_and_lena?authnone&version=" + version + "&stage=" +
                                       joined + "&build=" + str::or_empty(build),
                                   answer, true);
    md5s.clear();
    if (!answered) return false;
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The answer is a comma-separated list of digest, bar and length. Empty pieces are dropped, so
    // a trailing comma does no harm, but the number of pieces left must equal the number of files.
    while (start <= answer.size()) {
      std::size_t end = answer.find(',', start);
      if (end == std::string::npos) end = answer.size();
      if (end > start) parts.push_back(answer.substr(start, end - start));
      start = end + 1;
    }
    if (parts.size() != full_paths.size()) return false;
    lengths.assign(parts.size(), 0);
    for (const std::string& part : parts) {
      const std::size_t bar = part.find('|');
      const std::string digest =
          bar == std::string::npos ? std::string() : std::string(str::trim(part.substr(0, bar), str::c_spaces));
      // One bad piece discards the whole answer, so md5s is either complete or empty, and
      // ensure_installer can judge by its size. A piece without a bar ends here as well, before
      // the length behind the bar is read.
      if (!is_md5_text(digest)) {
        md5s.clear();
        lengths.clear();
        return false;
      }
      md5s.push_back(digest);
      lengths[md5s.size() - 1] = std::strtoll(part.c_str() + bar + 1, nullptr, 10);
    }
  }
  // Only now does a missing file count, with md5s already filled for the repair.
  if (!all_present) return false;
  for (std::size_t i = 0; i < full_paths.size(); ++i) {
    if (!digest_matches(md5s[i], full_paths[i])) return false;
  }
  return true;
}

// The order counts: the names go to the server in this order and its digests come back by
// position. Only the two libraries for crypto and ssl depend on the platform, and anything but
// "x64", null included, gets the plain names.
std::vector<std::string> install::installer_file_list(const char* platform) {
  const bool x64 = str::or_empty(platform) == "x64";
  return {"app.install.exe", "libzorth.so",     "libdorv.so",        "libquelm.so",  "libsqlite3.so",
          "libzorth2.so",    "libbz2.so",       x64 ? "libcrypto-x64.so" : "libcrypto.so",
          x64 ? "libssl-x64.so" : "libssl.so", "libfreeimage.so", "libpcre.so", "libz.so", "libbase.so",
          "libdraw2d_gdiplus.so"};
}

string install::ensure_installer(const char* version, const char* build, std::vector<std::string>* given_md5s,
                                 std::vector<int64>* given_lengths) {
  (void)version;
  std::string build_sent = str::or_empty(build);
  // The build goes into the query string as it is, so its spaces are replaced first: "a b" is sent
  // as "a_b".
  for (char& c : build_sent) c = c == ' ' ? '_' : c;
  const ::file::path installer = default_installer_path();
  ::file::system files(get_app());
  // Outside the installer's own process, or when the marker file exists, the located path is
  // returned with no digest asked for and no file repaired.
  if (!is_installer_process() ||
      files.exists(zelq_roaming_system() / "config/plugin/do_not_download_file_list.txt", get_app())) {
    return installer.str();
  }
  m_trace.trace_line("***Verifying installer");
  const std::vector<std::string> names = installer_file_list(m_platform.c_str());
  ::file::dir::system folders(get_app());
  const ::file::path folder = installer.folder();
  if (!folders.is(folder, get_app())) folders.mk(folder, get_app());
  std::vector<std::string> full_paths;
  for (const std::string& name : names) full_paths.push_back((folder / name.c_str()).c_str());
  std::vector<std::string> md5s = given_md5s != nullptr ? *given_md5s : std::vector<std::string>();
  std::vector<int64> lengths = given_lengths != nullptr ? *given_lengths : std::vector<int64>();
  // The loop is there to get the digests, not to wait for the files. It ends with success when all
  // files match, goes on to the repair once md5s is complete, and returns an empty string after
  // eight attempts without a full set.
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (check_files(full_paths, names, md5s, lengths, build_sent.c_str(), attempt)) return installer.str();
    if (md5s.size() == names.size()) break;
    if (attempt == 7) return string();
  }
  // Repair: a missing file is copied from the framework's own folder when that copy is the one
  // the server names; nothing present is ever overwritten.
  const ::file::path source_folder = framework_module_folder();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (quelm::file_exists(full_paths[i].c_str())) continue;
    const std::string source = (source_folder / names[i].c_str()).c_str();
    // The source is measured against the server's digest before it is copied, so a framework
    // library of another build does not end up among the installer's files.
    if (!quelm::file_exists(source.c_str()) || !digest_matches(md5s[i], source)) continue;
    files.copy(::file::path(full_paths[i].c_str()), ::file::path(source.c_str()), true, 0, get_app());
  }
  // The installer is handed out only when every file now has the digest the server named: a file
  // still missing or damaged is no installer to start.
  if (!check_files(full_paths, names, md5s, lengths, build_sent.c_str(), 0)) {
    m_trace.trace_line("installer files are not intact");
    return string();
  }
  return installer.str();
}

::file::path install::get_staged_installer_path(const char*, const char*) { return dir::zelq_time("x86") / "app.install.exe"; }

// ---- records -----------------------------------------------------------------------------------

bool install::is_installed(const char* version, const char* build, const char* type, const char* app_id,
                           const char* locale, const char* schema) {
  return is_installed_in_system(version, build, type, app_id, locale, schema);
}

bool install::is_installed_in_system(const char* version, const char* build, const char* type, const char* app_id,
                                     const char* locale, const char* schema) {
  quelm::system* sys = owner_system(get_app());
  if (sys == nullptr) return false;
  quelm::installed_apps apps(*sys);
  return apps.is_application_installed(version, build, type, app_id, locale, schema);
}

// Leaves an empty installed.txt in the application's folder and, when a definite build is known,
// writes that build to the platform's build file. Without a system nothing is written.
void install::register_installed(const char* build, const char* type, const char* app_id, const char* locale,
                                 const char* schema) {
  single_lock hold(&m_lock);
  quelm::system* sys = owner_system(get_app());
  if (sys == nullptr) return;
  quelm::installed_apps apps(*sys);
  const ::file::path folder = apps.get_application_path(m_version.c_str(), build, type, app_id, locale, schema);
  const ::file::path marker = folder / "installed.txt";
  debug_output((std::string(marker.c_str()) + "\n").c_str());
  ::file::dir::system folders(get_app());
  ::file::system files(get_app());
  folders.mk(folder, get_app());
  files.put_contents(marker, string(), get_app());
  const ::file::path build_file = install_common_data() / (string("yod_build_") + m_platform + ".txt");
  const std::string b = str::or_empty(build);
  std::string written;
  // A build that starts with a digit is written as given. "latest", in any letter case, is written
  // as the build that get_latest_build last stored for m_version, if that starts with a digit.
  // With any other word the build file keeps its old text, though the marker has been made.
  if (!b.empty() && str::is_ascii_digit(b[0])) {
    written = b;
  } else if (str::iequals(b, "latest")) {
    auto found = m_latest_builds.find(m_version.c_str());
    if (found != m_latest_builds.end() && !found->second.empty() &&
        str::is_ascii_digit(found->second[0])) {
      written = found->second;
    }
  }
  if (written.empty()) return;
  folders.mk(install_common_data(), get_app());
  files.put_contents(build_file, string(written), get_app());
}

// is_current reads the same folder and file names, so a change of the path has to be made in both
// places.
void install::write_build_file(const char* file_name, const char* build) {
  const ::file::path folder = install_root() / "appdata" / m_platform;
  ::file::dir::system folders(get_app());
  folders.mk(folder, get_app());
  ::file::system files(get_app());
  files.put_contents(folder / file_name, string(str::or_empty(build).c_str()), get_app());
}

void install::set_build(const char* build) { write_build_file("build.txt", build); }
void install::set_zelq_build(const char* build) { write_build_file("zelq_build.txt", build); }

bool install::is_current(const char* file_name, bool& stored) {
  // This asks the server on each call. The build must equal the stored text exactly, so a server
  // that cannot be reached makes the installation count as not current.
  const string latest = get_build();
  ::file::system files(get_app());
  const string kept = files.as_string(install_root() / "appdata" / m_platform / file_name, get_app());
  // An unanswered query is no build, and no build is current.
  stored = !latest.is_empty() && latest == kept;
  return stored;
}

bool install::is_build_current() { return is_current("build.txt", m_build_current); }
bool install::is_zelq_build_current() { return is_current("zelq_build.txt", m_zelq_build_current); }

// Returns true only when the list really changed, and only then is text replaced. Adding an entry
// that is there, removing one that is not, and a list that cannot be read all give false.
bool edit_start_list(quelm::application* app, std::string& text, const char* type, const char* app_id, bool add) {
  ::xml::document document(app);
  // The parser raises on some damage instead of answering false: either way the list is unread.
  try {
    // Blank text is not parsed: a list that does not exist yet starts from the new document's own
    // root.
    if (!str::trim(text, str::c_spaces).empty() && !document.load(string(text))) return false;
  } catch (...) {
    return false;
  }
  ::xml::node* root = document.get_root();
  if (root == nullptr) return false;
  root->set_name("yod");
  ::xml::node* entry = nullptr;
  // The search ends at the first start element whose type and id both match exactly, so a removal
  // takes away one entry even if the list holds the same one twice.
  for (int i = 0; i < root->get_children_count() && entry == nullptr; ++i) {
    ::xml::node* child = root->child_at(i);
    string name;
    child->get_name(name);
    string t;
    string id;
    if (name == "start" && child->get_attribute("type", t) && child->get_attribute("id", id) &&
        t == str::or_empty(type).c_str() && id == str::or_empty(app_id).c_str()) {
      entry = child;
    }
  }
  // True in the two cases with nothing to do: add is set and the entry was found, or add is not
  // set and none was found.
  if (add == (entry != nullptr)) return false;
  if (add) {
    ::xml::node* child = root->add_child("start");
    child->set_attribute("type", var(string(str::or_empty(type).c_str())));
    child->set_attribute("id", var(string(str::or_empty(app_id).c_str())));
  } else {
    root->remove_child(entry);
  }
  const string xml = document.get_xml();
  text.assign(xml.view());
  return true;
}

bool install::change_start_list(const char* type, const char* app_id, bool add) {
  const ::file::path list = install_data() / "yod_start.xml";
  // One writer at a time across processes: a read-modify-write of the list never loses another's
  // entry.
  ::mutex lock(get_app(), false, "Local\\zelq_yod_start_xml");
  // The lock is taken before the list is looked for and held until it is written, so no other
  // writer can change the list between this reading and this writing.
  single_lock hold(&lock);
  ::file::system files(get_app());
  std::string text;
  if (files.exists(list, get_app())) {
    ::memory bytes;
    // A list that exists but cannot be read ends the call; to go on with empty text would replace
    // all its entries with the new one.
    if (!files.as_memory(list, bytes, get_app())) return false;
    text.assign(reinterpret_cast<const char*>(bytes.get_data()), bytes.get_size());
  }
  if (!edit_start_list(get_app(), text, type, app_id, add)) return false;
  ::file::dir::system folders(get_app());
  folders.mk(install_data(), get_app());
  return files.put_contents(list, string(text), get_app());
}

bool install::add_start_entry(const char* type, const char* app_id) { return change_start_list(type, app_id, true); }
bool install::remove_start_entry(const char* type, const char* app_id) { return change_start_list(type, app_id, false); }

// ---- scalars -----------------------------------------------------------------------------------

void install::set_scalar(int32 id, int64 value, int64) {
  if (id == 3) m_progress_values[1] = value;
  else if (id == 4) m_progress_values[0] = value;
  else if (id == 5) m_progress_values[2] = value;
}

int64 install::get_scalar_minimum(int32 id) const { return id == 3 ? m_progress_values[0] : 0; }

int64 install::get_scalar(int32 id) const {
  if (id == 3) return m_progress_values[1];
  if (id == 4) return m_progress_values[0];
  if (id == 5) return m_progress_values[2];
  // An unknown id reads as 1, although its minimum and maximum are both reported as 0.
  return 1;
}

int64 install::get_scalar_maximum(int32 id) const {
  if (id == 3) return m_progress_values[2];
  // The bounds are scalars themselves, and their own range runs from 0 to the largest 32-bit
  // signed value.
  if (id == 4 || id == 5) return 2147483647;
  return 0;
}

}  // namespace install
