// The Winsock calls the framework uses: start-up, the host name, name resolution, and the socket
// calls of the socket engine. Addresses come in the Windows layout (family 2 or 23 in the first
// 16-bit word, then the sockaddr_in / sockaddr_in6 bytes), option levels and names are the Windows
// numbers, and the descriptor sets are the Windows sets of 64 sockets. The socket calls live in
// namespace `winsock` because the C library declares the same names globally.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/kernel/win_types.h"

constexpr int AF_UNSPEC_W = 0;
constexpr int AF_INET_W = 2;
constexpr int AF_NETBIOS_W = 17;
constexpr int AF_INET6_W = 23;
constexpr int SOCK_STREAM_W = 1;
constexpr int SOCK_DGRAM_W = 2;
constexpr int IPPROTO_TCP_W = 6;
constexpr int IPPROTO_UDP_W = 17;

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

// Grants the version asked for up to 2.2; 0 on success. The first start also makes writes to a
// reset peer fail with 10058/10054 instead of ending the process (SIGPIPE is ignored).
int WSAStartup(WORD version, WSADATA* data);
int WSACleanup();
// 0 on success, else SOCKET_ERROR (-1) with the WSA error code.
int GetHostNameW(char16_t* name, int length);
// 0 on success, else a WSA error code (11001 host not found, 11004 no data of that family, ...).
int GetAddrInfoW(const char16_t* node, const char16_t* service, const ADDRINFOW* hints, ADDRINFOW** result);
void FreeAddrInfoW(ADDRINFOW* info);

namespace winsock {

using SOCKET = int;
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;
constexpr int FD_SETSIZE_W = 64;

// Windows error codes the engine compares against.
constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAENOPROTOOPT = 10042;
constexpr int WSAEOPNOTSUPP = 10045;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;

// Option levels and names: the Windows numbers, translated by the calls.
constexpr int SOL_SOCKET_W = 0xFFFF;
constexpr int IPPROTO_IP_W = 0;
constexpr int IPPROTO_IPV6_W = 41;
constexpr int SO_DEBUG_W = 0x0001;
constexpr int SO_ACCEPTCONN_W = 0x0002;
constexpr int SO_REUSEADDR_W = 0x0004;
constexpr int SO_KEEPALIVE_W = 0x0008;
constexpr int SO_DONTROUTE_W = 0x0010;
constexpr int SO_BROADCAST_W = 0x0020;
constexpr int SO_LINGER_W = 0x0080;
constexpr int SO_OOBINLINE_W = 0x0100;
constexpr int SO_SNDBUF_W = 0x1001;
constexpr int SO_RCVBUF_W = 0x1002;
constexpr int SO_SNDLOWAT_W = 0x1003;
constexpr int SO_RCVLOWAT_W = 0x1004;
constexpr int SO_SNDTIMEO_W = 0x1005;
constexpr int SO_RCVTIMEO_W = 0x1006;
constexpr int SO_ERROR_W = 0x1007;
constexpr int SO_TYPE_W = 0x1008;
constexpr int IP_OPTIONS_W = 1;
constexpr int IP_HDRINCL_W = 2;
constexpr int IP_TOS_W = 3;
constexpr int IP_TTL_W = 4;
constexpr int IP_MULTICAST_IF_W = 9;
constexpr int IP_MULTICAST_TTL_W = 10;
constexpr int IP_MULTICAST_LOOP_W = 11;
constexpr int IP_ADD_MEMBERSHIP_W = 12;
constexpr int IP_DROP_MEMBERSHIP_W = 13;
constexpr int IP_PKTINFO_W = 19;
constexpr int IPV6_MULTICAST_IF_W = 9;
constexpr int IPV6_MULTICAST_HOPS_W = 10;
constexpr int IPV6_MULTICAST_LOOP_W = 11;
constexpr int IPV6_ADD_MEMBERSHIP_W = 12;
constexpr int IPV6_DROP_MEMBERSHIP_W = 13;
constexpr int TCP_NODELAY_W = 0x0001;
constexpr int SD_RECEIVE = 0;
constexpr int SD_SEND = 1;
constexpr int SD_BOTH = 2;
constexpr long FIONBIO_W = 0x8004667EL;
constexpr long FIONREAD_W = 0x4004667FL;
constexpr unsigned long SIO_ADDRESS_LIST_QUERY_W = 0x48000016UL;
constexpr int MSG_OOB_W = 0x1;
constexpr int MSG_PEEK_W = 0x2;

// The Windows descriptor set: a count and up to 64 sockets. Adding to a full set, or adding a
// socket already present, changes nothing; removing keeps the order of the others.
struct fd_set {
  unsigned int fd_count = 0;
  SOCKET fd_array[FD_SETSIZE_W] = {};

