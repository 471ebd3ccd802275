// zip::entry_listing: the entries an archive listing collects (the file system's listing takes
// them over once it reads archives): names relative to the listed folder, folder flags and
// uncompressed sizes.
#pragma once

#include <vector>

#include "text/string.h"
#include "object_model/types.h"

namespace zip {

struct entry_listing {
  struct item {
    // The path of the entry: '/' separators, no trailing separator.
    string path;
    // The name as the archive stores it.
    string name;
    // Where the name relative to the listed folder starts in the path.
    strsize relative_start = 0;
    bool folder = false;
    uint64 size = 0;
  };

  bool recursive = false;
  std::vector<item> items;

  int find(const char* path) const;
};

}  // namespace zip
