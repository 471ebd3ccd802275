// Name lookups for the PAC tests: literals and "localhost" only, so that no test reaches past the
// machine, as a network namespace without interfaces would answer.
#pragma once

#include <arpa/inet.h>

#include "script/pac_network.h"

inline bool loopback_only_resolve(const string& host, net::address& out) {
  unsigned char bytes[16];
  const bool literal = inet_pton(AF_INET, host.c_str(), bytes) == 1 || inet_pton(AF_INET6, host.c_str(), bytes) == 1;
  if (!literal && !(host == "localhost")) return false;
  return script_pac::system_resolve(host, out);
}

// Installs the loopback-only lookup for the length of a test.
struct loopback_resolver {
  loopback_resolver() { script_pac::set_resolver(loopback_only_resolve); }
  ~loopback_resolver() { script_pac::set_resolver(nullptr); }
};
