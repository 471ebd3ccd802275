// The TLS state of a TCP socket, the pooled client contexts shared by connections to the same
// service, the contexts and the trust store every connection of the process shares, and the
// session-ticket key every server socket of the process shares.
#pragma once

#include <openssl/ssl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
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
  // Off: the peer's names are not compared with certificate_host, while its chain, dates and
  // trust are still checked (as long as the socket's certificate check is on).
  bool check_certificate_name = true;
  // The pool entry the client context was taken from, and goes back to.
  std::string pool_entry;
  // Whether the latest client handshake resumed a session.
  bool session_reused = false;
};

// Names the client context of connections to a service's port. Connections of one name to one
// host take each other's idle contexts and offer each other's sessions.
void name_client_context(tls_state& t, std::string_view service, std::uint16_t port);
// The pool entry of a client connection: its context id, the names it sends and checks, and how
// much it checks, so a session is never offered to another host nor to a stricter check than
// the one it was made under.
std::string client_pool_key(const tls_state& t, bool check_certificate);

// A context of the method with the modes every TLS socket relies on: partial writes, a moved
// buffer on a retried write and records finished across handshake messages. Null on failure.
SSL_CTX* new_tls_context(const SSL_METHOD* method);
// The one client context of a method that every client connection and client context of the
// process uses (a new reference, or null): made once and never changed after, it keeps no session
// itself (each client context keeps its newest) and holds no trust store: a connection that
// checks nothing needs none. Making a context costs more than a full handshake's client side.
SSL_CTX* shared_client_context(const SSL_METHOD* method);
// The platform's default trust store (SSL_CERT_FILE and SSL_CERT_DIR, else OpenSSL's default
// paths), loaded on first use and again only when those name other places or the file changed;
// a new reference, or null. Connections that check the peer verify against it.
X509_STORE* client_trust_store();
// A certificate setting that carries its PEM text ("cat://" in any case, then the text).
bool is_inline_pem(std::string_view setting);

class base_socket;
class tcp_socket;
// The server context of a set-up: the certificate and key of the setting (a PEM file, or
// "cat://" and PEM text) with the password, the session id context and the ticket callback, and
// what `configure` adds. Sockets set up alike share one context, made once; a certificate file
// that changed makes a new one, and a set-up that failed is not kept (its next socket tries
// again, with its trace lines). The socket gets its own reference and the session's ticket key.
// `variant` tells apart set-ups whose `configure` differs.
void set_up_server_context(tcp_socket& socket, std::string_view context_id, std::string_view certificate,
                           std::string_view password, const SSL_METHOD* method, std::string_view variant,
                           const std::function<void(SSL_CTX*)>& configure);
// Server contexts kept for reuse (at most max_server_contexts).
std::size_t kept_server_contexts();
constexpr std::size_t max_server_contexts = 32;

// Makes the socket that now holds the TLS connection the one its callbacks reach (none when the
// holder is not a TCP socket, as a pooled placeholder is not).
void tls_rebind_owner(tls_state& state, base_socket* owner);

}  // namespace sockets
