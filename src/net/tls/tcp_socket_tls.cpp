// The TLS side of the TCP socket: contexts, the handshake driven by the handler's readiness,
// the certificate check, reads, writes and the TLS part of closing. The descriptor stays
// non-blocking after the handshake, so one stalled peer never holds the handler's thread.
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "filesystem/file_digest.h"
#include "filesystem/md5.h"
#include "net/sockets/base_socket_handler.h"
#include "net/sockets/socket_log.h"
#include "net/sockets/tcp_socket.h"
#include "net/tls/tls_state.h"
#include "object_model/module.h"
#include "quelm/session.h"
#include "quelm/session_sockets.h"
#include "streams/plain_text_stream_log_line.h"

namespace sockets {

namespace {

constexpr int application_verification_failed = X509_V_ERR_APPLICATION_VERIFICATION;

int g_socket_index = -1;
int g_unused_index = -1;

void ensure_ex_indexes() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_socket_index = SSL_get_ex_new_index(0, const_cast<char*>("Second Application Data for SSL"), nullptr,
                                          nullptr, nullptr);
    g_unused_index = SSL_get_ex_new_index(0, const_cast<char*>("Third Application Data for SSL"), nullptr,
                                          nullptr, nullptr);
  });
}

void delete_tls_state(tls_state* state) { delete state; }


void store_session(tls_state& t, SSL_SESSION* session) {
  SSL_SESSION*& slot = t.client_context != nullptr ? t.client_context->ssl_session : t.session;
  if (session != nullptr && slot == session) {
    SSL_SESSION_free(session);  // the extra reference the caller handed over
  } else {
    if (slot != nullptr) SSL_SESSION_free(slot);
    slot = session;
  }
  t.session = slot;
}

void FreeSslSession(tls_state& t) { store_session(t, nullptr); }
// The connection's session becomes the one the client context keeps for resumption.
void SaveSslSession(tls_state& t, SSL* ssl) { store_session(t, SSL_get1_session(ssl)); }

tcp_socket* socket_of(SSL* ssl) { return static_cast<tcp_socket*>(SSL_get_ex_data(ssl, g_socket_index)); }

// TLS 1.3 tickets arrive after the handshake: the newest one replaces the saved session.
int on_new_session(SSL* ssl, SSL_SESSION* session) {
  tcp_socket* owner = socket_of(ssl);
  if (owner == nullptr || !owner->tls().reuse_client_context) return 0;
  store_session(owner->tls(), session);
  return 1;
}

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

// The session's department when the socket belongs to a started session.
sockets* department_of(tcp_socket& s) {
  quelm::application* app = s.get_app();
  quelm::session* session = app != nullptr ? app->get_session() : nullptr;
  return session != nullptr ? session->get_sockets() : nullptr;
}

ssl_client_context_map& client_contexts(tcp_socket& s) {
  sockets* department = department_of(s);
  return department != nullptr ? department->client_context_map : ssl_client_context_map::process_map();
}

bool server_ticket_key(tcp_socket& s, ssl_ticket_key& out) {
  sockets* department = department_of(s);
  if (department == nullptr) return process_ticket_key(out);
  if (department->ticket_key_ready) out = department->ticket_key;
  return department->ticket_key_ready;
}

std::string last_error_text() {
  char buffer[256];
  ERR_error_string(ERR_get_error(), buffer);
  return buffer;
}

// Host name and certificate check of a client connection; SSL_clear keeps neither for sure.
void prepare_client(SSL* ssl, const tls_state& t, bool check) {
  // The name is always sent, also with a resumed session: servers pick their certificate by it.
  if (!t.server_name.empty()) SSL_set_tlsext_host_name(ssl, t.server_name.c_str());
  if (check) {
    // Only a connection that checks needs the authorities: the process loads them once.
    if (X509_STORE* store = client_trust_store()) {
      SSL_set1_verify_cert_store(ssl, store);
      X509_STORE_free(store);
    }
    SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
    if (t.check_certificate_name && !t.certificate_host.empty()) SSL_set1_host(ssl, t.certificate_host.c_str());
  }
}


