// The datagram socket.
#include "net/sockets/udp_socket.h"

#include <cstdio>
#include <cstring>

#include "net/sockets/base_socket_handler.h"
#include "net/sockets/engine_clock.h"
#include "net/sockets/net.h"
#include "net/sockets/socket_log.h"
#include "object_model/exception/exception.h"

namespace sockets {

using namespace winsock;

namespace {

// A numeric address of the family (or either when 0), with the port; the empty address otherwise.
::net::address numeric_address(const char* text, std::uint16_t port, int family) {
  winsock::addrinfo hints{};
  // With this flag the resolver only parses the text, so a host name gives no address instead of
  // waiting on a lookup.
  hints.ai_flags = AI_NUMERICHOST_W;
  hints.ai_family = family;
  return net::first_address(text, port, hints);
}

::net::address host_address(const char* text, std::uint16_t port, int family) {
  // Unlike numeric_address, this accepts names, so the call can block its thread while the name is
  // resolved.
  winsock::addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_DGRAM_W;
  return net::first_address(text, port, hints);
}

}  // namespace

// The receive buffer is allocated once and reused by each read; no descriptor exists until
// ensure_descriptor makes one.
udp_socket::udp_socket(base_socket_handler& handler)
    : object(handler.get_app()), base_socket(handler), socket(handler),
      input_buffer(new char[default_input_size]) {}

udp_socket::~udp_socket() { close(); }

// OnRead calls the overload with a time stamp while read_timestamp is set and the shorter one
// otherwise, so a derived class must override the one that fits its mode. These defaults drop the
// datagram.
void udp_socket::OnRawData(const char*, std::size_t, const void*, int, const winsock::timeval&) {}
void udp_socket::OnRawData(const char*, std::size_t, const void*, int) {}

void udp_socket::CreateConnection() {
  if (m_socket != INVALID_SOCKET) return;
  ensure_descriptor(m_ipv6 ? AF_INET6_W : AF_INET_W);
}

// The family counts only when the descriptor is made; a later call with another family keeps the
// existing one. False means that no descriptor could be created.
bool udp_socket::ensure_descriptor(int family) {
  if (m_socket == INVALID_SOCKET) {
    const SOCKET s = CreateSocket(family, SOCK_DGRAM_W, "udp");
    if (s == INVALID_SOCKET) return false;
    m_socket = s;
  }
  // OnRead depends on this: with nothing waiting, recvfrom must fail with WSAEWOULDBLOCK rather
  // than hold the thread.
  SetNonBlocking(true);
  return true;
}

// Tries the given port first and then up to range further ones: port 5000 with range 2 tries 5000,
// 5001 and 5002. A descriptor that can't be made gives -1, while running out of ports throws.
int udp_socket::Bind(const ::net::address& where, int range) {
  if (!ensure_descriptor(where.family())) return -1;
  ::net::address address = where;
  int port = address.port();
  int tries = 0;
  int r = winsock::bind(m_socket, address.m_bytes, address.sa_len());
  while (r == SOCKET_ERROR && tries < range) {
    ++tries;
    ++port;
    address.set_port(static_cast<std::uint16_t>(port));
    r = winsock::bind(m_socket, address.m_bytes, address.sa_len());
  }
  if (r != SOCKET_ERROR) {
    bound = true;
    bound_port = static_cast<std::uint16_t>(port);
    if (bound_port == 0) {
      // Port 0 asks the system: the port it gave is the one bound.
      try {
        // A failed query is swallowed because the bind itself succeeded: bound stays true and
        // GetPort then returns 0.
        bound_port = GetSockName().port();
      } catch (...) {
      }
    }
    return 0;
  }
  // The code is fetched before anything else runs, since a later Winsock call may replace it.
  const int error = winsock::WSAGetLastError();
  Log("bind", error, ErrorText(error), LOG_LEVEL_FATAL);
  SetCloseAndDelete(true);
  char message[96];
  // By now port has moved on with the retries: a start at 5000 with range 2 reports 5002:2, the
  // last port tried.
  std::snprintf(message, sizeof message, "bind() failed for udp_socket, port:range: %d:%d", port, range);
  throw simple_exception(get_app(), message);
}

int udp_socket::Bind(const string& host, std::uint16_t port, int range) {
  // m_ipv6 alone picks the family here, so a host is looked up for that one family only.
  const ::net::address address = host_address(host.c_str(), port, m_ipv6 ? AF_INET6_W : AF_INET_W);
  if (address.family() != AF_INET_W && address.family() != AF_INET6_W) {
    SetCloseAndDelete(true);
    return -1;
  }
  return Bind(address, range);
}

int udp_socket::Bind(std::uint16_t port, int range) {
  return Bind(numeric_address(m_ipv6 ? "::" : "0.0.0.0", port, m_ipv6 ? AF_INET6_W : AF_INET_W), range);
}

// Connecting a datagram socket sends nothing. It fixes the peer for write() and limits what is
// received to that peer, so success does not show that anyone is listening.
bool udp_socket::Open(const ::net::address& address) {
  if (!ensure_descriptor(address.family())) return false;
  if (winsock::connect(m_socket, address.m_bytes, address.sa_len()) == SOCKET_ERROR) {
    const int error = winsock::WSAGetLastError();
    Log("connect", error, ErrorText(error), LOG_LEVEL_FATAL);
    SetCloseAndDelete(true);
    return false;
  }
  SetConnected(true);
  return true;
}

bool udp_socket::Open(const string& host, std::uint16_t port) {
  const ::net::address address = host_address(host.c_str(), port, m_ipv6 ? AF_INET6_W : AF_INET_W);
  // A host without an address only returns false; a refused connect also marks the socket for
  // closing.
  if (address.family() != AF_INET_W && address.family() != AF_INET6_W) return false;
  return Open(address);
}

// Works without a prior Bind, as the system picks a local port on the first send. Nothing is
// returned: a failed send shows as SOCKET_ERROR in last_size_written, but a missing descriptor
// leaves the earlier value there.
void udp_socket::SendToBuf(const ::net::address& address, const char* bytes, int length, int flags) {
  if (!ensure_descriptor(address.family())) return;
  last_size_written = winsock::sendto(m_socket, bytes, length, flags, address.m_bytes, address.sa_len());
  if (last_size_written == SOCKET_ERROR) {
    const int error = winsock::WSAGetLastError();
    Log("sendto", error, ErrorText(error), LOG_LEVEL_ERROR);
  }
}

void udp_socket::SendTo(const ::net::address& address, const string& text, int flags) {
  SendToBuf(address, text.c_str(), static_cast<int>(text.get_length()), flags);
}

// Sends one datagram per call to the peer that Open fixed. Without a connection it only logs, and
// last_size_written keeps its earlier value.
void udp_socket::write(const void* bytes, memsize count) {
  if (!connected) {
    Log("write", 0, "not connected", LOG_LEVEL_ERROR);
    return;
  }
  last_size_written = winsock::send(m_socket, static_cast<const char*>(bytes), static_cast<int>(count), send_flags);
  if (last_size_written == SOCKET_ERROR) {
    const int error = winsock::WSAGetLastError();
    Log("write", error, ErrorText(error), LOG_LEVEL_ERROR);
  }
}

void udp_socket::close() {
  if (m_socket == INVALID_SOCKET) return;
  CloseDescriptor(m_socket);
  // Resetting the handle makes a second close, such as the destructor's, do nothing, and lets
  // ensure_descriptor create a new descriptor later.
  m_socket = INVALID_SOCKET;
}

int udp_socket::CloseDescriptor(SOCKET s) { return closesocket(s); }

void udp_socket::OnSocketOptions(int, int, int, SOCKET) {}

void udp_socket::OnRead() {
  // These are the sizes of the IPv6 and IPv4 socket address structures; the buffer below has room
  // for the larger.
  const int expected = m_ipv6 ? 28 : 16;
  unsigned char from[28] = {};
  int from_length = sizeof from;
  if (read_timestamp) {
    const std::int64_t now = clock().microseconds();
    // Splits microseconds into whole seconds and the rest: 2500000 becomes 2 and 500000. The clock
    // is read before recvfrom, so the stamp tells when the datagram was read, not when it arrived.
    const winsock::timeval stamp{static_cast<std::int32_t>(now / 1000000), static_cast<std::int32_t>(now % 1000000)};
    // This mode takes one datagram per call, whatever extra_reads says.
    const int n = winsock::recvfrom(m_socket, input_buffer.get(), input_buffer_size, 0, from, &from_length);
    if (n > 0) OnRawData(input_buffer.get(), static_cast<std::size_t>(n), from, from_length, stamp);
    if (n == SOCKET_ERROR && winsock::WSAGetLastError() != WSAEWOULDBLOCK) {
      const int error = winsock::WSAGetLastError();
      Log("recvfrom", error, ErrorText(error), LOG_LEVEL_ERROR);
    }
    return;
  }
  int n = winsock::recvfrom(m_socket, input_buffer.get(), input_buffer_size, 0, from, &from_length);
  for (int reads = 0; n > 0; ) {
    if (from_length != expected) Log("recvfrom", 0, "unexpected address struct size", LOG_LEVEL_WARNING);
    OnRawData(input_buffer.get(), static_cast<std::size_t>(n), from, from_length);
    // The count is checked after delivery, so extra_reads 0 means one datagram per call and 2
    // means at most three. What is left waits for the next call.
    if (++reads > extra_reads) return;
    // recvfrom has overwritten the length with the sender's address size; it must hold the full
    // capacity again before the next call.
    from_length = sizeof from;
    n = winsock::recvfrom(m_socket, input_buffer.get(), input_buffer_size, 0, from, &from_length);
  }
  // WSAEWOULDBLOCK only means that the queue is empty, so it is not logged.
  if (n == SOCKET_ERROR && winsock::WSAGetLastError() != WSAEWOULDBLOCK) {
    const int error = winsock::WSAGetLastError();
    Log("recvfrom", error, ErrorText(error), LOG_LEVEL_ERROR);
  }
}

// Creates the descriptor if needed. A failure is logged and returned as 0, which a caller can't
// tell from an option that is 0; the yes-or-no queries then answer false.
int udp_socket::get_option(int level, int name, const char* text) {
  CreateConnection();
  int value = 0;
  int length = sizeof value;
  if (winsock::getsockopt(m_socket, level, name, reinterpret_cast<char*>(&value), &length) == SOCKET_ERROR) {
    const int error = winsock::WSAGetLastError();
    Log(text, error, ErrorText(error), LOG_LEVEL_WARNING);
    return 0;
  }
  return value;
}

// Failure reaches only the log, so a caller that must know has to query the option afterwards.
void udp_socket::set_option(int level, int name, int value, const char* text) {
  CreateConnection();
  if (winsock::setsockopt(m_socket, level, name, reinterpret_cast<const char*>(&value), sizeof value) ==
      SOCKET_ERROR) {
    const int error = winsock::WSAGetLastError();
    Log(text, error, ErrorText(error), LOG_LEVEL_WARNING);
  }
}

// Joins or leaves a group. IPv6 picks the interface by interface_index and ignores
// local_interface; IPv4 does the reverse. False means an unusable address or a refused option.
bool udp_socket::membership(const string& group, const string& local_interface, int interface_index, bool add) {
  CreateConnection();
  const char* text = add ? "AddMulticastMembership" : "DropMulticastMembership";
  if (m_ipv6) {
    const ::net::address g = numeric_address(group.c_str(), 0, AF_INET6_W);
    if (g.family() != AF_INET6_W) return false;
    // The layout is that of ipv6_mreq: 16 address bytes, then the interface index in host byte
    // order.
    unsigned char request[20] = {};
    std::memcpy(request, g.addr_data(), 16);
    const std::uint32_t index = static_cast<std::uint32_t>(interface_index);
    std::memcpy(request + 16, &index, 4);
    if (winsock::setsockopt(m_socket, IPPROTO_IPV6_W, add ? IPV6_ADD_MEMBERSHIP_W : IPV6_DROP_MEMBERSHIP_W,
                            reinterpret_cast<const char*>(request), sizeof request) == SOCKET_ERROR) {
      const int error = winsock::WSAGetLastError();
      Log(text, error, ErrorText(error), LOG_LEVEL_WARNING);
      return false;
    }
    return true;
  }
  const ::net::address g = host_address(group.c_str(), 0, AF_INET_W);
  const ::net::address local = host_address(local_interface.c_str(), 0, AF_INET_W);
  if (g.family() != AF_INET_W || local.family() != AF_INET_W) return false;
  // The layout is that of ip_mreq: the group's 4 bytes, then the local interface's 4, both as the
  // address stores them.
  unsigned char request[8];
  std::memcpy(request, g.addr_data(), 4);
  std::memcpy(request + 4, local.addr_data(), 4);
  if (winsock::setsockopt(m_socket, IPPROTO_IP_W, add ? IP_ADD_MEMBERSHIP_W : IP_DROP_MEMBERSHIP_W,
                          reinterpret_cast<const char*>(request), sizeof request) == SOCKET_ERROR) {
    const int error = winsock::WSAGetLastError();
    Log(text, error, ErrorText(error), LOG_LEVEL_WARNING);
    return false;
  }
  return true;
}

bool udp_socket::AddMulticastMembership(const string& group, const string& local_interface, int interface_index) {
  return membership(group, local_interface, interface_index, true);
}

bool udp_socket::DropMulticastMembership(const string& group, const string& local_interface, int interface_index) {
  return membership(group, local_interface, interface_index, false);
}

bool udp_socket::IsMulticastLoop() {
  return m_ipv6 ? get_option(IPPROTO_IPV6_W, IPV6_MULTICAST_LOOP_W, "IsMulticastLoop") != 0
                : get_option(IPPROTO_IP_W, IP_MULTICAST_LOOP_W, "IsMulticastLoop") != 0;
}

void udp_socket::SetMulticastLoop(bool on) {
  if (m_ipv6) set_option(IPPROTO_IPV6_W, IPV6_MULTICAST_LOOP_W, on ? 1 : 0, "SetMulticastLoop");
  else set_option(IPPROTO_IP_W, IP_MULTICAST_LOOP_W, on ? 1 : 0, "SetMulticastLoop");
}

// The TTL pair works at the IPv4 level whatever m_ipv6 says; the hops pair is its IPv6
// counterpart.
int udp_socket::GetMulticastTTL() { return get_option(IPPROTO_IP_W, IP_MULTICAST_TTL_W, "GetMulticastTTL"); }
void udp_socket::SetMulticastTTL(int ttl) { set_option(IPPROTO_IP_W, IP_MULTICAST_TTL_W, ttl, "SetMulticastTTL"); }

int udp_socket::GetMulticastHops() {
  if (!m_ipv6) {
    Log("GetMulticastHops", 0, "Ipv6 only", LOG_LEVEL_ERROR);
    // -1 marks the wrong family, whereas a failed query gives 0.
    return -1;
  }
  return get_option(IPPROTO_IPV6_W, IPV6_MULTICAST_HOPS_W, "GetMulticastHops");
}

void udp_socket::SetMulticastHops(int hops) {
  if (!m_ipv6) {
    Log("SetMulticastHops", 0, "Ipv6 only", LOG_LEVEL_ERROR);
    return;
  }
  set_option(IPPROTO_IPV6_W, IPV6_MULTICAST_HOPS_W, hops, "SetMulticastHops");
}

bool udp_socket::IsBroadcast() { return get_option(SOL_SOCKET_W, SO_BROADCAST_W, "IsBroadcast") != 0; }
// The system refuses sends to a broadcast address until this option is on.
void udp_socket::SetBroadcast(bool on) { set_option(SOL_SOCKET_W, SO_BROADCAST_W, on ? 1 : 0, "SetBroadcast"); }

}  // namespace sockets
