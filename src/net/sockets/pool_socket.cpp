// The pool's placeholder socket.
#include "net/sockets/pool_socket.h"

#include "net/sockets/engine_clock.h"
#include "net/sockets/socket_log.h"

namespace sockets {

using namespace winsock;

base_socket_handler::pool_socket::pool_socket(base_socket_handler& handler, base_socket& source)
    : object(handler.get_app()), base_socket(handler), socket(handler), m_pooled_tick(clock().milliseconds()) {
  // The tick was already taken in the initializer list, so idle time counts from just before the
  // takeover.
  TakeOverConnection(source);
  SetClient();
}

base_socket_handler::pool_socket::~pool_socket() {
  // During destruction this call reaches this class's own CloseDescriptor; clearing the member
  // afterwards leaves no stale handle for the base destructors.
  if (m_socket != INVALID_SOCKET) CloseDescriptor(m_socket);
  m_socket = INVALID_SOCKET;
}

void base_socket_handler::pool_socket::OnRead() {
  GetHandler().Log(this, "OnRead", 0, "data on hibernating socket", LOG_LEVEL_FATAL);
  SetCloseAndDelete(true);
  SetLost();
}

void base_socket_handler::pool_socket::OnSocketOptions(int, int, int, SOCKET) {}

int base_socket_handler::pool_socket::CloseDescriptor(SOCKET s) { return winsock::closesocket(s); }

bool base_socket_handler::pool_socket::probe() {
  if (m_socket == INVALID_SOCKET) return false;
  char byte;
  // Peeking leaves a pending byte queued. With a non-blocking socket, an idle connection fails
  // with WSAEWOULDBLOCK; a result of 0 (peer closed) or 1 (stray byte) makes the probe false.
  const int n = winsock::recv(m_socket, &byte, 1, MSG_PEEK_W);
  return n == SOCKET_ERROR && winsock::WSAGetLastError() == WSAEWOULDBLOCK;
}

}  // namespace sockets
