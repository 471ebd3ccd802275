// The directory service on the local file system and ZIP archives.
#include "filesystem/dir_system.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "filesystem/dir_locations.h"
#include "filesystem/file_system.h"
#include "net/http/http_application.h"
#include "object_model/exception/exception.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_files.h"
#include "platform/kernel/kernel_process.h"
#include "platform/shell/program_folders.h"
#include "platform/shell/shell.h"
#include "quelm/account.h"
#include "quelm/application.h"
#include "quelm/http_face.h"
#include "quelm/session.h"
#include "streams/zip/entry_listing.h"
#include "streams/zip/util.h"
#include "values/property_set.h"

namespace file::dir {

namespace {

// Answers directory questions for local folders, ZIP archives with the folders inside them, and
// web addresses. Listing and folder tests look at the form of the path text first and then hand it
// to the ZIP utility, the HTTP face or the platform's file calls. Answers about folders in
// archives are kept in m_is_dir_map, which has its own lock. The rest composes the application's
// folders from a configuration read on first use and from module folders that initialize works
// out, so initialize belongs before framework_module and module_folder. Matter folders come from
// an application id split into family and name, with locale and schema below.
bool is_zip_archive(const string& text) { return text.ends_with_ci(".zip"); }
bool is_root_form(const string& text) {
  return text.ends_with("://") || text.ends_with(":/") || (text.has_char() && text.ends_with(":"));
}

path known(int csidl) { return ::dir::known_folder(csidl); }

// The text when it is one plain folder name (not empty, "." or "..", no '/' or '\\', and no ':'
// unless allowed), else the fallback.
string plain_component_or(const string& text, const char* fallback, bool colon_allowed) {
  if (text.is_empty() || text == "." || text == ".." || text.find('/') >= 0 || text.find('\\') >= 0 ||
      (!colon_allowed && text.find(':') >= 0)) {
    return string(fallback);
  }
  return text;
}

// A name a server gives below a web folder, taken only as plain names joined by '/' (no empty,
// "." or ".." part, no '\\', and no '?' or '#', which an address reads as its query or fragment),
// so the entry is exactly the place it names, below the folder.
bool is_clean_name(const string& name) {
  if (name.is_empty() || name.find('\\') >= 0 || name.find('?') >= 0 || name.find('#') >= 0) return false;
  strsize start = 0;
  // The <= lets a trailing '/' produce one last empty part, so "a/" is refused: after "a" the
  // start is 2, equal to the length, and the part found there is empty.
  while (start <= name.get_length()) {
    strsize end = name.find('/', start);
    if (end < 0) end = name.get_length();
    const string part = name.mid(start, end - start);
    if (part.is_empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return is_relative_below(name.c_str());
}

// Appends the folder's entries to l and descends when the listing is recursive. Only an unreadable
// top folder sets the status; an unreadable subfolder merely contributes no entries.
void list_local(listing& l, const path& folder, const string& prefix, int depth) {
  std::vector<std::pair<std::string, bool>> entries;
  if (!platform::list_folder(folder.c_str(), entries, false)) {
    if (depth == 0) l.m_status = 2;
    return;
  }
  // Sorting by name keeps the result independent of the order in which the platform returns
  // entries.
  std::sort(entries.begin(), entries.end());
  // Measured from the listing's top folder, not the current one, so nested entries keep their
  // subpath. For "/a/b" it is 4 + 1 = 5, and "/a/b/c/d" reads "c/d" from there; "/a/b/" also gives
  // 5.
  const int relative_start = static_cast<int>(l.m_folder.get_length()) + (l.m_folder.str().ends_with("/") ? 0 : 1);
  for (const auto& [name, is_folder] : entries) {
    const path full = folder / string(name.c_str());
    const bool wanted = is_folder ? l.m_folders : l.m_files;
    // Patterns decide what is listed, not where the walk goes: a folder that matches none is still
    // entered below.
    if (wanted && matches_any_ci(l.m_patterns, name.c_str())) {
      platform::descriptor_status status;
      // A size of -1 marks folders and files whose status could not be read.
      const int64 size = !is_folder && platform::get_path_status(full.c_str(), status) ? status.size : -1;
      path entry = path::path_from_listing(full.str(), is_folder ? 1 : 0, size);
      entry.set_relative_start(relative_start);
      l.add(entry);
    }
    // The depth limit bounds the recursion, and with it the stack, on very deep trees.
    if (is_folder && l.m_recursive && depth < 256) list_local(l, full, prefix, depth + 1);
  }
}

}  // namespace

uint64 system::is_dir_map::now() const { return m_clock != nullptr ? m_clock() : GetTickCount64(); }

// Makes room before inserting, so a full map is trimmed even when p already has an entry. The
// clock is read again for each record, which also restarts the lifetime of an existing entry.
void system::is_dir_map::record(const path& p, bool answer, uint32 last_error) {
  std::lock_guard<std::mutex> hold(m_lock);
  // The test for empty matters for a limit of 0, where the median below would otherwise be read
  // from an empty vector.
  if (m_map.size() >= m_limit && !m_map.empty()) {
    // Drop the older half: the cache stays bounded without a full sort.
    std::vector<uint64> times;
    times.reserve(m_map.size());
    for (const auto& [key, value] : m_map) times.push_back(value.time_ms);
    std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2), times.end());
    // With times 10, 20, 30 and 40 the element at index 2 is 30, so 10 and 20 go. With four times
    // of 10 the first pass removes nothing and the second removes all.
    const uint64 cut = times[times.size() / 2];
    std::erase_if(m_map, [cut](const auto& item) { return item.second.time_ms < cut; });
    // Records of one burst share their millisecond: then the cut itself goes too.
    if (m_map.size() >= m_limit) std::erase_if(m_map, [cut](const auto& item) { return item.second.time_ms <= cut; });
  }
  m_map[p.c_str()] = is_dir{answer, now(), last_error};
}

std::size_t system::is_dir_map::size() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_map.size();
}

