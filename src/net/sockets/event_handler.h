// Timed events on a socket handler: owners ask for a call after a delay; the handler's loop waits
// for sockets and for the next event, and a loopback connection wakes a wait when an event comes.
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "net/sockets/socket_handler.h"

namespace sockets {

class IEventHandler;
class tcp_socket;

class IEventOwner {
public:
  explicit IEventOwner(IEventHandler& handler) : event_handler(&handler) {}
  virtual ~IEventOwner();
  virtual void OnEvent(int id) = 0;

  int AddEvent(long seconds, long microseconds);
  void ClearEvents();
  void RemoveEvent(int id);
  IEventHandler& GetEventHandler() { return *event_handler; }
  void SetHandlerInvalid(bool on = true) { handler_invalid = on; }

private:
  IEventHandler* event_handler;
  bool handler_invalid = false;
};

class IEventHandler {
public:
  virtual ~IEventHandler() = default;
  virtual bool GetTimeUntilNextEvent(winsock::timeval& out) = 0;
  virtual void CheckEvents() = 0;
  virtual int AddEvent(IEventOwner* owner, long seconds, long microseconds) = 0;
  virtual void ClearEvents(IEventOwner* owner) = 0;
  virtual void RemoveEvent(IEventOwner* owner, int id) = 0;
};

class EventHandler : public socket_handler, public IEventHandler {
public:
  explicit EventHandler(quelm::application* app = nullptr, log_sink* sink = nullptr);
  ~EventHandler() override;

  bool GetTimeUntilNextEvent(winsock::timeval& out) override;
  void CheckEvents() override;
  int AddEvent(IEventOwner* owner, long seconds, long microseconds) override;
  void ClearEvents(IEventOwner* owner) override;
  void RemoveEvent(IEventOwner* owner, int id) override;

  void SetQuit(bool on = true) { quit = on; }
  void EventLoop();
  void add(base_socket* socket) override;
  std::size_t event_count() const { return events.size(); }

private:
  struct event {
    IEventOwner* owner;
    std::int64_t due;
    int id;
  };

  std::list<event> events;
  bool quit = false;
  // Held while the handler holds it too; none when the wake-up connection could not be made.
  smart_pointer<tcp_socket> trigger_socket;
  std::uint16_t trigger_port = 0;
  bool trigger_made = false;
};

}  // namespace sockets
