// The session's socket department.
#include "quelm/session_sockets.h"

#include "net/http/ajp13_tables.h"
#include "net/port_forward.h"
#include "net/sockets/base_socket.h"
#include "net/tls/ssl_initializer.h"
#include "object_model/factory.h"
#include "quelm/session.h"
#include "streams/memory_file.h"
#include "os/windows/startup.h"

namespace sockets {

sockets::sockets(quelm::application* app) : object(app), quelm::department(app) {
  ticket_key_ready = draw_ticket_key(ticket_key);
}

// Pooled connections close with their placeholders.
sockets::~sockets() {
  client_context_map.clear();
  try {
    port_forward.release();
  } catch (...) {
  }
  ssl_initializer.reset();
  ajp_tables.reset();
}

bool sockets::qualifies(quelm::application* app) {
  return app != nullptr && app->is_system();
}

const ajp13_code_tables& sockets::ajp_code_tables(quelm::application* app) {
  quelm::session* session = app != nullptr ? app->get_session() : nullptr;
  const sockets* department = session != nullptr ? session->get_sockets() : nullptr;
  if (department != nullptr && department->ajp_tables != nullptr) return *department->ajp_tables;
  static const ajp13_code_tables process_tables;
  return process_tables;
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
  if (!m_net.initialize()) return false;
  // Whatever the factory makes for the interface, kept only when it is one.
  port_forward.release();
  smart_pointer<::object> made(factory_alloc_for_app(get_app(), typeid(::net::port_forward)));
  port_forward = smart_pointer<::net::port_forward>(dynamic_cast<::net::port_forward*>(made.get()));
  if (qualifies(get_app())) {
    if (quelm::system* system = get_app()->get_system()) system->factory().set_creatable<memory_file>();
    if (ajp_tables == nullptr) ajp_tables = std::make_unique<ajp13_code_tables>();
  }
  return true;
}

bool sockets::initialize() {
  m_ready = m_started;
  return m_ready;
}

bool sockets::finalize() {
  m_ready = false;
  // The resolver answers whether it was started; one that was not marks the finalisation.
  const auto ask = [this](bool (::sockets::net::*query)()) {
    try {
      if (!(m_net.*query)()) status = -87;
    } catch (...) {
      status = -87;
    }
  };
  ask(&::sockets::net::terminate);
  bool released = true;
  try {
    port_forward.release();
  } catch (...) {
    released = false;
  }
  ask(&::sockets::net::finalize);
  ajp_tables.reset();
  if (m_own_startup) WSACleanup();
  m_own_startup = false;
  return released;
}

}  // namespace sockets