// The result says whether the cache could answer; the answer itself is in found. An empty path is
// answered as no folder without taking the lock.
bool system::is_dir_map::lookup(const path& p, is_dir& found) {
  if (p.is_empty()) {
    found.answer = false;
    return true;
  }
  std::lock_guard<std::mutex> hold(m_lock);
  const auto it = m_map.find(p.c_str());
  // An entry recorded at 1000 with a timeout of 500 still counts at 1500 and is stale from 1501.
  // Stale entries are not erased here; they stay until they are recorded anew or trimmed.
  if (it == m_map.end() || it->second.time_ms + m_timeout_ms < now()) return false;
  found = it->second;
  return true;
}

// m_roaming_root is fixed at construction, while zelq_roaming asks for the folder again at each
// call.
system::system(quelm::application* app) : object(app), m_roaming_root(::dir::zelq_roaming()) {}
system::~system() = default;

// Appends to the caller's listing and returns that same object. A source that cannot be read sets
// m_status to 2, while a kind of path with no listing is marked as not handled, so callers can
// tell both from an empty folder.
listing& system::ls(quelm::application* app, listing& l) {
  const string& text = l.m_folder.str();
  if (is_zip_archive(text) || is_zip_path(text)) {
    zip::entry_listing entries;
    entries.recursive = l.m_recursive;
    zip::Util util;
    if (!util.ls(app, text, entries)) {
      l.m_status = 2;
      return l;
    }
    for (const zip::entry_listing::item& item : entries.items) {
      const bool wanted = item.folder ? l.m_folders : l.m_files;
      if (!wanted || !matches_any_ci(l.m_patterns, path_name(item.path))) continue;
      path entry = path::path_from_listing(item.path, item.folder ? 1 : 0, static_cast<int64>(item.size));
      entry.set_relative_start(static_cast<int>(item.relative_start));
      l.add(entry);
    }
    return l;
  }
  if (is_web_address(text)) {
    list_web(app, l);
    return l;
  }
  // Web addresses have been taken above, so this catches the remaining schemes and keeps them from
  // reaching the local file system.
  if (is_url(text)) {
    l.set_not_handled();
    return l;
  }
  list_local(l, l.m_folder, string(), 0);
  return l;
}

