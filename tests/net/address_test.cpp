// Addresses: the IPv6 and IPv4 text forms both ways, the numbers-and-dots notation, the network
// test, equality, the socket-address texts, services and the URL text encoding.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "net/address.h"
#include "net/sockets/net.h"
#include "platform/winsock/winsock.h"

namespace address_test {

// Runs tables of texts and byte patterns through the address parsers, formatters, comparisons and
// lookups. hex_of turns result bytes into lower-case digits, high half first, so 0x0a becomes "0a"
// and a mismatch can be read in the failure message. Several tables mark an input that must be
// refused with a null expected text. One loop serves a whole table, so the expectations stream the
// input to show which row failed. Families appear as the Winsock numbers 2 for IPv4 and 23 for
// IPv6, with 0 for an address that has none.
std::string hex_of(const unsigned char* bytes, int n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

TEST(Ipv6Text, ParsesTheGrammarAndRejectsTheRest) {
  struct row {
    const char* text;
    const char* bytes;  // null: the text is no IPv6 address
  };
  // "::" may stand for a single group, so seven groups and "::" are accepted while eight and "::"
  // are refused. A dotted tail counts as two groups: with five groups and "::" before it one zero
  // group is filled in, and with six groups and "::" nothing is left to fill.
  const row rows[] = {
      {"::", "00000000000000000000000000000000"},
      {"::1", "00000000000000000000000000000001"},
      {"1::", "00010000000000000000000000000000"},
      {"1:2:3:4:5:6:7::", "00010002000300040005000600070000"},
      {"::1:2:3:4:5:6:7", "00000001000200030004000500060007"},
      {"2001:DB8::1", "20010db8000000000000000000000001"},
      {"1:2:3:4:5:6:7:8", "00010002000300040005000600070008"},
      {"::ffff:1.2.3.4", "00000000000000000000ffff01020304"},
      {"::1.2.3.4", "00000000000000000000000001020304"},
      {"1:2:3:4:5::1.2.3.4", "00010002000300040005000001020304"},
      {"1:2:3:4:5:6:255.255.0.9", "000100020003000400050006ffff0009"},
      {":::", nullptr},
      {"1::2::3", nullptr},
      {"1:", nullptr},
      {":1::", nullptr},
      {"abcde::", nullptr},
      {"1:2:3:4:5:6:7:8:9", nullptr},
      {"1:2:3:4:5:6:7:8::", nullptr},
      {"1:2:3:4:5:6:7", nullptr},
      {"::1.2.3.256", nullptr},
      {"::1.2.3", nullptr},
      {"::1.2.3.4.5", nullptr},
      {"::1a.2.3.4", nullptr},
      {"::256.2.3.4", nullptr},
      {"1:2:3:4:5:6:7:1.2.3.4", nullptr},
      {"1:2:3:4:5:6::1.2.3.4", nullptr},
      {"::g", nullptr},
      {"", nullptr},
      {" ::1", nullptr},
      {"::1 ", nullptr},
  };
  for (const row& r : rows) {
    unsigned char out[16] = {};
    const bool ok = net::parse_ipv6(r.text, out);
    EXPECT_EQ(ok, r.bytes != nullptr) << r.text;
    if (ok && r.bytes != nullptr) {
      EXPECT_EQ(hex_of(out, 16), r.bytes) << r.text;
    }
    unsigned char again[16];
    // inet_pton is held to the same grammar and must answer 0, not -1, for a text that is no
    // address; -1 is for an unknown family.
    EXPECT_EQ(net::inet_pton(23, r.text, again), ok ? 1 : 0) << r.text;
  }
}

TEST(Ipv6Text, FormatsTheLongestFirstZeroRunAndEmbeddedIpv4) {
  struct row {
    std::uint16_t groups[8];
    const char* text;
  };
  // The longest run of zero groups becomes "::", and the first of two equally long ones:
  // 1,0,0,2,0,0,3,4 gives "1::2:0:0:3:4". A single zero group is written as 0. The last two groups
  // turn into dotted IPv4 after five zero groups and ffff, or after six zero groups when group
  // seven is not zero, so "::1" stays as it is.
  const row rows[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0}, "::"},
      {{0, 0, 0, 0, 0, 0, 0, 1}, "::1"},
      {{1, 0, 0, 2, 0, 0, 0, 3}, "1:0:0:2::3"},
      {{1, 0, 0, 2, 0, 0, 3, 4}, "1::2:0:0:3:4"},
      {{1, 0, 2, 3, 4, 5, 6, 7}, "1:0:2:3:4:5:6:7"},
      {{0, 0, 0, 0, 0, 0xffff, 0xc000, 0x0201}, "::ffff:192.0.2.1"},
      {{0, 0, 0, 0, 0, 0, 0xc000, 0x0201}, "::192.0.2.1"},
      {{0, 0, 0, 0, 0, 0xffff, 0, 0}, "::ffff:0.0.0.0"},
      {{1, 0, 0, 0, 0, 0, 0, 0}, "1::"},
      {{0xabcd, 0x0ef0, 0, 0, 0, 0, 0, 0x10}, "abcd:ef0::10"},
      {{0, 0, 0, 0, 1, 0, 0, 0}, "::1:0:0:0"},
  };
  for (const row& r : rows) {
    unsigned char bytes[16];
    for (int i = 0; i < 8; ++i) {
      // Network order puts the high byte of each group first, so 0x0ef0 is stored as 0e f0; the
      // cast on the next line keeps the low byte.
      bytes[2 * i] = static_cast<unsigned char>(r.groups[i] >> 8);
      bytes[2 * i + 1] = static_cast<unsigned char>(r.groups[i]);
    }
    EXPECT_STREQ(net::ipv6_to_string(bytes).c_str(), r.text);
  }
  unsigned char parsed[16];
  ASSERT_TRUE(net::parse_ipv6("2001:DB8::1", parsed));
  // The text comes back in lower case although it was parsed from "DB8".
  EXPECT_STREQ(net::ipv6_to_string(parsed).c_str(), "2001:db8::1");
}

