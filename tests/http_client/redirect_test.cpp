// What a followed redirect carries: the caller's credentials (Authorization, Proxy-Authorization,
// API keys, cookies in each of their four forms) stay with the origin they were meant for, while
// what says what the caller wants back goes along; 303 turns the request into a GET without its
// body, the other codes repeat it. curl and python's requests go through the same redirects as the
// reference; a hostile server redirects to other schemes and sets cookies for other hosts.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <sstream>

#include "client_peers.h"
#include "net/http/cookies.h"
#include "account/department.h"
#include "tests/support/shell_output.h"

namespace {

using namespace client_fixture;

// Three servers: 127.0.0.1 and 127.0.0.2 on one port (the first line printed), 127.0.0.1 on
// another (GET /ports answers it). /go?code=&to=[&set=] redirects, adding each "set" as a
// Set-Cookie; /seen lists the paths every server was asked for; any other path answers the
// request line, the server and the headers (lower-case names, sorted), a blank line and the body.
const char* redirect_script = R"PY(
import http.server, socketserver, sys, threading
from urllib.parse import urlparse, parse_qs
seen = []
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def log_message(self, *a): pass
    def answer(self):
        length = int(self.headers.get('Content-Length') or 0)
        body = self.rfile.read(length) if length > 0 else b''
        u = urlparse(self.path)
        if u.path == '/ports':
            data = str(other_port).encode()
        elif u.path == '/seen':
            data = '\n'.join(seen).encode()
        elif u.path == '/go':
            seen.append(u.path)
            q = parse_qs(u.query)
            self.send_response(int(q['code'][0]))
            self.send_header('Location', q['to'][0])
            for c in q.get('set', []): self.send_header('Set-Cookie', c)
            self.send_header('Content-Length', '0'); self.end_headers(); return
        else:
            seen.append(u.path)
            host, port = self.server.server_address[:2]
            head = ''.join('%s: %s\n' % (k.lower(), v) for k, v in sorted(self.headers.items()))
            data = ('%s %s at %s:%d\n' % (self.command, self.path, host, port) + head + '\n').encode() + body
        self.send_response(200); self.send_header('Content-Length', str(len(data))); self.end_headers()
        self.wfile.write(data)
    do_GET = do_POST = do_PUT = answer
class S(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = False
while True:
    a = S(('127.0.0.1', 0), H)
    try:
        b = S(('127.0.0.2', a.server_address[1]), H); break
    except OSError:
        a.server_close()
c = S(('127.0.0.1', 0), H)
other_port = c.server_address[1]
for s in (b, c): threading.Thread(target=s.serve_forever, daemon=True).start()
print(a.server_address[1]); sys.stdout.flush()
a.serve_forever()
)PY";

// What an echo answer says: the request line and the headers by name.
struct echo {
  std::string line;
  std::map<std::string, std::string> headers;
  std::string body;
  bool has(const std::string& name) const { return headers.count(name) != 0; }
};

echo read_echo(const std::string& text) {
  echo out;
  std::istringstream in(text);
  std::getline(in, out.line);
  for (std::string line; std::getline(in, line) && !line.empty();) {
    const std::size_t colon = line.find(": ");
    if (colon != std::string::npos) out.headers[line.substr(0, colon)] = line.substr(colon + 2);
  }
  const std::size_t blank = text.find("\n\n");
  if (blank != std::string::npos) out.body = text.substr(blank + 2);
  return out;
}

// Where a redirect goes from the first server: the same origin, another host on the same port, the
// same host on another port (another origin as well), and another host that is the maker's own.
struct place {
  const char* name;
  const char* host;
  bool other_port;
  bool same_origin;
  bool own = false;
};
const place places[] = {{"same origin", "127.0.0.1", false, true},
                        {"another host", "127.0.0.2", false, false},
                        {"another port", "127.0.0.1", true, false}};
const place own_server{"the maker's own server", "127.0.0.2", false, false, true};

class redirect_test : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_GT(peer.port(), 0);
    property_set set;
    set["get_response"] = "";
    ASSERT_TRUE(client.http->get(origin("/ports").c_str(), set));
    other_port = std::stoi(body_of(set));
  }
  std::string origin(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(peer.port()) + path; }
  // The first server's redirect with the code to the target.
  std::string go(int code, const std::string& to, const std::string& extra = "") const {
    return origin("/go?code=" + std::to_string(code) + "&to=" + to + extra);
  }
  // The server and port of the place, and its echo URL.
  std::string at(const place& where) const {
    return std::string(where.host) + ":" + std::to_string(where.other_port ? other_port : peer.port());
  }
  std::string target(const place& where) const { return "http://" + at(where) + "/echo"; }
  std::vector<std::string> seen() {
    property_set set;
    set["get_response"] = "";
    client.http->get(origin("/seen").c_str(), set);
    std::vector<std::string> paths;
    std::istringstream in(body_of(set));
    for (std::string line; std::getline(in, line);) paths.push_back(line);
    return paths;
  }

  client_system client;
  net_test::python_peer peer{redirect_script};
  int other_port = 0;
};