void system::list_web(quelm::application* app, listing& l) {
  // A web folder has no recursive listing of its own.
  if (l.m_recursive) {
    l.set_not_handled();
    return;
  }
  ::http::application* face = quelm::http_face(app != nullptr ? app : get_app());
  string body;
  property_set options;
  if (face == nullptr || !face->get(l.m_folder.str(), body, options)) {
    // No answer is no listing: a folder that could not be read is not an empty one.
    l.m_status = 2;
    return;
  }
  add_web_listing(l, body);
}

// Reads one entry per line, where a trailing '/' marks a folder. Names may be relative or full
// addresses below the listed folder; both are brought to the relative form, checked, and joined to
// the prefix again.
void system::add_web_listing(listing& l, const string& body) {
  string_array<string> lines;
  lines.add_lines(body, false);
  const string& folder = l.m_folder.str();
  const string prefix = folder.ends_with("/") ? folder : folder + "/";
  for (int i = 0; i < lines.get_count(); ++i) {
    string line = lines[i];
    line.trim_right("\r");
    if (line.is_empty()) continue;
    // The server's names stay inside the folder: a full address is taken only below it.
    if (line.find("://") >= 0) {
      // An address equal to the prefix is the folder itself and gives no entry.
      if (!line.begins(prefix.c_str()) || line.get_length() == prefix.get_length()) continue;
      line = line.mid(prefix.get_length());
    }
    // The folder mark is read first and then stripped, because is_clean_name refuses a trailing
    // '/'. "docs/" becomes the name "docs" with the folder flag, and a line of "/" alone becomes
    // empty and is dropped.
    const bool is_folder = line.ends_with("/");
    while (line.ends_with("/")) line = line.left(line.get_length() - 1);
    if (!is_clean_name(line)) continue;
    if (!(is_folder ? l.m_folders : l.m_files) || !matches_any_ci(l.m_patterns, path_name(line.c_str()))) continue;
    path entry(prefix + line);
    entry.set_folder_flag(is_folder ? 1 : 0);
    entry.set_relative_start(static_cast<int>(prefix.get_length()));
    l.add(entry);
  }
}

// Recursion is not switched on here; it depends on m_recursive in the listing, as in ls.
listing& system::rls(quelm::application* app, listing& l) { return ls(app, l); }

// Root forms are accepted on their text alone, and URLs that are no ZIP path are refused without
// asking a server.
bool system::is(const path& p, quelm::application* app) {
  const string& text = p.str();
  if (is_root_form(text)) return true;
  if (is_zip_archive(text)) {
    zip::Util util;
    const bool archive = util.is_archive(app, text);
    if (archive) m_is_dir_map.record(p, true, 0);
    // A real folder may also have a name ending in ".zip", so the file system is asked when the
    // archive test fails.
    return archive || ::dir::is_folder(p);
  }
  if (is_zip_path(text)) return is_zip_folder(p, app);
  if (is_url(text)) return false;
  return ::dir::is_folder(p);
}

// The return value says whether the kind of path settled the question, and is_folder holds the
// answer. A web address is settled as no folder; false means the caller still has to ask the file
// system. Unlike is, this takes a ".zip" name as a folder without opening the archive.
bool system::is_by_kind(bool& is_folder, const path& p, quelm::application* app) {
  is_folder = false;
  const string& text = p.str();
  if (is_web_address(text)) return true;
  if (is_zip_archive(text)) {
    is_folder = true;
    return true;
  }
  if (is_zip_path(text)) {
    is_folder = is_zip_folder(p, app);
    return true;
  }
  return false;
}

// An archive counts as a folder by its name. For paths inside one the cache is asked first, and
// both yes and no are recorded, so repeated questions do not open the archive until the entry
// expires.
bool system::is_zip_folder(const path& p, quelm::application* app) {
  const string& text = p.str();
  if (is_zip_archive(text)) {
    m_is_dir_map.record(p, true, 0);
    return true;
  }
  if (!is_zip_path(text)) return false;
  is_dir cached;
  if (m_is_dir_map.lookup(p, cached)) return cached.answer;
  zip::Util util;
  const bool answer = util.is_dir(app, text);
  // GetLastError is read right after is_dir, before another call can replace the value.
  m_is_dir_map.record(p, answer, answer ? 0 : GetLastError());
  return answer;
}

