// The TCP socket: connecting, output blocks, reading and the graceful close.
#include "net/sockets/tcp_socket.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "net/sockets/base_socket_handler.h"
#include "net/sockets/engine_clock.h"
#include "net/sockets/net.h"
#include "quelm/session.h"
#include "quelm/session_sockets.h"
#include "net/sockets/socket_log.h"
#include "object_model/exception/exception.h"
#include "object_model/module.h"
#include "streams/plain_text_stream_log_line.h"

namespace sockets {

using namespace winsock;

namespace {

// Watches a socket for writing while output waits and for reading as it was. The sets change only
// when the watch differs: most writes leave it as it was, and each change of a set walks it.
void watch_output(base_socket& s, bool queued) {
  bool read = false, write = false, exception = false;
  s.GetHandler().get(s.GetSocket(), read, write, exception);
  if (write != queued || !exception) s.WatchEvents(read, queued);
}

}  // namespace

stream_socket::stream_socket(base_socket_handler& handler)
    : object(handler.get_app()), base_socket(handler), socket(handler) {}

int stream_socket::GetProtocol() { throw interface_only_exception(get_app()); }

void stream_socket::SetConnecting(bool on) {
  if (on == m_connecting) return;
  m_connecting = on;
  if (on) SetTimeout(connect_timeout);
  else GetHandler().add_list(m_socket, LIST_TIMEOUT, false);
}

void stream_socket::SetCallOnConnect(bool on) {
  GetHandler().add_list(m_socket, LIST_CALLONCONNECT, on);
  call_on_connect = on;
}

void stream_socket::SetRetryClientConnect(bool on) {
  GetHandler().add_list(m_socket, LIST_RETRY, on);
  retry_client_connect = on;
}

tcp_socket::tcp_socket(base_socket_handler& handler)
    : object(handler.get_app()), base_socket(handler), socket(handler), stream_socket(handler) {}

tcp_socket::tcp_socket(base_socket_handler& handler, std::size_t capacity)
    : object(handler.get_app()), base_socket(handler), socket(handler), stream_socket(handler), input_capacity(capacity) {}

tcp_socket::~tcp_socket() {
  if (m_socket != INVALID_SOCKET) {
    try {
      close_socket();
    } catch (...) {
    }
  }
}

void tcp_socket::OnAllSent() {}
void tcp_socket::OnTransferLimit() {}

void tcp_socket::StartServing() { serve(serving::request); }

void tcp_socket::RequestHeadReceived() {
  if (m_serving != serving::no) serve(serving::body);
}

void tcp_socket::RequestReceived() {
  if (m_serving != serving::no) serve(serving::answer);
}

void tcp_socket::AwaitNextRequest() {
  if (m_serving == serving::no) return;
  if (output_length == 0) {
    serve(serving::idle);
    return;
  }
  if (m_serving != serving::answer) serve(serving::answer);
  m_idle_when_sent = true;
}

void tcp_socket::serve(serving phase) {
  m_serving = phase;
  m_idle_when_sent = false;
  // A connection that waits for its next request holds no buffer for the one before: what the
  // line splitter grew to goes back (a partly received line is never dropped).
  if (phase == serving::idle && m_line.empty()) std::string().swap(m_line);
  int limit = 0;
  switch (phase) {
    case serving::request: limit = m_server_timeouts.request; break;
    case serving::body: limit = m_server_timeouts.body; break;
    case serving::answer: limit = m_server_timeouts.send; break;
    case serving::idle: limit = m_server_timeouts.idle; break;
    case serving::no: break;
  }
  SetTimeout(limit);
}

void tcp_socket::on_bytes_received() {
  // A request's time runs from its first byte; a body's silence from the last one.
  if (m_serving == serving::idle || m_serving == serving::body) serve(m_serving == serving::idle ? serving::request : serving::body);
}

void tcp_socket::on_bytes_sent() {
  if (m_serving != serving::answer) return;
  if (m_idle_when_sent && output_length == 0) {
    serve(serving::idle);
    return;
  }
  const bool idle_next = m_idle_when_sent;
  serve(serving::answer);
  m_idle_when_sent = idle_next;
}

void tcp_socket::OnTimeout() {
  if (m_socks4 && !m_connecting) {
    GetHandler().Log(this, "OnSocks4Read", -1, "socks4 server did not answer in time", LOG_LEVEL_FATAL);
    SetSocks4(false);
    SetCompletionState(1);
    SetCloseAndDelete(true);
    OnConnectFailed();
    return;
  }
  base_socket::OnTimeout();
  if (m_serving == serving::no) return;
  static constexpr const char* why[] = {"", "no complete request in time", "request stalled", "answer not taken in time",
                                        "idle connection"};
  Log("OnTimeout", 0, why[static_cast<int>(m_serving)], LOG_LEVEL_INFO);
  m_serving = serving::no;
  // A peer whose time ran out is owed nothing more: its place is freed now, not after a linger.
  SetFlushBeforeClose(false);
  SetCloseAndDelete(true);
}

namespace {

::net::address any_ipv4_address() {
  const unsigned char any[4] = {};
  return ::net::address::ipv4(any, 0);
}

}  // namespace

bool tcp_socket::open(const ::net::address& address, bool skip_socks) {
  return open(address, any_ipv4_address(), skip_socks);
}

bool tcp_socket::open(const ::net::address& address, const ::net::address& bind_address, bool skip_socks) {
  {
    char port_text[16];
    std::snprintf(port_text, sizeof port_text, "%u", static_cast<unsigned>(address.port()));
    const std::string line =
        std::string("tcp_socket::open address = ") + address.get_string().c_str() + " : " + port_text + "\n";
    debug_output(line.c_str());
  }
  if (address.family() != AF_INET_W && address.family() != AF_INET6_W) {
    Log("open", 0, "Invalid ::net::address", LOG_LEVEL_FATAL);
    SetCloseAndDelete(true);
    return false;
  }
  if (GetHandler().get_count() >= FD_SETSIZE_W) {
    Log("open", 0, "no space left in fd_set", LOG_LEVEL_FATAL);
    SetCloseAndDelete(true);
    return false;
  }
  if (m_connecting) SetConnecting(false);
  SetSocks4(false);
  if (GetHandler().pool_enabled()) {
    const smart_pointer<base_socket> pooled = GetHandler().find_connection(SOCK_STREAM_W, "tcp", address);
    if (pooled.is_set()) {
      TakeOverConnection(*pooled);
      SetClient();
      SetCallOnConnect(true);
      // OnWrite reports the connection, and the TLS connection it brought is not negotiated again.
      SetFromPool(true);
      Log("SetCallOnConnect", 0, "Found pooled connection", LOG_LEVEL_INFO);
      return true;
    }
  }
  // A connection of its own: whatever the socket once took from the pool is not this one.
  SetFromPool(false);
  const SOCKET s = CreateSocket(address.family(), SOCK_STREAM_W, "tcp");
  if (s == INVALID_SOCKET) return false;
  if (!socket::SetNonBlocking(true, s)) {
    SetCloseAndDelete(true);
    winsock::closesocket(s);
    return false;
  }
  SetClient();
  SetClientRemoteAddress(address);
  if (bind_address.port() != 0) {
    winsock::bind(s, bind_address.m_bytes, bind_address.sa_len());
  }
  ::net::address target = address;
  if (!skip_socks && socks4_host != 0 && socks4_port != 0) {
    target = ::net::address::ipv4(&socks4_host, socks4_port);
    char port_text[16];
    std::snprintf(port_text, sizeof port_text, "%u", socks4_port);
    string server;
    GetSocks4HostText(server);
    string text = "Connecting to socks4 server @ ";
    text += server;
    text += ":";
    text += port_text;
    Log("open", 0, text, LOG_LEVEL_INFO);
    SetSocks4(true);
  }
  const int r = winsock::connect(s, target.m_bytes, target.sa_len());
  SetRemoteAddress(target);
  if (r == 0) {
    SetSocket(s);
    SetCallOnConnect(true);
    return true;
  }
  const int error = winsock::WSAGetLastError();
  if (error == WSAEWOULDBLOCK || error == 0) {
    SetSocket(s);
    SetConnecting(true);
    return true;
  }
  if (m_socks4 && GetHandler().socks4_try_direct()) {
    winsock::closesocket(s);
    return open(address, true);
  }
  if (reconnect) {
    Log("connect: failed, reconnect pending", error, ErrorText(error), LOG_LEVEL_INFO);
    SetSocket(s);
    SetConnecting(true);
    return true;
  }
  Log("connect: failed", error, ErrorText(error), LOG_LEVEL_FATAL);
  SetCloseAndDelete(true);
  winsock::closesocket(s);
  return false;
}

bool tcp_socket::open(const string& host, std::uint16_t port) {
  if (close_and_delete) SetCloseAndDelete(false);
  // With the handler's resolver a name is looked up without blocking; OnResolved connects.
  if (GetHandler().resolver_enabled()) {
    unsigned char literal[16];
    const bool is_literal = m_ipv6 ? net::convert_ipv6(host, literal) : net::isipv4(host);
    if (!is_literal) {
      resolve_id = m_ipv6 ? Resolve6(host, port) : Resolve(host, port);
      return true;
    }
  }
  ::net::address address;
  // The session's resolver and its cache when the socket belongs to a started session.
  quelm::session* session = get_app() != nullptr ? get_app()->get_session() : nullptr;
  ::sockets::sockets* department = session != nullptr ? session->get_sockets() : nullptr;
  bool found;
  if (department != nullptr) {
    found = department->net().convert(address, host, port, m_ipv6 ? AF_INET6_W : AF_INET_W);
  } else {
    net resolver;
    found = resolver.convert(address, host, port, m_ipv6 ? AF_INET6_W : AF_INET_W);
  }
  if (!found) {
    {
      plain_text_stream_log_line trace(2, "sockets::tcp_socket::open", "net/sockets/bsd/basic/sockets_tcp_socket", 415,
                                       get_app());
      trace << "Session.sockets().net().convert failed";
    }
    Log("open", 0, "Session.sockets().net().convert failed", LOG_LEVEL_FATAL);
    SetCloseAndDelete(true);
    return false;
  }
  return open(address, false);
}

void tcp_socket::OnResolved(int id, const ::net::address& address) {
  if (id != resolve_id) {
    Log("OnResolved", id, "Resolver returned wrong job id", LOG_LEVEL_FATAL);
    SetCloseAndDelete(true);
    return;
  }
  if ((address.family() == AF_INET_W || address.family() == AF_INET6_W) && address.port() != 0) {
    if (open(address, false) && !GetHandler().valid(this)) GetHandler().add(this);
    return;
  }
  Log("OnResolved", 0, "Resolver failed", LOG_LEVEL_FATAL);
  SetCloseAndDelete(true);
}

void tcp_socket::apply_retry_rule() {
  if (connection_retry == -1 || (connection_retry != 0 && retries < connection_retry)) {
    // The connect time-out makes the retry. Until then the failed descriptor is not waited on: it
    // stays ready, and every wait would end at once.
    GetHandler().set(m_socket, false, false, false);
    return;
  }
  SetConnecting(false);
  SetCloseAndDelete(true);
  OnConnectFailed();
}

void tcp_socket::OnWrite() {
  if (call_on_connect && IsFromPool()) {
    // A connection taken from the pool is up already (with its TLS, when it has one).
    SetCallOnConnect(false);
    SetConnected(true);
    OnConnect();
    if (m_socket != INVALID_SOCKET) {
      watch_output(*this, !output.empty());
    }
    return;
  }
  if (m_connecting) {
    const int error = GetSocketError();
    if (error == 0) {
      GetHandler().set(m_socket, !disable_read, false);
      SetConnecting(false);
      SetCallOnConnect(true);
      return;
    }
    Log("tcp: connect failed", error, ErrorText(error), LOG_LEVEL_FATAL);
    GetHandler().set(m_socket, false, false);
    if (m_socks4) {
      OnSocks4ConnectFailed();
      return;
    }
    apply_retry_rule();
    return;
  }
  if (output.empty()) return;
  const std::size_t before = transfer_limit != 0 ? output_length : 0;
  const std::size_t drained_from = output_length;
  while (!output.empty()) {
    OUTPUT& head = output.front();
    if (head.file != nullptr) {
      const int sent = SendFileDirect(head);
      if (sent == file_ended) {
        drop_output_after_short_file();
        break;
      }
      if (sent <= 0) break;
      head.file_offset += sent;
      head.file_left -= sent;
      output_length -= static_cast<std::size_t>(sent);
      output_file_bytes -= static_cast<std::size_t>(sent);
      if (head.file_left != 0) break;
    } else {
      const int sent = SendDirect(head.data.get() + head.read_offset, head.queued);
      if (sent <= 0) break;
      head.read_offset += static_cast<std::uint32_t>(sent);
      head.queued -= static_cast<std::uint32_t>(sent);
      output_length -= static_cast<std::size_t>(sent);
      if (head.queued != 0) break;
    }
    output.pop_front();
    if (output.empty()) {
      output_fill = nullptr;
      OnAllSent();
      break;
    }
  }
  if (transfer_limit != 0 && before > transfer_limit && output_length < transfer_limit) OnTransferLimit();
  if (output_length != drained_from) on_bytes_sent();
  if (m_socket == INVALID_SOCKET) return;
  watch_output(*this, !output.empty());
}

void tcp_socket::OnException() {
  if (m_connecting) {
    // Linux has no code 138 for a failed connect: every failed connect seen here completes.
    SetCompletionState(1);
    if (m_socks4) {
      OnSocks4ConnectFailed();
      return;
    }
    apply_retry_rule();
    return;
  }
  // Urgent data: no protocol of the engine sends it, and a peer that does must not end the
  // connection nor keep waking the wait. The byte is read out of band and dropped.
  char urgent = 0;
  if (m_socket != INVALID_SOCKET && winsock::recv(m_socket, &urgent, 1, MSG_OOB_W) == 1) {
    Log("OnException", 0, "urgent data dropped", LOG_LEVEL_INFO);
    return;
  }
  const int error = GetSocketError();
  Log("exception on select", error, ErrorText(error), LOG_LEVEL_FATAL);
  SetCloseAndDelete(true);
}

void tcp_socket::OnConnectTimeout() {
  Log("connect", -1, "connect timeout", LOG_LEVEL_FATAL);
  SetCompletionState(1);
  if (m_socks4) {
    OnSocks4ConnectFailed();
  } else if (connection_retry == -1 || (connection_retry != 0 && retries < connection_retry)) {
    IncreaseConnectionRetries();
    if (ConnectRetryAllowed()) {
      SetRetryClientConnect(true);
    } else {
      SetCloseAndDelete(true);
      OnConnectFailed();
    }
  } else {
    SetCloseAndDelete(true);
    OnConnectFailed();
  }
  SetConnecting(false);
}

void tcp_socket::write(const void* data, memsize count) {
  const char* bytes = static_cast<const char*>(data);
  if (m_socks4) {
    // The destination is not reached before the server grants it: the bytes wait.
    m_socks4_pending.append(bytes, count);
    return;
  }
  write_now(bytes, count);
}

void tcp_socket::write_now(const char* bytes, std::size_t count) {
  if (!IsReady() && !m_connecting) {
    Log("write", -1, "Attempt to write to a non-ready socket", LOG_LEVEL_WARNING);
    if (m_socket == INVALID_SOCKET) Log("write", 0, " * GetSocket() == INVALID_SOCKET", LOG_LEVEL_INFO);
    if (close_and_delete) Log("write", 0, " * CloseAndDelete()", LOG_LEVEL_INFO);
    return;
  }
  if (!connected) {
    Log("write", -1, "Attempt to write to a non-connected socket, will be sent on connect", LOG_LEVEL_WARNING);
    QueueOutput(bytes, count);
    return;
  }
  if (!output.empty()) {
    QueueOutput(bytes, count);
  } else {
    const int sent = SendDirect(bytes, count);
    if (sent > 0 && static_cast<std::size_t>(sent) < count) {
      QueueOutput(bytes + sent, count - static_cast<std::size_t>(sent));
    } else if (sent <= 0 && !close_and_delete) {
      QueueOutput(bytes, count);
    }
    if (sent > 0) on_bytes_sent();
  }
  if (m_socket == INVALID_SOCKET) return;
  watch_output(*this, !output.empty());
}

bool tcp_socket::SendFileRange(std::shared_ptr<void> file, std::int64_t offset, std::int64_t count) {
  if (file == nullptr || offset < 0 || count < 0 || tls_active() || IsSSL() || m_socks4 || !connected || !IsReady())
    return false;
  if (count == 0) return true;
  const bool first = output.empty();
  OUTPUT& block = output.emplace_back();
  block.file = std::move(file);
  block.file_offset = offset;
  block.file_left = count;
  output_fill = &block;
  output_length += static_cast<std::size_t>(count);
  output_file_bytes += static_cast<std::size_t>(count);
  if (first) {
    // Nothing is ahead of the range: it starts now, as write sends at once.
    const int sent = SendFileDirect(block);
    if (sent == file_ended) {
      drop_output_after_short_file();
    } else if (sent > 0) {
      block.file_offset += sent;
      block.file_left -= sent;
      output_length -= static_cast<std::size_t>(sent);
      output_file_bytes -= static_cast<std::size_t>(sent);
      if (block.file_left == 0) {
        output.clear();
        output_fill = nullptr;
      }
      on_bytes_sent();
    }
  }
  if (m_socket != INVALID_SOCKET) {
    watch_output(*this, !output.empty());
  }
  return true;
}

int tcp_socket::SendFileDirect(OUTPUT& block) {
  const int want = static_cast<int>(std::min<std::int64_t>(block.file_left, 1 << 30));
  const int n = winsock::send_file_range(m_socket, block.file.get(), block.file_offset, want);
  if (n == 0) return file_ended;
  return count_sent(n, "send_file_range");
}

int tcp_socket::count_sent(int n, const char* call) {
  if (n == SOCKET_ERROR) {
    const int error = winsock::WSAGetLastError();
    if (error == WSAEWOULDBLOCK) return -1;
    Log(call, error, ErrorText(error), LOG_LEVEL_FATAL);
    OnDisconnect();
    SetCloseAndDelete(true);
    flush_before_close = false;
    SetLost();
    return -1;
  }
  bytes_sent += static_cast<std::uint64_t>(n);
  return n;
}

void tcp_socket::drop_output_after_short_file() {
  // The length already announced cannot be met: the peer must see the answer end early, and
  // nothing queued behind it may pass for the rest of it.
  Log("send_file_range", 0, "file ended before its announced length", LOG_LEVEL_ERROR);
  discard_output();
  flush_before_close = false;
  SetCloseAndDelete(true);
}

void tcp_socket::discard_output() {
  output.clear();
  output_fill = nullptr;
  output_length = 0;
  output_file_bytes = 0;
}

void tcp_socket::QueueOutput(const char* bytes, std::size_t count) {
  output_length += count;
  while (count > 0) {
    if (output_fill == nullptr || output_fill->space() == 0) {
      OUTPUT& block = output.emplace_back();
      // A block as large as the bytes need, within its bounds: a small answer that waits does not
      // hold a megabyte.
      block.capacity = static_cast<std::uint32_t>(
          std::clamp<std::size_t>((count + OUTPUT::smallest - 1) / OUTPUT::smallest * OUTPUT::smallest, OUTPUT::smallest,
                                  OUTPUT::size));
      block.data.reset(new char[block.capacity]);
      output_fill = &block;
    }
    OUTPUT& tail = *output_fill;
    const std::size_t n = std::min<std::size_t>(count, tail.space());
    std::memcpy(tail.data.get() + tail.write_offset, bytes, n);
    tail.write_offset += static_cast<std::uint32_t>(n);
    tail.queued += static_cast<std::uint32_t>(n);
    bytes += n;
    count -= n;
  }
}

int tcp_socket::SendDirect(const char* bytes, std::size_t count) {
  if (tls_active()) return tls_send(bytes, count);
  const int n = winsock::send(m_socket, bytes, static_cast<int>(std::min<std::size_t>(count, 0x7FFFFFFF)), 0);
  return count_sent(n, "send");
}

int tcp_socket::recv(char* bytes, std::size_t size) {
  if (tls_active()) return tls_recv(bytes, size);
  const int n = winsock::recv(m_socket, bytes, static_cast<int>(size), 0);
  if (n == SOCKET_ERROR) {
    const int error = winsock::WSAGetLastError();
    // Readiness without data (a spurious wake-up) is not a lost connection.
    if (error == WSAEWOULDBLOCK || error == WSAEINTR) return -1;
    Log("recv", error, ErrorText(error), LOG_LEVEL_FATAL);
    OnDisconnect();
    SetCloseAndDelete(true);
    flush_before_close = false;
    SetLost();
    return -1;
  }
  if (n == 0) {
    OnDisconnect();
    SetCloseAndDelete(true);
    flush_before_close = false;
    SetLost();
    shutdown = 1;
  }
  return n;
}

memsize tcp_socket::read(void* buffer, memsize size) {
  const int n = recv(static_cast<char*>(buffer), size);
  if (n <= 0) return 0;
  bytes_received += static_cast<std::uint64_t>(n);
  return static_cast<memsize>(n);
}

void tcp_socket::OnRead() {
  try {
    // On the stack, not on the socket: an idle connection then holds no read buffer, and the
    // thread's one is warm for the next socket it reads.
    char buffer[read_size + 1];
    const memsize n = read(buffer, read_size);
    if (n > 0) {
      on_bytes_received();
      buffer[n] = '\0';
      OnReceive(buffer, n);
    } else if (m_socks4 && lost) {
      // The connection ended before the SOCKS4 server answered: the destination was never reached.
      GetHandler().Log(this, "OnSocks4Read", 0, "socks4 server closed the connection before its reply",
                       LOG_LEVEL_FATAL);
      SetSocks4(false);
      SetCompletionState(1);
      OnConnectFailed();
    }
  } catch (...) {
  }
}

::file::circular_file& tcp_socket::input() {
  if (input_buffer == nullptr) input_buffer = std::make_unique<::file::circular_file>(input_capacity, get_app());
  return *input_buffer;
}

std::size_t tcp_socket::GetInputLength() const {
  return input_buffer != nullptr ? static_cast<std::size_t>(input_buffer->get_remaining_size()) : 0;
}

void tcp_socket::OnReceive(char* bytes, std::size_t count) {
  if (count == 0) return;
  if (!m_socks4) {
    base_socket::OnReceive(bytes, count);
    return;
  }
  // The reply is the proxy's, not the protocol's: its bytes are taken off before anything else
  // sees them, also on line-protocol sockets, and only as many as it still lacks go to the buffer.
  static constexpr std::size_t taken_before[] = {0, 1, 2, 4};
  const std::size_t consumed = socks4_state >= 0 && socks4_state <= 3 ? taken_before[socks4_state] : 8;
  const std::size_t missing = 8 - consumed - std::min<std::size_t>(8 - consumed, GetInputLength());
  const std::size_t take = std::min(count, missing);
  try {
    input().write(bytes, take);
  } catch (...) {
    Log("tcp_socket::read", 0, "ibuf overflow", LOG_LEVEL_WARNING);
  }
  while (m_socks4 && !close_and_delete && GetInputLength() > 0) {
    if (OnSocks4Read()) break;
  }
  if (m_socks4 || close_and_delete || take == count) return;
  base_socket::OnReceive(bytes + take, count - take);
}

void tcp_socket::OnSocks4Connect() {
  // Anything queued before the connection existed waits for the grant behind the request.
  std::string queued;
  for (OUTPUT& block : output)
    if (block.data != nullptr) queued.append(block.data.get() + block.read_offset, block.queued);
  m_socks4_pending.insert(0, queued);
  discard_output();
  const std::string request = socks4_connect_request(client_remote_address, socks4_userid.c_str());
  if (request.empty()) {
    Log("OnSocks4Connect", 0, "socks4 needs an IPv4 destination and a user id of at most 991 bytes", LOG_LEVEL_FATAL);
    SetSocks4(false);
    SetCloseAndDelete(true);
    OnConnectFailed();
    return;
  }
  write_now(request.data(), request.size());
  socks4_state = 0;
  if (input_buffer != nullptr) input_buffer->skip(GetInputLength());
  // A server that takes the request and never answers would hold the socket for ever.
  SetTimeout(connect_timeout);
}

void tcp_socket::OnSocks4ConnectFailed() {
  const bool direct = GetHandler().socks4_try_direct();
  GetHandler().Log(this, "OnSocks4ConnectFailed", 0,
                   direct ? "connection to socks4 server failed, trying direct connection"
                          : "connection to socks4 server failed",
                   LOG_LEVEL_WARNING);
  if (direct) {
    SetRetryClientConnect(true);
    return;
  }
  SetConnecting(false);
  SetCloseAndDelete(true);
  OnConnectFailed();
}

bool tcp_socket::OnSocks4Read() {
  ::file::circular_file& in = input();
  switch (socks4_state) {
    case 0:
      in.read(&socks4_reply_version, 1);
      socks4_state = 1;
      return false;
    case 1:
      in.read(&socks4_reply_code, 1);
      socks4_state = 2;
      return false;
    case 2:
      if (GetInputLength() < 2) return true;
      in.read(&socks4_reply_port, 2);
      socks4_state = 3;
      return false;
    case 3:
      break;
    default:
      return false;
  }
  if (GetInputLength() < 4) return true;
  in.read(&socks4_reply_address, 4);
  SetSocks4(false);
  SetTimeout(0);
  // Logged as a signed byte, as the server's 0xFF reads -1.
  const int code = static_cast<signed char>(socks4_reply_code);
  if (socks4_reply_code == 90) {
    Log("OnSocks4Read", 0, "Connection established", LOG_LEVEL_INFO);
    if (IsSslEnabled()) {
      // TLS is spoken with the destination, now reached: what was written waits for the handshake,
      // which reports the connection.
      if (!m_socks4_pending.empty()) QueueOutput(m_socks4_pending.data(), m_socks4_pending.size());
      m_socks4_pending.clear();
      OnSSLConnect();
      return false;
    }
    OnConnect();
    if (!m_socks4_pending.empty() && !close_and_delete) {
      std::string pending;
      pending.swap(m_socks4_pending);
      write_now(pending.data(), pending.size());
    }
  } else if (socks4_reply_code >= 91 && socks4_reply_code <= 93) {
    GetHandler().Log(this, "OnSocks4Read", code, "socks4 server reports connect failed", LOG_LEVEL_FATAL);
    SetConnecting(false);
    SetCloseAndDelete(true);
    OnConnectFailed();
  } else {
    GetHandler().Log(this, "OnSocks4Read", code, "socks4 server unrecognized response", LOG_LEVEL_FATAL);
    SetCloseAndDelete(true);
  }
  m_socks4_pending.clear();
  return false;
}

void tcp_socket::SetLineProtocol(bool on) {
  base_socket::SetLineProtocol(on);
  line_mode = on;
}

void tcp_socket::close() { close_socket(); }

int tcp_socket::close_socket() {
  if (m_socket == INVALID_SOCKET) {
    Log("socket::close", 0, "file descriptor invalid", LOG_LEVEL_WARNING);
    return 0;
  }
  SetNonBlocking(true);
  if (m_tls != nullptr) tls_close();
  if (!lost && connected && (shutdown & 1) == 0) {
    if (winsock::shutdown(m_socket, SD_SEND) == SOCKET_ERROR) {
      const int error = winsock::WSAGetLastError();
      Log("shutdown", error, ErrorText(error), LOG_LEVEL_ERROR);
    }
  }
  if (!lost) {
    char rest[1000];
    const int n = winsock::recv(m_socket, rest, sizeof rest, 0);
    if (n > 0) Log("read() after shutdown", n, "bytes read", LOG_LEVEL_WARNING);
  }
  const int r = CloseDescriptor(m_socket);
  m_socket = INVALID_SOCKET;
  return r;
}

int tcp_socket::CloseDescriptor(SOCKET s) { return winsock::closesocket(s); }

bool tcp_socket::IsReady() { return m_socket != INVALID_SOCKET && !m_connecting && !close_and_delete; }
bool tcp_socket::CheckReady() { return IsReady(); }

std::uint64_t tcp_socket::GetBytesSent(bool clear) {
  const std::uint64_t n = bytes_sent;
  if (clear) bytes_sent = 0;
  return n;
}

std::uint64_t tcp_socket::GetBytesReceived(bool clear) {
  const std::uint64_t n = bytes_received;
  if (clear) bytes_received = 0;
  return n;
}

void tcp_socket::OnSocketOptions(int, int, int, SOCKET) {
  SetReuseAddress(true);
  SetKeepAlive(true);
}

void tcp_socket::GetRemoteAddressText(string& out) { out = GetUrl(); }

bool tcp_socket::SetTcpNoDelay(bool on) {
  const int value = on ? 1 : 0;
  if (winsock::setsockopt(m_socket, IPPROTO_TCP_W, TCP_NODELAY_W, reinterpret_cast<const char*>(&value), sizeof value) ==
      SOCKET_ERROR) {
    const int error = winsock::WSAGetLastError();
    Log("setsockopt(IPPROTO_TCP, TCP_NODELAY)", error, ErrorText(error), LOG_LEVEL_FATAL);
    return false;
  }
  return true;
}

}  // namespace sockets