const int codes[] = {301, 302, 303, 307, 308};

// The caller's headers besides the cookie; all but the last carry a credential.
const std::pair<const char*, const char*> caller_headers[] = {
    {"Authorization", "Bearer T"}, {"Proxy-Authorization", "Basic P"}, {"X-Api-Key", "K"}, {"Accept-Language", "de"}};

TEST_F(redirect_test, CredentialsStayWithTheirOriginInEveryFormAndForEveryCode) {
  enum class cookie_form { header, option, list, jar };
  const std::pair<cookie_form, const char*> forms[] = {
      {cookie_form::header, "hc=1"}, {cookie_form::option, "oc=1"}, {cookie_form::list, "lc=1"}, {cookie_form::jar, "uc=1"}};
  std::vector<place> all(std::begin(places), std::end(places));
  all.push_back(own_server);
  for (const int code : codes) {
    for (const place& where : all) {
      for (const auto& [form, cookie] : forms) {
        const std::string row = std::to_string(code) + " to " + where.name + ", cookie form " + cookie;
        // The maker's servers share the account's trust: the credentials go on, but neither the
        // proxy's nor the Host named for the first one.
        client.http->m_account_host = where.own ? where.host : "account.zelq.invalid";
        property_set set;
        set["get_response"] = "";
        set["post"].propset()["a"] = "1";
        property_set& headers = set["headers"].propset();
        for (const auto& [name, value] : caller_headers) headers[name] = value;
        headers["host"] = "first.example";
        smart_pointer<http::cookies> list(adopt_new(new http::cookies(client.system.get())));
        smart_pointer<vantorp::user> user(adopt_new(new vantorp::user(client.system.get())));
        switch (form) {
          case cookie_form::header: headers["Cookie"] = cookie; break;
          case cookie_form::option: set["cookie"] = cookie; break;
          case cookie_form::list:
            list->parse_set_cookie(cookie);
            set["cookies"] = var(static_cast<::object*>(list.get()));
            break;
          case cookie_form::jar:
            user->m_pcookies = smart_pointer<http::cookies>(adopt_new(new http::cookies(client.system.get())));
            user->m_pcookies->parse_set_cookie((std::string(cookie) + "; domain=127.0.0.1; path=/").c_str());
            set["user"] = var(static_cast<::object*>(user.get()));
            break;
        }
        ASSERT_TRUE(client.http->get(go(code, target(where)).c_str(), set)) << row;
        echo got = read_echo(body_of(set));
        EXPECT_NE(got.line.find(" at " + at(where)), std::string::npos) << row << ": " << got.line;
        for (const auto& [name, value] : caller_headers) {
          std::string low = name;
          for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          const bool credential = low != "accept-language";
          EXPECT_EQ(got.has(low), where.same_origin || !credential || (where.own && low != "proxy-authorization"))
              << row << ": " << low;
        }
        EXPECT_EQ(got.headers["host"], where.same_origin ? "first.example:" + std::to_string(peer.port()) : at(where)) << row;
        // The user's cookies are for 127.0.0.1 only, wherever the user goes.
        const auto sent_cookie = got.headers.find("cookie");
        if (where.same_origin || (where.own && form != cookie_form::jar)) {
          EXPECT_TRUE(sent_cookie != got.headers.end() && sent_cookie->second.find(cookie) != std::string::npos)
              << row << ": " << body_of(set);
        } else {
          EXPECT_TRUE(sent_cookie == got.headers.end()) << row << ": " << sent_cookie->second;
        }
        // 303 asks for a GET without the body; the others repeat the request with it.
        if (code == 303) {
          EXPECT_EQ(got.line.rfind("GET /echo ", 0), 0u) << row << ": " << got.line;
          EXPECT_FALSE(got.has("content-type")) << row;
          EXPECT_EQ(got.body, "") << row;
        } else {
          EXPECT_EQ(got.line.rfind("POST /echo ", 0), 0u) << row << ": " << got.line;
          EXPECT_EQ(got.body, "a=1") << row;
        }
      }
    }
  }
  client.http->m_account_host = "account.zelq.invalid";
}

// Which of the credential headers reached the last server, as curl or requests report them.
std::set<std::string> reached(const std::string& echo_text) {
  std::set<std::string> out;
  for (const auto& [name, value] : read_echo(echo_text).headers)
    if (name == "authorization" || name == "proxy-authorization" || name == "x-api-key" || name == "cookie") out.insert(name);
  return out;
}