// OpenSSL's own host check reports its own codes; a name that does not match is told as the
// certificate name check tells it.
long name_check_code(long verify) {
  return verify == X509_V_ERR_HOSTNAME_MISMATCH || verify == X509_V_ERR_IP_ADDRESS_MISMATCH
             ? application_verification_failed
             : verify;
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

}  // namespace

SSL_CTX* shared_client_context(const SSL_METHOD* method) {
  static std::mutex mutex;
  // Never destroyed: connections and client contexts closed during the process's end still
  // release their references.
  static auto* contexts = new std::vector<std::pair<const SSL_METHOD*, SSL_CTX*>>;
  std::lock_guard lock(mutex);
  for (const auto& [made_for, context] : *contexts) {
    if (made_for != method) continue;
    SSL_CTX_up_ref(context);
    return context;
  }
  SSL_CTX* context = new_tls_context(method);
  if (context == nullptr) return nullptr;
  // No cache of its own: a client context's newest session is all a connection offers.
  SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  SSL_CTX_sess_set_new_cb(context, &on_new_session);
  contexts->emplace_back(method, context);
  SSL_CTX_up_ref(context);
  return context;
}

void tls_rebind_owner(tls_state& state, base_socket* owner) {
  if (state.ssl == nullptr) return;
  ensure_ex_indexes();
  SSL_set_ex_data(state.ssl, g_socket_index, dynamic_cast<tcp_socket*>(owner));
}

tls_state& tcp_socket::tls() {
  if (m_tls == nullptr) m_tls = std::unique_ptr<tls_state, void (*)(tls_state*)>(new tls_state, &delete_tls_state);
  return *m_tls;
}

std::string& tcp_socket::GetPassword() { return tls().password; }

bool tcp_socket::tls_active() const { return m_tls != nullptr && m_tls->ssl != nullptr; }

void tcp_socket::OnSSLConnectFailed() {}
void tcp_socket::OnSSLAcceptFailed() {}

void tcp_socket::InitSSLClient() { InitializeContext(tls().client_context_id.c_str(), TLS_client_method()); }

void tcp_socket::InitSSLServer() {
  Log("InitSSLServer", 0, "You MUST implement your own InitSSLServer method", LOG_LEVEL_FATAL);
  SetCloseAndDelete(true);
}

void tcp_socket::InitializeContext(const string& context_id, const ssl_method_st* method) {
  tls_state& t = tls();
  const std::string id(context_id.view());
  if (t.client_context_id.empty()) t.client_context_id = id;
  t.method = method != nullptr ? method : TLS_client_method();
  if (t.reuse_client_context && !id.empty() && t.client_context == nullptr) {
    t.pool_entry = client_pool_key(t, check_certificate);
    std::shared_ptr<ssl_client_context> taken = client_contexts(*this).take(t.pool_entry);
    if (taken != nullptr && taken->ssl_context != nullptr) {
      t.client_context = std::move(taken);
      t.context = t.client_context->ssl_context;
      t.session = t.client_context->ssl_session;
      t.method = t.client_context->ssl_method;
      return;
    }
    t.client_context = std::make_shared<ssl_client_context>(t.method);
  }
  if (t.client_context == nullptr && t.context != nullptr) SSL_CTX_free(t.context);
  ERR_clear_error();
  // Every client connection of the method shares its one context; what differs between them
  // (names, checks, sessions) is set on each connection.
  t.context = shared_client_context(t.method);
  if (t.context == nullptr)
    Log("InitializeContext", 0, ("SSL_CTX_new failed: " + last_error_text()).c_str(), LOG_LEVEL_FATAL);
  if (t.reuse_client_context && t.client_context != nullptr) {
    ssl_client_context& held = *t.client_context;
    // The holder keeps one reference; the socket borrows it.
    if (held.ssl_context != t.context) {
      if (held.ssl_context != nullptr) SSL_CTX_free(held.ssl_context);
      held.ssl_context = t.context;
    } else if (t.context != nullptr) {
      SSL_CTX_free(t.context);
    }
    held.ssl_method = t.method;
    t.session = held.ssl_session;
  }
}

