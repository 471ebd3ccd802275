// Server contexts of the TCP socket's TLS: made once per set-up (certificate, key, password and
// what the caller configures) and shared by the sockets set up alike, with the password and
// session-ticket callbacks they run.
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "filesystem/file_digest.h"
#include "net/sockets/socket_log.h"
#include "net/sockets/tcp_socket.h"
#include "net/tls/tls_socket_shared.h"
#include "net/tls/tls_state.h"
#include "quelm/session_sockets.h"
#include "streams/plain_text_stream_log_line.h"

namespace sockets {

using namespace tls_detail;

namespace {

int password_callback(char* buffer, int size, int, void* data) {
  auto* owner = static_cast<tcp_socket*>(data);
  const std::string password = owner != nullptr ? owner->tls().password : std::string();
  if (size < static_cast<int>(password.size()) + 1) return 0;
  std::memcpy(buffer, password.c_str(), password.size() + 1);
  return static_cast<int>(password.size());
}

int ticket_callback(SSL* ssl, unsigned char* key_name, unsigned char* iv, EVP_CIPHER_CTX* cipher, EVP_MAC_CTX* mac,
                    int encrypt) {
  tcp_socket* owner = socket_of(ssl);
  if (owner == nullptr) return -1;
  const auto& keys = owner->tls().ticket_keys;
  const ssl_ticket_key* key = nullptr;
  bool first = true;
  if (encrypt != 0) {
    if (keys.empty()) return 0;
    key = &keys.front();
    if (RAND_bytes(iv, 16) != 1) return -1;
    std::memcpy(key_name, key->data(), 16);
  } else {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (std::memcmp(keys[i].data(), key_name, 16) == 0) {
        key = &keys[i];
        first = i == 0;
        break;
      }
    }
    if (key == nullptr) return 0;
  }
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_octet_string(OSSL_MAC_PARAM_KEY, const_cast<unsigned char*>(key->data() + 16), 16),
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>("SHA256"), 0),
      OSSL_PARAM_construct_end()};
  if (EVP_MAC_CTX_set_params(mac, params) != 1) return -1;
  const int ok = encrypt != 0 ? EVP_EncryptInit_ex(cipher, EVP_aes_128_cbc(), nullptr, key->data() + 32, iv)
                              : EVP_DecryptInit_ex(cipher, EVP_aes_128_cbc(), nullptr, key->data() + 32, iv);
  if (ok != 1) return -1;
  return encrypt != 0 || first ? 1 : 2;
}

bool server_ticket_key(tcp_socket& s, ssl_ticket_key& out) {
  sockets* department = department_of(s);
  if (department == nullptr) return process_ticket_key(out);
  if (department->ticket_key_ready) out = department->ticket_key;
  return department->ticket_key_ready;
}

// Server set-up failures go to the trace; an inline PEM setting holds the private key, so its
// lines name the context instead of the text.
void trace_setup_failure(tcp_socket& s, int line, const std::string& what) {
  plain_text_stream_log_line trace(2, "sockets::tcp_socket::InitializeContext",
                                   "net/sockets/bsd/basic/sockets_tcp_socket", line, s.get_app());
  trace << ("tcp_socket InitializeContext," + what).c_str();
}

void set_session_id_context(SSL_CTX* context, const std::string& id) {
  std::string sid = id.empty() ? std::string("--is_empty--", 9) : id;
  // OpenSSL takes at most 32 bytes; a longer id (a "cat://" one is 38) is folded to its digest.
  if (sid.size() > SSL_MAX_SID_CTX_LENGTH) {
    sid = ::file::digest_of("SHA256", sid.data(), sid.size());
  }
  SSL_CTX_set_session_id_context(context, reinterpret_cast<const unsigned char*>(sid.data()),
                                 static_cast<unsigned int>(sid.size()));
}