TEST_F(redirect_test, CurlAndRequestsDropWhatThisClientDropsAtLeast) {
  // Both drop Authorization, and a Cookie header, for another origin and keep them for the same
  // one (requests rebuilds its cookies at every hop, so it drops a Cookie header even there).
  // Both let an API key under a name of their own through (curl 7.88 a Proxy-Authorization too):
  // this client keeps neither for another origin.
  const std::string requests_script =
      "import sys, requests\n"
      "for url in sys.argv[1:]:\n"
      "    r = requests.post(url, data=b'a=1', headers={'Authorization': 'Bearer T', 'Proxy-Authorization': 'Basic P',"
      " 'X-Api-Key': 'K', 'Cookie': 'hc=1', 'Accept-Language': 'de'})\n"
      "    print(repr(r.text))\n";
  std::string urls;
  for (const int code : codes)
    for (const place& where : places) urls += " '" + go(code, target(where)) + "'";
  const std::string script_path = client.home.root().string() + "/redirects.py";
  write_file(script_path, requests_script);
  std::istringstream requests_lines(test_support::shell_output("python3 " + script_path + urls + " 2>&1"));
  for (const int code : codes) {
    for (const place& where : places) {
      const std::string row = std::to_string(code) + " to " + where.name;
      const std::string url = go(code, target(where));
      property_set set;
      set["get_response"] = "";
      set["post"].propset()["a"] = "1";
      for (const auto& [name, value] : caller_headers) set["headers"].propset()[name] = value;
      set["headers"].propset()["Cookie"] = "hc=1";
      ASSERT_TRUE(client.http->get(url.c_str(), set)) << row;
      const std::set<std::string> ours = reached(body_of(set));

      const std::string curl_echo = test_support::shell_output(
          "curl -s -L -H 'Authorization: Bearer T' -H 'Proxy-Authorization: Basic P' -H 'X-Api-Key: K' "
          "-H 'Cookie: hc=1' -H 'Accept-Language: de' -d 'a=1' '" + url + "'");
      ASSERT_FALSE(curl_echo.empty()) << row;
      const std::set<std::string> by_curl = reached(curl_echo);

      std::string line;
      std::getline(requests_lines, line);
      ASSERT_GE(line.size(), 2u) << row;
      // repr() of the text: quotes around it and "\n" for its line ends.
      std::string requests_echo = line.substr(1, line.size() - 2);
      for (std::size_t at; (at = requests_echo.find("\\n")) != std::string::npos;) requests_echo.replace(at, 2, "\n");
      const std::set<std::string> by_requests = reached(requests_echo);

      for (const char* name : {"authorization", "cookie"}) {
        EXPECT_EQ(ours.count(name), by_curl.count(name)) << row << ": " << name;
      }
      EXPECT_EQ(ours.count("authorization"), by_requests.count("authorization")) << row;
      if (!where.same_origin) {
        EXPECT_TRUE(ours.empty()) << row;
        EXPECT_EQ(by_requests.count("cookie"), 0u) << row;
      }
    }
  }
}

TEST_F(redirect_test, HostileRedirectsGoNowhereAndTheirCookiesStayHome) {
  // To a scheme this client does not speak, or a file: a failure, and nothing is asked for.
  for (const char* to : {"file:///etc/passwd", "ftp://127.0.0.2/x", "javascript:alert(1)", "data:text/plain,x",
                         "gopher://127.0.0.2:70/x"}) {
    const std::size_t before = seen().size();
    property_set set;
    set["get_response"] = "";
    EXPECT_FALSE(client.http->get(go(302, to).c_str(), set)) << to;
    EXPECT_EQ(status_of(set), 4) << to;
    EXPECT_EQ(seen().size(), before + 1) << to << ": only the redirect itself was asked for";
  }
  // Cookies a redirect sets, for the other host or a domain above it, do not follow it there; the
  // same origin gets its own back with the caller's.
  const std::string other = "http://127.0.0.2:" + std::to_string(peer.port()) + "/echo";
  property_set away;
  away["get_response"] = "";
  away["cookie"] = "mine=1";
  ASSERT_TRUE(client.http->get(go(302, other, "&set=evil=1;%20Domain=127.0.0.2&set=wide=1;%20Domain=.0.0.2").c_str(), away));
  EXPECT_FALSE(read_echo(body_of(away)).has("cookie")) << body_of(away);
  property_set home;
  home["get_response"] = "";
  home["cookie"] = "mine=1";
  ASSERT_TRUE(client.http->get(go(302, origin("/echo"), "&set=given=2;%20Path=/").c_str(), home));
  const echo back = read_echo(body_of(home));
  ASSERT_TRUE(back.has("cookie")) << body_of(home);
  EXPECT_NE(back.headers.at("cookie").find("mine=1"), std::string::npos) << back.headers.at("cookie");
  EXPECT_NE(back.headers.at("cookie").find("given=2"), std::string::npos) << back.headers.at("cookie");
  // There and back: what was left behind at the other host does not come back with the return.
  property_set round;
  round["get_response"] = "";
  round["headers"].propset()["Authorization"] = "Bearer T";
  const std::string back_home = "http://127.0.0.2:" + std::to_string(peer.port()) + "/go?code=302%26to=" + origin("/echo");
  ASSERT_TRUE(client.http->get(go(307, back_home).c_str(), round));
  const echo returned = read_echo(body_of(round));
  EXPECT_EQ(returned.line.find(" at 127.0.0.1:"), returned.line.find(" at ")) << returned.line;
  EXPECT_FALSE(returned.has("authorization")) << body_of(round);
}

}  // namespace
