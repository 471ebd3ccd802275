// The session's socket department: the sockets of the applications of a session stand on it.
// The platform's sockets come up with the framework module; the department's first start-up step
// keeps their start-up data, or starts them itself in a process that did not start the module,
// so that a session without sockets fails its start instead of its first connection.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "containers/smart_pointer.h"
#include "net/sockets/net.h"
#include "net/tls/ssl_client_context_map.h"
#include "platform/winsock/winsock.h"
#include "quelm/application.h"

namespace net {
class port_forward;
}

namespace sockets {

class SSLInitializer;
class base_socket;
class ajp13_code_tables;

class sockets : virtual public quelm::department {
public:
  // Draws the session-ticket key from the system's random source.
  explicit sockets(quelm::application* app = nullptr);
  ~sockets() override;

  // The platform's socket start-up data (the department's own start-up when the platform is not
  // started), the TLS initialiser, the resolver, the port-forwarding service the factory makes
  // and, for a qualifying application, the AJP13 code tables; false when the sockets cannot start.
  bool initialize1() override;
  // Marks the department ready; false before initialize1 succeeded.
  bool initialize() override;
  // Lets the resolver, the port-forwarding service and the AJP13 tables go; false when releasing
  // the port-forwarding service failed.
  bool finalize() override;
  // Whether the application gets the AJP13 code tables: the systems of both layers (the saver's
  // application among them) do, plain applications and sessions do not.
  static bool qualifies(quelm::application* app);
  // The AJP13 tables of the department serving the application's session, or the process's own
  // when that department holds none.
  static const ajp13_code_tables& ajp_code_tables(quelm::application* app);
  bool is_ready() const { return m_ready; }
  const WSADATA& winsock_data() const { return m_winsock; }
  // The session's name resolution with its caches.
  ::sockets::net& net() { return m_net; }

  // -1 after construction; -1986 when the start-up could not make its resolver; -87 when the
  // finalisation found the resolver not started.
  int status = -1;
  // Made by the first start-up step.
  std::unique_ptr<SSLInitializer> ssl_initializer;
  // Shared by every TLS server socket of the session, so a ticket one accepted connection
  // issued is taken by any other; valid only when ticket_key_ready (no tickets otherwise).
  ssl_ticket_key ticket_key{};
  bool ticket_key_ready = false;
  ssl_client_context_map client_context_map;
  // Made by the first start-up step for a qualifying application.
  std::unique_ptr<ajp13_code_tables> ajp_tables;
  // Idle client connections of the session's handlers, the most recently pooled first, keyed
  // by descriptor; touched only under pool_mutex.
  std::vector<std::pair<std::uint32_t, smart_pointer<base_socket>>> pool;
  std::mutex pool_mutex;
  // The resolve server's answers by query kind and query text (empty: the lookup failed) and
  // the second each was stored; under resolve_cache_mutex.
  std::map<std::string, std::map<std::string, std::string>> resolve_cache;
  std::map<std::string, std::map<std::string, std::int64_t>> resolve_cache_time;
  std::mutex resolve_cache_mutex;
  // The UPnP port-forwarding service the factory gives for the application, or empty.
  smart_pointer<::net::port_forward> port_forward;

private:
  ::sockets::net m_net;
  WSADATA m_winsock{};
  bool m_started = false;
  bool m_ready = false;
  bool m_own_startup = false;
};

}  // namespace sockets
