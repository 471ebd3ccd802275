/*
 * Makes, reads and uses RSA keys through OpenSSL's EVP interface. A key comes from a modulus, from
 * eight hexadecimal numbers, from generation or from a PEM file, and is held in m_key, which stays
 * null when a constructor could build none. The four operations all go through one helper that
 * refuses a null key, so a failed construction shows as a failed operation. The service's methods
 * wrap them: they decode hexadecimal input where the form takes it, run the operation and turn its
 * failure into the empty text.
 */
#include "net/crypto/rsa.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>

#include "net/crypto/crypto.h"
#include "net/crypto/crypto_files.h"
#include "text/parse/number_parse.h"
#include "text/parse/number_text.h"

namespace crypto {

namespace {

// private_encrypt runs sign and public_decrypt runs recover. No digest is set on the context, so
// sign pads the input bytes as they are and recover gives those bytes back.
enum class operation { encrypt, decrypt, sign, recover };

// The output is emptied before the input is read, so the two must be different strings.
bool run(EVP_PKEY* key, operation op, const std::string& in, std::string& out) {
  out.clear();
  if (key == nullptr) return false;
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new(key, nullptr);
  if (c == nullptr) return false;
  // The EVP calls answer 1 for success and 0 or a negative number for failure, so the tests
  // compare with 1 and not with zero.
  int ok = 0;
  switch (op) {
    case operation::encrypt: ok = EVP_PKEY_encrypt_init(c); break;
    case operation::decrypt: ok = EVP_PKEY_decrypt_init(c); break;
    case operation::sign: ok = EVP_PKEY_sign_init(c); break;
    case operation::recover: ok = EVP_PKEY_verify_recover_init(c); break;
  }
  // The padding can be set only after an init call has chosen the operation. It takes at least 11
  // bytes, so a 2048-bit key (256 bytes) enciphers at most 245 bytes at once.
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
  // With a null target the call only reports the room needed, which for a 2048-bit key is 256
  // bytes.
  if (ok == 1) ok = call(nullptr);
  if (ok == 1) {
    out.resize(length);
    ok = call(reinterpret_cast<unsigned char*>(out.data()));
    // The second call sets the length to the bytes really written: a deciphered 5-byte text
    // shrinks the output from 256 to 5. A failure empties it.
    out.resize(ok == 1 ? length : 0);
  }
  EVP_PKEY_CTX_free(c);
  return ok == 1;
}

// Whole bytes of hexadecimal digits; empty for anything else.
std::string from_hex(const string& text) {
  const auto count = static_cast<std::size_t>(text.get_length());
  std::string bytes(count / 2, '\0');
  // An odd count is refused before decoding, since "A3F" would end in half a byte.
  if (count % 2 != 0 || !str::bytes_from_hex(text.c_str(), count, bytes.data())) return std::string();
  return bytes;
}

// A key of the parameters built so far; null when OpenSSL makes none of them.
EVP_PKEY* key_from(OSSL_PARAM_BLD* build, int selection) {
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  EVP_PKEY* key = nullptr;
  // The key stays null unless every step succeeds. The selection tells OpenSSL whether to import
  // the public part alone or the whole pair.
  if (params != nullptr && c != nullptr && EVP_PKEY_fromdata_init(c) == 1) EVP_PKEY_fromdata(c, &key, selection, params);
  EVP_PKEY_CTX_free(c);
  OSSL_PARAM_free(params);
  return key;
}

string hex_of_param(EVP_PKEY* key, const char* name) {
  BIGNUM* value = nullptr;
  // A parameter the key does not have gives the empty text, as the private parts of a public key
  // do.
  if (EVP_PKEY_get_bn_param(key, name, &value) != 1) return string();
  char* text = BN_bn2hex(value);
  string out(text != nullptr ? text : "");
  OPENSSL_free(text);
  // Cleared as well as freed, because the number may be a private part of the key.
  BN_clear_free(value);
  return out;
}

}  // namespace

rsa::rsa(quelm::application* app) : object(app) {}

rsa::rsa(quelm::application* app, const string& modulus_hex) : object(app) {
  // Must start as null: BN_hex2bn then allocates the number itself.
  BIGNUM* modulus = nullptr;
  BIGNUM* exponent = BN_new();
  OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
  if (BN_hex2bn(&modulus, modulus_hex.c_str()) > 0 && exponent != nullptr && BN_set_word(exponent, 65537) == 1 &&
      build != nullptr && OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, modulus) == 1 &&
      OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, exponent) == 1)
    m_key = key_from(build, EVP_PKEY_PUBLIC_KEY);
  // The builder only refers to the numbers until key_from turns them into parameters, so they are
  // freed after that call. These free functions accept null, so the failure paths need no tests.
  OSSL_PARAM_BLD_free(build);
  BN_free(modulus);
  BN_free(exponent);
}

