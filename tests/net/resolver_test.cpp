// The resolve server on 127.0.0.1 and the handler's requests to it: forward, reverse and IPv6
// answers, the session's answer cache, and a program holding the port that is not believed.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "net/sockets/resolv_socket.h"
#include "net/sockets/socket_handler.h"
#include "net/sockets/tcp_socket.h"
#include "peer.h"
#include "net/sockets/engine_clock.h"
#include "quelm/session.h"
#include "quelm/session_sockets.h"
#include "tests/support/loopback_ports.h"

namespace resolver_test {

using namespace sockets;

using test_support::free_port;

// Notes each outcome in two vectors that grow together, so ids[i] belongs to answers[i] and the
// order is that of arrival. The constructor names object, base_socket, socket and stream_socket
// itself because they are virtual bases, which the most derived class must initialise.
class requester : public tcp_socket {
public:
  explicit requester(base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h) {}
  void OnResolved(int id, const ::net::address& a) override {
    ids.push_back(id);
    // The port is joined with a plain colon and no brackets, so ::1 with port 443 reads "::1:443".
    answers.push_back(std::string(a.get_display_number().c_str()) + ":" + std::to_string(a.port()));
  }
  void OnReverseResolved(int id, const string& name) override {
    ids.push_back(id);
    answers.push_back(name.c_str());
  }
  void OnResolveFailed(int id) override {
    ids.push_back(id);
    answers.push_back("failed");
  }
  std::vector<int> ids;
  std::vector<std::string> answers;
};

// The engine's clock standing at a second the test sets.
class standing_clock : public sockets::engine_clock {
public:
  // Only the seconds stand still; milliseconds() is not overridden and keeps the engine's own
  // behaviour.
  std::int64_t seconds() const override { return at.load(); }
  std::atomic<std::int64_t> at{0};
};

struct resolver_fixture : ::testing::Test {
  // The session must be initialised before any handler is made for it: that step creates the
  // sockets department whose cache and mutex the tests read.
  void SetUp() override {
    session = smart_pointer<quelm::session>(adopt_new(new quelm::session()));
    ASSERT_TRUE(session->process_initialize());
  }
  // Drives the handler until the total number of answers is reached, counting those from earlier
  // requests. After 500 turns it gives up quietly, so callers check the result themselves and a
  // lost answer cannot hang the test.
  void wait_for(socket_handler& h, requester& r, std::size_t answers) {
    for (int i = 0; i < 500 && r.answers.size() < answers; ++i) h.select(0, 10000);
  }
  // Looks for the key alone under the cache's mutex, so a name stored as failed counts as cached
  // too.
  bool cached(const std::string& kind, const std::string& text) {
    auto* d = session->get_sockets();
    std::lock_guard guard(d->resolve_cache_mutex);
    return d->resolve_cache[kind].count(text) != 0;
  }
  smart_pointer<quelm::session> session;
};

TEST_F(resolver_fixture, TheServerAnswersNamesAddressesAndIPv6AndLaterFromItsCache) {
  socket_handler h(session.get());
  EXPECT_FALSE(h.resolver_ready());
  const int port = free_port();
  h.enable_resolver(static_cast<std::uint16_t>(port));
  // The second call must change nothing: the handler keeps the first port, as the next line
  // checks.
  h.enable_resolver(static_cast<std::uint16_t>(port + 1));
  EXPECT_EQ(h.get_resolver_port(), port);
  // Waits up to 200 times 10 ms, two seconds, for the server to start. No select is called here,
  // so readiness does not depend on the handler's loop.
  for (int i = 0; i < 200 && !h.resolver_ready(); ++i) usleep(10000);
  ASSERT_TRUE(h.resolver_ready());

  smart_pointer<requester> r(adopt_new(new requester(h)));
  // Ids are per handler and begin at 1. The answer itself comes later, while select runs.
  EXPECT_EQ(h.Resolve(r.get(), "localhost", 8080), 1);
  wait_for(h, *r, 1);
  // Resolve with an integer asks for the name of an IPv4 address, which must be in network byte
  // order.
  const std::uint32_t loopback = htonl(INADDR_LOOPBACK);
  // The socket's own requests go through its handler.
  EXPECT_EQ(r->Resolve(loopback), 2);
  wait_for(h, *r, 2);
  // The colons of an IPv6 literal survive the line protocol both ways.
  EXPECT_EQ(h.Resolve6(r.get(), "::1", 443), 3);
  wait_for(h, *r, 3);
  const unsigned char v6_loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(r->Resolve(v6_loopback), 4);
  wait_for(h, *r, 4);
  ASSERT_EQ(r->answers.size(), 4u);
  EXPECT_EQ(r->ids, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(r->answers[0], "127.0.0.1:8080");
  EXPECT_EQ(r->answers[1], "localhost");
  EXPECT_EQ(r->answers[2], "::1:443");
  // The name of ::1 differs between systems, localhost on one and ip6-localhost on another, so
  // only success is required.
  EXPECT_NE(r->answers[3], "failed");
  // The cache's outer key is the kind of request as the line protocol names it, with a table of
  // its own for IPv6 names.
  EXPECT_TRUE(cached("gethostbyname", "localhost"));
  EXPECT_TRUE(cached("gethostbyname2", "::1"));

  // A name that does not resolve is answered as failed and cached as such.
  h.Resolve(r.get(), "no-such-host.invalid", 80);
  // The top-level domain .invalid is reserved and never resolves, so this fails on any properly
  // set up machine.
  wait_for(h, *r, 5);
  EXPECT_EQ(r->answers.back(), "failed");
  EXPECT_TRUE(cached("gethostbyname", "no-such-host.invalid"));
  // From the cache: the server says so, and the client does not store it again.
  {
    auto* d = session->get_sockets();
    std::lock_guard guard(d->resolve_cache_mutex);
    d->resolve_cache["gethostbyname"]["localhost"] = "127.0.0.9";
  }
  h.Resolve(r.get(), "localhost", 1);
  wait_for(h, *r, 6);
  // The port is taken from the request and not from the cache: the entry was first made for 8080,
  // and the answer now carries 1.
  EXPECT_EQ(r->answers.back(), "127.0.0.9:1");
  // An answer is kept for an hour of the engine's clock, then looked up again.
  std::int64_t stored = 0;
  {
    auto* d = session->get_sockets();
    std::lock_guard guard(d->resolve_cache_mutex);
    // The time is stored beside the answer in seconds, and the test clock is set relative to it so
    // that the limit can be tried to the second.
    stored = d->resolve_cache_time["gethostbyname"]["localhost"];
  }
  standing_clock clock;
  clock.at = stored + 3599;
  sockets::set_clock(&clock);
  h.Resolve(r.get(), "localhost", 2);
  wait_for(h, *r, 7);
  EXPECT_EQ(r->answers.back(), "127.0.0.9:2");
  // At exactly 3600 seconds the entry no longer counts, and the real address replaces the planted
  // one in the answer.
  clock.at = stored + 3600;
  h.Resolve(r.get(), "localhost", 3);
  wait_for(h, *r, 8);
  EXPECT_EQ(r->answers.back(), "127.0.0.1:3");
  sockets::set_clock(nullptr);
  // Gives the sockets that carried the requests time to be closed and removed; the next check
  // demands that none stays behind in the handler.
  for (int i = 0; i < 100 && h.get_count() > 0; ++i) h.select(0, 10000);
  EXPECT_EQ(h.get_count(), 0);
}

TEST_F(resolver_fixture, AnOpenByNameGoesThroughTheResolverAndConnects) {
  net_test::python_peer peer(net_test::echo_server_script());
  socket_handler h(session.get());
  h.enable_resolver(static_cast<std::uint16_t>(free_port()));
  for (int i = 0; i < 200 && !h.resolver_ready(); ++i) usleep(10000);
  class greeter : public tcp_socket {
  public:
    explicit greeter(base_socket_handler& h)
        : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h) {}
    // Runs only after the name was resolved and the connection made, so the echoed bytes prove the
    // whole path.
    void OnConnect() override { write("hi", 2); }
    // Appends, because a stream may hand over the two bytes in separate pieces.
    void OnRawData(const char* b, std::size_t n) override { got.append(b, n); }
    std::string got;
  };
  smart_pointer<greeter> g(adopt_new(new greeter(h)));
  ASSERT_TRUE(g->open("localhost", static_cast<std::uint16_t>(peer.port())));
  // open returns true although no system socket exists yet: with a name it only starts the lookup.
  // The connection is made later, while select runs.
  EXPECT_EQ(g->GetSocket(), winsock::INVALID_SOCKET);
  for (int i = 0; i < 500 && g->got.size() < 2; ++i) h.select(0, 10000);
  EXPECT_EQ(g->got, "hi");
}

TEST_F(resolver_fixture, AnswersFromAProgramThatHoldsThePortAreNotBelievedNorCached) {
  // Another local program got the port first and answers every request with its own address.
  net_test::python_peer impostor(
      "import socket,sys\n"
      "s=socket.socket(); s.bind(('127.0.0.1',0)); s.listen(8)\n"
      "print(s.getsockname()[1]); sys.stdout.close()\n"
      "while True:\n"
      "  c,_=s.accept(); c.recv(4096); c.sendall(b'Proof: 00\\nA: 6.6.6.6\\n\\n'); c.close()\n");
  socket_handler h(session.get());
  h.enable_resolver(static_cast<std::uint16_t>(impostor.port()));
  // Half a second is allowed in which the handler could wrongly take the stranger for its own
  // server; it must stay not ready.
  for (int i = 0; i < 50 && !h.resolver_ready(); ++i) usleep(10000);
  EXPECT_FALSE(h.resolver_ready());
  smart_pointer<requester> r(adopt_new(new requester(h)));
  h.Resolve(r.get(), "example.org", 80);
  wait_for(h, *r, 1);
  ASSERT_EQ(r->answers.size(), 1u);
  EXPECT_EQ(r->answers[0], "failed");
  // Not even the failure is stored. A name the real server could not resolve is cached as failed,
  // but here nothing credible was heard about example.org, so a later request must be free to ask
  // again.
  EXPECT_FALSE(cached("gethostbyname", "example.org"));
}

TEST_F(resolver_fixture, WithoutAServerEachRequestStillGetsAnIdAndFails) {
  socket_handler h(session.get());
  smart_pointer<requester> r(adopt_new(new requester(h)));
  // An id is handed out at once even though no server was enabled, so the caller can match the
  // failure that follows.
  const int first = h.Resolve(r.get(), "localhost", 80);
  const int second = h.Resolve(r.get(), "localhost", 80);
  EXPECT_EQ(second, first + 1);
  // The failure is not delivered inside Resolve: the requests are still pending here, and the
  // callbacks come once the handler runs.
  EXPECT_TRUE(h.resolving(r.get()));
  wait_for(h, *r, 2);
  EXPECT_EQ(r->answers, (std::vector<std::string>{"failed", "failed"}));
  EXPECT_FALSE(cached("gethostbyname", "localhost"));
}

// A DNS server on 127.0.0.1:53 that answers "quick." names at once and "slow." names after two
// seconds (A records in 192.0.2.0/24), each query on a thread of its own.
std::string slow_dns_script() {
  // answer() walks the length-prefixed labels from byte 12 to the zero byte to rebuild the name,
  // then reads the query type behind it. Queries of another type get a reply without records, and
  // the delay for slow names applies to them too. The script prints its port and closes its output
  // so that the starting test knows it is bound.
  return "import socket,struct,sys,threading,time\n"
         "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM); s.bind(('127.0.0.1',53))\n"
         "print(53); sys.stdout.close()\n"
         "def answer(q,a):\n"
         "  i=12; labels=[]\n"
         "  while q[i]!=0:\n"
         "    labels.append(q[i+1:i+1+q[i]].decode()); i+=1+q[i]\n"
         "  name='.'.join(labels).lower(); qtype=struct.unpack('!H',q[i+1:i+3])[0]; end=i+5\n"
         "  if name.startswith('slow.'): time.sleep(2)\n"
         "  head=q[:2]+b'\\x81\\x80'+q[4:6]\n"
         "  if qtype==1 and name.endswith('.example.test'):\n"
         "    last=7 if name.startswith('quick.') else 8\n"
         "    r=head+b'\\x00\\x01\\x00\\x00\\x00\\x00'+q[12:end]+b'\\xc0\\x0c\\x00\\x01\\x00\\x01\\x00\\x00\\x00\\x3c\\x00\\x04'+bytes([192,0,2,last])\n"
         "  else:\n"
         "    r=head+b'\\x00\\x00\\x00\\x00\\x00\\x00'+q[12:end]\n"
         "  s.sendto(r,a)\n"
         "while True:\n"
         "  q,a=s.recvfrom(512); threading.Thread(target=answer,args=(q,a),daemon=True).start()\n";
}

constexpr const char* slow_dns_marker = "ZELQ_SLOW_DNS_NAMESPACE";

TEST_F(resolver_fixture, ASlowLookupLeavesTheServerFreeToAnswerTheNextRequest) {
  if (std::getenv(slow_dns_marker) == nullptr) GTEST_SKIP() << "runs in the namespace of ResolveServer.ASlowLookupRunsBesideTheOthers";
  net_test::python_peer dns(slow_dns_script());
  // The port must be 53, because a nameserver line in resolv.conf cannot name another one.
  ASSERT_EQ(dns.port(), 53);
  socket_handler h(session.get());
  h.enable_resolver(static_cast<std::uint16_t>(free_port()));
  for (int i = 0; i < 200 && !h.resolver_ready(); ++i) usleep(10000);
  ASSERT_TRUE(h.resolver_ready());
  smart_pointer<requester> r(adopt_new(new requester(h)));
  const int slow = h.Resolve(r.get(), "slow.example.test", 80);
  const int quick = h.Resolve(r.get(), "quick.example.test", 81);
  // Timing starts once both requests are out. Served one after the other, the quick name would
  // have to wait behind the two-second one and miss the 1500 ms limit below.
  const auto started = std::chrono::steady_clock::now();
  wait_for(h, *r, 1);
  const auto first = std::chrono::steady_clock::now() - started;
  // A single wait_for may use up its 500 turns before the slow answer arrives, so it is repeated
  // until both are there.
  for (int i = 0; i < 100 && r->answers.size() < 2; ++i) wait_for(h, *r, 2);
  ASSERT_EQ(r->answers.size(), 2u);
  // The ids come in the reverse of the order asked, which shows that the server did not queue the
  // quick request behind the slow one.
  EXPECT_EQ(r->ids, (std::vector<int>{quick, slow})) << "the quick name is answered while the slow one waits";
  EXPECT_EQ(r->answers[0], "192.0.2.7:81");
  EXPECT_EQ(r->answers[1], "192.0.2.8:80");
  EXPECT_LT(first, std::chrono::milliseconds(1500));
}

TEST(ResolveServer, ASlowLookupRunsBesideTheOthers) {
  // The marker is set only in the inner run, so the test cannot start a namespace within its own
  // namespace.
  if (std::getenv(slow_dns_marker) != nullptr) GTEST_SKIP();
  char folder[] = "/tmp/slow_dns_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string conf = std::string(folder) + "/resolv.conf";
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // mounted. The five-second timeout is longer than the two-second delay, so the slow query is
  // neither given up nor repeated.
  std::ofstream(conf) << "nameserver 127.0.0.1\noptions timeout:5 attempts:1\n";
  std::string output;
  // A new network namespace starts with its loopback device down, so lo is brought up first. The
  // file is then laid over /etc/resolv.conf, which sends the inner test's lookups to the script.
  const int code = net_test::run_self_in_namespace("ip link set lo up && mount --bind " + conf + " /etc/resolv.conf",
                                                   "resolver_fixture.ASlowLookup*", slow_dns_marker, &output);
  std::filesystem::remove_all(folder);
  if (code == -2) GTEST_SKIP() << "network namespaces cannot be made here";
  EXPECT_EQ(code, 0) << output;
  // An exit code of 0 is not enough: a run whose filter matches nothing, or whose test was
  // skipped, also ends with 0. Only a test that really ran gives this line.
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST(ResolvLine, KeyAndValueSplitAtTheFirstSpaceOrColon) {
  struct row {
    const char* line;
    const char* key;
    const char* value;
  };
  for (const row& r : {row{"gethostbyaddr ::1", "gethostbyaddr", "::1"}, row{"AAAA: ::ffff:1.2.3.4", "AAAA", "::ffff:1.2.3.4"},
                       row{"A: 10.0.0.1", "A", "10.0.0.1"}, row{"Cached", "Cached", ""},
                       row{"Failed: ipv4 reverse lookup of 1.2.3.4", "Failed", "ipv4 reverse lookup of 1.2.3.4"},
                       row{"", "", ""}, row{"Name:\t host", "Name", "host"}}) {
    std::string key, value;
    resolv_socket::split_line(r.line, key, value);
    EXPECT_EQ(key, r.key) << r.line;
    EXPECT_EQ(value, r.value) << r.line;
  }
  // A proof is 64 characters long whatever the length of its input, and changing the last letter
  // of that input changes it.
  EXPECT_EQ(resolv_socket::proof_of("abc").size(), 64u);
  EXPECT_NE(resolv_socket::proof_of("abc"), resolv_socket::proof_of("abd"));
}

}  // namespace resolver_test
