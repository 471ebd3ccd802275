// The TLS state of a TCP socket, the pooled client contexts shared by connections to the same
// service, and the session-ticket key every server socket of the process shares.
#pragma once

#include <openssl/ssl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/tls/ssl_client_context_map.h"

namespace sockets {

// A client context owns its SSL_CTX and the session of its latest successful handshake.
class ssl_client_context {
public:
  // A null method means TLS_method.
  explicit ssl_client_context(const SSL_METHOD* method = nullptr);
  ~ssl_client_context();
  ssl_client_context(const ssl_client_context&) = delete;
  ssl_client_context& operator=(const ssl_client_context&) = delete;

  // A fresh SSL_CTX of the method (null: TLS_client_method), without session and method; the
  // result of setting the context's modes, 0 when no context could be made (error_text says why).
  long initialize(const SSL_METHOD* method = nullptr);

  SSL_CTX* ssl_context = nullptr;
  SSL_SESSION* ssl_session = nullptr;
  const SSL_METHOD* ssl_method = nullptr;
  std::string error_text;
};

struct tls_state {
  tls_state() = default;
  ~tls_state();
  tls_state(const tls_state&) = delete;
  tls_state& operator=(const tls_state&) = delete;

  SSL_CTX* context = nullptr;
  SSL_SESSION* session = nullptr;
  const SSL_METHOD* method = nullptr;
  SSL* ssl = nullptr;
  std::string password;
  std::uint32_t session_retry = 0;
  std::shared_ptr<ssl_client_context> client_context;
  std::vector<ssl_ticket_key> ticket_keys;
  std::string server_name;
  std::string url;
  bool reuse_client_context = true;
  std::string certificate_host;
  bool session_offered = false;
  std::string client_context_id;
  // Whether the latest client handshake resumed a session.
  bool session_reused = false;
};

class base_socket;
// Makes the socket that now holds the TLS connection the one its callbacks reach (none when the
// holder is not a TCP socket, as a pooled placeholder is not).
void tls_rebind_owner(tls_state& state, base_socket* owner);

}  // namespace sockets
