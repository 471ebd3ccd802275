// Name resolution over the platform's getaddrinfo and getnameinfo, with the two caches.
#include "net/sockets/net.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "multithreading/thread.h"
#include "net/sockets/engine_clock.h"
#include "platform/kernel/kernel.h"
#include "platform/winsock/winsock.h"
#include "quelm/session.h"
#include "quelm/session_sockets.h"
#include "streams/plain_text_stream_log_line.h"
#include "text/escape.h"
#include "text/str.h"
#include "text/parse/number_parse.h"

namespace sockets {
namespace {

constexpr const char* source_file = "quelm/net/sockets/bsd/basic/sockets_net";

::net::address socket_address_of(int family, const void* bytes) {
  return family == AF_INET6_W ? ::net::address::ipv6(bytes, 0) : ::net::address::ipv4(bytes, 0);
}

}  // namespace

// Follows thread, application, session and socket department, any of which may be absent; a
// missing link leads to the shared resolver below.
net& net::of_current_thread() {
  ::thread* current = get_thread();
  quelm::application* app = current != nullptr ? current->get_app() : nullptr;
  quelm::session* session = app != nullptr ? app->get_session() : nullptr;
  ::sockets::sockets* department = session != nullptr ? session->get_sockets() : nullptr;
  if (department != nullptr) return department->net();
  // Built on the first call that needs it and shared by all threads without a department, with
  // caches separate from those of any session.
  static net process_resolver;
  return process_resolver;
}

bool net::initialize() {
  m_initialized = true;
  return true;
}

bool net::terminate() { return m_initialized; }

// The caches go with the department's finalisation, as they would with the object.
bool net::finalize() {
  // Lookups on other threads may be using the caches, so they are emptied under the same lock.
  std::lock_guard lock(m_mutex);
  m_dns_cache.clear();
  m_reverse_cache.clear();
  return m_initialized;
}

bool net::isipv4(const string& text) {
  const char* p = text.c_str();
  for (int part = 0; part < 4; ++part) {
    if (part > 0 && *p++ != '.') return false;
    int value = 0, digits = 0;
    while (*p >= '0' && *p <= '9') {
      value = value * 10 + (*p++ - '0');
      // Tested after each digit, so value cannot pass 2559 and a long run of digits cannot
      // overflow it.
      if (++digits > 3 || value > 255) return false;
    }
    if (digits == 0) return false;
  }
  return *p == '\0';
}

template <class Map>
void net::trim(Map& cache, std::uint32_t now, std::uint32_t life) {
  // Callers hold m_mutex and call this just before storing, so that there is room for one more
  // entry. Below the limit nothing is removed, not even expired entries.
  if (cache.size() < cache_limit) return;
  for (auto it = cache.begin(); it != cache.end();) {
    // Unsigned subtraction keeps the age right when the millisecond clock wraps: stored at
    // 4294967290 and read at 10, an entry is 16 ms old.
    if (it->second.timeout && now - it->second.time >= life) it = cache.erase(it);
    else ++it;
  }
  // If dropping expired entries was not enough, the oldest go one by one, including those marked
  // as not timing out.
  while (cache.size() >= cache_limit) {
    auto oldest = cache.begin();
    // Compares ages, not stored times, because after a wrap a newer entry can have the smaller
    // time.
    for (auto it = cache.begin(); it != cache.end(); ++it)
      if (now - it->second.time > now - oldest->second.time) oldest = it;
    cache.erase(oldest);
  }
}

std::string net::last_error() const {
  std::lock_guard lock(m_mutex);
  return m_last_error;
}

bool net::convert(std::uint32_t& out, const string& host, int flags) {
  if (host.get_length() == 0) return false;
  const std::string key = host.c_str();
  {
    // Held for the cache check alone and released before getaddrinfo, so a slow lookup does not
    // block other threads. Two threads may therefore look up the same name at once, and the later
    // result replaces the earlier.
    std::lock_guard lock(m_mutex);
    const auto hit = m_dns_cache.find(key);
    if (hit != m_dns_cache.end() &&
        (!hit->second.timeout || clock().milliseconds() - hit->second.time < dns_cache_ms)) {
      // Remembered failures are answered here as well: out stays untouched and the result is
      // false.
      if (hit->second.ok) out = hit->second.address;
      return hit->second.ok;
    }
    ++m_lookups;
  }
  winsock::addrinfo hints{};
  // A dotted address is marked as numeric, so getaddrinfo parses it without asking a name server.
  hints.ai_flags = flags | (isipv4(host) ? winsock::AI_NUMERICHOST_W : 0);
  hints.ai_family = AF_INET_W;
  winsock::addrinfo* found = nullptr;
  const int r = winsock::getaddrinfo(key.c_str(), nullptr, &hints, &found);
  dns_cache_item item;
  item.time = clock().milliseconds();
  if (r != 0) {
    std::lock_guard lock(m_mutex);
    m_last_error = std::string("sockets::net::convert; getaddrinfo Error: ") + winsock::gai_strerror(r);
    {
      plain_text_stream_log_line line(2, "sockets::net::convert", source_file, 310);
      line << m_last_error.c_str();
    }
    // A name that has addresses of the other family only is not a failure to remember.
    if (r == 11004) return false;
    trim(m_dns_cache, item.time, dns_cache_ms);
    // Failures are stored too, so that repeated requests for a bad name do not each go to the
    // platform.
    m_dns_cache[key] = item;
    return false;
  }
  std::vector<std::uint32_t> addresses;
  for (winsock::addrinfo* a = found; a != nullptr; a = a->ai_next) {
    // An IPv4 socket address is 16 bytes long; entries of any other size are passed over.
    if (a->ai_addrlen != 16) continue;
    std::uint32_t ip;
    // The address follows two bytes of family and two of port, and is copied in network order.
    std::memcpy(&ip, a->ai_addr->bytes + 4, 4);
    addresses.push_back(ip);
  }
  winsock::freeaddrinfo(found);
  if (addresses.empty()) return false;
  // Several records: any one of them, spreading connections (a generator per thread).
  std::uint32_t pick = 0;
  platform::random_bytes(&pick, sizeof pick);  // a failed draw takes the first
  // A draw of 7 with three addresses takes index 1. The chosen address is what gets cached, so
  // later hits return the same one.
  item.address = addresses[pick % addresses.size()];
  item.ok = true;
  {
    std::lock_guard lock(m_mutex);
    trim(m_dns_cache, item.time, dns_cache_ms);
    m_dns_cache[key] = item;
  }
  out = item.address;
  return true;
}

bool net::convert(::net::address& out, const string& host, std::uint16_t port, int family) {
  if (host.get_length() == 0) return false;
  // IPv4 requests and dotted texts go through the cached overload. Everything else asks the
  // platform each time, and with family 0 a name may yield either family.
  if (family == AF_INET_W || (family == 0 && isipv4(host))) {
    std::uint32_t ip = 0;
    if (!convert(ip, host)) return false;
    out = ::net::address::ipv4(&ip, port);
    return true;
  }
  winsock::addrinfo hints{};
  hints.ai_family = family;
  {
    std::lock_guard lock(m_mutex);
    ++m_lookups;
  }
  ::net::address found = first_address(host.c_str(), port, hints);
  if (!found.is_valid()) return false;
  out = found;
  return true;
}

// The family must be IPv4 or IPv6, since building the key throws for any other. The lock is
// dropped during getnameinfo and taken again to store the answer.
bool net::reverse(const ::net::address& address, string& host, string& service, int flags) {
  // The flags are part of the key: a numeric answer never stands in for a name, nor the reverse.
  const std::string key = sockaddr_to_string(address) + "/" + std::to_string(flags);
  {
    std::lock_guard lock(m_mutex);
    const auto hit = m_reverse_cache.find(key);
    if (hit != m_reverse_cache.end() &&
        !(hit->second.timeout && clock().milliseconds() - hit->second.time >= reverse_cache_ms)) {
      host = hit->second.host.c_str();
      return hit->second.ok;
    }
    ++m_lookups;
  }
  host = "";
  service = "";
  // 1025 and 32 are the customary NI_MAXHOST and NI_MAXSERV sizes, enough for the longest host and
  // service texts.
  char host_text[1025] = {};
  char service_text[32] = {};
  if (winsock::getnameinfo(address.m_bytes, address.sa_len(), host_text, sizeof host_text,
                           service_text, sizeof service_text, flags) != 0) {
    // Failures are not cached here, unlike in convert, so the next call asks again; host and
    // service are left empty.
    return false;
  }
  host = host_text;
  service = service_text;
  reverse_cache_item item;
  std::memcpy(&item.address, address.m_bytes + 4, 4);
  item.host = host_text;
  item.time = clock().milliseconds();
  item.ok = true;
  std::lock_guard lock(m_mutex);
  trim(m_reverse_cache, item.time, reverse_cache_ms);
  m_reverse_cache[key] = item;
  return true;
}

// Fills the fields behind the local getters. If the host name cannot be read, m_local_resolved
// stays false and the next getter tries again; a failed address conversion alone does not cause a
// retry.
bool net::resolve_local() {
  char name[256] = {};
  if (winsock::gethostname(name, sizeof name) != 0) return false;
  if (convert(m_local_ip, name)) ipv4_numeric_string(m_local_address_text, &m_local_ip);
  // The IPv6 address too, where the name has one, so that the IPv6 getters answer something real.
  ::net::address six;
  // Naming the family keeps this call off the IPv4 branch of convert, so six can receive an IPv6
  // address.
  if (convert(six, name, 0, AF_INET6_W) && six.family() == AF_INET6_W) {
    std::memcpy(m_local_ip6, six.addr_data(), 16);
    ipv6_numeric_string(m_local_address6_text, m_local_ip6);
  }
  m_local_host_name = name;
  m_local_resolved = true;
  return true;
}

// Like the other local getters, resolves on first use and then answers from the stored field. The
// reference points into this object and must not outlive it.
const string& net::get_local_hostname() {
  if (!m_local_resolved) resolve_local();
  return m_local_host_name;
}

// The value is in network order, as convert copied it from the socket address.
std::uint32_t net::get_local_ip() {
  if (!m_local_resolved) resolve_local();
  return m_local_ip;
}

const string& net::get_local_address() {
  if (!m_local_resolved) resolve_local();
  return m_local_address_text;
}

const string& net::get_local_address6() {
  if (!m_local_resolved) resolve_local();
  return m_local_address6_text;
}

const unsigned char* net::get_local_ip6() {
  if (!m_local_resolved) resolve_local();
  return m_local_ip6;
}

bool net::reverse(const ::net::address& address, string& host, int flags) {
  string service;
  return reverse(address, host, service, flags);
}

// Numeric output needs no name lookup; the text comes from getnameinfo and is kept in the reverse
// cache like any other answer.
bool net::ipv4_numeric_string(string& out, const void* four_bytes) {
  return reverse(socket_address_of(AF_INET_W, four_bytes), out, winsock::NI_NUMERICHOST_W);
}

bool net::ipv6_numeric_string(string& out, const void* sixteen_bytes) {
  return reverse(socket_address_of(AF_INET6_W, sixteen_bytes), out, winsock::NI_NUMERICHOST_W);
}

// An address of neither family gives an empty text, which address_port_string passes on without
// adding a port.
string net::sockaddr_numeric_string(const ::net::address& address) {
  string text;
  if (address.family() == AF_INET_W) ipv4_numeric_string(text, address.addr_data());
  else if (address.family() == AF_INET6_W) ipv6_numeric_string(text, address.addr_data());
  return text;
}

string net::address_port_string(const ::net::address& address) {
  string text = sockaddr_numeric_string(address);
  if (text.is_empty()) return text;
  text += ":";
  text += std::to_string(address.port()).c_str();
  return text;
}

// With flags 0, getnameinfo falls back to the numeric address when the host has no name, so the
// result need not be a name. An invalid address gives an empty text.
string net::reverse_address(const ::net::address& address) {
  string host;
  if (address.is_valid()) reverse(address, host, 0);
  return host;
}

string net::reverse_text(const string& text) {
  ::net::address address;
  if (!address.set_address(text)) return string();
  // Only the host is being looked up, so a port given in the text is cleared first.
  address.set_port(0);
  return reverse_address(address);
}

string net::canonical_address_text(const string& text) {
  ::net::address address;
  address.set_address(text);
  return address.get_string();
}

// Checks the shape alone, while convert_ipv6 does the real parsing. Pieces have at most four hex
// digits, so a zone suffix with "%" is refused.
bool net::isipv6(const string& text) {
  int colons = 0, dots = 0, piece = 0;
  for (const char* p = text.c_str();; ++p) {
    const char c = *p;
    if (c == ':' || c == '.' || c == '\0') {
      // Runs of separators count as one, so an empty piece between them is no piece.
      if (piece > 4) return false;
      // Comes after the length test, so the last piece is checked like the others.
      if (c == '\0') break;
      colons += c == ':';
      dots += c == '.';
      piece = 0;
    } else if (str::is_hex_digit(c)) {
      ++piece;
    } else {
      return false;
    }
  }
  return colons >= 2 && colons <= 7 && (dots == 0 || dots == 3);
}

bool net::convert_ipv6(const string& text, unsigned char out[16]) { return ::net::parse_ipv6(text.c_str(), out); }

// The first differing byte decides. With addresses in network order this is also their numeric
// order.
int net::compare_ipv6(const unsigned char* a, const unsigned char* b) {
  for (int i = 0; i < 16; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

std::string net::sockaddr_to_string(const ::net::address& address) {
  // Throws a string literal, so a handler has to catch const char* or everything; catching
  // std::exception will not do.
  if (address.family() != AF_INET_W && address.family() != AF_INET6_W) throw "unexpected address family";
  return address.get_string().c_str();
}

string net::port_to_scheme(int port) {
  if (port == 80) return "http";
  if (port == 443) return "https";
  return string();
}

std::uint16_t net::service_port(const string& text) {
  const string trimmed = text.trimmed();
  const char* p = trimmed.c_str();
  // Text that starts with a digit is treated as a port number and is not tried as a service name.
  // In every branch 0 means no port was found.
  if (*p >= '0' && *p <= '9') {
    std::uint16_t port = 0;
    return ::net::parse_port(p, port) ? port : 0;
  }
  // The two web schemes are answered here, in any letter case, without asking the platform.
  if (str::iequals(trimmed.c_str(), "http")) return 80;
  if (str::iequals(trimmed.c_str(), "https")) return 443;
  std::uint16_t port = 0;
  return lookup_service(trimmed, port) ? port : 0;
}

::net::address net::first_address(const char* host, std::uint16_t port, const winsock::addrinfo& hints) {
  winsock::addrinfo* found = nullptr;
  if (winsock::getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return ::net::address();
  ::net::address address(found->ai_addr->bytes, static_cast<int>(found->ai_addrlen));
  winsock::freeaddrinfo(found);
  // getaddrinfo was given no service, so the port has to be filled in here.
  address.set_port(port);
  return address;
}

bool net::lookup_service(const string& name, std::uint16_t& port) {
  port = 0;
  if (name.is_empty()) return false;
  winsock::addrinfo hints{};
  winsock::addrinfo* found = nullptr;
  if (winsock::getaddrinfo(nullptr, name.c_str(), &hints, &found) != 0 || found == nullptr) return false;
  // The port sits in bytes 2 and 3, high byte first: 1 and 187 give 1 * 256 + 187 = 443. The
  // address part of the entry is ignored.
  port = static_cast<std::uint16_t>(found->ai_addr->bytes[2] << 8 | found->ai_addr->bytes[3]);
  winsock::freeaddrinfo(found);
  return true;
}

string net::rfc1738_encode(const string& text) { return percent_encode(text, percent_rfc1738); }

string net::rfc1738_decode(const string& text) {
  return percent_decode(text.c_str(), text.get_length(), percent_rfc1738_decoding);
}

}  // namespace sockets


