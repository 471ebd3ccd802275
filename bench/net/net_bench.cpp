// The socket engine as an echo server beside a plain poll(2) echo loop written here, both driven
// on the benchmark's thread by the same non-blocking client: echo throughput over one connection
// (bytes per second) and short connections (one byte each way) per second.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../paired_report.h"
#include "net/sockets/listen_socket.h"
#include "net/sockets/socket_handler.h"
#include "net/sockets/tcp_socket.h"
#include "tests/support/loopback_ports.h"

namespace {

using namespace sockets;

class echo_socket : public tcp_socket {
public:
  explicit echo_socket(base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h) {}
  // Both servers send without Nagle's delay: the engine reads in 16 400-byte steps, and small
  // echoes would otherwise wait for the client's delayed acknowledgement.
  void OnAccept() override { SetTcpNoDelay(true); }
  void OnRawData(const char* bytes, std::size_t n) override { write(bytes, n); }
};

// The engine's side: a handler with a listen socket of echo sockets, one cycle per step.
struct engine_server {
  engine_server() : listener(adopt_new(new listen_socket<echo_socket>(handler))) {
    unsigned char loopback[16] = {AF_INET_W, 0, 0, 0, 127, 0, 0, 1};
    listener->Bind(::net::address(loopback, 16), 128);
    handler.add(listener.get());
    handler.select(0, 0);
    port = listener->GetBoundPort();
  }
  void step() { handler.select(0, 0); }
  int connections() { return handler.get_count() - 1; }
  socket_handler handler{nullptr};
  smart_pointer<listen_socket<echo_socket>> listener;
  int port = 0;
};

// The plain loop: poll, accept, read, write back what the peer did not take yet; reads of
// READ bytes at most (the engine reads 16 400 at a time).
template <std::size_t READ>
struct poll_server {
  poll_server() {
    listener = test_support::listen_loopback(128, &port, SOCK_STREAM | SOCK_NONBLOCK);
  }
  ~poll_server() {
    for (auto& [fd, out] : pending) ::close(fd);
    ::close(listener);
  }
  void step() {
    std::vector<pollfd> fds{{listener, POLLIN, 0}};
    for (auto& [fd, out] : pending) fds.push_back({fd, static_cast<short>(POLLIN | (out.empty() ? 0 : POLLOUT)), 0});
    if (::poll(fds.data(), fds.size(), 0) <= 0) return;
    if (fds[0].revents & POLLIN) {
      for (int c; (c = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;) {
        const int on = 1;
        ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        pending[c];
      }
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
      const int fd = fds[i].fd;
      std::string& out = pending[fd];
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t n = ::recv(fd, buffer, READ, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN)) {
          ::close(fd);
          pending.erase(fd);
          continue;
        }
        if (n > 0) out.append(buffer, static_cast<std::size_t>(n));
      }
      if (!out.empty()) {
        const ssize_t n = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
        if (n > 0) out.erase(0, static_cast<std::size_t>(n));
      }
    }
  }
  int connections() { return static_cast<int>(pending.size()); }
  int listener = -1;
  int port = 0;
  std::map<int, std::string> pending;
  char buffer[READ];
};

int connect_to(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::fcntl(fd, F_SETFL, O_NONBLOCK);
  return fd;
}

constexpr std::size_t bytes_per_iteration = 1 << 20;

template <class SERVER>
void echo_throughput(benchmark::State& state) {
  SERVER server;
  const int fd = connect_to(server.port);
  std::string chunk(65536, 'x');
  std::vector<char> in(65536);
  for (auto _ : state) {
    std::size_t sent = 0, got = 0;
    while (got < bytes_per_iteration) {
      if (sent < bytes_per_iteration) {
        const ssize_t n = ::send(fd, chunk.data(), std::min(chunk.size(), bytes_per_iteration - sent), MSG_NOSIGNAL);
        if (n > 0) sent += static_cast<std::size_t>(n);
      }
      server.step();
      for (ssize_t n; (n = ::recv(fd, in.data(), in.size(), 0)) > 0;) got += static_cast<std::size_t>(n);
    }
  }
  ::close(fd);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes_per_iteration));
}

template <class SERVER>
void short_connections(benchmark::State& state) {
  SERVER server;
  for (auto _ : state) {
    const int fd = connect_to(server.port);
    ::send(fd, "x", 1, MSG_NOSIGNAL);
    char c;
    while (::recv(fd, &c, 1, 0) != 1) server.step();
    ::close(fd);
    // The server side has let the connection go before the next one comes.
    for (int i = 0; i < 10000 && server.connections() > 0; ++i) server.step();
  }
  state.SetItemsProcessed(state.iterations());
}

void ours_echo(benchmark::State& s) { echo_throughput<engine_server>(s); }
void poll_echo(benchmark::State& s) { echo_throughput<poll_server<65536>>(s); }
void poll_echo_same_reads(benchmark::State& s) { echo_throughput<poll_server<16400>>(s); }
void ours_connections(benchmark::State& s) { short_connections<engine_server>(s); }
void poll_connections(benchmark::State& s) { short_connections<poll_server<65536>>(s); }

}  // namespace

BENCHMARK(ours_echo)->Name("ours/echo_1MiB")->Unit(benchmark::kMicrosecond);
BENCHMARK(poll_echo)->Name("poll_loop/echo_1MiB")->Unit(benchmark::kMicrosecond);
BENCHMARK(poll_echo_same_reads)->Name("poll_loop_16400_reads/echo_1MiB")->Unit(benchmark::kMicrosecond);
BENCHMARK(ours_connections)->Name("ours/short_connection")->Unit(benchmark::kMicrosecond);
BENCHMARK(poll_connections)->Name("poll_loop/short_connection")->Unit(benchmark::kMicrosecond);
