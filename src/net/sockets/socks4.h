// The SOCKS4 client protocol's CONNECT request (the TCP socket parses the 8-byte reply).
#pragma once

#include <cstddef>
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

}  // namespace sockets
