// Fuzz target: gzip input decompressed from a memory file into another.
#include <cstddef>
#include <cstdint>

#include "streams/compress/uncompress_gz.h"
#include "containers/smart_pointer.h"
#include "streams/istream.h"
#include "streams/memory_file.h"
#include "streams/ostream.h"

// Wraps the input in one memory file and decompresses it through stream adapters into a second,
// initially empty one. The outcome and the output are not checked: the run only has to finish.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  smart_pointer<memory_file> source(adopt_new(new memory_file(nullptr, data, static_cast<memsize>(size))));
  smart_pointer<memory_file> target(adopt_new(new memory_file(nullptr)));
  file::istream in(source.get());
  file::ostream out(target.get());
  uncompress_gz(nullptr).transfer(out, in);
  return 0;
}
