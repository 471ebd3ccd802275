// The session's socket department.
#include "quelm/session_sockets.h"

#include "os/windows/startup.h"

namespace sockets {

bool sockets::initialize1() {
  if (!::windows::platform_started()) return false;
  m_winsock = ::windows::get_winsock_data();
  m_started = true;
  return true;
}

bool sockets::initialize() {
  m_ready = m_started;
  return m_ready;
}

bool sockets::finalize() {
  m_ready = false;
  return true;
}

}  // namespace sockets
