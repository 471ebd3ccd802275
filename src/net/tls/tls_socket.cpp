/*
 * Supplies the TCP socket's client handshake with a context made from the socket's own text.
 */
#include "net/tls/tls_socket.h"

#include <openssl/ssl.h>

#include "net/sockets/base_socket_handler.h"

namespace sockets {

tls_socket::tls_socket(base_socket_handler& handler)
    : object(handler.get_app()), base_socket(handler), socket(handler), stream_socket(handler), tcp_socket(handler) {}

// OnSSLConnect calls this before SSL_new, so text set later misses that connection.
void tls_socket::InitSSLClient() { InitializeContext(m_certificate_text, TLS_client_method()); }

}  // namespace sockets
