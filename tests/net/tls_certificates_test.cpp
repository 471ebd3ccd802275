// Which certificates a TLS client takes: wildcards, names in another case, a certificate with no
// alternative names, a common name hiding a NUL, an expired certificate, two certificates behind
// one server told apart by the name the client sends, and sessions resumed without tickets. The
// odd certificates are made here through OpenSSL, signed by the test CA.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <string>

#include "net/sockets/listen_socket.h"
#include "net/sockets/socket_handler.h"
#include "peer.h"
#include "tls_peers.h"

namespace tls_fixture {

namespace {

EVP_PKEY* read_key(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return nullptr;
  EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  return key;
}

X509* read_certificate(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return nullptr;
  X509* certificate = PEM_read_X509(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  return certificate;
}

// A leaf signed by the test CA into <name>.pem / <name>.key: the common name taken byte for byte
// (NULs included), the alternative names when given, valid from and until the offsets in days.
void make_certificate(const std::string& name, const std::string& common_name, const std::string& san,
                      long from_days, long until_days) {
  EVP_PKEY* ca_key = read_key(keys().path("ca.key"));
  X509* ca = read_certificate(keys().path("ca.pem"));
  ASSERT_NE(ca_key, nullptr);
  ASSERT_NE(ca, nullptr);
  EVP_PKEY* key = EVP_RSA_gen(2048);
  X509* leaf = X509_new();
  X509_set_version(leaf, 2);
  static long serial = 1000;
  ASN1_INTEGER_set(X509_get_serialNumber(leaf), ++serial);
  X509_gmtime_adj(X509_getm_notBefore(leaf), from_days * 86400);
  X509_gmtime_adj(X509_getm_notAfter(leaf), until_days * 86400);
  X509_set_pubkey(leaf, key);
  X509_NAME* subject = X509_get_subject_name(leaf);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name.data()),
                             static_cast<int>(common_name.size()), -1, 0);
  X509_set_issuer_name(leaf, X509_get_subject_name(ca));
  if (!san.empty()) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, ca, leaf, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, san.c_str());
    ASSERT_NE(extension, nullptr);
    X509_add_ext(leaf, extension, -1);
    X509_EXTENSION_free(extension);
  }
  ASSERT_GT(X509_sign(leaf, ca_key, EVP_sha256()), 0);
  FILE* out = std::fopen(keys().path(name + ".pem").c_str(), "w");
  PEM_write_X509(out, leaf);
  std::fclose(out);
  out = std::fopen(keys().path(name + ".key").c_str(), "w");
  PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(out);
  X509_free(leaf);
  EVP_PKEY_free(key);
  X509_free(ca);
  EVP_PKEY_free(ca_key);
}

// s_server serving the named certificate instead of the usual one.
std::vector<std::string> serving(const std::string& name) {
  return {"-cert", keys().path(name + ".pem"), "-key", keys().path(name + ".key")};
}

}  // namespace

TEST(TlsCertificates, EachKindIsTakenOrRefusedAsItsNamesAndDatesSay) {
  keys();
  make_certificate("wild", "*.wild.test", "DNS:*.wild.test", -1, 2);
  make_certificate("mixed", "mixed", "DNS:MiXed.Example", -1, 2);
  make_certificate("nosan", "nosan.test", "", -1, 2);
  make_certificate("nul", std::string("evil.test\0.other.test", 21), "", -1, 2);
  make_certificate("expired", "expired.test", "DNS:expired.test", -3, -1);
  struct row {
    const char* certificate;
    const char* host;
    bool connects;
  } rows[] = {
      {"wild", "a.wild.test", true},
      {"wild", "wild.test", false},       // a wildcard stands for exactly one label
      {"wild", "b.a.wild.test", false},
      {"mixed", "mixed.example", true},   // names compare without case
      {"mixed", "mixed", false},          // with alternative names the common name is not asked
      {"nosan", "nosan.test", true},      // without them it is
      {"nul", "evil.test", false},        // a NUL inside a name never matches the part before it
      {"nul", "other.test", false},
      {"expired", "expired.test", false},
  };
  socket_handler h(nullptr);
  for (const row& r : rows) {
    std::vector<std::string> options = serving(r.certificate);
    s_server server(options);
    ASSERT_GT(server.port, 0) << read_file(server.out);
    const client_run run = connect_once(h, server.port, r.host);
    EXPECT_EQ(run.connects, r.connects ? 1 : 0) << r.certificate << " for " << r.host;
    EXPECT_EQ(run.failures, r.connects ? 0 : 1) << r.certificate << " for " << r.host;
  }
}

