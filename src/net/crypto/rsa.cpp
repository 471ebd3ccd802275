#include "net/crypto/rsa.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>

#include "os/windows/crypto.h"

namespace crypto {

namespace {

// An enciphered key is refused, never asked for on the terminal.
int no_password(char*, int, int, void*) { return 0; }

enum class operation { encrypt, decrypt, sign, recover };

bool run(EVP_PKEY* key, operation op, const std::string& in, std::string& out) {
  out.clear();
  if (key == nullptr) return false;
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new(key, nullptr);
  if (c == nullptr) return false;
  int ok = 0;
  switch (op) {
    case operation::encrypt: ok = EVP_PKEY_encrypt_init(c); break;
    case operation::decrypt: ok = EVP_PKEY_decrypt_init(c); break;
    case operation::sign: ok = EVP_PKEY_sign_init(c); break;
    case operation::recover: ok = EVP_PKEY_verify_recover_init(c); break;
  }
  if (ok == 1) ok = EVP_PKEY_CTX_set_rsa_padding(c, RSA_PKCS1_PADDING);
  std::size_t length = 0;
  const auto* data = reinterpret_cast<const unsigned char*>(in.data());
  auto call = [&](unsigned char* to) {
    switch (op) {
      case operation::encrypt: return EVP_PKEY_encrypt(c, to, &length, data, in.size());
      case operation::decrypt: return EVP_PKEY_decrypt(c, to, &length, data, in.size());
      case operation::sign: return EVP_PKEY_sign(c, to, &length, data, in.size());
      case operation::recover: return EVP_PKEY_verify_recover(c, to, &length, data, in.size());
    }
    return 0;
  };
  if (ok == 1) ok = call(nullptr);
  if (ok == 1) {
    out.resize(length);
    ok = call(reinterpret_cast<unsigned char*>(out.data()));
    out.resize(ok == 1 ? length : 0);
  }
  EVP_PKEY_CTX_free(c);
  return ok == 1;
}

std::string from_hex(const string& hex_text) {
  const std::string hex = hex_text.c_str();
  std::string out;
  if (hex.size() % 2 != 0) return out;
  auto value = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int hi = value(hex[i]), lo = value(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::string();
    out += static_cast<char>(hi << 4 | lo);
  }
  return out;
}

string to_hex(const std::string& bytes) {
  std::string out;
  char two[3];
  for (const unsigned char b : bytes) {
    std::snprintf(two, sizeof two, "%02X", b);
    out += two;
  }
  return string(out.c_str());
}

string hex_of_param(EVP_PKEY* key, const char* name) {
  BIGNUM* value = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &value) != 1) return string();
  char* text = BN_bn2hex(value);
  string out(text != nullptr ? text : "");
  OPENSSL_free(text);
  BN_clear_free(value);
  return out;
}

}  // namespace

rsa::rsa(quelm::application* app) : object(app) {}

rsa::rsa(quelm::application* app, const string& modulus_hex) : object(app) {
  BIGNUM* modulus = nullptr;
  BIGNUM* exponent = BN_new();
  OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
  if (BN_hex2bn(&modulus, modulus_hex.c_str()) > 0 && exponent != nullptr && BN_set_word(exponent, 65537) == 1 &&
      build != nullptr && OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, modulus) == 1 &&
      OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, exponent) == 1) {
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
    EVP_PKEY_CTX* c = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    if (params != nullptr && c != nullptr && EVP_PKEY_fromdata_init(c) == 1)
      EVP_PKEY_fromdata(c, &m_key, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(c);
    OSSL_PARAM_free(params);
  }
  OSSL_PARAM_BLD_free(build);
  BN_free(modulus);
  BN_free(exponent);
  if (m_key != nullptr) take_components();
}

rsa::~rsa() { EVP_PKEY_free(m_key); }

void rsa::take_components() {
  n = hex_of_param(m_key, OSSL_PKEY_PARAM_RSA_N);
  e = hex_of_param(m_key, OSSL_PKEY_PARAM_RSA_E);
  d = hex_of_param(m_key, OSSL_PKEY_PARAM_RSA_D);
  p = hex_of_param(m_key, OSSL_PKEY_PARAM_RSA_FACTOR1);
  q = hex_of_param(m_key, OSSL_PKEY_PARAM_RSA_FACTOR2);
  dmp1 = hex_of_param(m_key, OSSL_PKEY_PARAM_RSA_EXPONENT1);
  dmq1 = hex_of_param(m_key, OSSL_PKEY_PARAM_RSA_EXPONENT2);
  iqmp = hex_of_param(m_key, OSSL_PKEY_PARAM_RSA_COEFFICIENT1);
}

