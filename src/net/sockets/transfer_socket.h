// TCP sockets that carry a whole transfer through a memory file (the FTP client's data
// connections): `transfer_socket` with blocking, time-limited datagram calls, `read_socket` that
// collects what the peer sends, `write_socket` that sends its buffer; and the link sockets, which
// take over the connection of a socket already registered with a handler.
#pragma once

#include "net/sockets/tcp_socket.h"
#include "streams/memory_file.h"

namespace sockets {

class transfer_socket : virtual public tcp_socket {
public:
  explicit transfer_socket(base_socket_handler& handler);
  ~transfer_socket() override;

  // The descriptor alone, waited on for the seconds given; throws transfer_socket_exception
  // ("Socket Error") when the wait fails.
  bool WaitWritable(int seconds);
  bool WaitReadable(int seconds);
  // Bytes sent; throws "Send timeout" or "SendDatagram".
  int SendDatagram(const char* bytes, int length, const ::net::address& to, int timeout_seconds);
  // Bytes received, the sender in from; throws "Receive timeout" or "ReceiveDatagram".
  int ReceiveDatagram(char* buffer, int size, ::net::address& from, int timeout_seconds);

  // Read and written under the socket's mutex: the handler's thread and the transfer's owner
  // share it.
  ::memory_file transfer_buffer;
};

class read_socket : virtual public transfer_socket {
public:
  explicit read_socket(base_socket_handler& handler);
  // Every chunk goes to the end of the transfer buffer; neither lines nor the input file.
  void OnReceive(char* bytes, std::size_t count) override;
  void OnRawData(const char* bytes, std::size_t count) override;

private:
  void append(const char* bytes, std::size_t count);
};

class write_socket : virtual public transfer_socket {
public:
  explicit write_socket(base_socket_handler& handler);
  // Hands what the buffer holds beyond what was handed over already to the stream, then drains.
  void OnWrite() override;
  // An accepted connection is writable at once: the transfer starts there.
  void OnAccept() override;

  // Bytes of the transfer buffer handed to the stream so far.
  memsize GetTransferOffset() const { return m_transfer_offset; }

private:
  void send_transfer_buffer();
  memsize m_transfer_offset = 0;
};

class link_in_socket : public tcp_socket {
public:
  explicit link_in_socket(base_socket_handler& handler);
  socket* partner = nullptr;
  socket* second = nullptr;
};

class link_out_socket : public tcp_socket {
public:
  explicit link_out_socket(base_socket_handler& handler);
  // Writes through the stream of the partner's partner.
  virtual void partner_write(const void* bytes, memsize count);
  link_in_socket* partner = nullptr;
  socket* second = nullptr;
};

// A link-in socket on the source's handler that has taken over its connection and the latest
// input the source kept (KeepInput).
// The handler holds the new socket as well.
smart_pointer<link_in_socket> Link(tcp_socket& source);
// The replacement stands in the source's handler under the same descriptor with the source's
// stream, TLS and reconnect state; the source keeps no descriptor. The handler must be a
// socket_handler (std::bad_cast otherwise).
void TakeOver(tcp_socket& replacement, tcp_socket& source);

}  // namespace sockets
