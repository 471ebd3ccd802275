// The settings store's account link over the HTTP client: in remote mode a saved text setting is
// sent to the account API as the signed-in user and a load asks it, through a real loopback
// server, plain and over TLS; without a signed-in user nothing goes out.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "client_peers.h"
#include "database/db_server.h"
#include "database/http_account_link.h"
#include "database/settings_store.h"
#include "database/sqlite/set.h"
#include "account/department.h"
#include "quelm/session.h"

namespace {

using namespace client_fixture;

// The same server behind TLS with a certificate of the test authority, as the account API is.
std::string tls_server_script() {
  std::string script = python_server_script;
  const std::string made = "s = S(('127.0.0.1', 0), H)\n";
  const std::string wrap = made + "import ssl\nctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\nctx.load_cert_chain('" +
                           keys().path("server.pem") + "', '" + keys().path("server.key") +
                           "')\ns.socket = ctx.wrap_socket(s.socket, server_side=True)\n";
  script.replace(script.find(made), made.size(), wrap);
  return script;
}

void settings_reach_the_account_api(const std::string& scheme) {
  net_test::python_peer service(scheme == "https" ? tls_server_script() : std::string(python_server_script));
  ASSERT_GT(service.port(), 0);
  client_system client;
  client.http->m_api_scheme = scheme.c_str();
  client.http->m_api_host = ("127.0.0.1:" + std::to_string(service.port())).c_str();
  smart_pointer<quelm::session> session(adopt_new(new quelm::session()));
  session->m_paccount = smart_pointer<vantorp::vantorp>(adopt_new(new vantorp::vantorp(session.get())));
  client.system->m_psession = session.get();

  database::http_account_link link(client.system.get());
  string user;
  EXPECT_FALSE(link.signed_in_user(user, false)) << "nobody signed in yet";
  ASSERT_TRUE(session->m_paccount->create_user("tester"));
  ASSERT_TRUE(link.signed_in_user(user, false));
  EXPECT_EQ(text(user), "tester");
  EXPECT_EQ(text(link.api_base()), scheme + "://127.0.0.1:" + std::to_string(service.port()));

  auto server = std::make_unique<db_server>(client.system.get());
  server->set_database_path((client.home.root() / "data" / "zelq" / "tests" / "app.sqlite").c_str());
  ASSERT_TRUE(server->initialize());
  ASSERT_NE(server->get_account_link(), nullptr);
  server->m_remote = true;
  server->get_str_set()->get_core()->set_sync_timing(db_sync_timing{50, 20, 20, 200});
  ASSERT_TRUE(server->get_str_set()->save("colour", string("blue")));
  // Each count asked is counted too: the save has arrived once the count is one ahead.
  int polls = 0;
  int counted = 0;
  for (; polls < 200; ) {
    property_set set;
    set["get_response"] = "";
    set["raw_http"] = true;
    client.http->get((scheme + "://127.0.0.1:" + std::to_string(service.port()) + "/count").c_str(), set);
    ++polls;
    counted = std::atoi(body_of(set).c_str());
    if (counted > polls) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(counted, polls + 1);
  property_set paths;
  paths["get_response"] = "";
  client.http->get((scheme + "://127.0.0.1:" + std::to_string(service.port()) + "/paths").c_str(), paths);
  EXPECT_NE(body_of(paths).find("/account/str_set_save?key="), std::string::npos) << body_of(paths);
  EXPECT_NE(body_of(paths).find("colour&value=blue"), std::string::npos) << body_of(paths);
  string loaded;
  int status = 0;
  ASSERT_TRUE(link.get(string((scheme + "://127.0.0.1:" + std::to_string(service.port()) +
                               "/account/str_set_load?key=colour").c_str()),
                       "tester", loaded, status));
  EXPECT_EQ(status, 1);
  EXPECT_NE(text(loaded).find("GET /account/str_set_load?key=colour"), std::string::npos) << text(loaded);
  // Another user than the one signed in gets nothing sent.
  EXPECT_FALSE(link.get(string("http://127.0.0.1:1/x"), "someone else", loaded, status));
  server.reset();
  client.system->m_psession = nullptr;
}

// A settings store of its own over TLS: values are kept as bytes, read back as sent.
std::string tls_store_script() {
  return std::string(R"PY(
import http.server, socketserver, sys, ssl, urllib.parse
store = {}
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.0'
    def log_message(self, *a): pass
    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        q = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True, encoding='latin-1'))
        data = b'ok'
        if url.path.endswith('_save'):
            store[q.get('key', '')] = q.get('value', '')
        elif url.path.endswith('_load'):
            data = store.get(q.get('key', ''), '').encode('latin-1')
        self.send_response(200 if data else 404)
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)
class S(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
s = S(('127.0.0.1', 0), H)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(')PY") + keys().path("server.pem") + "', '" + keys().path("server.key") + R"PY(')
s.socket = ctx.wrap_socket(s.socket, server_side=True)
print(s.server_address[1]); sys.stdout.flush()
s.serve_forever()
)PY";
}

// A binary value (NUL, 0x01, 0xFF, a NUL first and last) goes to the account API and comes back
// whole through the HTTP client over TLS once the settings cache has expired.
TEST(account_link, BinarySettingsRoundTripThroughTheHttpClient) {
  net_test::python_peer service(tls_store_script());
  ASSERT_GT(service.port(), 0);
  client_system client;
  client.http->m_api_scheme = "https";
  client.http->m_api_host = ("127.0.0.1:" + std::to_string(service.port())).c_str();
  smart_pointer<quelm::session> session(adopt_new(new quelm::session()));
  session->m_paccount = smart_pointer<vantorp::vantorp>(adopt_new(new vantorp::vantorp(session.get())));
  client.system->m_psession = session.get();
  ASSERT_TRUE(session->m_paccount->create_user("tester"));
  auto server = std::make_unique<db_server>(client.system.get());
  server->set_database_path((client.home.root() / "data" / "zelq" / "tests" / "app.sqlite").c_str());
  ASSERT_TRUE(server->initialize());
  server->m_remote = true;
  db_str_set_core& texts = *server->get_str_set()->get_core();
  texts.set_sync_timing(db_sync_timing{50, 20, 20, 200});
  uint64 now = 1000;
  texts.set_clock([&] { return now; });
  const std::string raw("\0a b&c\x01\xff=%\0", 11);
  ASSERT_TRUE(server->get_str_set()->save("blob", string(raw.data(), static_cast<strsize>(raw.size()))));
  for (int i = 0; i < 500 && texts.get_sync_queue()->get_count() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(texts.get_sync_queue()->get_count(), 0);
  now += db_set_core::cache_milliseconds;
  // The local copy must not be what answers: it goes.
  ASSERT_TRUE(server->get_database()->ensure_string_table("stringtable"));
  sqlite::set wipe(server->get_database());
  ASSERT_TRUE(wipe.exec("delete from stringtable"));
  string back;
  ASSERT_TRUE(server->get_str_set()->load("blob", back));
  EXPECT_EQ(std::string(back.c_str(), static_cast<std::size_t>(back.get_length())), raw);
  server.reset();
  client.system->m_psession = nullptr;
}

TEST(account_link, SettingsReachTheAccountApiAsTheSignedInUser) { settings_reach_the_account_api("http"); }

TEST(account_link, SettingsReachTheAccountApiOverTlsCheckedAgainstTheTestAuthority) {
  settings_reach_the_account_api("https");
}

}  // namespace
