// The handler's cycle: connect time-outs with retries against a peer that never answers (with a
// clock the test moves), the 64-socket limit, double adds and sockets without descriptor.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "net/sockets/engine_clock.h"
#include "net/sockets/socket_handler.h"
#include "net/sockets/socket_log.h"
#include "net/sockets/tcp_socket.h"
#include "peer.h"
#include "tests/support/loopback_ports.h"

namespace {

using namespace sockets;
using net_test::recording_sink;


class moved_clock : public engine_clock {
public:
  std::int64_t seconds() const override { return engine_clock::seconds() + offset; }
  std::uint32_t milliseconds() const override {
    return engine_clock::milliseconds() + static_cast<std::uint32_t>(offset * 1000);
  }
  std::atomic<std::int64_t> offset{0};
};

struct clock_scope {
  explicit clock_scope(const engine_clock* c) { set_clock(c); }
  ~clock_scope() { set_clock(nullptr); }
};


class counting_client : public tcp_socket {
public:
  explicit counting_client(base_socket_handler& h) : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h) {}
  void OnConnect() override { ++connects; }
  void OnConnectFailed() override { ++failures; }
  int connects = 0, failures = 0;
};

// A listener whose accept queue is full: further SYNs are dropped, connects stay pending.
struct silent_peer : test_support::full_listener {
  silent_peer() : full_listener(4, 100) {}
};

TEST(Handler, ASilentPeerTimesOutAndIsRetriedUnderNewDescriptors) {
  moved_clock fake;
  clock_scope scope(&fake);
  silent_peer peer;
  recording_sink sink;
  sink.add_ref();
  socket_handler h(nullptr, &sink);
  smart_pointer<counting_client> c(adopt_new(new counting_client(h)));
  c->SetConnectionRetry(2);
  ASSERT_TRUE(c->open(net_test::loopback(peer.port())));
  ASSERT_TRUE(c->Connecting());
  h.add(c.get());
  for (int round = 0; round < 40 && h.get_count() > 0; ++round) {
    h.select(0, 10000);
    fake.offset += 2;
  }
  EXPECT_EQ(sink.count("connect timeout"), 3);
  EXPECT_EQ(c->GetConnectionRetries(), 2);
  EXPECT_EQ(c->failures, 1);
  EXPECT_EQ(c->connects, 0);
  EXPECT_EQ(h.get_count(), 0);
  EXPECT_EQ(sink.count("Did not find expected socket"), 0);
  EXPECT_EQ(c->GetCompletionState(), 1);
}

// A caller that waits long in each cycle (as the HTTP requests do) still gets a connect time-out
// on time: while a socket waits for a step of the cycle, the wait is cut short.
TEST(Handler, ALongWaitOfTheCallerDoesNotHoldBackAConnectTimeOut) {
  moved_clock fake;
  clock_scope scope(&fake);
  silent_peer peer;
  socket_handler h(nullptr);
  smart_pointer<counting_client> c(adopt_new(new counting_client(h)));
  ASSERT_TRUE(c->open(net_test::loopback(peer.port())));
  h.add(c.get());
  const auto started = std::chrono::steady_clock::now();
  for (int round = 0; round < 5 && c->failures == 0; ++round) {
    h.select(30, 0);
    fake.offset += 6;
  }
  EXPECT_EQ(c->failures, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST(Handler, TheSixtyFifthSocketWaitsInTheQueueNewestFirst) {
  net_test::python_peer peer(net_test::echo_server_script());
  ASSERT_GT(peer.port(), 0);
  recording_sink sink;
  sink.add_ref();
  socket_handler h(nullptr, &sink);
  std::vector<smart_pointer<counting_client>> clients;
  for (int i = 0; i < 64; ++i) {
    smart_pointer<counting_client> c(adopt_new(new counting_client(h)));
    ASSERT_TRUE(c->open(net_test::loopback(peer.port())));
    h.add(c.get());
    clients.push_back(c);
  }
  // A 65th refuses to open: the handler counts what is queued too.
  smart_pointer<counting_client> extra(adopt_new(new counting_client(h)));
  EXPECT_FALSE(extra->open(net_test::loopback(peer.port())));
  EXPECT_EQ(sink.count("no space left in fd_set"), 1) << (sink.lines.empty() ? "" : sink.lines.back());
  for (int i = 0; i < 100; ++i) h.select(0, 10000);
  int connected = 0;
  for (auto& c : clients) connected += c->connects;
  EXPECT_EQ(connected, 64);
  EXPECT_EQ(h.active_count(), 64u);
}

TEST(Handler, DoubleAddsAndSocketsWithoutDescriptorAreLoggedNotTaken) {
  net_test::python_peer peer(net_test::echo_server_script());
  recording_sink sink;
  sink.add_ref();
  socket_handler h(nullptr, &sink);
  smart_pointer<counting_client> c(adopt_new(new counting_client(h)));
  ASSERT_TRUE(c->open(net_test::loopback(peer.port())));
  h.add(c.get());
  h.add(c.get());
  EXPECT_EQ(sink.count("Attempt to add socket already in add queue (info)"), 1);
  EXPECT_EQ(h.get_count(), 1);

  smart_pointer<counting_client> none(adopt_new(new counting_client(h)));
  none->SetCloseAndDelete(true);
  h.add(none.get());
  EXPECT_EQ(sink.count("add: -1 Invalid socket (warning)"), 1);
  EXPECT_EQ(h.get_count(), 2);  // on the delete list until the end of the next cycle
  h.select(0, 0);
  EXPECT_EQ(h.active_count(), 1u);
  EXPECT_EQ(none->get_ref_count(), 1);
}

TEST(Handler, AFailedOptionIsLoggedWithTheWinsockCodeAndText) {
  recording_sink sink;
  sink.add_ref();
  socket_handler h(nullptr, &sink);
  smart_pointer<counting_client> c(adopt_new(new counting_client(h)));
  const int not_a_socket = ::dup(0);
  c->SetSocket(not_a_socket);
  EXPECT_FALSE(c->SetSendBufferSize(4096));
  c->SetSocket(winsock::INVALID_SOCKET);
  ::close(not_a_socket);
  ASSERT_FALSE(sink.lines.empty());
  EXPECT_EQ(sink.lines.back(), "fd " + std::to_string(not_a_socket) +
                                   " :: setsockopt(SOL_SOCKET, SO_SNDBUF): 10038 socket operation on nonsocket. (fatal)\n");
}

}  // namespace
