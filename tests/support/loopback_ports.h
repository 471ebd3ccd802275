// Loopback ports for peers the tests and benches start: one nobody uses at the moment, and the
// wait until a peer that was told one accepts connections on it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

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

// Whether something accepts connections on the loopback port now.
inline bool accepts_connections(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool up = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return up;
}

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
