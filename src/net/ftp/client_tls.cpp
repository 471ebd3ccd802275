// TLS of the client: the verification that lets a self-signed server certificate pass when the
// client allows it, and the data connections' share of the control connection's context and
// session.
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "net/ftp/client_socket.h"
#include "net/ftp/data_socket.h"
#include "net/tls/tls_state.h"

namespace ftp {

namespace {

// Only the one error a self-signed certificate gives at the top of its own chain is forgiven;
// every other check (expiry, the host name) still decides.
int accept_self_signed_verify(int ok, X509_STORE_CTX* context) {
  if (ok == 1) return 1;
  if (X509_STORE_CTX_get_error_depth(context) == 0 &&
      X509_STORE_CTX_get_error(context) == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT) {
    X509_STORE_CTX_set_error(context, X509_V_OK);
    return 1;
  }
  return 0;
}

}  // namespace

void prepare_verification(::sockets::tcp_socket& socket, bool accept_self_signed) {
  if (!accept_self_signed) return;
  SSL* ssl = socket.tls().ssl;
  if (ssl != nullptr && SSL_is_init_finished(ssl) == 0) SSL_set_verify(ssl, SSL_VERIFY_PEER, &accept_self_signed_verify);
}

void prepare_data_tls(::sockets::tcp_socket& socket, bool accept_self_signed) {
  SSL* ssl = socket.tls().ssl;
  if (ssl == nullptr || SSL_is_init_finished(ssl) != 0) return;
  // Servers end a data connection without close_notify; OpenSSL would take that for an attack
  // on the session and make it unusable for the next connection, which must resume it. The
  // end of the data is told by the server's reply on the control connection.
  SSL_set_options(ssl, SSL_OP_IGNORE_UNEXPECTED_EOF);
  prepare_verification(socket, accept_self_signed);
}

void end_data_tls(::sockets::tcp_socket& socket) {
  SSL* ssl = socket.tls().ssl;
  // The server has closed: nothing more is sent, and the session, closed in good order, stays
  // resumable (OpenSSL drops the session of a connection freed without a shutdown).
  if (ssl != nullptr && SSL_is_init_finished(ssl) != 0) SSL_set_shutdown(ssl, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
}

void shut_data_tls(::sockets::tcp_socket& socket) {
  SSL* ssl = socket.tls().ssl;
  if (ssl == nullptr || SSL_is_init_finished(ssl) == 0) return;
  // close_notify, then our half of the connection: the server reads to the end and closes its
  // half, so nothing it sent is left unread when the descriptor goes (which would reset it).
  if ((SSL_get_shutdown(ssl) & SSL_SENT_SHUTDOWN) == 0) SSL_shutdown(ssl);
  if ((socket.GetShutdown() & 1) == 0) {
    ::winsock::shutdown(socket.GetSocket(), ::winsock::SD_SEND);
    socket.SetShutdown(1);
  }
}

bool client_socket::SSLNegotiate() {
  prepare_verification(*this, accept_self_signed);
  return ::sockets::tcp_socket::SSLNegotiate();
}

void share_control_tls(::sockets::tcp_socket& data, const data_settings& settings) {
  ::sockets::tls_state& t = data.tls();
  t.certificate_host = settings.certificate_host.c_str();
  t.server_name = settings.certificate_host.c_str();
  ::sockets::tls_state* control = settings.control != nullptr ? &settings.control->tls() : nullptr;
  if (control == nullptr || control->context == nullptr) {
    data.InitializeContext("", TLS_client_method());
    return;
  }
  // The data connection resumes the control connection's session: servers that demand it (to
  // know that both connections are the same client) take nothing else.
  if (t.context != nullptr && t.client_context == nullptr && t.context != control->context) SSL_CTX_free(t.context);
  if (t.context != control->context) {
    SSL_CTX_up_ref(control->context);
    t.context = control->context;
  }
  t.method = control->method;
  auto* session = static_cast<SSL_SESSION*>(settings.session);
  if (session != nullptr && SSL_SESSION_up_ref(session) != 1) session = nullptr;
  if (t.session != nullptr && t.client_context == nullptr) SSL_SESSION_free(t.session);
  t.session = session;
  t.session_offered = false;
}

void* client_socket::session_to_offer() {
  if (m_data_session != nullptr) return m_data_session;
  ::sockets::tls_state& t = tls();
  if (t.ssl == nullptr) return nullptr;
  // The control connection's newest ticket, held until the next one replaces it.
  SSL_SESSION* latest = SSL_get1_session(t.ssl);
  if (m_control_session != nullptr) SSL_SESSION_free(static_cast<SSL_SESSION*>(m_control_session));
  m_control_session = latest;
  return latest;
}

void client_socket::keep_data_session(::sockets::tcp_socket& data, void* offered) {
  SSL_SESSION* now = data.tls().session;
  // TLS 1.3 tickets serve once: a data connection that brought a new one hands it to the next;
  // one that did not leaves the next to the control connection's.
  if (m_data_session != nullptr) SSL_SESSION_free(static_cast<SSL_SESSION*>(m_data_session));
  m_data_session = nullptr;
  if (now != nullptr && now != offered && SSL_SESSION_up_ref(now) == 1) m_data_session = now;
}

void client_socket::forget_sessions() {
  if (m_data_session != nullptr) SSL_SESSION_free(static_cast<SSL_SESSION*>(m_data_session));
  if (m_control_session != nullptr) SSL_SESSION_free(static_cast<SSL_SESSION*>(m_control_session));
  m_data_session = m_control_session = nullptr;
}

}  // namespace ftp
