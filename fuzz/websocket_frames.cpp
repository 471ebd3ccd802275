// Fuzz target: the WebSocket client's frame reader after the handshake. The input is fed in reads
// of 1-64 bytes whose sizes the first byte seeds; the messages delivered never hold more bytes
// than were fed, and nothing is delivered once the connection was failed or closed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "net/http/websocket_client.h"
#include "net/sockets/socket_handler.h"

using fuzz_support::require;

namespace {

class fuzz_websocket : public sockets::websocket_client {
public:
  explicit fuzz_websocket(sockets::base_socket_handler& h)
      : object(h.get_app()),
        base_socket(h),
        socket(h),
        stream_socket(h),
        tcp_socket(h),
        http_socket(h),
        http_tunnel(h),
        http_client_socket(h, "ws://127.0.0.1:1/"),
        websocket_client(h, "ws://127.0.0.1:1/") {
    handshake_ok = true;
    set_message_limit(1u << 16);
  }
  void on_message_data(const char*, std::size_t count) override {
    require(!CloseAndDelete());
    delivered += count;
  }
  void write(const void*, memsize count) override { sent += count; }
  std::size_t delivered = 0;
  std::size_t sent = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static sockets::socket_handler handler(nullptr);
  smart_pointer<fuzz_websocket> s(adopt_new(new fuzz_websocket(handler)));
  unsigned seed = data[0];
  std::size_t at = 1;
  while (at < size) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t piece = std::min<std::size_t>(size - at, 1 + (seed >> 16) % 64);
    s->OnRawData(reinterpret_cast<const char*>(data) + at, piece);
    at += piece;
  }
  require(s->delivered <= size);
  return 0;
}
