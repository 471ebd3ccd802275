// Socket addresses in the Windows layout and the numeric texts of IPv4 and IPv6 addresses.
#include "net/address.h"

#include <string>

#include "net/sockets/net.h"
#include "platform/winsock/winsock.h"
#include "text/parse/number_parse.h"

namespace net {
namespace {

// Keeps socket addresses as raw Windows sockaddr bytes and converts them to and from numeric text.
// Constructors and factories fill the byte area; the family at offset 0 then decides how other
// methods read it, with the port at offset 2 in network order, an IPv4 address at offset 4 and an
// IPv6 address at offset 8. Host texts enter through set_address, which tries parse_ipv6 and then
// the thread's resolver; get_string leads back through address_to_string. The free parsers and
// formatters work on plain buffers and need no address object.
constexpr int ipv4_family = 2;
constexpr int ipv6_family = 23;

// The family is stored in the machine's own byte order, unlike the port.
void put_family(unsigned char* bytes, int family) {
  const auto f = static_cast<std::uint16_t>(family);
  std::memcpy(bytes, &f, 2);
}

// High byte first: port 8080 (0x1F90) is stored as 1F 90 whatever the machine's byte order.
void put_port(unsigned char* bytes, std::uint16_t port) {
  bytes[2] = static_cast<unsigned char>(port >> 8);
  bytes[3] = static_cast<unsigned char>(port);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One dotted part: 1 to 3 decimal digits, at most 255; p moves past it.
bool dotted_part(const char*& p, unsigned& value) {
  value = 0;
  int digits = 0;
  while (is_digit(*p)) {
    // A fourth digit fails at once, so value never exceeds 999 and the range test can wait until
    // the end.
    if (++digits > 3) return false;
    value = value * 10 + static_cast<unsigned>(*p++ - '0');
  }
  return digits > 0 && value <= 255;
}

}  // namespace

address::address(const void* sockaddr_bytes, int length) {
  // Two bytes are the least needed to read the family; a refused input leaves the default state,
  // family 0 and all bytes zero.
  if (sockaddr_bytes == nullptr || length < 2) return;
  std::uint16_t family = 0;
  std::memcpy(&family, sockaddr_bytes, 2);
  if (family == ipv6_family && length >= 28) {
    std::memcpy(m_bytes, sockaddr_bytes, 28);
    m_length = 28;
  } else if (family == ipv4_family && length >= 16) {
    std::memcpy(m_bytes, sockaddr_bytes, 16);
  }
}

address::address(int family, std::uint16_t port) {
  put_family(m_bytes, family);
  put_port(m_bytes, port);
}

address address::ipv4(const void* four_bytes, std::uint16_t port) {
  address a(ipv4_family, port);
  std::memcpy(a.m_bytes + 4, four_bytes, 4);
  return a;
}

address address::ipv6(const void* sixteen_bytes, std::uint16_t port) {
  address a(ipv6_family, port);
  std::memcpy(a.m_bytes + 8, sixteen_bytes, 16);
  return a;
}

// The port is copied as it stands because it is already in network order; put_port would swap it
// on a little-endian machine.
address address::from_host_number(std::uint32_t ip, std::uint16_t network_port) {
  address a;
  put_family(a.m_bytes, ipv4_family);
  std::memcpy(a.m_bytes + 2, &network_port, 2);
  // Shifts of 24, 16, 8 and 0 put the top byte first: 0x7F000001 becomes 7F 00 00 01, which is
  // 127.0.0.1.
  for (int i = 0; i < 4; ++i) a.m_bytes[4 + i] = static_cast<unsigned char>(ip >> (24 - 8 * i));
  return a;
}

address address::from_ipv6_network_port(const void* sixteen_bytes, std::uint16_t network_port) {
  address a;
  put_family(a.m_bytes, ipv6_family);
  std::memcpy(a.m_bytes + 2, &network_port, 2);
  std::memcpy(a.m_bytes + 8, sixteen_bytes, 16);
  a.m_length = 28;
  return a;
}

address::address(const string& host, int port) {
  set_address(host);
  set_port(static_cast<std::uint16_t>(port));
}

address::address(const string& host, const string& service) {
  set_address(host);
  set_port(::sockets::net::service_port(service));
}

int address::family() const {
  std::uint16_t family = 0;
  std::memcpy(&family, m_bytes, 2);
  return family;
}

std::uint16_t address::port() const { return static_cast<std::uint16_t>(m_bytes[2] << 8 | m_bytes[3]); }

void address::set_port(std::uint16_t port) { put_port(m_bytes, port); }

// Writes only the family and address bytes, so a port set earlier survives both success and
// failure.
bool address::set_address(const string& text) {
  unsigned char bytes[16];
  if (parse_ipv6(text.c_str(), bytes)) {
    put_family(m_bytes, ipv6_family);
    std::memcpy(m_bytes + 8, bytes, 16);
    return true;
  }
  std::uint32_t ip = 0;
  if (::sockets::net::of_current_thread().convert(ip, text)) {
    put_family(m_bytes, ipv4_family);
    std::memcpy(m_bytes + 4, &ip, 4);
    return true;
  }
  // Family 0 makes is_valid false and addr_data null, so address bytes left from before are no
  // longer read.
  put_family(m_bytes, 0);
  return false;
}

int address::sa_len() const {
  // Several ways of building an IPv6 address leave the length word at -1; the family then supplies
  // the 28.
  if (m_length > 0) return m_length;
  return family() == ipv4_family ? 16 : family() == ipv6_family ? 28 : 0;
}

const unsigned char* address::addr_data() const {
  return family() == ipv4_family ? m_bytes + 4 : family() == ipv6_family ? m_bytes + 8 : nullptr;
}

bool address::is_valid() const { return family() == ipv4_family || family() == ipv6_family; }

bool address::same_host(const address& other) const {
  if (family() != other.family()) return false;
  if (family() == ipv4_family) return std::memcmp(m_bytes + 4, other.m_bytes + 4, 4) == 0;
  if (family() == ipv6_family) return std::memcmp(m_bytes + 8, other.m_bytes + 8, 16) == 0;
  // Two addresses without a known family do not match, even when their bytes are equal.
  return false;
}

bool address::is_equal(const address& other) const { return port() == other.port() && same_host(other); }

bool address::is_in_net(const address& network, const address& mask) const {
  const int f = family();
  if ((f != ipv4_family && f != ipv6_family) || network.family() != f || mask.family() != f) return false;
  const unsigned char* a = addr_data();
  const unsigned char* n = network.addr_data();
  const unsigned char* m = mask.addr_data();
  const int length = f == ipv4_family ? 4 : 16;
  for (int i = 0; i < length; ++i)
    if ((a[i] & m[i]) != (n[i] & m[i])) return false;
  return true;
}

string address::get_string() const { return address_to_string(family(), addr_data()); }

string ipv4_to_string(const void* four_bytes) {
  const auto* b = static_cast<const unsigned char*>(four_bytes);
  std::string text;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) text += '.';
    text += std::to_string(b[i]);
  }
  return string(text);
}

