// SIP over a TCP connection (with TLS when switched on): the message layer in line protocol.
#pragma once

#include "net/sip/sip_base_client_socket.h"
#include "net/sockets/tcp_socket.h"

namespace sockets {

class sip_tcp_client_socket : virtual public tcp_socket, virtual public sip_base_client_socket {
public:
  explicit sip_tcp_client_socket(base_socket_handler& handler);
};

}  // namespace sockets
