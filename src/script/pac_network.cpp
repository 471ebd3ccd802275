// Name lookups of the proxy auto-configuration functions, through the sockets layer's resolver.
#include "script/pac_network.h"

#include <cstring>

#include "net/sockets/net.h"
#include "platform/winsock/winsock.h"

namespace script_pac {
namespace {

resolver current_resolver = system_resolve;
local_address current_local_address = nullptr;

bool is_loopback(const net::address& a) {
  const unsigned char* bytes = a.addr_data();
  if (a.family() == AF_INET_W) return bytes[0] == 127;
  static const unsigned char loopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return a.family() == AF_INET6_W && std::memcmp(bytes, loopback6, 16) == 0;
}

}  // namespace

bool system_resolve(const string& host, net::address& out) {
  if (host.is_empty()) return false;
  // PAC files compare with IPv4 networks; an IPv4 answer is taken first when the name has one.
  if (out.set_address(host)) return true;
  return sockets::net::of_current_thread().convert(out, host, 0, AF_INET6_W) && out.family() == AF_INET6_W;
}

void set_resolver(resolver resolve_function) { current_resolver = resolve_function != nullptr ? resolve_function : system_resolve; }

bool resolve(const string& host, net::address& out) {
  out = net::address();
  return current_resolver(host, out) && out.family() != 0;
}

bool is_in_net(const net::address& host, const net::address& addr, const net::address& mask) {
  return host.is_in_net(addr, mask);
}

void set_local_address(local_address answer) { current_local_address = answer; }

namespace {

string first_interface_address() {
  using namespace winsock;
  const SOCKET probe = socket(AF_INET_W, SOCK_DGRAM_W, 0);
  if (probe == INVALID_SOCKET) return string();
  alignas(SOCKET_ADDRESS_LIST_W) unsigned char buffer[4096];
  unsigned long returned = 0;
  string found;
  if (WSAIoctl(probe, SIO_ADDRESS_LIST_QUERY_W, nullptr, 0, buffer, sizeof buffer, &returned, nullptr, nullptr) == 0) {
    const auto* list = reinterpret_cast<const SOCKET_ADDRESS_LIST_W*>(buffer);
    const SOCKET_ADDRESS_W* entries = list->Address;
    for (int n = 0; n < list->iAddressCount && found.is_empty(); ++n) {
      const net::address address(entries[n].lpSockaddr, entries[n].iSockaddrLength);
      if (address.family() != 0 && !is_loopback(address)) found = address.get_string();
    }
  }
  closesocket(probe);
  return found;
}

}  // namespace

string my_ip_address() {
  if (current_local_address != nullptr) return current_local_address();
  sockets::net& resolver = sockets::net::of_current_thread();
  net::address local;
  if (resolver.get_local_address().has_char() && local.set_address(resolver.get_local_address()) &&
      !is_loopback(local)) {
    return local.get_string();
  }
  // The first address of a network interface that is up, as a PAC file means its own address.
  if (const string found = first_interface_address(); found.has_char()) return found;
  // The host name's own address is a loopback one here (as Debian's hosts file has it): any other
  // address the name has will do.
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
        if (address.family() != 0 && !is_loopback(address)) found = address.get_string();
      }
      FreeAddrInfoW(result);
      if (found.has_char()) return found;
    }
  }
  return "127.0.0.1";
}

}  // namespace script_pac
