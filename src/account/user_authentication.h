// The per-login caches of sign-in answers: for each login, the last successful answer per account
// host and per sign-in server. An answer stands for 10 seconds and only for the credentials that
// earned it, so a cached answer never signs in a password the service did not check.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "containers/smart_pointer.h"
#include "object_model/object.h"
#include "text/string.h"

namespace vantorp {

// A text with the monotonic millisecond (of the socket engine's clock) it stops standing at;
// every assignment of a text renews it.
template <std::uint32_t LIFETIME_MS>
class string_timeout : public string {
public:
  string_timeout() = default;
  string_timeout& operator=(const string& text);
  // Whether the text still stands now.
  bool is_current() const;

  std::uint32_t m_expiry = 0;
};

// The keyed digest of a login and the secret sent with it (the password, or the passhash the
// service gave): cached answers are kept under it, never under the secret itself. The key is
// random for each process.
std::string credential_digest(const string& login, const string& secret);

class user_authentication : virtual public ::object {
public:
  // A cached answer and the credentials (as their digest) that earned it.
  struct cached_answer {
    string_timeout<10000> text;
    std::string credentials;
  };
  // Longer answers than this are reused.
  static constexpr strsize reusable_length = 32;

  user_authentication() = default;

  // The answer kept for the host (the server), when it still stands, was earned with these
  // credentials and is long enough; else empty.
  string reusable_by_host(const string& host, const std::string& credentials);
  string reusable_by_server(const string& server, const std::string& credentials);
  void store(const string& host, const string& server, const string& answer, const std::string& credentials);

  std::map<std::string, cached_answer> m_responses_by_host;
  std::map<std::string, cached_answer> m_responses_by_server;

private:
  string reusable(std::map<std::string, cached_answer>& answers, const string& key, const std::string& credentials);
  std::mutex m_lock;
};

// One record per login, made on first use and kept for the department's life.
class authentication_map {
public:
  user_authentication& operator[](const string& login);

private:
  std::mutex m_lock;
  std::map<std::string, smart_pointer<user_authentication>> m_map;
};

}  // namespace vantorp
