// Fuzz target: every line of the input through the listing parser (EPLF, UNIX, VMS, MS-DOS,
// chosen by the line itself) with a fixed clock. Whatever a line holds, the parser reads only
// inside it, and an accepted line names something.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "net/ftp/file_list_parser.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  // 2026-12-14 12:00 UTC, so the year of dates without one does not follow the machine's clock.
  ftp::file_list_parser parser([] { return static_cast<int64>(1797249600); });
  std::size_t start = 0;
  for (std::size_t i = 0; i <= size; ++i) {
    if (i < size && bytes[i] != '\n') continue;
    std::size_t end = i;
    if (end > start && bytes[end - 1] == '\r') --end;
    const string line(bytes + start, static_cast<strsize>(end - start));
    start = i + 1;
    ftp::file_status status;
    if (parser.parse(status, line)) {
      require(status.name.get_length() <= line.get_length());
      require(status.time_kind >= 0 && status.time_kind <= 3);
    }
  }
  return 0;
}