path system::time_square_root_9(const string&, quelm::application* app) {
  throw interface_only_exception(app != nullptr ? app : get_app(), "this is an interface");
}

bool system::is_inside(const path& folder, const path& p) { return p.is_inside(folder); }

bool system::mk(const path& p, quelm::application*) { return ::dir::create_folders(p); }

// Deletes as much as it can and returns true only if everything went. Without recursive, a
// subfolder makes the result false, yet the files beside it are still deleted.
bool system::remove_folder(const path& p, quelm::application* app, bool recursive) {
  if (p.is_empty() || p == "/") return false;
  // Links are handled before the folder test, so the link itself is deleted and the contents of
  // the folder it points to are not walked.
  if (platform::is_link(p.c_str())) return DeleteFileA(p.c_str()) != 0;
  if (!::dir::is_folder(p)) return false;
  std::vector<std::pair<std::string, bool>> entries;
  if (!platform::list_folder(p.c_str(), entries, false)) return false;
  bool all = true;
  for (const auto& [name, folder] : entries) {
    const path child = p / string(name.c_str());
    if (folder) {
      // The deletion stands left of "&& all" so that it still runs after an earlier failure; the
      // other order would skip the remaining entries.
      all = (recursive && remove_folder(child, app, true)) && all;
    } else {
      all = DeleteFileA(child.c_str()) != 0 && all;
    }
  }
  return RemoveDirectoryA(p.c_str()) != 0 && all;
}

// Asks for folders only and without recursion. A folder that cannot be listed gives false, the
// same as one without subfolders.
bool system::has_subfolder(quelm::application* app, const path& p) {
  listing l(this);
  l.set_request(p, false, false, true);
  ls(app, l);
  return l.get_size() > 0;
}

path system::install_root() { return ::dir::install_root(); }
path system::configured_root() { return install_root(); }
// The folder fixed by initialize wins, then the configured one, then "time" below the installation
// root.
path system::time() {
  if (m_strTimeFolder.has_char()) return m_strTimeFolder;
  const path configured = configuration().m_time;
  return configured.has_char() ? configured : time_default();
}

path system::time_default() { return configured_root() / "time"; }
path system::time_square() { return time() / "time"; }

path system::seed_folder() {
  const path configured = configuration().m_pelmora;
  return configured.has_char() ? configured : install_root() / "net/pelmora";
}

path system::directory_configuration_path() { return zelq_roaming() / "configuration/directory.xml"; }

// Returns a copy, so callers can use it without holding the lock. The file is read under the lock,
// which makes simultaneous first callers wait for a single read. The flag is set whatever the read
// gave, so the file is not tried again until initialize clears it.
directory_configuration system::configuration() {
  std::lock_guard guard(m_configuration_lock);
  if (!m_configuration_read) {
    m_configuration.read_file(directory_configuration_path());
    m_configuration_read = true;
  }
  return m_configuration;
}
path system::zelq_roaming() { return ::dir::zelq_roaming(); }
path system::roaming_root() { return m_roaming_root; }

path system::profile() {
  path home;
  ::dir::profile(home);
  return home;
}

path system::module_folder() { return m_module; }
path system::trash() { return known(CSIDL_BITBUCKET); }
path system::install_common_data() { return common_data_for(install_root()); }

bool system::is_inside_time(const path& p, quelm::application*) { return is_inside(time(), p); }

listing& system::list_drives(listing& l) {
  path root("/");
  root.set_folder_flag(1);
  l.add(root);
  // "Drive " and the root with its separators trimmed, as a drive "C:\" is titled "Drive C"; the
  // one root here trims to nothing, so it keeps its own name.
  string title = root.str();
  title.trim("/\\:");
  l.m_titles.add(string("Drive ") + (title.has_char() ? title : root.str()));
  return l;
}

path system::common_zelq() { return ::dir::zelq_common_app_data(); }
path system::common_data() { return common_zelq(); }

