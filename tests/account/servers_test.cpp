// Server discovery: the login page of a host names its sign-in server, the server's pre-login
// session and modulus and the other hosts it serves; unusable pages each take a try; only the
// service's own hosts are ever learned as servers.
#include <gtest/gtest.h>

#include <map>

#include "account_peers.h"

namespace {

using namespace account_fixture;

// Canned pages stand in for the network here: each test fills pages, calls the department, then
// checks the answer, the tables it filled and the number of fetches. A learned host costs no
// further fetch, so the fetch count shows whether an answer came from the tables.
class discovery : public ::testing::Test {
protected:
  void SetUp() override {
    // The lambda reads pages at call time, so a test can add or replace a page between two
    // lookups.
    world.script->answer_with = [this](const std::string& url, property_set& options) -> std::string {
      EXPECT_TRUE(options["raw_http"].get_bool()) << url;
      // The locale and schema go along; the page is looked up without them.
      EXPECT_NE(url.find("?lang="), std::string::npos) << url;
      // Keys are scheme, host and path. Without a question mark find gives npos, and substr then
      // keeps the whole address.
      const std::string page = url.substr(0, url.find('?'));
      const auto found = pages.find(page);
      // A page no test registered answers with empty text, which discovery treats as an unusable
      // page and not as an error.
      return found != pages.end() ? found->second : std::string();
    };
  }
  // The count runs on through the whole test, so later checks compare it with a value taken before
  // the call.
  std::size_t fetches() { return world.script->asked_urls().size(); }
  account_world world{true};
  std::map<std::string, std::string> pages;
};

TEST_F(discovery, ALoginPageNamesTheServerAndTheHostsItServesAndIsAskedOnlyOnce) {
  pages["https://files.vantorp.test/get_vantorp_login"] =
      login_page("sessid=\"pre-1\" vantorp_server=\"signin.vantorp.test\" rsa_modulus=\"" + modulus32 +
                     "\" some_brothers_and_sisters=\"a-api.vantorp.test;bad/host;b.vantorp.test;evil.example.test\"",
                 "<form email=\"e\" senha=\"p\" abrir=\"go\"/>");
  // Only the host of the address counts: /inbox is dropped and the login page of
  // files.vantorp.test is fetched instead.
  EXPECT_EQ(text(world.account->get_login_server("https://files.vantorp.test/inbox", 8)), signin_host);
  EXPECT_EQ(fetches(), 1u);
  vantorp::vantorp& a = *world.account;
  EXPECT_EQ(a.m_servers_by_host["files.vantorp.test"], signin_host);
  EXPECT_EQ(a.m_servers_by_host["a-api.vantorp.test"], signin_host);
  // This host stands after bad/host in the list, so a refused entry is skipped without ending the
  // reading of the list.
  EXPECT_EQ(a.m_servers_by_host["b.vantorp.test"], signin_host);
  EXPECT_EQ(a.m_servers_by_host[signin_host], signin_host);
  EXPECT_EQ(a.m_servers_by_host.count("bad/host"), 0u);
  EXPECT_EQ(a.m_servers_by_host.count("evil.example.test"), 0u);
  // The API hosts it lists are recorded as the matching account hosts.
  const string_array<>& hosts = a.m_hosts_by_server[signin_host];
  // Of the four listed hosts the two refused ones leave no entry here either. The assertion stops
  // the test before the indexing below could run past the end.
  ASSERT_EQ(hosts.get_count(), 2);
  EXPECT_EQ(text(hosts[0]), "a-account.vantorp.test");
  EXPECT_EQ(text(hosts[1]), "b.vantorp.test");
  EXPECT_EQ(a.m_prelogin_sessions[signin_host], "pre-1");
  EXPECT_EQ(a.m_rsa_moduli[signin_host], modulus32);
  // The names of the sign-in fields come from the email, senha and abrir attributes of the page's
  // form.
  EXPECT_EQ(a.m_login_field_names[signin_host], "e");
  EXPECT_EQ(a.m_password_field_names[signin_host], "p");
  EXPECT_EQ(a.m_submit_field_names[signin_host], "go");
  // Learned: no second request, for the host itself or for a host it serves.
  EXPECT_EQ(text(a.get_login_server("files.vantorp.test", 8)), signin_host);
  EXPECT_EQ(text(a.get_login_server("http://b.vantorp.test/", 8)), signin_host);
  EXPECT_EQ(fetches(), 1u);
  // The first pre-login session of a server stays.
  pages["https://other.vantorp.test/get_vantorp_login"] =
      login_page("sessid=\"pre-2\" vantorp_server=\"signin.vantorp.test\" rsa_modulus=\"" + modulus32 + "\"");
  // This host is new, so its page is fetched, but it names a server already known; the session
  // pre-2 it carries is dropped.
  EXPECT_EQ(text(a.get_login_server("other.vantorp.test", 8)), signin_host);
  EXPECT_EQ(a.m_prelogin_sessions[signin_host], "pre-1");
}

TEST_F(discovery, UnusablePagesEachTakeATryAndTheLastTryEndsIt) {
  // With 8 tries and nothing usable, 9 fetches.
  EXPECT_TRUE(world.account->get_login_server("none.vantorp.test", 8).is_empty());
  // The argument counts the tries left after the first: 8 down to 0 makes 9 fetches, 0 makes one,
  // and a negative number makes none.
  EXPECT_EQ(fetches(), 9u);
  const std::string server = "vantorp_server=\"x.vantorp.test\" ";
  const std::string modulus = "rsa_modulus=\"" + modulus32 + "\"";
  // Each unusable body from the third on departs from the good one in a single way: another root
  // element, a sessid missing or empty, no server, a modulus one character short, or a server with
  // a path or a port. Blanks around the element do no harm.
  const struct {
    std::string body;
    bool usable;
  } cases[] = {
      {"", false},
      {"not xml at all", false},
      {"<other sessid=\"s\" " + server + modulus + "/>", false},
      {"<login " + server + modulus + "/>", false},
      {"<login sessid=\"\" " + server + modulus + "/>", false},
      {"<login sessid=\"s\" " + modulus + "/>", false},
      {"<login sessid=\"s\" " + server + "rsa_modulus=\"" + modulus32.substr(1) + "\"/>", false},
      {"<login sessid=\"s\" vantorp_server=\"x.vantorp.test/evil?\" " + modulus + "/>", false},
      {"<login sessid=\"s\" vantorp_server=\"x.vantorp.test:81\" " + modulus + "/>", false},
      {"  <login sessid=\"s\" " + server + modulus + "/>\n", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Every case needs a host of its own, since a host learned from a usable page would be
    // answered without a fetch.
    const std::string host = "case" + std::to_string(n++) + ".vantorp.test";
    pages["https://" + host + "/get_vantorp_login"] = c.body;
    const std::size_t before = fetches();
    EXPECT_EQ(world.account->get_login_server(host.c_str(), 1).has_char(), c.usable) << c.body;
    // With one try left, an unusable page is fetched twice, while a usable one ends the loop after
    // the first fetch.
    EXPECT_EQ(fetches() - before, c.usable ? 1u : 2u) << c.body;
  }
  const std::size_t before = fetches();
  EXPECT_TRUE(world.account->get_login_server("other.vantorp.test", -1).is_empty());
  EXPECT_EQ(fetches(), before);
}

TEST_F(discovery, OnlyTheServicesHostsAreLearnedAsServersWhateverAPageSays) {
  // Outside hosts are asked in plain text; what they name is taken only within the service.
  pages["http://shop.example.test/get_vantorp_login"] =
      login_page("sessid=\"s\" vantorp_server=\"evil.example.test\" rsa_modulus=\"" + modulus32 +
                 "\" some_brothers_and_sisters=\"account.vantorp.test;api.vantorp.test\"");
  EXPECT_TRUE(world.account->get_login_server("shop.example.test", 0).is_empty());
  EXPECT_EQ(world.account->m_servers_by_host.count("evil.example.test"), 0u);
  // Refusing the named server discards the page's host list too, even for a host that does belong
  // to the service.
  EXPECT_EQ(world.account->m_servers_by_host.count("api.vantorp.test"), 0u);
  // Because nothing was kept for this host, the later lookup in this test fetches its replaced
  // page.
  EXPECT_EQ(world.account->m_servers_by_host.count("shop.example.test"), 0u);
  // A service host's page cannot name an outside server either.
  pages["https://mail.vantorp.test/get_vantorp_login"] =
      login_page("sessid=\"s\" vantorp_server=\"signin.vantorp.test.evil.example\" rsa_modulus=\"" + modulus32 + "\"");
  // The service's domain must end the name; here it stands in the middle.
  EXPECT_TRUE(world.account->get_login_server("mail.vantorp.test", 0).is_empty());
  // An outside host served by one of the service's servers is fine, but its page lists no hosts.
  pages["http://shop.example.test/get_vantorp_login"] =
      login_page("sessid=\"s\" vantorp_server=\"signin.vantorp.test\" rsa_modulus=\"" + modulus32 +
                 "\" some_brothers_and_sisters=\"elsewhere.example.test\"");
  EXPECT_EQ(text(world.account->get_login_server("shop.example.test", 0)), signin_host);
  EXPECT_EQ(world.account->m_servers_by_host.count("elsewhere.example.test"), 0u);
}

TEST_F(discovery, TheAccountHostAnswersForItselfAndTheDefaultAccountHostShortCutsTheService) {
  pages["https://account.vantorp.test/get_vantorp_login"] =
      login_page("sessid=\"s\" vantorp_server=\"elsewhere.vantorp.test\" rsa_modulus=\"" + modulus32 + "\"");
  // The page names another host within the service, which would otherwise be acceptable, yet the
  // account host remains its own server.
  EXPECT_EQ(text(world.account->get_login_server("account.vantorp.test", 0)), account_host);
  EXPECT_EQ(text(world.account->get_account_server("https://account.vantorp.test/x")), account_host);
  world.account->m_default_account_host = "default.vantorp.test";
  const std::size_t before = fetches();
  // No page is registered for this host, so the answer can only come from the default.
  EXPECT_EQ(text(world.account->get_login_server("x.vantorp.test", 8)), "default.vantorp.test");
  EXPECT_EQ(fetches(), before);
}

TEST_F(discovery, AnAccountServerMustBeOfTheServicesDomainNames) {
  pages["https://files.vantorp.test/get_vantorp_login"] =
      login_page("sessid=\"s\" vantorp_server=\"signin.vantorp.test\" rsa_modulus=\"" + modulus32 + "\"");
  EXPECT_EQ(text(world.account->get_account_server("files.vantorp.test")), signin_host);
  // With the service's names configured, another name is no account server.
  world.account->m_service_domain_names.add("zelq");
  // The server was learned above, so the name check applies to known servers as well. With the
  // list still empty, any name passed.
  EXPECT_TRUE(world.account->get_account_server("files.vantorp.test").is_empty());
  world.account->m_service_domain_names.add("VANTORP");
  // One match in the list is enough, and letter case does not matter: VANTORP matches the middle
  // label of signin.vantorp.test.
  EXPECT_EQ(text(world.account->get_account_server("files.vantorp.test")), signin_host);
}

TEST_F(discovery, TheDeploymentNamesTheServiceHostsInTheEnvironment) {
  struct row {
    const char* account;
    const char* api;
    const char* domain;
    bool taken;
  };
  const row rows[] = {{"account.vantorp.test", "api.vantorp.test", ".vantorp.test", true},
                      {"evil\r\nX: 1", "a/b", "vantorp.test", false},  // not plain hosts; a suffix without its dot
                      {"", "", "", false}};
  // The variables are set before the two objects are made, since both take their hosts from the
  // environment when constructed. Refused or empty values leave the client its built-in hosts and
  // the department empty strings.
  for (const row& r : rows) {
    ::setenv("ZELQ_ACCOUNT_HOST", r.account, 1);
    ::setenv("ZELQ_API_HOST", r.api, 1);
    ::setenv("ZELQ_ACCOUNT_DOMAIN", r.domain, 1);
    smart_pointer<http::system> client(adopt_new(new http::system(world.system.get())));
    smart_pointer<vantorp::vantorp> department(adopt_new(new vantorp::vantorp(world.session.get())));
    EXPECT_EQ(text(client->m_account_host), r.taken ? r.account : "account.zelq.invalid") << r.account;
    EXPECT_EQ(text(client->m_api_host), r.taken ? r.api : "api.zelq.invalid") << r.api;
    EXPECT_EQ(text(department->m_account_server_host), r.taken ? r.account : "") << r.account;
    EXPECT_EQ(text(department->m_service_domain_suffix), r.taken ? r.domain : "") << r.domain;
  }
  // The environment belongs to the whole process, so values left set would reach tests that run
  // later.
  for (const char* name : {"ZELQ_ACCOUNT_HOST", "ZELQ_API_HOST", "ZELQ_ACCOUNT_DOMAIN"}) ::unsetenv(name);
}

}  // namespace
