// Fuzz target: the TCP socket awaiting a SOCKS4 reply, fed in pieces. Whatever the cuts it reads
// exactly eight reply bytes, answers by the second, and hands only what follows the reply to the
// protocol, once the reply granted the connection.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "net/sockets/socket_handler.h"
#include "net/sockets/tcp_socket.h"

using fuzz_support::require;

namespace {

class awaiting_reply : public sockets::tcp_socket {
public:
  explicit awaiting_reply(sockets::base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h) {
    SetSocks4(true);
  }
  void feed(const char* bytes, std::size_t count) {
    std::string chunk(bytes, count);
    chunk.push_back('\0');
    OnReceive(chunk.data(), count);
  }
  void OnConnect() override { ++connects; }
  void OnConnectFailed() override { ++failures; }
  void OnRawData(const char* b, std::size_t n) override { data.append(b, n); }
  std::string data;
  int connects = 0, failures = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned step = data[0] % 9 + 1;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  const std::size_t count = size - 1;
  sockets::socket_handler h(nullptr);
  smart_pointer<awaiting_reply> c(adopt_new(new awaiting_reply(h)));
  for (std::size_t at = 0; at < count && !c->CloseAndDelete();) {
    const std::size_t n = step < count - at ? step : count - at;
    c->feed(bytes + at, n);
    at += n;
  }
  if (count < 8) {
    require(c->IsSocks4() && c->connects == 0 && c->failures == 0 && c->data.empty());
    require(c->GetInputLength() <= count);
    return 0;
  }
  require(!c->IsSocks4() && c->GetInputLength() == 0);
  const auto code = static_cast<std::uint8_t>(bytes[1]);
  if (code == 90) {
    require(c->connects == 1 && c->failures == 0 && !c->CloseAndDelete());
    require(c->data == std::string(bytes + 8, count - 8));
  } else {
    require(c->connects == 0 && c->CloseAndDelete() && c->data.empty());
    require(c->failures == (code >= 91 && code <= 93 ? 1 : 0));
  }
  return 0;
}
