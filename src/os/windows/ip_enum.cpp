// Local address enumeration through the Winsock stand-in.
#include "os/windows/ip_enum.h"

#include <cstdio>

#include "object_model/exception/exception.h"
#include "platform/winsock/winsock.h"

namespace windows {
namespace {

// Resolves the machine's host name and collects the addresses found, with a trace on standard
// output. The constructor has to start Winsock before enumerate can use it, and the destructor
// gives that start back. enumerate asks GetAddrInfoW for one address family at a time, lets
// append_pass copy the usable entries into the caller's array and then frees the result list.
void append_pass(const ADDRINFOW* result, array<::net::address>& addresses) {
  int number = 0;
  for (const ADDRINFOW* a = result; a != nullptr; a = a->ai_next, ++number) {
    std::printf("getaddrinfo response %d\n\tFlags: 0x%x\n\tFamily: ", number, a->ai_flags);
    switch (a->ai_family) {
      case AF_UNSPEC_W: std::printf("Unspecified\n"); break;
      case AF_INET_W:
        std::printf("AF_INET (IPv4)\n");
        addresses.add(::net::address(a->ai_addr, static_cast<int>(a->ai_addrlen)));
        break;
      case AF_NETBIOS_W: std::printf("AF_NETBIOS (NetBIOS)\n"); break;
      case AF_INET6_W: {
        std::printf("AF_INET6 (IPv6)\n");
        // A length of 0 or above 28 is taken as 28, the size of an IPv6 socket address.
        const int length = a->ai_addrlen == 0 || a->ai_addrlen > 28 ? 28 : static_cast<int>(a->ai_addrlen);
        addresses.add(::net::address(a->ai_addr, length));
        break;
      }
      default: std::printf("Other %ld\n", static_cast<long>(a->ai_family));
    }
  }
}

}  // namespace

ip_enum::ip_enum(quelm::application* app) : object(app), ::net::ip_enum(app) {
  WSADATA data{};
  if (WSAStartup(0x0101, &data) != 0) throw not_supported_exception(app);
  m_started = true;
  if (data.wVersion != 0x0101) {
    // The destructor does not run when a constructor throws, so the start is undone here.
    WSACleanup();
    m_started = false;
    throw not_supported_exception(app);
  }
}

ip_enum::~ip_enum() {
  if (m_started) WSACleanup();
}

int32 ip_enum::enumerate(array<::net::address>& addresses) {
  char16_t host[256] = {};
  if (GetHostNameW(host, 256) != 0) return 0;
  for (const int family : {AF_INET_W, AF_INET6_W}) {
    ADDRINFOW hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM_W;
    hints.ai_protocol = IPPROTO_TCP_W;
    ADDRINFOW* result = nullptr;
    const int error = GetAddrInfoW(host, nullptr, &hints, &result);
    if (error != 0) {
      std::printf("getaddrinfo failed with error: %d\n", error);
      if (family == AF_INET_W) return 0;
      break;
    }
    std::printf("getaddrinfo returned success\n");
    append_pass(result, addresses);
    FreeAddrInfoW(result);
  }
  // Entries the array held before the call are counted too: two old and three new ones give 5.
  return addresses.get_size();
}

}  // namespace windows
