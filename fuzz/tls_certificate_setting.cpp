// Fuzz target: the server's "cat://" certificate setting, PEM text held in memory that names the
// certificate and the private key. Whatever it holds, the set-up ends with a context or none and
// never reads past the text.
#include <openssl/ssl.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "net/sockets/socket_handler.h"
#include "net/sockets/tcp_socket.h"
#include "net/tls/tls_state.h"

namespace {

class server_side : public sockets::tcp_socket {
public:
  explicit server_side(sockets::base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h) {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static sockets::socket_handler handler(nullptr);
  const std::string setting = "cat://" + std::string(reinterpret_cast<const char*>(data), size);
  smart_pointer<server_side> s(adopt_new(new server_side(handler)));
  // The password goes to encrypted keys; the first byte picks whether there is one.
  s->InitializeContext("fuzz", setting.c_str(), size > 0 && (data[0] & 1) ? "secret" : "", TLS_server_method());
  return 0;
}
