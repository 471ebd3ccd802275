// Name lookups of the proxy auto-configuration functions, over the Winsock stand-in.
#include "script/pac_network.h"

#include <cstring>

#include "platform/winsock/winsock.h"

namespace script_pac {
namespace {

bool lookup(const string& host, int family, net::address& out) {
  if (host.is_empty() || host.get_length() > 255) return false;
  char16_t wide[256] = {};
  for (strsize i = 0; i < host.get_length(); ++i) {
    const auto byte = static_cast<unsigned char>(host[i]);
    // Host names here are ASCII; anything else is not a name the resolver could answer.
    if (byte == 0 || byte > 127) return false;
    wide[i] = byte;
  }
  ADDRINFOW hints{};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_STREAM_W;
  ADDRINFOW* result = nullptr;
  if (GetAddrInfoW(wide, nullptr, &hints, &result) != 0 || result == nullptr) return false;
  bool found = false;
  for (const ADDRINFOW* a = result; a != nullptr && !found; a = a->ai_next) {
    if (a->ai_family != AF_INET_W && a->ai_family != AF_INET6_W) continue;
    out = net::address(a->ai_addr, static_cast<int>(a->ai_addrlen == 0 ? 28 : a->ai_addrlen));
    found = out.family() != 0;
  }
  FreeAddrInfoW(result);
  return found;
}

resolver current_resolver = system_resolve;

bool is_loopback(const net::address& a) {
  if (a.family() == AF_INET_W) return a.m_bytes[4] == 127;
  static const unsigned char loopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return a.family() == AF_INET6_W && std::memcmp(a.m_bytes + 8, loopback6, 16) == 0;
}

}  // namespace

bool system_resolve(const string& host, net::address& out) {
  // PAC files compare with IPv4 networks; an IPv4 answer is taken first when the name has one.
  return lookup(host, AF_INET_W, out) || lookup(host, AF_UNSPEC_W, out);
}

void set_resolver(resolver resolve_function) { current_resolver = resolve_function != nullptr ? resolve_function : system_resolve; }

bool resolve(const string& host, net::address& out) {
  out = net::address();
  return current_resolver(host, out) && out.family() != 0;
}

bool is_in_net(const net::address& host, const net::address& addr, const net::address& mask) {
  const int family = host.family();
  if (family == 0 || addr.family() != family || mask.family() != family) return false;
  const int offset = family == AF_INET_W ? 4 : 8;
  const int length = family == AF_INET_W ? 4 : 16;
  for (int i = 0; i < length; ++i) {
    const unsigned char m = mask.m_bytes[offset + i];
    if ((host.m_bytes[offset + i] & m) != (addr.m_bytes[offset + i] & m)) return false;
  }
  return true;
}

string my_ip_address() {
  char16_t host[256] = {};
  if (GetHostNameW(host, 256) == 0) {
    ADDRINFOW hints{};
    hints.ai_family = AF_INET_W;
    hints.ai_socktype = SOCK_STREAM_W;
    ADDRINFOW* result = nullptr;
    if (GetAddrInfoW(host, nullptr, &hints, &result) == 0) {
      string found;
      for (const ADDRINFOW* a = result; a != nullptr && found.is_empty(); a = a->ai_next) {
        const net::address address(a->ai_addr, static_cast<int>(a->ai_addrlen == 0 ? 16 : a->ai_addrlen));
        if (address.family() != 0 && !is_loopback(address)) found = address.get_display_number();
      }
      FreeAddrInfoW(result);
      if (found.has_char()) return found;
    }
  }
  return "127.0.0.1";
}

}  // namespace script_pac