// Mirrors p below the common data folder. A colon cannot stay in the middle of a path, so its
// component gets a leading underscore instead: "D:/x/y" is stored below "_D/x/y".
path system::common_data_for(const path& p) {
  const string& text = p.str();
  const strsize colon = text.find(':');
  if (colon < 0) return common_data() / text;
  strsize start = 0;
  for (strsize i = colon - 1; i >= 0; --i) {
    if (text[i] == '/' || text[i] == '\\') {
      start = i + 1;
      break;
    }
  }
  return common_data() / (text.left(start) + "_" + text.mid(start, colon - start) + text.mid(colon + 1));
}

path system::find_in_folders(const string& folders, const string& name, quelm::application*) {
  return ::dir::find_in_folders(folders, name);
}

bool system::initialize() {
  {
    // The inner block ends the lock before configuration takes it again; holding a plain mutex
    // across that call would deadlock.
    std::lock_guard guard(m_configuration_lock);
    m_configuration_read = false;
  }
  configuration();
  const bool modules = update_module_folders();
  // The time folder is decided once here; later questions are answered from it.
  m_strTimeFolder = path();
  m_strTimeFolder = time();
  return modules;
}

// Sets the module, framework and roaming install folders together. The result tells only whether
// the module folder is known; a missing framework path falls back to the module folder and is not
// reported.
bool system::update_module_folders() {
  // The file service knows the module paths; the folders are theirs. Without a system (a folder
  // service of its own) they are read here.
  quelm::application* app = get_app();
  quelm::system* owner = app != nullptr ? app->get_system() : nullptr;
  ::file::system* files = owner != nullptr ? owner->m_pfile_system.get() : nullptr;
  if (files != nullptr && files->update_module_paths()) {
    m_module = files->module_path().folder();
    const path framework = files->framework_module_path();
    m_framework_module = framework.has_char() ? framework.folder() : m_module;
  } else {
    m_module = ::dir::executable_folder();
    const path framework = ::dir::quelm_module_path();
    m_framework_module = framework.has_char() ? framework.folder() : m_module;
  }
  m_roaming_install = zelq_roaming() / "app" / ::dir::relative_install_root();
  return m_module.has_char();
}

path system::framework_module() { return m_framework_module.has_char() ? m_framework_module : module_folder(); }

path system::stage() { return install_root() / "stage"; }
path system::basis() { return stage() / "basis"; }
path system::net_root() { return seed_folder(); }

path system::roaming_install() {
  if (m_roaming_install.has_char()) return m_roaming_install;
  // Until update_module_folders has run, the same path is worked out afresh at each call.
  return zelq_roaming() / "app" / ::dir::relative_install_root();
}

// The arguments do not affect the result, so appdata_for and data_for name the same folders as
// appdata and data.
path system::roaming_install_for(quelm::application*, const string&, const string&) { return roaming_install(); }
path system::appdata(quelm::application*) { return roaming_install() / "appdata"; }
path system::data(quelm::application*) { return roaming_install() / "data"; }

path system::appdata_for(quelm::application* app, const string& family, const string& name) {
  return roaming_install_for(app, family, name) / "appdata";
}

path system::data_for(quelm::application* app, const string& family, const string& name) {
  return roaming_install_for(app, family, name) / "data";
}

// Without a system the result ends in "x86/stage". A platform setting such as "../x" is replaced
// by "x86", which keeps the path below the roaming install folder.
path system::install_data() {
  string platform("x86");
  string configuration("stage");
  quelm::application* app = get_app();
  if (quelm::system* owner = app != nullptr ? app->get_system() : nullptr) {
    platform = owner->get_platform();
    configuration = owner->get_configuration();
  }
  // Both are single components; a setting that is not one is not used as a path.
  return roaming_install() / plain_component_or(platform, "x86", true) /
         plain_component_or(configuration, "stage", true);
}

path system::user_name_folder() { return ::dir::user_name_path(); }

path system::quick_launch() {
  const path roaming = ::dir::roaming_app_data();
  // Appending to an empty roaming folder would give a path without its root, so the empty path is
  // returned instead.
  return roaming.is_empty() ? path() : roaming / "Microsoft/Internet Explorer/Quick Launch";
}

path system::programs() {
  std::string folder;
  return platform::programs_folder(false, folder) ? path(string(folder.c_str())) : path();
}

path system::common_programs() {
  std::string folder;
  return platform::programs_folder(true, folder) ? path(string(folder.c_str())) : path();
}