void tcp_socket::InitializeContext(const string& context_id, const string& certificate, const string& password,
                                   const ssl_method_st* method) {
  set_up_server_context(*this, context_id.view(), certificate.view(), password.view(), method, "", nullptr);
}

namespace {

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

ssl_ctx_st* tcp_socket::GetSslContext() {
  if (m_tls == nullptr || m_tls->context == nullptr) {
    Log("GetSslContext", 0, "SSL Context is NULL; check InitSSLServer/InitSSLClient", LOG_LEVEL_WARNING);
    return nullptr;
  }
  return m_tls->context;
}

ssl_st* tcp_socket::GetSsl() {
  if (m_tls == nullptr || m_tls->ssl == nullptr) {
    Log("GetSsl", 0, "SSL is NULL; check InitSSLServer/InitSSLClient", LOG_LEVEL_WARNING);
    return nullptr;
  }
  return m_tls->ssl;
}

void tcp_socket::OnSSLConnect() {
  SetNonBlocking(true);
  // A client speaks first once the handshake is done, and where its own record ends the handshake
  // (a resumed session's Finished) the request would wait for the server's acknowledgement of
  // that record, which the server, with nothing to answer, delays by some 40 ms.
  SetTcpNoDelay(true);
  // A connection the pool handed over keeps the TLS state it had.
  if (IsFromPool()) return;
  ensure_ex_indexes();
  InitSSLClient();
  tls_state& t = tls();
  if (t.context == nullptr) {
    SetCloseAndDelete(true);
    return;
  }
  if (t.ssl != nullptr) SSL_free(t.ssl);
  t.ssl = SSL_new(t.context);
  if (t.ssl == nullptr) {
    SetCloseAndDelete(true);
    return;
  }
  SSL_set_ex_data(t.ssl, g_socket_index, this);
  prepare_client(t.ssl, t, check_certificate);
  BIO* bio = BIO_new_socket(static_cast<int>(m_socket), BIO_NOCLOSE);
  if (bio == nullptr) {
    SetCloseAndDelete(true);
    return;
  }
  SSL_set_bio(t.ssl, bio, bio);
  SSL_set_connect_state(t.ssl);
  SetSslNegotiating(true);
  SSLNegotiate();
}

void tcp_socket::OnSSLAccept() {
  tls_state& t = tls();
  if (t.context != nullptr) {
    SetCloseAndDelete(true);
    return;
  }
  SetNonBlocking(true);
  ensure_ex_indexes();
  InitSSLServer();
  SetSslServer();
  if (t.context == nullptr || close_and_delete) {
    SetCloseAndDelete(true);
    return;
  }
  t.ssl = SSL_new(t.context);
  if (t.ssl == nullptr) {
    SetCloseAndDelete(true);
    return;
  }
  SSL_set_ex_data(t.ssl, g_socket_index, this);
  SSL_set_mode(t.ssl, SSL_MODE_AUTO_RETRY);
  BIO* bio = BIO_new_socket(static_cast<int>(m_socket), BIO_NOCLOSE);
  if (bio == nullptr) {
    SetCloseAndDelete(true);
    return;
  }
  SSL_set_bio(t.ssl, bio, bio);
  SSL_set_accept_state(t.ssl);
  SetSslNegotiating(true);
  WatchEvents(true, false);
}

bool tcp_socket::SSLNegotiate() {
  tls_state& t = tls();
  if (t.ssl == nullptr) return false;
  const char* step = IsSslServer() ? "SSLNegotiate/SSL_accept" : "SSLNegotiate/SSL_connect";
  auto fail = [&](int code, const char* why) {
    if (why != nullptr) Log(step, code, why, LOG_LEVEL_INFO);
    SetSslNegotiating(false);
    SetCloseAndDelete(true);
    if (IsSslServer()) OnSSLAcceptFailed();
    else OnSSLConnectFailed();
    return false;
  };
  if (!IsSslServer() && t.reuse_client_context && !t.session_offered && t.session != nullptr) {
    SSL_set_session(t.ssl, t.session);
    t.session_offered = true;
  }
  ERR_clear_error();
  const int r = IsSslServer() ? SSL_accept(t.ssl) : SSL_connect(t.ssl);
  if (r > 0) {
    SetSslNegotiating(false);
    if (!IsSslServer()) {
      t.session_reused = SSL_session_reused(t.ssl) == 1;
      debug_output(t.session_reused ? "REUSED SESSION\n" : "NEW SESSION\n");
      const int check = cert_common_name_check(t.certificate_host.c_str());
      if (check != 0) {
        SetSslNegotiating(true);
        step = "SSLNegotiate/cert_common_name_check";
        const std::string why =
            "cert_common_name_check failed (error=" + std::to_string(check) + ",url=" + t.url + ")";
        return fail(0, why.c_str());
      }
      if (t.reuse_client_context) {
        if (t.session != nullptr && !t.session_reused) FreeSslSession(t);
        if (t.session == nullptr) SaveSslSession(t, t.ssl);
      }
    }
    SetConnected(true);
    WatchEvents(!disable_read, output_length != 0);
    if (output_length != 0) OnWrite();
    if (IsSslServer()) OnAccept();
    else if (is_reconnect) OnReconnect();
    else OnConnect();
    Log(step, 0, "Connection established", LOG_LEVEL_INFO);
    return true;
  }
  const int error = SSL_get_error(t.ssl, r);
  if (error == SSL_ERROR_WANT_READ) {
    WatchEvents(true, false);
    return false;
  }
  if (error == SSL_ERROR_WANT_WRITE) {
    WatchEvents(true, true);
    return false;
  }
  if (error == SSL_ERROR_WANT_CONNECT || error == SSL_ERROR_WANT_ACCEPT) return false;
  if (!IsSslServer()) {
    // A rejected chain or name ends the handshake inside OpenSSL: the log line says why.
    const long verify = name_check_code(SSL_get_verify_result(t.ssl));
    if (verify != X509_V_OK && check_certificate) {
      step = "SSLNegotiate/cert_common_name_check";
      const std::string why =
          "cert_common_name_check failed (error=" + std::to_string(verify) + ",url=" + t.url + ")";
      return fail(0, why.c_str());
    }
    // A server that ends the handshake with a close_notify: OpenSSL 3 reports it as -1 with
    // SSL_ERROR_ZERO_RETURN where older libraries returned 0.
    const bool controlled = r == 0 || error == SSL_ERROR_ZERO_RETURN;
    // Why, for every failure: a reset or a bare end of the connection queues no library error.
    const std::string why = ERR_peek_error() != 0 ? last_error_text() : "SSL_get_error " + std::to_string(error);
    debug_output(("could not SSL_connect: " + why + "\n").c_str());
    if (controlled && t.reuse_client_context && t.session != nullptr && t.session_retry == 0) {
      // The server may have dropped the offered session badly: once more without it.
      t.session_retry = 1;
      FreeSslSession(t);
      SSL_clear(t.ssl);
      SSL_set_connect_state(t.ssl);
      prepare_client(t.ssl, t, check_certificate);
      return false;
    }
    t.session_retry = 0;
  }
  // A peer that closes during the handshake fails it too: nothing else would end the negotiation.
  return fail(r == 0 || error == SSL_ERROR_ZERO_RETURN ? 0 : -1, "Connection failed");
}

int tcp_socket::cert_common_name_check(const string& host_text) {
  if (!check_certificate) return 0;
  if (m_tls == nullptr || m_tls->ssl == nullptr) return application_verification_failed;
  X509* cert = SSL_get1_peer_certificate(m_tls->ssl);
  if (cert == nullptr) return application_verification_failed;
  const std::string host(host_text.view());
  bool match = !m_tls->check_certificate_name;
  if (!match && !host.empty()) {
    // OpenSSL's matcher: wildcards only in the leftmost label, the common name only without DNS
    // alternative names, and names with an embedded NUL never match.
    match = X509_check_ip_asc(cert, host.c_str(), 0) == 1 ||
            X509_check_host(cert, host.c_str(), host.size(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr) == 1;
  }
  X509_free(cert);
  if (!match) return application_verification_failed;
  return static_cast<int>(SSL_get_verify_result(m_tls->ssl));
}

int tcp_socket::tls_recv(char* bytes, std::size_t size) {
  if (!IsReady()) return 0;
  SSL* ssl = m_tls->ssl;
  const int limit = static_cast<int>(std::min<std::size_t>(size, INT_MAX));
  ERR_clear_error();
  int n = SSL_read(ssl, bytes, limit);
  if (n > 0) {
    // Bytes OpenSSL already holds wake no poll: take them now.
    while (n < limit && SSL_pending(ssl) > 0) {
      const int more = SSL_read(ssl, bytes + n, limit - n);
      if (more <= 0) break;
      n += more;
    }
    return n;
  }
  const int error = SSL_get_error(ssl, n);
  if (error == SSL_ERROR_NONE || error == SSL_ERROR_WANT_READ) return -1;
  if (error == SSL_ERROR_WANT_WRITE) {
    WatchEvents(!disable_read, true);
    return -1;
  }
  OnDisconnect();
  SetCloseAndDelete(true);
  flush_before_close = false;
  SetLost();
  if (error == SSL_ERROR_ZERO_RETURN) {
    shutdown = 1;
    return 0;
  }
  return -1;
}

int tcp_socket::tls_send(const char* bytes, std::size_t count) {
  SSL* ssl = m_tls->ssl;
  const std::size_t limit = std::min<std::size_t>(count, INT_MAX);
  std::size_t done = 0;
  int n = 0;
  // With partial writes one call hands over a record or so: go on while the descriptor takes
  // more, or every record would wait for another turn of the handler.
  while (done < limit) {
    ERR_clear_error();
    n = SSL_write(ssl, bytes + done, static_cast<int>(limit - done));
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
    bytes_sent += static_cast<std::uint64_t>(n);
  }
  if (done > 0) return static_cast<int>(done);
  const int error = SSL_get_error(ssl, n);
  // The same bytes go again from the output queue when the descriptor can take them.
  if (error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ) return -1;
  // A write of nothing is the peer gone without a word; every other failure is logged.
  if (n != 0) Log("OnWrite/SSL_write", error, last_error_text().c_str(), LOG_LEVEL_FATAL);
  OnDisconnect();
  SetCloseAndDelete(true);
  flush_before_close = false;
  SetLost();
  return n == 0 ? 0 : -1;
}

void tcp_socket::tls_shutdown() {
  if (m_tls == nullptr || m_tls->ssl == nullptr || lost) return;
  if (SSL_get_shutdown(m_tls->ssl) == 0) SSL_shutdown(m_tls->ssl);
  ERR_clear_error();
}

void tcp_socket::tls_close() {
  tls_state& t = *m_tls;
  if (t.ssl != nullptr) {
    const int shut = SSL_get_shutdown(t.ssl);
    if (shut == 0 && !lost) {
      SSL_shutdown(t.ssl);
    } else if ((shut & SSL_RECEIVED_SHUTDOWN) != 0) {
      // The peer ended with its close notice: the connection ended in good order, and freeing
      // it without our own notice would make its session unusable for the next connection.
      SSL_set_shutdown(t.ssl, shut | SSL_SENT_SHUTDOWN);
    }
    SSL_free(t.ssl);
    t.ssl = nullptr;
  }
  if (t.reuse_client_context && t.client_context != nullptr && !t.pool_entry.empty() &&
      t.client_context->ssl_context != nullptr && t.client_context->ssl_session != nullptr &&
      t.client_context->ssl_method != nullptr) {
    // Once pooled the context is another connection's to take: this socket lets go of it, and
    // a new connection of its own takes one from the pool again.
    client_contexts(*this).give_back(t.pool_entry, std::move(t.client_context));
    t.client_context = nullptr;
    t.context = nullptr;
    t.session = nullptr;
    t.session_offered = false;
  }
  if (t.context != nullptr && t.client_context == nullptr) {
    SSL_CTX_free(t.context);
    t.context = nullptr;
  }
}

}  // namespace sockets
