// The thread of a detached socket: it owns the private (slave) handler that drives the socket
// from then on, and runs it until the socket has left or the thread is told to stop.
#pragma once

#include <memory>

#include "containers/smart_pointer.h"
#include "multithreading/thread.h"
#include "net/sockets/base_socket.h"

namespace sockets {

class socket_handler;

class base_socket::socket_thread final : virtual public ::thread {
public:
  // Starts at once and returns after the thread has taken the socket over.
  explicit socket_thread(base_socket& socket);
  ~socket_thread() override;

  // Makes the private handler a slave and adds the socket to it.
  bool initialize_thread() override;
  // Tells the socket it is detached, then selects in steps of one second while the private
  // handler holds a socket.
  int32 run() override;

  socket_handler& handler() { return *m_handler; }

private:
  std::unique_ptr<socket_handler> m_handler;
  smart_pointer<base_socket> m_socket;
};

}  // namespace sockets
