// Fuzz target: the reader of "proxy.xml", its plain "host:port" form and its XML rules, for an
// IPv4 and an IPv6 host. Nothing is looked up or fetched: rules name their networks in numbers,
// and a script's URL is only handed back. A decision that is not direct names a server.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "net/address.h"
#include "net/http/http_system.h"

using fuzz_support::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const string text(input.substr(0, input.find('\0')).c_str());
  static const ::net::address hosts[] = {::net::address(string("10.1.2.3"), 0), ::net::address(string("::1"), 0)};
  for (const ::net::address& host : hosts) {
    http::system::proxy decision;
    const string pac = http::parse_proxy_config(text, host, decision);
    if (!decision.direct) require(decision.server.has_char());
    require(pac.get_length() <= text.get_length());
  }
  return 0;
}
