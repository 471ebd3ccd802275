// The TLS server set-up of HTTPS server sockets: the certificate setting (a PEM file, or
// "cat://" and PEM text) and the cipher setting, with Diffie-Hellman parameters found beside the
// certificate file.
#pragma once

#include "net/sockets/tcp_socket.h"

namespace sockets {

void https_server_setup(tcp_socket& socket, const string& certificate_setting, const string& cipher_setting);

// The file a key length's parameters are looked for in: certs/site.pem gives certs/site.dh2048.pem.
string dh_parameter_file(const string& certificate_setting, int bits);

}  // namespace sockets
