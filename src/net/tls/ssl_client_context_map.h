// The pool of idle client TLS contexts by context id and the session-ticket key type: what the
// sockets department keeps for TLS without pulling OpenSSL's headers into everything that
// includes the department.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sockets {

// 16 bytes key name, 16 bytes HMAC-SHA256 secret, 16 bytes AES-128-CBC key.
using ssl_ticket_key = std::array<unsigned char, 48>;

class ssl_client_context;

// Idle client contexts by context id: taking one removes the last returned, under the map's lock.
// Each holds the session of its latest handshake, with the server's certificates, so a map keeps
// at most max_idle of them: returning one more lets the one idle longest go.
class ssl_client_context_map {
public:
  static constexpr std::size_t max_idle = 32;

  ssl_client_context_map() = default;
  ssl_client_context_map(const ssl_client_context_map&) = delete;
  ssl_client_context_map& operator=(const ssl_client_context_map&) = delete;

  // The map of sockets that belong to no session.
  static ssl_client_context_map& process_map();

  // The last idle context of the id, or none.
  std::shared_ptr<ssl_client_context> take(const std::string& id);
  void give_back(const std::string& id, std::shared_ptr<ssl_client_context> context);
  std::size_t idle_count(const std::string& id);
  std::size_t idle_total();
  // Every pooled context loses the map's reference.
  void clear();

private:
  struct idle {
    std::uint64_t returned;
    std::shared_ptr<ssl_client_context> context;
  };
  std::mutex m_mutex;
  std::map<std::string, std::vector<idle>> m_idle;
  std::size_t m_total = 0;
  std::uint64_t m_returns = 0;
};

// A fresh key from the system's random source; false when none could be had.
bool draw_ticket_key(ssl_ticket_key& out);
// The ticket key of the server sockets that belong to no session, drawn once; false (and no
// tickets) when none could be had.
bool process_ticket_key(ssl_ticket_key& out);

}  // namespace sockets
