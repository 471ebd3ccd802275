// Fuzz target: the SOCKS4 reply parser fed in pieces. It takes exactly eight bytes whatever the
// cuts, the result code is the second byte, and the bytes after the reply are left alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "net/sockets/socks4.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned step = data[0] % 9 + 1;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  const std::size_t count = size - 1;
  sockets::socks4_reply_parser parser;
  std::size_t at = 0, taken = 0;
  while (at < count) {
    const std::size_t n = step < count - at ? step : count - at;
    taken += parser.feed(bytes + at, n);
    at += n;
  }
  require(taken == (count < 8 ? count : 8));
  require(parser.complete() == (count >= 8));
  if (parser.complete()) {
    require(parser.code() == static_cast<std::uint8_t>(bytes[1]));
    require(parser.granted() == (parser.code() == 90));
    require(!(parser.granted() && parser.refused()));
  }
  return 0;
}
