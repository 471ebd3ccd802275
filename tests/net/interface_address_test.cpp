// The machine's own addresses as a PAC file asks for them (myIpAddress) and as the Winsock
// stand-in lists them (SIO_ADDRESS_LIST_QUERY), checked in network namespaces whose interfaces
// the test sets up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "platform/winsock/winsock.h"
#include "script/pac_network.h"
#include "tests/net/peer.h"
#include "text/string.h"

namespace interface_address_test {

// Each inner test runs in the namespace whose marker is set.
constexpr const char* interfaces_marker = "ZELQ_TEST_NAMESPACE_INTERFACES";
constexpr const char* loopback_marker = "ZELQ_TEST_NAMESPACE_LOOPBACK";

bool inside(const char* marker) { return std::getenv(marker) != nullptr; }

TEST(InterfaceInner, AnInterfaceThatIsUpGivesTheAddressAndLoopbackIsLeftOut) {
  if (!inside(interfaces_marker)) GTEST_SKIP() << "runs in the namespace of InterfaceAddress.*";
  using namespace winsock;
  const SOCKET s = winsock::socket(AF_INET_W, SOCK_DGRAM_W, 0);
  ASSERT_NE(s, INVALID_SOCKET);
  unsigned long needed = 0;
  // Too small a buffer: the room needed comes back.
  unsigned char small[8];
  EXPECT_EQ(WSAIoctl(s, SIO_ADDRESS_LIST_QUERY_W, nullptr, 0, small, sizeof small, &needed, nullptr, nullptr), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  ASSERT_GT(needed, sizeof small);
  alignas(SOCKET_ADDRESS_LIST_W) unsigned char buffer[512];
  ASSERT_EQ(WSAIoctl(s, SIO_ADDRESS_LIST_QUERY_W, nullptr, 0, buffer, sizeof buffer, &needed, nullptr, nullptr), 0);
  const auto* list = reinterpret_cast<const SOCKET_ADDRESS_LIST_W*>(buffer);
  ASSERT_EQ(list->iAddressCount, 2);
  const SOCKET_ADDRESS_W* entries = list->Address;
  std::set<std::string> listed;
  for (int n = 0; n < list->iAddressCount; ++n) {
    listed.insert(::net::address(entries[n].lpSockaddr, entries[n].iSockaddrLength).get_string().c_str());
  }
  EXPECT_EQ(listed, (std::set<std::string>{"192.0.2.2", "198.51.100.9"}));
  // A PAC file's own address is the first one listed.
  EXPECT_EQ(std::string(script_pac::my_ip_address().c_str()),
            ::net::address(entries[0].lpSockaddr, entries[0].iSockaddrLength).get_string().c_str());
  // Other control codes are not offered.
  EXPECT_EQ(WSAIoctl(s, 0x12345678UL, nullptr, 0, buffer, sizeof buffer, &needed, nullptr, nullptr), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEOPNOTSUPP);
  winsock::closesocket(s);
}

TEST(InterfaceInner, WithOnlyLoopbackTheAnswerIsTheLoopbackAddress) {
  if (!inside(loopback_marker)) GTEST_SKIP() << "runs in the namespace of InterfaceAddress.*";
  EXPECT_EQ(std::string(script_pac::my_ip_address().c_str()), "127.0.0.1");
}

TEST(InterfaceAddress, MyIpAddressIsTheFirstAddressOfAnInterfaceThatIsUp) {
  if (inside(interfaces_marker) || inside(loopback_marker)) GTEST_SKIP();
  struct row {
    const char* marker;
    const char* setup;
  };
  // A second interface that is down holds an address that must not be given.
  const row rows[] = {
      {interfaces_marker,
       "ip link set lo up && ip link add down0 type veth peer name down1 && ip addr add 203.0.113.5/24 dev down0 && "
       "ip link add if0 type veth peer name if1 && ip addr add 192.0.2.2/24 dev if0 && "
       "ip addr add 198.51.100.9/24 dev if1 && ip link set if0 up && ip link set if1 up"},
      {loopback_marker, "ip link set lo up"},
  };
  for (const row& r : rows) {
    std::string output;
    const int code = net_test::run_self_in_namespace(r.setup, "InterfaceInner.*", r.marker, &output);
    if (code == -2) GTEST_SKIP() << "network namespaces cannot be made here";
    EXPECT_EQ(code, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
  }
}

}  // namespace interface_address_test
