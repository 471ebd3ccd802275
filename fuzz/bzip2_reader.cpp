// Fuzz target: bzip2 input decompressed from a memory file into another. A few dozen bytes of
// bzip2 can stand for megabytes of repeated bytes: the output file refuses to grow past a
// quarter of a megabyte, which ends the transfer through its clean-up path, so such inputs stay
// as quick as others. For the same reason a first stream that declares blocks larger than
// 100 kB is read as declaring 100 kB ones: the decompressor's state grows with the declared size
// (3.6 MB at the largest), and its cost, not the reader's, would set the pace.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "streams/compress/uncompress_bz.h"
#include "containers/smart_pointer.h"
#include "streams/istream.h"
#include "streams/memory_file.h"
#include "streams/ostream.h"

namespace {

class capped_file : public memory_file {
public:
  static constexpr memsize kept = memsize{1} << 18;
  struct full {};
  capped_file()
      : object(nullptr), ::file::file(nullptr), primitive::memory_container(static_cast<quelm::application*>(nullptr)),
        memory_file(nullptr) {}
  void write(const void* data, memsize count) override {
    if (get_size() + count > kept) throw full{};
    memory_file::write(data, count);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  if (size >= 4 && bytes[0] == 'B' && bytes[1] == 'Z' && bytes[2] == 'h' && bytes[3] > '1' && bytes[3] <= '9')
    bytes[3] = '1';
  smart_pointer<memory_file> source(adopt_new(new memory_file(nullptr, bytes.data(), static_cast<memsize>(size))));
  smart_pointer<capped_file> target(adopt_new(new capped_file()));
  file::istream in(source.get());
  file::ostream out(target.get());
  try {
    uncompress_bz(nullptr).transfer(out, in);
  } catch (const capped_file::full&) {
  }
  if (target->get_size() > capped_file::kept) std::abort();
  return 0;
}
