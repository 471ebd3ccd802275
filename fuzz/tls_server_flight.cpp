// Fuzz target: the bytes a server answers our TLS client with. A raw server on loopback reads the
// client's first flight and sends the input; the engine's client socket, with a pooled context,
// drives its handshake until it fails or goes on, and closes without reading past what it got.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "net/address.h"
#include "net/sockets/socket_handler.h"
#include "net/sockets/tcp_socket.h"
#include "net/tls/tls_state.h"

namespace {

class flight_client : public sockets::tcp_socket {
public:
  explicit flight_client(sockets::base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h) {
    SetSslEnabled();
    tls().certificate_host = "localhost";
    tls().server_name = "localhost";
    sockets::name_client_context(tls(), "fuzz", 443);
  }
};

int listen_loopback(int* port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 4) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) != 0)
    return -1;
  *port = ntohs(a.sin_port);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // No certificate the input carries is trusted anyway: an empty trust store spares each new
  // context the loading of the system's authorities (a failed handshake pools no context).
  static const bool no_authorities = setenv("SSL_CERT_FILE", "/dev/null", 1) == 0;
  (void)no_authorities;
  static sockets::socket_handler handler(nullptr);
  static int port = 0;
  static const int listener = listen_loopback(&port);
  if (listener < 0) return 0;
  smart_pointer<flight_client> client(adopt_new(new flight_client(handler)));
  unsigned char loopback[16] = {2, 0, 0, 0, 127, 0, 0, 1};
  ::net::address target(loopback, 16);
  target.set_port(static_cast<std::uint16_t>(port));
  if (!client->open(target)) return 0;
  handler.add(client.get());
  const int c = ::accept(listener, nullptr, nullptr);
  if (c < 0) return 0;
  // The client's first flight, then the input, then the end of what the server sends.
  char sink[4096];
  for (int i = 0; i < 20 && ::recv(c, sink, sizeof sink, MSG_DONTWAIT) <= 0; ++i) handler.select(0, 1000);
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = ::send(c, data + written, size - written, MSG_NOSIGNAL);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  ::shutdown(c, SHUT_WR);
  for (int i = 0; i < 60 && handler.valid(client.get()); ++i) {
    handler.select(0, 1000);
    while (::recv(c, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
  }
  if (handler.valid(client.get())) client->SetCloseAndDelete(true);
  for (int i = 0; i < 20 && handler.get_count() > 0; ++i) handler.select(0, 1000);
  ::close(c);
  return 0;
}