string ipv6_to_string(const void* sixteen_bytes) {
  const auto* b = static_cast<const unsigned char*>(sixteen_bytes);
  std::uint16_t groups[8];
  for (int i = 0; i < 8; ++i) groups[i] = static_cast<std::uint16_t>(b[2 * i] << 8 | b[2 * i + 1]);
  // The longest run of two or more zero groups becomes "::"; the first of equal runs wins.
  int best = -1, best_length = 1;
  // best_length starts at 1, so a single zero group stays "0". In 2001:db8:0:0:1:0:0:1 both runs
  // have length 2 and the first is kept, giving 2001:db8::1:0:0:1.
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && groups[j] == 0) ++j;
    if (j - i > best_length) {
      best = i;
      best_length = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  std::string out;
  // The last four bytes are written dotted when exactly the first six groups are zero, or five
  // followed by ffff. For ::1 the run is seven groups long, so it stays in hexadecimal form.
  if (best == 0 && (best_length == 6 || (best_length == 5 && groups[5] == 0xffff))) {
    out = best_length == 5 ? "::ffff:" : "::";
    out += ipv4_to_string(b + 12).c_str();
    return string(out);
  }
  static const char digits[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      out += "::";
      // The loop's own ++i takes the last step past the run.
      i += best_length - 1;
      continue;
    }
    // After "::" the text already ends in a colon, so none is added.
    if (!out.empty() && out.back() != ':') out += ':';
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const int d = (groups[i] >> shift) & 15;
      // Leading zeros are dropped, but the last digit is written regardless, so a zero group gives
      // "0".
      if (d != 0 || started || shift == 0) {
        out += digits[d];
        started = true;
      }
    }
  }
  return string(out);
}

string address_to_string(int family, const void* address_bytes) {
  if (address_bytes == nullptr) return string();
  if (family == ipv4_family) return ipv4_to_string(address_bytes);
  if (family == ipv6_family) return ipv6_to_string(address_bytes);
  return string();
}

string sockaddr_in_to_string(const void* sockaddr_bytes) {
  return ipv4_to_string(static_cast<const unsigned char*>(sockaddr_bytes) + 4);
}

