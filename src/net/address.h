// A socket address as the framework keeps it: a 28-byte area holding a sockaddr_in (family 2)
// or sockaddr_in6 (family 23) in the Windows layout, and a length word (28 for IPv6, -1 otherwise);
// and the numeric text forms of IPv4 and IPv6 addresses in both directions.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "object_model/types.h"
#include "text/string.h"

namespace net {

class address {
 public:
  address() = default;
  // Copies 28 bytes for family 23, 16 for family 2; any other family gives the empty address.
  address(const void* sockaddr_bytes, int length);
  // The family as given, no address bytes.
  address(int family, std::uint16_t port);
  // Family 2 from the four address bytes, family 23 from the sixteen.
  static address ipv4(const void* four_bytes, std::uint16_t port);
  static address ipv6(const void* sixteen_bytes, std::uint16_t port);
  // A host-order IPv4 number with a port already in network order.
  static address from_host_number(std::uint32_t ip, std::uint16_t network_port);
  // Sixteen IPv6 bytes with a port already in network order; the length word becomes 28.
  static address from_ipv6_network_port(const void* sixteen_bytes, std::uint16_t network_port);
  // set_address on the text, then the port (a number, "http", "https" or a service name).
  address(const string& host, int port);
  address(const string& host, const string& service);
  // A literal text would otherwise be taken for socket-address bytes: name the string.
  address(const char* text, int port) = delete;

  int family() const;
  std::uint16_t port() const;
  void set_port(std::uint16_t port);
  // An IPv6 literal, else the application's resolver (IPv4 only); false leaves family 0.
  bool set_address(const string& text);
  int sa_len() const;
  // The 4 or 16 address bytes; null without an address.
  const unsigned char* addr_data() const;
  bool is_valid() const;
  // Same address bytes of the same family, ports aside (an IPv4-mapped IPv6 address is not its
  // IPv4 address).
  bool same_host(const address& other) const;
  // Same port and same host.
  bool is_equal(const address& other) const;
  bool operator==(const address& other) const { return this == &other || is_equal(other); }
  // (this & mask) == (network & mask), all three of one family.
  bool is_in_net(const address& network, const address& mask) const;
  // Dotted IPv4 or compressed IPv6 text; empty without an address.
  string get_string() const;
  string get_display_number() const { return get_string(); }

  unsigned char m_bytes[28] = {};
  int32 m_length = -1;
};
static_assert(sizeof(address) == 32, "the address is the socket-address union and a length word");

// Texts of addresses.
string ipv4_to_string(const void* four_bytes);
string ipv6_to_string(const void* sixteen_bytes);
string address_to_string(int family, const void* address_bytes);
// The address bytes of a socket address in the Windows layout; another family throws the plain
// text "unexpected address family".
string sockaddr_to_string(const void* sockaddr_bytes);
string sockaddr_in_to_string(const void* sockaddr_bytes);
string sockaddr_in6_to_string(const void* sockaddr_bytes);
// The first IPv4 address the host-name lookup gives; empty when it fails.
string host_to_string(const string& host);
// The official name of the host; empty when the lookup fails or gives none.
string official_host_name(const string& host);
// The text with its terminator in buffer when it fits (size > its length); else null.
char* inet_ntop(int family, const void* address_bytes, char* buffer, std::size_t size);

// Parsing: strict literals, nothing before or after.
// A port as a URL, a host text or a configuration writes it: decimal digits only (no sign, no
// white space, no other byte), 1 to 65535. False, and port untouched, for anything else.
bool parse_port(std::string_view text, std::uint16_t& port);
bool parse_ipv6(const char* text, unsigned char out[16]);
// Four dot-separated decimal parts of 1 to 3 digits, each at most 255.
bool parse_ipv4_dotted(const char* text, unsigned char out[4]);
// 1 or 0.
int inet_pton(int family, const char* text, void* out);
// Network byte order, 0xffffffff when the text is not in the numbers-and-dots notation
// (a, a.b, a.b.c with hexadecimal and octal parts, or four decimal parts).
std::uint32_t inet_addr(const char* text);
// "0x" hexadecimal, a leading "0" octal, else decimal; stops at the first other character,
// where end (when given) is left. Saturates instead of wrapping.
std::uint64_t parse_inet_number(const char* text, const char** end = nullptr);

}  // namespace net
