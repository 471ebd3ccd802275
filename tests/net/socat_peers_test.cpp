// The engine against socat as its peer: a peer that half-closes, a slow reader that makes the
// output wait in blocks until the graceful close hands it over whole, datagrams both ways on
// 127.0.0.1 and ::1, and multicast on the loopback device of a network namespace of the test's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "net/sockets/listen_socket.h"
#include "net/sockets/socket_handler.h"
#include "net/sockets/tcp_socket.h"
#include "net/sockets/udp_socket.h"
#include "peer.h"

namespace socat_peers_test {

using namespace sockets;
using net_test::loopback;
using net_test::spawned;

// The shell's exit status is 0 only when socat is found on the path; the redirections keep the
// probe silent.
bool have_socat() { return std::system("command -v socat >/dev/null 2>&1") == 0; }

// A folder of the test's own, removed with its contents at the end of scope. Tests declare it
// before the peer that writes into it, so the peer object is destroyed first and the folder last.
struct scratch {
  scratch() {
    char folder[] = "/tmp/socat_test_XXXXXX";
    dir = mkdtemp(folder);
  }
  ~scratch() { std::filesystem::remove_all(dir); }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  // A missing file reads as empty text, which lets a test poll for a file that its peer has yet to
  // write.
  std::string read(const std::string& name) const {
    std::ifstream in(path(name));
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::string dir;
};

template <class Done>
void run_until(socket_handler& h, Done done, int max_cycles = 500) {
  // The condition is tested before each turn, so nothing more is processed once it holds. After
  // max_cycles the function returns without a word, and the checks that follow must find out.
  for (int i = 0; i < max_cycles && !done(); ++i) h.select(0, 20000);
}

// What an accepted connection saw, kept beyond the socket's life.
struct seen {
  std::vector<std::string> lines;
  int disconnects = 0;
  int all_sent = 0;
  // No check expects -1: it means OnDelete never ran, as opposed to a socket deleted with its
  // sending side still open.
  int shutdown = -1;
  std::size_t queued_at_start = 0;
};
// Global because the listener makes the accepted sockets and the test never holds one. Each test
// that uses it resets it first, or counts from an earlier test would carry over.
seen g_seen;

class line_server : public tcp_socket {
public:
  explicit line_server(base_socket_handler& h) : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h) {
    SetLineProtocol(true);
  }
  void OnLine(const string& line) override { g_seen.lines.emplace_back(line.c_str()); }
  void OnDisconnect() override { ++g_seen.disconnects; }
  // The state is copied as the socket is deleted, the last moment at which it can be read.
  void OnDelete() override { g_seen.shutdown = GetShutdown(); }
};

TEST(SocatPeer, APeerThatHalfClosesIsReadToItsEndAndClosedWithoutASecondShutdown) {
  if (!have_socat()) GTEST_SKIP() << "socat is not installed";
  g_seen = {};
  // The sink lives on the stack, so the test takes a reference of its own: the count then cannot
  // fall to zero when the handler lets go. Being declared before the handler, it also outlives it.
  net_test::recording_sink sink;
  sink.add_ref();
  socket_handler h(nullptr, &sink);
  smart_pointer<listen_socket<line_server>> l(adopt_new(new listen_socket<line_server>(h)));
  ASSERT_EQ(l->Bind(loopback(0), 5), 0);
  h.add(l.get());
  // socat sends its line, shuts its sending side when printf ends, and waits (up to 20 s) for ours.
  spawned peer({"socat", "-t", "20", "SYSTEM:echo hello; echo world",
                "TCP4:127.0.0.1:" + std::to_string(l->GetBoundPort())});
  // Both conditions are needed. A disconnect alone may be seen while the socket is still in the
  // handler, and the shutdown value is filled in only at its deletion.
  run_until(h, [&] { return g_seen.disconnects > 0 && h.get_count() == 1; });
  EXPECT_EQ(g_seen.lines, (std::vector<std::string>{"hello", "world"}));
  EXPECT_EQ(g_seen.disconnects, 1);
  EXPECT_EQ(g_seen.shutdown, 1) << "the peer's end of the stream marks the sending side shut";
  EXPECT_EQ(h.get_count(), 1) << "only the listener is left";
  EXPECT_EQ(sink.count("shutdown"), 0) << "nothing tried to shut the stream again";
  int code = -1;
  EXPECT_TRUE(peer.ended(3000, &code)) << "the peer saw our end at once, not at its 20 s limit";
  EXPECT_EQ(code, 0);
}

// Writes three million bytes when accepted and asks to be closed at once.
class bulk_server : public tcp_socket {
public:
  explicit bulk_server(base_socket_handler& h) : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h) {}
  void OnAccept() override {
    // A small kernel buffer takes little of the data at once, so nearly all of it has to wait in
    // the engine's own queue.
    SetSendBufferSize(4096);
    std::string data(3000000, '\0');
    // The 26-letter pattern does not divide a block of 1,024,000 bytes (16 remain), so a lost or
    // exchanged block puts the letters out of step and changes the checksum.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
    write(data.data(), data.size());
    // Read before the loop can send anything more: this is what the kernel did not take during
    // write.
    g_seen.queued_at_start = GetOutputLength();
    SetCloseAndDelete(true);
  }
  void OnAllSent() override { ++g_seen.all_sent; }
};

