// The base socket: state, callbacks, the line splitter and the socket options.
#include "net/sockets/base_socket.h"

#include <cstring>

#include "net/sockets/base_socket_handler.h"
#include "net/sockets/engine_clock.h"
#include "net/sockets/net.h"
#include "net/sockets/socket_thread.h"
#include "net/sockets/socket_log.h"
#include "net/sockets/transfer_socket_exception.h"
#include "net/tls/tls_state.h"
#include "object_model/exception/exception.h"
#include "object_model/memory/allocation.h"
#include "quelm/session.h"
#include "quelm/session_sockets.h"
#include "values/property_set.h"

namespace sockets {

using namespace winsock;

// Keeps the state of one socket and turns received bytes into protocol events. OnReceive is the
// way in: it passes raw bytes to OnRawData or, in line protocol, cuts them into lines that go
// through hand_line to OnLine. What is left over between two reads sits in m_line, skip_line_end
// and cr_pending. Requests to close, detach or time out are entered in lists of the current
// handler, keyed by the descriptor. The derived class socket creates descriptors, and the option
// methods act on m_socket and log their failures.
void* base_socket::operator new(std::size_t size) { return memory_alloc_sized(size); }

// The destructor is virtual, so size is that of the most derived object, the same size operator
// new was asked for.
void base_socket::operator delete(void* block, std::size_t size) noexcept { memory_free_sized(block, size); }

// The SOCKS4 settings start as a copy of the handler's; the setters then change them for this
// socket alone. Creation is stamped twice: in seconds for SecondsSinceCreation, and in
// milliseconds for the pool's age check.
base_socket::base_socket(base_socket_handler& handler)
    : object(handler.get_app()),
      m_handler(&handler),
      create_time(clock().seconds()),
      create_tick(clock().milliseconds()) {
  socks4_host = handler.get_socks4_host();
  socks4_port = handler.get_socks4_port();
  socks4_userid = handler.get_socks4_userid();
}

// The handler holds a reference to every socket it lists, so a socket never goes while listed.
base_socket::~base_socket() {
  // Gives back the reference that StartDetachedThread took.
  if (detached_thread != nullptr) detached_thread->release();
}

// This only files the request with the handler; the thread itself is made in StartDetachedThread.
// A second call after that thread exists is refused.
bool base_socket::Detach() {
  if (!delete_by_handler || detached_thread != nullptr || detached) return false;
  SetDetach(true);
  return true;
}

void base_socket::SetDetach(bool on) {
  GetHandler().add_list(m_socket, LIST_DETACH, on);
  detach_requested = on;
}

void base_socket::StartDetachedThread() {
  // Set before the thread is made, because GetHandler picks the slave handler only for a socket
  // marked detached.
  detached = true;
  // The new thread has added the socket to its own handler when the constructor returns.
  socket_thread* started = adopt_new(new socket_thread(*this));
  // The socket's own count on its thread, held until the destructor, so detached_thread stays
  // valid for as long as the socket can be asked for it.
  started->add_ref();
  detached_thread = started;
}

base_socket* base_socket::CreateInstance() { return nullptr; }
void base_socket::OnInit() {}
int base_socket::CloseDescriptor(SOCKET) { return 0; }
// A socket that has been told to close is no longer ready, even while its descriptor is still
// open.
bool base_socket::IsReady() { return m_socket != INVALID_SOCKET && !close_and_delete; }
bool base_socket::CheckReady() { return IsReady(); }

std::uint16_t base_socket::GetPort() {
  Log("GetPort", 0, "GetPort only implemented for listen_socket", LOG_LEVEL_WARNING);
  return 0;
}

std::uint64_t base_socket::GetBytesSent(bool) { return 0; }
std::uint64_t base_socket::GetBytesReceived(bool) { return 0; }
void base_socket::OnRead() {}
void base_socket::OnWrite() {}

void base_socket::OnException() {
  const int error = GetSocketError();
  Log("exception on select", error, ErrorText(error), LOG_LEVEL_FATAL);
  SetCloseAndDelete(true);
}

void base_socket::OnDelete() {}
void base_socket::OnConnect() {}
void base_socket::OnAccept() {}
void base_socket::OnLine(const string&) {}

void base_socket::OnLineTooLong() {
  Log("OnReceive", 0, "line too long", LOG_LEVEL_FATAL);
  SetCloseAndDelete(true);
}
bool base_socket::HasPendingWork() { return false; }
bool base_socket::StaysOpenBetweenAnswers() const { return false; }

// Joins what earlier reads left in m_line with the tail and delivers the result. With 65,000 bytes
// waiting and a tail of 600, the sum of 65,600 is over the limit of 65,536, so OnLineTooLong runs
// and OnLine does not.
void base_socket::hand_line(line_end_kind end, const char* tail, std::size_t tail_size) {
  // The bound holds for the line, not only for what waits at the end of a read: however the
  // reads fall, a line past it never reaches the protocol.
  if (m_line.size() + tail_size > max_line_length) {
    m_line.clear();
    OnLineTooLong();
    return;
  }
  // A line that lies whole in one read is made from the read's bytes at once.
  if (m_line.empty()) {
    // A null tail comes from OnReceive when a held-back CR ends an empty line; the line is then
    // the empty string.
    const string line(tail != nullptr ? tail : "", static_cast<strsize>(tail_size));
    m_line_ending = end;
    OnLine(line);
    return;
  }
  m_line.append(tail, tail_size);
  const string line(m_line.data(), static_cast<strsize>(m_line.size()));
  // Emptied before OnLine runs, so the handler finds the splitter clean and bytes of this line
  // cannot run into the next. The ending is also stored first, since the handler may ask
  // line_ending() about this very line.
  m_line.clear();
  m_line_ending = end;
  OnLine(line);
}

// The two flags go together with the text: a leftover skip_line_end would swallow a first byte of
// the next protocol that happens to be CR or LF, and a leftover cr_pending would hand over an
// empty line.
void base_socket::reset_line() {
  m_line.clear();
  skip_line_end = false;
  cr_pending = false;
}

::memory_file& base_socket::GetInputFile() {
  if (input_file == nullptr) input_file = std::make_unique<::memory_file>();
  return *input_file;
}

namespace {

// The place of the first CR or LF from `from` on, or `count`: the library's searches go through
// a line many bytes at a time.
std::size_t line_end_from(const char* bytes, std::size_t from, std::size_t count) {
  const char* begin = bytes + from;
  const char* end = bytes + count;
  const auto* lf = static_cast<const char*>(std::memchr(begin, '\n', static_cast<std::size_t>(end - begin)));
  const char* last = lf != nullptr ? lf : end;
  // CR is looked for only in front of the LF just found, so the earlier of the two wins. In
  // "ab\r\ncd" the LF is at 3 and the CR at 2, and the result is 2.
  const auto* cr = static_cast<const char*>(std::memchr(begin, '\r', static_cast<std::size_t>(last - begin)));
  return static_cast<std::size_t>((cr != nullptr ? cr : last) - bytes);
}

}  // namespace

// Works in a fixed order: keep a copy of the input, drop the second half of a line end split
// across reads, then deliver raw bytes or lines. From there on, start marks the first byte not yet
// delivered. Handlers called on the way may close the socket, leave line protocol or start TLS, so
// these states are checked again after each line.
void base_socket::OnReceive(char* bytes, std::size_t count) {
  // A connection that is closing takes nothing more: what its peer sent after the decision (the
  // rest of a line past the bound, say) must not pass for the next command.
  if (close_and_delete) return;
  if (keep_input) {
    ::memory_file& kept = GetInputFile();
    // Written at the end wherever the file's position was left by its last user.
    kept.seek(0, ::file::seek_end);
    // The file may grow to 128 KiB before the trim below cuts it back to the newest 64 KiB.
    kept.write(bytes, count);
    // Kept for a socket that takes the connection over, not for ever: the oldest bytes go (in
    // batches, so a busy connection does not move the whole file on every chunk).
    if (kept.get_size() > 2 * input_file_limit) kept.consume_front(nullptr, kept.get_size() - input_file_limit);
  }
  std::size_t start = 0;
  if (skip_line_end) {
    // The rest of a pair whose first byte ended the last read and its line, whether the protocol
    // still reads lines or turned to raw bytes at that line: either way it gets what follows.
    const char rest = m_line_ending == line_end_kind::lf ? '\r' : '\n';
    // Only the opposite byte belongs to the old line end. After "a\r" a leading LF is dropped,
    // while a second CR stays and ends an empty line of its own.
    if (count > 0 && bytes[0] == rest) start = 1;
    skip_line_end = false;
    // The read held nothing but that leftover byte, so OnRawData is not called with zero bytes.
    if (count > 0 && start == count) return;
  }
  if (!line_protocol) {
    OnRawData(bytes + start, count - start);
    return;
  }
  // A line may switch the connection to TLS (STARTTLS, STLS, a proxy's tunnel), and the
  // handshake may even be done before the line's handler returns. No TLS peer speaks before our
  // hello, so what came behind that line in this read is clear text from whoever sits between
  // us: nobody may act on it, nor on the connection.
  const auto tls_started = [this] { return m_tls != nullptr && m_tls->ssl != nullptr; };
  // Sampled before any line of this read is delivered. A read that came in with TLS already
  // running is therefore not taken for clear text behind a switch.
  const bool read_in_clear = !tls_started();
  const auto switched_to_tls = [&](std::size_t rest) {
    if (!read_in_clear || !tls_started()) return false;
    if (rest < count) {
      Log("OnReceive", 0, "clear text behind the switch to TLS", LOG_LEVEL_WARNING);
      SetCloseAndDelete(true);
    }
    // True even when nothing followed the line: the read is finished either way, but only leftover
    // bytes close the connection.
    return true;
  };
  if (cr_pending) {
    // The CR that ended the last read: only this read's first byte tells CR LF from a bare CR.
    if (count == 0) return;
    cr_pending = false;
    const bool pair = bytes[0] == '\n';
    if (pair) start = 1;
    // No tail is passed, because the text of this line went into m_line when its CR arrived. After
    // a bare CR, start stays 0 and the first byte of this read opens the next line.
    hand_line(pair ? line_end_kind::crlf : line_end_kind::cr);
    if (close_and_delete || switched_to_tls(start)) return;
  }
  std::size_t i = start;
  while (i < count) {
    // The handler of the previous line may have turned line protocol off; the rest of the read
    // then goes to OnRawData below.
    if (!line_protocol) break;
    i = line_end_from(bytes, i, count);
    if (i == count) break;
    const char c = bytes[i];
    // With exact line ends a CR in last place decides nothing yet. "OK\r" leaves "OK" in m_line,
    // and a next read of "\nNEXT" delivers it as ended by CR LF and goes on at "NEXT". Setting
    // start to count keeps the append after the loop from adding the bytes twice.
    if (c == '\r' && i + 1 == count && exact_line_ends) {
      m_line.append(bytes + start, i - start);
      cr_pending = true;
      start = count;
      break;
    }
    // CR LF and LF CR each count as one line end, while the same byte twice makes two: "a\n\nb"
    // gives "a", then an empty line, and keeps "b" for later. LF CR is reported as lf.
    const bool pair = i + 1 < count && (bytes[i + 1] == '\r' || bytes[i + 1] == '\n') && bytes[i + 1] != c;
    hand_line(c == '\n' ? line_end_kind::lf : pair ? line_end_kind::crlf : line_end_kind::cr, bytes + start, i - start);
    if (close_and_delete) return;
    // The partner of this byte may open the next read. The flag is set after the handler has run,
    // so a reset_line called there does not clear it.
    if (i + 1 == count) skip_line_end = true;
    // Steps over the second byte of a pair. In "a\r\nb" the index goes from 1 to 3, where "b"
    // starts.
    if (pair) ++i;
    ++i;
    start = i;
    // Asked only after start has passed the whole line end, so the LF of the switching line itself
    // does not count as clear text behind it.
    if (switched_to_tls(start)) return;
  }
  if (close_and_delete) return;
  if (line_protocol) {
    // The unfinished line waits here for the next read. Exactly 65,536 waiting bytes are still
    // accepted; one more ends the line as too long.
    m_line.append(bytes + start, count - start);
    if (m_line.size() > max_line_length) {
      // A line without end from the peer would take all memory: the connection ends instead.
      m_line.clear();
      OnLineTooLong();
    }
  } else if (start < count) {
    // Reached when a line's handler left line protocol in the middle of a read, as with a header
    // followed by a body: what lies behind that line is delivered raw in the same call.
    OnRawData(bytes + start, count - start);
  }
}

// Without a callback the bytes are dropped, unless a derived class replaces this method.
void base_socket::OnRawData(const char* bytes, std::size_t count) {
  if (receive_callback != nullptr) receive_callback->OnRawData(this, bytes, count);
}

void base_socket::OnConnectFailed() {}
bool base_socket::ConnectRetryAllowed() { return true; }
void base_socket::OnReconnect() {}
void base_socket::OnDisconnect() {}
void base_socket::OnTimeout() { completion_state = 2; }
void base_socket::OnConnectTimeout() {}

std::uint16_t base_socket::GetRemotePort() { return remote_address.port(); }
void base_socket::GetRemoteSocketAddress(::net::address& out) { out = remote_address; }
void base_socket::GetRemoteAddress(::net::address& out) { out = remote_address; }
void base_socket::SetLineProtocol(bool on) { line_protocol = on; }
void base_socket::OnSSLConnect() {}
void base_socket::OnSSLAccept() {}
bool base_socket::SSLNegotiate() { return false; }

void base_socket::OnSocks4Connect() {
  Log("OnSocks4Connect", 0, "Use with tcp_socket only", LOG_LEVEL_WARNING);
}

void base_socket::OnSocks4ConnectFailed() {
  Log("OnSocks4ConnectFailed", 0, "Use with tcp_socket only", LOG_LEVEL_WARNING);
}

bool base_socket::OnSocks4Read() {
  Log("OnSocks4Read", 0, "Use with tcp_socket only", LOG_LEVEL_WARNING);
  return true;
}

void base_socket::OnResolved(int, const ::net::address&) {}
void base_socket::OnReverseResolved(int, const string&) {}
void base_socket::OnResolveFailed(int) {}
void base_socket::OnDetached() {}
void base_socket::OnTrigger(int, trigger_data&) {}
void base_socket::OnTriggerCancelled(int) {}
void base_socket::OnStartRequest() {}

void base_socket::Log(const string& user_text, int error_code, const string& error_text, int level) {
  GetHandler().Log(this, user_text, error_code, error_text, level);
}

void base_socket::GetRemoteAddressText(string& out) {
  // An empty text means it has not been made yet; a change of address clears it, so a stale text
  // is not returned.
  if (m_remote_text.is_empty()) m_remote_text = remote_address.get_display_number();
  out = m_remote_text;
}

base_socket_handler& base_socket::GetHandler() const {
  // Both conditions matter: a socket already marked detached keeps using its master handler until
  // the slave handler has been set.
  return detached && slave_handler != nullptr ? *slave_handler : *m_handler;
}

void base_socket::WatchEvents(bool read, bool write, bool exception) {
  GetHandler().set(m_socket, read, write, exception);
}

void base_socket::SetCloseAndDelete(bool on) {
  // A repeated request changes nothing, so close_time keeps the moment of the first one and
  // SecondsSinceClose counts from there.
  if (on == close_and_delete) return;
  GetHandler().add_list(m_socket, LIST_CLOSE, on);
  close_and_delete = on;
  if (on) close_time = clock().seconds();
}

std::int64_t base_socket::SecondsSinceCreation() const { return clock().seconds() - create_time; }
// Means something only once the close flag has been set; before that close_time is 0 and the
// result is the bare clock reading.
std::int64_t base_socket::SecondsSinceClose() const { return clock().seconds() - close_time; }

::sockets::net& base_socket::application_net() {
  quelm::session* session = get_app() != nullptr ? get_app()->get_session() : nullptr;
  ::sockets::sockets* department = session != nullptr ? session->get_sockets() : nullptr;
  // If the application, its session or the session's sockets are absent, the resolver of the
  // calling thread serves instead.
  return department != nullptr ? department->net() : net::of_current_thread();
}

void base_socket::GetSocks4HostText(string& out) { application_net().ipv4_numeric_string(out, &socks4_host); }

// Calling this again with a limit other than 0 starts the count anew. A limit of 30 set at second
// 100 has not run out at 130, since Timeout asks for more than the limit, but has at 131.
void base_socket::SetTimeout(std::int64_t seconds) {
  if (seconds != 0) {
    GetHandler().add_list(m_socket, LIST_TIMEOUT, true);
    timeout_start = clock().seconds();
    timeout_limit = seconds;
  } else {
    GetHandler().add_list(m_socket, LIST_TIMEOUT, false);
  }
}

bool base_socket::SetNonBlocking(bool on) {
  non_blocking = on;
  unsigned long value = on ? 1 : 0;
  if (winsock::ioctlsocket(m_socket, FIONBIO_W, &value) != 0) {
    Log("ioctlsocket(FIONBIO)", winsock::WSAGetLastError(), "", LOG_LEVEL_WARNING);
    return false;
  }
  return true;
}

bool base_socket::IsPoolFresh() const {
  // A socket stamped at tick 1,000 is fresh at 30,999 and no longer at 31,000.
  return poolable && retain && clock().milliseconds() - create_tick < 30000;
}

// Only the fields named here move. Flags such as connected, ssl_enabled and line_protocol keep
// this socket's own values, as does a partly received line, so the caller has to bring those in
// step.
void base_socket::TakeOverConnection(base_socket& source) {
  m_socket = source.m_socket;
  m_ipv6 = source.m_ipv6;
  socket_type = source.socket_type;
  socket_protocol = source.socket_protocol;
  client_remote_address = source.client_remote_address;
  source.GetRemoteAddress(remote_address);
  // The cached text belonged to the former address.
  m_remote_text.clear();
  // From here on one socket alone holds the descriptor, so closing the source by its own
  // descriptor cannot end the connection that was handed over.
  source.m_socket = INVALID_SOCKET;
  // A TLS connection goes with its descriptor: without it the next user would speak plain bytes
  // into the middle of a TLS stream.
  if (source.m_tls != nullptr && source.m_tls->ssl != nullptr) {
    m_tls = std::move(source.m_tls);
    tls_rebind_owner(*m_tls, this);
  }
}

bool base_socket::IsFromPool() const {
  // Looks without creating anything: a socket with no property set, or without this property, is
  // simply not from the pool.
  const property_set* properties = get_property_set();
  const property* pooled = properties != nullptr ? properties->find(::id("from_pool")) : nullptr;
  return pooled != nullptr && pooled->get_bool();
}

void base_socket::SetFromPool(bool on) {
  // Only a set that says so already is written when the flag goes off.
  if (on || IsFromPool()) defer_create_property_set()["from_pool"] = on;
}

bool base_socket::Subscribe(int id) { return GetHandler().Subscribe(id, this); }
bool base_socket::Unsubscribe(int id) { return GetHandler().Unsubscribe(id, this); }
int base_socket::Resolve(const string& host, std::uint16_t port) { return GetHandler().Resolve(this, host, port); }
int base_socket::Resolve6(const string& host, std::uint16_t port) { return GetHandler().Resolve6(this, host, port); }
int base_socket::Resolve(std::uint32_t ipv4) { return GetHandler().Resolve(this, ipv4); }
int base_socket::Resolve(const unsigned char (&ipv6)[16]) { return GetHandler().Resolve(this, ipv6); }

// Sets options whose value is a plain int; text names the call in the log. Options of another
// shape, such as linger or a multicast request, call setsockopt themselves.
bool base_socket::set_int_option(int level, int name, int value, const char* text) {
  if (winsock::setsockopt(m_socket, level, name, reinterpret_cast<const char*>(&value), sizeof value) == SOCKET_ERROR) {
    const int error = winsock::WSAGetLastError();
    Log(text, error, ErrorText(error), LOG_LEVEL_FATAL);
    return false;
  }
  return true;
}

int base_socket::get_int_option(int level, int name, const char* text) {
  // Remains 0 when the call fails, so callers of the getters cannot tell a failure from a real 0
  // except by the log.
  int value = 0;
  int length = sizeof value;
  if (winsock::getsockopt(m_socket, level, name, reinterpret_cast<char*>(&value), &length) == SOCKET_ERROR) {
    const int error = winsock::WSAGetLastError();
    Log(text, error, ErrorText(error), LOG_LEVEL_FATAL);
  }
  return value;
}

int base_socket::GetSocketTypeOption() { return get_int_option(SOL_SOCKET_W, SO_TYPE_W, "getsockopt(SOL_SOCKET, SO_TYPE)"); }
int base_socket::GetSendBufferSize() { return get_int_option(SOL_SOCKET_W, SO_SNDBUF_W, "getsockopt(SOL_SOCKET, SO_SNDBUF)"); }
bool base_socket::SetSendBufferSize(int size) { return set_int_option(SOL_SOCKET_W, SO_SNDBUF_W, size, "setsockopt(SOL_SOCKET, SO_SNDBUF)"); }
int base_socket::GetReceiveBufferSize() { return get_int_option(SOL_SOCKET_W, SO_RCVBUF_W, "getsockopt(SOL_SOCKET, SO_RCVBUF)"); }
bool base_socket::SetReceiveBufferSize(int size) { return set_int_option(SOL_SOCKET_W, SO_RCVBUF_W, size, "setsockopt(SOL_SOCKET, SO_RCVBUF)"); }
// Windows takes this time-out as a 32-bit count of milliseconds, which the cast to int passes on
// bit for bit; 0 means no time-out.
bool base_socket::SetSendTimeoutOption(std::uint32_t ms) { return set_int_option(SOL_SOCKET_W, SO_SNDTIMEO_W, static_cast<int>(ms), "setsockopt(SOL_SOCKET, SO_SNDTIMEO)"); }
bool base_socket::SetReceiveTimeoutOption(std::uint32_t ms) { return set_int_option(SOL_SOCKET_W, SO_RCVTIMEO_W, static_cast<int>(ms), "setsockopt(SOL_SOCKET, SO_RCVTIMEO)"); }
bool base_socket::SetSendLowWatermark(int bytes) { return set_int_option(SOL_SOCKET_W, SO_SNDLOWAT_W, bytes, "setsockopt(SOL_SOCKET, SO_SNDLOWAT)"); }
bool base_socket::SetReceiveLowWatermark(int bytes) { return set_int_option(SOL_SOCKET_W, SO_RCVLOWAT_W, bytes, "setsockopt(SOL_SOCKET, SO_RCVLOWAT)"); }
bool base_socket::SetOutOfBandInline(bool on) { return set_int_option(SOL_SOCKET_W, SO_OOBINLINE_W, on ? 1 : 0, "setsockopt(SOL_SOCKET, SO_OOBINLINE)"); }

bool base_socket::SetLinger(bool on, int seconds) {
  // Both fields are 16 bits wide, so seconds must lie between 0 and 65,535; 65,536 would arrive as
  // 0. With on set and 0 seconds, closing resets the connection and drops unsent data.
  winsock::linger value{static_cast<std::uint16_t>(on ? 1 : 0), static_cast<std::uint16_t>(seconds)};
  if (winsock::setsockopt(m_socket, SOL_SOCKET_W, SO_LINGER_W, reinterpret_cast<const char*>(&value), sizeof value) ==
      SOCKET_ERROR) {
    const int error = winsock::WSAGetLastError();
    Log("setsockopt(SOL_SOCKET, SO_LINGER)", error, ErrorText(error), LOG_LEVEL_FATAL);
    return false;
  }
  return true;
}

bool base_socket::SetDontRoute(bool on) { return set_int_option(SOL_SOCKET_W, SO_DONTROUTE_W, on ? 1 : 0, "setsockopt(SOL_SOCKET, SO_DONTROUTE)"); }
// Reading SO_ERROR also clears it, so a second call may give 0. Keep the value if it is needed
// twice, as OnException does.
int base_socket::GetSocketError() { return get_int_option(SOL_SOCKET_W, SO_ERROR_W, "getsockopt(SOL_SOCKET, SO_ERROR)"); }
bool base_socket::SetDebugOption(bool on) { return set_int_option(SOL_SOCKET_W, SO_DEBUG_W, on ? 1 : 0, "setsockopt(SOL_SOCKET, SO_DEBUG)"); }
bool base_socket::SetBroadcastOption(bool on) { return set_int_option(SOL_SOCKET_W, SO_BROADCAST_W, on ? 1 : 0, "setsockopt(SOL_SOCKET, SO_BROADCAST)"); }
bool base_socket::IsAcceptingConnections() { return get_int_option(SOL_SOCKET_W, SO_ACCEPTCONN_W, "getsockopt(SOL_SOCKET, SO_ACCEPTCONN)") != 0; }
bool base_socket::SetKeepAlive(bool) { return set_int_option(SOL_SOCKET_W, SO_KEEPALIVE_W, 1, "setsockopt(SOL_SOCKET, SO_KEEPALIVE)"); }
bool base_socket::SetReuseAddress(bool) { return set_int_option(SOL_SOCKET_W, SO_REUSEADDR_W, 1, "setsockopt(SOL_SOCKET, SO_REUSEADDR)"); }

// The request is the caller's ip_mreq structure, handed on unchanged, with length as its size in
// bytes.
bool base_socket::AddMembership(const void* request, int length) {
  if (winsock::setsockopt(m_socket, IPPROTO_IP_W, IP_ADD_MEMBERSHIP_W, static_cast<const char*>(request), length) ==
      SOCKET_ERROR) {
    const int error = winsock::WSAGetLastError();
    Log("setsockopt(IPPROTO_IP, IP_ADD_MEMBERSHIP)", error, ErrorText(error), LOG_LEVEL_FATAL);
    return false;
  }
  return true;
}

// Takes the same kind of request as AddMembership; it has to name a group that this socket has
// joined.
bool base_socket::DropMembership(const void* request, int length) {
  if (winsock::setsockopt(m_socket, IPPROTO_IP_W, IP_DROP_MEMBERSHIP_W, static_cast<const char*>(request), length) ==
      SOCKET_ERROR) {
    const int error = winsock::WSAGetLastError();
    Log("setsockopt(IPPROTO_IP, IP_DROP_MEMBERSHIP)", error, ErrorText(error), LOG_LEVEL_FATAL);
    return false;
  }
  return true;
}

bool base_socket::SetMulticastLoopOption(bool on) { return set_int_option(IPPROTO_IP_W, IP_MULTICAST_LOOP_W, on ? 1 : 0, "setsockopt(IPPROTO_IP, IP_MULTICAST_LOOP)"); }
int base_socket::GetMulticastTtlOption() { return get_int_option(IPPROTO_IP_W, IP_MULTICAST_TTL_W, "getsockopt(IPPROTO_IP, IP_MULTICAST_TTL)"); }
bool base_socket::SetMulticastTtlOption(int ttl) { return set_int_option(IPPROTO_IP_W, IP_MULTICAST_TTL_W, ttl, "setsockopt(IPPROTO_IP, IP_MULTICAST_TTL)"); }
bool base_socket::SetHeaderIncluded(bool on) { return set_int_option(IPPROTO_IP_W, IP_HDRINCL_W, on ? 1 : 0, "setsockopt(IPPROTO_IP, IP_HDRINCL)"); }
int base_socket::GetTtl() { return get_int_option(IPPROTO_IP_W, IP_TTL_W, "getsockopt(IPPROTO_IP, IP_TTL)"); }
bool base_socket::SetTtl(int ttl) { return set_int_option(IPPROTO_IP_W, IP_TTL_W, ttl, "setsockopt(IPPROTO_IP, IP_TTL)"); }
int base_socket::GetTos() { return get_int_option(IPPROTO_IP_W, IP_TOS_W, "getsockopt(IPPROTO_IP, IP_TOS)"); }

bool base_socket::SetTos(unsigned char tos) {
  if (winsock::setsockopt(m_socket, IPPROTO_IP_W, IP_TOS_W, reinterpret_cast<const char*>(&tos), 1) == SOCKET_ERROR) {
    const int error = winsock::WSAGetLastError();
    Log("setsockopt(IPPROTO_IP, IP_TOS)", error, ErrorText(error), LOG_LEVEL_FATAL);
    return false;
  }
  return true;
}

bool base_socket::SetPacketInfo(bool on) { return set_int_option(IPPROTO_IP_W, IP_PKTINFO_W, on ? 1 : 0, "setsockopt(IPPROTO_IP, IP_PKTINFO)"); }

// The bytes go to the stack as they are, so the caller lays out the IP option list.
bool base_socket::SetIpOptions(const void* bytes, int length) {
  if (winsock::setsockopt(m_socket, IPPROTO_IP_W, IP_OPTIONS_W, static_cast<const char*>(bytes), length) == SOCKET_ERROR) {
    const int error = winsock::WSAGetLastError();
    Log("setsockopt(IPPROTO_IP, IP_OPTIONS)", error, ErrorText(error), LOG_LEVEL_FATAL);
    return false;
  }
  return true;
}

// As base_socket is a virtual base, a class derived from this one constructs it itself and the
// initializer here is then skipped. The body still runs and stamps the tick again.
socket::socket(base_socket_handler& handler) : object(handler.get_app()), base_socket(handler) {
  create_tick = clock().milliseconds();
  receive_callback = nullptr;
}

::net::address socket::GetPeerName() {
  unsigned char bytes[28] = {};
  int length = sizeof bytes;  // room for IPv6 peers too
  if (winsock::getpeername(m_socket, bytes, &length) == SOCKET_ERROR) throw transfer_socket_exception(get_app(), "GetPeerName");
  // The call has replaced length with the real size, 16 for IPv4 or 28 for IPv6, so the unused
  // rest of the buffer is not taken for address bytes.
  return ::net::address(bytes, length);
}

::net::address socket::GetSockName() {
  unsigned char bytes[28] = {};
  int length = sizeof bytes;
  // A socket that is neither bound nor connected has no local name yet, so the call fails and this
  // throws.
  if (winsock::getsockname(m_socket, bytes, &length) == SOCKET_ERROR) throw transfer_socket_exception(get_app(), "GetSockName");
  return ::net::address(bytes, length);
}

SOCKET socket::CreateSocket(int family, int type, const string& protocol) {
  SetSocketType(type);
  SetSocketProtocol(protocol);
  // An empty protocol name means TCP, so a datagram socket has to name its protocol.
  int number = IPPROTO_TCP_W;
  if (protocol.get_length() > 0) {
    const winsock::protoent* entry = winsock::getprotobyname(protocol.c_str());
    if (entry == nullptr) {
      const int error = winsock::WSAGetLastError();
      Log("getprotobyname", error, ErrorText(error), LOG_LEVEL_FATAL);
      SetCloseAndDelete(true);
      string message = "getprotobyname() failed: ";
      message += ErrorText(error);
      throw simple_exception(get_app(), message.c_str());
    }
    number = entry->p_proto;
  }
  const SOCKET s = winsock::socket(family, type, number);
  if (s == INVALID_SOCKET) {
    // Fetched before anything else, because a later call, such as the logging, could overwrite the
    // thread's last error.
    const int error = winsock::WSAGetLastError();
    Log("socket", error, ErrorText(error), LOG_LEVEL_FATAL);
    SetCloseAndDelete(true);
    string message = "socket() failed: ";
    message += ErrorText(error);
    throw simple_exception(get_app(), message.c_str());
  }
  m_ipv6 = family == AF_INET6_W;
  // Lent to the member only for OnSocketOptions, since the option setters act on m_socket. It is
  // taken back afterwards: the caller owns the returned descriptor and attaches it with SetSocket.
  m_socket = s;
  OnSocketOptions(family, type, number, s);
  m_socket = INVALID_SOCKET;
  return s;
}

// Works on a descriptor that need not be attached to this socket, and so leaves the non_blocking
// flag alone.
bool socket::SetNonBlocking(bool, SOCKET s) {
  unsigned long value = 1;
  if (winsock::ioctlsocket(s, FIONBIO_W, &value) != 0) {
    Log("ioctlsocket(FIONBIO)", winsock::WSAGetLastError(), "", LOG_LEVEL_WARNING);
    return false;
  }
  return true;
}

}  // namespace sockets
