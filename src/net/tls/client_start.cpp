// Client TLS toward a named host.
#include "net/tls/client_start.h"

#include "net/sockets/net.h"
#include "net/sockets/tcp_socket.h"
#include "net/tls/tls_state.h"

namespace sockets {

void name_tls_peer(tcp_socket& socket, const string& host, bool check) {
  tls_state& t = socket.tls();
  const bool literal = net::isipv4(host) || net::isipv6(host);
  t.server_name = literal ? "" : host.c_str();
  // An address literal is kept here although server_name stays empty, because the certificate
  // check still compares it.
  t.certificate_host = host.c_str();
  socket.SetCertificateCheck(check);
}

void prepare_client_tls(tcp_socket& socket, const string& host, bool check) {
  name_tls_peer(socket, host, check);
  socket.EnableSSL(true);
}

void start_client_tls(tcp_socket& socket, const string& host, bool check) {
  // Must come first: OnSSLConnect reads the names and the check flag while it builds the
  // connection's TLS object.
  prepare_client_tls(socket, host, check);
  socket.OnSSLConnect();
}

}  // namespace sockets
