// SIP over UDP: every datagram is one message, parsed whole; what is written goes to the
// connected peer, or to the sender of the last datagram on a socket that is only bound.
#pragma once

#include "net/address.h"
#include "net/sip/sip_base_client_socket.h"
#include "net/sockets/udp_socket.h"

namespace sockets {

class sip_udp_client_socket : virtual public udp_socket, virtual public sip_base_client_socket {
public:
  explicit sip_udp_client_socket(base_socket_handler& handler);

  void OnRawData(const char* bytes, std::size_t count, const void* from, int from_length,
                 const winsock::timeval& stamp) override;
  void OnRawData(const char* bytes, std::size_t count, const void* from, int from_length) override;
  using sip_base_client_socket::OnRawData;
  void write(const void* bytes, memsize count) override;

  // Where the last datagram came from.
  const ::net::address& sender() const { return m_sender; }

private:
  ::net::address m_sender;
  bool m_has_sender = false;
};

}  // namespace sockets
