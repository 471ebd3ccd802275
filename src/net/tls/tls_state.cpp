// Client contexts, their pool, the process's own ticket key and the TLS state's release.
#include "net/tls/tls_state.h"

#include <openssl/err.h>

#include <openssl/x509.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "platform/crypt/crypt.h"
#include "text/str.h"

namespace sockets {

namespace {

constexpr long context_mode =
    SSL_MODE_AUTO_RETRY | SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER;

void release(ssl_client_context& c) {
  if (c.ssl_session != nullptr) SSL_SESSION_free(c.ssl_session);
  if (c.ssl_context != nullptr) SSL_CTX_free(c.ssl_context);
  c.ssl_session = nullptr;
  c.ssl_context = nullptr;
  c.ssl_method = nullptr;
}

}  // namespace

SSL_CTX* new_tls_context(const SSL_METHOD* method) {
  SSL_CTX* context = SSL_CTX_new(method);
  if (context != nullptr) SSL_CTX_set_mode(context, context_mode);
  return context;
}

bool is_inline_pem(std::string_view setting) {
  return str::istarts_with(setting, "cat://");
}

void name_client_context(tls_state& t, std::string_view service, std::uint16_t port) {
  t.client_context_id.assign(service);
  t.client_context_id += ':' + std::to_string(port);
}

std::string client_pool_key(const tls_state& t, bool check_certificate) {
  const char* checks = !check_certificate ? "unchecked" : t.check_certificate_name ? "checked" : "chain only";
  return t.client_context_id + '\n' + t.server_name + '\n' + t.certificate_host + '\n' + checks;
}

X509_STORE* client_trust_store() {
  // What the default paths stand for now: the variables' values and the file's size and time, so a
  // changed bundle or a test's own authority is seen without reading the file again each time.
  const char* file_variable = std::getenv(X509_get_default_cert_file_env());
  const char* dir_variable = std::getenv(X509_get_default_cert_dir_env());
  const std::string file = file_variable != nullptr ? file_variable : X509_get_default_cert_file();
  std::string identity = file + '\n' + (dir_variable != nullptr ? dir_variable : X509_get_default_cert_dir()) + '\n';
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  if (!error) {
    const auto time = std::filesystem::last_write_time(file, error);
    if (!error) identity += std::to_string(size) + ':' + std::to_string(time.time_since_epoch().count());
  }
  static std::mutex mutex;
  static X509_STORE* store = nullptr;
  static std::string loaded;
  std::lock_guard lock(mutex);
  if (store == nullptr || identity != loaded) {
    X509_STORE* fresh = X509_STORE_new();
    if (fresh == nullptr) return nullptr;
    // A missing file or folder leaves the store without those authorities: nothing verifies.
    X509_STORE_set_default_paths(fresh);
    ERR_clear_error();
    // Connections still verifying against the former store keep their references to it.
    if (store != nullptr) X509_STORE_free(store);
    store = fresh;
    loaded = identity;
  }
  X509_STORE_up_ref(store);
  return store;
}

ssl_client_context::ssl_client_context(const SSL_METHOD* method) {
  initialize(method != nullptr ? method : TLS_method());
}

ssl_client_context::~ssl_client_context() { release(*this); }

long ssl_client_context::initialize(const SSL_METHOD* method) {
  release(*this);
  ERR_clear_error();
  ssl_context = shared_client_context(method != nullptr ? method : TLS_client_method());
  if (ssl_context == nullptr) {
    char text[256];
    ERR_error_string(ERR_get_error(), text);
    error_text = text;
    return 0;
  }
  error_text.clear();
  return SSL_CTX_get_mode(ssl_context);
}

ssl_client_context_map& ssl_client_context_map::process_map() {
  static ssl_client_context_map map;
  return map;
}

std::shared_ptr<ssl_client_context> ssl_client_context_map::take(const std::string& id) {
  std::lock_guard lock(m_mutex);
  const auto found = m_idle.find(id);
  if (found == m_idle.end() || found->second.empty()) return nullptr;
  std::shared_ptr<ssl_client_context> context = std::move(found->second.back().context);
  found->second.pop_back();
  if (found->second.empty()) m_idle.erase(found);
  --m_total;
  return context;
}

void ssl_client_context_map::give_back(const std::string& id, std::shared_ptr<ssl_client_context> context) {
  std::shared_ptr<ssl_client_context> gone;
  std::lock_guard lock(m_mutex);
  if (m_total >= max_idle) {
    // The one idle longest: the first of its id's stack, which holds the oldest at its bottom.
    auto oldest = m_idle.end();
    for (auto i = m_idle.begin(); i != m_idle.end(); ++i)
      if (oldest == m_idle.end() || i->second.front().returned < oldest->second.front().returned) oldest = i;
    gone = std::move(oldest->second.front().context);
    oldest->second.erase(oldest->second.begin());
    if (oldest->second.empty()) m_idle.erase(oldest);
    --m_total;
  }
  m_idle[id].push_back({++m_returns, std::move(context)});
  ++m_total;
}

std::size_t ssl_client_context_map::idle_count(const std::string& id) {
  std::lock_guard lock(m_mutex);
  const auto found = m_idle.find(id);
  return found == m_idle.end() ? 0 : found->second.size();
}

std::size_t ssl_client_context_map::idle_total() {
  std::lock_guard lock(m_mutex);
  return m_total;
}

void ssl_client_context_map::clear() {
  decltype(m_idle) gone;
  {
    std::lock_guard lock(m_mutex);
    gone.swap(m_idle);
    m_total = 0;
  }
}

bool draw_ticket_key(ssl_ticket_key& out) {
  HCRYPTPROV provider = 0;
  // A predictable ticket key would let anyone decrypt recorded sessions: no fallback.
  const bool drawn = CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT) != FALSE &&
                     CryptGenRandom(provider, static_cast<DWORD>(out.size()), out.data()) != FALSE;
  if (provider != 0) CryptReleaseContext(provider, 0);
  return drawn;
}

bool process_ticket_key(ssl_ticket_key& out) {
  static std::mutex mutex;
  static ssl_ticket_key key{};
  static bool drawn = false;
  std::lock_guard lock(mutex);
  if (!drawn) drawn = draw_ticket_key(key);
  if (drawn) out = key;
  return drawn;
}

tls_state::~tls_state() {
  if (ssl != nullptr) SSL_free(ssl);
  // What a client context holds belongs to it.
  if (client_context == nullptr) {
    if (session != nullptr) SSL_SESSION_free(session);
    if (context != nullptr) SSL_CTX_free(context);
  }
}

}  // namespace sockets
