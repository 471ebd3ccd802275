// The SOCKS4 client protocol: the CONNECT request and a parser of the 8-byte reply that takes the
// reply in pieces of any size and leaves the bytes after it to the connection's protocol.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace net {
class address;
}

namespace sockets {

// A user id longer than this does not fit the request area.
constexpr std::size_t socks4_max_userid = 991;

// VN 4, CD 1, port and IPv4 address in network order, the user id and a NUL. Empty when the
// destination is not IPv4 or the user id is too long.
std::string socks4_connect_request(const ::net::address& destination, const std::string& userid);

class socks4_reply_parser {
public:
  // Takes what it needs of the bytes; answers how many it took.
  std::size_t feed(const char* bytes, std::size_t count);
  bool complete() const { return m_have == 8; }
  // The next field to read: 0 version, 1 code, 2 port, 3 address.
  int state() const { return m_have == 0 ? 0 : m_have == 1 ? 1 : m_have < 4 ? 2 : 3; }
  std::uint8_t version() const { return m_reply[0]; }
  std::uint8_t code() const { return m_reply[1]; }
  bool granted() const { return complete() && code() == 90; }
  // Codes 91-93: the server refused or failed.
  bool refused() const { return complete() && code() >= 91 && code() <= 93; }
  void reset() { m_have = 0; }

private:
  unsigned char m_reply[8] = {};
  std::size_t m_have = 0;
};

}  // namespace sockets
