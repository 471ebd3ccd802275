// The crypto service's digests, HMAC and password hashes, over OpenSSL. WHIRLPOOL lives in
// OpenSSL's legacy provider, which is loaded for it alone.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "os/windows/crypto.h"
#include "object_model/memory/memory.h"

namespace crypto {

namespace {

std::string bytes_of(const string& s) { return std::string(s.c_str(), static_cast<std::size_t>(s.get_length())); }

EVP_MD* whirlpool_md() {
  static EVP_MD* md = [] {
    static OSSL_LIB_CTX* context = OSSL_LIB_CTX_new();
    if (context == nullptr) return static_cast<EVP_MD*>(nullptr);
    OSSL_PROVIDER_load(context, "legacy");
    OSSL_PROVIDER_load(context, "default");
    return EVP_MD_fetch(context, "WHIRLPOOL", nullptr);
  }();
  return md;
}

string digest_hex(const EVP_MD* md, const std::string& data, bool upper) {
  if (md == nullptr) return string();
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), out, &length, md, nullptr) != 1) return string();
  std::string hex;
  char two[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(two, sizeof two, upper ? "%02X" : "%02x", out[i]);
    hex += two;
  }
  return string(hex.c_str());
}

constexpr std::size_t salt_length = 960;
constexpr int last_round = 959;

}  // namespace

namespace {

std::string block_bytes(const ::memory& m) { return std::string(reinterpret_cast<const char*>(m.get_data()), m.get_size()); }

void digest_into(const EVP_MD* md, ::memory& out, const ::memory& in) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (md == nullptr || EVP_Digest(in.get_data(), in.get_size(), digest, &length, md, nullptr) != 1) length = 0;
  out.assign(digest, length);
}

}  // namespace

void crypto::md5(::memory& out, const ::memory& in) { digest_into(EVP_md5(), out, in); }
void crypto::sha1(::memory& out, const ::memory& in) { digest_into(EVP_sha1(), out, in); }
void crypto::whirlpool(::memory& out, const ::memory& in) { digest_into(whirlpool_md(), out, in); }
string crypto::md5_hex(const ::memory& in) { return digest_hex(EVP_md5(), block_bytes(in), true); }
string crypto::sha1_hex(const ::memory& in) { return digest_hex(EVP_sha1(), block_bytes(in), true); }
string crypto::whirlpool_hex(const ::memory& in) { return digest_hex(whirlpool_md(), block_bytes(in), true); }

bool crypto::hmac(void* code20, const ::memory& data, const ::memory& key) {
  unsigned int length = 0;
  return HMAC(EVP_sha1(), key.get_data(), static_cast<int>(key.get_size()), data.get_data(), data.get_size(),
              static_cast<unsigned char*>(code20), &length) != nullptr &&
         length == 20;
}

string crypto::md5_hex(const string& text) { return digest_hex(EVP_md5(), bytes_of(text), true); }
string crypto::sha1_hex(const string& text) { return digest_hex(EVP_sha1(), bytes_of(text), true); }
string crypto::whirlpool_hex(const string& text) { return digest_hex(whirlpool_md(), bytes_of(text), true); }

bool crypto::hmac(void* code20, const string& data, const string& key) {
  unsigned int length = 0;
  return HMAC(EVP_sha1(), key.c_str(), static_cast<int>(key.get_length()),
              reinterpret_cast<const unsigned char*>(data.c_str()), static_cast<std::size_t>(data.get_length()),
              static_cast<unsigned char*>(code20), &length) != nullptr &&
         length == 20;
}

bool hmac_sha1_text_key(unsigned char (&code)[20], const void* data, std::size_t length, const char* key) {
  unsigned int size = 0;
  const char* k = key != nullptr ? key : "";
  return HMAC(EVP_sha1(), k, static_cast<int>(std::strlen(k)), static_cast<const unsigned char*>(data), length, code,
              &size) != nullptr &&
         size == 20;
}

bool hmac_sha1_digest_key(unsigned char (&code)[20], const void* data, std::size_t length, const char* a,
                          const char* b, const char* c) {
  std::string joined = std::string(a != nullptr ? a : "") + ':' + (b != nullptr ? b : "") + ':' + (c != nullptr ? c : "");
  if (joined.size() > 1023) joined.resize(1023);
  unsigned char key[16];
  unsigned int key_length = 0, size = 0;
  const bool ok = EVP_Digest(joined.data(), joined.size(), key, &key_length, EVP_md5(), nullptr) == 1 &&
                  HMAC(EVP_sha1(), key, static_cast<int>(key_length), static_cast<const unsigned char*>(data), length,
                       code, &size) != nullptr &&
                  size == 20;
  OPENSSL_cleanse(key, sizeof key);
  return ok;
}

string crypto::new_salt() {
  unsigned char bytes[salt_length / 2];
  if (!random_bytes(bytes, sizeof bytes)) return string();
  std::string hex;
  char two[3];
  for (const unsigned char b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  return string(hex.c_str());
}

namespace {

// The rounds first to last (at least one: the result never holds the password itself).
string hash_rounds(const string& password, const string& salt_text, int first, int last) {
  std::string salt = bytes_of(salt_text);
  if (salt.size() > salt_length) salt.resize(salt_length);
  if (salt.empty() || whirlpool_md() == nullptr) return string();
  if (first < 0) first = 0;
  if (last < first) last = first;
  std::string running = bytes_of(password);
  for (int i = first; i <= last; ++i) {
    const std::size_t cut = std::min<std::size_t>(static_cast<std::size_t>(i), salt.size());
    const std::string round = salt.substr(cut) + salt.substr(0, cut) + running;
    running = digest_hex(whirlpool_md(), round, false).c_str();
  }
  return string((salt + running).c_str());
}

}  // namespace

string crypto::password_hash(const string& password, const string& salt, int first_round) {
  // A first round past the last still runs the last one.
  return hash_rounds(password, salt, first_round > last_round ? last_round : first_round, last_round);
}

string crypto::password_hash_rounds(const string& salt, const string& password, int rounds) {
  return hash_rounds(password, salt, 0, rounds - 1);
}

bool crypto::password_verify(const string& password, const string& hash) {
  const std::string stored = bytes_of(hash);
  if (stored.size() <= salt_length) return false;
  const std::string computed = bytes_of(password_hash(password, string(stored.substr(0, salt_length).c_str())));
  return computed.size() == stored.size() && CRYPTO_memcmp(computed.data(), stored.data(), stored.size()) == 0;
}

bool crypto::password_is_strong(const string& password) {
  if (password.get_length() < 6) return false;
  bool digit = false, lower = false, upper = false;
  for (const char* p = password.c_str(); *p != 0 && !(digit && lower && upper); ++p) {
    const char c = *p;
    digit |= c >= '0' && c <= '9';
    lower |= c >= 'a' && c <= 'z';
    upper |= c >= 'A' && c <= 'Z';
  }
  return digit && lower && upper;
}

}  // namespace crypto
