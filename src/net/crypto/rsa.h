// An RSA key of the crypto service, with its components as upper-case hexadecimal texts, and the
// four PKCS#1 v1.5 operations on bytes.
#pragma once

#include <mutex>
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
  // A private key of its eight components (hexadecimal): modulus, public and private exponent,
  // the two primes, the two exponents modulo the primes less one, and the inverse of q mod p.
  // No key when one of them is no hexadecimal number or they make no valid key.
  rsa(quelm::application* app, const string& n_hex, const string& e_hex, const string& d_hex, const string& p_hex,
      const string& q_hex, const string& dmp1_hex, const string& dmq1_hex, const string& iqmp_hex);
  ~rsa() override;
  rsa(const rsa&) = delete;
  rsa& operator=(const rsa&) = delete;

  // A new key of 2048 bits (less is not safe); false when none could be made.
  bool generate();
  // PEM files: any private key form, or a "PUBLIC KEY"; false when the file holds none.
  bool read_private_key(const char* path);
  bool read_public_key(const char* path);
  bool has_key() const { return m_key != nullptr; }

  // False on any failure; the output is then empty. The two decrypting operations hold the
  // key's lock.
  bool public_encrypt(const std::string& in, std::string& out);
  bool private_decrypt(const std::string& in, std::string& out);
  bool private_encrypt(const std::string& in, std::string& out);
  bool public_decrypt(const std::string& in, std::string& out);

  // Filled from the key that generate or a read set, upper-case hexadecimal; a key made of texts
  // leaves them empty.
  string n, e, d, p, q, dmp1, dmq1, iqmp;

private:
  // A PEM key of the file (private or public); false when it is none or no RSA key.
  bool read_key(const char* path, bool private_key);
  void take_components();
  std::mutex m_mutex;
  evp_pkey_st* m_key = nullptr;
};

}  // namespace crypto
