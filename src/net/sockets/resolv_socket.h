// One request to the resolve server and its answer, both ends: the client side sends the query
// and hands the answer to the requesting socket; the server side answers from the session's
// cache or looks the name up on a thread of its own.
//
// The server proves itself before its answer: the client adds a fresh nonce line to its request
// and takes an answer only after a "Proof:" line holding the HMAC of that nonce under a secret
// that exists only in this process. Another local program that holds the resolver port can make
// a lookup fail, but it can neither answer one nor poison the cache.
#pragma once

#include <cstdint>
#include <string>

#include "containers/smart_pointer.h"
#include "net/sockets/tcp_socket.h"

namespace sockets {

class resolv_socket : public tcp_socket {
public:
  // The server side of an accepted connection.
  explicit resolv_socket(base_socket_handler& handler);
  resolv_socket(base_socket_handler& handler, base_socket* requester, const string& host, std::uint16_t port,
                bool ipv6 = false);
  // `ipv4` in network order.
  resolv_socket(base_socket_handler& handler, base_socket* requester, std::uint32_t ipv4);
  resolv_socket(base_socket_handler& handler, base_socket* requester, const unsigned char (&ipv6)[16]);

  void SetId(int id) { request_id = id; }
  int GetId() const { return request_id; }
  bool IsServerMode() const { return server_mode; }

  void OnDelete() override;
  void OnConnect() override;
  void OnAccept() override;
  void OnLine(const string& line) override;
  void OnDetached() override;

  // Splits a protocol line at its first space or colon (white space after it skipped): the key
  // and the rest. An address such as "::1" keeps its colons.
  static void split_line(const std::string& line, std::string& key, std::string& value);
  // The server's proof for a nonce: hexadecimal HMAC-SHA256 under the process's secret.
  static std::string proof_of(const std::string& nonce);

private:
  void client_line(const std::string& key, const std::string& value);
  void server_line(const std::string& key, const std::string& value);
  // The requester is still registered with the handler, or waits for this answer.
  bool requester_known();
  void remember(const std::string& answer);
  void fail_unauthenticated();

  string query;
  string data;
  bool server_mode = false;
  // Counted, so that an answer never reaches a socket that is gone.
  smart_pointer<base_socket> requester;
  int request_id = 0;
  string resolve_host;
  std::uint16_t resolve_port = 0;
  std::uint32_t resolve_address = 0;
  bool resolve_ipv6 = false;
  unsigned char resolve_address6[16] = {};
  bool cached = false;
  std::string m_nonce;
  bool m_authenticated = false;
};

}  // namespace sockets
