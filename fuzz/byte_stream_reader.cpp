// Fuzz target: the binary format's readers over crafted bytes: the first byte picks a sequence
// of typed reads, the rest is the data.
#include <cstddef>
#include <cstdint>

#include "object_model/exception/exception.h"
#include "streams/byte_stream.h"
#include "text/id.h"
#include "values/point.h"
#include "values/property_set.h"
#include "values/rect.h"
#include "values/var.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t plan = data[0];
  memory_file file(nullptr, data + 1, static_cast<memsize>(size - 1));
  file::byte_istream in(&file);
  try {
    for (int step = 0; step < 32 && !in.fail(); ++step) {
      switch ((plan + step * 7) % 10) {
        case 0: { string s; in.read(s); break; }
        case 1: { id i; in.read(i); break; }
        case 2: { var v; in.read(v); break; }
        case 3: { property p; in.read(p); break; }
        case 4: { property_set set; in.read(static_cast<file::serializable&>(set)); break; }
        case 5: { int64 n = 0; in.read(n); break; }
        case 6: { uint16_t n = 0; in.read(n); break; }
        case 7: { rect r; in.read(r); break; }
        case 8: { double d = 0; in.read(d); break; }
        case 9: { char c = 0; in.read(c); break; }
      }
    }
  } catch (const io_exception&) {
    // A short signed-char read is reported this way.
  }
  return 0;
}
