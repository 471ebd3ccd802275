// The session's socket department.
#include "quelm/session_sockets.h"

#include "net/sockets/base_socket.h"
#include "os/windows/startup.h"

namespace sockets {

sockets::sockets(quelm::application* app) : object(app), quelm::department(app) {}

// Pooled connections close with their placeholders.
sockets::~sockets() = default;

bool sockets::initialize1() {
  if (::windows::platform_started()) {
    m_winsock = ::windows::get_winsock_data();
  } else if (!m_own_startup) {
    // A process that did not start the framework module starts the sockets for the session.
    if (WSAStartup(0x0202, &m_winsock) != 0) return false;
    m_own_startup = true;
  }
  m_started = true;
  return m_net.initialize();
}

bool sockets::initialize() {
  m_ready = m_started;
  return m_ready;
}

bool sockets::finalize() {
  m_ready = false;
  m_net.finalize();
  if (m_own_startup) WSACleanup();
  m_own_startup = false;
  return true;
}

}  // namespace sockets
