// A TCP socket whose client context comes from the socket's first text, the way the HTTPS
// server set-up names its certificate.
#pragma once

#include "net/sockets/tcp_socket.h"

namespace sockets {

class tls_socket : virtual public tcp_socket {
public:
  explicit tls_socket(base_socket_handler& handler);

  void InitSSLClient() override;

  string m_certificate_text;
};

}  // namespace sockets
