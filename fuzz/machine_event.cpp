// Fuzz target: the machine-event record as another program may leave it. The input is written as
// the record's file and read back: the text read is never longer than the file holds, and what
// is read writes and reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "fuzz/fuzz_support.h"
#include "quelm/machine_event.h"

using fuzz_support::require;

namespace {

const std::string& record_path() {
  static const std::string path = "/tmp/zelq_fuzz_machine_event_" + std::to_string(getpid()) + ".bin";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = record_path();
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return 0;
  std::fwrite(data, 1, size, out);
  std::fclose(out);
  quelm::machine_event_data record;
  if (quelm::machine_event_read(record, path.c_str())) {
    require(static_cast<std::size_t>(record.text.get_length()) + 6 <= size || record.text.is_empty());
    require(quelm::machine_event_write(record, path.c_str()));
    quelm::machine_event_data again;
    require(quelm::machine_event_read(again, path.c_str()));
    require(again.signalled == record.signalled && again.reserved == record.reserved);
    require(again.text == record.text);
  }
  std::remove(path.c_str());
  return 0;
}
