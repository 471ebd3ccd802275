// The simple database's HTTPS server: a service that reads the addresses to serve from the
// application's data server and runs one socket thread per address (a listener on port 443 with
// TLS, each accepted connection a simpledb::socket on the thread's handler), beside a manager
// thread that answers the requests and keeps the session table.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "containers/smart_pointer.h"
#include "multithreading/event.h"
#include "multithreading/thread.h"
#include "net/sockets/socket_handler.h"
#include "quelm/plain_service.h"
#include "text/string.h"

class signal_details;

namespace database {
class server;
}

namespace simpledb {

class service;
class session;
class socket;

// The thread message that starts a socket thread listening; its first parameter 0 runs the
// listen loop, 1 is not implemented.
inline constexpr uint32 listen_message = 0x8000;

// Where and how a service listens, and how long its loops wait. The defaults are the service's;
// a host without the privilege to bind port 443 (or a test) names another port, 0 for one the
// system hands out.
struct service_settings {
  int32 port = 443;
  // The listeners speak TLS, as they do on port 443.
  bool tls = true;
  // One select round of a socket thread: a stop is noticed within it.
  uint32 select_wait_ms = 8000;
  // The serving loop's look at the run flag.
  uint32 poll_ms = 1000;
  // How long a stopped service waits for its threads to end.
  uint32 stop_wait_ms = 10000;
};

class manager final : virtual public ::thread {
public:
  // Starts the manager's message loop at once.
  explicit manager(quelm::application* app);
  ~manager() override;

  // Answers one request: an empty body of the service's own content type.
  bool handle_request(socket& s);
  // The slot of the named session, added empty when the name is new.
  session*& session_slot(const string& name);

private:
  std::mutex m_session_lock;
  std::map<std::string, session*> m_sessions;
};

class socket_thread : virtual public ::thread, public ::sockets::socket_handler {
public:
  explicit socket_thread(quelm::application* app);
  ~socket_thread() override;

  // Sets the ready event.
  bool initialize_thread() override;
  void install_message_routing(thread_startup* startup) override;
  using ::thread::install_message_routing;
  void on_listen_message(signal_details* details);

  // Held while the thread lives, so that a thread outlasting its service's wait never reads a
  // service that is gone.
  smart_pointer<service> m_service;
  string m_address;
  int32 m_port = 0;
  event m_ready;
  std::atomic<bool> m_finished{false};
  // Set when the address could not be bound (the listening then ends, reported to the handler's
  // log); finished and the ready event stay as they were.
  std::atomic<bool> m_bind_failed{false};
  // The port the listener is bound to (the one the system gave for port 0); 0 while none is.
  std::atomic<std::uint16_t> m_bound_port{0};

private:
  // Binds and selects while the thread and the service keep running; a failed bind ends it.
  void listen();
};

class service : public plain_service {
public:
  explicit service(quelm::application* app, const service_settings& settings = service_settings());
  ~service() override;

  // Reads the addresses, starts a socket thread for each and serves until stopped; then ends
  // the socket threads and the manager (waiting at most stop_wait_ms for them).
  void serve() override;
  void begin_work() override {}

  // The data server whose local keys configure the service: ".local://simpledb" the address
  // list, ".local://pandrelc.<address>" the certificate for the address. The one of the
  // system's second-layer application when none was given.
  ::database::server* get_data_server();
  void set_data_server(::database::server* server) { m_data_server = server; }
  // The certificate setting for a local address (empty when none is stored).
  string certificate_for(const string& address);

  bool keeps_running() { return keep_serving(); }
  manager* get_manager();
  // A copy: the serving thread adds to the list.
  std::vector<smart_pointer<socket_thread>> get_socket_threads();
  const service_settings& get_settings() const { return m_settings; }

private:
  void end_threads();

  service_settings m_settings;
  std::mutex m_threads_lock;
  smart_pointer<manager> m_manager;
  std::vector<smart_pointer<socket_thread>> m_socket_threads;
  ::database::server* m_data_server = nullptr;
};

}  // namespace simpledb
