// Name resolution: literals and names through getaddrinfo, the five-minute cache and the reverse
// cache with a clock the test moves, and the session department's resolver.
#include <gtest/gtest.h>

#include <atomic>

#include "net/sockets/engine_clock.h"
#include "net/sockets/net.h"
#include "platform/winsock/winsock.h"
#include "quelm/session.h"
#include "quelm/session_sockets.h"

namespace {

// Stands still unless the test moves it.
class later_clock : public sockets::engine_clock {
public:
  std::uint32_t milliseconds() const override { return start + static_cast<std::uint32_t>(offset_ms.load()); }
  // The qualified call reads the base class's clock. The override would read start and offset_ms
  // before they are initialized.
  const std::uint32_t start = engine_clock::milliseconds();
  // Distance from start, not a step: storing 300000 after 299999 moves the clock on by one
  // millisecond.
  std::atomic<std::int64_t> offset_ms{0};
};

TEST(Net, ConvertsLiteralsAndNamesAndCachesForFiveMinutes) {
  later_clock fake;
  sockets::set_clock(&fake);
  sockets::net resolver;
  std::uint32_t ip = 0;
  ASSERT_TRUE(resolver.convert(ip, "127.0.0.1"));
  // The four bytes lie in network order, 7F 00 00 01, and read as a little-endian number they give
  // 0x0100007F. The first octet is therefore the low byte, which the localhost check below masks
  // out.
  EXPECT_EQ(ip, 0x0100007Fu);
  ASSERT_TRUE(resolver.convert(ip, "localhost"));
  EXPECT_EQ(ip & 0xFF, 127u);
  // Taken after the first lookup of the name, so an unchanged count means the answer came from the
  // cache.
  const auto lookups = resolver.lookups();
  EXPECT_TRUE(resolver.convert(ip, "localhost"));
  EXPECT_EQ(resolver.lookups(), lookups);
  fake.offset_ms = 299999;
  EXPECT_TRUE(resolver.convert(ip, "localhost"));
  EXPECT_EQ(resolver.lookups(), lookups);
  // An entry made at offset 0 still serves at 299999 and is looked up again at exactly 300000.
  fake.offset_ms = 300000;
  EXPECT_TRUE(resolver.convert(ip, "localhost"));
  EXPECT_EQ(resolver.lookups(), lookups + 1);
  // A name that does not exist fails, is traced, and the failure is cached too.
  EXPECT_FALSE(resolver.convert(ip, "no-such-host.invalid"));
  EXPECT_NE(resolver.last_error().find("sockets::net::convert; getaddrinfo Error: "), std::string::npos);
  const auto after_failure = resolver.lookups();
  EXPECT_FALSE(resolver.convert(ip, "no-such-host.invalid"));
  EXPECT_EQ(resolver.lookups(), after_failure);
  EXPECT_FALSE(resolver.convert(ip, ""));
  // The clock is a local of this test, so the engine must not keep its pointer once the test
  // returns.
  sockets::set_clock(nullptr);
}

TEST(Net, DottedLiteralsAreStrict) {
  struct row {
    const char* text;
    bool ipv4;
  };
  for (const row r : {row{"1.2.3.4", true}, row{"255.255.255.255", true}, row{"1x.2.3.4", false},
                      row{"256.1.1.1", false}, row{"1.2.3", false}, row{"1.2.3.4 ", false}, row{" 1.2.3.4", false},
                      row{"1.2.3.4.5", false}, row{"", false}}) {
    EXPECT_EQ(sockets::net::isipv4(r.text), r.ipv4) << r.text;
  }
}

TEST(Net, ReverseLookupsAreCachedPerKindOfAnswer) {
  later_clock fake;
  sockets::set_clock(&fake);
  sockets::net resolver;
  ::net::address a;
  ASSERT_TRUE(resolver.convert(a, "127.0.0.1", 80));
  string host, service;
  // The numeric form is asked for first on purpose: a cache keyed by address alone would hand the
  // same text to the next call, which wants a name.
  ASSERT_TRUE(resolver.reverse(a, host, service, winsock::NI_NUMERICHOST_W));
  EXPECT_STREQ(host.c_str(), "127.0.0.1");
  ASSERT_TRUE(resolver.reverse(a, host, service));
  EXPECT_STRNE(host.c_str(), "127.0.0.1");  // a name, not the numeric answer cached above
  const auto lookups = resolver.lookups();
  fake.offset_ms = 1770999;
  EXPECT_TRUE(resolver.reverse(a, host, service));
  EXPECT_EQ(resolver.lookups(), lookups);
  // Reverse answers last 1771 seconds, 29 minutes 31 seconds, not the five minutes of forward
  // ones: 1770999 is a hit and 1771000 a new lookup.
  fake.offset_ms = 1771000;
  EXPECT_TRUE(resolver.reverse(a, host, service));
  EXPECT_EQ(resolver.lookups(), lookups + 1);
  ::net::address v6;
  ASSERT_TRUE(resolver.convert(v6, "::1", 443, AF_INET6_W));
  EXPECT_EQ(v6.family(), AF_INET6_W);
  EXPECT_EQ(v6.port(), 443);
  sockets::set_clock(nullptr);
}

TEST(Net, TheSessionDepartmentResolvesTheLocalHost) {
  smart_pointer<quelm::session> session(adopt_new(new quelm::session()));
  ASSERT_TRUE(session->process_initialize());
  // The resolver belongs to the session's department, so session has to stay alive while this
  // reference is used.
  sockets::net& resolver = session->get_sockets()->net();
  EXPECT_TRUE(resolver.is_initialized());
  ASSERT_TRUE(resolver.resolve_local());
  EXPECT_GT(resolver.local_host_name().get_length(), 0);
}

}  // namespace
