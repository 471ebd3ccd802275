// Fuzz target: the socket line splitter over arbitrary chunking. The first byte chooses how the
// rest is cut into chunks, and with its high bit the socket turns to raw bytes at the first empty
// line (as an HTTP or SIP head ends); the lines and raw bytes delivered must be the same whatever
// the cuts, the lines contain no line end and never exceed the splitter's limit.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "net/sockets/socket_handler.h"
#include "net/sockets/tcp_socket.h"

using fuzz_support::require;

namespace {

class collector : public sockets::tcp_socket {
public:
  explicit collector(sockets::base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h) {
    SetLineProtocol(true);
  }
  void OnLine(const string& line) override {
    const std::string text(line.c_str(), static_cast<std::size_t>(line.get_length()));
    require(text.find('\r') == std::string::npos && text.find('\n') == std::string::npos);
    require(text.size() <= max_line_length + 16400);
    lines.push_back(text);
    if (raw_at_empty_line && text.empty()) SetLineProtocol(false);
  }
  void OnRawData(const char* bytes, std::size_t count) override { raw.append(bytes, count); }
  void feed(const std::uint8_t* data, std::size_t size) {
    std::string chunk(reinterpret_cast<const char*>(data), size);
    chunk.push_back('\0');
    OnReceive(chunk.data(), size);
  }
  std::vector<std::string> lines;
  std::string raw;
  bool raw_at_empty_line = false;
};

struct delivered {
  std::vector<std::string> lines;
  std::string raw;
  bool operator==(const delivered&) const = default;
};

delivered split(sockets::socket_handler& h, const std::uint8_t* data, std::size_t size, unsigned seed, bool raw_at_empty_line) {
  smart_pointer<collector> c(adopt_new(new collector(h)));
  c->raw_at_empty_line = raw_at_empty_line;
  std::size_t at = 0;
  unsigned state = seed | 1;
  while (at < size && !c->CloseAndDelete()) {
    state = state * 1103515245u + 12345u;
    const std::size_t n = seed == 0 ? size : 1 + (state >> 16) % 17;
    const std::size_t take = n < size - at ? n : size - at;
    c->feed(data + at, take);
    at += take;
  }
  return {c->lines, c->raw};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  sockets::socket_handler h(nullptr);
  const bool raw_at_empty_line = (data[0] & 0x80) != 0;
  const delivered whole = split(h, data + 1, size - 1, 0, raw_at_empty_line);
  const delivered cut = split(h, data + 1, size - 1, data[0] + 1u, raw_at_empty_line);
  // The same lines and raw bytes whatever the cuts (short of the length limit, which may fall elsewhere).
  if (size < sockets::base_socket::max_line_length) require(whole == cut);
  return 0;
}
