// The placeholder that holds an idle client connection in the session's pool until a socket to
// the same address takes it over.
#pragma once

#include "net/sockets/base_socket.h"
#include "net/sockets/base_socket_handler.h"

namespace sockets {

class base_socket_handler::pool_socket : virtual public socket {
public:
  // Takes the source's connection over; the source is left without descriptor.
  pool_socket(base_socket_handler& handler, base_socket& source);
  // A connection nobody took over is closed with its placeholder.
  ~pool_socket() override;

  // Nothing is expected on an idle connection: it is marked closed and lost.
  void OnRead() override;
  void OnSocketOptions(int family, int type, int protocol, winsock::SOCKET s) override;
  int CloseDescriptor(winsock::SOCKET s) override;

  // Clock milliseconds when the connection went idle.
  std::uint32_t pooled_tick() const { return m_pooled_tick; }
  // Still open with nothing pending from the peer: no end of stream, no error, no stray bytes.
  bool probe();

private:
  std::uint32_t m_pooled_tick;
};

}  // namespace sockets
