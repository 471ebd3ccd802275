// Transfer, read, write and link sockets.
#include "net/sockets/transfer_socket.h"

#include <typeinfo>

#include "multithreading/mutex.h"
#include "multithreading/single_lock.h"
#include "net/sockets/socket_handler.h"
#include "net/sockets/transfer_socket_exception.h"

namespace sockets {

using namespace winsock;

// Sockets that pair a TCP connection with an in-memory transfer buffer, and the hand-over of a
// live connection from one socket object to another. The base class adds datagram calls that wait
// for the descriptor first and report time-outs and errors as exceptions. The reading socket
// appends what arrives to the buffer, the writing socket sends what the buffer has gained since
// its last send, and both lock the same mutex around it. Linking copies the source's unread input
// into a new socket, then moves the connection over.
transfer_socket::transfer_socket(base_socket_handler& handler)
    : object(handler.get_app()),
      base_socket(handler),
      socket(handler),
      stream_socket(handler),
      tcp_socket(handler),
      transfer_buffer(handler.get_app()) {
  defer_create_mutex();
}

transfer_socket::~transfer_socket() = default;

namespace {

// 1 ready, 0 timed out; throws when the wait itself fails.
bool wait_for(quelm::application* app, SOCKET s, bool write, int seconds) {
  winsock::fd_set set;
  set.add(s);
  // A negative time-out counts as 0, so the call polls once and returns.
  winsock::timeval wait{seconds < 0 ? 0 : seconds, 0};
  // Winsock ignores the first argument, so 0 will do; only the set for the wanted direction is
  // passed.
  const int r = winsock::select(0, write ? nullptr : &set, write ? &set : nullptr, nullptr, &wait);
  if (r == SOCKET_ERROR) throw transfer_socket_exception(app, "Socket Error");
  return r > 0 && set.contains(s);
}

}  // namespace

bool transfer_socket::WaitWritable(int seconds) { return wait_for(get_app(), m_socket, true, seconds); }

bool transfer_socket::WaitReadable(int seconds) { return wait_for(get_app(), m_socket, false, seconds); }

int transfer_socket::SendDatagram(const char* bytes, int length, const ::net::address& to, int timeout_seconds) {
  if (!WaitWritable(timeout_seconds)) throw transfer_socket_exception(get_app(), "Send timeout");
  // The address's own length: IPv6 peers need all 28 bytes.
  const int sent = winsock::sendto(m_socket, bytes, length, 0, to.m_bytes, to.sa_len());
  if (sent == SOCKET_ERROR) throw transfer_socket_exception(get_app(), "SendDatagram");
  return sent;
}

int transfer_socket::ReceiveDatagram(char* buffer, int size, ::net::address& from, int timeout_seconds) {
  if (!WaitReadable(timeout_seconds)) throw transfer_socket_exception(get_app(), "Receive timeout");
  unsigned char peer[28] = {};
  // Goes in as the room available and comes back as the length used: an IPv4 sender leaves 16 of
  // the 28, and the address is built from just those bytes.
  int peer_length = sizeof peer;
  const int received = winsock::recvfrom(m_socket, buffer, size, 0, peer, &peer_length);
  if (received == SOCKET_ERROR) throw transfer_socket_exception(get_app(), "ReceiveDatagram");
  from = ::net::address(peer, peer_length);
  return received;
}

// The virtual bases are initialised by the most derived class, so the list repeats them although
// transfer_socket names them too.
read_socket::read_socket(base_socket_handler& handler)
    : object(handler.get_app()),
      base_socket(handler),
      socket(handler),
      stream_socket(handler),
      tcp_socket(handler),
      transfer_socket(handler) {}

void read_socket::append(const char* bytes, std::size_t count) {
  if (count == 0) return;
  single_lock lock(get_mutex());
  // Appending must not depend on where an earlier read or write left the position.
  transfer_buffer.seek(0, ::file::seek_end);
  transfer_buffer.write(bytes, count);
}

void read_socket::OnReceive(char* bytes, std::size_t count) {
  // A SOCKS4 reply is the proxy's: the TCP socket takes it off and hands the rest on as raw data.
  if (IsSocks4()) {
    tcp_socket::OnReceive(bytes, count);
    return;
  }
  append(bytes, count);
}

// Second way into the buffer: what is left after a SOCKS4 reply arrives here.
void read_socket::OnRawData(const char* bytes, std::size_t count) { append(bytes, count); }

write_socket::write_socket(base_socket_handler& handler)
    : object(handler.get_app()),
      base_socket(handler),
      socket(handler),
      stream_socket(handler),
      tcp_socket(handler),
      transfer_socket(handler) {}

void write_socket::send_transfer_buffer() {
  single_lock lock(get_mutex());
  const memsize size = transfer_buffer.get_size();
  // Handed over once: the stream queues what the descriptor does not take at once.
  if (size <= m_transfer_offset) return;
  const memsize offset = m_transfer_offset;
  // Moved before the write, so a nested call would not send the same bytes again. With 1000 bytes
  // sent and the buffer grown to 1500, the offset becomes 1500 and 500 bytes go out. It never
  // moves back here, so changes to bytes before it are not sent.
  m_transfer_offset = size;
  write(transfer_buffer.get_data() + offset, size - offset);
}

void write_socket::OnWrite() {
  tcp_socket::OnWrite();
  // The base call may have closed or lost the connection, so both conditions are tested only after
  // it.
  if (m_socket != INVALID_SOCKET && !close_and_delete) send_transfer_buffer();
}

void write_socket::OnAccept() {
  tcp_socket::OnAccept();
  send_transfer_buffer();
}

link_in_socket::link_in_socket(base_socket_handler& handler)
    : object(handler.get_app()), base_socket(handler), socket(handler), stream_socket(handler), tcp_socket(handler, link_input_buffer_size) {}

link_out_socket::link_out_socket(base_socket_handler& handler)
    : object(handler.get_app()), base_socket(handler), socket(handler), stream_socket(handler), tcp_socket(handler, link_input_buffer_size) {}

// Writes two hops away, to the partner's partner. The bytes are dropped silently when there is no
// partner or the target is not a tcp_socket.
void link_out_socket::partner_write(const void* bytes, memsize count) {
  if (partner == nullptr) return;
  auto* target = dynamic_cast<tcp_socket*>(partner->partner);
  if (target != nullptr) target->write(bytes, count);
}

void TakeOver(tcp_socket& replacement, tcp_socket& source) {
  auto& handler = dynamic_cast<socket_handler&>(source.GetHandler());
  // The handler's reference may be the source's last one.
  const smart_pointer<tcp_socket> keep(&source);
  // The TLS session is bound to the source object; moving the descriptor under it would leave
  // the session behind.
  if (source.tls_active()) throw transfer_socket_exception(source.get_app(), "TakeOver");
  // Comes after the checks that can throw, so a refused TLS source keeps its place in the handler.
  handler.replace(&source, &replacement);
  replacement.SetParent(source.GetParent());
  replacement.TakeOverConnection(source);
  replacement.m_connecting = source.m_connecting;
  replacement.connect_timeout = source.connect_timeout;
  replacement.flush_before_close = source.flush_before_close;
  replacement.connection_retry = source.connection_retry;
  replacement.retries = source.retries;
  replacement.call_on_connect = source.call_on_connect;
  replacement.retry_client_connect = source.retry_client_connect;
  replacement.shutdown = source.shutdown;
  replacement.reconnect = source.reconnect;
  replacement.ssl_negotiating = source.ssl_negotiating;
  replacement.ssl_server = source.ssl_server;
  replacement.ssl_enabled = source.ssl_enabled;
  replacement.connected = source.connected;
  replacement.non_blocking = source.non_blocking;
  replacement.line_protocol = source.line_protocol;
}

smart_pointer<link_in_socket> Link(tcp_socket& source) {
  smart_pointer<link_in_socket> linked(adopt_new(new link_in_socket(source.GetHandler())));
  linked->partner = &source;
  ::memory_file& from = source.GetInputFile();
  ::memory_file& to = linked->GetInputFile();
  to.seek(0, ::file::seek_end);
  // Copied, not moved, and before the take-over: if that throws, the source still has its input.
  to.write(from.get_data(), from.get_size());
  TakeOver(*linked, source);
  return linked;
}

}  // namespace sockets
