// The machine's own addresses: the host name resolved once for IPv4 and once for IPv6.
#pragma once

#include "net/ip_enum.h"

namespace windows {

class ip_enum : virtual public ::net::ip_enum {
 public:
  // not_supported_exception when Winsock 1.1 cannot be had.
  explicit ip_enum(quelm::application* app = nullptr);
  ~ip_enum() override;

  // Appends every address of both passes (no sorting, no de-duplication) and answers the array's
  // count; 0 when the host name or the IPv4 pass fails. A host name without IPv6 addresses is
  // no failure: the IPv4 addresses are counted.
  int32 enumerate(array<::net::address>& addresses) override;

 private:
  bool m_started = false;
};

}  // namespace windows