rsa::rsa(quelm::application* app, const string& n_hex, const string& e_hex, const string& d_hex, const string& p_hex,
         const string& q_hex, const string& dmp1_hex, const string& dmq1_hex, const string& iqmp_hex)
    : object(app) {
  const string* texts[] = {&n_hex, &e_hex, &d_hex, &p_hex, &q_hex, &dmp1_hex, &dmq1_hex, &iqmp_hex};
  // Runs parallel to the texts above: entry i names the parameter that text i fills, so both lists
  // must keep the same order.
  const char* names[] = {OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,         OSSL_PKEY_PARAM_RSA_D,
                         OSSL_PKEY_PARAM_RSA_FACTOR1,   OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
                         OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
  BIGNUM* values[8] = {};
  OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
  bool ok = build != nullptr;
  for (int i = 0; i < 8 && ok; ++i) {
    // BN_hex2bn reads a prefix of digits: the whole text must be one.
    const int digits = BN_hex2bn(&values[i], texts[i]->c_str());
    // "10001" reads as 5 digits of 5 and passes; "100x1" stops after 3 of 5 and is refused. The
    // first failure ends the loop and leaves the later numbers null.
    ok = digits > 0 && digits == texts[i]->get_length() && OSSL_PARAM_BLD_push_BN(build, names[i], values[i]) == 1;
  }
  if (ok) m_key = key_from(build, EVP_PKEY_KEYPAIR);
  // OpenSSL takes whatever numbers it is given: a key that does not check is no key.
  if (m_key != nullptr) {
    EVP_PKEY_CTX* check = EVP_PKEY_CTX_new_from_pkey(nullptr, m_key, nullptr);
    // The pairwise check tests that the private and public parts belong together; a key that fails
    // it is dropped, and later operations then fail on the null key.
    if (check == nullptr || EVP_PKEY_pairwise_check(check) != 1) {
      EVP_PKEY_free(m_key);
      m_key = nullptr;
    }
    EVP_PKEY_CTX_free(check);
  }
  OSSL_PARAM_BLD_free(build);
  for (BIGNUM* v : values) BN_clear_free(v);
}

rsa::~rsa() { EVP_PKEY_free(m_key); }

// Called by generate and read_key right after they replace m_key, so that the texts match the key
// in use.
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
  // The former key is released only once the new one exists, so a failed generation keeps the key
  // and its texts.
  EVP_PKEY_free(m_key);
  m_key = key;
  take_components();
  return true;
}

bool rsa::read_key(const char* path, bool private_key) {
  BIO* in = BIO_new_file(path, "rb");
  if (in == nullptr) return false;
  // The private form reads a private key block, the public one a "BEGIN PUBLIC KEY" block. The
  // refusing callback makes an enciphered key fail to load.
  EVP_PKEY* key = private_key ? PEM_read_bio_PrivateKey(in, nullptr, &refuse_pem_password, nullptr)
                              : PEM_read_bio_PUBKEY(in, nullptr, &refuse_pem_password, nullptr);
  BIO_free(in);
  // A PEM file may hold another kind of key, such as an elliptic curve one; it is refused and the
  // present key stays.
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
bool rsa::private_decrypt(const std::string& in, std::string& out) {
  std::lock_guard lock(m_mutex);
  return run(m_key, operation::decrypt, in, out);
}
bool rsa::private_encrypt(const std::string& in, std::string& out) { return run(m_key, operation::sign, in, out); }
bool rsa::public_decrypt(const std::string& in, std::string& out) {
  std::lock_guard lock(m_mutex);
  return run(m_key, operation::recover, in, out);
}

smart_pointer<rsa> crypto::generate_rsa_key() {
  smart_pointer<rsa> key(adopt_new(new rsa(get_app())));
  // The caller gets a null pointer, not an object without a key, and so has only the pointer to
  // test.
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

string crypto::rsa_public_encrypt_hex(const string& input_hex, const string& modulus_hex) {
  // The key is built for this one call; an unusable modulus leaves it null and the result is the
  // empty text.
  rsa key(get_app(), modulus_hex);
  std::string out;
  return key.public_encrypt(from_hex(input_hex), out) ? str::hex_text(out, true) : string();
}

string crypto::rsa_public_decrypt_hex(const string& input_hex, const string& modulus_hex) {
  rsa key(get_app(), modulus_hex);
  // The named key object selects the overload that takes a key, not this one again.
  return rsa_public_decrypt_hex(input_hex, key);
}

string crypto::rsa_private_decrypt_hex(const string& input_hex, const string& modulus_hex) {
  // A key of the modulus and the public exponent has no private part: the operation fails as
  // every failing one does.
  rsa key(get_app(), modulus_hex);
  return rsa_private_decrypt_hex(input_hex, key);
}

string crypto::rsa_private_decrypt_hex(const string& input_hex, rsa& key) {
  std::string out;
  return key.private_decrypt(from_hex(input_hex), out) ? str::hex_text(out, true) : string();
}

string crypto::rsa_private_encrypt_hex(const string& input_hex, rsa& key) {
  std::string out;
  return key.private_encrypt(from_hex(input_hex), out) ? str::hex_text(out, true) : string();
}

string crypto::rsa_public_decrypt_hex(const string& input_hex, rsa& key) {
  std::string out;
  return key.public_decrypt(from_hex(input_hex), out) ? str::hex_text(out, true) : string();
}

string crypto::rsa_private_encrypt_text(const string& text, rsa& key) {
  std::string out;
  // The text's bytes go in undecoded, unlike the hexadecimal form; rsa_public_decrypt_text is the
  // way back.
  return key.private_encrypt(std::string(text.view()), out)
             ? str::hex_text(out, true)
             : string();
}

string crypto::rsa_public_decrypt_text(const string& input_hex, rsa& key) {
  std::string out;
  if (!key.public_decrypt(from_hex(input_hex), out)) return string();
  return string(out.c_str());
}

}  // namespace crypto