string sockaddr_in6_to_string(const void* sockaddr_bytes) {
  return ipv6_to_string(static_cast<const unsigned char*>(sockaddr_bytes) + 8);
}

string sockaddr_to_string(const void* sockaddr_bytes) {
  std::uint16_t family = 0;
  std::memcpy(&family, sockaddr_bytes, 2);
  if (family == ipv4_family) return sockaddr_in_to_string(sockaddr_bytes);
  if (family == ipv6_family) return sockaddr_in6_to_string(sockaddr_bytes);
  // The thrown value is a const char*, which a handler for std::exception does not catch.
  throw "unexpected address family";
}

string host_to_string(const string& host) {
  const winsock::hostent* entry = winsock::gethostbyname(host.c_str());
  // The entry belongs to Winsock and a later lookup on the thread may overwrite it; the text is
  // built from it before returning.
  if (entry == nullptr || entry->h_addr_list == nullptr || entry->h_addr_list[0] == nullptr) return string();
  return address_to_string(entry->h_addrtype, entry->h_addr_list[0]);
}

string official_host_name(const string& host) {
  const winsock::hostent* entry = winsock::gethostbyname(host.c_str());
  if (entry == nullptr || entry->h_name == nullptr) return string();
  return entry->h_name;
}

char* inet_ntop(int family, const void* address_bytes, char* buffer, std::size_t size) {
  const string text = address_to_string(family, address_bytes);
  const auto length = static_cast<std::size_t>(text.get_length());
  if (length == 0 || size <= length || buffer == nullptr) return nullptr;
  std::memcpy(buffer, text.c_str(), length + 1);
  return buffer;
}

// Collects groups from left to right and notes in compression the index just after the "::"; the
// groups behind it are moved to the end once the text is read. out is written only on success.
bool parse_ipv6(const char* text, unsigned char out[16]) {
  if (text == nullptr) return false;
  std::uint16_t groups[8] = {};
  int index = 0;
  int compression = -1;
  const char* p = text;
  if (*p == ':') {
    if (p[1] != ':') return false;
    groups[0] = 0;
    index = 1;
    compression = 1;
    p += 2;
  }
  while (*p != '\0') {
    if (index == 8) return false;
    if (*p == ':') {
      // A second "::" would make the number of missing groups ambiguous.
      if (compression >= 0) return false;
      // The "::" takes up one zero group here, so it cannot stand beside eight written groups.
      groups[index++] = 0;
      compression = index;
      ++p;
      continue;
    }
    unsigned value = 0;
    int digits = 0;
    for (int d; digits < 4 && (d = str::hex_digit_value(*p)) >= 0; ++digits, ++p) value = value << 4 | static_cast<unsigned>(d);
    if (*p == '.') {
      // An embedded IPv4 address, only as the last part: the digits just read were decimal.
      if (digits == 0 || index > 6) return false;
      // The digits were read as hexadecimal, so each decimal digit sits in its own four bits:
      // "192" was read as 0x192 and gives 1, 9 and 2, hence 192.
      const unsigned hundreds = value >> 8, tens = value >> 4 & 15, units = value & 15;
      // With every digit at most 9, comparing against 0x255 orders values as decimal would: "256"
      // is 0x256 and fails.
      if (value > 0x255 || tens > 9 || units > 9) return false;
      unsigned char v4[4];
      v4[0] = static_cast<unsigned char>(hundreds * 100 + tens * 10 + units);
      for (int part = 1; part < 4; ++part) {
        if (*p++ != '.') return false;
        unsigned v = 0;
        int n = 0;
        while (is_digit(*p)) {
          v = v * 10 + static_cast<unsigned>(*p++ - '0');
          if (v > 255) return false;
          ++n;
        }
        if (n == 0) return false;
        v4[part] = static_cast<unsigned char>(v);
      }
      if (*p != '\0') return false;
      groups[index++] = static_cast<std::uint16_t>(v4[0] << 8 | v4[1]);
      groups[index++] = static_cast<std::uint16_t>(v4[2] << 8 | v4[3]);
      break;
    }
    if (digits == 0) return false;
    if (*p == ':') {
      ++p;
      // A single colon at the end is refused; in "1::" the second colon is still ahead here, so
      // that text passes.
      if (*p == '\0') return false;
    } else if (*p != '\0') {
      return false;
    }
    groups[index++] = static_cast<std::uint16_t>(value);
  }
  if (compression < 0) {
    if (index != 8) return false;
  } else {
    // For "1::2" compression is 2 and index 3, so the one tail group moves to groups[7] and zeros
    // fill groups 2 to 6. The copy in moved is needed because the old and new places can overlap.
    const int tail = index - compression;
    std::uint16_t moved[8];
    for (int i = 0; i < tail; ++i) moved[i] = groups[compression + i];
    for (int i = compression; i < 8; ++i) groups[i] = 0;
    for (int i = 0; i < tail; ++i) groups[8 - tail + i] = moved[i];
  }
  for (int i = 0; i < 8; ++i) {
    out[2 * i] = static_cast<unsigned char>(groups[i] >> 8);
    out[2 * i + 1] = static_cast<unsigned char>(groups[i]);
  }
  return true;
}

