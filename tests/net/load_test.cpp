// Load on one handler: 64 echo connections for ten seconds with every byte back in order and
// the heap steady, and 20 000 short connections served by a listen socket; no descriptor is
// left behind.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "net/sockets/listen_socket.h"
#include "net/sockets/socket_handler.h"
#include "net/sockets/tcp_socket.h"
#include "peer.h"

namespace {

using namespace sockets;

// Two load tests drive one socket_handler from the test's own thread, calling select in a loop
// between batches of work. The echo test keeps what each client wrote and what came back, and
// trims the matching front of both; the listen test lets short_reply objects answer plain
// non-blocking sockets. Each counts descriptors before its handler is made and again after the
// handler's scope has closed, so everything that holds a socket must be gone by then.
int open_descriptors() {
  int n = 0;
  // The count takes in ".", ".." and the descriptor opendir holds itself. Both counts of a test
  // carry the same surplus, and only their equality matters.
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++n;
    closedir(d);
  }
  return n;
}

class checker : public tcp_socket {
public:
  // The upper bases are virtual, so this most derived class has to construct them itself.
  explicit checker(base_socket_handler& h) : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h) {}
  void OnRawData(const char* bytes, std::size_t n) override { got.append(bytes, n); }
  // Bytes written but not yet matched, and bytes received but not yet compared.
  std::string sent, got;
};

#if defined(__SANITIZE_ADDRESS__)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

// Bytes the program holds on its heap now (the sanitizer's count when it runs under one).
std::size_t live_heap_bytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

TEST(Load, SixtyFourEchoConnectionsForTenSecondsGetEveryByteBackInOrderInSteadyMemory) {
  net_test::python_peer peer(net_test::echo_server_script());
  ASSERT_GT(peer.port(), 0);
  const int before = open_descriptors();
  {
    socket_handler h(nullptr);
    // Declared after the handler, so these references are released before it is destroyed.
    std::vector<smart_pointer<checker>> clients;
    for (int i = 0; i < 64; ++i) {
      smart_pointer<checker> c(adopt_new(new checker(h)));
      ASSERT_TRUE(c->open(net_test::loopback(peer.port())));
      h.add(c.get());
      clients.push_back(c);
    }
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::steady_clock::now() - start; };
    std::size_t heap_after_warm_up = 0;
    std::uint64_t total = 0;
    for (int round = 0; elapsed() < std::chrono::seconds(10); ++round) {
      for (int i = 0; i < 64; ++i) {
        checker& c = *clients[i];
        // At most 64 kB in flight per connection; what came back is checked and let go.
        const std::size_t back = std::min(c.got.size(), c.sent.size());
        // With 1000 bytes sent and 700 back, 700 are compared and cut from both strings, and 300
        // stay in sent for a later round.
        ASSERT_EQ(c.got.compare(0, back, c.sent, 0, back), 0) << "connection " << i;
        c.got.erase(0, back);
        c.sent.erase(0, back);
        // Tested before the append, so sent can reach 65536 + 3830 bytes: the longest chunk is
        // 1000 + 37 * 63 + 499.
        if (c.sent.size() > 65536) continue;
        std::string chunk(1000 + 37 * i + round % 500, '\0');
        // The letter depends on connection, round and position, so swapped or foreign bytes show:
        // connection 1, round 2, position 0 gives 'd'.
        for (std::size_t k = 0; k < chunk.size(); ++k) chunk[k] = static_cast<char>('a' + (i + round + k) % 26);
        c.write(chunk.data(), chunk.size());
        c.sent += chunk;
        total += chunk.size();
      }
      h.select(0, 2000);
      if (heap_after_warm_up == 0 && elapsed() > std::chrono::seconds(2)) heap_after_warm_up = live_heap_bytes();
    }
    auto done = [&] {
      for (auto& c : clients)
        if (c->got.size() < c->sent.size()) return false;
      return true;
    };
    // Nothing more is written, so this drains what is in flight. The bound turns a lost byte into
    // a failed comparison, not a hang.
    for (int i = 0; i < 2000 && !done(); ++i) h.select(0, 5000);
    for (auto& c : clients) EXPECT_TRUE(c->got == c->sent);
    EXPECT_GT(total, 10u * 1024 * 1024);
    // Memory stays where it was once every connection was running.
    EXPECT_LT(live_heap_bytes(), heap_after_warm_up + 8u * 1024 * 1024);
    for (auto& c : clients) c->SetCloseAndDelete(true);
    for (int i = 0; i < 400 && h.get_count() > 0; ++i) h.select(0, 5000);
    EXPECT_EQ(h.get_count(), 0);
  }
  EXPECT_EQ(open_descriptors(), before);
}

class short_reply : public tcp_socket {
public:
  explicit short_reply(base_socket_handler& h) : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h) {}
  void OnAccept() override {
    // The client counts as answered only if these three bytes go out before the requested close.
    write("ok\n", 3);
    SetCloseAndDelete(true);
  }
};

TEST(Load, AListenSocketServesTwentyThousandShortConnectionsWithoutLeaks) {
  const int before = open_descriptors();
  {
    socket_handler h(nullptr);
    smart_pointer<listen_socket<short_reply>> l(adopt_new(new listen_socket<short_reply>(h)));
    ASSERT_EQ(l->Bind(net_test::loopback(0), 64), 0);
    const int port = l->GetBoundPort();
    h.add(l.get());
    int answered = 0;
    const int total = 20000;
    for (int n = 0; n < total;) {
      // Clients in batches from plain sockets of the test.
      std::vector<int> batch;
      for (int k = 0; k < 32 && n < total; ++k, ++n) {
        // Server and clients share this thread: a blocking recv would wait for a reply that only a
        // later select can produce.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        batch.push_back(fd);
      }
      std::vector<bool> read_done(batch.size(), false);
      for (int cycle = 0; cycle < 400; ++cycle) {
        h.select(0, 2000);
        bool all = true;
        for (std::size_t k = 0; k < batch.size(); ++k) {
          if (read_done[k]) continue;
          char buffer[8];
          const ssize_t r = ::recv(batch[k], buffer, sizeof buffer, 0);
          // While nothing has arrived recv gives -1 and the client is tried again next cycle;
          // read_done keeps it from being counted twice.
          if (r == 3 && std::string(buffer, 3) == "ok\n") {
            read_done[k] = true;
            ++answered;
          } else {
            all = false;
          }
        }
        if (all) break;
      }
      for (int fd : batch) ::close(fd);
    }
    EXPECT_EQ(answered, total);
    // The listen socket itself stays in the handler, so the count settles at 1, not 0.
    for (int i = 0; i < 200 && h.get_count() > 1; ++i) h.select(0, 5000);
    EXPECT_EQ(h.get_count(), 1);
  }
  EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
