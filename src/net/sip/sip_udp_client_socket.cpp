// SIP over UDP.
#include "net/sip/sip_udp_client_socket.h"

#include "net/sockets/base_socket_handler.h"
#include "net/sockets/socket_log.h"

namespace sockets {

// Carries SIP messages in datagrams. The receive path stores the sender before it parses, and
// write falls back on that sender when the socket is not connected. The next datagram replaces it,
// so an answer has to be written before then.
sip_udp_client_socket::sip_udp_client_socket(base_socket_handler& handler)
    : ::object(handler.get_app()),
      base_socket(handler),
      socket(handler),
      udp_socket(handler),
      sip_base_client_socket(handler) {}

void sip_udp_client_socket::OnRawData(const char* bytes, std::size_t count, const void* from, int from_length,
                                      const winsock::timeval&) {
  OnRawData(bytes, count, from, from_length);
}

void sip_udp_client_socket::OnRawData(const char* bytes, std::size_t count, const void* from, int from_length) {
  m_sender = ::net::address(from, from_length);
  // Family 0 counts as no sender; write then logs an error instead of sending.
  m_has_sender = m_sender.family() != 0;
  // The peer's address text of the message is the datagram's sender.
  if (m_has_sender) SetRemoteAddress(m_sender);
  // Parsed last, so that a write made during the parse already finds this datagram's sender.
  parse_datagram(bytes, count);
}

void sip_udp_client_socket::write(const void* bytes, memsize count) {
  if (IsConnected()) {
    udp_socket::write(bytes, count);
  } else if (m_has_sender) {
    SendToBuf(m_sender, static_cast<const char*>(bytes), static_cast<int>(count));
  } else {
    Log("sip_udp_client_socket::write", 0, "neither connected nor answering a datagram", LOG_LEVEL_ERROR);
  }
}

}  // namespace sockets
