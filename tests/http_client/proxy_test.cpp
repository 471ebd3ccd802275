// Proxies: tinyproxy and squid as plain proxies (the absolute URL asked) and as CONNECT tunnels
// for TLS targets on any port; "proxy.xml" in its plain and rule forms, its decisions kept 84 s
// by the engine's clock; a PAC script served by nginx, asked with the URL and the host as values;
// proxies that refuse, and a proxy that asks for credentials.
#include <gtest/gtest.h>

#include <cstdlib>

#include "client_peers.h"
#include "net/http/http_client_socket.h"
#include "net/sockets/socket_handler.h"

namespace {

using namespace client_fixture;

std::string via_of(const std::string& echo) {
  const std::size_t at = echo.find("via=");
  const std::size_t end = echo.find('|', at);
  return at == std::string::npos ? std::string() : echo.substr(at + 4, end - at - 4);
}

class proxy_test : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(nginx().up);
    ASSERT_TRUE(tiny.up);
    config = client.home.root().string() + "/proxy.xml";
    client.http->m_proxy_config_path = config.c_str();
  }
  std::string fetch(const std::string& url, property_set& set) {
    set["get_response"] = "";
    client.http->get(url.c_str(), set);
    return body_of(set);
  }
  std::string fetch(const std::string& url) {
    property_set set;
    return fetch(url, set);
  }
  std::string tiny_address() const { return "127.0.0.1:" + std::to_string(tiny.port); }

  client_system client;
  tinyproxy_peer tiny;
  std::string config;
};

TEST_F(proxy_test, PlainRequestsAndTunnelsThroughTinyproxyAndSquid) {
  squid_peer squid;
  ASSERT_TRUE(squid.up);
  for (const std::string& proxy : {tiny_address(), "127.0.0.1:" + std::to_string(squid.port)}) {
    property_set plain;
    plain["proxy"] = proxy.c_str();
    const std::string echo = fetch(nginx().url("/echo?x=1"), plain);
    EXPECT_EQ(status_of(plain), 1) << proxy;
    EXPECT_NE(via_of(echo), "") << proxy << " " << echo;
    EXPECT_NE(echo.find("uri=/echo?x=1|"), std::string::npos) << echo;
    EXPECT_NE(echo.find("host=127.0.0.1:" + std::to_string(nginx().port) + "|"), std::string::npos) << echo;
    // TLS on a port that is not 443 still goes through a tunnel, and the name is checked.
    property_set tunnel;
    tunnel["proxy"] = proxy.c_str();
    EXPECT_EQ(fetch(nginx().tls_url("/big.bin"), tunnel), nginx().big) << proxy;
    EXPECT_EQ(status_of(tunnel), 1) << proxy;
    property_set tunnel_echo;
    tunnel_echo["proxy"] = proxy.c_str();
    const std::string inside = fetch(nginx().tls_url("/echo"), tunnel_echo);
    EXPECT_EQ(via_of(inside), "") << "the proxy cannot see inside the tunnel: " << inside;
    EXPECT_NE(inside.find("host=127.0.0.1:" + std::to_string(nginx().tls_port) + "|"), std::string::npos) << inside;
  }
}

TEST_F(proxy_test, TunnelsAreAskedForEveryTlsTargetAndRefusalsEndTheRequest) {
  struct row {
    const char* answer;
    bool connect_expected;
  };
  const row rows[] = {{"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n", true},
                      {"HTTP/1.1 200\r\n\r\n", true}};
  for (const row& r : rows) {
    raw_server refusing([&](const std::string&, int) { return std::string(r.answer); });
    property_set set;
    set["proxy"] = ("127.0.0.1:" + std::to_string(refusing.port)).c_str();
    set["timeout"] = 2000;
    // Port 8080: a TLS target there needs the tunnel as much as one on 443.
    EXPECT_FALSE(client.http->get("https://127.0.0.1:8080/secret", set)) << r.answer;
    EXPECT_GT(status_of(set), 1);
    ASSERT_EQ(refusing.requests().size(), 1u);
    const std::string sent = refusing.requests()[0];
    EXPECT_EQ(sent.rfind("CONNECT 127.0.0.1:8080 HTTP/1.0\r\nhost: 127.0.0.1:8080\r\n\r\n", 0), 0u) << sent;
    EXPECT_EQ(sent.find("/secret"), std::string::npos);
  }
}

TEST_F(proxy_test, AHostWithALineBreakNeverReachesTheProxy) {
  raw_server proxy([](const std::string&, int) { return std::string("HTTP/1.1 200\r\n\r\n"); });
  for (const char* url : {"https://evil\r\nX-Injected: 1/secret", "http://evil\r\nX-Injected: 1/secret",
                          "https://evil\x7f.test/secret"}) {
    property_set set;
    set["proxy"] = ("127.0.0.1:" + std::to_string(proxy.port)).c_str();
    set["timeout"] = 2000;
    EXPECT_FALSE(client.http->get(url, set)) << url;
    for (const std::string& sent : proxy.requests()) EXPECT_EQ(sent.find("X-Injected"), std::string::npos) << sent;
  }
}

