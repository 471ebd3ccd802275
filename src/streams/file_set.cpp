// File sets.
#include "streams/file_set.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>

#include "platform/kernel/kernel_files.h"
#include "streams/file_helpers.h"

namespace file {

bool wildcard_match(const char* pattern, const char* name) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name != '\0') {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || std::tolower(static_cast<unsigned char>(*pattern)) == std::tolower(static_cast<unsigned char>(*name))) {
      ++pattern;
      ++name;
    } else if (star != nullptr) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

set::set(quelm::application* app) : object(app) {}

set::~set() = default;

void set::add_search(const std::vector<string>& folders, const std::vector<bool>& recursive) {
  for (std::size_t i = 0; i < folders.size(); ++i) add_search(folders[i], i < recursive.size() ? recursive[i] : true);
}

void set::add_search(const string& folder, bool recursive) {
  m_folders.push_back(folder);
  if (m_recursive.size() < m_folders.size()) m_recursive.resize(m_folders.size(), true);
  m_recursive[m_folders.size() - 1] = recursive;
}

void set::set_filters(const std::vector<string>& patterns) { m_filters = patterns; }

int set::get_count() const { return static_cast<int>(m_files.size()); }

bool set::get_path(int index, string& path) const {
  if (index < 0 || index >= get_count()) return false;
  path = m_files[static_cast<std::size_t>(index)];
  return true;
}

int set::find_first(const char* text, int start) const {
  for (int i = std::max(start, 0); i < get_count(); ++i) {
    if (m_files[static_cast<std::size_t>(i)].compare_ci(text != nullptr ? text : "") == 0) return i;
  }
  return -1;
}

void set::clear_files() { m_files.clear(); }

void set::remove_all() {
  m_folders.clear();
  m_recursive.clear();
}

void set::clear_filters() { m_filters.clear(); }

bool set::matches(const char* name) const {
  if (m_filters.empty()) return true;
  return std::any_of(m_filters.begin(), m_filters.end(), [name](const string& pattern) { return wildcard_match(pattern, name); });
}

void set::list(const string& folder, bool recursive) {
  std::vector<std::pair<std::string, bool>> entries;
  platform::list_folder(folder, entries);
  std::sort(entries.begin(), entries.end());
  for (const auto& [name, is_folder] : entries) {
    const string path = path_join(folder, name.c_str());
    if (is_folder) {
      if (recursive) list(path, true);
    } else if (matches(name.c_str())) {
      m_files.push_back(path);
    }
  }
}

void set::refresh() {
  m_files.clear();
  for (std::size_t i = 0; i < m_folders.size(); ++i) list(m_folders[i], i < m_recursive.size() ? m_recursive[i] : true);
}

string set::get_next_file(const char* text) const {
  string next;
  get_next_file(text, next);
  return next;
}

bool set::get_next_file(const char* text, string& next) const {
  const int at = find_first(text, 0);
  const int candidate = at < 0 ? 0 : at + 1;
  if (candidate >= get_count()) return false;
  next = m_files[static_cast<std::size_t>(candidate)];
  return true;
}

}  // namespace file
