// The client system's own rules: select rounds and time-outs by the engine's clock, existence and
// length questions (one at a time per URL, whatever happens to the first), the user's cookies sent
// only where they belong, session ids kept out of log lines, and the account server candidates
// that every application's start loads.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "client_peers.h"
#include "net/http/cookies.h"
#include "net/sockets/socket_handler.h"
#include "platform/debug/debug.h"
#include "account/department.h"
#include "quelm/session.h"
#include "streams/memory_file.h"
#include "tests/support/loopback_ports.h"

namespace {

using namespace client_fixture;

// Each test gets a client system of its own, while nginx() is reached through a function shared by
// the tests. The assertion in SetUp is fatal, so when the server is not up a test's body does not
// run at all.
class system_test : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(nginx().up); }
  client_system client;
};

// The option is in milliseconds and the round in whole seconds, rounded down but not below 1: 1999
// gives 1, 60500 gives 60, and 500 would give 0 and is raised to 1, as the negative value is. Zero
// does not mean "no wait"; it gives the default of 23.
TEST_F(system_test, TheTimeoutOptionGivesTheSelectRound) {
  const std::pair<int, long> rows[] = {{0, 23}, {500, 1}, {-5, 1}, {999, 1}, {1999, 1}, {2000, 2}, {60500, 60}};
  for (const auto& [ms, seconds] : rows) {
    property_set set;
    set["timeout"] = ms;
    EXPECT_EQ(http::request_round_seconds(set), seconds) << ms;
  }
  // A missing option must give the same default as an explicit 0.
  property_set none;
  EXPECT_EQ(http::request_round_seconds(none), 23);
}

