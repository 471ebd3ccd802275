// What the TLS files of the TCP socket share: the link from a connection to its socket, the
// session a client connection keeps for resumption, the pool its client context goes back to,
// and OpenSSL's text for the latest error.
#pragma once

#include <string>

#include "net/tls/tls_state.h"

namespace sockets {

class sockets;
class tcp_socket;

namespace tls_detail {

// Registers the connection's application-data slots once per process.
void ensure_ex_indexes();
// The slot that holds the socket a connection belongs to.
int socket_ex_index();
tcp_socket* socket_of(SSL* ssl);
// The session the socket offers next time; the client context keeps it when there is one. Takes
// over the reference handed in (none: the session is dropped).
void store_session(tls_state& t, SSL_SESSION* session);
// The session's department when the socket belongs to a started session.
sockets* department_of(tcp_socket& s);
// The pool of client contexts: the session's, else the process's.
ssl_client_context_map& client_contexts(tcp_socket& s);
std::string last_error_text();

}  // namespace tls_detail

}  // namespace sockets
