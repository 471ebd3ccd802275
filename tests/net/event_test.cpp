// Timed events: order, removal, owners that go, and the wake-up connection ending a long wait.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include "net/sockets/engine_clock.h"
#include "net/sockets/event_handler.h"
#include "net/sockets/listen_socket.h"
#include "net/sockets/tcp_socket.h"

namespace {

using namespace sockets;

// Logs its own tag whatever the event id, so the shared vector shows the firing order across
// owners. The vector is held by reference and must outlive the recorder.
class recorder : public IEventOwner {
public:
  recorder(IEventHandler& h, std::vector<int>& log, int tag) : IEventOwner(h), m_log(log), m_tag(tag) {}
  void OnEvent(int) override { m_log.push_back(m_tag); }

private:
  std::vector<int>& m_log;
  int m_tag;
};

TEST(EventHandler, EventsFireInDueOrderAndRemovedOnesNever) {
  EventHandler h(nullptr);
  std::vector<int> fired;
  recorder a(h, fired, 1), b(h, fired, 2), c(h, fired, 3);
  // Added out of order on purpose: b is due after 30 ms and a after 10 ms, so the log must read 1,
  // 2.
  b.AddEvent(0, 30000);
  a.AddEvent(0, 10000);
  const int dropped = c.AddEvent(0, 20000);
  c.RemoveEvent(dropped);
  {
    recorder gone(h, fired, 4);
    // The owner is destroyed with this event pending, and the event goes with it. Of four added,
    // one is removed and one loses its owner, which leaves two.
    gone.AddEvent(0, 1);
  }
  EXPECT_EQ(h.event_count(), 2u);
  winsock::timeval wait{};
  ASSERT_TRUE(h.GetTimeUntilNextEvent(wait));
  // The wait is measured to the earliest event, the one due after 10 ms, though it was added
  // second.
  EXPECT_LE(wait.tv_usec, 10000);
  for (int i = 0; i < 100 && fired.size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    h.CheckEvents();
  }
  EXPECT_EQ(fired, (std::vector<int>{1, 2}));
  EXPECT_FALSE(h.GetTimeUntilNextEvent(wait));
}

TEST(EventHandler, TheWakeUpConnectionUsesTheBoundPortAndEndsTheLoop) {
  EventHandler h(nullptr);
  // Any socket added first builds the loopback connection.
  smart_pointer<listen_socket<tcp_socket>> idle(adopt_new(new listen_socket<tcp_socket>(h)));
  // Sixteen bytes with a final 1 form the IPv6 loopback address.
  unsigned char loopback[16] = {};
  loopback[15] = 1;
  ASSERT_EQ(idle->Bind(loopback, 0, 5), 0);
  h.add(idle.get());
  for (int i = 0; i < 20; ++i) h.select(0, 10000);
  EXPECT_EQ(h.get_count(), 4);  // the listener, the wake-up pair's two ends, and ours

  // Quits the loop from inside an event, so EventLoop() returns only if the event is delivered.
  class stopper : public IEventOwner {
  public:
    explicit stopper(EventHandler& eh) : IEventOwner(eh), m_handler(eh) {}
    void OnEvent(int) override { m_handler.SetQuit(true); }

  private:
    EventHandler& m_handler;
  } stop(h);
  const auto start = std::chrono::steady_clock::now();
  stop.AddEvent(0, 50000);
  h.EventLoop();
  // The event is due after 50 ms. The wide bound tolerates a slow machine but still fails a loop
  // that overslept.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST(EventHandler, EventsDueAtOneTimeFireNewestFirst) {
  EventHandler h(nullptr);
  std::vector<int> fired;
  recorder a(h, fired, 1), b(h, fired, 2);
  // One clock reading for both: the engine's clock held still.
  struct still : engine_clock {
    // Overriding microseconds alone is enough because event times are taken from it.
    std::int64_t microseconds() const override { return now; }
    std::int64_t now = 1000000;
  } held;
  const engine_clock* previous = set_clock(&held);
  a.AddEvent(0, 0);
  b.AddEvent(0, 0);
  h.CheckEvents();
  EXPECT_TRUE(fired.empty()) << "due now is not due before now";
  // One microsecond later both events are past due, and the one added last fires first.
  held.now += 1;
  h.CheckEvents();
  // The held clock is a local, so the earlier one must be back before the function ends.
  set_clock(previous);
  EXPECT_EQ(fired, (std::vector<int>{2, 1}));
}

// An owner that is a socket the handler no longer holds is not called.
class socket_owner : public tcp_socket, public IEventOwner {
public:
  explicit socket_owner(EventHandler& h)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h), IEventOwner(h) {}
  void OnEvent(int) override { ++calls; }
  int calls = 0;
};

TEST(EventHandler, AnEventOfASocketTheHandlerNoLongerHoldsIsDropped) {
  EventHandler h(nullptr);
  smart_pointer<socket_owner> owner(adopt_new(new socket_owner(h)));
  // The owner is never added to the handler. Its event is due at once, yet it is discarded without
  // a call and still leaves the count.
  owner->AddEvent(0, 0);
  for (int i = 0; i < 100 && h.event_count() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    h.CheckEvents();
  }
  EXPECT_EQ(owner->calls, 0);
  EXPECT_EQ(h.event_count(), 0u);
}

// The least a socket needs to occupy a place in the handler: a real descriptor, and a way to close
// it.
class bare_socket : public socket {
public:
  explicit bare_socket(base_socket_handler& h) : object(h.get_app()), base_socket(h), socket(h) {
    // The leading :: selects the system call, as the plain name means the base class here.
    SetSocket(::socket(AF_INET, SOCK_DGRAM, 0));
  }
  void OnSocketOptions(int, int, int, winsock::SOCKET) override {}
  int CloseDescriptor(winsock::SOCKET s) override { return ::close(s); }
};

// With the handler full the wake-up connection cannot open: events are still kept and delivered,
// only not early.
TEST(EventHandler, AHandlerWithoutRoomForTheWakeUpConnectionStillKeepsItsEvents) {
  EventHandler h(nullptr);
  std::vector<smart_pointer<bare_socket>> full;
  for (int i = 0; i < 64; ++i) {
    full.emplace_back(adopt_new(new bare_socket(h)));
    // Calls the base class's add, because EventHandler's own would build the wake-up connection
    // while there was still room.
    h.socket_handler::add(full.back().get());
  }
  smart_pointer<bare_socket> one_more(adopt_new(new bare_socket(h)));
  // This first add through EventHandler attempts the wake-up connection when the 64 sockets have
  // already filled the handler.
  h.add(one_more.get());
  h.select(0, 0);
  std::vector<int> fired;
  recorder a(h, fired, 1);
  a.AddEvent(0, 1000);
  a.AddEvent(0, 2000);
  // CheckEvents is called by hand, so delivery does not depend on anything ending a wait early.
  for (int i = 0; i < 100 && fired.size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    h.CheckEvents();
  }
  EXPECT_EQ(fired, (std::vector<int>{1, 1}));
}

}  // namespace
