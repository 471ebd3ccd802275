// Both ends of a resolve request.
#include "net/sockets/resolv_socket.h"

#include <array>
#include <cstring>
#include <mutex>

#include "filesystem/file_digest.h"
#include "net/sockets/base_socket_handler.h"
#include "net/sockets/engine_clock.h"
#include "net/sockets/net.h"
#include "net/sockets/socket_log.h"
#include "platform/kernel/kernel.h"
#include "quelm/session.h"
#include "quelm/session_sockets.h"
#include "text/parse/number_text.h"

namespace sockets {

using namespace winsock;

namespace {

// The limit is exclusive: an answer stored at second 1000 is served through second 4599 and looked
// up again from 4600. Stored failures live equally long.
constexpr std::int64_t answer_life_seconds = 3600;

const std::array<unsigned char, 32>& process_secret() {
  static std::array<unsigned char, 32> secret{};
  static std::once_flag made;
  // A throw leaves the once_flag unset, so the exception reaches the caller and the next call
  // tries again. After one success the bytes stay fixed, which lets both ends compute the same
  // proof.
  std::call_once(made, [] {
    if (!platform::secret_random_bytes(secret.data(), secret.size())) {
      // Without randomness no proof can be trusted: a secret nobody can reproduce is never
      // made, so every answer fails instead.
      throw std::runtime_error("no random bytes for the resolver secret");
    }
  });
  return secret;
}

std::string fresh_nonce() {
  unsigned char bytes[16];
  // An empty nonce signals failure; client_line then accepts no proof, and the request ends as
  // failed.
  if (!platform::secret_random_bytes(bytes, sizeof bytes)) return {};
  return str::hex_text(bytes, sizeof bytes, false).c_str();
}

::sockets::sockets* department_of(quelm::application* app) {
  // The result is null without an application, session or sockets department; callers then work
  // without the shared answer cache.
  quelm::session* session = app != nullptr ? app->get_session() : nullptr;
  return session != nullptr ? session->get_sockets() : nullptr;
}


// A strict IPv6 literal: only such a text is converted, never looked up as a name.
bool is_ipv6_literal(const std::string& text) {
  unsigned char bytes[16];
  return net::convert_ipv6(text.c_str(), bytes);
}

}  // namespace

resolv_socket::resolv_socket(base_socket_handler& handler)
    : object(handler.get_app()), base_socket(handler), socket(handler), stream_socket(handler), tcp_socket(handler) {
  SetLineProtocol();
}

// Forward lookup: a non-empty host is what makes OnConnect send a name query. The port is not
// sent; client_line puts it into the address handed to the requester.
resolv_socket::resolv_socket(base_socket_handler& handler, base_socket* requester, const string& host,
                             std::uint16_t port, bool ipv6)
    : object(handler.get_app()),
      base_socket(handler),
      socket(handler),
      stream_socket(handler),
      tcp_socket(handler),
      requester(requester),
      resolve_host(host),
      resolve_port(port),
      resolve_ipv6(ipv6) {
  SetLineProtocol();
}

// Reverse lookup: resolve_host stays empty, which makes OnConnect send gethostbyaddr and lets
// client_line accept a "Name" answer.
resolv_socket::resolv_socket(base_socket_handler& handler, base_socket* requester, std::uint32_t ipv4)
    : object(handler.get_app()),
      base_socket(handler),
      socket(handler),
      stream_socket(handler),
      tcp_socket(handler),
      requester(requester),
      resolve_address(ipv4) {
  SetLineProtocol();
}

resolv_socket::resolv_socket(base_socket_handler& handler, base_socket* requester, const unsigned char (&ipv6)[16])
    : object(handler.get_app()),
      base_socket(handler),
      socket(handler),
      stream_socket(handler),
      tcp_socket(handler),
      requester(requester),
      resolve_ipv6(true) {
  std::memcpy(resolve_address6, ipv6, 16);
  SetLineProtocol();
}

void resolv_socket::split_line(const std::string& line, std::string& key, std::string& value) {
  // Only the first separator splits. "AAAA: ::1" is cut at index 4, giving key "AAAA" and, after
  // the skipped space, value "::1". A line without separator, such as "Cached", is all key with an
  // empty value.
  const std::size_t end = line.find_first_of(" \t:");
  key = line.substr(0, end);
  value.clear();
  if (end == std::string::npos) return;
  std::size_t start = end + 1;
  while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
  value = line.substr(start);
}

std::string resolv_socket::proof_of(const std::string& nonce) {
  const auto& secret = process_secret();
  const std::string digest = ::file::hmac_of("SHA256", secret.data(), secret.size(), nonce.data(), nonce.size());
  return str::hex_text(digest, false).c_str();
}

bool resolv_socket::requester_known() {
  // The counted pointer keeps the object alive even after the handler has dropped it, so being set
  // is not enough: the handler must still list it as resolving or valid before a callback is made.
  return requester.is_set() && (GetHandler().resolving(requester.get()) || GetHandler().valid(requester.get()));
}

void resolv_socket::remember(const std::string& answer) {
  // An answer that came from the cache is not stored again, since that would renew its time and
  // let it outlive its hour. An answer without proof is not stored either.
  if (cached || !m_authenticated) return;
  ::sockets::sockets* owner = department_of(get_app());
  if (owner == nullptr) return;
  std::lock_guard guard(owner->resolve_cache_mutex);
  // Keyed by query kind, then by the text asked for, so IPv4 and IPv6 answers for one host stay
  // apart. An empty answer records a failure. The time map must be written under the same lock,
  // because server_line reads both together.
  owner->resolve_cache[query.c_str()][data.c_str()] = answer;
  owner->resolve_cache_time[query.c_str()][data.c_str()] = clock().seconds();
}

void resolv_socket::OnConnect() {
  if (resolve_host.get_length() > 0) {
    query = resolve_ipv6 ? "gethostbyname2" : "gethostbyname";
    data = resolve_host;
  } else {
    query = "gethostbyaddr";
    data = resolve_ipv6 ? ::net::address_to_string(AF_INET6_W, resolve_address6) : ::net::address_to_string(AF_INET_W, &resolve_address);
  }
  m_nonce = fresh_nonce();
  // The query goes first because server_line takes its first line as the query, for example
  // "gethostbyname localhost", and starts answering at the nonce line.
  const std::string request = std::string(query.c_str()) + " " + data.c_str() + "\nNonce: " + m_nonce + "\n";
  write(request.data(), request.size());
}

// Lines on an accepted connection go to server_line; without this flag OnLine would treat them as
// answers.
void resolv_socket::OnAccept() { server_mode = true; }

void resolv_socket::OnLine(const string& line) {
  std::string key, value;
  split_line(line.c_str(), key, value);
  if (server_mode) server_line(key, value);
  else client_line(key, value);
}

void resolv_socket::fail_unauthenticated() {
  Log("OnLine", 0, "answer from an unauthenticated resolve server ignored", LOG_LEVEL_WARNING);
  // The failure is reported but not remembered. Releasing the requester before closing keeps
  // OnDelete from reporting it a second time.
  if (requester_known()) requester->OnResolveFailed(request_id);
  requester.release();
  SetCloseAndDelete(true);
}

void resolv_socket::client_line(const std::string& key, const std::string& value) {
  // The requester is released once an answer is handled, so later lines, including the closing
  // blank one, are ignored.
  if (!requester.is_set()) return;
  if (!m_authenticated) {
    // The first line must be the proof: it is recomputed here from the nonce this end sent, and
    // any other line ends the request.
    if (key == "Proof" && !m_nonce.empty() && value == proof_of(m_nonce)) m_authenticated = true;
    else fail_unauthenticated();
    return;
  }
  if (key == "Cached") {
    // This line comes before the answer itself, so the flag is set by the time remember() runs.
    cached = true;
  } else if (key == "Failed") {
    if (requester_known()) requester->OnResolveFailed(request_id);
    remember("");
    requester.release();
  } else if (key == "Name" && resolve_host.get_length() == 0) {
    if (requester_known()) requester->OnReverseResolved(request_id, value.c_str());
    remember(value);
    requester.release();
  } else if (key == "A" || key == "AAAA") {
    if (requester_known()) {
      ::net::address answer;
      const int family = key == "A" ? AF_INET_W : AF_INET6_W;
      // Only literal texts are taken: an answer never makes this end look a name up.
      const bool literal = family == AF_INET_W ? net::isipv4(value.c_str()) : is_ipv6_literal(value);
      net numeric;
      if (!literal || !numeric.convert(answer, value.c_str(), resolve_port, family)) {
        // An answer that is no literal of its family still goes to OnResolved, as an all-zero
        // address carrying just the family; 16 and 28 are the sizes of the IPv4 and IPv6 socket
        // addresses.
        unsigned char zero[28] = {};
        zero[0] = static_cast<unsigned char>(family);
        answer = ::net::address(zero, family == AF_INET_W ? 16 : 28);
      }
      requester->OnResolved(request_id, answer);
    }
    remember(value);
    requester.release();
  }
}

void resolv_socket::server_line(const std::string& key, const std::string& value) {
  // An empty query marks the first line: it is only stored, and the work waits for the nonce.
  if (query.get_length() == 0) {
    query = key.c_str();
    data = value.c_str();
    return;
  }
  // Other lines are skipped, as is a further nonce once one is held, so the lookup is not started
  // twice.
  if (key != "Nonce" || !m_nonce.empty()) return;
  m_nonce = value;
  const std::string proof = "Proof: " + proof_of(m_nonce) + "\n";
  // The proof must leave before any answer, because the client gives up on whatever else arrives
  // first.
  write(proof.data(), proof.size());
  std::string answer;
  bool fresh = false;
  if (::sockets::sockets* owner = department_of(get_app())) {
    // The lock covers only this block; the answer is copied out, so writing the reply or starting
    // a lookup does not hold up other requests.
    std::lock_guard guard(owner->resolve_cache_mutex);
    auto kind = owner->resolve_cache.find(query.c_str());
    if (kind != owner->resolve_cache.end()) {
      auto hit = kind->second.find(data.c_str());
      if (hit != kind->second.end() &&
          clock().seconds() - owner->resolve_cache_time[query.c_str()][data.c_str()] < answer_life_seconds) {
        fresh = true;
        answer = hit->second;
      }
    }
  }
  const std::string kind = query.c_str();
  if (fresh && (kind == "gethostbyname" || kind == "gethostbyname2" || kind == "gethostbyaddr")) {
    std::string reply = "Cached\n";
    // An empty cached text stands for a remembered failure, not for an empty name or address.
    if (answer.empty()) reply += "Failed\n\n";
    else if (kind == "gethostbyname") reply += "A: " + answer + "\n\n";
    else if (kind == "gethostbyname2") reply += "AAAA: " + answer + "\n\n";
    else reply += "Name: " + answer + "\n\n";
    write(reply.data(), reply.size());
    SetCloseAndDelete(true);
    return;
  }
  // The lookup may take long: it runs on a thread of its own.
  if (!Detach()) SetCloseAndDelete(true);
}

void resolv_socket::OnDetached() {
  net own;
  ::sockets::sockets* owner = department_of(get_app());
  // The session's resolver is preferred because its own caches outlast this request; the local one
  // serves only when there is no sockets department, and its cache ends with this call.
  net& lookups = owner != nullptr ? owner->net() : own;
  const std::string kind = query.c_str();
  const std::string text = data.c_str();
  std::string reply;
  if (kind == "gethostbyname") {
    std::uint32_t ip = 0;
    if (lookups.convert(ip, data)) reply = "A: " + std::string(::net::address_to_string(AF_INET_W, &ip).c_str()) + "\n";
    else reply = "Failed\n";
  } else if (kind == "gethostbyname2") {
    ::net::address found;
    // The family is checked as well as the result, since the reply is labelled AAAA and the client
    // accepts only an IPv6 literal under that key.
    if (lookups.convert(found, data, 0, AF_INET6_W) && found.family() == AF_INET6_W) {
      reply = "AAAA: " + std::string(found.get_display_number().c_str()) + "\n";
    } else {
      reply = "Failed\n";
    }
  } else if (kind == "gethostbyaddr") {
    ::net::address address;
    string name, service;
    if (net::isipv4(data)) {
      // The text after "Failed:" is only explanatory: split_line makes "Failed" the key, and
      // client_line ignores the value. Port 0 serves because only the address matters here.
      if (!lookups.convert(address, data, 0, AF_INET_W)) reply = "Failed: convert to sockaddr_in failed\n";
      else if (lookups.reverse(address, name, service, 0)) reply = "Name: " + std::string(name.c_str()) + "\n";
      else reply = "Failed: ipv4 reverse lookup of " + text + "\n";
    } else if (is_ipv6_literal(text)) {
      if (!lookups.convert(address, data, 0, AF_INET6_W)) reply = "Failed: convert to sockaddr_in6 failed\n";
      else if (lookups.reverse(address, name, service, 0)) reply = "Name: " + std::string(name.c_str()) + "\n";
      else reply = "Failed: ipv6 reverse lookup of " + text + "\n";
    } else {
      reply = "Failed: malformed address\n";
    }
  } else {
    Log("OnDetached", 0, string("Unknown query type: ") + query, LOG_LEVEL_WARNING);
    reply = "Unknown\n";
  }
  reply += "\n";
  write(reply.data(), reply.size());
  SetCloseAndDelete(true);
}

void resolv_socket::OnDelete() {
  if (!requester.is_set()) return;
  // A requester still held here means the connection ended before an answer was handled, so it is
  // told of the failure instead of waiting on. remember() stores that failure only if the server
  // had proved itself and sent no "Cached" line.
  if (requester_known()) requester->OnResolveFailed(request_id);
  remember("");
  requester.release();
}

}  // namespace sockets
