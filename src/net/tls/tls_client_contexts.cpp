// Client contexts of the TCP socket's TLS: the one shared context per method, the pooled client
// contexts with the newest session of each service, and what links a connection to its socket.
#include <openssl/err.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "net/sockets/socket_log.h"
#include "net/sockets/tcp_socket.h"
#include "net/tls/tls_socket_shared.h"
#include "net/tls/tls_state.h"
#include "quelm/session.h"
#include "quelm/session_sockets.h"

namespace sockets {

namespace tls_detail {

namespace {

int g_socket_index = -1;
int g_unused_index = -1;

}  // namespace

void ensure_ex_indexes() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_socket_index = SSL_get_ex_new_index(0, const_cast<char*>("Second Application Data for SSL"), nullptr,
                                          nullptr, nullptr);
    g_unused_index = SSL_get_ex_new_index(0, const_cast<char*>("Third Application Data for SSL"), nullptr,
                                          nullptr, nullptr);
  });
}

int socket_ex_index() { return g_socket_index; }

void store_session(tls_state& t, SSL_SESSION* session) {
  SSL_SESSION*& slot = t.client_context != nullptr ? t.client_context->ssl_session : t.session;
  if (session != nullptr && slot == session) {
    SSL_SESSION_free(session);  // the extra reference the caller handed over
  } else {
    if (slot != nullptr) SSL_SESSION_free(slot);
    slot = session;
  }
  t.session = slot;
}

tcp_socket* socket_of(SSL* ssl) { return static_cast<tcp_socket*>(SSL_get_ex_data(ssl, g_socket_index)); }

sockets* department_of(tcp_socket& s) {
  quelm::application* app = s.get_app();
  quelm::session* session = app != nullptr ? app->get_session() : nullptr;
  return session != nullptr ? session->get_sockets() : nullptr;
}

ssl_client_context_map& client_contexts(tcp_socket& s) {
  sockets* department = department_of(s);
  return department != nullptr ? department->client_context_map : ssl_client_context_map::process_map();
}

std::string last_error_text() {
  char buffer[256];
  ERR_error_string(ERR_get_error(), buffer);
  return buffer;
}

}  // namespace tls_detail

using namespace tls_detail;

namespace {

// TLS 1.3 tickets arrive after the handshake: the newest one replaces the saved session.
int on_new_session(SSL* ssl, SSL_SESSION* session) {
  tcp_socket* owner = socket_of(ssl);
  if (owner == nullptr || !owner->tls().reuse_client_context) return 0;
  store_session(owner->tls(), session);
  return 1;
}

}  // namespace

SSL_CTX* shared_client_context(const SSL_METHOD* method) {
  static std::mutex mutex;
  // Never destroyed: connections and client contexts closed during the process's end still
  // release their references.
  static auto* contexts = new std::vector<std::pair<const SSL_METHOD*, SSL_CTX*>>;
  std::lock_guard lock(mutex);
  for (const auto& [made_for, context] : *contexts) {
    if (made_for != method) continue;
    SSL_CTX_up_ref(context);
    return context;
  }
  SSL_CTX* context = new_tls_context(method);
  if (context == nullptr) return nullptr;
  // No cache of its own: a client context's newest session is all a connection offers.
  SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  SSL_CTX_sess_set_new_cb(context, &on_new_session);
  contexts->emplace_back(method, context);
  SSL_CTX_up_ref(context);
  return context;
}

void tcp_socket::InitSSLClient() { InitializeContext(tls().client_context_id.c_str(), TLS_client_method()); }

void tcp_socket::InitializeContext(const string& context_id, const ssl_method_st* method) {
  tls_state& t = tls();
  const std::string id(context_id.view());
  if (t.client_context_id.empty()) t.client_context_id = id;
  t.method = method != nullptr ? method : TLS_client_method();
  if (t.reuse_client_context && !id.empty() && t.client_context == nullptr) {
    t.pool_entry = client_pool_key(t, check_certificate);
    std::shared_ptr<ssl_client_context> taken = client_contexts(*this).take(t.pool_entry);
    if (taken != nullptr && taken->ssl_context != nullptr) {
      t.client_context = std::move(taken);
      t.context = t.client_context->ssl_context;
      t.session = t.client_context->ssl_session;
      t.method = t.client_context->ssl_method;
      return;
    }
    t.client_context = std::make_shared<ssl_client_context>(t.method);
  }
  if (t.client_context == nullptr && t.context != nullptr) SSL_CTX_free(t.context);
  ERR_clear_error();
  // Every client connection of the method shares its one context; what differs between them
  // (names, checks, sessions) is set on each connection.
  t.context = shared_client_context(t.method);
  if (t.context == nullptr)
    Log("InitializeContext", 0, ("SSL_CTX_new failed: " + last_error_text()).c_str(), LOG_LEVEL_FATAL);
  if (t.reuse_client_context && t.client_context != nullptr) {
    ssl_client_context& held = *t.client_context;
    // The holder keeps one reference; the socket borrows it.
    if (held.ssl_context != t.context) {
      if (held.ssl_context != nullptr) SSL_CTX_free(held.ssl_context);
      held.ssl_context = t.context;
    } else if (t.context != nullptr) {
      SSL_CTX_free(t.context);
    }
    held.ssl_method = t.method;
    t.session = held.ssl_session;
  }
}

}  // namespace sockets
