// The simple database's HTTPS service, its socket threads and its manager.
#include "database/simpledb/service.h"

#include <cstdio>

#include "database/db_server.h"
#include "database/simpledb/simpledb.h"
#include "database/simpledb/socket.h"
#include "multithreading/signal_details.h"
#include "net/sockets/listen_socket.h"
#include "net/sockets/socket_log.h"
#include "object_model/exception/exception.h"
#include "object_model/module.h"
#include "platform/kernel/kernel.h"
#include "values/var.h"

namespace simpledb {

namespace {

// Waits, in steps, for the thread to end; false when the time ran out.
bool wait_for_end(::thread& t, uint64 deadline_ms) {
  for (;;) {
    // The clock is read before the thread is checked, so even a deadline already past gets one
    // check. With 120 ms left the waits are at most 50, 50 and 20 ms.
    const uint64 now = GetTickCount64();
    if (t.has_ended()) return true;
    if (now >= deadline_ms) return false;
    const uint64 left = deadline_ms - now;
    t.wait(duration::milliseconds(static_cast<int64>(left < 50 ? left : 50)));
  }
}

}  // namespace

// ---- manager ---------------------------------------------------------------------------------

manager::manager(quelm::application* app) : ::object(app), ::thread(app) { begin(thread_priority_normal); }

manager::~manager() = default;

bool manager::handle_request(socket& s) {
  s.request.attributes["request_uri"] = s.request.attributes["request_uri"].get_string();
  s.response.body.set_length(0);
  s.response.headers["content-type"] = "application/x-dorv-var";
  return true;
}

session*& manager::session_slot(const string& name) {
  // The lock covers both lookup and insertion. A std::map leaves its elements in place, so the
  // returned reference stays valid while other names are added.
  std::lock_guard lock(m_session_lock);
  return m_sessions[name.c_str()];
}

// ---- socket thread ---------------------------------------------------------------------------

socket_thread::socket_thread(quelm::application* app)
    : ::object(app), ::thread(app), ::sockets::base_socket_handler(app), ::sockets::socket_handler(app), m_ready(app) {}

socket_thread::~socket_thread() = default;

bool socket_thread::initialize_thread() {
  // serve() waits for this event before it fills in the address, port and service and posts the
  // listen message.
  m_ready.set_event();
  return true;
}

void socket_thread::install_message_routing(thread_startup* startup) {
  ::thread::install_message_routing(startup);
  add_message_handler<socket_thread>(listen_message, this, &socket_thread::on_listen_message);
}

void socket_thread::on_listen_message(signal_details* details) {
  details->handled = true;
  if (details->wparam == 1) throw not_implemented(get_app(), "simpledb::socket_thread: listen mode 1");
  // Parameters other than 0 and 1 are ignored, as is a message that arrives before a service was
  // set.
  if (details->wparam != 0 || m_service.is_null()) return;
  // Runs inside the message handler, so this thread handles no further messages of its loop until
  // listening ends.
  listen();
}

void socket_thread::listen() {
  const service_settings& settings = m_service->get_settings();
  // The milliseconds are split for select: 8000 gives 8 s and 0 µs, 1500 gives 1 s and 500000 µs.
  const long seconds = static_cast<long>(settings.select_wait_ms / 1000);
  const long microseconds = static_cast<long>(settings.select_wait_ms % 1000) * 1000;
  while (get_run() && m_service->keeps_running()) {
    enable_pool(true);
    smart_pointer<::sockets::listen_socket<socket>> listener(adopt_new(new ::sockets::listen_socket<socket>(*this)));
    // Port 443 uses TLS even when the setting is off; other ports follow the setting. It is
    // enabled before the listener is bound.
    if (m_port == 443 || settings.tls) listener->EnableSSL();
    // The range is tested before the cast, since 65536 would wrap to 0 and ask the system for an
    // arbitrary port.
    if (m_port < 0 || m_port > 65535 || listener->Bind(m_address, static_cast<std::uint16_t>(m_port), 20) != 0) {
      // This address is not served; the service's other addresses go on.
      char text[512];
      // snprintf cuts the message to the buffer, so a very long address is shortened in the log.
      std::snprintf(text, sizeof text, "could not bind to address %s %d", m_address.c_str(), m_port);
      m_bind_failed = true;
      Log(nullptr, "simpledb::socket_thread", 0, text, ::sockets::LOG_LEVEL_ERROR);
      debug_output((string(text) + "\n").c_str());
      return;
    }
    // Asked of the listener and not copied from m_port, because port 0 lets the system choose the
    // number.
    m_bound_port = listener->GetBoundPort();
    add(listener.get());
    while (get_run() && m_service->keeps_running()) select(seconds, microseconds);
    // Closed and taken out by the handler, in a round of its own.
    m_bound_port = 0;
    // The flag only marks the listener; the handler removes it during select. The zero-timeout
    // rounds give it that chance, at most eight times, so shutdown does not hang on a listener
    // that stays owned.
    listener->SetCloseAndDelete(true);
    const smart_pointer<::sockets::base_socket> held(listener.get());
    for (int round = 0; round < 8 && owns(held); ++round) select(0, 0);
  }
  m_finished = true;
  m_ready.set_event();
}

// ---- service ---------------------------------------------------------------------------------

service::service(quelm::application* app, const service_settings& settings)
    : ::object(app), service_base(app), plain_service(app), m_settings(settings) {}

// After serve() has run, the thread list and manager are already taken out, so this second call
// finds nothing to wait for.
service::~service() { end_threads(); }

manager* service::get_manager() {
  std::lock_guard lock(m_threads_lock);
  return m_manager.get();
}

std::vector<smart_pointer<socket_thread>> service::get_socket_threads() {
  std::lock_guard lock(m_threads_lock);
  return m_socket_threads;
}

::database::server* service::get_data_server() {
  // A server given through set_data_server wins. Otherwise it is looked up through the
  // application's first layer pointer, and a missing application or department yields null, which
  // the callers check.
  if (m_data_server != nullptr) return m_data_server;
  quelm::application* app = get_app();
  quelm::application* second_layer_system = app != nullptr ? app->layer_pointer[0] : nullptr;
  simpledb* department = simpledb::of(second_layer_system);
  return department != nullptr ? department->get_data_server() : nullptr;
}

string service::certificate_for(const string& address) {
  ::database::server* server = get_data_server();
  if (server == nullptr || address.is_empty()) return string();
  var value;
  // A failed load and an empty address both give an empty string, so the caller cannot tell them
  // apart.
  if (!server->data_server_load(nullptr, ::database::id(string(".local://pandrelc.") + address), value, nullptr)) return string();
  return value.get_string();
}

void service::serve() {
  {
    // A stop that came before the worker began is kept.
    std::lock_guard guard(state_lock);
    if (status.dwCurrentState != SERVICE_STOP_PENDING && status.dwCurrentState != SERVICE_STOPPED)
      stopping.store(false, std::memory_order_release);
    serving.store(true, std::memory_order_release);
  }
  quelm::application* app = get_app();
  const smart_pointer<::object> held(app);
  // The current thread is remembered because the application takes its place during serving; it is
  // put back after the threads have ended.
  thread* const previous_thread = get_thread();
  if (app != nullptr) set_thread(app);
  try {
    {
      // Created before the socket threads, so the manager is in place before a listener can accept
      // a request. It is built outside the lock, which guards only the assignment.
      smart_pointer<manager> made(adopt_new(new manager(app)));
      std::lock_guard lock(m_threads_lock);
      m_manager = made;
    }
    string_array<> addresses;
    // Without a server or a stored list the addresses stay empty; the service then listens nowhere
    // but still runs until it is stopped.
    if (::database::server* server = get_data_server(); server != nullptr) {
      var list;
      if (server->data_server_load(nullptr, ::database::id(".local://simpledb"), list, nullptr) && list.get_count() > 0)
        addresses = list.stra();
    }
    for (int i = 0; i < addresses.get_size(); ++i) {
      if (addresses[i].is_empty()) continue;
      smart_pointer<socket_thread> t(adopt_new(new socket_thread(app)));
      // A thread that cannot start is not listed, so end_threads does not wait for it.
      if (!t->begin(thread_priority_normal)) continue;
      {
        std::lock_guard lock(m_threads_lock);
        // Listed before the wait for its start-up, so end_threads also covers a thread that is
        // slow to get ready.
        m_socket_threads.push_back(t);
      }
      // Its start-up sets the event at once; a thread that never gets there is left alone.
      if (!t->m_ready.lock(duration::milliseconds(30000))) continue;
      // These fields carry no lock. They are set before the message is posted, and the thread
      // reads them only while handling it, so the post must stay last.
      t->m_address = addresses[i];
      t->m_port = m_settings.port;
      t->m_service = this;
      t->post_thread_message(listen_message, 0, 0);
    }
    while (keep_serving()) Sleep(m_settings.poll_ms);
  } catch (...) {
    // Nothing is left to report it to; the threads still end.
  }
  // Also reached after an exception. The threads are ended before serving is cleared and
  // stop_event is set, so whoever waits on the event wakes only after the shutdown wait is over.
  end_threads();
  set_thread(previous_thread);
  serving.store(false, std::memory_order_release);
  stop_event.set_event();
}

void service::end_threads() {
  std::vector<smart_pointer<socket_thread>> threads;
  smart_pointer<manager> ending;
  {
    // The threads are taken out under the lock but waited for without it, so get_manager and
    // get_socket_threads do not block during a long shutdown.
    std::lock_guard lock(m_threads_lock);
    threads.swap(m_socket_threads);
    ending = m_manager;
    m_manager.release();
  }
  // One deadline serves all threads: if the first takes 7000 of the default 10000 ms, the others
  // and the manager share the remaining 3000. The default also leaves room for a full select round
  // of 8000 ms.
  const uint64 deadline = GetTickCount64() + m_settings.stop_wait_ms;
  // Every thread is asked to quit before any is waited for, so they wind down side by side and not
  // one after another.
  for (const smart_pointer<socket_thread>& t : threads) t->post_quit();
  for (const smart_pointer<socket_thread>& t : threads) wait_for_end(*t, deadline);
  // The sockets still running requests reach the manager through the service: it goes last.
  if (ending.is_set()) {
    ending->post_quit();
    wait_for_end(*ending, deadline);
  }
}

}  // namespace simpledb