TEST(Ipv4Text, DottedPartsAreStrictAndTheOldNotationKeepsItsForms) {
  struct dotted {
    const char* text;
    const char* bytes;
  };
  // The strict form takes exactly four decimal parts of one to three digits, each up to 255. A
  // leading zero does not make a part octal here: "010" is ten, while "0001" has a digit too many.
  for (const dotted& d : {dotted{"1.2.3.4", "01020304"}, dotted{"010.1.1.1", "0a010101"},
                          dotted{"255.255.255.255", "ffffffff"}, dotted{"1..2.3", nullptr}, dotted{"1.2.3", nullptr},
                          dotted{"256.1.1.1", nullptr}, dotted{"1x.2.3.4", nullptr}, dotted{"1.2.3.4x", nullptr},
                          dotted{"0001.2.3.4", nullptr}, dotted{" 1.2.3.4", nullptr}, dotted{"1.2.3.4.5", nullptr}}) {
    unsigned char out[4] = {};
    const bool ok = net::parse_ipv4_dotted(d.text, out);
    EXPECT_EQ(ok, d.bytes != nullptr) << d.text;
    if (ok) {
      EXPECT_EQ(hex_of(out, 4), d.bytes) << d.text;
    }
  }
  struct old {
    const char* text;
    const char* bytes;  // null: all ones
  };
  for (const old& o : {old{"1.2.3.4", "01020304"}, old{"127.1", "7f000001"}, old{"0x7f.1", "7f000001"},
                       old{"010.1.1.1", "0a010101"}, old{"0177.0.1", "7f000001"}, old{"2130706433", "7f000001"},
                       old{"1.2.65535", "0102ffff"}, old{"1.16777215", "01ffffff"}, old{"1.2.3.4.5", nullptr},
                       old{"300.1.1.1", nullptr}, old{"1.16777216", nullptr}, old{"1.2.65536", nullptr},
                       old{"4294967296", nullptr}, old{"", nullptr}, old{"0x", nullptr}, old{"08", nullptr},
                       old{"1.x", nullptr}, old{"99999999999999999999999", nullptr}}) {
    const std::uint32_t ip = net::inet_addr(o.text);
    if (o.bytes == nullptr) {
      EXPECT_EQ(ip, 0xFFFFFFFFu) << o.text;
    } else {
      // The number is in network order, so its bytes in memory are compared; its numeric value
      // would depend on the machine's byte order.
      EXPECT_EQ(hex_of(reinterpret_cast<const unsigned char*>(&ip), 4), o.bytes) << o.text;
    }
  }
  const char* end = nullptr;
  // Reading stops at the first character that is no digit of the base and leaves end pointing
  // there: 0x1F is 31 and "g" remains.
  EXPECT_EQ(net::parse_inet_number("0x1Fg", &end), 31u);
  EXPECT_STREQ(end, "g");
  // The leading 0 selects octal, so 077 gives 63 and the 9 is left over.
  EXPECT_EQ(net::parse_inet_number("0779", &end), 63u);
  EXPECT_STREQ(end, "9");
}

