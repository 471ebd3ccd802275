// An RSA key of the crypto service, with its components as upper-case hexadecimal texts, and the
// four PKCS#1 v1.5 operations on bytes.
#pragma once

#include <string>

#include "object_model/object.h"
#include "text/string.h"

struct evp_pkey_st;

namespace crypto {

class rsa : virtual public ::object {
public:
  explicit rsa(quelm::application* app = nullptr);
  // A public key of the modulus (hexadecimal) and the exponent 65537.
  rsa(quelm::application* app, const string& modulus_hex);
  ~rsa() override;
  rsa(const rsa&) = delete;
  rsa& operator=(const rsa&) = delete;

  // A new key of 2048 bits (less is not safe); false when none could be made.
  bool generate();
  // PEM files: any private key form, or a "PUBLIC KEY"; false when the file holds none.
  bool read_private_key(const char* path);
  bool read_public_key(const char* path);
  bool has_key() const { return m_key != nullptr; }

  // False on any failure; the output is then empty.
  bool public_encrypt(const std::string& in, std::string& out);
  bool private_decrypt(const std::string& in, std::string& out);
  bool private_encrypt(const std::string& in, std::string& out);
  bool public_decrypt(const std::string& in, std::string& out);

  string n, e, d, p, q, dmp1, dmq1, iqmp;

private:
  // A PEM key of the file (private or public); false when it is none or no RSA key.
  bool read_key(const char* path, bool private_key);
  void take_components();
  evp_pkey_st* m_key = nullptr;
};

// The hexadecimal forms: input and output as upper-case hexadecimal (empty after a failure).
string rsa_public_encrypt_hex(const string& modulus_hex, const string& input_hex);
// With the public key of the modulus and 65537: the signature recovered; and the private
// operation, which such a key cannot run (always empty).
string rsa_public_decrypt_hex(const string& modulus_hex, const string& input_hex);
string rsa_private_decrypt_hex(const string& modulus_hex, const string& input_hex);
string rsa_private_decrypt_hex(rsa& key, const string& input_hex);
string rsa_private_encrypt_hex(rsa& key, const string& input_hex);
string rsa_public_decrypt_hex(rsa& key, const string& input_hex);
// The text's bytes enciphered with the private key, as hexadecimal; and the hexadecimal input
// recovered with the public key, as a text up to its first NUL byte (empty after a failure).
string rsa_private_encrypt_text(rsa& key, const string& text);
string rsa_public_decrypt_text(rsa& key, const string& input_hex);

}  // namespace crypto
