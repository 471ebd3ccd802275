// Looks at the TCP_NODELAY option of every connection this process holds to 127.0.0.1 each time
// one of its TLS client handshakes is done (the engine's debug line "NEW SESSION" or "REUSED
// SESSION", written on the thread that ran the handshake): for each peer port seen, whether the
// option was on at every look. A client speaks first after its handshake, and where its own record
// ends the handshake it must not wait for the server's delayed acknowledgement of it.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "object_model/module.h"

namespace net_test {

class no_delay_watch {
public:
  no_delay_watch() : m_old(get_debug_output_hook()) {
    std::lock_guard lock(mutex());
    current() = this;
    set_debug_output_hook(&hook);
  }
  ~no_delay_watch() { stop(); }
  no_delay_watch(const no_delay_watch&) = delete;
  no_delay_watch& operator=(const no_delay_watch&) = delete;

  // Ends the watch; what it saw stays.
  void stop() {
    std::lock_guard lock(mutex());
    if (current() != this) return;
    set_debug_output_hook(m_old);
    current() = nullptr;
  }
  // Peer port -> the option was on at every look.
  std::map<int, bool> seen() {
    std::lock_guard lock(mutex());
    return m_seen;
  }
  int handshakes() {
    std::lock_guard lock(mutex());
    return m_handshakes;
  }

private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static no_delay_watch*& current() {
    static no_delay_watch* watch = nullptr;
    return watch;
  }
  static void hook(const char* text) {
    debug_output_function old = nullptr;
    {
      std::lock_guard lock(mutex());
      no_delay_watch* watch = current();
      if (watch == nullptr) return;
      old = watch->m_old;
      if (std::strstr(text, "SESSION\n") != nullptr) watch->look();
    }
    if (old != nullptr) old(text);
  }
  void look() {
    ++m_handshakes;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return;
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      const int fd = std::atoi(entry->d_name);
      if (fd == dirfd(dir)) continue;
      int type = 0;
      socklen_t length = sizeof type;
      if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) continue;
      sockaddr_in peer{};
      length = sizeof peer;
      if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET ||
          ntohl(peer.sin_addr.s_addr) != INADDR_LOOPBACK)
        continue;
      int on = 0;
      length = sizeof on;
      if (getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &length) != 0) continue;
      const auto [at, added] = m_seen.try_emplace(ntohs(peer.sin_port), on != 0);
      if (!added) at->second = at->second && on != 0;
    }
    closedir(dir);
  }

  debug_output_function m_old;
  std::map<int, bool> m_seen;
  int m_handshakes = 0;
};

}  // namespace net_test