TEST(AddressText, NtopNeedsRoomForTheTerminatorAndSocketAddressesNeedAFamily) {
  const unsigned char v4[4] = {192, 0, 2, 1};
  char buffer[16];
  // A marker, so that the refused call below can be seen to leave the start of the buffer alone.
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(net::inet_ntop(2, v4, buffer, 9), nullptr);  // "192.0.2.1" is 9 characters
  EXPECT_EQ(buffer[0], 'x');
  EXPECT_EQ(net::inet_ntop(2, v4, buffer, 10), buffer);
  EXPECT_STREQ(buffer, "192.0.2.1");
  // Family 17 is neither of the two address families, so the result is null although the buffer
  // has room.
  EXPECT_EQ(net::inet_ntop(17, v4, buffer, sizeof buffer), nullptr);

  const net::address a4 = net::address::ipv4(v4, 80);
  // The initialiser zeroes the bytes it does not name; with the last one set to 1 this is
  // 2001:db8::1.
  unsigned char six[16] = {0x20, 0x01, 0x0d, 0xb8};
  six[15] = 1;
  const net::address a6 = net::address::ipv6(six, 443);
  EXPECT_STREQ(net::sockaddr_to_string(a4.m_bytes).c_str(), "192.0.2.1");
  EXPECT_STREQ(net::sockaddr_to_string(a6.m_bytes).c_str(), "2001:db8::1");
  const net::address none;
  // An address without a family makes sockaddr_to_string throw a C string, whereas
  // address_to_string and address_port_string answer with an empty text.
  EXPECT_THROW(net::sockaddr_to_string(none.m_bytes), const char*);
  EXPECT_STREQ(net::address_to_string(0, v4).c_str(), "");
  sockets::net resolver;
  EXPECT_STREQ(resolver.address_port_string(none).c_str(), "");
  EXPECT_STREQ(resolver.address_port_string(a4).c_str(), "192.0.2.1:80");
  // No brackets go around an IPv6 address here, so the port is what follows the last colon.
  EXPECT_STREQ(resolver.address_port_string(a6).c_str(), "2001:db8::1:443");
}

