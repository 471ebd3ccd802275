// Loopback ports for peers the tests and benches start: one nobody uses at the moment, the wait
// until a peer that was told one accepts connections on it, and listeners of their own.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace test_support {

// A port on 127.0.0.1 nobody uses at the moment (of a stream or a datagram socket), for a peer
// that must be told one; 0 when none could be had.
inline int free_port(int type = SOCK_STREAM) {
  const int s = ::socket(AF_INET, type, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) == 0)
    port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

// 127.0.0.1 with the port.
inline sockaddr_in loopback_address(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  return a;
}

// Whether something accepts connections on the loopback port now.
inline bool accepts_connections(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in a = loopback_address(port);
  const bool up = ::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return up;
}

// A stream socket (the type may add SOCK_NONBLOCK) listening on 127.0.0.1 at a port the system
// chose, which goes to *port; -1 when it could not be made.
inline int listen_loopback(int backlog, int* port = nullptr, int type = SOCK_STREAM, bool reuse_address = false) {
  const int s = ::socket(AF_INET, type, 0);
  if (s < 0) return -1;
  if (reuse_address) {
    const int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  sockaddr_in a = loopback_address(0);
  socklen_t length = sizeof a;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, backlog) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
    ::close(s);
    return -1;
  }
  if (port != nullptr) *port = ntohs(a.sin_port);
  return s;
}

// A stream socket listening on the IPv4 address (any of 127.0.0.0/8, say) at the port, one the
// system chose for 127.0.0.1 and that is free there as well; -1 when it could not be made.
inline int listen_at(const char* address, int port, int backlog) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return -1;
  sockaddr_in a = loopback_address(port);
  if (::inet_pton(AF_INET, address, &a.sin_addr) != 1 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(s, backlog) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

// A listener whose accept queue is full: further SYNs are dropped, so a connect to it stays
// pending (a connection that never comes up). Its own connects fill the queue.
class full_listener {
public:
  explicit full_listener(int fillers, int settle_milliseconds = 0) {
    m_listener = listen_loopback(0, &m_port);
    const sockaddr_in a = loopback_address(m_port);
    for (int i = 0; i < fillers; ++i) {
      const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(c, reinterpret_cast<const sockaddr*>(&a), sizeof a);
      m_fillers.push_back(c);
    }
    if (settle_milliseconds > 0) usleep(static_cast<useconds_t>(settle_milliseconds) * 1000);
  }
  ~full_listener() {
    for (const int c : m_fillers) ::close(c);
    if (m_listener >= 0) ::close(m_listener);
  }
  full_listener(const full_listener&) = delete;
  full_listener& operator=(const full_listener&) = delete;
  int port() const { return m_port; }

private:
  int m_listener = -1;
  int m_port = 0;
  std::vector<int> m_fillers;
};

// Waits until something accepts connections on the loopback port (a peer starting up), at most
// about the milliseconds given.
inline bool wait_for_port(int port, int milliseconds = 5000) {
  for (int waited = 0; waited < milliseconds; waited += 20) {
    if (accepts_connections(port)) return true;
    usleep(20000);
  }
  return false;
}

}  // namespace test_support
