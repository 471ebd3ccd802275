// An application's synchronous name resolution: host texts to IPv4 addresses with a five-minute
// cache, socket addresses to names with a 1771-second cache, and the local host's name and
// address; and the numeric and service texts that go with them. The caches are locked only while they are read or written, never across a lookup.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "net/address.h"
#include "text/string.h"

namespace winsock {
struct addrinfo;
}

namespace sockets {

class net {
public:
  struct dns_cache_item {
    std::uint32_t address = 0;  // network byte order
    std::uint32_t time = 0;     // monotonic milliseconds when stored
    bool ok = false;
    bool timeout = true;
  };
  struct reverse_cache_item {
    std::uint32_t address = 0;
    std::string host;
    std::uint32_t time = 0;
    bool ok = false;
    bool timeout = true;
  };

  static constexpr std::uint32_t dns_cache_ms = 300000;
  static constexpr std::uint32_t reverse_cache_ms = 1771000;
  // Beyond this many entries the expired ones go, then the oldest.
  static constexpr std::size_t cache_limit = 4096;

  virtual ~net() = default;
  // The resolver of the calling thread's session, or the process's own where the thread belongs to
  // no started session.
  static net& of_current_thread();
  virtual bool initialize();
  virtual bool terminate();
  virtual bool finalize();

  // The IPv4 address (network byte order) of a dotted literal or a host name.
  bool convert(std::uint32_t& out, const string& host, int flags = 0);
  // An IPv4 or IPv6 address (literal or name) with the port, either family when `family` is 0.
  bool convert(::net::address& out, const string& host, std::uint16_t port, int family = 0);
  // Name (or numeric text with NI_NUMERICHOST_W) and service of a socket address.
  bool reverse(const ::net::address& address, string& host, string& service, int flags = 0);
  bool reverse(const ::net::address& address, string& host, int flags = 0);
  // Numeric texts through the reverse lookup with the numeric-host flag.
  bool ipv4_numeric_string(string& out, const void* four_bytes);
  bool ipv6_numeric_string(string& out, const void* sixteen_bytes);
  // Families 2 and 23; empty for others.
  string sockaddr_numeric_string(const ::net::address& address);
  // "address:port", IPv6 unbracketed; empty without an address.
  string address_port_string(const ::net::address& address);
  // The host name of an address, "" when it has none.
  string reverse_address(const ::net::address& address);
  // The host name of an address text or of a host name's IPv4 address.
  string reverse_text(const string& text);
  // The numeric text of an address text or of a host name's IPv4 address.
  string canonical_address_text(const string& text);
  bool resolve_local();
  const string& get_local_hostname();
  std::uint32_t get_local_ip();
  const string& get_local_address();
  const string& get_local_address6();
  const unsigned char* get_local_ip6();

  // Dotted decimal a.b.c.d, each part 0-255, nothing before or after.
  static bool isipv4(const string& text);
  // Two to seven ":", none or three ".", every piece 1 to 4 hexadecimal digits.
  static bool isipv6(const string& text);
  static bool convert_ipv6(const string& text, unsigned char out[16]);
  // -1, 0 or 1, bytes compared as unsigned from the first.
  static int compare_ipv6(const unsigned char* a, const unsigned char* b);
  // Numeric text of the address without port, as the reverse cache keys it.
  static std::string sockaddr_to_string(const ::net::address& address);
  // "http" for 80, "https" for 443, else empty.
  static string port_to_scheme(int port);
  // Digits (white space around them allowed), "http", "https" in any case, or a service name;
  // 0 when none of them.
  static std::uint16_t service_port(const string& text);
  static bool lookup_service(const string& name, std::uint16_t& port);
  // The first address getaddrinfo gives for the host under the hints, with the port (host order);
  // the empty address when it gives none. No cache, no count.
  static ::net::address first_address(const char* host, std::uint16_t port, const winsock::addrinfo& hints);
  // Letters and digits kept, space as "+", every other byte as "%XX".
  static string rfc1738_encode(const string& text);
  static string rfc1738_decode(const string& text);


  const string& local_host_name() const { return m_local_host_name; }
  std::uint32_t local_ip() const { return m_local_ip; }
  const string& local_address_text() const { return m_local_address_text; }
  bool is_local_resolved() const { return m_local_resolved; }
  bool is_initialized() const { return m_initialized; }
  // getaddrinfo and getnameinfo calls made so far (each cache miss makes one).
  std::uint64_t lookups() const { return m_lookups; }
  // The last lookup failure text, as traced.
  std::string last_error() const;

private:
  template <class Map>
  static void trim(Map& cache, std::uint32_t now, std::uint32_t life);

  string m_local_host_name;
  std::uint32_t m_local_ip = 0;
  string m_local_address_text;
  string m_local_address6_text;
  unsigned char m_local_ip6[16] = {};
  bool m_local_resolved = false;
  bool m_initialized = false;
  mutable std::mutex m_mutex;
  std::map<std::string, dns_cache_item> m_dns_cache;
  std::map<std::string, reverse_cache_item> m_reverse_cache;
  std::uint64_t m_lookups = 0;
  std::string m_last_error;
};

}  // namespace sockets
