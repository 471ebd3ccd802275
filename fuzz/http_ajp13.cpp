// Fuzz target: the AJP13 packet reader and forward-request decoder. The input is fed in two reads
// split where its first byte says; a request handed on holds no more body than was fed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "net/http/ajp13_socket.h"
#include "net/sockets/socket_handler.h"

using fuzz_support::require;

namespace {

class fuzz_container : public sockets::Ajp13Socket {
public:
  explicit fuzz_container(sockets::base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), Ajp13Socket(h) {}
  void on_request() override {
    ++requests;
    require(request.body.get_size() <= fed);
    response.body.write("ok", 2);
    send_reply();
  }
  void feed(const std::string& bytes) {
    fed += bytes.size();
    OnRawData(bytes.data(), bytes.size());
  }
  void write(const void*, memsize) override {}
  std::size_t fed = 0;
  int requests = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static sockets::socket_handler handler(nullptr);
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t split = input.empty() ? 0 : data[0] % (input.size() + 1);
  smart_pointer<fuzz_container> s(adopt_new(new fuzz_container(handler)));
  s->feed(input.substr(0, split));
  s->feed(input.substr(split));
  return 0;
}
