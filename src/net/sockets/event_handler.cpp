// Timed events and their wake-up connection.
#include "net/sockets/event_handler.h"

#include <atomic>

#include "net/sockets/engine_clock.h"
#include "net/sockets/listen_socket.h"
#include "net/sockets/tcp_socket.h"

namespace sockets {

namespace {

// Shared by all handlers in the process, so two handlers do not give out the same id; the first id
// is 1.
std::atomic<int> g_next_event_id{0};

}  // namespace

// The handler's list holds raw owner pointers, so a dying owner takes its events out. The flag
// skips this once the handler itself has gone.
IEventOwner::~IEventOwner() {
  if (!handler_invalid) event_handler->ClearEvents(this);
}

int IEventOwner::AddEvent(long seconds, long microseconds) { return event_handler->AddEvent(this, seconds, microseconds); }
void IEventOwner::ClearEvents() { event_handler->ClearEvents(this); }
void IEventOwner::RemoveEvent(int id) { event_handler->RemoveEvent(this, id); }

EventHandler::EventHandler(quelm::application* app, log_sink* sink)
    : object(app), base_socket_handler(app, sink), socket_handler(app, sink) {}

EventHandler::~EventHandler() {
  for (event& e : events) e.owner->SetHandlerInvalid();
  events.clear();
}

bool EventHandler::GetTimeUntilNextEvent(winsock::timeval& out) {
  if (events.empty()) return false;
  std::int64_t left = events.front().due - clock().microseconds();
  // An overdue event gives a wait of one microsecond, not a zero or negative one. Otherwise
  // 2500000 left becomes 2 seconds and 500000 microseconds.
  if (left <= 0) left = 1;
  out.tv_sec = static_cast<std::int32_t>(left / 1000000);
  out.tv_usec = static_cast<std::int32_t>(left % 1000000);
  return true;
}

void EventHandler::CheckEvents() {
  // Read once for the whole pass: an event that OnEvent adds with no delay is due at this time or
  // later, so it waits for the next pass and cannot keep this loop running.
  const std::int64_t now = clock().microseconds();
  while (!events.empty() && events.front().due < now) {
    // A copy, because OnEvent may add or remove events and so change or destroy the front entry.
    const event first = events.front();
    auto* socket_owner = dynamic_cast<base_socket*>(first.owner);
    // An owner that is also a socket is called only while the handler still accepts it as valid;
    // otherwise its event is dropped uncalled.
    if (socket_owner == nullptr || valid(socket_owner)) first.owner->OnEvent(first.id);
    // Looked up again by id, since OnEvent may have put another event in front or removed this one
    // already.
    for (auto it = events.begin(); it != events.end(); ++it) {
      if (it->id != first.id) continue;
      events.erase(it);
      break;
    }
  }
}

int EventHandler::AddEvent(IEventOwner* owner, long seconds, long microseconds) {
  const event e{owner, clock().microseconds() + static_cast<std::int64_t>(seconds) * 1000000 + microseconds,
                ++g_next_event_id};
  // Keeps the list sorted by due time, which lets the other methods look at the front alone. Among
  // equal times the newest goes first.
  auto at = events.begin();
  while (at != events.end() && at->due < e.due) ++at;
  events.insert(at, e);
  // Traffic on the loopback connection ends a wait that began with a later deadline, so that
  // EventLoop works out a new one.
  if (trigger_socket.is_set() && trigger_socket->GetSocket() != winsock::INVALID_SOCKET) trigger_socket->write("\n", 1);
  return e.id;
}

void EventHandler::ClearEvents(IEventOwner* owner) {
  events.remove_if([owner](const event& e) { return e.owner == owner; });
}

void EventHandler::RemoveEvent(IEventOwner* owner, int id) {
  for (auto it = events.begin(); it != events.end(); ++it) {
    // Owner and id must both match, so one owner cannot remove another's event; an unknown id
    // changes nothing.
    if (it->owner != owner || it->id != id) continue;
    events.erase(it);
    return;
  }
}

void EventHandler::EventLoop() {
  // Tested between waits, so SetQuit takes effect once the current select returns.
  while (!quit) {
    winsock::timeval wait{};
    if (GetTimeUntilNextEvent(wait)) {
      select(&wait);
      CheckEvents();
    } else {
      select();
    }
  }
}

void EventHandler::add(base_socket* p) {
  if (!trigger_made) {
    // Made once: a handler that cannot have it waits for its events without being woken early.
    trigger_made = true;
    smart_pointer<listen_socket<tcp_socket>> listener(adopt_new(new listen_socket<tcp_socket>(*this)));
    listener->SetDeleteByHandler();
    if (listener->Bind(string("127.0.0.1"), 0, 20) == 0) {
      // The port the system gave (asked for port 0), not the 0 that was asked.
      trigger_port = listener->GetBoundPort();
      socket_handler::add(listener.get());
      smart_pointer<tcp_socket> trigger(adopt_new(new tcp_socket(*this)));
      trigger->SetDeleteByHandler();
      trigger->SetConnectTimeout(5);
      trigger->SetConnectionRetry(-1);
      trigger->SetReconnect(true);
      const unsigned char loopback[4] = {127, 0, 0, 1};
      // If the connection cannot be opened, trigger_socket stays unset and AddEvent skips its
      // wake-up write.
      if (trigger->open(::net::address::ipv4(loopback, trigger_port))) {
        socket_handler::add(trigger.get());
        trigger_socket = trigger;
      }
    }
  }
  socket_handler::add(p);
}

}  // namespace sockets
