// The blocking stream over one socket.
#include "net/sockets/sync_socket_handler.h"

#include <algorithm>
#include <cstring>

#include "object_model/exception/exception.h"

namespace sockets {

// Makes blocking reads out of a callback-driven socket. A read runs the private handler's select
// on the calling thread; the deriving class's receive callback passes the bytes to append, and the
// read ends when enough are buffered or the handler holds no socket. Bytes of m_input before
// m_position are consumed, those after it unread. Attach comes first: without a socket, reads find
// nothing and writes are dropped.
sync_socket_handler::sync_socket_handler(quelm::application* app, log_sink* sink)
    : object(app), m_handler(app, sink) {}

// The socket may outlive this object, so its pointer back is cleared before the members are
// destroyed.
sync_socket_handler::~sync_socket_handler() {
  if (m_socket.is_set()) m_socket->SetCallback(nullptr);
}

void sync_socket_handler::attach(base_socket* socket) {
  // m_socket is not reset when the socket leaves the handler, so one object serves one socket for
  // its whole life.
  if (m_socket.is_set()) throw simple_exception(get_app(), "sync_socket_handler: a socket is attached already");
  m_socket = socket;
  socket->SetCallback(this);
  m_handler.add(socket);
}

void sync_socket_handler::append(base_socket* socket, const char* bytes, std::size_t count) {
  if (socket != m_socket.get()) return;
  // What was read already goes before the buffer grows.
  if (m_position > 0 && m_position == m_input.size()) {
    // Only a fully read buffer is emptied; with 4 of 10 bytes read, the new ones go behind all 10
    // and m_position stays valid.
    m_input.clear();
    m_position = 0;
  }
  m_input.append(bytes, count);
}

void sync_socket_handler::write(const void* bytes, std::size_t count) {
  if (m_socket.is_set()) m_socket->write(bytes, count);
}

void sync_socket_handler::forward(const string& text) {
  if (m_socket.is_set()) m_socket->write_string(text);
}

// The 8 seconds limit one select, not the whole read. A count below n means the socket has left:
// with 3 bytes unread and n at 5, the result is 3.
std::size_t sync_socket_handler::read(void* buffer, std::size_t n) {
  while (m_input.size() - m_position < n && m_handler.get_count() > 0) m_handler.select(8, 0);
  const std::size_t count = std::min(n, m_input.size() - m_position);
  std::memcpy(buffer, m_input.data() + m_position, count);
  m_position += count;
  return count;
}

bool sync_socket_handler::next_byte(char& c) { return read(&c, 1) == 1; }

std::string sync_socket_handler::read_line() {
  std::string line;
  char c;
  if (!next_byte(c)) return line;
  for (;;) {
    if (c == '\0') return line;
    line += c;
    if (c != '\r' && c != '\n') {
      if (!next_byte(c)) return line;
      continue;
    }
    char second;
    // The byte after a line end is read ahead. In "a\nb" the b is given back by stepping
    // m_position down, which works because only append empties the buffer and it cannot run in
    // between.
    if (!next_byte(second)) return line;
    if (second == '\r' || second == '\n') line += second;
    else --m_position;
    return line;
  }
}

// Takes what is buffered without waiting, so the result may be empty.
std::string sync_socket_handler::read_all() {
  std::string all = m_input.substr(m_position);
  m_position = m_input.size();
  return all;
}

std::string sync_socket_handler::read_length_prefixed() {
  unsigned char prefix[4];
  if (read(prefix, 4) < 4) throw simple_exception(get_app(), "sync_socket_handler: length prefix came short");
  // Bytes 0, 0, 1, 2 give 258. The casts come before the shifts because a first byte of 128 or
  // more would overflow a signed int.
  const std::uint32_t n = static_cast<std::uint32_t>(prefix[0]) << 24 | static_cast<std::uint32_t>(prefix[1]) << 16 |
                          static_cast<std::uint32_t>(prefix[2]) << 8 | prefix[3];
  std::string text(n, '\0');
  if (read(text.data(), n) < n) throw simple_exception(get_app(), "sync_socket_handler: text came short");
  return text;
}

void sync_socket_handler::write_length_prefixed(const std::string& text) {
  const auto n = static_cast<std::uint32_t>(text.size());
  const unsigned char prefix[4] = {static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
                                   static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
  write(prefix, 4);
  write(text.data(), text.size());
}

}  // namespace sockets