bool rsa::generate() {
  EVP_PKEY* key = EVP_RSA_gen(2048);
  if (key == nullptr) return false;
  EVP_PKEY_free(m_key);
  m_key = key;
  take_components();
  return true;
}

bool rsa::read_key(const char* path, bool private_key) {
  BIO* in = BIO_new_file(path, "rb");
  if (in == nullptr) return false;
  EVP_PKEY* key = private_key ? PEM_read_bio_PrivateKey(in, nullptr, &no_password, nullptr)
                              : PEM_read_bio_PUBKEY(in, nullptr, &no_password, nullptr);
  BIO_free(in);
  if (key == nullptr || EVP_PKEY_is_a(key, "RSA") != 1) {
    EVP_PKEY_free(key);
    return false;
  }
  EVP_PKEY_free(m_key);
  m_key = key;
  take_components();
  return true;
}

bool rsa::read_private_key(const char* path) { return read_key(path, true); }
bool rsa::read_public_key(const char* path) { return read_key(path, false); }

bool rsa::public_encrypt(const std::string& in, std::string& out) { return run(m_key, operation::encrypt, in, out); }
bool rsa::private_decrypt(const std::string& in, std::string& out) { return run(m_key, operation::decrypt, in, out); }
bool rsa::private_encrypt(const std::string& in, std::string& out) { return run(m_key, operation::sign, in, out); }
bool rsa::public_decrypt(const std::string& in, std::string& out) { return run(m_key, operation::recover, in, out); }

smart_pointer<rsa> crypto::generate_rsa_key() {
  smart_pointer<rsa> key(adopt_new(new rsa(get_app())));
  if (!key->generate()) return smart_pointer<rsa>();
  return key;
}

smart_pointer<rsa> crypto::read_rsa_private_key(const string& path) {
  smart_pointer<rsa> key(adopt_new(new rsa(get_app())));
  if (!key->read_private_key(path.c_str())) return smart_pointer<rsa>();
  return key;
}

smart_pointer<rsa> crypto::read_rsa_public_key(const string& path) {
  smart_pointer<rsa> key(adopt_new(new rsa(get_app())));
  if (!key->read_public_key(path.c_str())) return smart_pointer<rsa>();
  return key;
}

string rsa_public_encrypt_hex(const string& modulus_hex, const string& input_hex) {
  rsa key(nullptr, modulus_hex);
  std::string out;
  return key.public_encrypt(from_hex(input_hex), out) ? to_hex(out) : string();
}

string rsa_public_decrypt_hex(const string& modulus_hex, const string& input_hex) {
  rsa key(nullptr, modulus_hex);
  std::string out;
  return key.public_decrypt(from_hex(input_hex), out) ? to_hex(out) : string();
}

string rsa_private_decrypt_hex(const string& modulus_hex, const string& input_hex) {
  // A key of the modulus and the public exponent has no private part: the operation fails as
  // every failing one does.
  rsa key(nullptr, modulus_hex);
  std::string out;
  return key.private_decrypt(from_hex(input_hex), out) ? to_hex(out) : string();
}

string rsa_private_decrypt_hex(rsa& key, const string& input_hex) {
  std::string out;
  return key.private_decrypt(from_hex(input_hex), out) ? to_hex(out) : string();
}

string rsa_private_encrypt_hex(rsa& key, const string& input_hex) {
  std::string out;
  return key.private_encrypt(from_hex(input_hex), out) ? to_hex(out) : string();
}

string rsa_public_decrypt_hex(rsa& key, const string& input_hex) {
  std::string out;
  return key.public_decrypt(from_hex(input_hex), out) ? to_hex(out) : string();
}

string rsa_private_encrypt_text(rsa& key, const string& text) {
  std::string out;
  return key.private_encrypt(std::string(text.c_str(), static_cast<std::size_t>(text.get_length())), out)
             ? to_hex(out)
             : string();
}

string rsa_public_decrypt_text(rsa& key, const string& input_hex) {
  std::string out;
  if (!key.public_decrypt(from_hex(input_hex), out)) return string();
  return string(out.c_str());
}

}  // namespace crypto
