// File sets.
#include "streams/file_set.h"

#include <algorithm>

#include "filesystem/dir_system.h"
#include "quelm/application.h"

namespace file {

// Collects file paths from search folders and answers lookups over the result. Folders, recursion
// flags and filters are only stored; the collected list does not follow them until refresh runs,
// so callers configure first, then refresh, then read by index or walk with get_next_file.
// remove_all drops the folders and clear_files drops the collected paths, each leaving the other
// alone.
set::set(quelm::application* app) : object(app) { defer_create_mutex(); }

set::~set() = default;

void set::add_search(const array<path>& folders, const std::vector<bool>& recursive) {
  for (int i = 0; i < folders.get_size(); ++i) {
    const auto at = static_cast<std::size_t>(i);
    add_search(folders.element_at(i), at < recursive.size() ? static_cast<bool>(recursive[at]) : true);
  }
}

void set::add_search(const path& folder, bool recursive) {
  m_folders.add(folder);
  const auto count = static_cast<std::size_t>(m_folders.get_size());
  // Keeps the flags as long as the folder list, so an index means the same folder in both.
  if (m_recursive.size() < count) m_recursive.resize(count, true);
  m_recursive[count - 1] = recursive;
}

void set::set_filters(const string_array<string>& patterns) { m_filters = patterns; }

int set::get_count() const { return m_files.get_size(); }

bool set::get_path(int index, string& text) const {
  if (index < 0 || index >= get_count()) return false;
  text = m_files.element_at(index).str();
  return true;
}

int set::find_first(const char* text, int start) const {
  const char* wanted = text != nullptr ? text : "";
  for (int i = std::max(start, 0); i < get_count(); ++i) {
    if (m_files.element_at(i).str().compare_ci(wanted) == 0) return i;
  }
  return -1;
}

void set::clear_files() { m_files.remove_all(); }

void set::remove_all() {
  m_folders.remove_all();
  m_recursive.clear();
}

void set::clear_filters() { m_filters.remove_all(); }

bool set::refresh_if(const ::var& argument) {
  auto* system = dynamic_cast<quelm::system*>(get_app());
  // The cast gives null for no application or one that is not a system, and then nothing is
  // refreshed.
  if (system == nullptr || !system->should_refresh_file_set(this, argument)) return false;
  refresh();
  return true;
}

void set::refresh() {
  m_files.remove_all();
  dir::system folders(get_app());
  // The directory service lives only for this call, so the listing's pointer to it is set back to
  // null after the loop.
  m_files.m_provider = &folders;
  for (int i = 0; i < m_folders.get_size(); ++i) {
    const auto at = static_cast<std::size_t>(i);
    const bool recursive = at < m_recursive.size() ? static_cast<bool>(m_recursive[at]) : true;
    // Each folder's entries are appended to those of the folders before it.
    m_files.set_request(m_folders.element_at(i), recursive, true, false);
    m_files.m_status = 0;
    m_files.m_patterns = m_filters;
    m_files.list();
  }
  m_files.m_provider = nullptr;
  for (int i = 0; i < m_second.get_size(); ++i) m_files.add(m_second.element_at(i));
}

string set::get_next_file(const char* text) const {
  string next;
  get_next_file(text, next);
  return next;
}

bool set::get_next_file(const char* text, string& next) const {
  const int at = find_first(text, 0);
  // An unknown text gives -1 and so starts at 0; in a list of three, the path at 2 gives candidate
  // 3 and ends the walk.
  const int candidate = at < 0 ? 0 : at + 1;
  if (candidate >= get_count()) return false;
  next = m_files.element_at(candidate).str();
  return true;
}

}  // namespace file
