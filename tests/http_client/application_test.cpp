// The application's HTTP face: the user goes only to the maker's own hosts (told by the parsed
// host's registrable domain), answers are cached in files named by a digest of the URL and only
// while definite and fresh, the account API keeps its certificate check, text fetches retry on a
// growing pause of the engine's clock, and resource records without a resource end early.
#include <gtest/gtest.h>

#include "client_peers.h"
#include "net/http/http_application.h"
#include "net/http/http_signal.h"
#include "account/department.h"
#include "quelm/session.h"

namespace {

using namespace client_fixture;

class application_test : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(nginx().up);
    face = client.system->http_application();
    ASSERT_NE(face, nullptr);
  }
  client_system client;
  http::application* face = nullptr;
};

TEST_F(application_test, TheUserGoesOnlyToTheMakersOwnHosts) {
  struct row {
    const char* url;
    bool attached;
  };
  const row rows[] = {
      {"http://evil.example/zelq/dremlo?x=zelq", false},
      {"http://zelq.invalid.evil.example/", false},
      {"https://www.zelq.invalid/page", true},
      {"https://eu-account.zelq.invalid/x", true},
      {"https://www.zelq.invalid/matter/a.png", false},
      {"https://www.zelq.invalid/get_vantorp_login", false},
      {"https://matter.zelq.invalid/x", false},
  };
  for (const row& r : rows) {
    property_set set;
    face->prepare_set(set, r.url);
    EXPECT_EQ(set.find("app") != nullptr, r.attached) << r.url;
    if (r.attached) {
      EXPECT_EQ(set["app"].get_object(), static_cast<::object*>(client.system.get())) << r.url;
      EXPECT_TRUE(set.find("user") != nullptr) << r.url;
    }
  }
  property_set raw;
  raw["raw_http"] = true;
  face->prepare_set(raw, "https://www.zelq.invalid/page");
  EXPECT_EQ(raw.find("app"), nullptr);
  EXPECT_EQ(text(face->get_url("http://h/p", "en", "dark")), "http://h/p?lang=en&styl=dark");
  EXPECT_EQ(text(face->get_url("http://h/p?a=1", "", "")), "http://h/p?a=1&lang=&styl=");
}

TEST_F(application_test, AnAddressAsTheAccountHostMatchesOnlyItself) {
  // Split like a name, every IPv4 address ending in .0.1 would share the "domain" 0.1.
  client.http->m_account_host = "10.1.0.1";
  struct row {
    const char* url;
    bool own;
  };
  const row rows[] = {
      {"http://10.1.0.1/x", true},       {"https://10.1.0.1:8443/x", true},
      {"http://192.168.0.1/x", false},   {"http://127.0.0.1/x", false},
      {"http://10.1.0.10/x", false},     {"http://host.0.1/x", false},
      // The API and resource hosts are still names: their domain is the maker's.
      {"https://www.zelq.invalid/page", true},
  };
  for (const row& r : rows) {
    EXPECT_EQ(client.http->is_own_host(r.url), r.own) << r.url;
    property_set set;
    face->prepare_set(set, r.url);
    EXPECT_EQ(set.find("user") != nullptr, r.own) << r.url;
  }
  EXPECT_STREQ(client.http->own_cookie_domain().c_str(), "10.1.0.1");
  // A name as the account host still takes its whole registrable domain, and no address.
  client.http->m_account_host = "account.zelq.invalid";
  EXPECT_TRUE(client.http->is_own_host("https://www.zelq.invalid/page"));
  EXPECT_FALSE(client.http->is_own_host("http://192.168.0.1/x"));
}

