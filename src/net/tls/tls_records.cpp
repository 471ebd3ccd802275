// The TCP socket's TLS state and its records: reads and writes on the non-blocking descriptor
// (one stalled peer never holds the handler's thread), and the TLS part of closing.
#include <openssl/err.h>

#include <algorithm>
#include <climits>
#include <string>

#include "net/sockets/socket_log.h"
#include "net/sockets/tcp_socket.h"
#include "net/tls/tls_socket_shared.h"
#include "net/tls/tls_state.h"

namespace sockets {

using namespace tls_detail;

namespace {

void delete_tls_state(tls_state* state) { delete state; }

}  // namespace

void tls_rebind_owner(tls_state& state, base_socket* owner) {
  if (state.ssl == nullptr) return;
  ensure_ex_indexes();
  SSL_set_ex_data(state.ssl, socket_ex_index(), dynamic_cast<tcp_socket*>(owner));
}

tls_state& tcp_socket::tls() {
  if (m_tls == nullptr) m_tls = std::unique_ptr<tls_state, void (*)(tls_state*)>(new tls_state, &delete_tls_state);
  return *m_tls;
}

std::string& tcp_socket::GetPassword() { return tls().password; }

bool tcp_socket::tls_active() const { return m_tls != nullptr && m_tls->ssl != nullptr; }

ssl_ctx_st* tcp_socket::GetSslContext() {
  if (m_tls == nullptr || m_tls->context == nullptr) {
    Log("GetSslContext", 0, "SSL Context is NULL; check InitSSLServer/InitSSLClient", LOG_LEVEL_WARNING);
    return nullptr;
  }
  return m_tls->context;
}

ssl_st* tcp_socket::GetSsl() {
  if (m_tls == nullptr || m_tls->ssl == nullptr) {
    Log("GetSsl", 0, "SSL is NULL; check InitSSLServer/InitSSLClient", LOG_LEVEL_WARNING);
    return nullptr;
  }
  return m_tls->ssl;
}

int tcp_socket::tls_recv(char* bytes, std::size_t size) {
  // A closing connection still reads, though nothing is handed on: records left unread would
  // keep the descriptor readable and wake every cycle while the connection lingers, and the
  // peer's close notice ends the linger.
  if (m_socket == winsock::INVALID_SOCKET || m_connecting) return 0;
  SSL* ssl = m_tls->ssl;
  const int limit = static_cast<int>(std::min<std::size_t>(size, INT_MAX));
  ERR_clear_error();
  int n = SSL_read(ssl, bytes, limit);
  if (n > 0) {
    // Bytes OpenSSL already holds wake no poll: take them now.
    while (n < limit && SSL_pending(ssl) > 0) {
      const int more = SSL_read(ssl, bytes + n, limit - n);
      if (more <= 0) break;
      n += more;
    }
    return n;
  }
  const int error = SSL_get_error(ssl, n);
  if (error == SSL_ERROR_NONE || error == SSL_ERROR_WANT_READ) return -1;
  if (error == SSL_ERROR_WANT_WRITE) {
    WatchEvents(!disable_read, true);
    return -1;
  }
  OnDisconnect();
  SetCloseAndDelete(true);
  flush_before_close = false;
  SetLost();
  if (error == SSL_ERROR_ZERO_RETURN) {
    shutdown = 1;
    return 0;
  }
  return -1;
}

int tcp_socket::tls_send(const char* bytes, std::size_t count) {
  SSL* ssl = m_tls->ssl;
  const std::size_t limit = std::min<std::size_t>(count, INT_MAX);
  std::size_t done = 0;
  int n = 0;
  // With partial writes one call hands over a record or so: go on while the descriptor takes
  // more, or every record would wait for another turn of the handler.
  while (done < limit) {
    ERR_clear_error();
    n = SSL_write(ssl, bytes + done, static_cast<int>(limit - done));
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
    bytes_sent += static_cast<std::uint64_t>(n);
  }
  if (done > 0) return static_cast<int>(done);
  const int error = SSL_get_error(ssl, n);
  // The same bytes go again from the output queue when the descriptor can take them.
  if (error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ) return -1;
  // A write of nothing is the peer gone without a word; every other failure is logged.
  if (n != 0) Log("OnWrite/SSL_write", error, last_error_text().c_str(), LOG_LEVEL_FATAL);
  OnDisconnect();
  SetCloseAndDelete(true);
  flush_before_close = false;
  SetLost();
  return n == 0 ? 0 : -1;
}

void tcp_socket::tls_shutdown() {
  if (m_tls == nullptr || m_tls->ssl == nullptr || lost) return;
  if (SSL_get_shutdown(m_tls->ssl) == 0) SSL_shutdown(m_tls->ssl);
  ERR_clear_error();
}

void tcp_socket::tls_close() {
  tls_state& t = *m_tls;
  if (t.ssl != nullptr) {
    const int shut = SSL_get_shutdown(t.ssl);
    if (shut == 0 && !lost) {
      SSL_shutdown(t.ssl);
    } else if ((shut & SSL_RECEIVED_SHUTDOWN) != 0) {
      // The peer ended with its close notice: the connection ended in good order, and freeing
      // it without our own notice would make its session unusable for the next connection.
      SSL_set_shutdown(t.ssl, shut | SSL_SENT_SHUTDOWN);
    }
    SSL_free(t.ssl);
    t.ssl = nullptr;
  }
  if (t.reuse_client_context && t.client_context != nullptr && !t.pool_entry.empty() &&
      t.client_context->ssl_context != nullptr && t.client_context->ssl_session != nullptr &&
      t.client_context->ssl_method != nullptr) {
    // Once pooled the context is another connection's to take: this socket lets go of it, and
    // a new connection of its own takes one from the pool again.
    client_contexts(*this).give_back(t.pool_entry, std::move(t.client_context));
    t.client_context = nullptr;
    t.context = nullptr;
    t.session = nullptr;
    t.session_offered = false;
  }
  if (t.context != nullptr && t.client_context == nullptr) {
    SSL_CTX_free(t.context);
    t.context = nullptr;
  }
}

}  // namespace sockets