  void add(SOCKET s);
  void remove(SOCKET s);
  bool contains(SOCKET s) const;
  void clear() { fd_count = 0; }
};

struct timeval {
  std::int32_t tv_sec;
  std::int32_t tv_usec;
};

struct linger {
  std::uint16_t l_onoff;
  std::uint16_t l_linger;
};

struct protoent {
  const char* p_name;
  char** p_aliases;
  std::int16_t p_proto;
};

// The calling thread's last Winsock error (shared with GetLastError, as on Windows).
int WSAGetLastError();
// SIGPIPE ignored once per process (done by WSAStartup and the first socket).
void ignore_broken_pipes();
void WSASetLastError(int code);

SOCKET socket(int family, int type, int protocol);
int closesocket(SOCKET s);
int bind(SOCKET s, const void* address, int length);
int listen(SOCKET s, int backlog);
// The peer address in the Windows layout; `length` in: room, out: bytes written.
SOCKET accept(SOCKET s, void* address, int* length);
// A non-blocking connect in progress answers SOCKET_ERROR with 10035.
int connect(SOCKET s, const void* address, int length);
int send(SOCKET s, const char* bytes, int count, int flags);
int recv(SOCKET s, char* bytes, int size, int flags);
int sendto(SOCKET s, const char* bytes, int count, int flags, const void* to, int to_length);
int recvfrom(SOCKET s, char* bytes, int size, int flags, void* from, int* from_length);
// Waits over poll(2) whatever the descriptor numbers: the first argument is ignored, signals do not
// end the wait early, a descriptor that is not open fails the call with 10038, and a failed
// non-blocking connect shows as exception readiness (as on Windows), not as writable.
int select(int ignored, fd_set* read, fd_set* write, fd_set* except, const timeval* timeout);
int shutdown(SOCKET s, int how);
int setsockopt(SOCKET s, int level, int name, const char* value, int length);
int getsockopt(SOCKET s, int level, int name, char* value, int* length);
int ioctlsocket(SOCKET s, long command, unsigned long* argument);

// One address of SIO_ADDRESS_LIST_QUERY's answer, pointing into the same buffer.
struct SOCKET_ADDRESS_W {
  void* lpSockaddr;
  int iSockaddrLength;
};
struct SOCKET_ADDRESS_LIST_W {
  int iAddressCount;
  SOCKET_ADDRESS_W Address[1];
};
// SIO_ADDRESS_LIST_QUERY only: the addresses of the socket's family on the machine's network
// interfaces that are up, loopback ones left out (getifaddrs), in interface order; the list and
// then the addresses in the Windows layout fill `out`. Too small a buffer fails with WSAEFAULT and
// `returned` gives the room needed. Other codes, and overlapped calls, fail with WSAEOPNOTSUPP.
int WSAIoctl(SOCKET s, unsigned long code, const void* in, unsigned long in_size, void* out, unsigned long out_size,
             unsigned long* returned, void* overlapped, void* completion);
int getsockname(SOCKET s, void* address, int* length);
int getpeername(SOCKET s, void* address, int* length);
// /etc/protocols, with tcp (6) and udp (17) known even where that file is missing.
protoent* getprotobyname(const char* name);
int gethostname(char* name, int length);

// Call them as (winsock::htons)(x) where the C library's macros of the same names are visible.
std::uint16_t(htons)(std::uint16_t value);
std::uint16_t(ntohs)(std::uint16_t value);
std::uint32_t(htonl)(std::uint32_t value);
std::uint32_t(ntohl)(std::uint32_t value);

struct addrinfo {
  int ai_flags;
  int ai_family;
  int ai_socktype;
  int ai_protocol;
  std::size_t ai_addrlen;
  char* ai_canonname;
  SOCKADDR_STORAGE_W* ai_addr;
  addrinfo* ai_next;
};
constexpr int AI_PASSIVE_W = 0x1;
constexpr int AI_CANONNAME_W = 0x2;
constexpr int AI_NUMERICHOST_W = 0x4;
constexpr int NI_NUMERICHOST_W = 0x2;
constexpr int NI_NAMEREQD_W = 0x4;
// 0 or a WSA code (11001-11004, 10047 ...); families in the Windows numbers.
int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result);
void freeaddrinfo(addrinfo* info);
int getnameinfo(const void* address, int length, char* host, int host_size, char* service, int service_size,
                int flags);
// The text of a getaddrinfo / getnameinfo code from the two calls above.
const char* gai_strerror(int code);

// IPv4 host entry: the official name (canonical name of the lookup) and the addresses, in storage
// of the calling thread that the thread's next call replaces, as on Windows. Null on failure with
// the WSA code set.
struct hostent {
  char* h_name;
  char** h_aliases;
  std::int16_t h_addrtype;
  std::int16_t h_length;
  char** h_addr_list;
};
hostent* gethostbyname(const char* name);

}  // namespace winsock