TEST(TlsCertificates, WithoutTheNameCheckTheChainAndTheDatesStillDecide) {
  keys();
  make_certificate("expired", "expired.test", "DNS:expired.test", -3, -1);
  pki::run("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + keys().path("selfsigned.key") + " -out " +
           keys().path("selfsigned.pem") + " -days 2 -subj /CN=localhost -addext subjectAltName=DNS:localhost"
           " >/dev/null 2>&1");
  struct row {
    const char* certificate;
    const char* host;
    bool name_check;
    bool connects;
    const char* logged;
  } rows[] = {
      {"other", "localhost", false, true, nullptr},  // a good certificate for another name
      {"other", "localhost", true, false, "error=50,"},
      {"expired", "expired.test", false, false, "error=10,"},
      {"expired", "localhost", false, false, "error=10,"},
      {"selfsigned", "localhost", false, false, "error=18,"},
  };
  for (const row& r : rows) {
    recording_sink sink;
    sink.add_ref();
    socket_handler h(nullptr, &sink);
    s_server server(serving(r.certificate));
    ASSERT_GT(server.port, 0) << read_file(server.out);
    const client_run run = connect_once(h, server.port, r.host, true, "", r.name_check);
    const std::string what = std::string(r.certificate) + " for " + r.host + (r.name_check ? "" : " without the name");
    EXPECT_EQ(run.connects, r.connects ? 1 : 0) << what;
    EXPECT_EQ(run.failures, r.connects ? 0 : 1) << what;
    if (r.logged != nullptr) {
      EXPECT_TRUE(sink.has(r.logged)) << what;
    }
  }
}

TEST(TlsCertificates, TheNameTheClientSendsChoosesBetweenTwoCertificates) {
  // s_server answers "other.example" with the second certificate and anything else with the first.
  s_server server({"-servername", "other.example", "-cert2", keys().path("other.pem"), "-key2",
                   keys().path("other.key")});
  ASSERT_GT(server.port, 0) << read_file(server.out);
  socket_handler h(nullptr);
  EXPECT_EQ(connect_once(h, server.port, "other.example").connects, 1);
  EXPECT_EQ(connect_once(h, server.port, "localhost").connects, 1);
  // The name sent and the name checked go together: asking for one while checking the other fails.
  smart_pointer<tls_client> c(adopt_new(new tls_client(h)));
  c->tls().certificate_host = "localhost";
  c->tls().server_name = "other.example";
  c->open(net_test::loopback(server.port));
  h.add(c.get());
  h.select(0, 1000);
  run_until(h, [&] { return !c->lines.empty() || c->failures > 0 || !h.valid(c.get()); });
  EXPECT_EQ(c->failures, 1);
  EXPECT_TRUE(c->lines.empty());
}

TEST(TlsCertificates, SessionsResumeWithoutTickets) {
  // The server keeps the session in its cache and gives no ticket: the client offers the id.
  s_server server({"-no_ticket"});
  ASSERT_GT(server.port, 0) << read_file(server.out);
  socket_handler h(nullptr);
  const std::string id = "no-ticket";
  const client_run first = connect_once(h, server.port, "localhost", true, id);
  EXPECT_EQ(first.connects, 1);
  EXPECT_FALSE(first.reused);
  const client_run second = connect_once(h, server.port, "localhost", true, id);
  EXPECT_EQ(second.connects, 1);
  EXPECT_TRUE(second.reused);
}

}  // namespace tls_fixture
