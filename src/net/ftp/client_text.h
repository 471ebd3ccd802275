// Small texts the client's sources share: decimal numbers and the text of a socket exception.
#pragma once

#include <cstdio>

#include "net/sockets/transfer_socket_exception.h"
#include "text/string.h"

namespace ftp::text {

inline string decimal(int64 n) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(n));
  return string(digits);
}

inline string of(const ::sockets::transfer_socket_exception& e) {
  string described;
  e.Describe(described);
  return described;
}

}  // namespace ftp::text
