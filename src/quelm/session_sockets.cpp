// The session's socket department.
#include "quelm/session_sockets.h"

#include "net/sockets/base_socket.h"
#include "net/tls/ssl_initializer.h"
#include "os/windows/startup.h"
#include "platform/crypt/crypt.h"

namespace sockets {

sockets::sockets(quelm::application* app) : object(app), quelm::department(app) {
  HCRYPTPROV provider = 0;
  ticket_key_ready = CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT) != FALSE &&
                     CryptGenRandom(provider, static_cast<DWORD>(ticket_key.size()), ticket_key.data()) != FALSE;
  if (provider != 0) CryptReleaseContext(provider, 0);
}

// Pooled connections close with their placeholders.
sockets::~sockets() {
  client_context_map.clear();
  ssl_initializer.reset();
}

bool sockets::initialize1() {
  if (ssl_initializer == nullptr) ssl_initializer = std::make_unique<SSLInitializer>(get_app());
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
