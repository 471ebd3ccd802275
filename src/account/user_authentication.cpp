// Sign-in answers kept per login, for a short time and for the credentials that earned them.
#include "account/user_authentication.h"

#include <openssl/crypto.h>

#include <array>

#include "filesystem/file_digest.h"
#include "net/sockets/engine_clock.h"
#include "platform/kernel/kernel.h"

namespace vantorp {

template <std::uint32_t LIFETIME_MS>
string_timeout<LIFETIME_MS>& string_timeout<LIFETIME_MS>::operator=(const string& text) {
  string::operator=(text);
  // The sum may wrap: at clock 4294967000 a lifetime of 10000 gives expiry 9704, which
  // is_current() still reads as 10000 ms ahead.
  m_expiry = sockets::clock().milliseconds() + LIFETIME_MS;
  return *this;
}

template <std::uint32_t LIFETIME_MS>
bool string_timeout<LIFETIME_MS>::is_current() const {
  // Differences of the 32-bit clock, so the count may wrap.
  return static_cast<std::int32_t>(m_expiry - sockets::clock().milliseconds()) > 0;
}

// The members are defined in this file, so a lifetime other than 10000 needs its own line here to
// link.
template class string_timeout<10000>;

namespace {

// The key of this process's digests; null while no random bytes could be had for it (asked again
// next time): a key anyone could know would let one login's answers serve another's.
const std::array<unsigned char, 32>* process_key() {
  static std::array<unsigned char, 32> key{};
  static bool made = false;
  static std::mutex lock;
  const std::lock_guard<std::mutex> hold(lock);
  // The flag turns true only on success and the key is not written after that, so the pointer can
  // be used once the lock is gone.
  if (!made) made = platform::secret_random_bytes(key.data(), key.size());
  return made ? &key : nullptr;
}

}  // namespace

std::string credential_digest(const string& login, const string& secret) {
  const auto* key = process_key();
  if (key == nullptr) return std::string();
  std::string message(login.view());
  // The zero byte marks where the login ends: without it "ab" with "c" and "a" with "bc" would
  // give the same digest.
  message.push_back('\0');
  message.append(secret.view());
  std::string digest = ::file::hmac_of("SHA256", key->data(), key->size(), message.data(), message.size());
  OPENSSL_cleanse(message.data(), message.size());
  return digest;
}

string user_authentication::reusable(std::map<std::string, cached_answer>& answers, const string& key,
                                     const std::string& credentials) {
  // With no process key the digest is empty; without this test, an entry stored with an empty
  // digest would match every such caller.
  if (credentials.empty()) return string();
  const std::lock_guard<std::mutex> hold(m_lock);
  const auto found = answers.find(key.c_str());
  if (found == answers.end()) return string();
  const cached_answer& kept = found->second;
  if (kept.credentials != credentials || !kept.text.is_current() || kept.text.get_length() <= reusable_length)
    return string();
  return kept.text;
}

string user_authentication::reusable_by_host(const string& host, const std::string& credentials) {
  return reusable(m_responses_by_host, host, credentials);
}

string user_authentication::reusable_by_server(const string& server, const std::string& credentials) {
  return reusable(m_responses_by_server, server, credentials);
}

void user_authentication::store(const string& host, const string& server, const string& answer,
                                const std::string& credentials) {
  const std::lock_guard<std::mutex> hold(m_lock);
  cached_answer& by_host = m_responses_by_host[host.c_str()];
  // Assigning the text restarts its lifetime, and the digest is replaced with it, so each key
  // holds the latest answer only.
  by_host.text = answer;
  by_host.credentials = credentials;
  cached_answer& by_server = m_responses_by_server[server.c_str()];
  by_server.text = answer;
  by_server.credentials = credentials;
}

user_authentication& authentication_map::operator[](const string& login) {
  const std::lock_guard<std::mutex> hold(m_lock);
  smart_pointer<user_authentication>& slot = m_map[login.c_str()];
  // Made at the first request for the login; later calls return the same object, which guards its
  // answers by its own m_lock after this one is released.
  if (slot.is_null()) slot = smart_pointer<user_authentication>(adopt_new(new user_authentication()));
  return *slot;
}

}  // namespace vantorp
