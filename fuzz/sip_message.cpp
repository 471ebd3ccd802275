// Fuzz target: the SIP message parser (first line, headers, bodies by length, chunked or to the end
// of a datagram) over a stream cut into reads of sizes the input's first bytes pick, or as one
// datagram. Body bytes delivered never exceed what was fed, nothing is delivered after a refusal,
// and a message written back from what was parsed never holds a line break inside a line.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "net/sip/sip_tcp_client_socket.h"
#include "net/sip/sip_udp_client_socket.h"
#include "net/sockets/socket_handler.h"

using fuzz_support::require;

namespace {

// Every line of the header block ends in CR LF and holds no other CR or LF.
void check_written(const std::string& out) {
  const std::size_t end = out.find("\r\n\r\n");
  require(end != std::string::npos);
  for (std::size_t i = 0; i < end; ++i) {
    if (out[i] == '\r') require(out[i + 1] == '\n');
    if (out[i] == '\n') require(i > 0 && out[i - 1] == '\r');
  }
}

struct checks {
  void data(bool refused, std::size_t count) {
    require(!refused);
    delivered += count;
  }
  // Writes the received message back: its first line and headers as the outgoing ones.
  void echo(sockets::sip_base_client_socket& s) {
    ++completed;
    s.response.headers = s.request.headers;
    s.response_attribute("http_version") = s.request_attribute("http_version").get_value();
    s.response_attribute("http_status_code") = s.request_attribute("http_status_code").get_value();
    s.response_attribute("http_status") = s.request_attribute("http_method").get_value();
    s.response.body.set_length(0);
    s.write_response();
    s.request.analyse_server_variables();
  }
  std::size_t delivered = 0;
  int completed = 0;
};

class fuzz_sip_tcp : public sockets::sip_tcp_client_socket, public checks {
public:
  explicit fuzz_sip_tcp(sockets::base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h), sip_base_client_socket(h),
        sip_tcp_client_socket(h) {}
  void feed(const char* bytes, std::size_t count) {
    std::string copy(bytes, count);
    OnReceive(copy.data(), count);
  }
  void on_body_data(const char*, std::size_t count) override { data(refused, count); }
  void on_body_complete() override { echo(*this); }
  void on_bad_message(int, const char*) override { refused = true; }
  void write(const void* bytes, memsize count) override { check_written(std::string(static_cast<const char*>(bytes), count)); }
  bool refused = false;
};

class fuzz_sip_udp : public sockets::sip_udp_client_socket, public checks {
public:
  explicit fuzz_sip_udp(sockets::base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), udp_socket(h), sip_base_client_socket(h), sip_udp_client_socket(h) {}
  void on_body_data(const char*, std::size_t count) override { data(refused, count); }
  void on_body_complete() override { echo(*this); }
  void on_bad_message(int, const char*) override { refused = true; }
  void write(const void* bytes, memsize count) override { check_written(std::string(static_cast<const char*>(bytes), count)); }
  bool refused = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static sockets::socket_handler handler(nullptr);
  const std::uint8_t mode = data[0];
  const char* input = reinterpret_cast<const char*>(data) + 2;
  const std::size_t length = size - 2;
  if (mode & 1) {
    smart_pointer<fuzz_sip_udp> s(adopt_new(new fuzz_sip_udp(handler)));
    const unsigned char from[16] = {2, 0, 0x13, 0xc4, 127, 0, 0, 1};
    s->OnRawData(input, length, from, 16);
    require(s->delivered <= length);
    return 0;
  }
  smart_pointer<fuzz_sip_tcp> s(adopt_new(new fuzz_sip_tcp(handler)));
  // Reads of 1 to 64 bytes, their sizes cycling through what the second byte and the mode pick.
  std::size_t at = 0;
  std::uint32_t seed = data[1] | (mode << 8);
  while (at < length) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t piece = (mode & 2) ? length : 1 + (seed >> 16) % 64;
    const std::size_t take = piece < length - at ? piece : length - at;
    s->feed(input + at, take);
    at += take;
  }
  require(s->delivered <= length);
  return 0;
}
