// The Winsock calls the framework's address enumeration uses: start-up, the host name and name
// resolution. Addresses come in the Windows layout (family 2 or 23 in the first 16-bit word).
#pragma once

#include <cstddef>

#include "platform/kernel/win_types.h"

constexpr int AF_UNSPEC_W = 0;
constexpr int AF_INET_W = 2;
constexpr int AF_NETBIOS_W = 17;
constexpr int AF_INET6_W = 23;
constexpr int SOCK_STREAM_W = 1;
constexpr int IPPROTO_TCP_W = 6;

struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
  char szDescription[257];
  char szSystemStatus[129];
};

// A sockaddr_in (16 bytes) or sockaddr_in6 (28 bytes) in the Windows layout.
struct SOCKADDR_STORAGE_W {
  unsigned char bytes[28];
};

struct ADDRINFOW {
  int ai_flags;
  int ai_family;
  int ai_socktype;
  int ai_protocol;
  std::size_t ai_addrlen;
  char16_t* ai_canonname;
  SOCKADDR_STORAGE_W* ai_addr;
  ADDRINFOW* ai_next;
};

// Grants the version asked for up to 2.2; 0 on success.
int WSAStartup(WORD version, WSADATA* data);
int WSACleanup();
// 0 on success, else SOCKET_ERROR (-1) with the WSA error code.
int GetHostNameW(char16_t* name, int length);
// 0 on success, else a WSA error code (11001 host not found, 11004 no data of that family, ...).
int GetAddrInfoW(const char16_t* node, const char16_t* service, const ADDRINFOW* hints, ADDRINFOW** result);
void FreeAddrInfoW(ADDRINFOW* info);
