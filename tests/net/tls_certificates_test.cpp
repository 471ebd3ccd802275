// Which certificates a TLS client takes: wildcards, names in another case, a certificate with no
// alternative names, a common name hiding a NUL, an expired certificate, two certificates behind
// one server told apart by the name the client sends, and sessions resumed without tickets. The
// odd certificates are made here through OpenSSL, signed by the test CA.
#include <gtest/gtest.h>
#include <string>

#include "net/sockets/listen_socket.h"
#include "net/sockets/socket_handler.h"
#include "peer.h"
#include "tls_peers.h"

namespace tls_fixture {

namespace {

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
  make_self_signed("selfsigned", "localhost");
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
