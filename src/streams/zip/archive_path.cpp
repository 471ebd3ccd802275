// Cutting an archive path into its archives and its entry.
#include "streams/zip/archive_path.h"

namespace zip {

// Gathers each stretch that ends in ".zip:" as a component, adds a closing ".zip" as the innermost
// one, and otherwise takes the text after the last colon as the entry.
archive_path::archive_path(const char* path_text) {
  const string path(path_text != nullptr ? path_text : "");
  strsize start = 0;
  strsize last_colon_end = -1;
  for (strsize hit = path.find_ci(".zip:", 0); hit >= 0; hit = path.find_ci(".zip:", start)) {
    components.push_back(path.mid(start, hit + 4 - start));
    // Steps over the colon too: "a.zip:b.zip:c.txt" has hits at 1 and 7, so starts at 6 and 12.
    start = hit + 5;
    last_colon_end = start;
  }
  if (path.ends_with_ci(".zip")) {
    components.push_back(last_colon_end >= 0 ? path.mid(last_colon_end) : path);
    archive_only = true;
  }
  ends_with_colon = path.get_length() > 0 && path[path.get_length() - 1] == ':';
  const strsize colon = path.rfind(':');
  if (colon >= 0 && !archive_only) {
    entry = path.mid(colon + 1);
    if (entry.begins("/")) entry = entry.mid(1);
    if (entry.begins("\\")) entry = entry.mid(1);
  }
}

}  // namespace zip
