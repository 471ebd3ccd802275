// The TLS state of a TCP socket, the pooled client contexts shared by connections to the same
// service, and the session-ticket key every server socket of the process shares.
#pragma once

#include <openssl/ssl.h>

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sockets {

// 16 bytes key name, 16 bytes HMAC-SHA256 secret, 16 bytes AES-128-CBC key.
using ticket_key = std::array<unsigned char, 48>;

// A client context owns its SSL_CTX and the session of its latest successful handshake.
class ssl_client_context {
public:
  explicit ssl_client_context(const SSL_METHOD* method);
  ~ssl_client_context();
  ssl_client_context(const ssl_client_context&) = delete;
  ssl_client_context& operator=(const ssl_client_context&) = delete;

  SSL_CTX* m_context = nullptr;
  SSL_SESSION* m_session = nullptr;
  const SSL_METHOD* m_method = nullptr;
};

// Idle client contexts by context id; every handler of the process takes from and gives back to it.
class ssl_client_context_map {
public:
  static ssl_client_context_map& instance();

  // The last idle context of the id, or none (the entry is made when missing).
  std::shared_ptr<ssl_client_context> take(const std::string& id);
  void give_back(const std::string& id, std::shared_ptr<ssl_client_context> context);
  std::size_t idle_count(const std::string& id);
  // Drawn once from the system's random source.
  const ticket_key& shared_ticket_key();

private:
  std::mutex m_mutex;
  std::map<std::string, std::vector<std::shared_ptr<ssl_client_context>>> m_idle;
  ticket_key m_ticket_key{};
  bool m_ticket_key_set = false;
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
  std::vector<ticket_key> ticket_keys;
  std::string server_name;
  std::string url;
  bool reuse_client_context = true;
  std::string certificate_host;
  bool session_offered = false;
  std::string client_context_id;
  // Whether the latest client handshake resumed a session.
  bool session_reused = false;
};

}  // namespace sockets