// Server contexts by the set-up they were made from; a file setting also by the file's size and
// time, so a certificate replaced on disk is read again.
class server_context_cache {
public:
  // A new reference to the context kept for the set-up, or null.
  SSL_CTX* find(const std::string& slot, const std::string& identity) {
    std::lock_guard lock(m_mutex);
    const auto found = m_kept.find(slot);
    if (found == m_kept.end() || found->second.identity != identity) return nullptr;
    found->second.used = ++m_uses;
    SSL_CTX_up_ref(found->second.context);
    return found->second.context;
  }
  // Keeps a reference of its own; the set-up's former context and, past the bound, the one unused
  // longest go (the sockets that hold them keep them to their end).
  void keep(const std::string& slot, const std::string& identity, SSL_CTX* context) {
    SSL_CTX_up_ref(context);
    std::lock_guard lock(m_mutex);
    entry& e = m_kept[slot];
    if (e.context != nullptr) SSL_CTX_free(e.context);
    e = {identity, context, ++m_uses};
    while (m_kept.size() > max_server_contexts) {
      auto oldest = m_kept.begin();
      for (auto i = m_kept.begin(); i != m_kept.end(); ++i)
        if (i->second.used < oldest->second.used) oldest = i;
      SSL_CTX_free(oldest->second.context);
      m_kept.erase(oldest);
    }
  }
  std::size_t size() {
    std::lock_guard lock(m_mutex);
    return m_kept.size();
  }

private:
  struct entry {
    std::string identity;
    SSL_CTX* context = nullptr;
    std::uint64_t used = 0;
  };
  std::mutex m_mutex;
  std::map<std::string, entry> m_kept;
  std::uint64_t m_uses = 0;
};

server_context_cache& server_contexts() {
  // Never destroyed: contexts may still be released by sockets closed during the process's end.
  static auto* cache = new server_context_cache;
  return *cache;
}

// The set-up's key: a digest, so that neither the inline key nor the password is kept in clear.
std::string server_slot(std::string_view id, std::string_view certificate, std::string_view password,
                        const SSL_METHOD* method, std::string_view variant) {
  EVP_MD_CTX* digest = EVP_MD_CTX_new();
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  bool ok = digest != nullptr && EVP_DigestInit_ex(digest, EVP_sha256(), nullptr) == 1;
  const auto part = [&](const void* data, std::size_t size) {
    const std::uint64_t n = size;
    ok = ok && EVP_DigestUpdate(digest, &n, sizeof n) == 1 && EVP_DigestUpdate(digest, data, size) == 1;
  };
  part(id.data(), id.size());
  part(certificate.data(), certificate.size());
  part(password.data(), password.size());
  part(&method, sizeof method);
  part(variant.data(), variant.size());
  ok = ok && EVP_DigestFinal_ex(digest, out, &length) == 1;
  EVP_MD_CTX_free(digest);
  return ok ? std::string(reinterpret_cast<char*>(out), length) : std::string();
}

// What a file setting stands for now; empty when the file cannot be read (nothing is kept then).
std::string file_identity(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return std::string();
  const auto time = std::filesystem::last_write_time(path, error);
  if (error) return std::string();
  return std::to_string(size) + ':' + std::to_string(time.time_since_epoch().count());
}

}  // namespace

void tcp_socket::InitSSLServer() {
  Log("InitSSLServer", 0, "You MUST implement your own InitSSLServer method", LOG_LEVEL_FATAL);
  SetCloseAndDelete(true);
}

void tcp_socket::InitializeContext(const string& context_id, const string& certificate, const string& password,
                                   const ssl_method_st* method) {
  set_up_server_context(*this, context_id.view(), certificate.view(), password.view(), method, "", nullptr);
}

std::size_t kept_server_contexts() { return server_contexts().size(); }

