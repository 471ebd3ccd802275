// Name resolution over the platform's getaddrinfo and getnameinfo, with the two caches.
#include "net/sockets/net.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include "net/sockets/engine_clock.h"
#include "platform/winsock/winsock.h"

namespace sockets {

bool net::initialize() {
  m_initialized = true;
  return true;
}

bool net::terminate() { return true; }

bool net::finalize() {
  std::lock_guard lock(m_mutex);
  m_dns_cache.clear();
  m_reverse_cache.clear();
  return true;
}

bool net::isipv4(const string& text) {
  const char* p = text.c_str();
  for (int part = 0; part < 4; ++part) {
    if (part > 0 && *p++ != '.') return false;
    int value = 0, digits = 0;
    while (*p >= '0' && *p <= '9') {
      value = value * 10 + (*p++ - '0');
      if (++digits > 3 || value > 255) return false;
    }
    if (digits == 0) return false;
  }
  return *p == '\0';
}

std::string net::sockaddr_to_string(const ::net::address& address) {
  if (address.family() != AF_INET_W && address.family() != AF_INET6_W) throw std::runtime_error("unexpected address family");
  return address.get_display_number().c_str();
}

template <class Map>
void net::trim(Map& cache, std::uint32_t now, std::uint32_t life) {
  if (cache.size() < cache_limit) return;
  for (auto it = cache.begin(); it != cache.end();) {
    if (it->second.timeout && now - it->second.time >= life) it = cache.erase(it);
    else ++it;
  }
  while (cache.size() >= cache_limit) {
    auto oldest = cache.begin();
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
    std::lock_guard lock(m_mutex);
    const auto hit = m_dns_cache.find(key);
    if (hit != m_dns_cache.end() &&
        (!hit->second.timeout || clock().milliseconds() - hit->second.time < dns_cache_ms)) {
      if (hit->second.ok) out = hit->second.address;
      return hit->second.ok;
    }
    ++m_lookups;
  }
  winsock::addrinfo hints{};
  hints.ai_flags = flags | (isipv4(host) ? winsock::AI_NUMERICHOST_W : 0);
  hints.ai_family = AF_INET_W;
  winsock::addrinfo* found = nullptr;
  const int r = winsock::getaddrinfo(key.c_str(), nullptr, &hints, &found);
  dns_cache_item item;
  item.time = clock().milliseconds();
  if (r != 0) {
    std::lock_guard lock(m_mutex);
    m_last_error = std::string("sockets::net::convert; getaddrinfo Error: ") + winsock::gai_strerror(r);
    trim(m_dns_cache, item.time, dns_cache_ms);
    m_dns_cache[key] = item;
    return false;
  }
  std::vector<std::uint32_t> addresses;
  for (winsock::addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_addrlen != 16) continue;
    std::uint32_t ip;
    std::memcpy(&ip, a->ai_addr->bytes + 4, 4);
    addresses.push_back(ip);
  }
  winsock::freeaddrinfo(found);
  if (addresses.empty()) return false;
  // Several records: any one of them, spreading connections (a generator per thread).
  thread_local std::minstd_rand random(std::random_device{}());
  item.address = addresses[random() % addresses.size()];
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
  if (family == AF_INET_W || (family == 0 && isipv4(host))) {
    std::uint32_t ip = 0;
    if (!convert(ip, host)) return false;
    unsigned char bytes[16] = {AF_INET_W, 0, static_cast<unsigned char>(port >> 8), static_cast<unsigned char>(port)};
    std::memcpy(bytes + 4, &ip, 4);
    out = ::net::address(bytes, 16);
    return true;
  }
  winsock::addrinfo hints{};
  hints.ai_family = family;
  winsock::addrinfo* found = nullptr;
  {
    std::lock_guard lock(m_mutex);
    ++m_lookups;
  }
  if (winsock::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
  out = ::net::address(found->ai_addr->bytes, static_cast<int>(found->ai_addrlen));
  winsock::freeaddrinfo(found);
  out.m_bytes[2] = static_cast<unsigned char>(port >> 8);
  out.m_bytes[3] = static_cast<unsigned char>(port);
  return true;
}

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
  char host_text[1025] = {};
  char service_text[32] = {};
  if (winsock::getnameinfo(address.m_bytes, address.family() == AF_INET6_W ? 28 : 16, host_text, sizeof host_text,
                           service_text, sizeof service_text, flags) != 0) {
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

bool net::resolve_local() {
  char name[256] = {};
  if (winsock::gethostname(name, sizeof name) != 0) return false;
  if (convert(m_local_ip, name)) {
    unsigned char bytes[16] = {AF_INET_W};
    std::memcpy(bytes + 4, &m_local_ip, 4);
    string service;
    reverse(::net::address(bytes, 16), m_local_address_text, service, winsock::NI_NUMERICHOST_W);
  }
  m_local_host_name = name;
  m_local_resolved = true;
  return true;
}

}  // namespace sockets
