// TLS of the client: the verification that lets a self-signed server certificate pass when the
// client allows it, and the data connections' share of the control connection's context and
// session.
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstring>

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
  SSL_SESSION* session = control->ssl != nullptr ? SSL_get1_session(control->ssl) : nullptr;
  if (session == nullptr && control->session != nullptr && SSL_SESSION_up_ref(control->session) == 1)
    session = control->session;
  if (t.session != nullptr && t.client_context == nullptr) SSL_SESSION_free(t.session);
  t.session = session;
  t.session_offered = false;
}

bool same_host(const ::net::address& a, const ::net::address& b) {
  if (a.family() != b.family()) return false;
  if (a.family() == 2) return std::memcmp(a.m_bytes + 4, b.m_bytes + 4, 4) == 0;
  if (a.family() == 23) return std::memcmp(a.m_bytes + 8, b.m_bytes + 8, 16) == 0;
  return false;
}

}  // namespace ftp
