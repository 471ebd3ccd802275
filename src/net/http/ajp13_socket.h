// The container side of AJP13: packets reassembled from the connection, forwarded requests decoded
// into an http::request, body chunks asked for, and replies sent as header, body and end packets.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "net/http/ajp13_tables.h"
#include "net/http/message.h"
#include "net/sockets/tcp_socket.h"

namespace sockets {

class AjpBaseSocket : public tcp_socket {
public:
  explicit AjpBaseSocket(base_socket_handler& handler);

  // The code tables of the protocol.
  using Initializer = ajp13_code_tables;
  // The tables of the department of the socket's session, or the process's own.
  const Initializer& tables() const;

  // Packets larger than this are refused: the web server's default packet size.
  static constexpr std::size_t packet_size = 8192;

  void OnRawData(const char* bytes, std::size_t count) override;
  virtual void on_packet_header(int magic, int length);
  virtual void on_packet(const unsigned char* bytes, std::size_t length) = 0;

protected:
  // "AB", the length, then the payload.
  void send_packet(const std::string& payload);

  int state = 0;
  std::size_t needed = 4;
  std::size_t received = 0;
  unsigned char buffer[packet_size];
};

class Ajp13Socket : public AjpBaseSocket {
public:
  explicit Ajp13Socket(base_socket_handler& handler);

  // When set, a forwarded request must carry this secret or the connection is closed.
  static std::string& required_secret();

  void on_packet(const unsigned char* bytes, std::size_t length) override;
  // SEND_HEADERS, then the body in chunks as the connection takes them, then END_RESPONSE.
  virtual void send_reply();
  virtual void on_request() = 0;
  virtual void on_reply_complete() {}
  void OnTransferLimit() override;
  void OnAllSent() override;

  std::int64_t body_left = 0;
  http::request request;
  http::response response;

private:
  void forward_request(const unsigned char* bytes, std::size_t length);
  void request_complete();
  void send_body();
  bool m_sending = false;
  std::size_t m_body_sent = 0;
};

}  // namespace sockets
