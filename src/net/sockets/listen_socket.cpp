// Binding, listening and accepting connections.
#include "net/sockets/listen_socket.h"

#include <cstdio>

#include "net/sockets/base_socket_handler.h"
#include "net/sockets/net.h"
#include "net/sockets/socket_log.h"
#include "object_model/exception/exception.h"

namespace sockets {

using namespace winsock;

// The bases named here are virtual, so the most derived class constructs them; that is why
// listen_socket repeats the same initialisers.
listen_socket_base::listen_socket_base(base_socket_handler& handler)
    : object(handler.get_app()), base_socket(handler), socket(handler) {}

// Makes nothing by itself, and OnRead closes a connection for which it gets null; listen_socket
// overrides this to build its own class.
smart_pointer<socket> listen_socket_base::CreateAcceptedSocket() { return nullptr; }

// Every other overload ends here. The descriptor stays local until both bind and listen succeed,
// so a failure leaves m_socket as it was.
int listen_socket_base::Bind(const ::net::address& address, const string& protocol, int depth) {
  m_port = address.port();
  const SOCKET s = CreateSocket(address.family(), SOCK_STREAM_W, protocol);
  if (s == INVALID_SOCKET) return -1;
  char port_text[16];
  std::snprintf(port_text, sizeof port_text, "%d", m_port);
  if (winsock::bind(s, address.m_bytes, address.sa_len()) == SOCKET_ERROR) {
    // Read at once, before the logging and closing calls can replace the thread's last error.
    const int error = winsock::WSAGetLastError();
    string text = "bind() failed for port ";
    text += port_text;
    Log(text, error, ErrorText(error), LOG_LEVEL_FATAL);
    CloseDescriptor(s);
    return -1;
  }
  if (winsock::listen(s, depth) == SOCKET_ERROR) {
    const int error = winsock::WSAGetLastError();
    Log("listen", error, ErrorText(error), LOG_LEVEL_FATAL);
    // Closed before the throw, because m_socket does not hold the descriptor yet and nothing else
    // would release it.
    CloseDescriptor(s);
    string message = "listen() failed for port ";
    message += port_text;
    message += ": ";
    message += ErrorText(error);
    throw simple_exception(get_app(), message.c_str());
  }
  this->depth = depth;
  m_socket = s;
  return 0;
}

int listen_socket_base::Bind(const unsigned char (&ipv6)[16], std::uint16_t port, const string& protocol, int depth) {
  return Bind(::net::address::ipv6(ipv6, port), protocol, depth);
}

int listen_socket_base::Bind(const unsigned char (&ipv6)[16], std::uint16_t port, int depth) {
  return Bind(ipv6, port, "tcp", depth);
}

int listen_socket_base::Bind(std::uint32_t ipv4, std::uint16_t port, const string& protocol, int depth) {
  // Passes the value's bytes as they lie in memory, which is why it must already be in network
  // order.
  return Bind(::net::address::ipv4(&ipv4, port), protocol, depth);
}

int listen_socket_base::Bind(std::uint32_t ipv4, std::uint16_t port, int depth) { return Bind(ipv4, port, "tcp", depth); }

int listen_socket_base::Bind(const string& interface_text, std::uint16_t port, const string& protocol, int depth) {
  // An IPv6 socket looks a name up for its own family; any other takes the text as an address does.
  ::net::address address;
  const bool found = m_ipv6 ? application_net().convert(address, interface_text, port, AF_INET6_W)
                            : address.set_address(interface_text);
  if (!found || (address.family() != AF_INET_W && address.family() != AF_INET6_W)) {
    Log("Bind", 0, "name resolution of interface name failed", LOG_LEVEL_FATAL);
    return -1;
  }
  // Needed for the set_address path, which was given the text without the port.
  address.set_port(port);
  return Bind(address, protocol, depth);
}

int listen_socket_base::Bind(const string& interface_text, std::uint16_t port, int depth) {
  return Bind(interface_text, port, "tcp", depth);
}

int listen_socket_base::Bind(std::uint16_t port, const string& protocol, int depth) {
  if (m_ipv6) {
    // All zero bytes are the IPv6 wildcard address, so the socket listens on every local
    // interface.
    const unsigned char any[16] = {};
    return Bind(any, port, protocol, depth);
  }
  return Bind(std::uint32_t{0}, port, protocol, depth);
}

int listen_socket_base::Bind(const ::net::address& address, int depth) { return Bind(address, "tcp", depth); }

int listen_socket_base::Bind(std::uint16_t port, int depth) {
  // One zeroed buffer serves both families: IPv6 uses all sixteen bytes, IPv4 the first four.
  const unsigned char any[16] = {};
  return Bind(m_ipv6 ? ::net::address::ipv6(any, port) : ::net::address::ipv4(any, port), depth);
}

SOCKET listen_socket_base::AcceptConnection(SOCKET s, void* address, int* length) {
  return winsock::accept(s, address, length);
}

int listen_socket_base::CloseDescriptor(SOCKET s) { return winsock::closesocket(s); }

bool listen_socket_base::IsReady() { return m_socket != INVALID_SOCKET && !close_and_delete; }

void listen_socket_base::OnSocketOptions(int, int, int, SOCKET) { SetReuseAddress(true); }

std::uint16_t listen_socket_base::GetBoundPort() {
  // A failure to read the socket's own name is turned into 0, so callers can take 0 as no known
  // port.
  try {
    return GetSockName().port();
  } catch (...) {
    return 0;
  }
}

void listen_socket_base::OnRead() {
  // 28 bytes is the size of an IPv6 socket address, the larger of the two families; accept then
  // sets length to the size it really wrote.
  unsigned char peer[28] = {};
  int length = sizeof peer;
  // Accepted before the checks below, because a refused connection left in the queue would keep
  // the listener readable and bring OnRead back again and again.
  const SOCKET a = AcceptConnection(m_socket, peer, &length);
  if (a == INVALID_SOCKET) {
    const int error = winsock::WSAGetLastError();
    Log("accept", error, ErrorText(error), LOG_LEVEL_ERROR);
    return;
  }
  if (!GetHandler().ok_to_accept(this)) {
    Log("accept", -1, "Not OK to accept", LOG_LEVEL_WARNING);
    winsock::closesocket(a);
    return;
  }
  // select works on sets of fixed size, so a connection beyond that limit is closed instead of
  // being registered.
  if (GetHandler().get_count() >= FD_SETSIZE_W) {
    Log("accept", GetHandler().get_count(), "base_socket_handler fd_set limit reached", LOG_LEVEL_FATAL);
    winsock::closesocket(a);
    return;
  }
  smart_pointer<socket> accepted = CreateAcceptedSocket();
  if (!accepted.is_set()) {
    winsock::closesocket(a);
    return;
  }
  accepted->SetSslEnabled(IsSslEnabled());
  accepted->SetIpv6(IsIpv6());
  accepted->SetParent(this);
  // From here the accepted object holds the descriptor; the early returns above had to close it by
  // hand.
  accepted->SetSocket(a);
  accepted->SetNonBlocking(true);
  accepted->SetRemoteAddress(::net::address(peer, length));
  accepted->SetListenPort(m_port);
  accepted->SetConnected(true);
  accepted->OnInit();
  if (auto* stream = dynamic_cast<tcp_socket*>(accepted.get())) {
    // Set after OnInit, so these limits replace any chosen there, and before StartServing, so
    // serving begins with them. Sockets that are not TCP streams skip both steps.
    if (accepted_timeouts_given) stream->SetServerTimeouts(accepted_timeouts);
    stream->StartServing();
  }
  // Marked before it is registered, so that the handler knows from the start that it has to delete
  // the socket.
  accepted->SetDeleteByHandler();
  GetHandler().add(accepted.get());
  if (detach_accepted) accepted->Detach();
  // Exactly one of the two callbacks runs, and it comes last so that it sees a connected socket
  // already known to the handler.
  if (IsSslEnabled()) accepted->OnSSLAccept();
  else accepted->OnAccept();
}

}  // namespace sockets