TEST(Address, LayoutLengthsEqualityAndTheNetworkTest) {
  const unsigned char v4[4] = {10, 1, 2, 3};
  net::address a = net::address::ipv4(v4, 8080);
  // 8080 is 0x1f90. The port sits at offset 2 behind the two family bytes, high byte first, and
  // the IPv4 address follows at offset 4.
  EXPECT_EQ(a.m_bytes[2], 0x1f);
  EXPECT_EQ(a.m_bytes[3], 0x90);
  EXPECT_EQ(a.sa_len(), 16);
  EXPECT_EQ(a.addr_data(), a.m_bytes + 4);
  // from_host_number takes the address in host order but the port in network order, hence the
  // htons. The parentheses around its name keep a function-like macro called htons from being
  // expanded.
  const net::address by_number = net::address::from_host_number(0x0a010203, (winsock::htons)(8080));
  EXPECT_TRUE(a.is_equal(by_number));
  net::address other_port = a;
  other_port.set_port(8081);
  EXPECT_FALSE(a.is_equal(other_port));
  const unsigned char six[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(net::address::from_ipv6_network_port(six, 0).sa_len(), 28);
  // This form records the length in m_length, while address::ipv6 leaves it at -1; sa_len gives 28
  // for both.
  EXPECT_EQ(net::address::from_ipv6_network_port(six, 0).m_length, 28);
  EXPECT_EQ(net::address::ipv6(six, 0).sa_len(), 28);
  EXPECT_EQ(net::address::ipv6(six, 0).m_length, -1);
  net::address empty1, empty2;
  EXPECT_EQ(empty1.sa_len(), 0);
  EXPECT_EQ(empty1.addr_data(), nullptr);
  EXPECT_FALSE(empty1.is_equal(empty2));
  // operator== holds here because both sides are the same object; two separate empty addresses are
  // not equal.
  EXPECT_TRUE(empty1 == empty1);
  EXPECT_FALSE(empty1 == empty2);

  struct row {
    const char* host;
    const char* network;
    const char* mask;
    bool inside;
  };
  // Host, network and mask must be of one family, so an IPv4 host under an IPv6 mask is outside.
  // The mask "ffff:ffff::" keeps the first 32 bits, which is where db8 and db9 differ. An
  // unresolved host is outside even under a mask of zeros, which leaves no bits to compare.
  for (const row& r : {row{"10.1.2.3", "10.0.0.0", "255.0.0.0", true}, row{"192.168.0.1", "10.0.0.0", "255.0.0.0", false},
                       row{"10.1.2.3", "10.0.0.0", "ffff::", false}, row{"2001:db8::5", "2001:db8::", "ffff:ffff::", true},
                       row{"2001:db9::5", "2001:db8::", "ffff:ffff::", false},
                       row{"no-such-host.invalid", "0.0.0.0", "0.0.0.0", false}}) {
    const net::address h(string(r.host), 0), n(string(r.network), 0), m(string(r.mask), 0);
    EXPECT_EQ(h.is_in_net(n, m), r.inside) << r.host << " " << r.network << " " << r.mask;
  }
  net::address resolved;
  EXPECT_TRUE(resolved.set_address("::1"));
  EXPECT_EQ(resolved.family(), 23);
  EXPECT_TRUE(resolved.set_address("127.0.0.1"));
  EXPECT_EQ(resolved.family(), 2);
  EXPECT_FALSE(resolved.set_address("no-such-host.invalid"));
  EXPECT_EQ(resolved.family(), 0);
  EXPECT_STREQ(resolved.get_string().c_str(), "");
}

TEST(Address, SameHostSetsPortsAsideButNotTheFamily) {
  struct row {
    const char* a;
    int a_port;
    const char* b;
    int b_port;
    bool same_host;
  };
  const row rows[] = {
      {"10.1.2.3", 21, "10.1.2.3", 21, true},        {"10.1.2.3", 21, "10.1.2.3", 50000, true},
      {"10.1.2.3", 21, "10.1.2.4", 21, false},       {"2001:db8::5", 21, "2001:db8::5", 990, true},
      {"2001:db8::5", 21, "2001:db8::6", 21, false}, {"::ffff:10.1.2.3", 21, "10.1.2.3", 21, false},
      {"::ffff:10.1.2.3", 21, "::ffff:10.1.2.3", 22, true},
  };
  for (const row& r : rows) {
    const net::address a(string(r.a), r.a_port), b(string(r.b), r.b_port);
    EXPECT_EQ(a.same_host(b), r.same_host) << r.a << " " << r.b;
    EXPECT_EQ(b.same_host(a), r.same_host) << r.b << " " << r.a;
    // Ties the two comparisons together: is_equal is same_host with equal ports.
    EXPECT_EQ(a.is_equal(b), r.same_host && r.a_port == r.b_port) << r.a << " " << r.b;
  }
  const net::address none1, none2;
  EXPECT_FALSE(none1.same_host(none2));
  // With no family there is no host to compare, so an empty address is not even the same host as
  // itself, unlike with operator==.
  EXPECT_FALSE(none1.same_host(none1));
}

TEST(Address, FirstAddressTakesTheLookupsAnswerWithTheGivenPort) {
  struct row {
    const char* host;
    int family;  // asked for; 0 for either
    std::uint16_t port;
    const char* text;  // null: no address
    int answer_family;
  };
  const row rows[] = {
      {"127.0.0.1", 0, 8080, "127.0.0.1", 2},
      {"127.0.0.1", AF_INET_W, 0, "127.0.0.1", 2},
      {"::1", 0, 443, "::1", 23},
      {"::ffff:10.1.2.3", AF_INET6_W, 21, "::ffff:10.1.2.3", 23},
      {"::1", AF_INET_W, 80, nullptr, 0},
      {"127.0.0.1", AF_INET6_W, 80, nullptr, 0},
      {"not-numeric.invalid", 0, 80, nullptr, 0},
  };
  for (const row& r : rows) {
    winsock::addrinfo hints{};
    // Allows numeric hosts only, so no name server is asked and the row with a name fails without
    // a network.
    hints.ai_flags = winsock::AI_NUMERICHOST_W;
    hints.ai_family = r.family;
    const net::address a = sockets::net::first_address(r.host, r.port, hints);
    EXPECT_EQ(a.family(), r.answer_family) << r.host << " " << r.family;
    if (r.text == nullptr) continue;
    EXPECT_STREQ(a.get_string().c_str(), r.text) << r.host;
    EXPECT_EQ(a.port(), r.port) << r.host;
    EXPECT_EQ(a.sa_len(), r.answer_family == 2 ? 16 : 28) << r.host;
  }
}

TEST(NetTexts, SyntaxChecksComparisonAndServices) {
  struct v6 {
    const char* text;
    bool ok;
  };
  for (const v6 r : {v6{"::1", true}, v6{"1:2:3:4:5:6:7:8", true}, v6{"::ffff:1.2.3.4", true}, v6{"1:2", false},
                     v6{"1:2:3:4:5:6:7:8:9", false}, v6{"::1.2.3", false}, v6{"abcde::", false}, v6{"::g", false},
                     v6{"", false}}) {
    EXPECT_EQ(sockets::net::isipv6(r.text), r.ok) << r.text;
  }
  unsigned char a[16] = {}, b[16] = {};
  EXPECT_EQ(sockets::net::compare_ipv6(a, b), 0);
  // Bytes compare as unsigned and from the front: 0x80 at index 3 outweighs 0xff at index 15, so a
  // is the smaller one. Read as signed, 0x80 would be negative and turn the result round.
  b[3] = 0x80;
  a[15] = 0xff;
  EXPECT_EQ(sockets::net::compare_ipv6(a, b), -1);
  EXPECT_EQ(sockets::net::compare_ipv6(b, a), 1);
  EXPECT_TRUE(sockets::net::convert_ipv6("2001:db8::1", a));
  EXPECT_EQ(a[0], 0x20);

  EXPECT_STREQ(sockets::net::port_to_scheme(80).c_str(), "http");
  EXPECT_STREQ(sockets::net::port_to_scheme(443).c_str(), "https");
  EXPECT_STREQ(sockets::net::port_to_scheme(8080).c_str(), "");
  struct port {
    const char* text;
    std::uint16_t number;
  };
  // White space around the digits is allowed on both sides; anything after them is no number.
  for (const port p : {port{"8080", 8080}, port{" 8080 ", 8080}, port{"HTTP", 80}, port{"https", 443},
                       port{"80x", 0}, port{"65536", 0}, port{"ssh", 22}, port{"no-such-service", 0}, port{"", 0}}) {
    // Names match in either case and 0 stands for no port.
    EXPECT_EQ(sockets::net::service_port(p.text), p.number) << p.text;
  }
  // Starts at 1 so that the 0 below shows that a failed lookup clears its output.
  std::uint16_t found = 1;
  EXPECT_FALSE(sockets::net::lookup_service("no-such-service", found));
  EXPECT_EQ(found, 0);
  const net::address with_service(string("127.0.0.1"), string("http"));
  EXPECT_EQ(with_service.port(), 80);
}

// The one port reader of URLs, host texts and proxy settings: what atoi would have read as 0, a
// prefix or a wrapped number is no port.
TEST(PortText, DecimalDigitsFromOneTo65535Only) {
  using namespace std::string_view_literals;
  struct row {
    std::string_view text;
    int port;  // 0: refused
  };
  // 4294967376 is 2^32 + 80 and would pass for port 80 after a 32-bit wrap. The sv suffix keeps
  // the NUL and what follows it in the last text; as a C string it would end after a valid "8".
  const row rows[] = {{"1", 1},       {"80", 80},         {"65535", 65535}, {"08080", 8080}, {"0", 0},
                      {"65536", 0},   {"4294967376", 0},  {"99999999999999999999", 0},       {"", 0},
                      {"80x", 0},     {"+80", 0},         {"-1", 0},        {" 80", 0},      {"80 ", 0},
                      {"0x50", 0},    {"8\0" "80"sv, 0}};
  for (const row& r : rows) {
    // 7 is a marker: a refused text must leave the caller's port as it was, where lookup_service
    // sets it to 0.
    std::uint16_t port = 7;
    EXPECT_EQ(net::parse_port(r.text, port), r.port != 0) << r.text;
    EXPECT_EQ(port, r.port != 0 ? r.port : 7) << r.text;
  }
}

TEST(NetTexts, UrlEncodingRoundTrips) {
  // Escapes work on bytes, so the two UTF-8 bytes of "é" become %C3%A9, in upper-case digits.
  // Decoding below takes lower-case ones such as %2f as well.
  EXPECT_STREQ(sockets::net::rfc1738_encode("a b/é~Z9").c_str(), "a+b%2F%C3%A9%7EZ9");
  EXPECT_STREQ(sockets::net::rfc1738_decode("a+b%2f%C3%A9%7EZ9").c_str(), "a b/é~Z9");
  // A "%" without two hexadecimal digits is kept as it is, at the end too.
  EXPECT_STREQ(sockets::net::rfc1738_decode("100%zz%4").c_str(), "100%zz%4");
  EXPECT_STREQ(sockets::net::rfc1738_decode("%41%").c_str(), "A%");
  std::string all;
  // Starts at 1 because the comparison goes through c_str, which would end at a zero byte.
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  const string encoded = sockets::net::rfc1738_encode(string(all.data(), static_cast<strsize>(all.size())));
  EXPECT_EQ(std::string(sockets::net::rfc1738_decode(encoded).c_str()), all);
  // No "%%" pair here, unlike form decoding; "%00" is a byte of the counted result.
  EXPECT_STREQ(sockets::net::rfc1738_decode("%%41").c_str(), "%A");
  // The decoded text is three bytes long, so the check uses get_length; going by the terminator
  // would stop after "a".
  const string nul = sockets::net::rfc1738_decode("a%00b");
  EXPECT_EQ(std::string(nul.c_str(), static_cast<std::size_t>(nul.get_length())), std::string("a\0b", 3));
  // Letters and digits alone stay; "-", "." and "_" are escaped, unlike url_encode.
  EXPECT_STREQ(sockets::net::rfc1738_encode("a-b.c_d").c_str(), "a%2Db%2Ec%5Fd");
}

}  // namespace address_test
