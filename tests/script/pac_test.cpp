// Proxy auto-configuration: the PAC functions, the FindProxyForURL call text and its answer, and a
// company PAC file asked for a table of addresses.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/debug/debug.h"
#include "script/pac_network.h"
#include "loopback_resolver.h"
#include "script/pac_proxy.h"
#include "script/script_interpreter.h"

namespace {

// Each call builds a new interpreter, so no case sees a variable left behind by another. A
// script_exception becomes the text "error: " plus its message, which lets one table hold expected
// failures beside expected values.
std::string pac_evaluate(const char* expression) {
  // Not named again: it is here for its scope, so that lookups made during evaluate go through the
  // loopback-only lookup. It has to outlive that call.
  loopback_resolver lookups;
  script_interpreter in;
  in.register_builtins();
  in.register_pac_functions();
  try {
    // The characters are copied into the returned std::string before the temporary result of
    // evaluate is destroyed.
    return in.evaluate(expression).c_str();
  } catch (const script_exception& e) {
    return std::string("error: ") + e.text.c_str();
  }
}

TEST(ScriptPac, TableOfPacFunctions) {
  const struct {
    const char* expression;
    const char* result;
  } cases[] = {
      {"isInNet('10.1.2.3', '10.0.0.0', '255.0.0.0')", "true"},
      {"isInNet('10.1.2.3:8080', '10.0.0.0', '255.0.0.0')", "true"},
      {"isInNet('192.168.0.1', '10.0.0.0', '255.0.0.0')", "false"},
      {"isInNet('10.1.2.3', '::', '::')", "false"},
      {"isInNet('[::1]', '::', '::')", "false"},
      {"isInNet('localhost', '127.0.0.0', '255.0.0.0')", "true"},
      {"isInNet('no-such-host.invalid', '0.0.0.0', '0.0.0.0')", "false"},
      {"isPlainHostName('intranet')", "true"},
      {"isPlainHostName('a.b')", "false"},
      {"isPlainHostName('10.0.0.1')", "false"},
      {"dnsDomainIs('www.example.com', '.example.com')", "true"},
      {"dnsDomainIs('www.example.org', '.example.com')", "false"},
      {"dnsDomainIs('com', '.example.com')", "false"},
      {"localHostOrDomainIs('www', 'www.example.com')", "true"},
      {"localHostOrDomainIs('www.example.com', 'www.example.com')", "true"},
      {"localHostOrDomainIs('www.example.org', 'www.example.com')", "false"},
      {"localHostOrDomainIs('home', 'www.example.com')", "false"},
      {"isResolvable('localhost')", "true"},
      {"isResolvable('no-such-host.invalid')", "false"},
      {"dnsResolve('localhost')", "127.0.0.1"},
      {"dnsResolve('127.0.0.1')", "127.0.0.1"},
      {"dnsResolve('no-such-host.invalid') == NULL", "true"},
      {"dnsDomainLevels('www.example.com')", "2"},
      {"dnsDomainLevels('www')", "0"},
      {"shExpMatch('http://home.example.com/x', '*.example.com/*')", "true"},
      {"shExpMatch('cdn1.example.org', 'cdn?.example.org')", "true"},
      {"shExpMatch('cdn12.example.org', 'cdn?.example.org')", "false"},
      {"shExpMatch('abc', '*')", "true"},
      {"shExpMatch('', '*')", "true"},
      {"shExpMatch('abc', 'a*c*')", "true"},
      {"shExpMatch('abd', 'a*c')", "false"},
      {"weekdayRange('SUN', 'SAT')", "true"},
      {"weekdayRange('XYZ')", "false"},
      {"timeRange(0, 23)", "true"},
      {"timeRange(0, 0, 23, 59, 'GMT')", "true"},
      {"timeRange(0, 0, 0, 23, 59, 59)", "true"},
      {"dateRange(1, 31)", "true"},
      {"dateRange('JAN', 'DEC')", "true"},
      {"dateRange(1995, 2400)", "true"},
      {"dateRange(1, 'JAN', 1995, 31, 'DEC', 2400)", "true"},
      {"dateRange(1990, 1994)", "false"},
      {"dateRange(1, 'JAN', 1990)", "false"},
      {"proxyThere()", "error: Error Expecting 'proxyThere' to be a function at (line: 1, col: 10)"},
  };
  for (const auto& c : cases) EXPECT_EQ(pac_evaluate(c.expression), c.result) << c.expression;
}

TEST(ScriptPac, MyIpAddressIsAnAddressOfThisMachine) {
  // The loopback lookup of pac_evaluate ends with that call, so resolve below runs without it.
  const std::string address = pac_evaluate("myIpAddress()");
  net::address parsed;
  // An assertion, because parsed holds nothing worth checking when the text cannot be read as an
  // address.
  ASSERT_TRUE(script_pac::resolve(address.c_str(), parsed)) << address;
  EXPECT_EQ(parsed.family(), 2);
  // Loopback only when the machine has no other address.
  if (address.rfind("127.", 0) == 0) {
    EXPECT_EQ(address, "127.0.0.1");
  }
}

TEST(ScriptPac, WeekdayRangeFollowsTheClock) {
  const std::time_t t = std::time(nullptr);
  std::tm gmt{};
  // The day is taken in GMT, and the scripts below pass 'GMT' as well, so the time zone of the
  // machine plays no part.
  gmtime_r(&t, &gmt);
  static const char* const days[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
  const std::string today = days[gmt.tm_wday];
  // tm_wday counts from 0 for Sunday. The remainder wraps Saturday round: (6 + 1) % 7 is 0, "SUN".
  const std::string tomorrow = days[(gmt.tm_wday + 1) % 7];
  // Adding 6 steps back one day without a negative index: on Sunday (0 + 6) % 7 is 6, "SAT".
  const std::string yesterday = days[(gmt.tm_wday + 6) % 7];
  EXPECT_EQ(pac_evaluate(("weekdayRange('" + today + "', 'GMT')").c_str()), "true");
  EXPECT_EQ(pac_evaluate(("weekdayRange('" + tomorrow + "', 'GMT')").c_str()), "false");
  // A range that wraps past Saturday.
  EXPECT_EQ(pac_evaluate(("weekdayRange('" + yesterday + "', '" + today + "', 'GMT')").c_str()), "true");
  // From tomorrow to yesterday covers the six days other than today. On a Wednesday it is THU to
  // TUE, which leaves out WED.
  EXPECT_EQ(pac_evaluate(("weekdayRange('" + tomorrow + "', '" + yesterday + "', 'GMT')").c_str()), "false");
}

TEST(ScriptPac, HostileUrlsReachTheScriptAsValues) {
  script_interpreter in;
  script_pac::load_script(in, "function FindProxyForURL(url, host) { return 'PROXY ' + url + ':1'; }");
  // A URL that tries to end the quoted text and run script of its own is passed unchanged.
  const char* hostile = "http://x/');u();('\\";
  const auto answer = script_pac::find_proxy(in, hostile, "x");
  // The script defines no u(), so had the quoted text ended early, the run would fail and leave no
  // answer.
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(answer->direct);
  EXPECT_STREQ(answer->host.c_str(), "http");
}

TEST(ScriptPac, AnswersAreRead) {
  // The first entry decides: "PROXY a:1; DIRECT" gives a:1, while "DIRECT; PROXY x:1" is direct.
  // Keywords match in either case, and a proxy without a port gets 80. An answer with no usable
  // proxy, such as SOCKS alone, an empty text or PROXY without a host, reads as direct with an
  // empty host and port 0.
  const struct {
    const char* result;
    bool direct;
    const char* host;
    int port;
  } cases[] = {
      {"PROXY cache:3128", false, "cache", 3128},
      {"proxy cache", false, "cache", 80},
      {"  PROXY  cache:8080  ", false, "cache", 8080},
      {"PROXY a:1; DIRECT", false, "a", 1},
      {"PROXY a; PROXY b:2", false, "a", 80},
      {"DIRECT", true, "", 0},
      {"direct", true, "", 0},
      {"DIRECT; PROXY x:1", true, "", 0},
      {"SOCKS s:1080", true, "", 0},
      {"", true, "", 0},
      {"PROXY", true, "", 0},
  };
  for (const auto& c : cases) {
    const script_pac::proxy_answer a = script_pac::parse_answer(c.result);
    EXPECT_EQ(a.direct, c.direct) << c.result;
    EXPECT_STREQ(a.host.c_str(), c.host) << c.result;
    EXPECT_EQ(a.port, c.port) << c.result;
  }
}

TEST(ScriptPac, CompanyPacFileAnswersEveryAddress) {
  std::ifstream file(std::string(TEST_DATA_DIR) + "/corporate.pac");
  // Stops here when the file is missing; otherwise an empty script would be loaded and the
  // failures below would point at the wrong cause.
  ASSERT_TRUE(file.good());
  std::stringstream text;
  text << file.rdbuf();
  loopback_resolver lookups;
  // One interpreter serves the whole table, as the script is loaded once and then asked
  // repeatedly. An answer must therefore not depend on the questions before it.
  script_interpreter in;
  script_pac::load_script(in, text.str().c_str());
  const struct {
    const char* url;
    const char* host;
    const char* answer;  // "DIRECT" or host:port
  } cases[] = {
      {"http://intranet/", "intranet", "DIRECT"},
      {"http://hr.intranet.example/x", "hr.intranet.example", "DIRECT"},
      {"http://wiki/", "wiki", "DIRECT"},
      {"http://WIKI.example.com/", "WIKI.example.com", "DIRECT"},
      {"ftp://files.example.com/a", "files.example.com", "ftpgate.example.com:2121"},
      {"http://10.2.3.4/", "10.2.3.4", "DIRECT"},
      {"http://192.168.7.1:8080/", "192.168.7.1", "DIRECT"},
      {"http://172.16.0.1/", "172.16.0.1", "main.example.com:3128"},
      {"http://a.video.example.net/v", "a.video.example.net", "media.example.com:8081"},
      {"http://cdn3.example.org/", "cdn3.example.org", "media.example.com:8081"},
      {"http://a.b.c.d.e.example/", "a.b.c.d.e.example", "deep.example.com:80"},
      {"https://bank.example/", "bank.example", "secure.example.com:8443"},
      {"http://www.example.com/it's", "www.example.com", "main.example.com:3128"},
      {"http://localhost/", "localhost", "DIRECT"},
  };
  for (const auto& c : cases) {
    const auto answer = script_pac::find_proxy(in, c.url, c.host);
    // Ends the test at the first address without an answer, since the next line reads through the
    // optional.
    ASSERT_TRUE(answer.has_value()) << c.url;
    // Folds the answer into the form of the table: host "ftpgate.example.com" with port 2121
    // becomes "ftpgate.example.com:2121".
    const std::string got = answer->direct ? "DIRECT" : std::string(answer->host.c_str()) + ":" + std::to_string(answer->port);
    EXPECT_EQ(got, c.answer) << c.url;
  }
}

TEST(ScriptPac, AFailingScriptGivesNoDecision) {
  script_interpreter in;
  // Loading succeeds although unknownCall does not exist; the name is looked up only when the body
  // runs, so the failure comes from find_proxy.
  script_pac::load_script(in, "function FindProxyForURL(url, host) { return unknownCall(host); }");
  EXPECT_FALSE(script_pac::find_proxy(in, "http://a/", "a").has_value());
  script_interpreter empty;
  // An empty script loads without an error but defines no FindProxyForURL. The result is an empty
  // optional and not a direct answer, so a caller can tell "no decision" from "DIRECT".
  script_pac::load_script(empty, "");
  EXPECT_FALSE(script_pac::find_proxy(empty, "http://a/", "a").has_value());
}

// A FindProxyForURL that fails while it runs (a function the script lacks) leaves the request to
// the fallback rules, and one debug line tells which script, for which host, and why.
TEST(ScriptPac, ARunTimeErrorIsToldOnOneLine) {
  script_interpreter in;
  script_pac::load_script(in, "function FindProxyForURL(url, host) {\n  return helper(host);\n}");
  platform::debug_recorder debug;
  EXPECT_FALSE(script_pac::find_proxy(in, "http://a.example/", "a.example", "http://wpad.example/proxy.pac").has_value());
  const std::string line = debug.text();
  // The whole text is compared, so a second line would fail too. Column 44 lies beyond the 37
  // characters of the script's first line, and helper is called on its second: the position refers
  // to the text that makes the call, not to the PAC file.
  EXPECT_EQ(line,
            "PAC script http://wpad.example/proxy.pac gave no answer for a.example: Error Expecting 'helper' to be a function / 0: "
            "FindProxyForURL from (line: 1, col: 44) at (line: 1, col: 44)\n");
  platform::debug_recorder quiet;
  // The same failure without the fourth argument, the script's address, writes nothing.
  EXPECT_FALSE(script_pac::find_proxy(in, "http://a.example/", "a.example").has_value());
  EXPECT_EQ(quiet.text(), "");
}

TEST(ScriptPac, TheSocketsLayerCanInstallItsResolver) {
  // The resolver is set without naming an interpreter, so it applies to the ones created
  // afterwards as well as to script_pac::resolve.
  script_pac::set_resolver([](const string& host, net::address& out) {
    // Returning false means the name is unknown. Nothing else is tried after that, which is why
    // localhost is not resolvable in the script below.
    if (!(host == "pinned.test")) return false;
    const unsigned char v4[16] = {2, 0, 0, 0, 10, 9, 8, 7};
    out = net::address(v4, 16);
    return true;
  });
  script_interpreter in;
  // register_builtins is not called: both functions used here come from the PAC set alone.
  in.register_pac_functions();
  EXPECT_STREQ(in.evaluate("dnsResolve('pinned.test') + ' ' + isResolvable('localhost')").c_str(), "10.9.8.7 false");
  // Null brings the default lookup back. Without this step, later tests in the process would still
  // know only pinned.test; the check on localhost confirms the return.
  script_pac::set_resolver(nullptr);
  net::address a;
  EXPECT_TRUE(script_pac::resolve("localhost", a));
}

}  // namespace
