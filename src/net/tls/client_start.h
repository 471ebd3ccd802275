// A client connection's TLS toward a named host, for protocols that start it on a plain
// connection (AUTH TLS, STARTTLS, STLS) or from the first byte.
#pragma once

#include "text/string.h"

namespace sockets {

class tcp_socket;

// The host the server's certificate must name, the server name asked for (none for an address
// literal, RFC 6066 3) and whether the certificate is checked; TLS itself stays as it is.
void name_tls_peer(tcp_socket& socket, const string& host, bool check);
// Names the peer and switches TLS on: a connection not open yet negotiates as soon as it
// connects.
void prepare_client_tls(tcp_socket& socket, const string& host, bool check);
// The same on an open connection: the handshake starts now, and the socket's OnConnect runs
// when it is done.
void start_client_tls(tcp_socket& socket, const string& host, bool check);

}  // namespace sockets
