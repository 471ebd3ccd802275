// file::listing: a listing request (folder, kinds of entries, name patterns, recursion) and the
// entries a provider found for it; the name-pattern tests; and the folder test and creation.
#pragma once

#include "containers/array.h"
#include "containers/string_array.h"
#include "filesystem/path.h"

namespace file {

class listing;

// Whatever can fill a listing: the directory service, a ZIP archive, an application.
class listing_provider {
public:
  virtual ~listing_provider() = default;
  virtual listing& perform_file_listing(listing& l) = 0;
  virtual listing& perform_file_relative_name_listing(listing& l) = 0;
};

enum e_extract : int32 {
  extract_none = 0,
  extract_first = 1,
  extract_all = 2,
};

class listing : public array<path> {
public:
  explicit listing(listing_provider* provider = nullptr) : m_provider(provider) {}
  ~listing() override = default;

  virtual listing& list();
  virtual listing& list_second();

  // The request set up in one call: folder, recursion, patterns.
  listing& set_request(const path& folder, bool recursive, bool files = true, bool folders = true);
  bool handled() const { return m_status == 0; }
  void set_not_handled() { m_status = 1; }

  listing_provider* m_provider;
  bool m_files = true;
  bool m_folders = true;
  bool m_recursive = false;
  e_extract m_extract = extract_first;
  path m_folder{e_path_file};
  string_array<string> m_patterns;
  string_array<string> m_second;
  int m_status = 0;  // 1: the provider did not handle the request
  string_array<string> m_names;
  // Display names parallel to the entries, where a provider lists roots.
  string_array<string> m_titles;
};

// Entries are reported relative to the listed folder (their relative start).
class relative_name_listing : public listing {
public:
  explicit relative_name_listing(listing_provider* provider) : listing(provider) {}
};

string normalize_pattern(const string& pattern);
// '*' any run (also none), '?' one character; an empty list accepts every name.
bool matches_any_ci(const string_array<string>& patterns, const char* name);
bool matches_any(const string_array<string>& patterns, const char* name);
bool wildcard_matches(const char* pattern, const char* name, bool ignore_case);

// Appends the names of the folder's entries as paths (not their full paths).
bool list_folder_names(array<path>& names, const path& folder);
// The same through every sub-folder: names relative to the folder ("sub/x"); links are listed
// but never followed.
bool list_folder_names_deep(array<path>& names, const path& folder);

}  // namespace file

namespace dir {

bool is_folder(const file::path& p);
// Creates the folder and every missing parent; true when the folder exists afterwards.
bool create_folders(const file::path& p);

}  // namespace dir
