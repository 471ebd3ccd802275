// Fuzz target: the HTTP message parser (first line, headers, bodies by length or chunked). The
// input is fed in two reads split at a point its first byte picks, and again whole; body bytes
// delivered never exceed what was fed, a refused message stops all delivery, and how the bytes
// fell into reads changes nothing of what was delivered, completed or refused.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "net/http/http_socket.h"
#include "net/sockets/socket_handler.h"

using fuzz_support::require;

namespace {

class fuzz_http : public sockets::http_socket {
public:
  explicit fuzz_http(sockets::base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h), http_socket(h) {}
  void feed(const std::string& bytes) {
    std::string copy = bytes;
    copy.push_back('\0');
    OnReceive(copy.data(), bytes.size());
  }
  void on_data(const char*, std::size_t count) override {
    require(!refused);
    delivered += count;
  }
  void on_data_complete() override {
    ++completed;
    if (is_request && body_remaining == 0 && !chunked) reset();
  }
  void on_bad_message(int, const char*) override { refused = true; }
  void write(const void*, memsize) override {}
  std::size_t delivered = 0;
  int completed = 0;
  bool refused = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static sockets::socket_handler handler(nullptr);
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t split = input.empty() ? 0 : data[0] % (input.size() + 1);
  smart_pointer<fuzz_http> s(adopt_new(new fuzz_http(handler)));
  s->message_limits.max_body_size = 1u << 20;
  s->feed(input.substr(0, split));
  s->feed(input.substr(split));
  require(s->delivered <= input.size());
  require(s->request.request_uri.get_length() <= static_cast<strsize>(input.size()));
  smart_pointer<fuzz_http> whole(adopt_new(new fuzz_http(handler)));
  whole->message_limits.max_body_size = 1u << 20;
  whole->feed(input);
  require(whole->refused == s->refused);
  require(whole->completed == s->completed);
  require(whole->delivered == s->delivered);
  return 0;
}