bool parse_ipv4_dotted(const char* text, unsigned char out[4]) {
  if (text == nullptr) return false;
  unsigned char bytes[4];
  const char* p = text;
  for (int part = 0; part < 4; ++part) {
    if (part > 0 && *p++ != '.') return false;
    unsigned value;
    if (!dotted_part(p, value)) return false;
    bytes[part] = static_cast<unsigned char>(value);
  }
  if (*p != '\0') return false;
  // Parts gather in a local array first, so a failed parse leaves out untouched.
  std::memcpy(out, bytes, 4);
  return true;
}

int inet_pton(int family, const char* text, void* out) {
  if (family == ipv4_family) return parse_ipv4_dotted(text, static_cast<unsigned char*>(out)) ? 1 : 0;
  if (family == ipv6_family) return parse_ipv6(text, static_cast<unsigned char*>(out)) ? 1 : 0;
  return 0;
}

std::uint64_t parse_inet_number(const char* text, const char** end) {
  constexpr std::uint64_t ceiling = 0xFFFFFFFFFFull;  // far past any part, so no wrap-around
  std::uint64_t value = 0;
  const char* p = text;
  unsigned base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  } else if (p[0] == '0') {
    // The leading zero is not skipped, so "0" alone still counts as a digit read.
    base = 8;
  }
  for (;; ++p) {
    const int d = str::hex_digit_value(*p);
    if (d < 0 || static_cast<unsigned>(d) >= base) break;
    value = value * base + static_cast<unsigned>(d);
    // The ceiling lies above 0xFFFFFFFF, so a clamped value still fails the range checks in
    // inet_addr.
    if (value > ceiling) value = ceiling;
  }
  if (end != nullptr) *end = p;
  return value;
}

std::uint32_t inet_addr(const char* text) {
  constexpr std::uint32_t none = 0xFFFFFFFFu;
  if (text == nullptr) return none;
  int dots = 0;
  for (const char* p = text; *p != '\0'; ++p) dots += *p == '.';
  if (dots > 3) return none;
  std::uint32_t ip;
  if (dots == 3) {
    unsigned char bytes[4];
    if (!parse_ipv4_dotted(text, bytes)) return none;
    std::memcpy(&ip, bytes, 4);
    return ip;
  }
  // Three entries suffice: texts with three dots returned above, leaving one to three parts.
  std::uint64_t parts[3];
  const char* p = text;
  for (int i = 0; i <= dots; ++i) {
    if (i > 0) ++p;  // the dot
    const char* end;
    parts[i] = parse_inet_number(p, &end);
    // Every part a whole number: "0x" alone, an empty part or trailing letters are no address.
    const bool hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
    // In "08" the octal reading stops at the 8, which is neither a dot nor the end, so the text is
    // refused.
    if (end == p || (hex && end == p + 2) || (*end != '.' && *end != '\0')) return none;
    p = end;
  }
  std::uint64_t host = 0;
  if (dots == 0) {
    if (parts[0] > 0xFFFFFFFFu) return none;
    host = parts[0];
  } else if (dots == 1) {
    if (parts[0] > 255 || parts[1] > 0xFFFFFF) return none;
    // The last part fills the remaining bytes: "127.1" becomes 0x7F000001, that is 127.0.0.1.
    host = parts[0] << 24 | parts[1];
  } else {
    if (parts[0] > 255 || parts[1] > 255 || parts[2] > 0xFFFF) return none;
    host = parts[0] << 24 | parts[1] << 16 | parts[2];
  }
  // Laying the bytes out from the top gives network order in memory on any machine.
  const unsigned char bytes[4] = {static_cast<unsigned char>(host >> 24), static_cast<unsigned char>(host >> 16),
                                  static_cast<unsigned char>(host >> 8), static_cast<unsigned char>(host)};
  std::memcpy(&ip, bytes, 4);
  return ip;
}

bool parse_port(std::string_view text, std::uint16_t& port) {
  if (text.empty()) return false;
  unsigned value = 0;
  for (const char c : text) {
    if (!is_digit(c)) return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Testing after each digit keeps value small enough that a long run of digits cannot overflow
    // it.
    if (value > 65535) return false;
  }
  if (value == 0) return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

}  // namespace net
