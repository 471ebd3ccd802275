// The URL text functions: parts, joins and query parameters.
#include <gtest/gtest.h>

#include "net/address.h"
#include "net/http/http_system.h"
#include "net/http/http_url_tools.h"
#include "net/http/url.h"

namespace url_fixture {

// Each row pairs a function pointer with its input, so functions of one signature share a single
// loop. The port and scheme checks return other types and stand apart below.
TEST(Url, PartsOfAUrl) {
  struct row {
    string (*part)(const char*);
    const char* text;
    const char* expected;
  };
  // get_server keeps the port and get_host drops it. Without "://" the protocol is empty and
  // get_object hands the text back whole, while a bare server has the object "/". get_script
  // decodes %20 and leaves off the query. A query runs from its first '?', so a later one stays in
  // it: "x=1?y".
  const row rows[] = {
      {url::get_server, "https://host:8080/a?b", "host:8080"},
      {url::get_host, "https://host:8080/a?b", "host"},
      {url::get_protocol, "https://host/", "https"},
      {url::get_protocol, "host/x", ""},
      {url::get_object, "http://host", "/"},
      {url::get_object, "http://host/a/b?c=1", "/a/b?c=1"},
      {url::get_object, "no/scheme", "no/scheme"},
      {url::get_script, "http://host/a%20b?c=1", "/a b"},
      {url::get_parent, "http://host/a/b?x", "http://host/a"},
      {url::get_query, "http://h/p?x=1?y", "x=1?y"},
      {url::get_object_query, "http://h?x/p?q=2", "q=2"},
  };
  for (const row& r : rows) EXPECT_STREQ(r.part(r.text).c_str(), r.expected) << r.text;
  // A written port wins over the scheme's own, here 8080 over 443; a scheme with no known port
  // gives -1.
  EXPECT_EQ(url::get_port("https://host:8080/a?b"), 8080);
  EXPECT_EQ(url::get_port("ftp://host/x"), 21);
  EXPECT_EQ(url::get_port("https://host/x"), 443);
  EXPECT_EQ(url::get_port("gopher://host"), -1);
  EXPECT_TRUE(url::has_scheme("http://h"));
  EXPECT_TRUE(url::has_scheme("mailto:"));
  EXPECT_FALSE(url::has_scheme("http://"));
  EXPECT_FALSE(url::has_scheme("/path:x"));
}

TEST(Url, JoinsAndQueries) {
  // join leaves exactly one slash at each seam, whether both sides bring one or neither does. A
  // null part adds nothing, not even a slash.
  EXPECT_STREQ(url::join("a/", "/b").c_str(), "a/b");
  EXPECT_STREQ(url::join("a", "b").c_str(), "a/b");
  EXPECT_STREQ(url::join("a", nullptr).c_str(), "a");
  EXPECT_STREQ(url::join("a/", "b/", "/c").c_str(), "a/b/c");
  EXPECT_STREQ(url::with_query("/p", "").c_str(), "/p");
  // The '?' in "h?x" stands before the path and does not count as a query, so /p still gets its
  // own '?'. Where the path already has a query, '&' is used.
  EXPECT_STREQ(url::append_query("http://h?x/p", "a=1").c_str(), "http://h?x/p?a=1");
  EXPECT_STREQ(url::append_query("http://h/p?x=1", "a=1").c_str(), "http://h/p?x=1&a=1");
  // The new value goes where the key first stands and later duplicates are dropped; a missing key
  // is added.
  EXPECT_STREQ(url::query_set("a=1&b=2&a=3", "a", "9").c_str(), "a=9&b=2");
  EXPECT_STREQ(url::query_set("b=2&a=1&a=3", "a", "9").c_str(), "b=2&a=9");
  EXPECT_STREQ(url::query_set("", "a", "9").c_str(), "a=9");
  // Keys match whole: "ab" is not "a", so the values are 1 and 3. With no match the var stays new
  // rather than becoming an empty array.
  const var values = url::query_get_values("a=1&b=2&a=3&ab=4", "a");
  EXPECT_EQ(values.get_count(), 2);
  EXPECT_TRUE(url::query_get_values("b=2", "a").is_new());
  // query_replace edits its argument in place and gives a bare key its '='. Unlike query_set it
  // adds nothing for a missing key and returns false.
  string q = "x&y=2";
  EXPECT_TRUE(url::query_replace(q, "x", "1"));
  EXPECT_STREQ(q.c_str(), "x=1&y=2");
  EXPECT_FALSE(url::query_replace(q, "z", "1"));
  EXPECT_TRUE(url::query_has_key("a&b=", "b"));
  EXPECT_FALSE(url::query_has_value("a&b=", "b"));
  EXPECT_FALSE(url::query_has_key("xa=1", "a"));
  // Only the text from the prefix up to the next '&' goes, so both separators remain.
  EXPECT_STREQ(url::query_remove_param_text("a=1&sessid=7&b=2", "sessid=").c_str(), "a=1&&b=2");
  EXPECT_STREQ(url::set_param_text("http://h/p?x=1&y=2&x=3", "x", "5").c_str(), "http://h/p?x=5&y=2");
  // Key and value are both encoded; a raw '&' in the value would otherwise start another
  // parameter.
  EXPECT_STREQ(url::set_param_text("http://h/p", "a b", "c&d").c_str(), "http://h/p?a+b=c%26d");
  EXPECT_STREQ(url::set_param("http://h/p?x=1", "y", "a b").c_str(), "http://h/p?x=1&y=a+b");
  EXPECT_STREQ(url::get_param_value("http://h/p?x=a%20b", "x").c_str(), "a b");
  string out;
  EXPECT_FALSE(url::get_param(out, "http://h/p", "x"));
  string u = "http://h/p?x=1";
  EXPECT_TRUE(url::replace_param(u, "x", "2"));
  EXPECT_STREQ(u.c_str(), "http://h/p?x=2");
}

TEST(Url, OverrideAndCompleteTakeEachPartFromOneOfTwoUrls) {
  struct row {
    const char* a;
    const char* b;
    const char* overridden;
    const char* completed;
  };
  // override lets the second URL win wherever it has a part; complete keeps the first and fills
  // only its gaps. In the last row the first URL has only a path, so complete takes server and
  // query from the second and keeps /only/path. The path override takes comes out decoded:
  // "/r%20s" becomes "/r s".
  const row rows[] = {
      {"http://a.example/p/q?x=1", "https://b.example:8443/r%20s?y=2", "https://b.example:8443/r s?y=2",
       "http://a.example/p/q?x=1"},
      // A bare server has no path of its own: the other URL's path stays.
      {"http://a.example/p/q?x=1", "https://b.example", "https://b.example/p/q?x=1", "http://a.example/p/q?x=1"},
      // A path or a query alone replaces only that part.
      {"http://a.example/p?x=1", "/other", "http://a.example/other?x=1", "http://a.example/p?x=1"},
      {"http://a.example/p?x=1", "?y=2", "http://a.example/p?y=2", "http://a.example/p?x=1"},
      {"http://a.example", "rel/path", "http://a.example/rel/path", "http://a.example/rel/path"},
      {"/only/path", "http://b.example/q?z=3", "http://b.example/q?z=3", "http://b.example/only/path?z=3"},
  };
  for (const row& r : rows) {
    EXPECT_STREQ(url::override(r.a, r.b).c_str(), r.overridden) << r.a << " " << r.b;
    EXPECT_STREQ(url::complete(r.a, r.b, true).c_str(), r.completed) << r.a << " " << r.b;
  }
  // The third argument decides whether a missing query is filled in from the second URL.
  EXPECT_STREQ(url::complete("/only/path", "http://b.example/q?z=3", false).c_str(), "http://b.example/only/path");
  EXPECT_STREQ(url::complete("http://a.example/p", "http://b.example/q?z=3", true).c_str(), "http://a.example/p?z=3");
}

TEST(Url, RemovingParametersScriptsAndRegions) {
  // Removing the only parameter takes the '?' with it.
  EXPECT_STREQ(url::remove_param("http://h/p?x=1", "x").c_str(), "http://h/p");
  EXPECT_STREQ(url::remove_param("http://h/p?x=1&y=2", "x").c_str(), "http://h/p?y=2");
  EXPECT_STREQ(url::remove_param("http://h/p", "x").c_str(), "http://h/p");
  EXPECT_STREQ(url::set_script("http://h/a?q=1", "/b").c_str(), "http://h/b?q=1");
  url::department regions;
  EXPECT_TRUE(regions.is_north_america(id("us")));
  EXPECT_TRUE(regions.is_america(id("us")));
  EXPECT_FALSE(regions.is_europe(id("us")));
  // Regions overlap, so one country may belong to several.
  EXPECT_TRUE(regions.is_europe(id("tr")) && regions.is_asia(id("tr")) && regions.is_middle_east(id("tr")));
  EXPECT_TRUE(regions.is_latin_america(id("bz")));
  EXPECT_TRUE(regions.is_central_america(id("central_america")));
}

// A port is decimal digits from 1 to 65535 wherever the client reads one: in a URL, and in the
// proxy file's plain and XML forms. What is no port is never read as a prefix, 0 or a wrapped number.
TEST(Url, PortsAreDecimalFromOneTo65535) {
  struct row {
    const char* url;
    int get_port;  // url::get_port
    int url_port;  // http::url_port: the scheme's own when none is written or it is no port
  };
  // 4294967376 is 2^32 + 80 and would wrap to 80 in 32 bits. As http falls back to 80 anyway, only
  // the -1 from get_port shows that it was refused. A colon with no digits counts as no port
  // written, and leading zeros are allowed.
  const row rows[] = {
      {"http://h:8080/", 8080, 8080}, {"http://h:08080/", 8080, 8080}, {"http://h:/", 80, 80},
      {"http://h:0/", -1, 80},        {"http://h:99999/", -1, 80},     {"http://h:4294967376/", -1, 80},
      {"http://h:8o/", -1, 80},       {"http://h:-80/", -1, 80},       {"https://h:+443/", -1, 443},
  };
  for (const row& r : rows) {
    EXPECT_EQ(url::get_port(r.url), r.get_port) << r.url;
    EXPECT_EQ(http::url_port(r.url), r.url_port) << r.url;
  }
  struct proxy_row {
    const char* file;
    bool direct;
    int port;  // 0: none a connection opens to
  };
  const proxy_row proxies[] = {
      {"proxy.example", false, 80},
      {"proxy.example:3128", false, 3128},
      {"proxy.example:4294970424", false, 0},
      {"proxy.example:3128x", false, 0},
      {"<proxies server=\"proxy.example\" port=\"3128\"/>", false, 3128},
      {"<proxies server=\"proxy.example\" port=\"+3128\"/>", false, 0},
      {"<proxies server=\"proxy.example\" port=\"4294970424\"/>", false, 0},
      {"<proxies><proxy address=\"10.0.0.0\" mask=\"255.0.0.0\" server=\"p\" port=\"3128 \"/></proxies>", false, 0},
  };
  for (const proxy_row& r : proxies) {
    http::system::proxy decision;
    http::parse_proxy_config(r.file, ::net::address(string("10.1.2.3"), 0), decision);
    EXPECT_EQ(decision.direct, r.direct) << r.file;
    EXPECT_EQ(decision.port, r.port) << r.file;
  }
}

// The client's one reading of a URL: every part the request routine uses, from one split.
TEST(Url, TheClientsReadingGivesEveryPartOnce) {
  struct row {
    const char* url;
    const char* scheme;
    const char* user;
    const char* host;
    int written_port;
    int port;
    const char* path;
    const char* query;
  };
  // The scheme is lowered but the host keeps its case. User text ends at the last '@', and the
  // brackets of an IPv6 host are taken off. The fragment is cut before the query is read, so
  // "?q#x?y" gives "q". Without "//" there is no host, and the '@' in mailto stays in the path.
  const row rows[] = {
      {"HTTPS://me:pw@Example.test:8443/a/b?x=1&authnone#f", "https", "me:pw", "Example.test", 8443, 8443, "/a/b?x=1&authnone", "x=1&authnone"},
      {"http://a@b@[::1]/p", "http", "a@b", "::1", -1, 80, "/p", ""},
      {"ws://h?q#x?y", "ws", "", "h", -1, 80, "/?q", "q"},
      {"ftp://h/f", "ftp", "", "h", -1, 21, "/f", ""},
      {"gopher://h:70/", "gopher", "", "h", 70, 70, "/", ""},
      {"mailto:x@h", "mailto", "", "", -1, -1, "/x@h", ""},
  };
  for (const row& r : rows) {
    const http::url_target t = http::split_target(r.url);
    EXPECT_STREQ(t.scheme, r.scheme) << r.url;
    EXPECT_STREQ(t.user, r.user) << r.url;
    EXPECT_STREQ(t.host, r.host) << r.url;
    // written_port stays -1 when the URL names none, while port then falls back to the scheme's
    // own.
    EXPECT_EQ(t.written_port, r.written_port) << r.url;
    EXPECT_EQ(t.port, r.port) << r.url;
    EXPECT_STREQ(t.path, r.path) << r.url;
    EXPECT_STREQ(t.query, r.query) << r.url;
  }
}

}  // namespace url_fixture
