// Fuzz target: the HTTP client socket reading an answer (status line, headers, bodies by length,
// chunked or to the close, gzip and deflate decoded as they arrive), fed in three reads split where
// the first two bytes say, then the end of the connection. A body is never longer than what was
// fed unless it was coded, never over its bound, a failed body keeps no bytes, and a completed
// answer had a status line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "net/http/http_client_socket.h"
#include "net/sockets/socket_handler.h"

using fuzz_support::require;

namespace {

class fuzz_client : public sockets::http_get_socket {
public:
  explicit fuzz_client(sockets::base_socket_handler& h)
      : object(h.get_app()),
        base_socket(h),
        socket(h),
        stream_socket(h),
        tcp_socket(h),
        http_socket(h),
        http_tunnel(h),
        http_client_socket(h),
        http_get_socket(h) {
    direct = true;
    tunnel_open = true;
  }
  void feed(const std::string& bytes) {
    if (bytes.empty() || CloseAndDelete()) return;
    std::string copy = bytes;
    copy.push_back('\0');
    OnReceive(copy.data(), bytes.size());
  }
  // The peer's end of the stream as the TCP socket reports it.
  void end_of_stream() {
    connection_ended = true;
    if (close_delimited && !complete && !in_header) on_data_complete();
  }
  void write(const void*, memsize) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static sockets::socket_handler handler(nullptr);
  const std::string input(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::size_t first = input.empty() ? 0 : data[0] % (input.size() + 1);
  const std::size_t second = first + (input.size() - first == 0 ? 0 : data[1] % (input.size() - first + 1));
  smart_pointer<fuzz_client> s(adopt_new(new fuzz_client(handler)));
  // A small bound, so that a little input can reach it.
  s->set_body_limit(256 * 1024);
  s->feed(input.substr(0, first));
  s->feed(input.substr(first, second - first));
  s->feed(input.substr(second));
  s->end_of_stream();
  if (s->is_complete()) require(s->answered());
  if (s->body_failed()) require(s->body_size() == 0);
  if (!s->coded_body()) require(s->body_size() <= input.size());
  require(s->body_size() <= s->effective_body_limit());
  require(s->get_raw_response().get_length() <= static_cast<strsize>(input.size()) + 64 * 1024);
  return 0;
}
