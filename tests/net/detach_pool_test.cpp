// Detached sockets on threads of their own, the session's pool of idle client connections,
// triggers between sockets and the blocking stream over one socket.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "net/sockets/engine_clock.h"
#include "net/sockets/listen_socket.h"
#include "net/sockets/pool_socket.h"
#include "net/sockets/socket_handler.h"
#include "net/sockets/socket_thread.h"
#include "net/sockets/sync_socket_handler.h"
#include "net/sockets/tcp_socket.h"
#include "object_model/exception/exception.h"
#include "peer.h"
#include "quelm/session.h"
#include "quelm/session_sockets.h"

namespace detach_pool_test {

using namespace sockets;
using net_test::recording_sink;

// The engine's real clock plus an offset in whole seconds, so a test can age a connection without
// sleeping. Seconds and milliseconds move together, so code that reads either one sees the same
// shift.
class shifted_clock : public engine_clock {
public:
  std::int64_t seconds() const override { return engine_clock::seconds() + offset; }
  std::uint32_t milliseconds() const override {
    // The product is cut to 32 bits, so the sum wraps like a plain millisecond counter. An offset
    // of 31 adds 31000.
    return engine_clock::milliseconds() + static_cast<std::uint32_t>(offset * 1000);
  }
  std::atomic<std::int64_t> offset{0};
};

// Installs a clock for the life of the scope. The destructor sets null instead of the clock that
// was there before, so these scopes must not be nested, and the clock passed in has to outlive the
// scope.
struct clock_scope {
  explicit clock_scope(const engine_clock* c) { set_clock(c); }
  ~clock_scope() { set_clock(nullptr); }
};

// Returns a blocking loopback descriptor that the caller must close, or -1 when the connect fails.
int connect_plain(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  // With a 5 second limit, recv fails when no answer comes instead of hanging the test run.
  timeval limit{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  return fd;
}

// Counts constructed minus destroyed sockets, including the prototype the listen socket keeps. It
// is atomic because a detached socket is destroyed away from the test's thread.
std::atomic<int> g_line_echoes_alive{0};

// Echoes lines back from the thread it was detached to.
class line_echo : public tcp_socket {
public:
  // The extra initialisers are there because these are virtual bases: the most derived class
  // constructs them, and the arguments tcp_socket would pass to them are ignored.
  explicit line_echo(base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h) {
    SetLineProtocol();
    ++g_line_echoes_alive;
  }
  ~line_echo() override { --g_line_echoes_alive; }
  void OnDetached() override {
    // Remembers the thread that runs this callback, for OnLine to compare with. Until then the id
    // is the default one, which matches no running thread.
    detached_on = std::this_thread::get_id();
    slave = &GetHandler();
  }
  void OnLine(const string& line) override {
    // Going through c_str() ends the text at the first NUL. The suffix reports which thread
    // delivered the line, so "hello" read after the detach comes back as "hello (own thread)".
    const std::string reply = std::string(line.c_str()) + (std::this_thread::get_id() == detached_on ? " (own thread)\n" : " (elsewhere)\n");
    write(reply.data(), reply.size());
  }
  std::atomic<std::thread::id> detached_on{};
  base_socket_handler* slave = nullptr;
};

TEST(Detach, AnAcceptedSocketRunsOnItsOwnThreadWithItsOwnHandlerUntilItCloses) {
  {
    // The inner block destroys the listen socket, and the prototype with it, before the last
    // check, which is how the count can fall from 1 to 0.
    socket_handler h(nullptr);
    smart_pointer<listen_socket<line_echo>> l(adopt_new(new listen_socket<line_echo>(h)));
    // Port 0 lets the system choose a free port; GetBoundPort tells the client which one it was.
    ASSERT_EQ(l->Bind(net_test::loopback(0), 8), 0);
    l->SetDetachAccepted();
    h.add(l.get());
    h.select(0, 0);
    const int fd = connect_plain(l->GetBoundPort());
    ASSERT_GE(fd, 0);
    // The count reaches 2 when the accepted socket joins the listener. The loop gives up after 100
    // passes of at most 10 ms each, about a second.
    for (int i = 0; i < 100 && h.get_count() < 2; ++i) h.select(0, 10000);
    auto* accepted = dynamic_cast<line_echo*>(l->last_created());
    ASSERT_NE(accepted, nullptr);
    // Holds the accepted socket while the checks below read through the raw pointer, as another
    // thread may be running it by then.
    smart_pointer<base_socket> keep(accepted);
    for (int i = 0; i < 100 && !accepted->IsDetached(); ++i) h.select(0, 10000);
    // A few more passes give this handler time to drop the socket from its own count after the
    // detach.
    for (int i = 0; i < 10; ++i) h.select(0, 1000);
    EXPECT_TRUE(accepted->IsDetached());
    // The ordinary handler let it go; the thread's handler drives it.
    EXPECT_EQ(h.get_count(), 1);
    EXPECT_NE(accepted->slave, &h);
    EXPECT_EQ(&accepted->GetHandler(), accepted->slave);
    EXPECT_TRUE(accepted->GetHandler().is_slave());
    EXPECT_NE(accepted->detached_on.load(), std::this_thread::get_id());
    // Detaching twice is refused.
    EXPECT_FALSE(accepted->Detach());
    // The reference must go before the wait for the count further down, or the socket would stay
    // alive and the count would remain at 2. The raw pointer is not used after this.
    keep.release();
    ASSERT_EQ(::send(fd, "hello\n", 6, 0), 6);
    char reply[64] = {};
    std::string got;
    // The reply can arrive in pieces, so it is gathered up to the newline. End of stream or the
    // receive limit leaves the text short, and the comparison then fails.
    while (got.find('\n') == std::string::npos) {
      const ssize_t n = ::recv(fd, reply, sizeof reply, 0);
      if (n <= 0) break;
      got.append(reply, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, "hello (own thread)\n");
    // The peer's end closes the socket on its thread, and the thread lets it go.
    ::close(fd);
    // What is left is the listen socket's prototype.
    for (int i = 0; i < 400 && g_line_echoes_alive.load() > 1; ++i) usleep(10000);
    EXPECT_EQ(g_line_echoes_alive.load(), 1);
  }
  EXPECT_EQ(g_line_echoes_alive.load(), 0);
}

// The socket is never added to the handler, so this checks the request alone: Detach() returns
// false and records nothing until SetDeleteByHandler() has been called.
TEST(Detach, ASocketTheHandlerDoesNotDeleteIsNotDetached) {
  socket_handler h(nullptr);
  smart_pointer<line_echo> s(adopt_new(new line_echo(h)));
  EXPECT_FALSE(s->Detach());
  EXPECT_FALSE(s->IsDetachRequested());
  s->SetDeleteByHandler();
  EXPECT_TRUE(s->Detach());
  EXPECT_TRUE(s->IsDetachRequested());
}

class echo_client : public tcp_socket {
public:
  explicit echo_client(base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h) {}
  // Stays true once set, so the wait loops can poll it between passes.
  void OnConnect() override { connected_once = true; }
  void OnRawData(const char* bytes, std::size_t n) override { got.append(bytes, n); }
  bool connected_once = false;
  std::string got;
};

// Members are destroyed in reverse order, so the scope uninstalls the clock before the clock
// itself goes. Keep the scope declared after the clock.
struct pool_fixture : ::testing::Test {
  void SetUp() override {
    session = smart_pointer<quelm::session>(adopt_new(new quelm::session()));
    ASSERT_TRUE(session->process_initialize());
    ASSERT_GT(peer.port(), 0);
  }
  std::size_t pool_size() {
    // Takes the pool's mutex itself, so call it without holding that lock.
    std::lock_guard guard(session->get_sockets()->pool_mutex);
    return session->get_sockets()->pool.size();
  }
  // A connected client that asks to keep its connection, closed at `age` seconds.
  winsock::SOCKET close_retained(socket_handler& h, int age, bool lost = false) {
    // The local pointer lets go of the client on return. The descriptor handed back serves for
    // comparison and lookup; the caller does not own it.
    smart_pointer<echo_client> c(adopt_new(new echo_client(h)));
    EXPECT_TRUE(c->open(net_test::loopback(peer.port())));
    c->SetDeleteByHandler();
    h.add(c.get());
    for (int i = 0; i < 200 && !c->connected_once; ++i) h.select(0, 5000);
    EXPECT_TRUE(c->connected_once);
    c->SetRetain();
    if (lost) c->SetLost();
    // Read before the close, while the client still has its descriptor.
    const winsock::SOCKET d = c->GetSocket();
    // The clock moves between the connect and the close, so the connection looks `age` seconds old
    // when the handler decides whether to pool it. The offset goes back to 0 afterwards, so later
    // steps start from real time.
    clock.offset = age;
    c->SetCloseAndDelete();
    // Runs until the handler is empty. A handler that also held another socket would use up all 20
    // passes.
    for (int i = 0; i < 20 && h.get_count() > 0; ++i) h.select(0, 1000);
    clock.offset = 0;
    return d;
  }
  net_test::python_peer peer{net_test::echo_server_script()};
  smart_pointer<quelm::session> session;
  shifted_clock clock;
  clock_scope scope{&clock};
};

TEST_F(pool_fixture, AFreshRetainedConnectionIsPooledOutOfTheSetsAndTakenOverByTheNextOpen) {
  socket_handler h(session.get());
  const winsock::SOCKET d = close_retained(h, 0);
  ASSERT_EQ(pool_size(), 1u);
  EXPECT_EQ(h.get_count(), 0);
  // The flags start as true so that false can only have come from the call.
  bool r = true, w = true, e = true;
  h.get(d, r, w, e);
  EXPECT_FALSE(r || w || e);
  // Another address finds nothing.
  EXPECT_FALSE(h.find_connection(SOCK_STREAM_W, "tcp", net_test::loopback(peer.port() + 1)).is_set());
  // Neither the wrong port nor the wrong protocol uses up the entry, as the size check after them
  // shows.
  EXPECT_FALSE(h.find_connection(SOCK_STREAM_W, "udp", net_test::loopback(peer.port())).is_set());
  EXPECT_EQ(pool_size(), 1u);

  // The direct lookups above do not wait for this switch; it is set here for the open() that
  // follows.
  h.enable_pool(true);
  smart_pointer<echo_client> again(adopt_new(new echo_client(h)));
  ASSERT_TRUE(again->open(net_test::loopback(peer.port())));
  // The same descriptor number, together with the emptied pool, shows that open() took the idle
  // connection over instead of making a new one.
  EXPECT_EQ(again->GetSocket(), d);
  EXPECT_EQ(pool_size(), 0u);
  h.add(again.get());
  for (int i = 0; i < 100 && !again->connected_once; ++i) h.select(0, 5000);
  again->write("ping", 4);
  for (int i = 0; i < 200 && again->got.size() < 4; ++i) h.select(0, 5000);
  EXPECT_EQ(again->got, "ping");
}

TEST_F(pool_fixture, OnlyFreshLiveConnectionsArePooled) {
  struct row {
    int age;
    bool lost;
    std::size_t pooled;
  };
  // The ages stand on either side of the limit: 29 seconds is pooled, 31 is not. The last row is
  // fresh but lost, and is refused for that alone.
  for (const row& r : {row{29, false, 1}, row{31, false, 0}, row{0, true, 0}}) {
    socket_handler h(session.get());
    close_retained(h, r.age, r.lost);
    EXPECT_EQ(pool_size(), r.pooled) << "age " << r.age << " lost " << r.lost;
    // Emptied under the lock so that each row starts from zero; otherwise the second row would
    // still find the first row's connection.
    std::lock_guard guard(session->get_sockets()->pool_mutex);
    session->get_sockets()->pool.clear();
  }
}

TEST_F(pool_fixture, AConnectionTheServerClosedOrThatIdledTooLongIsDroppedNotReused) {
  socket_handler h(session.get());
  close_retained(h, 0);
  // The pool is not enabled on this handler, so the second client opens its own connection and two
  // entries result.
  close_retained(h, 0);
  ASSERT_EQ(pool_size(), 2u);
  // The idle limit passes for both.
  clock.offset = 31;
  // One lookup clears out both stale entries, taking the size from 2 to 0.
  EXPECT_FALSE(h.find_connection(SOCK_STREAM_W, "tcp", net_test::loopback(peer.port())).is_set());
  EXPECT_EQ(pool_size(), 0u);
  clock.offset = 0;

  {
    net_test::python_peer short_lived(net_test::echo_server_script());
    // The steps of close_retained are repeated here because that helper connects to the fixture's
    // peer, and this case needs one it can end.
    smart_pointer<echo_client> c(adopt_new(new echo_client(h)));
    ASSERT_TRUE(c->open(net_test::loopback(short_lived.port())));
    c->SetDeleteByHandler();
    h.add(c.get());
    for (int i = 0; i < 200 && !c->connected_once; ++i) h.select(0, 5000);
    c->SetRetain();
    c->SetCloseAndDelete();
    for (int i = 0; i < 20 && h.get_count() > 0; ++i) h.select(0, 1000);
    ASSERT_EQ(pool_size(), 1u);
    // Taken now, because the port cannot be read from the peer once it is destroyed.
    const ::net::address gone = net_test::loopback(short_lived.port());
    // The peer goes away: its end of stream waits on the idle connection.
    short_lived.~python_peer();
    // A new object is built in the same storage because the destructor runs again at the end of
    // the block and needs a live object there.
    new (&short_lived) net_test::python_peer("import sys\nprint(0)\n");
    // Gives the end of stream time to reach the idle connection before the lookup tests it.
    usleep(200000);
    EXPECT_FALSE(h.find_connection(SOCK_STREAM_W, "tcp", gone).is_set());
    EXPECT_EQ(pool_size(), 0u);
  }
}

// A socket over one end of a socket pair, so that it can sit in the active map.
class pair_socket : public tcp_socket {
public:
  // One end becomes this socket's descriptor. The other stays open until the destructor, so the
  // handler sees no end of stream on the first while the object lives.
  explicit pair_socket(base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h) {
    int fds[2];
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    SetSocket(fds[0]);
    other = fds[1];
    SetDeleteByHandler();
  }
  ~pair_socket() override { ::close(other); }
  void OnTrigger(int id, trigger_data& data) override {
    fired.push_back(id);
    source = data.GetSource();
  }
  void OnTriggerCancelled(int id) override { cancelled.push_back(id); }
  int other;
  std::vector<int> fired, cancelled;
  base_socket* source = nullptr;
};

TEST(Triggers, SubscribersAreCalledWhileSubscribedAndRegisteredAndErasedIdsAreGone) {
  recording_sink sink;
  socket_handler h(nullptr, &sink);
  smart_pointer<pair_socket> src(adopt_new(new pair_socket(h))), a(adopt_new(new pair_socket(h))),
      b(adopt_new(new pair_socket(h)));
  h.add(src.get());
  h.add(a.get());
  h.add(b.get());
  h.select(0, 0);
  const int id = h.trigger_id(src.get());
  EXPECT_EQ(id, 0);
  // Ids count up from 0, and one source may own several.
  EXPECT_EQ(h.trigger_id(src.get()), 1);
  EXPECT_TRUE(h.Subscribe(id, a.get()));
  EXPECT_FALSE(h.Subscribe(id, a.get()));
  EXPECT_TRUE(sink.has("Already subscribed"));
  // A socket subscribes itself through its handler.
  EXPECT_TRUE(b->Subscribe(id));
  EXPECT_FALSE(b->Subscribe(id));
  // Id 1 exists but has no such subscriber, which is reported differently from an unknown id.
  EXPECT_FALSE(h.Unsubscribe(1, a.get()));
  EXPECT_TRUE(sink.has("Not subscribed"));

  trigger_data data;
  h.Trigger(id, data, false);
  EXPECT_EQ(a->fired, std::vector<int>{0});
  EXPECT_EQ(a->source, src.get());
  EXPECT_TRUE(b->Unsubscribe(id));
  h.Trigger(id, data, false);
  EXPECT_EQ(a->fired, (std::vector<int>{0, 0}));
  EXPECT_EQ(b->fired, std::vector<int>{0});
  // A subscriber that left the handler is not called, and holds no subscription after.
  a->SetCloseAndDelete();
  h.select(0, 0);
  ASSERT_FALSE(h.valid(a.get()));
  // Subscribing again works because b had unsubscribed; a is still skipped, having left the
  // handler.
  EXPECT_TRUE(h.Subscribe(id, b.get()));
  // Passing true erases the id after the call. So b reaches two calls, a stays at two, and the
  // three uses of the id that follow each log that it was not found.
  h.Trigger(id, data, true);
  EXPECT_EQ(a->fired.size(), 2u);
  EXPECT_EQ(b->fired.size(), 2u);
  EXPECT_FALSE(h.Subscribe(id, b.get()));
  EXPECT_FALSE(h.Unsubscribe(id, b.get()));
  h.Trigger(id, data);
  EXPECT_EQ(sink.count("Trigger id not found"), 3);
}

TEST(Triggers, ADeletedSourceCancelsEachOfItsIdsForItsSubscribers) {
  socket_handler h(nullptr);
  smart_pointer<pair_socket> listener(adopt_new(new pair_socket(h)));
  h.add(listener.get());
  h.select(0, 0);
  // A source that fails its add goes through the delete list.
  smart_pointer<pair_socket> source(adopt_new(new pair_socket(h)));
  const int first = h.trigger_id(source.get());
  const int second = h.trigger_id(source.get());
  h.Subscribe(first, listener.get());
  h.Subscribe(second, listener.get());
  ::close(source->GetSocket());
  // The real descriptor is closed first, as the socket forgets it here. The invalid one is what
  // makes the add fail.
  source->SetSocket(winsock::INVALID_SOCKET);
  source->SetCloseAndDelete();
  h.add(source.get());
  h.select(0, 0);
  // Both ids are cancelled in the order they were made, and triggering the first afterwards
  // reaches nobody.
  EXPECT_EQ(listener->cancelled, (std::vector<int>{first, second}));
  trigger_data data;
  h.Trigger(first, data);
  EXPECT_TRUE(listener->fired.empty());
}

// Puts received bytes into the read buffer. Tests can also call append directly with no socket,
// which checks the parsing without a network.
class buffered : public sync_socket_handler {
public:
  buffered() : object(nullptr) {}
  void OnRawData(base_socket* s, const char* bytes, std::size_t n) override { append(s, bytes, n); }
};

TEST(SyncSocketHandler, LinesKeepTheirEndsAndLengthPrefixedTextsReadWhole) {
  struct row {
    std::string bytes, line, rest;
  };
  // A run of line ends belongs to the line, so "ab\n\ncd" gives "ab\n\n" and leaves "cd". A NUL
  // also ends a line but is dropped. With no end at all, the whole text is returned. The length 5
  // is given because a string built from the bare literal would stop at the NUL.
  for (const row& r : {row{"ab\r\ncd", "ab\r\n", "cd"}, row{"ab\rcd", "ab\r", "cd"}, row{"ab\n\ncd", "ab\n\n", "cd"},
                       row{std::string("ab\0cd", 5), "ab", "cd"}, row{"abc", "abc", ""}}) {
    buffered b;
    b.append(nullptr, r.bytes.data(), r.bytes.size());
    EXPECT_EQ(b.read_line(), r.line);
    EXPECT_EQ(b.read_all(), r.rest);
  }
  buffered b;
  // Ten bytes: a four-byte length with its high byte first, here 5, then "hello", and one byte
  // more that must stay in the buffer.
  b.append(nullptr, "\0\0\0\5hello!", 10);
  EXPECT_EQ(b.read_length_prefixed(), "hello");
  EXPECT_EQ(b.read_all(), "!");
  // The prefix promises 7 bytes and 3 are there. With no socket attached, the read throws instead
  // of returning a short text.
  b.append(nullptr, "\0\0\0\7abc", 7);
  EXPECT_THROW(b.read_length_prefixed(), simple_exception);
}

class plain_client : public tcp_socket {
public:
  explicit plain_client(base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h) {}
};

TEST(SyncSocketHandler, ReadsWaitForThePeerAndASecondAttachIsRefused) {
  net_test::python_peer peer(net_test::echo_server_script());
  buffered b;
  // The client is built on the handler inside b, the same one the blocking reads depend on to move
  // data.
  smart_pointer<plain_client> c(adopt_new(new plain_client(b.handler())));
  ASSERT_TRUE(c->open(net_test::loopback(peer.port())));
  b.attach(c.get());
  EXPECT_THROW(b.attach(c.get()), simple_exception);
  b.write_length_prefixed("over the wire");
  EXPECT_EQ(b.read_length_prefixed(), "over the wire");
  // Twelve bytes: 5 for the first line, 6 for the second, and a dot. The dot shows the reader that
  // the run of line ends after "lines" is over.
  b.write("two\r\nlines\n.", 12);
  EXPECT_EQ(b.read_line(), "two\r\n");
  EXPECT_EQ(b.read_line(), "lines\n");
  // Lets the handler drop the client before both are destroyed.
  c->SetCloseAndDelete();
  for (int i = 0; i < 20 && b.handler().get_count() > 0; ++i) b.handler().select(0, 1000);
}

}  // namespace detach_pool_test
