// Watches, from a thread of its own, the TCP_NODELAY option of every connection this process holds
// to 127.0.0.1 while a client runs: for each peer port seen, whether the option was ever on. A
// client whose request follows its TLS handshake must not wait for the server's delayed
// acknowledgement of its last handshake record, so its connections carry the option.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <time.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

namespace net_test {

class no_delay_watch {
public:
  no_delay_watch() : m_thread([this] { run(); }) {}
  ~no_delay_watch() { stop(); }
  no_delay_watch(const no_delay_watch&) = delete;
  no_delay_watch& operator=(const no_delay_watch&) = delete;

  // Ends the watch; what it saw stays.
  void stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  // Peer port -> the option was on in some look at the connection.
  std::map<int, bool> seen() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_seen;
  }

private:
  void run() {
    // Bounded: a test ends the watch long before a minute of looks has passed.
    for (int look = 0; look < 600000 && !m_stop; ++look) {
      look_once();
      const timespec pause{0, 100000};
      nanosleep(&pause, nullptr);
    }
  }
  void look_once() {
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
      std::lock_guard<std::mutex> lock(m_mutex);
      bool& seen_on = m_seen[ntohs(peer.sin_port)];
      seen_on = seen_on || on != 0;
    }
    closedir(dir);
  }

  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  std::map<int, bool> m_seen;
  std::thread m_thread;
};

}  // namespace net_test