TEST(SocatPeer, ASlowReaderGetsThreeMillionBytesFromTheBlocksBeforeTheGracefulClose) {
  if (!have_socat()) GTEST_SKIP() << "socat is not installed";
  g_seen = {};
  scratch files;
  socket_handler h(nullptr);
  smart_pointer<listen_socket<bulk_server>> l(adopt_new(new listen_socket<bulk_server>(h)));
  ASSERT_EQ(l->Bind(loopback(0), 5), 0);
  h.add(l.get());
  // The reader takes nothing for a while, through a small receive buffer, then everything.
  spawned peer({"socat", "-u", "TCP4:127.0.0.1:" + std::to_string(l->GetBoundPort()) + ",rcvbuf=4096",
                "SYSTEM:sleep 0.5; md5sum >" + files.path("got") + "; echo end >" + files.path("done")});
  // An empty queue alone would not do: the count must also be back to the listener, which shows
  // that the delayed close was carried out.
  run_until(h, [&] { return g_seen.all_sent > 0 && h.get_count() == 1; }, 1000);
  int code = -1;
  EXPECT_TRUE(peer.ended(5000, &code));
  EXPECT_EQ(code, 0);
  // More than two blocks of 1,024,000 bytes waited: the queue held three.
  EXPECT_GT(g_seen.queued_at_start, 2u * tcp_socket::OUTPUT::size);
  EXPECT_LE(g_seen.queued_at_start, 3000000u);
  EXPECT_EQ(g_seen.all_sent, 1);
  EXPECT_EQ(h.get_count(), 1);
  // Text that no checksum output can equal. If md5sum cannot be run here, the comparison fails and
  // does not match two empty strings.
  std::string expected = "md5sum of the bytes";
  {
    std::string data(3000000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
    std::ofstream(files.path("sent"), std::ios::binary) << data;
    // Both sums read standard input, so both outputs name the same source and can be compared as
    // whole lines.
    FILE* sum = popen(("md5sum <" + files.path("sent")).c_str(), "r");
    char line[128] = {};
    if (sum != nullptr && std::fgets(line, sizeof line, sum) != nullptr) expected = line;
    if (sum != nullptr) pclose(sum);
  }
  EXPECT_EQ(files.read("got"), expected) << "every byte, in order, before the end of the stream";
  // The peer writes this only after md5sum has seen the end of the stream, so it proves that the
  // close reached the reader.
  EXPECT_EQ(files.read("done"), "end\n");
}

using net_test::datagrams;

TEST(SocatPeer, DatagramsTravelBothWaysWithSocatOnBothFamilies) {
  if (!have_socat()) GTEST_SKIP() << "socat is not installed";
  for (const bool ipv6 : {false, true}) {
    scratch files;
    socket_handler h(nullptr);
    smart_pointer<datagrams> d(adopt_new(new datagrams(h)));
    // The family must be chosen before Bind, which creates the socket for it.
    d->SetIpv6(ipv6);
    ASSERT_EQ(d->Bind(loopback(0, ipv6), 1), 0);
    h.add(d.get());
    const std::string target = ipv6 ? "UDP6-DATAGRAM:[::1]:" : "UDP4-DATAGRAM:127.0.0.1:";
    spawned peer({"sh", "-c", "echo ping | socat -t 1 - " + target + std::to_string(d->GetPort()) + " >" + files.path("reply")});
    run_until(h, [&] { return !d->got.empty(); });
    ASSERT_EQ(d->got.size(), 1u) << (ipv6 ? "ipv6" : "ipv4");
    EXPECT_EQ(d->got[0], "ping\n");
    // These are the engine's own family numbers: IPv6 is 23 here even though Linux itself uses 10.
    EXPECT_EQ(d->sender.family(), ipv6 ? 23 : 2);
    // The reply goes to the address the datagram came from, since socat was given no port of its
    // own and the system chose one.
    d->SendTo(d->sender, "pong\n");
    // The shell must have ended before the file is read, otherwise the reply might not be written
    // yet.
    EXPECT_TRUE(peer.ended(5000));
    EXPECT_EQ(files.read("reply"), "pong\n") << (ipv6 ? "ipv6" : "ipv4");
  }
}

constexpr const char* multicast_marker = "ZELQ_MULTICAST_NAMESPACE";

// Each line of /proc/net/udp shows the local address before the remote one, both as hexadecimal
// address and port. Port 5353 is searched as ":14E9". The local port's colon stands at column 15
// and the remote one's at 29, so the limit of 20 accepts only a local match.
bool udp_port_bound(int port) {
  std::ifstream table("/proc/net/udp");
  char hex[8];
  std::snprintf(hex, sizeof hex, ":%04X", port);
  std::string line;
  while (std::getline(table, line))
    if (line.find(hex) != std::string::npos && line.find(hex) < 20) return true;
  return false;
}

TEST(MulticastInner, AGroupOnTheLoopbackDeviceReachesTheEngineAndSocat) {
  if (std::getenv(multicast_marker) == nullptr) GTEST_SKIP() << "runs in the namespace of SocatPeer.MulticastOnLoopback";
  scratch files;
  socket_handler h(nullptr);
  // The engine joins the group and socat sends to it.
  smart_pointer<datagrams> member(adopt_new(new datagrams(h)));
  // The cast selects the overload that takes a port; a bare 0 is an int and could also stand for a
  // null pointer.
  ASSERT_EQ(member->Bind(static_cast<std::uint16_t>(0), 1), 0);
  ASSERT_TRUE(member->AddMulticastMembership("239.7.7.7", "127.0.0.1"));
  h.add(member.get());
  spawned sender({"sh", "-c", "echo hello group | socat -t 0 - UDP4-DATAGRAM:239.7.7.7:" + std::to_string(member->GetPort())});
  run_until(h, [&] { return !member->got.empty(); });
  ASSERT_EQ(member->got.size(), 1u);
  EXPECT_EQ(member->got[0], "hello group\n");
  EXPECT_TRUE(sender.ended(5000));

  // socat joins the group and the engine sends to it, looped back to this host.
  smart_pointer<datagrams> probe(adopt_new(new datagrams(h)));
  // This socket only finds out a free port number: it is bound to port 0, asked for the result and
  // closed, so that socat can bind the same port.
  ASSERT_EQ(probe->Bind(static_cast<std::uint16_t>(0), 1), 0);
  const int port = probe->GetPort();
  probe->close();
  spawned receiver({"socat", "-u", "UDP4-RECV:" + std::to_string(port) + ",ip-add-membership=239.7.7.7:127.0.0.1",
                    "OPEN:" + files.path("group") + ",creat,append"});
  // A datagram sent before socat has bound its port is simply lost, so the test watches the
  // system's table for up to three seconds.
  for (int i = 0; i < 300 && !udp_port_bound(port); ++i) usleep(10000);
  smart_pointer<datagrams> source(adopt_new(new datagrams(h)));
  source->SetMulticastTTL(1);
  // Without the loop option the sending host gets no copy of its own multicast, and the receiver
  // runs on this very host.
  source->SetMulticastLoop(true);
  EXPECT_TRUE(source->IsMulticastLoop());
  EXPECT_EQ(source->GetMulticastTTL(), 1);
  // An IPv4 socket address: family 2 with its low byte first, the port with its high byte first,
  // the four bytes of the group, and eight zero bytes of padding.
  unsigned char group[16] = {2, 0, static_cast<unsigned char>(port >> 8), static_cast<unsigned char>(port), 239, 7, 7, 7};
  // Bound does not yet mean joined, and datagrams may be dropped, so the message is repeated until
  // the file has something in it.
  for (int i = 0; i < 100 && files.read("group").empty(); ++i) {
    source->SendTo(::net::address(group, 16), "from the engine\n");
    usleep(20000);
  }
  // The repeats may leave several copies in the file; only the first is compared, and it is 16
  // bytes long with its line end.
  EXPECT_EQ(files.read("group").substr(0, 16), "from the engine\n");
}

TEST(SocatPeer, MulticastOnLoopback) {
  if (!have_socat()) GTEST_SKIP() << "socat is not installed";
  if (std::getenv(multicast_marker) != nullptr) GTEST_SKIP();
  std::string output;
  // The loopback device does not carry the multicast flag by default, and a fresh namespace has no
  // route to the groups, so both are added before the inner test starts.
  const int code = net_test::run_self_in_namespace(
      "ip link set lo up && ip link set lo multicast on && ip route add 224.0.0.0/4 dev lo",
      "MulticastInner.*", multicast_marker, &output);
  if (code == -2) GTEST_SKIP() << "network namespaces cannot be made here";
  EXPECT_EQ(code, 0) << output;
  // The inner test skips itself when its marker is missing, which would also end with code 0; this
  // line appears only if it ran and passed.
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace socat_peers_test
