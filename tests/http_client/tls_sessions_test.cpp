// HTTPS through the HTTP client against openssl s_server -www (its page tells whether the session
// was new or resumed) and gnutls-serv: requests and kept-alive sessions resume the session of the
// last connection, the name-check option leaves the chain checked, and servers that speak no TLS
// end a request with an error while others are still served.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client_peers.h"
#include "net/http/http_session.h"
#include "net/http/http_upload_sockets.h"
#include "net/sockets/socket_handler.h"

namespace {

using namespace client_fixture;
using tls_fixture::debug_capture;
using tls_fixture::s_server;

std::string page_url(int port) { return "https://127.0.0.1:" + std::to_string(port) + "/"; }

// "New" or "Reused" as s_server's page says; empty when there is no page.
std::string session_kind(const std::string& page) {
  if (page.find("\nReused, ") != std::string::npos) return "Reused";
  if (page.find("\nNew, ") != std::string::npos) return "New";
  return "";
}

std::vector<std::string> serving(const std::string& name) {
  return {"-cert", keys().path(name + ".pem"), "-key", keys().path(name + ".key")};
}

TEST(HttpsSessions, EachRequestResumesTheSessionOfTheLastOne) {
  client_system client;
  for (const char* version : {"-tls1_2", "-tls1_3"}) {
    s_server server({version}, "-www");
    ASSERT_GT(server.port, 0) << read_file(server.out);
    std::vector<std::string> kinds;
    for (int i = 0; i < 3; ++i) {
      property_set set;
      set["get_response"] = "";
      EXPECT_TRUE(client.http->get(page_url(server.port).c_str(), set)) << version;
      kinds.push_back(session_kind(body_of(set)));
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"New", "Reused", "Reused"})) << version;
  }
}

TEST(HttpsSessions, AKeptAliveSessionResumesWhenItConnectsAgain) {
  // s_server answers in HTTP/1.0 and closes: each request of the session opens a new connection.
  s_server server({}, "-www");
  ASSERT_GT(server.port, 0) << read_file(server.out);
  client_system client;
  sockets::socket_handler handler(client.system.get());
  smart_pointer<sockets::http_session> session;
  std::vector<std::string> kinds;
  for (int i = 0; i < 3; ++i) {
    property_set set;
    set["get_response"] = "";
    EXPECT_TRUE(client.http->session_request(handler, session, page_url(server.port).c_str(), set));
    kinds.push_back(session_kind(body_of(set)));
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"New", "Reused", "Reused"}));
}

TEST(HttpsSessions, GnutlsServResumesOurSessionsToo) {
  const int port = free_port();
  ASSERT_GT(port, 0);
  tls_fixture::child server({"gnutls-serv", "-p", std::to_string(port), "--x509certfile=" + keys().path("server.pem"),
                             "--x509keyfile=" + keys().path("server.key")},
                            keys().path("gnutls-http.log"));
  ASSERT_TRUE(wait_for_port(port)) << read_file(keys().path("gnutls-http.log"));
  client_system client;
  debug_capture debug;
  for (int i = 0; i < 3; ++i) {
    property_set set;
    set["get_response"] = "";
    EXPECT_TRUE(client.http->get(page_url(port).c_str(), set));
    EXPECT_NE(body_of(set).find(">GnuTLS</a>"), std::string::npos) << body_of(set);
  }
  EXPECT_EQ(debug.count("NEW SESSION\n"), 1) << debug.text();
  EXPECT_EQ(debug.count("REUSED SESSION\n"), 2) << debug.text();
}

TEST(HttpsSessions, TheNameCheckOptionStillRefusesBadCertificatesAndTakesAGoodOneForAnotherName) {
  keys();
  tls_fixture::make_certificate("expired", "127.0.0.1", "IP:127.0.0.1", -3, -1);
  tls_fixture::make_self_signed("selfsigned", "localhost");
  struct row {
    const char* certificate;
    bool option;
    bool accepted;
  } rows[] = {
      {"other", true, true},  // signed by the authority, for other.example only
      {"other", false, false},
      {"expired", true, false},
      {"selfsigned", true, false},
  };
  client_system client;
  for (const row& r : rows) {
    s_server server(serving(r.certificate), "-www");
    ASSERT_GT(server.port, 0) << read_file(server.out);
    property_set set;
    set["get_response"] = "";
    if (r.option) set["disable_common_name_cert_check"] = true;
    const std::string what = std::string(r.certificate) + (r.option ? " with the option" : "");
    EXPECT_EQ(client.http->get(page_url(server.port).c_str(), set), r.accepted) << what;
    EXPECT_EQ(!session_kind(body_of(set)).empty(), r.accepted) << what;
  }
}

TEST(HttpsSessions, ServersThatSpeakNoTlsEndTheRequestAndOthersAreStillServed) {
  s_server good({}, "-www");
  ASSERT_GT(good.port, 0) << read_file(good.out);
  client_system client;
  for (const char* mode : {"garbage", "oversized", "stall", "reset"}) {
    net_test::python_peer peer(tls_fixture::hostile_tls_script(mode));
    ASSERT_GT(peer.port(), 0);
    property_set set;
    set["get_response"] = "";
    set["timeout"] = 2000;
    EXPECT_FALSE(client.http->get(page_url(peer.port()).c_str(), set)) << mode;
    EXPECT_GT(status_of(set), 1) << mode;
    EXPECT_TRUE(body_of(set).empty()) << mode;
    property_set other;
    other["get_response"] = "";
    EXPECT_TRUE(client.http->get(page_url(good.port).c_str(), other)) << mode;
  }
}

}  // namespace