path system::home() { return known(CSIDL_PROFILE); }
path system::desktop() { return known(CSIDL_DESKTOPDIRECTORY); }
path system::document() { return known(CSIDL_PERSONAL); }
path system::download() { return known(CSIDL_ZELQ_DOWNLOADS); }
path system::music() { return known(CSIDL_MYMUSIC); }
path system::video() { return known(CSIDL_MYVIDEO); }
path system::image() { return known(CSIDL_MYPICTURES); }

// Splits at the first '/': "app/core" gives "app" and "core", "app/a/b" gives "app" and "_a/b",
// and "app//b" gives "app" and "/b". An id without '/' leaves both outputs as they were, so
// callers pass in empty strings.
void system::split_app_id(string& family, string& name, const string& app_id) {
  const strsize slash = app_id.find('/');
  if (slash < 0) return;
  family = app_id.left(slash);
  name = app_id.mid(slash + 1);
  // A further '/' marks a nested name; one right after the first belongs to the name as it is.
  if (name.find('/') >= 1) name = string("_") + name;
}

path system::appmatter_std_path(const string& app_id, const string& relative) {
  string family;
  string name;
  const strsize slash = app_id.find('/');
  // An id with a family before the slash is split there; others are matched against known prefixes
  // after '-' and '\\' are turned into '_'. So "app-dorv-foo" becomes "app_dorv_foo" and yields
  // family "app-dorv" and name "foo".
  if (slash >= 1) {
    split_app_id(family, name, app_id);
  } else {
    std::string id(app_id.c_str());
    std::replace(id.begin(), id.end(), '-', '_');
    std::replace(id.begin(), id.end(), '\\', '_');
    const string flat(id.c_str());
    static const std::pair<const char*, const char*> prefixes[] = {
        {"app_dremlo_", "app-dremlo"}, {"app_dorv_", "app-dorv"}, {"app_tessalind_", "app-tessalind"}, {"app_", "app"}};
    // The order matters: "app_" is also the start of the longer prefixes. Tried first, it would
    // turn "app_dorv_foo" into family "app" and name "dorv_foo".
    for (const auto& [prefix, known_family] : prefixes) {
      if (flat.begins_ci(prefix)) {
        family = known_family;
        name = flat.mid(static_cast<strsize>(std::char_traits<char>::length(prefix)));
        break;
      }
    }
    if (family.is_empty()) return path();
  }
  const path result = install_root() / family / "appmatter" / name / "_std" / "_std" / relative;
  // A relative name cannot reach outside the matter folder.
  return result.is_inside(install_root()) ? result : path();
}

namespace {

// root / family / "appmatter" / name; the empty path when a part would climb out of the root.
path appmatter_join(const path& root, const string& family, const string& name) {
  if (family.is_empty() || name.is_empty() || !is_relative_below(family) || !is_relative_below(name)) return path();
  // An empty root gives a relative path, which is what callers get when matter comes through the
  // HTTP cache.
  return root.has_char() ? root / family / "appmatter" / name : path(family) / "appmatter" / name;
}

}  // namespace

path system::appmatter_under(const path& root, const string& app_id) {
  string family;
  string name;
  split_app_id(family, name, app_id);
  return appmatter_join(root, family, name);
}

void system::split_mapped_app_id(string& family, string& name, const string& app_id) {
  // The id is looked up in the system's map of application texts (an unknown id is given an
  // empty entry there); the split itself takes the id alone.
  quelm::application* app = get_app();
  if (quelm::system* owner = app != nullptr ? app->get_system() : nullptr) (void)owner->m_library_names[app_id];
  split_app_id(family, name, app_id);
}

// Always leaves both parts filled: no application, the system itself, and an id that does not
// split into two non-empty parts all give "app" and "main".
void system::app_family_and_name(string& family, string& name, quelm::application* app) {
  if (app == nullptr || app->is_system()) {
    family = "app";
    name = "main";
    return;
  }
  split_app_id(family, name, app->get_app_id());
  if (family.is_empty() || name.is_empty()) {
    family = "app";
    name = "main";
  }
}

