// Timed events: order, removal, owners that go, and the wake-up connection ending a long wait.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "net/sockets/event_handler.h"
#include "net/sockets/listen_socket.h"
#include "net/sockets/tcp_socket.h"

namespace {

using namespace sockets;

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
  b.AddEvent(0, 30000);
  a.AddEvent(0, 10000);
  const int dropped = c.AddEvent(0, 20000);
  c.RemoveEvent(dropped);
  {
    recorder gone(h, fired, 4);
    gone.AddEvent(0, 1);
  }
  EXPECT_EQ(h.event_count(), 2u);
  winsock::timeval wait{};
  ASSERT_TRUE(h.GetTimeUntilNextEvent(wait));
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
  unsigned char loopback[16] = {};
  loopback[15] = 1;
  ASSERT_EQ(idle->Bind(loopback, 0, 5), 0);
  h.add(idle.get());
  for (int i = 0; i < 20; ++i) h.select(0, 10000);
  EXPECT_EQ(h.get_count(), 4);  // the listener, the wake-up pair's two ends, and ours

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
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

}  // namespace
