// zip::Util: archives treated as folders: listing an archive folder, the folder test, one-entry
// and whole-archive extraction (entries that would land outside the destination are refused).
#pragma once

#include <vector>

#include "filesystem/path.h"
#include "text/string.h"

namespace quelm {
class application;
}

namespace file {
class listing;
}

namespace zip {

struct entry_listing;

class Util {
public:
  Util() = default;
  virtual ~Util() = default;

  // The entries of the archive folder named by path ("pack.zip", "pack.zip:dir/"): items
  // "pack.zip:dir/name", their relative names starting after "pack.zip:". False when the archive
  // or the folder's own entry cannot be opened.
  bool ls(quelm::application* app, const char* path, entry_listing& listing);
  // The same items added to a file listing of the archive folder named by its folder path (its
  // recursive option consulted; its kinds and patterns are left to whoever reads it).
  bool ls(quelm::application* app, ::file::listing& listing);
  // The text names an archive or a folder entry inside one.
  bool is_dir(quelm::application* app, const char* text);
  // Copies the entry named by an archive path into the destination file; without a destination
  // only tests that the entry opens.
  bool extract(quelm::application* app, const char* archive_path, const char* destination);
  bool exists(quelm::application* app, const char* archive_path) { return extract(app, archive_path, nullptr); }
  // Copies every file entry (the prefix list keeps only names under one of its prefixes, the
  // prefix cut off) into the folder. Names that are absolute or climb out of the folder ("..")
  // are refused and nothing is written for them. True when every taken entry was written.
  bool extract_all(quelm::application* app, const ::file::path& destination_folder, const ::file::path& archive_file,
                   const std::vector<string>* prefixes = nullptr);
  bool extract_all(quelm::application* app, const char* destination_folder, const char* archive_file,
                   const std::vector<string>* prefixes = nullptr);
  // The first prefix the name starts with (removed from the name), or -1.
  static int find_prefix(string& name, const std::vector<string>& prefixes);
  static int find_prefix_ci(string& name, const std::vector<string>& prefixes);
  // The text ends with ".zip" (any case) and the archive opens.
  bool is_archive(quelm::application* app, const char* text);
  // An entry name that stays inside a destination folder when joined to it.
  static bool is_safe_entry_name(const char* name);
};

// The one-entry extraction with a Util on the stack.
bool extract(quelm::application* app, const char* destination, const char* archive_path);

}  // namespace zip
