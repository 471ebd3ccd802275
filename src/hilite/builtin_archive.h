// The colouring engine's own catalogue, syntax descriptions and colour schemes, linked into the
// framework as one ZIP archive (tools/hilite_archive.py makes it from assets/hilite).
#pragma once

#include <cstddef>

namespace hilite {

struct builtin_archive_view {
  const unsigned char* data;
  std::size_t size;
  // The first 16 hexadecimal digits of the archive's SHA-256.
  const char* digest;
};

builtin_archive_view builtin_archive();

}  // namespace hilite
