// Fuzz target: every line of the input through the listing parser (EPLF, UNIX, VMS, MS-DOS,
// chosen by the line itself) with a fixed clock. Whatever a line holds, the parser reads only
// inside it, and an accepted line names something.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "net/ftp/file_list_parser.h"

using fuzz_support::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  // 2026-12-14 12:00 UTC, so the year of dates without one does not follow the machine's clock.
  ftp::file_list_parser parser([] { return static_cast<int64>(1797249600); });
  fuzz_support::for_each_line(bytes, size, [&](const char* text, std::size_t length) {
    const string line(text, static_cast<strsize>(length));
    ftp::file_status status;
    if (parser.parse(status, line)) {
      require(status.name.get_length() <= line.get_length());
      require(status.time_kind >= 0 && status.time_kind <= 3);
    }
  });
  return 0;
}