TEST_F(application_test, AnswersAreCachedInFilesNamedByADigestWhileDefiniteAndFresh) {
  test_clock clock;
  clock_scope scope(&clock);
  int answer = 200;
  raw_server server([&](const std::string&, int) {
    if (answer == 0) return std::string();
    return "HTTP/1.1 " + std::to_string(answer) + " X\r\nContent-Length: 0\r\n\r\n";
  });
  const std::string url = server.url("/a/../../../../escape?x=1");
  const std::string path = text(face->cache_path(url.c_str(), ".exists_question"));
  const std::string folder = text(client.system->m_pdir_system->appdata(client.system.get()).str()) + "/cache/";
  ASSERT_EQ(path.rfind(folder, 0), 0u) << path;
  EXPECT_EQ(path.find('/', folder.size()), std::string::npos) << "one file right in the cache folder";
  // The name is the URL's SHA-256 in lower-case hexadecimal (sha256sum's answer), then the question.
  EXPECT_EQ(text(face->cache_path("http://example.org/a b?c=1", ".q")),
            folder + "5f44615ff74eeccdb67f8c8945cdcede2354b7eba88dad83883fab4a6000f356.q");
  property_set first;
  EXPECT_TRUE(face->exists(url.c_str(), first));
  EXPECT_EQ(server.connections(), 1);
  property_set again;
  EXPECT_TRUE(face->exists(url.c_str(), again));
  EXPECT_EQ(server.connections(), 1) << "answered from the cache";
  clock.advance_seconds(http::application::cache_lifetime_seconds + 1);
  answer = 404;
  property_set stale;
  EXPECT_FALSE(face->exists(url.c_str(), stale));
  EXPECT_EQ(server.connections(), 2) << "an old answer is asked again";
  property_set no;
  EXPECT_FALSE(face->exists(url.c_str(), no));
  EXPECT_EQ(server.connections(), 2) << "a 404 is kept too";
  // A failure is not an answer: the next question goes out again.
  const std::string other = server.url("/other");
  answer = 0;
  property_set failed;
  EXPECT_FALSE(face->exists(other.c_str(), failed));
  const int after_failure = server.connections();
  answer = 200;
  property_set retried;
  EXPECT_TRUE(face->exists(other.c_str(), retried));
  EXPECT_GT(server.connections(), after_failure);

  // Lengths: a kept file answers without a request.
  const std::string length_url = server.url("/len");
  write_file(text(face->cache_path(length_url.c_str(), ".length_question")),
             "5120\n" + std::to_string(clock.seconds() + 100) + "\n");
  property_set length_set;
  EXPECT_EQ(face->length(length_url.c_str(), length_set).int64(), 5120);
  write_file(text(face->cache_path(length_url.c_str(), ".length_question")),
             "-1\n" + std::to_string(clock.seconds() + 100) + "\n");
  property_set minus;
  EXPECT_EQ(face->length(length_url.c_str(), minus).int64(), -1);
  const int before = server.connections();
  property_set unreachable;
  const var lost = face->length(("http://127.0.0.1:" + std::to_string(free_port()) + "/x").c_str(), unreachable);
  EXPECT_FALSE(lost.get_bool());
  EXPECT_EQ(server.connections(), before);
}

TEST_F(application_test, TheAccountApiAlwaysChecksItsCertificate) {
  client.http->m_api_host = ("127.0.0.1:" + std::to_string(nginx().wrong_name_port)).c_str();
  EXPECT_EQ(text(face->api_get("small.txt")), "");
  client.http->m_api_host = ("127.0.0.1:" + std::to_string(nginx().tls_port)).c_str();
  EXPECT_EQ(text(face->api_get("small.txt")), nginx().small);
}

TEST_F(application_test, TextsAreFetchedTwelveTimesOnAGrowingPause) {
  test_clock clock;
  clock_scope scope(&clock);
  raw_server empty([](const std::string&, int) { return std::string("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"); });
  EXPECT_EQ(text(face->get(empty.url("/t").c_str(), "en", "std")), "");
  EXPECT_EQ(empty.connections(), 12);
  std::vector<std::uint32_t> expected;
  for (std::uint32_t p = 840; p <= 9240; p += 840) expected.push_back(p);
  EXPECT_EQ(clock.pauses, expected);
  ASSERT_FALSE(empty.requests().empty());
  EXPECT_NE(empty.requests()[0].find("GET /t?lang=en&styl=std HTTP/1.1"), std::string::npos);
  raw_server full([](const std::string&, int) { return std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi"); });
  EXPECT_EQ(text(face->get(full.url("/t").c_str(), "en", "std")), "hi");
  EXPECT_EQ(full.connections(), 1);
}

TEST_F(application_test, AResourceRecordWithoutItsResourceEndsWithoutARequest) {
  // The resource host answers from the cache that the resource is not there.
  const std::string url = "https://www.zelq.invalid/matter/missing.png";
  write_file(text(face->cache_path(url.c_str(), ".exists_question")),
             "no\n" + std::to_string(sockets::clock().seconds() + 100) + "\n");
  http::signal record(client.system.get());
  record.url = url.c_str();
  face->on_http_signal(&record);
  EXPECT_EQ(record.status, 4);
  EXPECT_FALSE(record.result);
  // An ordinary record goes through the system.
  http::signal plain(client.system.get());
  plain.url = nginx().url("/small.txt").c_str();
  face->on_http_signal(&plain);
  EXPECT_TRUE(plain.result);
  EXPECT_EQ(plain.body.get_size(), nginx().small.size());
}

}  // namespace
