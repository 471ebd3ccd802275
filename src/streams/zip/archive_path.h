// The parts of an archive path: the archive components (outermost first) and the entry part.
#pragma once

#include <vector>

#include "text/string.h"

namespace zip {

struct archive_path {
  // Each component runs from just after the previous ".zip:" to the end of its own ".zip".
  std::vector<string> components;
  // The path ends with ".zip": it names the innermost archive, no entry.
  bool archive_only = false;
  // The path ends with ':' (also the archive alone).
  bool ends_with_colon = false;
  // The text after the last ':', one leading '/' and then one leading '\' removed.
  string entry;

  explicit archive_path(const char* path);
};

}  // namespace zip