void set_up_server_context(tcp_socket& socket, std::string_view context_id, std::string_view certificate,
                           std::string_view password, const SSL_METHOD* method, std::string_view variant,
                           const std::function<void(SSL_CTX*)>& configure) {
  tls_state& t = socket.tls();
  t.method = method != nullptr ? method : TLS_server_method();
  if (t.client_context == nullptr && t.context != nullptr) SSL_CTX_free(t.context);
  t.context = nullptr;
  const std::string id(context_id), setting(certificate);
  t.password.assign(password);
  const bool inline_pem = is_inline_pem(setting);
  const std::string identity = inline_pem ? std::string("inline") : file_identity(setting);
  const std::string slot = identity.empty() ? std::string() : server_slot(id, setting, password, t.method, variant);
  if (!slot.empty()) t.context = server_contexts().find(slot, identity);
  if (t.context == nullptr) {
    SSL_CTX* context = new_tls_context(t.method);
    if (context == nullptr) return;
    set_session_id_context(context, id);
    // Session ids are sent, as before, but none is kept: a connection resumes through its ticket,
    // so sockets of other sessions sharing the context never resume each other's sessions.
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_SERVER | SSL_SESS_CACHE_NO_INTERNAL);
    SSL_CTX_set_default_passwd_cb(context, &password_callback);
    SSL_CTX_set_default_passwd_cb_userdata(context, &socket);
    bool failed = false;
    const auto fail = [&](int line, const std::string& what) {
      trace_setup_failure(socket, line, what);
      failed = true;
    };
    // Neither the PEM text nor the key ever reaches a log line.
    if (inline_pem) {
      const std::string pem = setting.substr(6);
      BIO* in = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
      X509* cert = in != nullptr ? PEM_read_bio_X509(in, nullptr, nullptr, nullptr) : nullptr;
      if (cert == nullptr || SSL_CTX_use_certificate(context, cert) != 1)
        fail(1643, "-1,Couldn't read certificate string for context " + id);
      X509_free(cert);
      BIO_free(in);
      in = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
      EVP_PKEY* key = in != nullptr ? PEM_read_bio_PrivateKey(in, nullptr, &password_callback, &socket) : nullptr;
      if (key == nullptr || SSL_CTX_use_PrivateKey(context, key) != 1)
        fail(1657, "0,Couldn't read private key file for context " + id);
      EVP_PKEY_free(key);
      BIO_free(in);
    } else {
      if (SSL_CTX_use_certificate_chain_file(context, setting.c_str()) != 1 &&
          SSL_CTX_use_certificate_file(context, setting.c_str(), SSL_FILETYPE_PEM) != 1)
        fail(1670, "0,Couldn't read certificate file " + setting);
      if (SSL_CTX_use_PrivateKey_file(context, setting.c_str(), SSL_FILETYPE_PEM) != 1)
        fail(1679, "0,Couldn't read private key file " + setting);
    }
    ERR_clear_error();
    SSL_CTX_set_tlsext_ticket_key_evp_cb(context, &ticket_callback);
    if (configure) configure(context);
    ERR_clear_error();
    t.context = context;
    if (!failed && !slot.empty()) {
      // The key is read: a shared context must not point at this socket once it is gone.
      SSL_CTX_set_default_passwd_cb_userdata(context, nullptr);
      server_contexts().keep(slot, identity, context);
    }
  }
  ssl_ticket_key key{};
  // Without a key no tickets are issued: full handshakes, never a guessable ticket.
  if (server_ticket_key(socket, key)) t.ticket_keys.assign(1, key);
  else t.ticket_keys.clear();
}

bool tcp_socket::InitializeContext(const string& context_id, const string& certificate_file, const string& key_file,
                                   const string& password, const ssl_method_st* method) {
  tls_state& t = tls();
  t.method = method != nullptr ? method : TLS_client_method();
  if (t.client_context == nullptr && t.context != nullptr) SSL_CTX_free(t.context);
  t.context = new_tls_context(t.method);
  if (t.context == nullptr) return false;
  set_session_id_context(t.context, std::string(context_id.view()));
  SSL_CTX_use_certificate_file(t.context, certificate_file.c_str(), SSL_FILETYPE_PEM);
  t.password = std::string(password.view());
  SSL_CTX_set_default_passwd_cb(t.context, &password_callback);
  SSL_CTX_set_default_passwd_cb_userdata(t.context, this);
  const bool ok = SSL_CTX_use_PrivateKey_file(t.context, key_file.c_str(), SSL_FILETYPE_PEM) == 1;
  ERR_clear_error();
  return ok;
}

}  // namespace sockets
