// What the client makes of answers: redirects resolved against the request URL and bounded, never
// from TLS to plain text, with what belonged to the first server left behind; answers that never
// came, came malformed, cut short or undecodable are failures; bodies ended by the close (HTTP/1.0)
// arrive whole; downloads replace their target only for a good answer.
#include <gtest/gtest.h>

#include <filesystem>

#include "client_peers.h"
#include "net/http/cookies.h"
#include "account/department.h"
#include "net/sockets/socket_handler.h"
#include "streams/memory_file.h"

namespace {

using namespace client_fixture;

// Each test gets its own client_system in a fresh scratch home, while nginx() is a single process
// started at the first call and shared by the whole test program.
class answers_test : public ::testing::Test {
protected:
  // The flag is true only when the plain listener and both TLS listeners accept connections;
  // otherwise the fatal assertion keeps the test body from running.
  void SetUp() override { ASSERT_TRUE(nginx().up); }
  client_system client;
};

TEST_F(answers_test, RedirectsAreResolvedAgainstTheRequestUrlAndBounded) {
  struct row {
    std::string path;
    long long status;
    std::string body;
  };
  // The status is the client's own number, not the HTTP code: 1 for a good answer, 4 for a
  // redirect that led nowhere. For example, b/../../small.txt?q=1 against /a/redirect-relative
  // becomes /a/b/../../small.txt and so /small.txt, while the extra step up in ../small.txt stops
  // at the root.
  const row rows[] = {
      {"/redirect", 1, nginx().small},
      // Relative references keep the port and resolve dot segments (RFC 3986).
      {"/a/redirect-relative", 1, nginx().small},
      {"/redirect-up", 1, nginx().small},
      {"/missing-location", 4, ""},
      // A redirect to itself ends after ten hops.
      {"/loop", 4, ""},
  };
  for (const row& r : rows) {
    property_set set;
    // The key goes in before the call, and body_of reads the body from the same key afterwards;
    // status_of gives -1 if no status was stored.
    set["get_response"] = "";
    client.http->get(nginx().url(r.path).c_str(), set);
    EXPECT_EQ(status_of(set), r.status) << r.path;
    if (r.status == 1) {
      EXPECT_EQ(body_of(set), r.body) << r.path;
    }
  }
  // The caller may take the location instead.
  property_set asked;
  // With this key present the redirect itself counts as the good answer, and the location comes
  // back as the server sent it, a bare path not resolved against the URL.
  asked["redirect_location"] = "";
  ASSERT_TRUE(client.http->get(nginx().url("/redirect").c_str(), asked));
  EXPECT_EQ(status_of(asked), 1);
  EXPECT_EQ(text(asked["redirect_location"].get_string()), "/small.txt");
  // From TLS a redirect to plain HTTP is not followed.
  property_set down;
  down["get_response"] = "";
  // The redirect names the plain port of the same running nginx, so following it would succeed;
  // the failure therefore comes from the refusal, not from an unreachable target.
  EXPECT_FALSE(client.http->get(nginx().tls_url("/to-plain").c_str(), down));
  EXPECT_EQ(status_of(down), 4);
  // 303 turns a POST into a GET.
  property_set see_other;
  see_other["get_response"] = "";
  see_other["post"].propset()["a"] = "1";
  ASSERT_TRUE(client.http->get(nginx().url("/see-other").c_str(), see_other));
  EXPECT_NE(body_of(see_other).find("method=GET"), std::string::npos) << body_of(see_other);
}

TEST_F(answers_test, ARedirectToAnotherServerLeavesCookiesHostAndUserBehind) {
  raw_server origin([](const std::string&, int) {
    return std::string("HTTP/1.1 302 Found\r\nContent-Length: 0\r\nLocation: ") + nginx().url("/echo?sessid=abc") +
           "\r\n\r\n";
  });
  smart_pointer<vantorp::user> user(adopt_new(new vantorp::user(client.system.get())));
  property_set set;
  set["get_response"] = "";
  set["cookie"] = "secret=1";
  set["headers"].propset()["host"] = "first.example";
  set["user"] = var(static_cast<::object*>(user.get()));
  ASSERT_TRUE(client.http->get(origin.url("/start").c_str(), set));
  const std::string echo = body_of(set);
  // The echo closes each field with a bar, so this matches only an empty cookie field. The host
  // must be nginx's own with its port, and the bar right after /echo shows that the sessid query
  // was dropped from the location.
  EXPECT_NE(echo.find("cookie=|"), std::string::npos) << echo;
  EXPECT_NE(echo.find("host=127.0.0.1:" + std::to_string(nginx().port) + "|"), std::string::npos) << echo;
  EXPECT_NE(echo.find("uri=/echo|"), std::string::npos) << echo;
  // The client takes the user out of the caller's own set, so a set used again after such a
  // redirect no longer carries it.
  EXPECT_FALSE(set.has("user"));
  ASSERT_EQ(origin.requests().size(), 1u);
  // The first server did get the cookie, which proves that it was the redirect that removed it.
  EXPECT_NE(origin.requests()[0].find("cookie: secret=1"), std::string::npos);
}

TEST_F(answers_test, AnswersThatNeverCameOrBrokeAreFailures) {
  struct row {
    const char* name;
    std::string answer;
    long long status;
  };
  // The text after the headers is exactly the 10 bytes announced, so the framing is right and only
  // the decoding can fail.
  const std::string gzip_lie = "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 10\r\n\r\nnot gzip!!";
  const row rows[] = {
      {"closed before the status line", "", http::status_failure},
      {"a status line only", "HTTP/1.1 200 OK", http::status_failure},
      {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\nabc", http::status_failure},
      {"length with garbage", "HTTP/1.1 200 OK\r\nContent-Length: 1x\r\n\r\nabc", http::status_failure},
      {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n",
       http::status_failure},
      {"body cut short", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", http::status_failure},
      {"gzip that does not decode", gzip_lie, http::status_failure},
      {"a huge announced length", "HTTP/1.1 200 OK\r\nContent-Length: 999999999999999\r\n\r\nabc",
       http::status_failure},
      {"not a status line", "SSH-2.0-OpenSSH\r\n\r\n", http::status_failure},
      {"chunked with trailers", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\nX-T: 1\r\n\r\n", 1},
      {"interim answer first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 1},
  };
  for (const row& r : rows) {
    // The server lives for one row: its destructor joins the serving thread before the loop moves
    // on, which keeps the captured reference to the row valid.
    raw_server server([&](const std::string&, int) { return r.answer; });
    property_set set;
    set["get_response"] = "";
    set["timeout"] = 2000;
    const bool ok = client.http->get(server.url("/x").c_str(), set);
    EXPECT_EQ(status_of(set), r.status) << r.name;
    EXPECT_EQ(ok, r.status == 1) << r.name;
    // Bytes that did arrive, such as the 10 of 100 in the cut body, must not be handed over as a
    // result.
    if (r.status != 1) {
      EXPECT_EQ(body_of(set), "") << r.name;
    }
  }
  // Nobody listening: no connection, no status line, a failure.
  const int unused = free_port();
  property_set refused;
  EXPECT_FALSE(client.http->get(("http://127.0.0.1:" + std::to_string(unused) + "/").c_str(), refused));
  // Only a failure is required here, not a particular code; a missing status reads as -1 and would
  // not pass.
  EXPECT_GT(status_of(refused), 1);
}

TEST_F(answers_test, AConnectionDroppedBeforeAnyAnswerIsTriedOnceMore) {
  // Connections are numbered from 1, and an empty answer closes the connection without a byte, so
  // only the first try is dropped.
  raw_server dropping([](const std::string&, int n) {
    return n == 1 ? std::string() : std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  });
  property_set set;
  set["get_response"] = "";
  set["cookie"] = "mine=1";
  ASSERT_TRUE(client.http->get(dropping.url("/x").c_str(), set));
  EXPECT_EQ(body_of(set), "ok");
  EXPECT_EQ(dropping.connections(), 2);
  // The second try is the same request, the caller's cookie with it.
  ASSERT_EQ(dropping.requests().size(), 2u);
  EXPECT_NE(dropping.requests()[1].find("\r\ncookie: mine=1"), std::string::npos) << dropping.requests()[1];
  raw_server always([](const std::string&, int) { return std::string(); });
  property_set never;
  EXPECT_FALSE(client.http->get(always.url("/x").c_str(), never));
  // The first try and one repeat make two; a server that keeps dropping connections must not cause
  // an endless loop.
  EXPECT_EQ(always.connections(), 2);
  EXPECT_EQ(status_of(never), http::status_failure);
}

TEST_F(answers_test, BodiesEndedByTheCloseArriveWhole) {
  net_test::python_peer python(python_server_script);
  ASSERT_GT(python.port(), 0);
  property_set set;
  set["get_response"] = "";
  ASSERT_TRUE(client.http->get(("http://127.0.0.1:" + std::to_string(python.port()) + "/close-delimited").c_str(), set));
  std::string expected;
  // This makes 14 x 1000 = 14000 bytes. The server announces no length, so a lost tail would show
  // only in this comparison.
  for (int i = 0; i < 1000; ++i) expected += "until the end ";
  EXPECT_EQ(body_of(set), expected);
}

TEST_F(answers_test, ADownloadReplacesItsTargetOnlyForAGoodAnswer) {
  const std::string folder = client.home.root().string() + "/downloads";
  const std::string target = folder + "/file.bin";
  // The target exists beforehand, so a failed download that truncated or removed it would be
  // noticed.
  write_file(target, "old content");
  property_set missing;
  EXPECT_FALSE(client.http->download(nginx().url("/status404").c_str(), var(target.c_str()), missing));
  EXPECT_EQ(read_file(target), "old content");
  property_set five;
  // This error answer has a body, "broken", which must not reach the file.
  EXPECT_FALSE(client.http->download(nginx().url("/status500").c_str(), var(target.c_str()), five));
  EXPECT_EQ(read_file(target), "old content");
  property_set good;
  ASSERT_TRUE(client.http->download(nginx().url("/big.bin").c_str(), var(target.c_str()), good));
  EXPECT_EQ(read_file(target), nginx().big);
  // A gzip answer lands decoded; no temporary is left beside the target.
  property_set text_set;
  ASSERT_TRUE(client.http->download(nginx().url("/text.txt").c_str(), var(target.c_str()), text_set));
  // The text is much shorter than the big file it replaces, so leftover bytes of the earlier
  // download would make this fail.
  EXPECT_EQ(read_file(target), nginx().text_body);
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) entries += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(entries, 1);
  // An open file is written only with a good answer.
  smart_pointer<memory_file> into(adopt_new(new memory_file(client.system.get())));
  property_set bad;
  EXPECT_FALSE(client.http->download(nginx().url("/status404").c_str(), var(static_cast<::object*>(into.get())), bad));
  EXPECT_EQ(into->get_size(), 0u);
  property_set ok;
  // The same object is used again after the failure and must end up with exactly the 1000 bytes of
  // this answer.
  ASSERT_TRUE(client.http->download(nginx().url("/small.txt").c_str(), var(static_cast<::object*>(into.get())), ok));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(into->get_data()), into->get_size()), nginx().small);
}

}  // namespace
