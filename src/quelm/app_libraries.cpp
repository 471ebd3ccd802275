// The system's library table: mapping a library and reading the library cache.
#include "quelm/app_libraries.h"

#include <string>

#include "containers/smart_pointer.h"
#include "filesystem/dir_locations.h"
#include "filesystem/file_system.h"
#include "object_model/memory/memory.h"
#include "object_model/module.h"
#include "quelm/application_library.h"
#include "streams/byte_stream.h"
#include "streams/memory_file.h"
#include "text/str.h"

namespace quelm {

namespace {


}  // namespace

// The stream holds a count, then that many pairs of key and value. A failed read of the count, or
// a count of zero or less, gives 0 and leaves the table untouched.
int32 read_library_cache(::file::byte_istream& in, map<string, const string&, string, const string&>& table) {
  int32 count = 0;
  in.read(count);
  if (in.fail()) return 0;
  int32 read = 0;
  // Each entry needs at least its two length bytes, so a count larger than the data fails at the
  // first missing string rather than looping on.
  for (int32 i = 0; i < count; ++i) {
    string key;
    string value;
    in.read(key);
    in.read(value);
    // Tested after both strings, so a key whose value is cut off never reaches the table.
    if (in.fail()) break;
    table.set_at(key, value);
    ++read;
  }
  return read;
}

void app_libraries::trace(const char* text) { debug_output(text); }

bool app_libraries::map_application_library(const char* library_name) {
  const std::string name = library_name != nullptr ? library_name : "";
  application_library library(&m_system);
  if (!library.open(name.c_str(), true)) {
    trace(("::system::map_application_library Failed to open library :" + name + "\n\n").c_str());
    return false;
  }
  if (!library.open_zelq_library()) {
    trace(("::system::map_application_library open_zelq_library(2) Failed :" + name + "\n\n").c_str());
    return false;
  }
  // The hook runs before the application list is asked for, so it also sees a library that lists
  // nothing and for which the answer is then false.
  on_map_application_library(library);
  std::string root = library.get_root().c_str();
  string_array<> ids;
  library.get_app_list(ids);
  if (ids.get_size() <= 0) return false;
  root += "/";
  const string value(name);
  if (ids.get_size() == 1) m_system.m_library_names.set_at(string(root + ids[0].c_str()), value);
  // The library part: the library's title less the root's prefix ("r-x" is "r_x_").
  std::string part = ::file::path(value).title().c_str();
  std::string prefix = root;
  // With root "r-x/" the prefix is "r_x_": a library titled "r_x_tools" leaves the part "tools",
  // and its application "a" is recorded as "r-x/tools/a". A title without the prefix is used
  // whole.
  for (char& c : prefix) c = (c == '-' || c == '/') ? '_' : c;
  if (str::istarts_with(part, prefix)) part.erase(0, prefix.size());
  root += part + "/";
  for (int i = 0; i < ids.get_size(); ++i) m_system.m_library_names.set_at(string(root + ids[i].c_str()), value);
  return true;
}

::file::path app_libraries::cache_path() { return dir::roaming_app_install_appdata() / "applibcache.bin"; }

bool app_libraries::load_application_library_cache() {
  on_before_library_cache();
  // While installing, the first hook has already run but the last one does not.
  if (m_system.command_line_properties().has("install")) return true;
  ::memory bytes;
  ::file::system local(&m_system);
  ::file::system* files = m_system.m_pfile_system.is_set() ? m_system.m_pfile_system.get() : &local;
  if (!files->exists(cache_path(), &m_system) || !files->as_memory(cache_path(), bytes, &m_system)) return false;
  memory_file source(&m_system, bytes.get_data(), bytes.get_size());
  ::file::byte_istream in(&source);
  // The number of entries is not looked at: a cache cut short still answers true, with the entries
  // before the damage in the table.
  read_library_cache(in, m_system.m_library_names);
  on_after_library_cache(in);
  return true;
}

}  // namespace quelm
