// The resolve server's thread.
#include "net/sockets/resolv_server.h"

#include "net/sockets/listen_socket.h"
#include "net/sockets/resolv_socket.h"
#include "net/sockets/socket_handler.h"

namespace sockets {

resolv_server::resolv_server(quelm::application* app, std::uint16_t port)
    : object(app), thread(app), simple_thread(app), go_thread(app), m_port(port) {
  // Started last, when the port and both flags are already initialized, since go() may read them
  // at once.
  resume();
}

void resolv_server::go() {
  socket_handler h(get_app());
  smart_pointer<listen_socket<resolv_socket>> l(adopt_new(new listen_socket<resolv_socket>(h)));
  const unsigned char loopback[4] = {127, 0, 0, 1};
  try {
    // A failed bind ends the thread with ready() still false.
    if (l->Bind(::net::address::ipv4(loopback, m_port), 20) != 0) return;
  } catch (...) {
    return;
  }
  h.add(l.get());
  // Set only once the listener is bound and registered, so whoever sees ready() can connect.
  m_ready.store(true);
  while (!m_quit.load() && get_run()) h.select(0, 500000);
  m_ready.store(false);
}

}  // namespace sockets
