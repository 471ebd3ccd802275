// The client connection of HTTP: opened to the origin server or through a proxy. A plain HTTP
// target is asked of the proxy in absolute form; a TLS target gets a CONNECT tunnel first, and
// TLS starts over it once the proxy has answered 200.
#pragma once

#include <cstdint>

#include "containers/string_array.h"
#include "net/http/http_socket.h"
#include "streams/memory_file.h"

namespace sockets {

class http_tunnel : virtual public http_socket {
public:
  explicit http_tunnel(base_socket_handler& handler);

  virtual string get_target_host() { return target_host; }
  virtual std::uint16_t get_target_port() { return target_port; }
  // Opens the connection: through the proxy that the proxy configuration names for the URL when
  // asked to configure, else (or when it says DIRECT) to the target itself.
  virtual bool open(bool configure_proxy = true);
  // A plain connection to the proxy; TLS, when the target needs it, starts after the tunnel.
  virtual bool open_through(const string& host, int port);

  void OnConnect() override;
  // A failed connect keeps its cause, so that a refusal is told from a time-out.
  void OnException() override;
  // A TLS handshake that failed (a certificate refused, or no TLS at the other end).
  void OnSSLConnectFailed() override;
  void OnLine(const string& line) override;
  // The tunnel's own request: a GET of the target path.
  void OnStartRequest() override;
  void on_data(const char* bytes, std::size_t count) override;
  void on_header_complete() override;
  int host_line_port() override;

  // Through a proxy without a tunnel: the request line carries the absolute URL.
  bool via_plain_proxy() const { return !direct && connect_state == 0 && tunnel_open; }
  // Whether the target itself is reached over TLS (the connection may still be plain while the
  // tunnel is set up).
  bool target_uses_tls() const { return saved_tls || IsSSL(); }

  bool saved_tls = false;
  bool tunnel_open = false;
  string target_host;
  std::uint16_t target_port = 0;
  string_array<> connect_lines;
  // 0 nothing sent, 1 CONNECT sent, 2 the proxy answered 200, 3 TLS started over the tunnel.
  int connect_state = 0;
  string target_path;
  memory_file tunnel_body;
  bool header_complete = false;
  bool direct = false;
  // Where to connect instead of resolving the target host (an address text); empty: the host.
  string connect_address;
  // "Basic ..." for a proxy that asks for credentials; empty: none sent.
  string proxy_authorization;
  // The status code of the proxy's answer to CONNECT (0 before one).
  int connect_status = 0;
  // The Winsock error of a connect that failed (0: none seen).
  int connect_error = 0;
  bool connection_refused() const { return connect_error == winsock::WSAECONNREFUSED; }
  bool tls_failed = false;

protected:
  // The host and port the TCP connection goes to.
  bool open_connection(const string& host, std::uint16_t port);
  void refuse_tunnel(const char* why);
};

}  // namespace sockets
