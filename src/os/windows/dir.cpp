// The layer-one folder service on the local file system.
#include "os/windows/dir.h"

#include <algorithm>
#include <vector>

#include "filesystem/dir_locations.h"
#include "filesystem/path.h"
#include "platform/kernel/kernel.h"
#include "os/windows/file_find.h"
#include "platform/kernel/kernel_files.h"
#include "values/datetime.h"

namespace windows {

namespace {

bool is_dir_separator(char c) { return c == '/' || c == '\\'; }

// The length of the folder part of a text: -1 when it has none.
strsize folder_part_length(const char* text, strsize length) {
  strsize i = length;
  while (i > 0 && is_dir_separator(text[i - 1])) --i;
  if (i == 0) return -1;
  while (i > 0 && !is_dir_separator(text[i - 1])) --i;
  if (i == 0) return -1;
  while (i > 0 && is_dir_separator(text[i - 1])) --i;
  return i;
}

bool listed_by_base(const string& text) {
  return text.ends_with_ci(".zip") || ::file::is_zip_path(text) || ::file::is_web_address(text);
}

// One folder's entries into the listing, then its subfolders' when the listing recurses.
void list_with_find(::file::listing& l, const ::file::path& folder, int relative_start, int depth) {
  file_find find;
  if (!find.find_file((folder / "*").c_str())) {
    if (depth == 0) l.m_status = 2;
    return;
  }
  std::vector<::file::path> entries;
  for (bool more = true; more;) {
    more = find.find_next_file();
    if (find.is_dots()) continue;
    entries.push_back(find.get_file_path());
  }
  std::sort(entries.begin(), entries.end());
  for (::file::path& entry : entries) {
    // A link is never a folder here, so no walk leaves the tree through one.
    if (entry.folder_flag() == 1 && platform::is_link(entry.c_str())) {
      platform::descriptor_status status;
      entry.set_folder_flag(0);
      entry.set_size(platform::get_path_status(entry.c_str(), status) ? status.size : -1);
    }
    const bool is_folder = entry.folder_flag() == 1;
    const bool wanted = is_folder ? l.m_folders : l.m_files;
    if (wanted && ::file::matches_any_ci(l.m_patterns, entry.name().c_str())) {
      if (is_folder) entry.set_size(-1);
      entry.set_relative_start(relative_start);
      l.add(entry);
    }
    if (is_folder && l.m_recursive && depth < 256) list_with_find(l, entry, relative_start, depth + 1);
  }
}

}  // namespace

::file::listing& dir::ls(quelm::application* app, ::file::listing& l) {
  if (listed_by_base(l.m_folder.str())) return ::file::dir::system::ls(app, l);
  const int relative_start = static_cast<int>(l.m_folder.get_length()) + (l.m_folder.str().ends_with("/") ? 0 : 1);
  list_with_find(l, l.m_folder, relative_start, 0);
  return l;
}

::file::listing& dir::rls(quelm::application* app, ::file::listing& l) { return ls(app, l); }

string drive_folded(const string& text) {
  const strsize colon = text.find(':');
  if (colon < 0) return text;
  strsize start = colon;
  while (start > 0 && !is_dir_separator(text[start - 1])) --start;
  // Everything before the drive name, then "_" and the drive name, then the rest.
  return text.left(start) + "_" + text.mid(start, colon - start) + text.mid(colon + 1);
}

::file::path dir::folder_of(const ::file::path& p) {
  const strsize length = folder_part_length(p.c_str(), p.str().get_length());
  if (length < 0) return ::file::path();
  // A folder at the root keeps its separator.
  if (length == 0) return ::file::path("/");
  return ::file::path(p.str().left(length));
}

bool dir::parent_is(const ::file::path& p, quelm::application*) {
  const strsize length = folder_part_length(p.c_str(), p.str().get_length());
  if (length < 0) return true;
  const string folder = length == 0 ? string("/") : p.str().left(length) + "/";
  // Looked up under the key it is stored under, so a second question about any name in the same
  // folder is answered from the cache.
  const ::file::path key(folder, e_path_file);
  ::file::dir::system::is_dir found;
  if (m_is_dir_map.lookup(key, found)) {
    if (!found.answer) SetLastError(found.last_error);
    return found.answer;
  }
  const DWORD attributes = GetFileAttributesA(folder.c_str());
  const bool answer = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  DWORD error = 0;
  if (!answer) {
    error = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_PATH_NOT_FOUND;
    SetLastError(error);
  }
  m_is_dir_map.record(key, answer, error);
  return answer;
}

::file::path dir::trash_root() { return ::dir::zelq_roaming() / "trash_that_is_not_trash"; }

::file::path dir::trash_that_is_not_trash(const ::file::path& p) {
  if (p.is_empty() || !is_dir_separator(p.str()[0])) return ::file::path();
  const string stamp = datetime::time::now().format_fields("%Y-%m-%d %H-%M-%S");
  string below = folder_of(p).str();
  while (below.has_char() && is_dir_separator(below[0])) below = below.mid(1);
  ::file::path result = trash_root() / stamp;
  return below.has_char() ? result / below : result;
}

::file::path dir::time_default() { return install_data() / "time"; }
::file::path dir::log() { return install_data() / "log"; }

::file::path dir::roaming_install_sub(const string& name) {
  const ::file::path folder = install_data();
  const ::file::path below = folder / name;
  return below != folder && below.is_inside(folder) ? below : ::file::path();
}

bool dir::initialize() {
  ::file::dir::system::initialize();
  const ::file::path folder = time();
  mk(folder, get_app());
  if (!is(folder, get_app())) return false;
  mk(folder / "time", get_app());
  return true;
}

}  // namespace windows
