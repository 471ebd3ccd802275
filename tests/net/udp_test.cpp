// UDP sockets against a python3 datagram echo peer on 127.0.0.1 and ::1, and the port-range bind
// against ports the test occupies.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "net/sockets/socket_handler.h"
#include "net/sockets/udp_socket.h"
#include "object_model/exception/exception.h"
#include "peer.h"

namespace {

using namespace sockets;

// Sends datagrams to Python echo peers and binds over ports that are already in use. The script
// built here prints the port the system gave it, which the test uses as the destination, and puts
// "echo:" before each datagram, so an answer cannot be confused with what was sent. Answers are
// collected only while the handler's select runs.
std::string udp_echo_script(const char* host, const char* family) {
  return std::string("import socket,sys\n"
                     "s=socket.socket(socket.") + family + ",socket.SOCK_DGRAM)\n"
         "s.bind(('" + host + "',0)); print(s.getsockname()[1]); sys.stdout.close()\n"
         "while True:\n"
         "  d,a=s.recvfrom(65536); s.sendto(b'echo:'+d,a)\n";
}

using net_test::datagrams;

TEST(UdpSocket, SendsToAPeerAndReceivesItsAnswerOnBothFamilies) {
  for (const bool ipv6 : {false, true}) {
    net_test::python_peer peer(ipv6 ? udp_echo_script("::1", "AF_INET6") : udp_echo_script("127.0.0.1", "AF_INET"));
    ASSERT_GT(peer.port(), 0);
    socket_handler h(nullptr);
    smart_pointer<datagrams> d(adopt_new(new datagrams(h)));
    d->SetIpv6(ipv6);
    ASSERT_EQ(d->Bind(net_test::loopback(0, ipv6), 1), 0);
    EXPECT_TRUE(d->IsBound());
    EXPECT_GT(d->GetPort(), 0);
    h.add(d.get());
    for (int i = 0; i < 5; ++i) d->SendTo(net_test::loopback(peer.port(), ipv6), ("n" + std::to_string(i)).c_str());
    // The size of the last datagram alone: "n4" is two bytes.
    EXPECT_EQ(d->GetLastSizeWritten(), 2);
    // Ends at the fifth answer or after 200 cycles of at most 20 ms, about 4 s.
    for (int i = 0; i < 200 && d->got.size() < 5; ++i) h.select(0, 20000);
    ASSERT_EQ(d->got.size(), 5u) << (ipv6 ? "ipv6" : "ipv4");
    EXPECT_EQ(d->got[0], "echo:n0");
    EXPECT_EQ(d->sender.port(), peer.port());
    // Families carry the Winsock numbers, where AF_INET6 is 23; Linux itself uses 10. AF_INET is 2
    // in both.
    EXPECT_EQ(d->sender.family(), ipv6 ? 23 : 2);
  }
}

TEST(UdpSocket, ARangeBindSkipsOccupiedPortsAndFailsPastTheRange) {
  // Two neighbouring ports held by the test.
  int held[2] = {-1, -1};
  int base = 0;
  // Takes any free port, then tries to take the one above it. If that fails, the next attempt
  // closes the first socket and starts over.
  for (int attempt = 0; attempt < 20 && held[1] < 0; ++attempt) {
    if (held[0] >= 0) ::close(held[0]);
    held[0] = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(held[0], reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(held[0], reinterpret_cast<sockaddr*>(&a), &len);
    base = ntohs(a.sin_port);
    // The test needs base + 2 as well: 65533 still gives 65535, while 65534 would go past the last
    // port.
    if (base >= 65534) continue;
    const int next = ::socket(AF_INET, SOCK_DGRAM, 0);
    a.sin_port = htons(static_cast<std::uint16_t>(base + 1));
    if (::bind(next, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) held[1] = next;
    else ::close(next);
  }
  ASSERT_GE(held[1], 0);
  socket_handler h(nullptr);
  smart_pointer<datagrams> d(adopt_new(new datagrams(h)));
  // The range counts the ports after the first: with 2 the bind tries base, base + 1 and base + 2,
  // and only the last is free.
  ASSERT_EQ(d->Bind(net_test::loopback(base), 2), 0);
  EXPECT_EQ(d->GetPort(), base + 2);

  smart_pointer<datagrams> e(adopt_new(new datagrams(h)));
  try {
    // With a range of 1 both candidates are held, so the bind has to throw; the message names the
    // last port tried, base + 1.
    e->Bind(net_test::loopback(base), 1);
    ADD_FAILURE() << "bind over two occupied ports succeeded";
  } catch (simple_exception& failure) {
    EXPECT_NE(std::string(failure.get_message_text()).find("bind() failed for udp_socket, port:range: " +
                                                              std::to_string(base + 1) + ":1"),
              std::string::npos);
  }
  // A failed bind also marks the socket for closing.
  EXPECT_TRUE(e->CloseAndDelete());
  ::close(held[0]);
  ::close(held[1]);
}

}  // namespace