// Moves the engine's clock on while a request waits.
class ticking {
public:
  // The thread runs from construction on and moves the clock by 2 seconds about every 50
  // milliseconds, so a time-out of many clock seconds passes in a fraction of a real one. The
  // clock is held by reference and has to outlive this object.
  explicit ticking(test_clock& c) : m_thread([this, &c] {
      while (!m_stop) {
        c.advance_seconds(2);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }) {}
  // The join is required: destroying a std::thread that is still joinable ends the program. It can
  // take up to one sleep of 50 milliseconds.
  ~ticking() {
    m_stop = true;
    m_thread.join();
  }

private:
  // Has to stay declared before m_thread. Members are initialised in declaration order, and the
  // thread reads this flag as soon as it starts.
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// Two time-outs are told apart by status: 3 when the connection is up but no answer comes, 2 when
// the connection itself never comes up. Both use a time-out of 1000, which is a round of one
// second, so a single 2-second tick is longer than a round.
TEST_F(system_test, SilentConnectionsTimeOutByTheEnginesClock) {
  test_clock clock;
  clock_scope scope(&clock);
  raw_server silent([](const std::string&, int) { return raw_server::hold; });
  property_set set;
  set["timeout"] = 1000;
  {
    // The inner block ends the ticking before the results are read, and well before the clock it
    // refers to goes away.
    ticking on(clock);
    EXPECT_FALSE(client.http->request("GET", silent.url("/x").c_str(), set));
  }
  // Status 1 does not count as a failure, so a check for "failed" alone would not tell it from the
  // time-out codes; the exact number is compared next.
  EXPECT_FALSE(http::status_failed(1));
  EXPECT_EQ(status_of(set), 3);

  // A connection that never comes up: the listener's queue is full, its SYNs go unanswered.
  const test_support::full_listener full(3);
  property_set pending;
  pending["timeout"] = 1000;
  {
    ticking on(clock);
    client.http->request("GET", ("http://127.0.0.1:" + std::to_string(full.port()) + "/").c_str(), pending);
  }
  EXPECT_EQ(status_of(pending), 2);
}

// The length question has three kinds of answer, and callers tell them apart by type: the length
// as text when the server gives one, null when the server answers 404, and a false bool when no
// server could be reached.
TEST_F(system_test, ExistenceAndLengthQuestions) {
  property_set found;
  EXPECT_TRUE(client.http->exists(nginx().url("/small.txt").c_str(), found));
  property_set missing;
  EXPECT_FALSE(client.http->exists(nginx().url("/status404").c_str(), missing));
  property_set length;
  EXPECT_EQ(text(client.http->length(nginx().url("/small.txt").c_str(), length).get_string()), "1000");
  property_set length_missing;
  const var none = client.http->length(nginx().url("/status404").c_str(), length_missing);
  EXPECT_TRUE(none.is_null());
  property_set unreachable;
  // free_port() supplies a port for which this test starts no listener, so the request fails at
  // the connection and not with an HTTP status.
  const var failed = client.http->length(("http://127.0.0.1:" + std::to_string(free_port()) + "/").c_str(), unreachable);
  EXPECT_EQ(failed.get_type(), var::type_bool);
  EXPECT_FALSE(failed.get_bool());
}

// A body file that fails as soon as its length is asked.
class failing_file : public memory_file {
public:
  // Throwing here breaks off the request from inside, while the question for its URL is already
  // under way.
  filesize get_length() override { throw simple_exception(get_app(), "no length"); }
};

// Questions for one URL wait for each other, so one that leaves by an exception must still give
// the URL up. The second question uses the same URL on purpose; with another URL it would succeed
// even if the first were still registered.
TEST_F(system_test, AnExistenceQuestionThatFailsLeavesTheUrlFreeForTheNext) {
  test_clock clock;
  clock_scope scope(&clock);
  smart_pointer<failing_file> broken(adopt_new(new failing_file));
  property_set throwing;
  // The property set gets the file as a plain object pointer; the smart pointer above keeps it
  // alive through the call.
  throwing["put"] = var(static_cast<::object*>(broken.get()));
  EXPECT_ANY_THROW(client.http->exists(nginx().url("/small.txt").c_str(), throwing));
  property_set next;
  EXPECT_TRUE(client.http->exists(nginx().url("/small.txt").c_str(), next));
  // Success alone would not be enough, because a question that waited for a while and then went on
  // would succeed too. The empty list of pauses on the test clock rules that out.
  EXPECT_TRUE(clock.pauses.empty()) << "the second question never waited for the first";
}

// The handler counts how many requests are inside it at once and keeps the highest count. A
// request handled during another's 200 millisecond sleep would raise the count to 2, so a maximum
// of 1 shows that the questions ran in turn.
TEST_F(system_test, TwoQuestionsForOneUrlRunOneAfterTheOther) {
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  raw_server slow([&](const std::string&, int) {
    const int now = ++inside;
    if (now > most) most = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    --inside;
    return std::string("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  });
  // Plain bools are enough here: each is written by one thread only and read after that thread has
  // been joined.
  bool first = false;
  bool second = false;
  std::thread a([&] {
    property_set set;
    first = client.http->exists(slow.url("/same").c_str(), set);
  });
  std::thread b([&] {
    property_set set;
    second = client.http->exists(slow.url("/same").c_str(), set);
  });
  a.join();
  b.join();
  EXPECT_TRUE(first && second);
  // Two connections mean that each question really went to the server; the second was not answered
  // with the first one's result.
  EXPECT_EQ(slow.connections(), 2);
  EXPECT_EQ(most.load(), 1);
}

TEST(cookie_rules, TheJarGivesACookieOnlyWhereItBelongs) {
  http::cookies jar;
  // This cookie names no domain. In the rows below it goes only to the host under "zelq.invalid",
  // the domain handed to matching_cookie_header, and not to example.com or to the bare IP address.
  jar.parse_set_cookie("host_only=1");
  jar.parse_set_cookie("site=2; domain=.example.com; path=/");
  jar.parse_set_cookie("deep=3; domain=example.com; path=/docs");
  jar.parse_set_cookie("safe=4; domain=example.com; secure");
  jar.parse_set_cookie("old=5; domain=example.com; expires=Wed, 01-Jan-2020 00:00:00 GMT");
  jar.parse_set_cookie("fresh=6; domain=example.com; expires=Fri, 01-Jan-2100 00:00:00 GMT");
  jar.parse_set_cookie("other=7; domain=other.org");
  // As servers write the attributes.
  jar.parse_set_cookie("Capital=8; Domain=example.com; Path=/; Secure; Expires=Fri, 01-Jan-2100 00:00:00 GMT");
  jar.parse_set_cookie("Gone=9; Domain=example.com; Expires=Wed, 01-Jan-2020 00:00:00 GMT");
  // A fixed time between the two expiry dates used above, 2020 and 2100, keeps the result
  // independent of the day the test runs. The 2020 date is 1577836800, which is below this value,
  // so "old" and "Gone" are left out.
  const long long now = 1700000000;
  struct row {
    const char* url;
    const char* header;
  };
  // The header lists cookies in the order they were parsed, each followed by a semicolon. Secure
  // ones appear only for https. The path /docs covers /docs/a but not /docsx, and the domain
  // example.com does not cover badexample.com, so both comparisons stop at a whole segment and not
  // at matching text.
  const row rows[] = {
      {"http://www.example.com/", "site=2;fresh=6;"},
      {"https://example.com/docs/a", "site=2;deep=3;safe=4;fresh=6;Capital=8;"},
      {"http://example.com/docsx", "site=2;fresh=6;"},
      {"http://badexample.com/", ""},
      {"http://account.zelq.invalid/", "host_only=1;"},
      {"http://127.0.0.1/", ""},
  };
  for (const row& r : rows)
    EXPECT_EQ(text(http::matching_cookie_header(jar, r.url, now, "zelq.invalid")), r.header) << r.url;
  EXPECT_EQ(http::parse_cookie_date("Wed, 01-Jan-2020 00:00:00 GMT"), 1577836800);
  // A two-digit year and a full weekday name are accepted as well: 70 is read as 1970, and the
  // second of January is one day after the epoch, 86400 seconds.
  EXPECT_EQ(http::parse_cookie_date("Friday, 02-Jan-70 00:00:00 GMT"), 86400);
  // -1 marks text that cannot be read as a date.
  EXPECT_EQ(http::parse_cookie_date("not a date"), -1);
  EXPECT_EQ(text(http::cookie_expiry_text(86400)), "Friday, 02-Jan-1970 00:00:00 GMT");
}

// First a plain request shows what reaches the server, then a URL with "authnone" shows the
// session id held back, and last a request to the wrong_name_port shows what the log and debug
// output contain.
TEST_F(system_test, TheUsersCookiesAndSessionIdGoOnlyWhereTheyBelong) {
  smart_pointer<vantorp::user> user(adopt_new(new vantorp::user(client.system.get())));
  user->set_sessid("s3cr3t", nginx().url("/").c_str());
  user->m_pcookies = smart_pointer<http::cookies>(adopt_new(new http::cookies(client.system.get())));
  user->m_pcookies->parse_set_cookie("mine=1; domain=127.0.0.1; path=/");
  user->m_pcookies->parse_set_cookie("theirs=2; domain=other.example");
  user->m_pcookies->parse_set_cookie("tls_only=3; domain=127.0.0.1; secure");
  property_set set;
  set["get_response"] = "";
  set["user"] = var(static_cast<::object*>(user.get()));
  ASSERT_TRUE(client.http->get(nginx().url("/echo").c_str(), set));
  const std::string echo = body_of(set);
  // The bar ends the cookie field in the echoed text. Cookies are written in jar order, so
  // "theirs" or "tls_only" would stand between "mine=1;" and the bar and break the match.
  EXPECT_NE(echo.find("cookie=mine=1;|"), std::string::npos) << echo;
  EXPECT_NE(echo.find("sessid=s3cr3t"), std::string::npos) << echo;
  // "authnone" in the URL: no session id at all.
  property_set none;
  none["get_response"] = "";
  none["user"] = var(static_cast<::object*>(user.get()));
  ASSERT_TRUE(client.http->get(nginx().url("/echo?authnone").c_str(), none));
  EXPECT_EQ(body_of(none).find("sessid"), std::string::npos) << body_of(none);

  // Where a log line shows the URL, the session id is masked.
  std::optional<platform::debug_recorder> debug;
  // Recording is limited to the one request below. The text is copied before the recorder is
  // dropped, so the checks that follow run without it.
  debug.emplace();
  sockets::socket_handler handler(client.system.get());
  smart_pointer<net_test::recording_sink> log(adopt_new(new net_test::recording_sink));
  handler.SetLogSink(log.get());
  smart_pointer<sockets::http_client_socket> holder;
  // The id is set for this address too, so that the logged URL has an id to mask.
  user->set_sessid("s3cr3t", ("https://127.0.0.1:" + std::to_string(nginx().wrong_name_port) + "/").c_str());
  property_set refused;
  refused["user"] = var(static_cast<::object*>(user.get()));
  client.http->request(handler, holder,
                       ("https://127.0.0.1:" + std::to_string(nginx().wrong_name_port) + "/echo").c_str(), refused);
  const std::string debug_text = debug->text();
  debug.reset();
  // Without this flag the loop would pass on an empty log, or on one that never shows the URL. At
  // least one line has to carry the masked form.
  bool saw_url = false;
  for (const std::string& line : log->lines) {
    EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;
    saw_url = saw_url || line.find("sessid=***") != std::string::npos;
  }
  EXPECT_TRUE(saw_url);
  EXPECT_EQ(debug_text.find("s3cr3t"), std::string::npos) << debug_text;
  // A masked value ends at "&" or ";" and the rest of the text is kept: "sessid=x1&b=2" becomes
  // "sessid=***&b=2".
  EXPECT_EQ(text(http::mask_session_ids("a?sessid=x1&b=2 sessid=y;z")), "a?sessid=***&b=2 sessid=***;z");
}

// The server answers 401 to everything, and the list of ids it received shows what the client
// tried. Each round must add exactly one entry; a second try, with the same id or with none, would
// make the list longer.
TEST_F(system_test, ARefusedSessionIdIsNeverSentAgain) {
  raw_server server([](const std::string&, int) {
    return std::string("HTTP/1.1 401 No\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  });
  smart_pointer<quelm::session> session(adopt_new(new quelm::session()));
  session->m_paccount = smart_pointer<vantorp::vantorp>(adopt_new(new vantorp::vantorp(session.get())));
  client.system->m_psession = session.get();
  vantorp::vantorp& account = *session->m_paccount;
  // Takes the id from each request, up to the next "&" or space; the 7 is the length of "sessid=".
  // A request without an id gives an empty string and not a missing entry, so it still shows in
  // the comparison.
  const auto sent_ids = [&] {
    std::vector<std::string> ids;
    for (const std::string& request : server.requests()) {
      const std::size_t at = request.find("sessid=");
      ids.push_back(at == std::string::npos ? "" : request.substr(at + 7, request.find_first_of("& ", at) - at - 7));
    }
    return ids;
  };
  // The user's own stored id, or the account service's pre-login id for the host's sign-in
  // server (which the user's lookup answers first when it holds none): a 401 forgets it, and
  // with no other to be had (no sign-in here) the 401 stands.
  for (const bool prelogin : {false, true}) {
    smart_pointer<vantorp::user> user(adopt_new(new vantorp::user(client.system.get())));
    if (prelogin) {
      // The pre-login id is found in two steps: the request's host gives the sign-in server, and
      // the sign-in server's name gives the id. Both entries are needed.
      account.m_servers_by_host["127.0.0.1"] = "signin.zelq.invalid";
      account.m_prelogin_sessions["signin.zelq.invalid"] = "pre-login-id";
    } else {
      user->set_sessid("users-id", server.url("/").c_str());
    }
    property_set set;
    set["user"] = var(static_cast<::object*>(user.get()));
    client.http->get(server.url("/api").c_str(), set);
    EXPECT_EQ(status_of(set), 4);
    // In the first round no such id was ever stored, so this holds from the start. In the second
    // it shows that the 401 removed the stored one.
    EXPECT_TRUE(account.prelogin_session("signin.zelq.invalid").is_empty());
  }
  EXPECT_EQ(sent_ids(), (std::vector<std::string>{"users-id", "pre-login-id"}));
  // The session belongs to this test and the client to the fixture, which lives longer, so the
  // system has to let go of the session before it is destroyed.
  client.system->m_psession = nullptr;
}

// The signed-in user and the given user hold different ids for the same server, so the request
// target tells whose id was used. Leaving out the id has two forms: some options send the plain
// target, others add authnone=1.
TEST_F(system_test, TheSessionIdStepsGoAsTheOptionsSay) {
  raw_server server([](const std::string&, int) {
    return std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  });
  smart_pointer<quelm::session> session(adopt_new(new quelm::session()));
  session->m_paccount = smart_pointer<vantorp::vantorp>(adopt_new(new vantorp::vantorp(session.get())));
  client.system->m_psession = session.get();
  vantorp::vantorp& account = *session->m_paccount;
  ASSERT_TRUE(account.create_user("tester"));
  vantorp::user* signed_in = account.get_user(false);
  ASSERT_NE(signed_in, nullptr);
  signed_in->set_sessid("signed-in-id", server.url("/").c_str());
  smart_pointer<vantorp::user> given(adopt_new(new vantorp::user(client.system.get())));
  given->set_sessid("given-id", server.url("/").c_str());
  enum class who { nobody, given };
  struct row {
    const char* name;
    who user;
    std::vector<std::pair<const char*, bool>> options;
    const char* sign_in_server;
    const char* target;  // the request target the server saw
  };
  const row rows[] = {
      {"the user's id", who::given, {}, nullptr, "/x?sessid=given-id"},
      {"login suppressed", who::given, {{"optional_zelq_login", true}}, nullptr, "/x"},
      {"no id and login false", who::nobody, {{"optional_zelq_login", false}}, nullptr, "/x?authnone=1"},
      {"no id sent at all", who::given, {{"disable_zelq_sessid", true}}, nullptr, "/x?authnone=1"},
      {"raw", who::given, {{"raw_http", true}}, nullptr, "/x"},
      // The signed-in user of the calling application, when the URL's sign-in server is the
      // maker's; another's sign-in server gets nobody.
      {"signed in for our server", who::nobody, {{"optional_zelq_sessid", true}}, "signin.zelq.invalid",
       "/x?sessid=signed-in-id"},
      {"not our server", who::nobody, {{"optional_zelq_sessid", true}}, "signin.other.example", "/x"},
  };
  for (const row& r : rows) {
    // Clearing the map keeps one row's sign-in server from deciding the next row's result.
    account.m_servers_by_host.clear();
    if (r.sign_in_server != nullptr) account.m_servers_by_host["127.0.0.1"] = r.sign_in_server;
    property_set set;
    set["get_response"] = "";
    set["app"] = var(static_cast<::object*>(client.system.get()));
    if (r.user == who::given) set["user"] = var(static_cast<::object*>(given.get()));
    for (const auto& [name, value] : r.options) set[name] = value;
    // Counting before and after shows that each row causes exactly one request, with no extra one
    // for signing in or trying again.
    const std::size_t before = server.requests().size();
    ASSERT_TRUE(client.http->get(server.url("/x").c_str(), set)) << r.name;
    const std::vector<std::string> seen = server.requests();
    ASSERT_EQ(seen.size(), before + 1) << r.name;
    EXPECT_EQ(seen.back().substr(0, seen.back().find(" HTTP/")), std::string("GET ") + r.target) << r.name;
  }

  // Step 6: the account host's requests go to the regional account address once one is known,
  // and still name the account host.
  // (A test's account host has a port: the rule matches "://" + account host + "/".)
  client.http->m_account_host = ("account.zelq.invalid:" + std::to_string(server.port)).c_str();
  // From here on the result depends on this address: names under .invalid are reserved and do not
  // resolve, so the request below can only succeed by connecting to 127.0.0.1.
  account.set_regional_account_address("127.0.0.1");
  property_set set;
  set["get_response"] = "";
  set["raw_http"] = true;
  const std::string address = "http://account.zelq.invalid:" + std::to_string(server.port) + "/region";
  ASSERT_TRUE(client.http->get(address.c_str(), set));
  EXPECT_EQ(body_of(set), "ok");
  // The line breaks on both sides make this match the whole Host line, port included.
  EXPECT_NE(server.requests().back().find("\r\nHost: account.zelq.invalid:" + std::to_string(server.port) + "\r\n"),
            std::string::npos)
      << server.requests().back();
  client.system->m_psession = nullptr;
}

// The regional steps need names for the regional servers: the test runs in a network and mount
// namespace of its own, whose /etc/hosts gives them, all listening at one port the system gave.
constexpr const char* regional_marker = "HTTP_CLIENT_REGIONAL_NAMES";

// The three requests build on each other and must stay in this order: the first one makes the
// regional account address known, and the second relies on it.
TEST(regional_servers, TheSignInServersNameSendsTheRequestsWhereItSays) {
  if (std::getenv(regional_marker) == nullptr) GTEST_SKIP() << "runs in a namespace of its own";
  const int port = free_port();
  const std::string p = std::to_string(port);
  // Each server answers with its own name as the body, so the body tells which one was reached.
  // The name is captured by value because the handler is used after this call has returned.
  const auto named = [](const std::string& name) {
    return [name](const std::string&, int) {
      return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(name.size()) + "\r\nConnection: close\r\n\r\n" +
             name;
    };
  };
  // All three share one port and differ only in address, because a URL's port stays the same when
  // the request is sent to another server.
  raw_server sign_in(named("eu-account"), "127.0.0.3", port);
  raw_server regional_account(named("eu.account"), "127.0.0.4", port);
  raw_server regional_api(named("eu-api"), "127.0.0.5", port);
  ASSERT_TRUE(sign_in.port > 0 && regional_account.port > 0 && regional_api.port > 0);
  client_system client;
  smart_pointer<quelm::session> session(adopt_new(new quelm::session()));
  session->m_paccount = smart_pointer<vantorp::vantorp>(adopt_new(new vantorp::vantorp(session.get())));
  client.system->m_psession = session.get();
  vantorp::vantorp& account = *session->m_paccount;
  // The servers listen at the port: the configured hosts carry it.
  client.http->m_account_host = ("account.zelq.invalid:" + p).c_str();
  client.http->m_api_host = ("api.zelq.invalid:" + p).c_str();
  account.m_servers_by_host["service.zelq.invalid"] = "eu-account.zelq.invalid";
  account.m_servers_by_host["api.zelq.invalid"] = "eu-account.zelq.invalid";
  smart_pointer<vantorp::user> user(adopt_new(new vantorp::user(client.system.get())));
  // The ids are set for URLs without a port and expected in requests that have one, so the lookup
  // must go by host.
  user->set_sessid("id-1", "http://service.zelq.invalid/");
  user->set_sessid("id-2", "http://api.zelq.invalid/");
  // Without a user the request is raw, which keeps both a session id and authnone out of the
  // target.
  const auto ask = [&](const std::string& url, bool with_user) {
    property_set set;
    set["get_response"] = "";
    if (with_user) set["user"] = var(static_cast<::object*>(user.get()));
    else set["raw_http"] = true;
    EXPECT_TRUE(client.http->get(url.c_str(), set)) << url << " " << status_of(set);
    return body_of(set);
  };
  // Cuts the request before its User-Agent line, leaving the request line and the Host line that
  // the checks compare. It gives an empty string when the server has seen nothing.
  const auto last_head = [](raw_server& s) {
    const std::vector<std::string> seen = s.requests();
    return seen.empty() ? std::string() : seen.back().substr(0, seen.back().find("\r\nUser-Agent"));
  };
  // A host whose sign-in server is a regional one, and which has no address of its own: the
  // request goes to the sign-in server (4.1) and names its host (4.3, 4.5); the regional
  // account address is kept (4.2).
  EXPECT_EQ(ask("http://service.zelq.invalid:" + p + "/one", true), "eu-account");
  EXPECT_NE(last_head(sign_in).find("GET /one?sessid=id-1 HTTP/1.1\r\nHost: service.zelq.invalid:" + p),
            std::string::npos)
      << last_head(sign_in);
  EXPECT_EQ(text(account.get_regional_account_address()), "127.0.0.4");
  // Which the account host's requests go to from now on (6), still naming the account host.
  EXPECT_EQ(ask("http://account.zelq.invalid:" + p + "/two", false), "eu.account");
  EXPECT_NE(last_head(regional_account).find("GET /two HTTP/1.1\r\nHost: account.zelq.invalid:" + p),
            std::string::npos)
      << last_head(regional_account);
  // The API host becomes the regional API host, in the URL and the Host line, and the request
  // goes to its address (4.4, 4.5).
  EXPECT_EQ(ask("http://api.zelq.invalid:" + p + "/three", true), "eu-api");
  EXPECT_NE(last_head(regional_api).find("GET /three?sessid=id-2 HTTP/1.1\r\nHost: eu-api.zelq.invalid:" + p),
            std::string::npos)
      << last_head(regional_api);
  EXPECT_EQ(text(account.get_regional_api_host()), "eu-api.zelq.invalid:" + p);
  // Only the first request went to the sign-in server; the other two were sent straight to the
  // regional ones.
  EXPECT_EQ(sign_in.requests().size(), 1u);
  client.system->m_psession = nullptr;
}

// Starts this same test program again inside the namespace, with the marker set, to run the test
// above. The marker also makes this test skip there, so it cannot start itself over and over.
TEST(regional_servers, RunInANamespaceWithTheirOwnNames) {
  if (std::getenv(regional_marker) != nullptr) GTEST_SKIP();
  const std::string folder = make_temp_folder("regional");
  const std::string hosts = folder + "/hosts";
  // The service, account and API hosts are left out on purpose. Requests to them can succeed only
  // when the client connects to one of the regional names listed here.
  write_file(hosts,
             "127.0.0.1 localhost\n127.0.0.3 eu-account.zelq.invalid\n127.0.0.4 eu.account.zelq.invalid\n"
             "127.0.0.5 eu-api.zelq.invalid\n");
  std::string output;
  // A new network namespace starts with its loopback interface down, so it is brought up first.
  // The bind mount is seen only inside the mount namespace and leaves the machine's own hosts file
  // alone.
  const int code = net_test::run_self_in_namespace("ip link set lo up && mount --bind " + hosts + " /etc/hosts",
                                                   "regional_servers.TheSignIn*", regional_marker, &output);
  std::filesystem::remove_all(folder);
  if (code == -2) GTEST_SKIP() << "namespaces cannot be made here";
  EXPECT_EQ(code, 0) << output;
  // An exit code of 0 is not enough, because a skipped test gives it too. This line of output
  // shows that one test really ran and passed.
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// The stored name is used only if it fits the configured domain; elsewhere.example is dropped. A
// name that differs from the default only in case is accepted, put first and kept as an entry of
// its own, so the list then has two.
TEST_F(system_test, TheLastGoodAccountServerComesFirst) {
  const std::string file = text(client.http->last_good_server_path());
  ASSERT_FALSE(file.empty());
  struct row {
    const char* content;
    std::vector<std::string> list;
  };
  const row rows[] = {
      {nullptr, {"account.zelq.invalid"}},
      {"ACCOUNT.zelq.invalid", {"ACCOUNT.zelq.invalid", "account.zelq.invalid"}},
      {"elsewhere.example\n", {"account.zelq.invalid"}},
  };
  for (const row& r : rows) {
    // Removing the file first gives the row with no content a true "no file" case. Each load must
    // also start the list afresh, or entries from the row before would show up.
    std::filesystem::remove(file);
    if (r.content != nullptr) write_file(file, r.content);
    client.http->load_account_server_list();
    const string_array<> list = client.http->get_account_server_list();
    std::vector<std::string> got;
    for (int i = 0; i < list.get_count(); ++i) got.push_back(text(list[i]));
    EXPECT_EQ(got, r.list) << (r.content != nullptr ? r.content : "no file");
  }
}

TEST_F(system_test, AnApplicationsStartLoadsTheCandidatesAndOpensNothing) {
  // The capital A makes the stored name differ from the default, so the check at the end can tell
  // that the first entry came from this file.
  write_file(text(client.http->last_good_server_path()), "Account.zelq.invalid");
  smart_pointer<quelm::application> app(adopt_new(new quelm::application()));
  app->m_psystem = client.system.get();
  app->app_id = "app/http-client-start";
  ASSERT_NE(app->http_application(), nullptr);
  // The test does not load the list itself, so the two entries found afterwards come from this
  // call.
  app->application_pre_run();
  const string_array<> list = client.http->get_account_server_list();
  ASSERT_EQ(list.get_count(), 2);
  EXPECT_EQ(text(list[0]), "Account.zelq.invalid");
}

}  // namespace