path system::appmatter_of_app_id(const string& app_id) {
  string family;
  string name;
  split_mapped_app_id(family, name, app_id);
  return appmatter_join(m_bMatterFromHttpCache ? path() : install_root(), family, name);
}

path system::appmatter_under_install(const string& app_id) {
  string family;
  string name;
  split_app_id(family, name, app_id);
  return appmatter_join(install_root(), family, name);
}

path system::appmatter_of_app(quelm::application* app) {
  string family;
  string name;
  app_family_and_name(family, name, app);
  matter_source_line();
  return appmatter_join(m_bMatterFromHttpCache ? path() : install_root(), family, name);
}

path system::appmatter_of_app_id_under(const path& root, const string& app_id) {
  string family;
  string name;
  split_mapped_app_id(family, name, app_id);
  return appmatter_join(root, family, name);
}

// An empty locale or schema is taken from the application, and if it is still empty or no plain
// name it becomes "_std". Locale "en" with no schema and no application gives "en/_std".
path system::matter_locator(quelm::application* app, const string& locale, const string& schema) {
  string l = locale;
  string s = schema;
  if (l.is_empty() && app != nullptr) l = app->get_locale();
  if (s.is_empty() && app != nullptr) s = app->get_schema();
  // The locator is joined below web addresses as well as folders: no ":" in it either.
  return path(plain_component_or(l, "_std", false)) / plain_component_or(s, "_std", false);
}

// Lists the folders to search, in order of preference. A given family and name yield that one root
// and nothing else; otherwise the registered roots are used, and the application's own matter
// folder only when none are registered. The list is empty when the names do not form a valid root.
array<path> system::matter_candidates(quelm::application* app, const string& locale, const string& schema,
                                      const string& family, const string& name) {
  array<path> candidates;
  const path locator = matter_locator(app, locale, schema);
  if (family.has_char() && name.has_char()) {
    matter_source_line();
    const path root = appmatter_join(m_bMatterFromHttpCache ? path() : install_root(), family, name);
    if (root.has_char()) candidates.add(root / locator);
    return candidates;
  }
  // The matter roots the application's start registered, in order; its own matter folder while it
  // has none.
  if (app != nullptr && app->matter_roots.get_count() > 0) {
    for (int i = 0; i < app->matter_roots.get_count(); ++i) {
      const path candidate = path(app->matter_roots[i]) / locator;
      bool listed = false;
      // Keeps the first of equal candidates, so a root registered twice is searched once and at
      // its earlier place.
      for (int j = 0; j < candidates.get_count() && !listed; ++j) listed = candidates[j].str() == candidate.str();
      if (!listed) candidates.add(candidate);
    }
    return candidates;
  }
  const path root = appmatter_of_app(app);
  if (root.has_char()) candidates.add(root / locator);
  return candidates;
}

// Gives the kept host, or asks the account's login server for one. The lock is held only to read
// or store m_api_host, not during the request, so a slow server does not block other threads here.
// The built-in host is returned as a fallback but never stored, so a later call can still find a
// better answer.
path system::api_host(quelm::application* app) {
  {
    const std::lock_guard<std::mutex> hold(m_api_host_lock);
    if (m_api_host.has_char()) return path(m_api_host);
  }
  quelm::session* s = app != nullptr ? app->get_session() : nullptr;
  smart_pointer<::vantorp::vantorp> account(s != nullptr ? s->m_paccount.get() : nullptr);
  if (account.is_null() || account->m_use_builtin_api_host) return path(m_built_in_api_host);
  string candidate = m_built_in_api_host;
  if (account->m_account_server_host.has_char()) {
    candidate = account->m_account_server_host;
    candidate.replace("account", "api");
  }
  string host = account->get_login_server(("https://" + candidate + "/get_vantorp_login").c_str(), 8);
  host.replace("account", "api");
  // No answer, or one that is no host name, is asked again next time rather than kept.
  if (!::vantorp::is_host_name(host)) return path(m_built_in_api_host);
  const std::lock_guard<std::mutex> hold(m_api_host_lock);
  // Two threads may both have asked; the first answer kept stays.
  if (m_api_host.is_empty()) m_api_host = host;
  return path(m_api_host);
}

}  // namespace file::dir
