// SIP over TCP.
#include "net/sip/sip_tcp_client_socket.h"

#include "net/sockets/base_socket_handler.h"

namespace sockets {

// Makes a TCP socket that works in line protocol, so received bytes reach the SIP message layer as
// lines.
sip_tcp_client_socket::sip_tcp_client_socket(base_socket_handler& handler)
    : ::object(handler.get_app()),
      base_socket(handler),
      socket(handler),
      stream_socket(handler),
      tcp_socket(handler),
      sip_base_client_socket(handler) {
  SetLineProtocol(true);
}

}  // namespace sockets
