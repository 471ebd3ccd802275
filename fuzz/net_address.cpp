// Fuzz target: the IPv6 and IPv4 text parsers and printers, against the C library's inet_pton and
// inet_ntop. They must agree, with the two differences the framework's notation has on purpose:
// an IPv4 part may carry leading zeros (read as decimal), which the C library refuses. Every
// parsed address prints and parses back to the same bytes, and the numbers-and-dots reader
// agrees with the dotted one on four-part texts.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "net/address.h"

using fuzz_support::require;

namespace {

// A dotted IPv4 part of two or more digits that starts with "0".
bool has_leading_zero_part(const std::string& text) {
  const std::size_t dot = text.find('.');
  if (dot == std::string::npos) return false;
  std::size_t start = text.find_last_of(':', dot);
  start = start == std::string::npos ? 0 : start + 1;
  for (std::size_t i = start; i < text.size();) {
    std::size_t end = text.find('.', i);
    if (end == std::string::npos) end = text.size();
    if (end - i >= 2 && text[i] == '0') return true;
    i = end + 1;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (text.find('\0') != std::string::npos) return 0;

  unsigned char ours[16] = {}, theirs[16] = {};
  const bool ours6 = net::parse_ipv6(text.c_str(), ours);
  const bool theirs6 = ::inet_pton(AF_INET6, text.c_str(), theirs) == 1;
  if (theirs6) {
    require(ours6);
    require(std::memcmp(ours, theirs, 16) == 0);
  } else if (ours6) {
    require(has_leading_zero_part(text));
  }
  if (ours6) {
    const string printed = net::ipv6_to_string(ours);
    char expected[INET6_ADDRSTRLEN];
    require(::inet_ntop(AF_INET6, ours, expected, sizeof expected) != nullptr);
    require(std::strcmp(printed.c_str(), expected) == 0);
    unsigned char again[16];
    require(net::parse_ipv6(printed.c_str(), again) && std::memcmp(again, ours, 16) == 0);
  }

  unsigned char ours4[4] = {}, theirs4[4] = {};
  const bool dotted = net::parse_ipv4_dotted(text.c_str(), ours4);
  const bool theirs_dotted = ::inet_pton(AF_INET, text.c_str(), theirs4) == 1;
  if (theirs_dotted) {
    require(dotted && std::memcmp(ours4, theirs4, 4) == 0);
  } else if (dotted) {
    require(has_leading_zero_part(text));
  }
  if (dotted) {
    char expected[INET_ADDRSTRLEN];
    require(::inet_ntop(AF_INET, ours4, expected, sizeof expected) != nullptr);
    require(std::strcmp(net::ipv4_to_string(ours4).c_str(), expected) == 0);
    std::uint32_t old = net::inet_addr(text.c_str());
    require(std::memcmp(&old, ours4, 4) == 0);
  }
  (void)net::inet_addr(text.c_str());

  // Any sixteen bytes print as the C library prints them.
  if (size >= 16) {
    char expected[INET6_ADDRSTRLEN];
    require(::inet_ntop(AF_INET6, data, expected, sizeof expected) != nullptr);
    require(std::strcmp(net::ipv6_to_string(data).c_str(), expected) == 0);
  }
  return 0;
}
