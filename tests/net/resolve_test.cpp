// Name resolution against a private hosts file: the program runs itself again under
// libnss-wrapper, so getaddrinfo and getnameinfo answer from the file. Several A records, an
// IPv6-only name, forward and reverse names, the official name, the local host, and the caches
// with a clock the test moves.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "net/address.h"
#include "net/sockets/engine_clock.h"
#include "net/sockets/net.h"
#include "script/pac_network.h"
#include "script/script_interpreter.h"

// POSIX leaves the declaration of environ to the program; the parent test walks this array to
// build the child's environment.
extern char** environ;

namespace resolve_test {

constexpr const char* child_marker = "SKIPLETS_RESOLVE_UNDER_HOSTS_FILE";
constexpr const char* wrapper = "/usr/lib/x86_64-linux-gnu/libnss_wrapper.so";

// Freezes real time: the start is read once and only offset_ms moves the result, so a cache entry
// ages by exactly what a test adds, however slowly the test runs. The sum is unsigned 32-bit and
// wraps like any such millisecond counter.
class moving_clock : public sockets::engine_clock {
public:
  std::uint32_t milliseconds() const override { return start + static_cast<std::uint32_t>(offset_ms.load()); }
  // The qualified call goes to the base class's clock. An unqualified one would reach the override
  // above, which reads start before it has a value.
  const std::uint32_t start = engine_clock::milliseconds();
  std::atomic<std::int64_t> offset_ms{0};
};

// The array is zeroed and gethostname is told of one byte less, so the text stays terminated even
// when a long name is cut. If the call fails the result is empty.
std::string local_name() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

// GTEST_SKIP returns from the enclosing function, so this must stand directly in a test body;
// inside a helper it would leave only the helper. Without the marker the example names would be
// asked of the machine's real name service.
#define ONLY_UNDER_HOSTS_FILE() \
  if (std::getenv(child_marker) == nullptr) GTEST_SKIP() << "runs in the child under the hosts file"

TEST(ResolveUnderHostsFile, SeveralRecordsGiveAnyOneOfThemForFiveMinutes) {
  ONLY_UNDER_HOSTS_FILE();
  moving_clock clock;
  sockets::set_clock(&clock);
  sockets::net resolver;
  std::set<std::uint32_t> seen;
  for (int round = 0; round < 40; ++round) {
    std::uint32_t ip = 0, again = 0;
    ASSERT_TRUE(resolver.convert(ip, "multi.example.test"));
    const auto lookups = resolver.lookups();
    // The pick holds until the entry expires.
    clock.offset_ms += 299999;
    // 299999 ms is one short of five minutes, so the same address must come back and the lookup
    // counter must stand still.
    ASSERT_TRUE(resolver.convert(again, "multi.example.test"));
    EXPECT_EQ(again, ip);
    EXPECT_EQ(resolver.lookups(), lookups);
    // This millisecond makes 300000 since the pick, so the entry has expired and the next round
    // looks the name up afresh.
    clock.offset_ms += 1;
    // The address is in network byte order, so its first byte in memory is 192 whatever the host's
    // byte order. The range 10 to 12 covers the three records in the hosts file.
    const auto* b = reinterpret_cast<const unsigned char*>(&ip);
    EXPECT_TRUE(b[0] == 192 && b[1] == 0 && b[2] == 2 && b[3] >= 10 && b[3] <= 12);
    seen.insert(ip);
  }
  // If the pick is uniform among three records, forty equal picks have a chance of one in 3^39, so
  // two different values can be demanded without a flaky test.
  EXPECT_GE(seen.size(), 2u);
  sockets::set_clock(nullptr);
}

TEST(ResolveUnderHostsFile, AnIpv6OnlyNameIsNoIpv4AddressAndLeavesNoEntry) {
  ONLY_UNDER_HOSTS_FILE();
  sockets::net resolver;
  std::uint32_t ip = 0;
  EXPECT_FALSE(resolver.convert(ip, "six.example.test"));
  const auto lookups = resolver.lookups();
  EXPECT_FALSE(resolver.convert(ip, "six.example.test"));
  // The counter rises again on the second try: a failure is not remembered, so a name that gets an
  // IPv4 record later is found at once.
  EXPECT_EQ(resolver.lookups(), lookups + 1);
  net::address a;
  EXPECT_FALSE(a.set_address("six.example.test"));
  EXPECT_EQ(a.family(), 0);
  // The PAC lookups still find it, as IPv6.
  net::address pac;
  ASSERT_TRUE(script_pac::resolve("six.example.test", pac));
  EXPECT_STREQ(pac.get_string().c_str(), "2001:db8::20");
}

TEST(ResolveUnderHostsFile, ForwardReverseAndOfficialNames) {
  ONLY_UNDER_HOSTS_FILE();
  moving_clock clock;
  sockets::set_clock(&clock);
  sockets::net resolver;
  // The hosts line for this address names canon first and alias second; the first is the official
  // name and the one a reverse lookup gives.
  EXPECT_STREQ(resolver.reverse_text("198.51.100.7").c_str(), "canon.example.test");
  const auto lookups = resolver.lookups();
  const net::address canon(string("198.51.100.7"), 8080);
  // The text form without a port and the address with port 8080 share one cache entry, as the
  // unchanged counter shows. The port plays no part in finding a reverse name.
  EXPECT_STREQ(resolver.reverse_address(canon).c_str(), "canon.example.test");
  EXPECT_EQ(resolver.lookups(), lookups);
  // 1771000 ms is 29 minutes 31 seconds. The check does not pin down the exact limit, only that a
  // reverse entry this old is looked up again; compare the five minutes of forward entries.
  clock.offset_ms = 1771000;
  EXPECT_STREQ(resolver.reverse_address(canon).c_str(), "canon.example.test");
  EXPECT_EQ(resolver.lookups(), lookups + 1);
  sockets::set_clock(nullptr);

  EXPECT_STREQ(resolver.reverse_text("2001:db8::20").c_str(), "six.example.test");
  // An address without a name answers with its numeric text, as getnameinfo gives it.
  EXPECT_STREQ(resolver.reverse_text("203.0.113.200").c_str(), "203.0.113.200");
  EXPECT_STREQ(resolver.canonical_address_text("alias.example.test").c_str(), "198.51.100.7");
  // A literal is rewritten in its canonical form, here with lower-case hex digits.
  EXPECT_STREQ(resolver.canonical_address_text("2001:DB8::20").c_str(), "2001:db8::20");
  EXPECT_STREQ(resolver.canonical_address_text("no-such.example.test").c_str(), "");
  EXPECT_STREQ(resolver.address_port_string(canon).c_str(), "198.51.100.7:8080");
  string text;
  // The sixteen bytes are in network order; the run of zeros between 0x0db8 and the final 0x20
  // becomes the double colon in the text.
  const unsigned char six[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20};
  ASSERT_TRUE(resolver.ipv6_numeric_string(text, six));
  EXPECT_STREQ(text.c_str(), "2001:db8::20");

  EXPECT_STREQ(net::official_host_name("alias.example.test").c_str(), "canon.example.test");
  EXPECT_STREQ(net::official_host_name("no-such.example.test").c_str(), "");
  EXPECT_STREQ(net::host_to_string("alias.example.test").c_str(), "198.51.100.7");
  // host_to_string gives IPv4 text only, so a name with just an IPv6 record yields the same empty
  // text as an unknown name would.
  EXPECT_STREQ(net::host_to_string("six.example.test").c_str(), "");
}

TEST(ResolveUnderHostsFile, PacFunctionsResolveThroughTheSocketsLayersCache) {
  ONLY_UNDER_HOSTS_FILE();
  script_interpreter in;
  in.register_pac_functions();
  // The counter must be read from this thread's own resolver, since that is the one the PAC
  // functions use; a separate net object would show nothing of their lookups.
  sockets::net& resolver = sockets::net::of_current_thread();
  const std::string expression =
      "dnsResolve('alias.example.test') + ' ' + isInNet('canon.example.test', '198.51.100.0', '255.255.255.0') +"
      " ' ' + isInNet('multi.example.test', '198.51.100.0', '255.255.255.0')";
  EXPECT_STREQ(in.evaluate(expression.c_str()).c_str(), "198.51.100.7 true false");
  // Asked again: every name comes from the resolver's cache.
  const auto lookups = resolver.lookups();
  EXPECT_STREQ(in.evaluate(expression.c_str()).c_str(), "198.51.100.7 true false");
  EXPECT_EQ(resolver.lookups(), lookups);
}

TEST(ResolveUnderHostsFile, TheLocalHostHasItsNameAndBothAddresses) {
  ONLY_UNDER_HOSTS_FILE();
  sockets::net resolver;
  // The parent wrote this same host name into the hosts file, and the child runs on the same host,
  // so the two addresses checked below belong to it.
  EXPECT_STREQ(resolver.get_local_hostname().c_str(), local_name().c_str());
  EXPECT_STREQ(resolver.get_local_address().c_str(), "192.0.2.99");
  const std::uint32_t ip = resolver.get_local_ip();
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(&ip)[3], 99);
  EXPECT_STREQ(resolver.get_local_address6().c_str(), "2001:db8::99");
  // The last group of 2001:db8::99 is hexadecimal, so the byte is 0x99 (153), while the IPv4
  // address above ends in decimal 99.
  EXPECT_EQ(resolver.get_local_ip6()[15], 0x99);
  EXPECT_TRUE(resolver.is_local_resolved());
}

