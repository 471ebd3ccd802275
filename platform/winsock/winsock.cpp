// Winsock start-up, host name and resolution over gethostname(2) and getaddrinfo(3).
#include "platform/winsock/winsock.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <mutex>
#include <cstring>
#include <string>

#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_text.h"
#include "platform/kernel/kernel_utf16.h"

namespace {

std::atomic<int> g_started{0};

int wsa_error_of(int gai) {
  switch (gai) {
    case EAI_NONAME: return 11001;       // WSAHOST_NOT_FOUND
    case EAI_AGAIN: return 11002;        // WSATRY_AGAIN
    case EAI_FAIL: return 11003;         // WSANO_RECOVERY
    case EAI_NODATA: return 11004;       // WSANO_DATA
    case EAI_ADDRFAMILY: return 11004;
    case EAI_FAMILY: return 10047;       // WSAEAFNOSUPPORT
    case EAI_MEMORY: return 8;           // WSA_NOT_ENOUGH_MEMORY
    case EAI_SOCKTYPE: return 10044;     // WSAESOCKTNOSUPPORT
    default: return 11003;
  }
}

int to_linux_family(int family) {
  return family == AF_INET6_W ? AF_INET6 : family == AF_INET_W ? AF_INET : family == AF_UNSPEC_W ? AF_UNSPEC : -1;
}

}  // namespace

namespace winsock {

// Windows has no SIGPIPE: a send to a reset peer fails with a code. Every send of ours passes
// MSG_NOSIGNAL; the signal is ignored too because libraries (OpenSSL's socket BIO) write without it.
void ignore_broken_pipes() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

}  // namespace winsock

int WSAStartup(WORD version, WSADATA* data) {
  if (data == nullptr) return 10014;  // WSAEFAULT
  std::memset(data, 0, sizeof *data);
  const WORD highest = 0x0202;
  data->wVersion = (version & 0xFF) > 2 ? highest : version;
  data->wHighVersion = highest;
  std::strcpy(data->szDescription, "WinSock 2.0");
  std::strcpy(data->szSystemStatus, "Running");
  ++g_started;
  winsock::ignore_broken_pipes();
  return 0;
}

int WSACleanup() {
  if (g_started <= 0) return -1;
  --g_started;
  return 0;
}

int GetHostNameW(char16_t* name, int length) {
  char buffer[256] = {};
  if (name == nullptr || length <= 0 || gethostname(buffer, sizeof buffer - 1) != 0) return -1;
  const std::u16string wide = platform::utf16_of_utf8(std::string(buffer));
  if (static_cast<int>(wide.size()) >= length) return -1;
  std::memcpy(name, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
  return 0;
}

int GetAddrInfoW(const char16_t* node, const char16_t* service, const ADDRINFOW* hints, ADDRINFOW** result) {
  if (result == nullptr) return 10014;
  *result = nullptr;
  addrinfo linux_hints{};
  if (hints != nullptr) {
    linux_hints.ai_flags = hints->ai_flags & (AI_PASSIVE | AI_CANONNAME | AI_NUMERICHOST);
    linux_hints.ai_family = to_linux_family(hints->ai_family);
    if (linux_hints.ai_family < 0) return 10047;
    linux_hints.ai_socktype = hints->ai_socktype;
    linux_hints.ai_protocol = hints->ai_protocol;
  }
  const std::string host = node != nullptr ? platform::utf8_of_utf16(node) : std::string();
  const std::string port = service != nullptr ? platform::utf8_of_utf16(service) : std::string();
  addrinfo* found = nullptr;
  const int r = getaddrinfo(node != nullptr ? host.c_str() : nullptr, service != nullptr ? port.c_str() : nullptr,
                            hints != nullptr ? &linux_hints : nullptr, &found);
  if (r != 0) return wsa_error_of(r);
  ADDRINFOW** tail = result;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
    auto* out = new ADDRINFOW{};
    out->ai_flags = a->ai_flags;
    out->ai_family = a->ai_family == AF_INET6 ? AF_INET6_W : AF_INET_W;
    out->ai_socktype = a->ai_socktype;
    out->ai_protocol = a->ai_protocol;
    out->ai_addr = new SOCKADDR_STORAGE_W{};
    out->ai_addrlen = std::min<std::size_t>(a->ai_addrlen, sizeof(SOCKADDR_STORAGE_W));
    std::memcpy(out->ai_addr->bytes, a->ai_addr, out->ai_addrlen);
    const std::uint16_t family = static_cast<std::uint16_t>(out->ai_family);
    std::memcpy(out->ai_addr->bytes, &family, 2);
    *tail = out;
    tail = &out->ai_next;
  }
  freeaddrinfo(found);
  return 0;
}

void FreeAddrInfoW(ADDRINFOW* info) {
  while (info != nullptr) {
    ADDRINFOW* next = info->ai_next;
    delete info->ai_addr;
    delete[] info->ai_canonname;
    delete info;
    info = next;
  }
}
