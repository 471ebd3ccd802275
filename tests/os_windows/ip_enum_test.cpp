// Local addresses against `getent ahosts` for the host name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>

#include "os/windows/ip_enum.h"

namespace {

// Asks the system's own getent for the host name's addresses and expects the enumeration to find
// the same set, then checks how raw socket addresses are read and printed. Both sides are
// collected in sets, because getent repeats an address for each socket type and the order does not
// matter.
std::set<std::string> getent_addresses() {
  // The last byte stays zero, because gethostname need not terminate a name it cuts.
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  std::set<std::string> out;
  if (FILE* pipe = popen(("getent ahosts " + std::string(host)).c_str(), "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
      const std::string text = line;
      out.insert(text.substr(0, text.find_first_of(" \t")));
    }
    pclose(pipe);
  }
  return out;
}

TEST(IpEnum, AppendsTheHostsAddressesAfterWhatTheArrayHeld) {
  windows::ip_enum addresses;
  array<net::address> found;
  // A blank entry goes in first; it must still be at index 0 afterwards, so the new addresses are
  // read from index 1.
  found.add(net::address());
  const int32 count = addresses.enumerate(found);
  const std::set<std::string> expected = getent_addresses();
  ASSERT_FALSE(expected.empty());
  // Without IPv6 addresses for the name the IPv4 ones still count.
  EXPECT_EQ(count, found.get_size());
  ASSERT_GT(count, 1);
  EXPECT_EQ(found[0].family(), 0);
  std::set<std::string> seen;
  for (int i = 1; i < found.get_size(); ++i) {
    // These are the Windows family numbers, 2 for IPv4 and 23 for IPv6, where Linux uses 10.
    EXPECT_TRUE(found[i].family() == 2 || found[i].family() == 23);
    seen.insert(found[i].get_display_number().c_str());
  }
  EXPECT_EQ(seen, expected);
}

TEST(IpEnum, AddressTexts) {
  // A 28-byte IPv6 socket address: the family comes first, low byte leading, and the address fills
  // bytes 8 to 23.
  unsigned char v6[28] = {23, 0};
  v6[8] = 0x20; v6[9] = 0x01; v6[10] = 0x0d; v6[11] = 0xb8; v6[23] = 1;
  EXPECT_STREQ(net::address(v6, 28).get_display_number().c_str(), "2001:db8::1");
  // In the IPv4 form bytes 2 and 3 are the port, here 80, and the address follows in bytes 4 to 7.
  unsigned char v4[16] = {2, 0, 0, 80, 10, 1, 2, 3};
  const net::address a(v4, 16);
  EXPECT_STREQ(a.get_display_number().c_str(), "10.1.2.3");
  EXPECT_EQ(a.m_length, -1);
  unsigned char other[16] = {1, 0};
  EXPECT_EQ(net::address(other, 16).family(), 0);
}

}  // namespace
