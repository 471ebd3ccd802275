// A blocking stream over one socket: what the socket receives is kept in an input buffer, and
// reads wait in the wrapper's own handler until enough has come or the socket is gone. The
// receiving callback stays with the class that derives from it (it calls `append`).
#pragma once

#include <cstdint>
#include <string>

#include "containers/smart_pointer.h"
#include "net/sockets/base_socket.h"
#include "net/sockets/socket_handler.h"
#include "object_model/object.h"

namespace sockets {

class sync_socket_handler : virtual public object, public base_socket::callback {
public:
  explicit sync_socket_handler(quelm::application* app = nullptr, log_sink* sink = nullptr);
  ~sync_socket_handler() override;

  // Keeps the socket, receives its data and drives it; throws simple_exception when a socket is
  // attached already.
  void attach(base_socket* socket);

  virtual void append(base_socket* socket, const char* bytes, std::size_t count);
  virtual void write(const void* bytes, std::size_t count);
  // Hands a text to the socket through its file interface.
  virtual void forward(const string& text);
  // Waits until n bytes are buffered or the socket has left; up to n bytes, the count.
  virtual std::size_t read(void* buffer, std::size_t n);
  // A line with its end: one CR or LF, or two of them in a row; a zero byte ends it unkept.
  virtual std::string read_line();
  virtual std::string read_all();
  // A 4-byte big-endian length and that many bytes; simple_exception when either comes short.
  virtual std::string read_length_prefixed();
  virtual void write_length_prefixed(const std::string& text);

  socket_handler& handler() { return m_handler; }
  int timeout() const { return m_timeout; }

private:
  bool next_byte(char& c);

  smart_pointer<base_socket> m_socket;
  std::string m_input;
  std::size_t m_position = 0;
  socket_handler m_handler;
  int m_timeout = 60;
};

}  // namespace sockets
