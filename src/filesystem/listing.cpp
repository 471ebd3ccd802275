// Listing requests, name patterns, folder test and creation.
#include "filesystem/listing.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/kernel/kernel_files.h"
#include "text/unicode/wildcard.h"

namespace file {

// Passes listing requests to their provider and supplies the helpers for filling and filtering
// them. list and list_second hand the listing itself over, and without a provider they set status
// 1, which handled() reports as false. The free functions match names against patterns, read
// folders through platform::list_folder, and test or create folders on disk.
listing& listing::list() {
  if (m_provider == nullptr) {
    m_status = 1;
    return *this;
  }
  return m_provider->perform_file_listing(*this);
}

listing& listing::list_second() {
  if (m_provider == nullptr) {
    m_status = 1;
    return *this;
  }
  return m_provider->perform_file_relative_name_listing(*this);
}

listing& listing::set_request(const path& folder, bool recursive, bool files, bool folders) {
  // Only the folder and the three flags change: patterns, status and entries already present stay,
  // which matters when a listing is reused.
  m_folder = folder;
  m_recursive = recursive;
  m_files = files;
  m_folders = folders;
  return *this;
}

string normalize_pattern(const string& pattern) {
  // Taken literally, "*.*" would demand a dot and miss a name such as "README"; an empty pattern
  // would match no name.
  if (pattern.is_empty() || pattern == "*.*") return string("*");
  return pattern;
}

namespace {

bool matches_list(const string_array<string>& patterns, const char* name, bool ignore_case) {
  if (patterns.get_size() == 0) return true;
  for (int i = 0; i < patterns.get_size(); ++i) {
    if (wildcard_matches(normalize_pattern(patterns.element_at(i)), name, ignore_case)) return true;
  }
  return false;
}

}  // namespace

bool wildcard_matches(const char* pattern, const char* name, bool ignore_case) {
  return ignore_case ? str::wildcard_match_ci(pattern, name) : str::wildcard_match(pattern, name);
}

bool matches_any_ci(const string_array<string>& patterns, const char* name) { return matches_list(patterns, name, true); }
bool matches_any(const string_array<string>& patterns, const char* name) { return matches_list(patterns, name, false); }

bool list_folder_names(array<path>& names, const path& folder) {
  std::vector<std::pair<std::string, bool>> entries;
  if (!platform::list_folder(folder.is_empty() ? "." : folder.c_str(), entries)) return false;
  for (const auto& entry : entries) {
    // The size is -1 because list_folder reports only a name and whether it is a folder.
    names.add(path::path_from_listing(string(entry.first.c_str()), entry.second ? 1 : 0, -1));
  }
  return true;
}

namespace {

bool list_deep(array<path>& names, const path& folder, const string& prefix, int depth) {
  std::vector<std::pair<std::string, bool>> entries;
  if (!platform::list_folder(folder.is_empty() ? "." : folder.c_str(), entries, false)) return false;
  bool all = true;
  for (const auto& entry : entries) {
    const string name = prefix.is_empty() ? string(entry.first.c_str()) : prefix + "/" + entry.first.c_str();
    names.add(path::path_from_listing(name, entry.second ? 1 : 0, -1));
    // list_folder reports a link as what it is (never as a folder), so the walk stays inside.
    if (entry.second && depth < 256) all = list_deep(names, folder / string(entry.first.c_str()), name, depth + 1) && all;
  }
  return all;
}

}  // namespace

bool list_folder_names_deep(array<path>& names, const path& folder) { return list_deep(names, folder, string(), 0); }

}  // namespace file

namespace dir {

bool is_folder(const file::path& p) {
  string text = p.str();
  while (text.get_length() > 1 && (text.ends_with("/") || text.ends_with("\\"))) text.truncate(text.get_length() - 1);
  if (text.is_empty()) return false;
  const DWORD attributes = GetFileAttributesA(text);
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so it must be ruled out
  // first.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool create_folders(const file::path& p) {
  if (is_folder(p)) return true;
  const string& text = p.str();
  string accumulated;
  strsize start = 0;
  while (start <= text.get_length()) {
    strsize end = text.find('/', start);
    if (end < 0) end = text.get_length();
    accumulated.append(text.mid(start, end - start));
    // "a/b/c" is tried as "a", "a/b" and "a/b/c". For "/a" the first piece is empty and is
    // skipped.
    if (accumulated.has_char() && GetFileAttributesA(accumulated) == INVALID_FILE_ATTRIBUTES) {
      CreateDirectoryA(accumulated, nullptr);
    }
    accumulated.append_char('/');
    start = end + 1;
  }
  // CreateDirectoryA's result is not looked at; this test decides, so a folder that somebody else
  // created meanwhile counts as success.
  return is_folder(p);
}

}  // namespace dir
