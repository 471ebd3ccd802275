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

// A socket over a datagram descriptor of its own: taken in and waited on, nothing more.
class bare : public socket {
public:
  explicit bare(base_socket_handler& h) : object(h.get_app()), base_socket(h), socket(h) {
    SetSocket(::socket(AF_INET, SOCK_DGRAM, 0));
  }
  void OnSocketOptions(int, int, int, winsock::SOCKET) override {}
  int CloseDescriptor(winsock::SOCKET s) override { return ::close(s); }
  void OnDelete() override { ++deletes; }
  int deletes = 0;
};

TEST(Handler, TheQueueIsTakenInNewestFirstAndADescriptorAlreadyActiveIsDropped) {
  recording_sink sink;
  sink.add_ref();
  socket_handler h(nullptr, &sink);
  std::vector<smart_pointer<bare>> active;
  for (int i = 0; i < 64; ++i) {
    active.emplace_back(adopt_new(new bare(h)));
    h.add(active.back().get());
  }
  h.select(0, 0);
  ASSERT_EQ(h.active_count(), 64u);
  smart_pointer<bare> first(adopt_new(new bare(h))), second(adopt_new(new bare(h))), third(adopt_new(new bare(h)));
  for (bare* b : {first.get(), second.get(), third.get()}) h.add(b);
  h.select(0, 0);
  EXPECT_EQ(sink.count("Select: 64 FD_SETSIZE reached"), 1);
  EXPECT_EQ(h.get_count(), 67);
  // Two places free up: the two sockets queued last get them, the first still waits.
  active[0]->SetCloseAndDelete(true);
  active[1]->SetCloseAndDelete(true);
  h.select(0, 0);
  h.select(0, 0);
  EXPECT_TRUE(h.valid(third.get()));
  EXPECT_TRUE(h.valid(second.get()));
  EXPECT_FALSE(h.valid(first.get()));
  EXPECT_TRUE(h.owns(smart_pointer<base_socket>(first.get())));
  EXPECT_GE(sink.count("FD_SETSIZE reached"), 3);

  // A socket queued under a descriptor that an active socket has is neither taken in nor deleted.
  active[2]->SetCloseAndDelete(true);
  h.select(0, 0);
  smart_pointer<bare> twin(adopt_new(new bare(h)));
  const winsock::SOCKET own = twin->GetSocket();
  twin->SetSocket(active[3]->GetSocket());
  h.add(twin.get());
  h.select(0, 0);
  EXPECT_EQ(sink.count("Attempt to add socket already in controlled queue (fatal)"), 1);
  EXPECT_FALSE(h.owns(smart_pointer<base_socket>(twin.get())));
  EXPECT_EQ(twin->deletes, 0);
  EXPECT_TRUE(h.valid(first.get()));  // the place went to the next in the queue
  twin->SetSocket(winsock::INVALID_SOCKET);
  ::close(own);
}

// A failed wait rebuilds the sets: a descriptor closed behind the handler's back, and a socket
// whose descriptor is no longer the one it was taken in under, are dropped; the others go on.
TEST(Handler, AFailedWaitDropsOnlyTheBrokenDescriptors) {
  recording_sink sink;
  sink.add_ref();
  socket_handler h(nullptr, &sink);
  smart_pointer<bare> good(adopt_new(new bare(h))), closed(adopt_new(new bare(h))), moved(adopt_new(new bare(h)));
  for (bare* b : {good.get(), closed.get(), moved.get()}) h.add(b);
  h.select(0, 0);
  ASSERT_EQ(h.active_count(), 3u);
  const winsock::SOCKET replacement = ::socket(AF_INET, SOCK_DGRAM, 0);
  const winsock::SOCKET gone = closed->GetSocket();
  ::close(gone);
  const winsock::SOCKET taken_in_under = moved->GetSocket();
  moved->SetSocket(replacement);
  EXPECT_EQ(h.select(0, 0), -1);
  EXPECT_EQ(sink.count("select: 10038"), 1);
  EXPECT_EQ(sink.count("fd " + std::to_string(gone) + " :: Select: " + std::to_string(gone) + " Bad fd in fd_set (2)"), 1);
  EXPECT_EQ(sink.count("Select: " + std::to_string(taken_in_under) + " Bad fd in fd_set (3)"), 1);
  EXPECT_TRUE(h.valid(good.get()));
  EXPECT_FALSE(h.valid(closed.get()));
  EXPECT_FALSE(h.valid(moved.get()));
  EXPECT_EQ(h.select(0, 0), 0);
  closed->SetSocket(winsock::INVALID_SOCKET);
  ::close(taken_in_under);
}

// Accepts and never reads: what is sent waits in the kernel's buffers and then in the socket's.
const char* const never_reads_script =
    "import socket,sys,time\n"
    "s=socket.socket(); s.bind(('127.0.0.1',0)); s.listen(4)\n"
    "print(s.getsockname()[1]); sys.stdout.close()\n"
    "c,_=s.accept(); c.setsockopt(socket.SOL_SOCKET,socket.SO_RCVBUF,4096); time.sleep(120)\n";

TEST(Closing, AConnectionLingersWhileItsOutputDrainsForFiveSecondsAtMost) {
  moved_clock fake;
  clock_scope scope(&fake);
  net_test::python_peer peer(never_reads_script);
  ASSERT_GT(peer.port(), 0);
  recording_sink sink;
  sink.add_ref();
  socket_handler h(nullptr, &sink);
  smart_pointer<counting_client> c(adopt_new(new counting_client(h)));
  ASSERT_TRUE(c->open(net_test::loopback(peer.port())));
  h.add(c.get());
  for (int i = 0; i < 200 && c->connects == 0; ++i) h.select(0, 10000);
  ASSERT_EQ(c->connects, 1);
  const std::string block(8 << 20, 'q');
  c->write(block.data(), block.size());
  ASSERT_GT(c->GetOutputLength(), 0u);
  c->SetCloseAndDelete(true);
  for (int i = 0; i < 3; ++i) h.select(0, 10000);
  // Said when the linger starts, not in every cycle it lasts.
  EXPECT_EQ(sink.count("Sending all data before closing"), 1);
  EXPECT_TRUE(h.valid(c.get()));
  fake.offset += 5;
  h.select(0, 10000);
  EXPECT_EQ(sink.count("Closing socket while data still left to send (warning)"), 1);
  EXPECT_EQ(h.get_count(), 0);
}

TEST(Closing, ADescriptorInTheCloseListWithoutSocketIsReportedOnceAndDropped) {
  recording_sink sink;
  sink.add_ref();
  socket_handler h(nullptr, &sink);
  h.add_list(1000, LIST_CLOSE, true);
  for (int i = 0; i < 3; ++i) h.select(0, 0);
  EXPECT_EQ(sink.count("GetSocket/handler/8: 1000 Did not find expected socket using file descriptor"), 1);
}

}  // namespace