TEST_F(proxy_test, APlainProxyIsAskedForTheWholeUrl) {
  raw_server proxy([](const std::string&, int) { return std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"); });
  property_set set;
  set["proxy"] = ("127.0.0.1:" + std::to_string(proxy.port)).c_str();
  set["get_response"] = "";
  ASSERT_TRUE(client.http->get("http://origin.example:8080/a/b?c=1", set));
  EXPECT_EQ(body_of(set), "ok");
  ASSERT_EQ(proxy.requests().size(), 1u);
  const std::string sent = proxy.requests()[0];
  EXPECT_EQ(sent.rfind("GET http://origin.example:8080/a/b?c=1 HTTP/1.1\r\nHost: origin.example:8080\r\n", 0), 0u) << sent;
}

TEST_F(proxy_test, TheProxyFileInItsPlainAndRuleForms) {
  EXPECT_EQ(via_of(fetch(nginx().url("/echo"))), "") << "no proxy.xml: direct";
  write_file(config, tiny_address() + "\n");
  client.http->m_proxy_cache.clear();
  EXPECT_NE(via_of(fetch(nginx().url("/echo"))), "");
  client.http->m_proxy_cache.clear();
  // The first rule whose network holds the host decides; the root decides for the rest.
  write_file(config, "<proxies server=\"127.0.0.1\" port=\"" + std::to_string(tiny.port) +
                         "\">\n  <proxy address=\"10.0.0.0\" mask=\"255.0.0.0\" server=\"DIRECT\"/>\n"
                         "  <proxy address=\"127.0.0.0\" mask=\"255.0.0.0\" server=\"DIRECT\"/>\n"
                         "  <proxy address=\"127.0.0.0\" mask=\"255.0.0.0\" server=\"127.0.0.1\" port=\"1\"/>\n"
                         "</proxies>\n");
  EXPECT_EQ(via_of(fetch(nginx().url("/echo"))), "");
  EXPECT_EQ(text(fetch(nginx().url("/small.txt")).c_str()), nginx().small);
  client.http->m_proxy_cache.clear();
  write_file(config, "<proxies server=\"127.0.0.1\" port=\"" + std::to_string(tiny.port) +
                         "\"><proxy address=\"10.0.0.0\" mask=\"255.0.0.0\" server=\"DIRECT\"/></proxies>");
  EXPECT_NE(via_of(fetch(nginx().url("/echo"))), "");
  // One decision per server, however many of its URLs are asked.
  for (int i = 0; i < 5; ++i) fetch(nginx().url("/echo?n=" + std::to_string(i)));
  EXPECT_EQ(client.http->m_proxy_cache.size(), 1u);
  // A file that is no XML and names no host: direct.
  client.http->m_proxy_cache.clear();
  write_file(config, "<broken");
  EXPECT_EQ(via_of(fetch(nginx().url("/echo"))), "");
}

TEST_F(proxy_test, DecisionsStandEightyFourSecondsOfTheEnginesClock) {
  test_clock clock;
  clock_scope scope(&clock);
  write_file(config, tiny_address());
  EXPECT_NE(via_of(fetch(nginx().url("/echo"))), "");
  write_file(config, "<proxies server=\"DIRECT\"/>");
  clock.advance_ms(84000);
  EXPECT_NE(via_of(fetch(nginx().url("/echo"))), "") << "still the decision made 84000 ms ago";
  clock.advance_ms(1);
  EXPECT_EQ(via_of(fetch(nginx().url("/echo"))), "") << "84001 ms: read again";
}

TEST_F(proxy_test, AProxyScriptIsAskedWithTheUrlAndTheHostAsValues) {
  nginx().set_pac("function FindProxyForURL(url, host) {\n"
                  "  if (url.indexOf(\"'\") >= 0) return \"PROXY " + tiny_address() + "\";\n"
                  "  if (host == \"localhost\") return \"PROXY " + tiny_address() + "\";\n"
                  "  return \"DIRECT\";\n}\n");
  const std::string pac = nginx().url("/proxy.pac");
  write_file(config, "<proxies pac=\"" + pac + "\" server=\"DIRECT\"/>");
  EXPECT_EQ(via_of(fetch(nginx().url("/echo"))), "");
  // The host name, not its address, reaches the script.
  EXPECT_NE(via_of(fetch("http://localhost:" + std::to_string(nginx().port) + "/echo")), "");
  // A quote in the URL is a character of the URL, not the end of a script text.
  EXPECT_NE(via_of(fetch(nginx().url("/echo?q=');x('"))), "");
  http::system::proxy decision;
  EXPECT_TRUE(client.http->try_pac(pac.c_str(), (pac + "?again").c_str(), decision));
  EXPECT_TRUE(decision.direct);
  // A script that is not there answers nothing, and the rules decide.
  http::system::proxy none;
  EXPECT_FALSE(client.http->try_pac(nginx().url("/missing.pac").c_str(), nginx().url("/").c_str(), none));
}

// A system whose user answers the credential prompt from a list.
class prompting_system : public quelm::system {
public:
  bool on_credentials_request(const char* title, const char*, string& user_name, string& password) override {
    titles.emplace_back(title);
    if (answers.empty()) return false;
    user_name = answers.front().first.c_str();
    password = answers.front().second.c_str();
    answers.erase(answers.begin());
    return true;
  }
  std::vector<std::pair<std::string, std::string>> answers;
  std::vector<std::string> titles;
};

TEST(proxy_credentials, AProxyThatAsksGetsTheUsersCredentials) {
  ASSERT_TRUE(nginx().up);
  const char* saved = std::getenv("ZELQ_SECRET_STORE");
  const std::string kept = saved != nullptr ? saved : "";
  setenv("ZELQ_SECRET_STORE", "none", 1);
  tinyproxy_peer guarded("alice", "s3cret");
  ASSERT_TRUE(guarded.up);
  auto* asking = new prompting_system;
  client_system client(adopt_new(asking));
  // With nothing stored (no credential store here) the user is asked each time.
  asking->answers = {{"alice", "s3cret"}, {"alice", "s3cret"}};
  property_set plain;
  plain["proxy"] = ("127.0.0.1:" + std::to_string(guarded.port)).c_str();
  plain["get_response"] = "";
  ASSERT_TRUE(client.http->get(nginx().url("/small.txt").c_str(), plain));
  EXPECT_EQ(body_of(plain), nginx().small);
  ASSERT_EQ(asking->titles.size(), 1u);
  EXPECT_EQ(asking->titles[0], "Proxy 127.0.0.1:" + std::to_string(guarded.port));
  property_set tunnel;
  tunnel["proxy"] = ("127.0.0.1:" + std::to_string(guarded.port)).c_str();
  tunnel["get_response"] = "";
  ASSERT_TRUE(client.http->get(nginx().tls_url("/small.txt").c_str(), tunnel));
  EXPECT_EQ(body_of(tunnel), nginx().small);
  // A user who cancels gets the proxy's refusal.
  property_set cancelled;
  cancelled["proxy"] = ("127.0.0.1:" + std::to_string(guarded.port)).c_str();
  EXPECT_FALSE(client.http->get(nginx().url("/small.txt").c_str(), cancelled));
  EXPECT_EQ(text(cancelled["http_status_code"].get_string()), "407");
  if (saved != nullptr) setenv("ZELQ_SECRET_STORE", kept.c_str(), 1);
  else unsetenv("ZELQ_SECRET_STORE");
}

bool keyring_session() {
  const char* flag = std::getenv("ZELQ_KEYRING_TEST");
  return flag != nullptr && std::string(flag) == "1";
}

TEST(proxy_keyring, CredentialsGivenOnceAreKeptInTheStoreUntilReset) {
  if (!keyring_session()) GTEST_SKIP() << "needs the Secret Service session that proxy_keyring.sh starts";
  ASSERT_TRUE(nginx().up);
  tinyproxy_peer guarded("bob", "hunter2");
  ASSERT_TRUE(guarded.up);
  auto* asking = new prompting_system;
  client_system client(adopt_new(asking));
  asking->answers = {{"bob", "hunter2"}, {"bob", "hunter2"}};
  const std::string proxy = "127.0.0.1:" + std::to_string(guarded.port);
  for (int i = 0; i < 2; ++i) {
    property_set set;
    set["proxy"] = proxy.c_str();
    EXPECT_TRUE(client.http->get(nginx().url("/small.txt").c_str(), set)) << i;
  }
  EXPECT_EQ(asking->titles.size(), 1u) << "the second request took the stored credentials";
  http::proxy_credentials stored;
  client.http->get_proxy_auth(proxy.c_str(), stored);
  EXPECT_EQ(text(stored.user), "bob");
  client.http->reset_proxy_auth(proxy.c_str());
  property_set after;
  after["proxy"] = proxy.c_str();
  EXPECT_TRUE(client.http->get(nginx().url("/small.txt").c_str(), after));
  EXPECT_EQ(asking->titles.size(), 2u) << "forgotten credentials are asked again";
  client.http->reset_proxy_auth(proxy.c_str());
}

}  // namespace