// Runs the tests above in a child process whose name service answers from a hosts file.
TEST(Resolve, NamesComeFromAPrivateHostsFile) {
  // The child's filter already leaves this test out; the check makes sure that a process with the
  // marker never starts a further child.
  if (std::getenv(child_marker) != nullptr) GTEST_SKIP();
  if (access(wrapper, R_OK) != 0) GTEST_SKIP() << "libnss-wrapper is not installed (scripts/setup)";
  // mkdtemp writes the chosen name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char folder[] = "/tmp/resolve_test_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string hosts = std::string(folder) + "/hosts";
  {
    // The inner block closes the stream, which puts the whole text on disk before the child can
    // read it.
    std::ofstream f(hosts);
    f << "192.0.2.10 multi.example.test\n192.0.2.11 multi.example.test\n192.0.2.12 multi.example.test\n"
      << "2001:db8::20 six.example.test\n198.51.100.7 canon.example.test alias.example.test\n"
      << "192.0.2.99 " << local_name() << "\n2001:db8::99 " << local_name() << "\n";
  }
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // rfind with position 0 is a prefix test. These two variables are set anew below; a copied old
    // entry would leave two of the same name, and which one a reader finds is not certain.
    if (entry.rfind("LD_PRELOAD=", 0) == 0 || entry.rfind("ASAN_OPTIONS=", 0) == 0) continue;
    environment.push_back(entry);
  }
  // Options already set are kept and the new one is joined with a colon: "a=1" becomes
  // "ASAN_OPTIONS=a=1:verify_asan_link_order=0".
  const char* asan = std::getenv("ASAN_OPTIONS");
  // The wrapper comes before the sanitizer's run-time in the load order, which is harmless here.
  environment.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : "") +
                        "verify_asan_link_order=0");
  environment.push_back(std::string("LD_PRELOAD=") + wrapper);
  environment.push_back("NSS_WRAPPER_HOSTS=" + hosts);
  // The sanitizers' run-time cannot stand a library opened with RTLD_DEEPBIND.
  environment.push_back("NSS_WRAPPER_DISABLE_DEEPBIND=1");
  environment.push_back(std::string(child_marker) + "=1");
  std::vector<char*> envp;
  // The pointers lead into the strings' own storage, so they are taken only once the vector is
  // complete. A later push_back could move the strings and leave them dangling.
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string filter = "--gtest_filter=ResolveUnderHostsFile.*";
  std::string self = "/proc/self/exe";
  char* argv[] = {self.data(), filter.data(), nullptr};
  // Everything that allocates is done before the fork, so the child calls nothing but execve and
  // _exit, which stay usable even if another thread held a lock at that moment.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execve("/proc/self/exe", argv, envp.data());
    // Reached only when execve fails. _exit skips the exit handlers and stream buffers copied from
    // the parent, and 127 makes the parent's check for 0 fail.
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child ended by a signal has no exit status, so a crash is caught here and not by the next
  // check.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the tests under the hosts file failed (their output is above)";
  // The file goes first because rmdir removes only an empty folder.
  std::remove(hosts.c_str());
  rmdir(folder);
}

}  // namespace resolve_test
