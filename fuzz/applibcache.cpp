// Fuzz target: the library cache reader over crafted bytes.
#include <cstddef>
#include <cstdint>

#include "quelm/app_libraries.h"
#include "streams/byte_stream.h"
#include "streams/memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  memory_file file(nullptr, data, static_cast<memsize>(size));
  file::byte_istream in(&file);
  map<string, const string&, string, const string&> table;
  quelm::read_library_cache(in, table);
  return 0;
}
