// The handler's registration and its select cycle.
#include "net/sockets/socket_handler.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "net/sockets/base_socket.h"
#include "net/sockets/engine_clock.h"
#include "net/sockets/pool_socket.h"
#include "net/sockets/resolv_server.h"
#include "net/sockets/resolv_socket.h"
#include "net/sockets/socket_log.h"
#include "net/sockets/tcp_socket.h"
#include "quelm/session.h"
#include "quelm/session_sockets.h"

namespace sockets {

using namespace winsock;

base_socket_handler::base_socket_handler(quelm::application* app, log_sink* sink) : object(app) {
  m_log_sink = sink;
}

base_socket_handler::~base_socket_handler() {
  try {
    m_log_sink.release();
  } catch (...) {
  }
}

// Passing the sink that is already held returns before the assignment, so the holder never lets go
// of an object it is about to take again.
void base_socket_handler::SetLogSink(log_sink* sink) {
  if (sink == m_log_sink.get()) return;
  m_log_sink = sink;
}

void base_socket_handler::Log(base_socket* socket, const string& user_text, int error_code, const string& error_text,
                              int level) {
  // With no sink set the message is dropped, so the handler's code can log at any point without
  // asking first.
  if (m_log_sink.is_set()) m_log_sink->error(this, socket, user_text, error_code, error_text, level);
}

namespace {

// A TCP socket closes gracefully; any other socket just lets its descriptor go.
void close_connection(base_socket& p) {
  if (auto* tcp = dynamic_cast<tcp_socket*>(&p)) {
    tcp->close();
  } else if (p.GetSocket() != INVALID_SOCKET) {
    p.CloseDescriptor(p.GetSocket());
    // Marked invalid after the close, so a second call finds no descriptor and cannot close a
    // number the system has since given to something else.
    p.SetSocket(INVALID_SOCKET);
  }
}

}  // namespace

socket_handler::socket_handler(quelm::application* app, log_sink* sink)
    : object(app), base_socket_handler(app, sink) {
  defer_create_mutex();
}

// The resolver is stopped first, then the managed sockets are closed, and only then are the lists
// emptied. A close that throws is swallowed so that the remaining sockets still get theirs.
// Sockets still waiting in m_add are marked but not closed here.
socket_handler::~socket_handler() {
  if (m_resolver.is_set()) {
    m_resolver->quit();
    // Its thread sees the request within half a second; waiting keeps its descriptors from
    // outliving the handler.
    m_resolver->wait(duration::milliseconds(3000));
  }
  for (entry& e : m_sockets) {
    try {
      close_connection(*e.second);
    } catch (...) {
    }
    // The mark has to come before the clear below: remove() returns early for a marked socket and
    // so does not walk m_sockets while it is being emptied.
    e.second->SetErasedByHandler();
  }
  m_sockets.clear();
  for (entry& e : m_add) e.second->SetErasedByHandler();
  m_resolver.release();
}

::sockets::sockets* socket_handler::department() {
  // Null without an application or a session, and callers have to allow for it: the pool functions
  // then find and keep nothing, and the address conversions use a net object from elsewhere.
  quelm::session* session = get_app() != nullptr ? get_app()->get_session() : nullptr;
  return session != nullptr ? session->get_sockets() : nullptr;
}

// Subscriptions and the resolve queue are keyed by raw pointers that keep nothing alive, so they
// must go when the socket does. Triggers the socket itself is the source of stay;
// cancel_triggers() ends those.
void socket_handler::forget_socket(base_socket* p) {
  for (auto& [id, subscribers] : m_trigger_dst) subscribers.erase(p);
  m_resolve_q.erase(p);
}

// The key is the descriptor the socket was filed under, which can differ from what GetSocket()
// returns now; rebuild_sets() looks for that difference. The result is a bare pointer, so a caller
// that runs callbacks wraps it in a smart_pointer first.
base_socket* socket_handler::find_in(const socket_map& map, SOCKET s) {
  for (const entry& e : map)
    if (e.first == s) return e.second.get();
  return nullptr;
}

// Stops at the first match, since the erase ends the iterator's validity. Erasing may release the
// last reference to the socket, so a caller that still needs it holds its own.
bool socket_handler::erase_from(socket_map& map, SOCKET s) {
  for (auto it = map.begin(); it != map.end(); ++it) {
    if (it->first != s) continue;
    map.erase(it);
    return true;
  }
  return false;
}

// A number that matches no case ends up at the close list. Time-out changes do not come through
// here from add_list(), because their list and the m_timing flags must change together.
socket_handler::socket_id_list& socket_handler::list_of(int number) {
  switch (number) {
    case LIST_CALLONCONNECT: return m_fds_callonconnect;
    case LIST_DETACH: return m_fds_detach;
    case LIST_TIMEOUT: return m_fds_timeout;
    case LIST_RETRY: return m_fds_retry;
    default: return m_fds_close;
  }
}

namespace {

void drop_all(std::vector<SOCKET>& list, SOCKET s) { list.erase(std::remove(list.begin(), list.end(), s), list.end()); }

bool has(const std::vector<SOCKET>& list, SOCKET s) { return std::find(list.begin(), list.end(), s) != list.end(); }

}  // namespace

// Only queues the socket; take_in() moves it to m_sockets at the start of the next cycle, so
// callbacks may add sockets while the stages run. A socket without a descriptor is not queued: it
// goes to m_delete if it asked to be closed and deleted, and is otherwise left to the caller.
void socket_handler::add(base_socket* p) {
  if (p == nullptr) return;
  if (p->GetSocket() == INVALID_SOCKET) {
    Log(p, "add", -1, "Invalid socket", LOG_LEVEL_WARNING);
    if (p->CloseAndDelete()) m_delete.emplace_back(p);
    return;
  }
  if (find_in(m_add, p->GetSocket()) != nullptr) {
    Log(p, "add", p->GetSocket(), "Attempt to add socket already in add queue", LOG_LEVEL_INFO);
    return;
  }
  // Inserted at the front, where take_in() also takes from: of A and then B added between two
  // cycles, B is taken in first.
  m_add.emplace(m_add.begin(), p->GetSocket(), smart_pointer<base_socket>(p));
  p->SetCompletionState(0);
}

// Raw pointers to the socket are dropped even when the handler has already erased it, so
// forget_socket() runs before the early return. Past that return the socket should be in none of
// the lists; finding it in one is logged, with -1 for m_sockets, -2 for m_add and -3 for m_delete.
void socket_handler::remove(base_socket* p) {
  if (p == nullptr) return;
  forget_socket(p);
  if (p->IsErasedByHandler()) return;
  for (auto it = m_sockets.begin(); it != m_sockets.end(); ++it) {
    if (it->second.get() != p) continue;
    Log(p, "remove", -1, "socket destructor called while still in use", LOG_LEVEL_WARNING);
    m_sockets.erase(it);
    return;
  }
  for (auto it = m_add.begin(); it != m_add.end(); ++it) {
    if (it->second.get() != p) continue;
    Log(p, "remove", -2, "socket destructor called while still in use", LOG_LEVEL_WARNING);
    m_add.erase(it);
    return;
  }
  const auto before = m_delete.size();
  m_delete.erase(std::remove_if(m_delete.begin(), m_delete.end(), [p](auto& q) { return q.get() == p; }),
                 m_delete.end());
  if (m_delete.size() != before) Log(p, "remove", -3, "socket destructor called while still in use", LOG_LEVEL_WARNING);
}

// Compares addresses over all three holders, so a socket still queued or already waiting for
// deletion counts as owned, unlike in valid().
bool socket_handler::owns(const smart_pointer<base_socket>& p) {
  for (const entry& e : m_sockets)
    if (e.second.get() == p.get()) return true;
  for (const entry& e : m_add)
    if (e.second.get() == p.get()) return true;
  for (const auto& q : m_delete)
    if (q.get() == p.get()) return true;
  return false;
}

// Reports the interest kept in the master sets, not the readiness found by the last wait, which is
// in the m_work sets.
void socket_handler::get(SOCKET s, bool& read, bool& write, bool& exception) {
  read = m_rfds.contains(s);
  write = m_wfds.contains(s);
  exception = m_efds.contains(s);
}

// All three interests are replaced together: a false removes what was set before. A change made
// during a callback counts from the next wait, because select() hands the system copies.
void socket_handler::set(SOCKET s, bool read, bool write, bool exception) {
  if (s == INVALID_SOCKET) return;
  if (read) m_rfds.add(s);
  else m_rfds.remove(s);
  if (write) m_wfds.add(s);
  else m_wfds.remove(s);
  if (exception) m_efds.add(s);
  else m_efds.remove(s);
}

// Compares the address without following it, so it may be asked about a pointer whose socket is
// gone. Only m_sockets counts: a socket still in m_add is not valid yet.
bool socket_handler::valid(base_socket* p) {
  for (const entry& e : m_sockets)
    if (e.second.get() == p) return true;
  return false;
}

int socket_handler::get_count() { return static_cast<int>(m_delete.size() + m_add.size() + m_sockets.size()); }

// The entries keep their keys, so the replacement should report the same descriptor as the source;
// rebuild_sets() throws out an entry whose key and socket disagree. Returns 0 when the source is
// in neither map.
int socket_handler::replace(base_socket* source, base_socket* replacement) {
  int replaced = 0;
  for (socket_map* map : {&m_sockets, &m_add}) {
    for (entry& e : *map) {
      if (e.second.get() != source) continue;
      e.second = smart_pointer<base_socket>(replacement);
      ++replaced;
    }
  }
  return replaced;
}

bool socket_handler::ok_to_accept(base_socket*) { return true; }

void socket_handler::add_list(SOCKET s, int list, bool on) {
  if (s == INVALID_SOCKET) return;
  // Time-outs take their own path so that the flag in m_timing stays in step with m_fds_timeout.
  // The other lists are searched before an insert, which keeps each descriptor on them once.
  if (list == LIST_TIMEOUT) {
    if (on) timing_add(s);
    else timing_drop(s);
    return;
  }
  socket_id_list& ids = list_of(list);
  if (on) {
    if (!has(ids, s)) ids.push_back(s);
  } else {
    drop_all(ids, s);
  }
}

// Every connection sets its time-out several times a request: the flag by descriptor answers
// whether it is on the list without a walk through every connection's entry.
bool socket_handler::timing(SOCKET s) const {
  const auto at = static_cast<std::size_t>(s);
  // A negative descriptor would turn into a huge index, so the sign is tested before the table is
  // read. A number past the table's end has never been flagged and counts as not timing.
  return s >= 0 && at < m_timing.size() && m_timing[at] != 0;
}

void socket_handler::timing_add(SOCKET s) {
  if (timing(s)) return;
  const auto at = static_cast<std::size_t>(s);
  // The table grows to the highest descriptor seen: with 64 flags, descriptor 70 makes it 71 long,
  // the new ones 0. It does not shrink when descriptors leave.
  if (at >= m_timing.size()) m_timing.resize(at + 1, 0);
  m_timing[at] = 1;
  m_fds_timeout.push_back(s);
}

void socket_handler::timing_drop(SOCKET s) {
  if (!timing(s)) return;
  m_timing[static_cast<std::size_t>(s)] = 0;
  // The result of find needs no test for end(), because a set flag means the descriptor is on the
  // list exactly once. That holds only while every change to m_fds_timeout goes through
  // timing_add() and timing_drop().
  m_fds_timeout.erase(std::find(m_fds_timeout.begin(), m_fds_timeout.end(), s));
}

namespace {

// An idle connection older than this has likely been dropped by its server.
constexpr std::uint32_t pool_idle_limit_ms = 30000;

}  // namespace

// Walks the pool under its lock, takes out expired entries on the way and returns the first one
// that matches type, protocol and address and still passes its probe. The connection leaves the
// pool with the call, so no two callers get the same one. Empty when there is no department or no
// match.
smart_pointer<base_socket> socket_handler::find_connection(int type, const string& protocol,
                                                           const ::net::address& address) {
  ::sockets::sockets* owner = department();
  if (owner == nullptr) return {};
  std::vector<smart_pointer<base_socket>> stale;  // closed after the lock is released
  smart_pointer<base_socket> found;
  {
    std::lock_guard guard(owner->pool_mutex);
    const std::uint32_t now = clock().milliseconds();
    for (auto it = owner->pool.begin(); it != owner->pool.end();) {
      auto* pooled = dynamic_cast<pool_socket*>(it->second.get());
      if (pooled == nullptr) {
        ++it;
        continue;
      }
      // The limit itself already counts as expired: an entry idle for 29999 ms can still be used,
      // one at 30000 ms cannot. Expiry is tested before the match, so entries for other addresses
      // are weeded out too, as far as the walk gets.
      if (now - pooled->pooled_tick() >= pool_idle_limit_ms) {
        stale.push_back(std::move(it->second));
        it = owner->pool.erase(it);
        continue;
      }
      if (pooled->GetSocketType() != type || !(pooled->GetSocketProtocol() == protocol) ||
          !pooled->GetClientRemoteAddress().is_equal(address)) {
        ++it;
        continue;
      }
      // Moved out before the erase, because the raw pointer pooled is still used for the probe
      // below and would dangle once the pool's reference was gone.
      smart_pointer<base_socket> taken = std::move(it->second);
      it = owner->pool.erase(it);
      // The server may have closed the idle connection meanwhile.
      if (!pooled->probe()) {
        stale.push_back(std::move(taken));
        continue;
      }
      if (pooled->IsClient() && pooled->IsPoolable()) pooled->SetRetain();
      found = std::move(taken);
      break;
    }
  }
  return found;
}

// Files the connection under its descriptor in a new pool_socket made from p. False means there is
// no department to hold it, and closing() then closes the connection as usual.
bool socket_handler::pool_connection(base_socket& p, SOCKET d) {
  ::sockets::sockets* owner = department();
  if (owner == nullptr) return false;
  // Declared ahead of the guard and so destroyed after it: a replaced entry is let go only once
  // the pool is unlocked.
  smart_pointer<base_socket> previous;
  std::lock_guard guard(owner->pool_mutex);
  smart_pointer<pool_socket> pooled(adopt_new(new pool_socket(*this, p)));
  pooled->SetDeleteByHandler();
  // Nobody watches an idle connection: left in the sets, its end of stream would wake every wait.
  set(d, false, false, false);
  const auto key = static_cast<std::uint32_t>(pooled->GetSocket());
  for (auto it = owner->pool.begin(); it != owner->pool.end(); ++it) {
    if (it->first != key) continue;
    previous = std::move(it->second);
    owner->pool.erase(it);
    break;
  }
  owner->pool.emplace(owner->pool.begin(), key, smart_pointer<base_socket>(pooled.get()));
  // closing() calls this for a socket whose close-and-delete flag is set; an entry that carried
  // the flag along would be closed as soon as a handler took it in again.
  if (pooled->CloseAndDelete()) pooled->SetCloseAndDelete(false);
  return true;
}

// Moves sockets that asked for a thread of their own out of this cycle. A slave handler does none
// of this. The loop runs over a copy because forget_descriptor() edits m_fds_detach.
void socket_handler::detaching() {
  if (m_slave || m_fds_detach.empty()) return;
  const socket_id_list copy = m_fds_detach;
  for (const SOCKET d : copy) {
    // This reference keeps the socket alive through forget_descriptor(), which erases the one held
    // by m_sockets.
    smart_pointer<base_socket> p(find_in(m_sockets, d));
    if (!p.is_set() || !p->IsDetach()) continue;
    if (p->GetSocket() != INVALID_SOCKET) {
      set(d, false, false, false);
      try {
        p->StartDetachedThread();
      } catch (...) {
      }
    }
    // Every trace of d goes now, not in the erase stage: the socket's thread may close d at
    // once, and a descriptor opened later in this cycle under the same number is another socket.
    forget_socket(p.get());
    forget_descriptor(d);
  }
}

bool socket_handler::set_socks4_host(const string& host) {
  std::uint32_t address = 0;
  bool converted;
  if (::sockets::sockets* owner = department()) {
    converted = owner->net().convert(address, host);
  } else {
    converted = net::of_current_thread().convert(address, host);
  }
  // Written only after a successful conversion, so a host that cannot be converted leaves the
  // earlier address in force.
  if (converted) socks4_host = address;
  return converted;
}

void socket_handler::enable_resolver(std::uint16_t port) {
  // A second call changes nothing, not even the port, so start_resolve() keeps connecting to the
  // port the running resolver was created with.
  if (m_resolver.is_set()) return;
  m_resolver_port = port;
  m_resolver = smart_pointer<resolv_server>(adopt_new(new resolv_server(get_app(), port)));
}

bool socket_handler::resolver_ready() { return m_resolver.is_set() && m_resolver->ready(); }

bool socket_handler::resolving(base_socket* p) { return m_resolve_q.find(p) != m_resolve_q.end(); }

// Shared end of the Resolve calls: numbers the request, connects the new socket to the resolver on
// the loopback address and queues it like any other socket. The object in created must be a
// resolv_socket, since the cast's result is used untested. The id is returned before any answer
// can arrive.
int socket_handler::start_resolve(base_socket* requester, smart_pointer<base_socket> created) {
  auto* resolver = dynamic_cast<resolv_socket*>(created.get());
  const int id = ++m_resolv_id;
  resolver->SetId(id);
  resolver->SetDeleteByHandler();
  std::uint32_t loopback = 0;
  bool converted;
  if (::sockets::sockets* owner = department()) {
    converted = owner->net().convert(loopback, "127.0.0.1");
  } else {
    net resolver_net;
    converted = resolver_net.convert(loopback, "127.0.0.1");
  }
  if (!converted || !resolver->open(::net::address::ipv4(&loopback, m_resolver_port), true)) {
    // A failed connect is only logged. The steps below still run, and add() deals with a socket
    // that has no descriptor.
    Log(resolver, "Resolve", -1, "Can't connect to local resolve server", LOG_LEVEL_FATAL);
  }
  add(resolver);
  // Makes resolving() true for the requester. The key is a raw pointer, which forget_socket()
  // removes when the requester goes.
  m_resolve_q[requester] = true;
  return id;
}

int socket_handler::Resolve(base_socket* requester, const unsigned char (&ipv6)[16]) {
  return start_resolve(requester, smart_pointer<base_socket>(adopt_new(new resolv_socket(*this, requester, ipv6))));
}

int socket_handler::Resolve(base_socket* requester, std::uint32_t ipv4) {
  return start_resolve(requester, smart_pointer<base_socket>(adopt_new(new resolv_socket(*this, requester, ipv4))));
}

int socket_handler::Resolve(base_socket* requester, const string& host, std::uint16_t port) {
  return start_resolve(requester,
                       smart_pointer<base_socket>(adopt_new(new resolv_socket(*this, requester, host, port, false))));
}

int socket_handler::Resolve6(base_socket* requester, const string& host, std::uint16_t port) {
  return start_resolve(requester,
                       smart_pointer<base_socket>(adopt_new(new resolv_socket(*this, requester, host, port, true))));
}

int socket_handler::trigger_id(base_socket* source) {
  const int id = m_next_trigger_id++;
  // The source is held by reference until Trigger() is called with erase or cancel_triggers()
  // runs.
  m_trigger_src[static_cast<unsigned>(id)] = smart_pointer<base_socket>(source);
  return id;
}

// Needs an id from trigger_id() that is still registered. The destination is stored as a raw
// pointer, so subscribing does not keep a socket alive. An unknown id and a repeated subscription
// are both logged and answered with false.
bool socket_handler::Subscribe(int id, base_socket* destination) {
  const auto key = static_cast<unsigned>(id);
  if (m_trigger_src.find(key) == m_trigger_src.end()) {
    Log(destination, "Subscribe", id, "Trigger id not found", LOG_LEVEL_INFO);
    return false;
  }
  auto& subscribers = m_trigger_dst[key];
  if (subscribers.find(destination) != subscribers.end()) {
    Log(destination, "Subscribe", id, "Already subscribed", LOG_LEVEL_INFO);
    return false;
  }
  subscribers[destination] = true;
  return true;
}

bool socket_handler::Unsubscribe(int id, base_socket* destination) {
  const auto key = static_cast<unsigned>(id);
  if (m_trigger_src.find(key) == m_trigger_src.end()) {
    Log(destination, "Unsubscribe", id, "Trigger id not found", LOG_LEVEL_INFO);
    return false;
  }
  auto found = m_trigger_dst.find(key);
  // Erase returns how many entries went, so 0 means the destination was not subscribed and falls
  // through to the log line.
  if (found != m_trigger_dst.end() && found->second.erase(destination) != 0) return true;
  Log(destination, "Unsubscribe", id, "Not subscribed", LOG_LEVEL_INFO);
  return false;
}

void socket_handler::Trigger(int id, trigger_data& data, bool erase) {
  const auto key = static_cast<unsigned>(id);
  auto source = m_trigger_src.find(key);
  if (source == m_trigger_src.end()) {
    Log(nullptr, "Trigger", id, "Trigger id not found", LOG_LEVEL_INFO);
    return;
  }
  data.SetSource(source->second.get());
  // Collected before the first call because OnTrigger may subscribe or unsubscribe, which would
  // upset a walk over the map itself.
  std::vector<base_socket*> subscribers;
  if (auto found = m_trigger_dst.find(key); found != m_trigger_dst.end())
    for (const auto& [p, on] : found->second) subscribers.push_back(p);
  for (base_socket* p : subscribers) {
    // Asked by address first: a subscriber that is gone is never touched.
    if (!valid(p)) continue;
    smart_pointer<base_socket> hold(p);
    p->OnTrigger(id, data);
  }
  // After this the id is dead: a later Trigger, Subscribe or Unsubscribe with it reports that the
  // id was not found.
  if (erase) {
    m_trigger_src.erase(key);
    m_trigger_dst.erase(key);
  }
}

// Handles one trigger of this source per pass and searches again from the start, since the
// callbacks and the erase can both invalidate iterators. Every pass removes the id it found, so
// the loop ends when the source has none left.
void socket_handler::cancel_triggers(base_socket* source) {
  for (;;) {
    auto it = std::find_if(m_trigger_src.begin(), m_trigger_src.end(),
                           [source](const auto& e) { return e.second.get() == source; });
    if (it == m_trigger_src.end()) return;
    const unsigned id = it->first;
    std::vector<base_socket*> subscribers;
    if (auto found = m_trigger_dst.find(id); found != m_trigger_dst.end())
      for (const auto& [p, on] : found->second) subscribers.push_back(p);
    for (base_socket* p : subscribers)
      if (valid(p)) p->OnTriggerCancelled(static_cast<int>(id));
    m_trigger_src.erase(id);
    m_trigger_dst.erase(id);
  }
}

bool socket_handler::housekeeping_pending() const {
  // The detach list counts only outside a slave handler. detaching() does nothing in a slave, so
  // an entry there would never be cleared and would keep the waits short for good.
  return !m_fds_callonconnect.empty() || (!m_slave && !m_fds_detach.empty()) || !m_fds_timeout.empty() ||
         !m_fds_retry.empty() || !m_fds_close.empty() || !m_fds_erase.empty();
}

// Polls every 200 ms while a stage has work waiting; otherwise a null time-out lets the wait last
// until a descriptor becomes ready.
int socket_handler::select() {
  if (housekeeping_pending()) return select(0, 200000);
  return select(nullptr);
}

int socket_handler::select(long seconds, long microseconds) {
  winsock::timeval wait{static_cast<std::int32_t>(seconds), static_cast<std::int32_t>(microseconds)};
  return select(&wait);
}

// Runs before the master sets are copied, so a socket added in the last cycle is part of the
// coming wait. At FD_SETSIZE_W sockets the rest stay queued in m_add until others have left.
void socket_handler::take_in() {
  while (!m_add.empty()) {
    if (m_sockets.size() >= static_cast<std::size_t>(FD_SETSIZE_W)) {
      Log(nullptr, "Select", static_cast<int>(m_sockets.size()), "FD_SETSIZE reached", LOG_LEVEL_WARNING);
      break;
    }
    entry taken = std::move(m_add.front());
    m_add.erase(m_add.begin());
    base_socket* p = taken.second.get();
    if (find_in(m_sockets, p->GetSocket()) != nullptr) {
      Log(p, "add", p->GetSocket(), "Attempt to add socket already in controlled queue", LOG_LEVEL_FATAL);
      // The duplicate has already left m_add, so the queue's reference to it ends here and the
      // entry already managed stays as it is.
      continue;
    }
    const SOCKET s = p->GetSocket();
    if (p->CloseAndDelete()) {
      Log(p, "add", s, "Trying to add socket with SetCloseAndDelete() true", LOG_LEVEL_WARNING);
      // Already due to close: it gets no interest in any set, but sits in m_sockets and on the
      // close list, where closing() finds it later in the same cycle.
      m_sockets.emplace(m_sockets.begin(), s, taken.second);
      m_fds.push_back(s);
      add_list(s, LIST_CLOSE, true);
      continue;
    }
    auto* stream = dynamic_cast<stream_socket*>(p);
    if (stream != nullptr && stream->Connecting()) {
      set(s, false, true);
    } else {
      auto* tcp = dynamic_cast<tcp_socket*>(p);
      // A connection from the pool is reported from OnWrite; other connects that completed at
      // once are reported by the connect-completion stage (write interest with nothing to write
      // would wake every wait).
      const bool bWrite = tcp != nullptr && (tcp->GetOutputLength() != 0 || (tcp->CallOnConnect() && tcp->IsFromPool()));
      set(s, !p->IsDisableRead(), bWrite);
    }
    // The wait takes one more than the highest descriptor: taking in descriptor 12 makes this at
    // least 13. It only grows here; select() works it out afresh after an erase.
    m_maxsock = std::max(m_maxsock, s + 1);
    m_sockets.emplace(m_sockets.begin(), s, taken.second);
    // Only descriptors in m_fds are dispatched. A slave handler lists its detached sockets and any
    // other handler those not detached; the rest are managed without being served.
    if (p->IsDetach() == m_slave) m_fds.push_back(s);
  }
}

// After a failed wait, tries each descriptor alone to find the broken ones. Those go to
// m_fds_erase, as do sockets whose key no longer fits or that are in no set, and the others keep
// their interests. Since new sets replace the old, a descriptor without a socket vanishes as well.
void socket_handler::rebuild_sets() {
  winsock::fd_set rfds, wfds, efds;
  for (entry& e : m_sockets) {
    const SOCKET d = e.first;
    base_socket* p = e.second.get();
    try {
      if (d != p->GetSocket()) {
        Log(p, "Select", d, "Bad fd in fd_set (3)", LOG_LEVEL_WARNING);
        m_fds_erase.push_back(d);
        continue;
      }
      winsock::fd_set probe;
      probe.add(d);
      // A zero time-out makes the trial call return at once; only its failure matters, not whether
      // the descriptor is readable.
      winsock::timeval zero{0, 0};
      if (winsock::select(d + 1, &probe, nullptr, nullptr, &zero) == SOCKET_ERROR) {
        Log(p, "Select", d, "Bad fd in fd_set (2)", LOG_LEVEL_WARNING);
        m_fds_erase.push_back(d);
        continue;
      }
      bool any = false;
      if (m_rfds.contains(d)) { rfds.add(d); any = true; }
      if (m_wfds.contains(d)) { wfds.add(d); any = true; }
      if (m_efds.contains(d)) { efds.add(d); any = true; }
      if (!any) {
        Log(p, "Select", d, "No fd in fd_set", LOG_LEVEL_WARNING);
        m_fds_erase.push_back(d);
      }
    } catch (...) {
      Log(p, "Select", d, "Bad fd in fd_set (3)", LOG_LEVEL_WARNING);
      m_fds_erase.push_back(d);
    }
  }
  m_rfds = rfds;
  m_wfds = wfds;
  m_efds = efds;
}

// n is the wait's count of ready marks, not of sockets: a descriptor both readable and writable
// counts twice. Each mark handled takes one off, and the walk stops at 0 without visiting the
// remaining sockets.
void socket_handler::dispatch(int& n) {
  // The readiness sets of this wait; callbacks change the master sets and the list freely.
  const socket_id_list active = m_fds;
  // Each descriptor's place in the three sets, by its number (bit 1 read, 2 write, 4 exception):
  // every socket of the list asks all three, and a set is a list to walk.
  enum : unsigned char { ready_read = 1, ready_write = 2, ready_exception = 4 };
  std::vector<unsigned char> ready;
  for (const auto& [set, bit] : {std::pair{&m_work_rfds, ready_read}, std::pair{&m_work_wfds, ready_write},
                                 std::pair{&m_work_efds, ready_exception}})
    for (unsigned k = 0; k < set->fd_count; ++k) {
      const SOCKET d = set->fd_array[k];
      if (d < 0) continue;
      if (static_cast<std::size_t>(d) >= ready.size()) ready.resize(static_cast<std::size_t>(d) + 1);
      // Descriptor 5 in both the read and the write set ends up with 1 | 2 = 3, and both tests
      // below then answer yes.
      ready[static_cast<std::size_t>(d)] |= bit;
    }
  const auto in = [&ready](SOCKET d, unsigned char bit) {
    return d >= 0 && static_cast<std::size_t>(d) < ready.size() && (ready[static_cast<std::size_t>(d)] & bit) != 0;
  };
  for (std::size_t i = 0; i < active.size() && n > 0; ++i) {
    const SOCKET d = active[i];
    if (in(d, ready_read)) {
      // Looked up again for each kind of readiness, because the callback before it may have
      // removed or replaced the socket. The smart_pointer keeps it alive while its own callback
      // runs.
      smart_pointer<base_socket> p(find_in(m_sockets, d));
      if (p.is_set()) {
        // During a TLS handshake, read and write readiness both drive the negotiation; the
        // socket's own OnRead and OnWrite wait until it is over.
        if (p->IsSslNegotiating()) p->SSLNegotiate();
        else p->OnRead();
      } else {
        Log(nullptr, "GetSocket/handler/1", d, "Did not find expected socket using file descriptor",
            LOG_LEVEL_WARNING);
      }
      --n;
    }
    if (in(d, ready_write)) {
      smart_pointer<base_socket> p(find_in(m_sockets, d));
      if (p.is_set()) {
        if (p->IsSslNegotiating()) p->SSLNegotiate();
        else p->OnWrite();
      } else {
        Log(nullptr, "GetSocket/handler/2", d, "Did not find expected socket using file descriptor",
            LOG_LEVEL_WARNING);
      }
      --n;
    }
    if (in(d, ready_exception)) {
      smart_pointer<base_socket> p(find_in(m_sockets, d));
      if (p.is_set()) {
        // Only a time-out that is running can have passed: a socket that armed none (an accepted
        // connection, say) has start 0, and urgent data on it would be taken for a time-out for
        // ever, with nothing read and every wait ending at once.
        if (timing(d) && p->Timeout(clock().seconds())) {
          auto* stream = dynamic_cast<stream_socket*>(p.get());
          if (stream != nullptr && stream->Connecting()) p->OnConnectTimeout();
          else p->OnTimeout();
          p->GetHandler().add_list(p->GetSocket(), LIST_TIMEOUT, false);
        } else {
          p->OnException();
        }
      } else {
        Log(nullptr, "GetSocket/handler/3", d, "Did not find expected socket using file descriptor",
            LOG_LEVEL_WARNING);
      }
      --n;
    }
  }
}

// Reports connects that have completed. A socket that is not ready yet stays on the list, and its
// entry keeps the waits at 200 ms until it is.
void socket_handler::connect_completion() {
  if (m_fds_callonconnect.empty()) return;
  const socket_id_list copy = m_fds_callonconnect;
  for (const SOCKET d : copy) {
    smart_pointer<base_socket> p(find_in(m_sockets, d));
    if (!p.is_set()) {
      Log(nullptr, "GetSocket/handler/4", d, "Did not find expected socket using file descriptor", LOG_LEVEL_WARNING);
      drop_all(m_fds_callonconnect, d);
      continue;
    }
    auto* tcp = dynamic_cast<tcp_socket*>(p.get());
    if (tcp == nullptr || !tcp->CallOnConnect() || !tcp->IsReady()) continue;
    p->SetConnected(true);
    // Through a SOCKS4 server the connection reaches the destination only with the server's grant,
    // and TLS is spoken with the destination: the grant starts it (tcp_socket::OnSocks4Read).
    if (p->IsSocks4()) {
      p->OnSocks4Connect();
    } else if (p->IsSslEnabled()) {
      p->OnSSLConnect();
    } else {
      // Output queued before the connect completed is written before the socket hears of the
      // connection.
      if (tcp->GetOutputLength() != 0) p->OnWrite();
      if (tcp->IsReconnect()) {
        p->OnReconnect();
      } else {
        Log(p.get(), "Calling OnConnect", 0, "Because CallOnConnect", LOG_LEVEL_INFO);
        p->OnConnect();
      }
    }
    tcp->SetCallOnConnect(false);
    drop_all(m_fds_callonconnect, d);
  }
}

void socket_handler::timeouts() {
  const std::int64_t now = clock().seconds();
  // Time-outs count in whole seconds, so one walk per second is enough: of five 200 ms polls
  // within the same second only the first goes on.
  if (m_fds_timeout.empty() || now == m_tlast) return;
  const socket_id_list copy = m_fds_timeout;
  for (const SOCKET d : copy) {
    base_socket* found = find_in(m_sockets, d);
    // The clock may already be running for a socket that is still queued, so m_add is searched
    // too.
    if (found == nullptr) found = find_in(m_add, d);
    smart_pointer<base_socket> p(found);
    if (!p.is_set()) {
      Log(nullptr, "GetSocket/handler/6", d, "Did not find expected socket using file descriptor", LOG_LEVEL_WARNING);
      timing_drop(d);
      continue;
    }
    if (!p->Timeout(now)) continue;
    auto* stream = dynamic_cast<stream_socket*>(p.get());
    if (stream != nullptr && stream->Connecting()) p->OnConnectTimeout();
    else p->OnTimeout();
    // Asks the socket for its handler and descriptor after the callback instead of reusing d. With
    // the entry gone the same time-out is not reported again every second.
    p->GetHandler().add_list(p->GetSocket(), LIST_TIMEOUT, false);
  }
  m_tlast = now;
}

// Removes everything filed under this number from the sets, m_sockets and the lists. The caller
// must hold its own reference, as the map's may be the last. m_add and m_fds_erase are left alone.
void socket_handler::forget_descriptor(SOCKET s) {
  set(s, false, false, false);
  erase_from(m_sockets, s);
  drop_all(m_fds, s);
  drop_all(m_fds_detach, s);
  drop_all(m_fds_close, s);
  drop_all(m_fds_callonconnect, s);
  timing_drop(s);
  drop_all(m_fds_retry, s);
}

void socket_handler::retries() {
  if (m_fds_retry.empty()) return;
  const socket_id_list copy = m_fds_retry;
  for (const SOCKET d : copy) {
    smart_pointer<base_socket> p(find_in(m_sockets, d));
    if (!p.is_set()) {
      Log(nullptr, "GetSocket/handler/7", d, "Did not find expected socket using file descriptor", LOG_LEVEL_WARNING);
      // A descriptor without socket would keep the short wait going for ever.
      drop_all(m_fds_retry, d);
      continue;
    }
    auto* tcp = dynamic_cast<tcp_socket*>(p.get());
    if (tcp == nullptr || !tcp->RetryClientConnect()) continue;
    tcp->SetRetryClientConnect(false);
    // Must come before the close and the new open: the open may be given the same number again,
    // and old entries would then apply to the new connection.
    forget_descriptor(d);
    tcp->close();
    const ::net::address address = tcp->GetClientRemoteAddress();
    if (address.family() == AF_INET_W || address.family() == AF_INET6_W) {
      tcp->open(address, p->IsSocks4());
    } else {
      Log(p.get(), "RetryClientConnect", 0, "no address", LOG_LEVEL_ERROR);
    }
    // The same object goes back through the queue and is taken in at the next cycle under its new
    // descriptor.
    add(p.get());
  }
}

namespace {

// The linger after our end of the stream is shut waits for the peer: once it has closed its end too
// (or the connection broke) nothing is left to wait for.
bool peer_finished(tcp_socket& tcp) {
  // Bit 1 is set by closing() once the send side is shut. Before that, or with output still
  // queued, the linger has its own work to do and nothing is read.
  if ((tcp.GetShutdown() & 1) == 0 || tcp.GetOutputLength() != 0) return false;
  char rest[512];
  // Takes up to 512 bytes per call and discards them. A positive count means the peer is still
  // sending, so the linger goes on; 0 is its end of stream. An error other than WSAEWOULDBLOCK
  // means the connection broke.
  const int n = winsock::recv(tcp.GetSocket(), rest, sizeof rest, 0);
  return n == 0 || (n == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK);
}

}  // namespace

// Decides for each socket marked for closing, in this order: keep it open for the next request,
// let it drain or linger, reconnect it, hand it to the pool, or close it. The first three continue
// with the next socket; only the last two reach OnDelete and the erase list.
void socket_handler::closing() {
  if (m_fds_close.empty()) return;
  const socket_id_list copy = m_fds_close;
  for (const SOCKET d : copy) {
    base_socket* found = find_in(m_sockets, d);
    if (found == nullptr) found = find_in(m_add, d);
    smart_pointer<base_socket> p(found);
    if (!p.is_set()) {
      Log(nullptr, "GetSocket/handler/8", d, "Did not find expected socket using file descriptor", LOG_LEVEL_WARNING);
      // Kept, it would make every later cycle a 200 ms poll with a warning.
      drop_all(m_fds_close, d);
      continue;
    }
    if (!p->CloseAndDelete()) continue;
    auto* tcp = dynamic_cast<tcp_socket*>(p.get());
    // A connection kept for reuse drains its output but is not shut: the next user needs both
    // directions.
    const bool to_pool = p->IsPoolFresh() && !p->Lost() && department() != nullptr;
    if (!to_pool && !p->Lost() && p->StaysOpenBetweenAnswers()) {
      // No linger, no shutdown: the next request goes out on this connection.
      p->SetCloseAndDelete(false);
      continue;
    }
    // Said once per linger: the close stage runs every cycle while output drains.
    const auto announce_linger = [&] {
      if (tcp->LingerAnnounced()) return;
      tcp->SetLingerAnnounced();
      Log(p.get(), "Closing", static_cast<int>(tcp->GetOutputLength()), "Sending all data before closing",
          LOG_LEVEL_INFO);
    };
    if (to_pool && tcp != nullptr && p->IsConnected() && tcp->GetOutputLength() != 0 &&
        p->SecondsSinceClose() < 5) {
      announce_linger();
      continue;
    }
    // TLS connections linger too: closed at once they would lose what is still queued. A lost
    // connection has nothing left to send.
    if (!to_pool && tcp != nullptr && p->IsConnected() && !p->Lost() && tcp->GetFlushBeforeClose() &&
        p->SecondsSinceClose() < 5 && !peer_finished(*tcp)) {
      if (tcp->GetOutputLength() != 0) {
        announce_linger();
      } else if ((tcp->GetShutdown() & 1) == 0) {
        // The TLS stream ends with its close notice, before the send side is shut.
        if (tcp->tls_active()) tcp->tls_shutdown();
        if (d != INVALID_SOCKET && winsock::shutdown(d, SD_SEND) == SOCKET_ERROR) {
          const int error = winsock::WSAGetLastError();
          Log(p.get(), "graceful shutdown", error, ErrorText(error), LOG_LEVEL_ERROR);
        }
        // Set even when the shutdown failed, so that it is not tried again in the next cycle and
        // peer_finished() starts to look at the connection.
        tcp->SetShutdown(1);
      }
      continue;
    }
    if (tcp != nullptr && p->IsConnected() && tcp->Reconnect()) {
      // Cleared before the socket is queued again; otherwise take_in() would put it straight back
      // on the close list.
      p->SetCloseAndDelete(false);
      tcp->SetIsReconnect();
      p->SetConnected(false);
      forget_descriptor(d);
      tcp->close();
      p->OnDisconnect();
      const ::net::address address = tcp->GetClientRemoteAddress();
      if (address.family() == AF_INET_W || address.family() == AF_INET6_W) {
        tcp->open(address, false);
      } else {
        Log(p.get(), "Reconnect", 0, "no address", LOG_LEVEL_ERROR);
      }
      tcp->ResetConnectionRetries();
      add(p.get());
      continue;
    }
    if (tcp != nullptr && p->IsConnected() && tcp->GetOutputLength() != 0) {
      Log(p.get(), "Closing", static_cast<int>(tcp->GetOutputLength()), "Closing socket while data still left to send",
          LOG_LEVEL_WARNING);
    }
    // When pooling is refused the short-circuit leads into the branch below, so the connection is
    // still closed.
    if (to_pool && pool_connection(*p, d)) {
      // The connection lives on in the pool; the socket object ends here.
    } else {
      set(d, false, false, false);
      close_connection(*p);
    }
    p->OnDelete();
    if (p->IsDeleteByHandler()) p->SetErasedByHandler();
    // The entry in m_sockets stays until erasing(), so later sockets in this loop can still be
    // looked up by number.
    m_fds_erase.push_back(d);
  }
}

// A descriptor may have been noted twice, by rebuild_sets() and by closing() in the same cycle;
// the second time the lookups find nothing and it passes without effect.
void socket_handler::erasing() {
  while (!m_fds_erase.empty()) {
    const SOCKET d = m_fds_erase.front();
    m_fds_erase.erase(m_fds_erase.begin());
    drop_all(m_fds_detach, d);
    drop_all(m_fds, d);
    drop_all(m_fds_close, d);
    if (base_socket* p = find_in(m_sockets, d)) {
      // Marked while the map still holds it: if the erase below drops the last reference, remove()
      // sees the mark and does not report a socket in use.
      p->SetErasedByHandler();
      forget_socket(p);
      erase_from(m_sockets, d);
    }
    // closing() also handles sockets that are still queued, so the number may be filed in m_add
    // instead.
    erase_from(m_add, d);
  }
}

void socket_handler::delete_list() {
  while (!m_delete.empty()) {
    // Taken off the list before OnDelete runs, so the callback may change m_delete; the local
    // reference keeps the socket until the end of the pass.
    smart_pointer<base_socket> p = std::move(m_delete.front());
    m_delete.erase(m_delete.begin());
    p->OnDelete();
    if (p->IsDeleteByHandler() && p->IsDetached() == m_slave) {
      p->SetErasedByHandler();
      cancel_triggers(p.get());
    }
  }
}

// One cycle: take in queued sockets, wait, dispatch what is ready, then run the connect, detach,
// time-out, retry and close stages. Those stages only note or forget descriptors; erasing() and
// delete_list() come last because they let sockets go that earlier stages still look up.
int socket_handler::select(winsock::timeval* wait) {
  for (entry& e : m_sockets) {
    try {
      while (e.second->HasPendingWork()) {
      }
    } catch (...) {
      // Leaves the walk over the sockets, not just the inner loop: after an exception the
      // remaining sockets get their turn in the next cycle.
      break;
    }
  }
  take_in();
  // The wait overwrites the sets it is given with the descriptors found ready, so it works on
  // copies and the master sets keep the interests.
  m_work_rfds = m_rfds;
  m_work_wfds = m_wfds;
  m_work_efds = m_efds;
  // While a socket waits for a step of the cycle (its connect time-out, a retry, its graceful
  // close) the wait lasts at most as long as select() polls then: a caller's long wait would hold
  // those steps back (a connect time-out or a linger's shutdown late by the whole wait).
  winsock::timeval capped{0, 200000};
  // With a socket on the time-out list, a caller's 5 second wait is cut to 200 ms, while one of 50
  // ms stays as it is. A null wait, which has no end, is capped too.
  if (housekeeping_pending() &&
      (wait == nullptr || wait->tv_sec > capped.tv_sec || (wait->tv_sec == capped.tv_sec && wait->tv_usec > capped.tv_usec)))
    wait = &capped;
  int n = winsock::select(m_maxsock, &m_work_rfds, &m_work_wfds, &m_work_efds, wait);
  // Read directly after the wait, before another socket call can replace the thread's last error.
  m_last_select_error = winsock::WSAGetLastError();
  const std::size_t erased_before = m_sockets.size();
  if (n == SOCKET_ERROR) {
    const std::uint32_t now = clock().milliseconds();
    // The same error is logged again only when the last failure lies more than 5000 ms back. The
    // time is renewed at every failure, so a steady run of the same error is logged once; a wait
    // that succeeds resets this.
    if (m_maxsock > 0 && (m_last_select_error != m_preverror || now - m_preverror_time > 5000)) {
      Log(nullptr, "select", m_last_select_error, ErrorText(m_last_select_error), LOG_LEVEL_WARNING);
    }
    // A failed wait closes nothing on its own: the rebuild below drops exactly the descriptors that
    // are broken, and the others go on.
    rebuild_sets();
    m_preverror = m_last_select_error;
    m_preverror_time = now;
  } else if (n > 0) {
    dispatch(n);
  }
  if (n >= 0) m_preverror = -1;
  connect_completion();
  detaching();
  timeouts();
  retries();
  closing();
  // Has to be worked out before erasing() empties the list. The size comparison catches sockets
  // that detaching, a retry or a reconnect has already removed from the map.
  const bool erased_any = !m_fds_erase.empty() || m_sockets.size() != erased_before;
  erasing();
  if (erased_any) {
    // Starting at -1 gives a limit of 0 when no socket is left.
    int highest = -1;
    for (const SOCKET s : m_fds) highest = std::max(highest, s);
    for (const entry& e : m_sockets) highest = std::max(highest, e.first);
    m_maxsock = highest + 1;
  }
  delete_list();
  return n;
}

}  // namespace sockets
