// A socket address as the framework keeps it: a 28-byte area holding a sockaddr_in (family 2)
// or sockaddr_in6 (family 23) in the Windows layout, and a length word (28 for IPv6, -1 otherwise).
#pragma once

#include <cstdint>
#include <cstring>

#include "object_model/types.h"
#include "text/string.h"

namespace net {

class address {
 public:
  address() = default;
  // Copies 28 bytes for family 23, 16 for family 2; any other family gives the empty address.
  address(const void* sockaddr_bytes, int length);

  int family() const;
  std::uint16_t port() const;
  // Dotted IPv4 or RFC 5952 IPv6 text; empty for the empty address.
  string get_display_number() const;

  unsigned char m_bytes[28] = {};
  int32 m_length = -1;
};

}  // namespace net
