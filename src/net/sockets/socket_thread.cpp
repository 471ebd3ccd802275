// The detached socket's thread.
#include "net/sockets/socket_thread.h"

#include "net/sockets/socket_handler.h"

namespace sockets {

base_socket::socket_thread::socket_thread(base_socket& socket)
    : object(socket.get_app()),
      ::thread(socket.get_app()),
      m_handler(std::make_unique<socket_handler>(socket.get_app())),
      m_socket(&socket) {
  begin_synch(nullptr, thread_priority_normal);
}

base_socket::socket_thread::~socket_thread() = default;

bool base_socket::socket_thread::initialize_thread() {
  m_handler->set_slave(true);
  m_handler->add(m_socket.get());
  m_socket->SetSlaveHandler(m_handler.get());
  return true;
}

int32 base_socket::socket_thread::run() {
  try {
    // Told here rather than in the start-up: the starting handler waits for the start-up, and
    // what the socket does now (a slow lookup) must not hold that handler's thread.
    m_socket->OnDetached();
    // What the socket finished there (an answer written, itself told to close) is carried out
    // now, not after the first full wait.
    if (get_run()) m_handler->select(0, 0);
    while (get_run() && m_handler->get_count() > 0) m_handler->select(0, 1000000);
  } catch (...) {
  }
  m_socket.release();
  return 0;
}

}  // namespace sockets
