// Fuzz target: the first bytes a client sends to our TLS server, sent over a loopback connection
// to the engine's TLS listener while the handler drives the accepted socket's handshake. Whatever arrives, the
// handshake fails or goes on, and the socket closes without reading past what it was given.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "net/address.h"
#include "net/sockets/listen_socket.h"
#include "net/sockets/socket_handler.h"
#include "net/sockets/tcp_socket.h"

namespace {

// A self-signed P-256 certificate and its key as one PEM text, made once.
std::string make_pem() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  std::string pem;
  if (key != nullptr && cert != nullptr) {
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1,
                               -1, 0);
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
    BIO* out = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(out, cert);
    PEM_write_bio_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long length = BIO_get_mem_data(out, &data);
    pem.assign(data, static_cast<std::size_t>(length));
    BIO_free(out);
  }
  X509_free(cert);
  EVP_PKEY_free(key);
  return pem;
}

const std::string& server_pem() {
  static const std::string pem = "cat://" + make_pem();
  return pem;
}

class first_flight_server : public sockets::tcp_socket {
public:
  explicit first_flight_server(sockets::base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h) {}
  void InitSSLServer() override { InitializeContext("fuzz", server_pem().c_str(), "", TLS_server_method()); }
};

}  // namespace

// A raw client on loopback: connected to the engine's TLS listener, whose accepted socket takes
// the bytes as its first flight.
int connect_raw(int port) {
  const int c = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  if (c >= 0 && ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return c;
  if (c >= 0) ::close(c);
  return -1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static sockets::socket_handler handler(nullptr);
  static smart_pointer<sockets::listen_socket<first_flight_server>> listener = [] {
    smart_pointer<sockets::listen_socket<first_flight_server>> l(
        adopt_new(new sockets::listen_socket<first_flight_server>(handler)));
    l->EnableSSL();
    unsigned char loopback[16] = {2, 0, 0, 0, 127, 0, 0, 1};
    l->Bind(::net::address(loopback, 16), 20);
    handler.add(l.get());
    handler.select(0, 0);
    return l;
  }();
  const int c = connect_raw(listener->GetBoundPort());
  if (c < 0) return 0;
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = ::send(c, data + written, size - written, MSG_NOSIGNAL);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  ::shutdown(c, SHUT_WR);
  char sink[4096];
  // Until the accepted socket is gone again (the listener stays).
  for (int i = 0; i < 60; ++i) {
    handler.select(0, 1000);
    while (::recv(c, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
    if (i > 2 && handler.get_count() <= 1) break;
  }
  ::close(c);
  for (int i = 0; i < 20 && handler.get_count() > 1; ++i) handler.select(0, 1000);
  return 0;
}
