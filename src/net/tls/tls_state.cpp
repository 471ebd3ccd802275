// Client contexts, their pool and the TLS state's release.
#include "net/tls/tls_state.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace sockets {

namespace {

constexpr long client_context_mode =
    SSL_MODE_AUTO_RETRY | SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER;

}  // namespace

ssl_client_context::ssl_client_context(const SSL_METHOD* method)
    : m_method(method != nullptr ? method : TLS_client_method()) {
  m_context = SSL_CTX_new(m_method);
  if (m_context != nullptr) {
    SSL_CTX_set_mode(m_context, client_context_mode);
    SSL_CTX_set_default_verify_paths(m_context);
  }
}

ssl_client_context::~ssl_client_context() {
  if (m_session != nullptr) SSL_SESSION_free(m_session);
  if (m_context != nullptr) SSL_CTX_free(m_context);
}

ssl_client_context_map& ssl_client_context_map::instance() {
  static ssl_client_context_map map;
  return map;
}

std::shared_ptr<ssl_client_context> ssl_client_context_map::take(const std::string& id) {
  std::lock_guard lock(m_mutex);
  auto& idle = m_idle[id];
  if (idle.empty()) return nullptr;
  std::shared_ptr<ssl_client_context> context = std::move(idle.back());
  idle.pop_back();
  return context;
}

void ssl_client_context_map::give_back(const std::string& id, std::shared_ptr<ssl_client_context> context) {
  std::lock_guard lock(m_mutex);
  m_idle[id].push_back(std::move(context));
}

std::size_t ssl_client_context_map::idle_count(const std::string& id) {
  std::lock_guard lock(m_mutex);
  const auto found = m_idle.find(id);
  return found == m_idle.end() ? 0 : found->second.size();
}

const ticket_key& ssl_client_context_map::shared_ticket_key() {
  std::lock_guard lock(m_mutex);
  if (!m_ticket_key_set) {
    // A predictable ticket key would let anyone decrypt recorded sessions: no fallback.
    if (RAND_bytes(m_ticket_key.data(), static_cast<int>(m_ticket_key.size())) != 1)
      throw std::runtime_error("no random bytes for the session-ticket key");
    m_ticket_key_set = true;
  }
  return m_ticket_key;
}

tls_state::~tls_state() {
  if (ssl != nullptr) SSL_free(ssl);
  // What a client context holds belongs to it.
  if (client_context == nullptr) {
    if (session != nullptr) SSL_SESSION_free(session);
    if (context != nullptr) SSL_CTX_free(context);
  }
}

}  // namespace sockets
