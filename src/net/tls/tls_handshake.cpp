// The TLS handshake of the TCP socket, driven by the handler's readiness, and the check of the
// peer's certificate (chain, dates and name) on a client connection.
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <string>

#include "net/sockets/socket_log.h"
#include "net/sockets/tcp_socket.h"
#include "net/tls/tls_socket_shared.h"
#include "net/tls/tls_state.h"
#include "object_model/module.h"

namespace sockets {

using namespace tls_detail;

namespace {

constexpr int application_verification_failed = X509_V_ERR_APPLICATION_VERIFICATION;

void FreeSslSession(tls_state& t) { store_session(t, nullptr); }
// The connection's session becomes the one the client context keeps for resumption.
void SaveSslSession(tls_state& t, SSL* ssl) { store_session(t, SSL_get1_session(ssl)); }

// Host name and certificate check of a client connection; SSL_clear keeps neither for sure.
void prepare_client(SSL* ssl, const tls_state& t, bool check) {
  // The name is always sent, also with a resumed session: servers pick their certificate by it.
  if (!t.server_name.empty()) SSL_set_tlsext_host_name(ssl, t.server_name.c_str());
  if (check) {
    // Only a connection that checks needs the authorities: the process loads them once.
    if (X509_STORE* store = client_trust_store()) {
      SSL_set1_verify_cert_store(ssl, store);
      X509_STORE_free(store);
    }
    SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
    if (t.check_certificate_name && !t.certificate_host.empty()) SSL_set1_host(ssl, t.certificate_host.c_str());
  }
}


// OpenSSL's own host check reports its own codes; a name that does not match is told as the
// certificate name check tells it.
long name_check_code(long verify) {
  return verify == X509_V_ERR_HOSTNAME_MISMATCH || verify == X509_V_ERR_IP_ADDRESS_MISMATCH
             ? application_verification_failed
             : verify;
}

}  // namespace

void tcp_socket::OnSSLConnectFailed() {}
void tcp_socket::OnSSLAcceptFailed() {}

void tcp_socket::OnSSLConnect() {
  SetNonBlocking(true);
  // A client speaks first once the handshake is done, and where its own record ends the handshake
  // (a resumed session's Finished) the request would wait for the server's acknowledgement of
  // that record, which the server, with nothing to answer, delays by some 40 ms.
  SetTcpNoDelay(true);
  // A connection the pool handed over keeps the TLS state it had.
  if (IsFromPool()) return;
  ensure_ex_indexes();
  InitSSLClient();
  tls_state& t = tls();
  if (t.context == nullptr) {
    SetCloseAndDelete(true);
    return;
  }
  if (t.ssl != nullptr) SSL_free(t.ssl);
  t.ssl = SSL_new(t.context);
  if (t.ssl == nullptr) {
    SetCloseAndDelete(true);
    return;
  }
  SSL_set_ex_data(t.ssl, socket_ex_index(), this);
  prepare_client(t.ssl, t, check_certificate);
  BIO* bio = BIO_new_socket(static_cast<int>(m_socket), BIO_NOCLOSE);
  if (bio == nullptr) {
    SetCloseAndDelete(true);
    return;
  }
  SSL_set_bio(t.ssl, bio, bio);
  SSL_set_connect_state(t.ssl);
  SetSslNegotiating(true);
  SSLNegotiate();
}

void tcp_socket::OnSSLAccept() {
  tls_state& t = tls();
  if (t.context != nullptr) {
    SetCloseAndDelete(true);
    return;
  }
  SetNonBlocking(true);
  ensure_ex_indexes();
  InitSSLServer();
  SetSslServer();
  if (t.context == nullptr || close_and_delete) {
    SetCloseAndDelete(true);
    return;
  }
  t.ssl = SSL_new(t.context);
  if (t.ssl == nullptr) {
    SetCloseAndDelete(true);
    return;
  }
  SSL_set_ex_data(t.ssl, socket_ex_index(), this);
  SSL_set_mode(t.ssl, SSL_MODE_AUTO_RETRY);
  BIO* bio = BIO_new_socket(static_cast<int>(m_socket), BIO_NOCLOSE);
  if (bio == nullptr) {
    SetCloseAndDelete(true);
    return;
  }
  SSL_set_bio(t.ssl, bio, bio);
  SSL_set_accept_state(t.ssl);
  SetSslNegotiating(true);
  WatchEvents(true, false);
}

bool tcp_socket::SSLNegotiate() {
  tls_state& t = tls();
  if (t.ssl == nullptr) return false;
  const char* step = IsSslServer() ? "SSLNegotiate/SSL_accept" : "SSLNegotiate/SSL_connect";
  auto fail = [&](int code, const char* why) {
    if (why != nullptr) Log(step, code, why, LOG_LEVEL_INFO);
    SetSslNegotiating(false);
    // No session, so nothing queued can ever leave: the close stage must not wait for it.
    discard_output();
    flush_before_close = false;
    SetLost();
    SetCloseAndDelete(true);
    if (IsSslServer()) OnSSLAcceptFailed();
    else OnSSLConnectFailed();
    return false;
  };
  if (!IsSslServer() && t.reuse_client_context && !t.session_offered && t.session != nullptr) {
    SSL_set_session(t.ssl, t.session);
    t.session_offered = true;
  }
  ERR_clear_error();
  const int r = IsSslServer() ? SSL_accept(t.ssl) : SSL_connect(t.ssl);
  if (r > 0) {
    SetSslNegotiating(false);
    if (!IsSslServer()) {
      t.session_reused = SSL_session_reused(t.ssl) == 1;
      debug_output(t.session_reused ? "REUSED SESSION\n" : "NEW SESSION\n");
      const int check = cert_common_name_check(t.certificate_host.c_str());
      if (check != 0) {
        SetSslNegotiating(true);
        step = "SSLNegotiate/cert_common_name_check";
        const std::string why =
            "cert_common_name_check failed (error=" + std::to_string(check) + ",url=" + t.url + ")";
        return fail(0, why.c_str());
      }
      if (t.reuse_client_context) {
        if (t.session != nullptr && !t.session_reused) FreeSslSession(t);
        if (t.session == nullptr) SaveSslSession(t, t.ssl);
      }
    }
    SetConnected(true);
    WatchEvents(!disable_read, output_length != 0);
    if (output_length != 0) OnWrite();
    if (IsSslServer()) OnAccept();
    else if (is_reconnect) OnReconnect();
    else OnConnect();
    Log(step, 0, "Connection established", LOG_LEVEL_INFO);
    return true;
  }
  const int error = SSL_get_error(t.ssl, r);
  if (error == SSL_ERROR_WANT_READ) {
    WatchEvents(true, false);
    return false;
  }
  if (error == SSL_ERROR_WANT_WRITE) {
    WatchEvents(true, true);
    return false;
  }
  if (error == SSL_ERROR_WANT_CONNECT || error == SSL_ERROR_WANT_ACCEPT) return false;
  if (!IsSslServer()) {
    // A rejected chain or name ends the handshake inside OpenSSL: the log line says why.
    const long verify = name_check_code(SSL_get_verify_result(t.ssl));
    if (verify != X509_V_OK && check_certificate) {
      step = "SSLNegotiate/cert_common_name_check";
      const std::string why =
          "cert_common_name_check failed (error=" + std::to_string(verify) + ",url=" + t.url + ")";
      return fail(0, why.c_str());
    }
    // A server that ends the handshake with a close_notify: OpenSSL 3 reports it as -1 with
    // SSL_ERROR_ZERO_RETURN where older libraries returned 0.
    const bool controlled = r == 0 || error == SSL_ERROR_ZERO_RETURN;
    // Why, for every failure: a reset or a bare end of the connection queues no library error.
    const std::string why = ERR_peek_error() != 0 ? last_error_text() : "SSL_get_error " + std::to_string(error);
    debug_output(("could not SSL_connect: " + why + "\n").c_str());
    if (controlled && t.reuse_client_context && t.session != nullptr && t.session_retry == 0) {
      // The server may have dropped the offered session badly: once more without it.
      t.session_retry = 1;
      FreeSslSession(t);
      SSL_clear(t.ssl);
      SSL_set_connect_state(t.ssl);
      prepare_client(t.ssl, t, check_certificate);
      return false;
    }
    t.session_retry = 0;
  }
  // A peer that closes during the handshake fails it too: nothing else would end the negotiation.
  return fail(r == 0 || error == SSL_ERROR_ZERO_RETURN ? 0 : -1, "Connection failed");
}

int tcp_socket::cert_common_name_check(const string& host_text) {
  if (!check_certificate) return 0;
  if (m_tls == nullptr || m_tls->ssl == nullptr) return application_verification_failed;
  X509* cert = SSL_get1_peer_certificate(m_tls->ssl);
  if (cert == nullptr) return application_verification_failed;
  const std::string host(host_text.view());
  bool match = !m_tls->check_certificate_name;
  if (!match && !host.empty()) {
    // OpenSSL's matcher: wildcards only in the leftmost label, the common name only without DNS
    // alternative names, and names with an embedded NUL never match.
    match = X509_check_ip_asc(cert, host.c_str(), 0) == 1 ||
            X509_check_host(cert, host.c_str(), host.size(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr) == 1;
  }
  X509_free(cert);
  if (!match) return application_verification_failed;
  return static_cast<int>(SSL_get_verify_result(m_tls->ssl));
}

}  // namespace sockets
