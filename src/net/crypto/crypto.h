// The framework's cryptographic service: ciphers with a key or under the per-installation key,
// the key file, enciphered files, digests, HMAC, password hashes, RSA operations on hexadecimal
// texts and package signatures, over OpenSSL, with random bytes from the system's source.
#pragma once

#include <cstddef>
#include <string>

#include "containers/smart_pointer.h"
#include "object_model/object.h"
#include "text/string.h"

class var;
class memory;

namespace crypto {

class rsa;

class crypto : virtual public ::object {
public:
  explicit crypto(quelm::application* app = nullptr) : object(app) {}
  ~crypto() override = default;

  // AES-256-GCM under the SHA-256 of the key block: a version byte, a random 12-byte nonce, the
  // enciphered bytes and the 16-byte tag. False, and an empty output, on any failure (a
  // changed byte, another key).
  bool encrypt(std::string& out, const std::string& in, const std::string& key);
  bool decrypt(std::string& out, const std::string& in, const std::string& key);
  // Text forms: the key as base64; the enciphered block as base64. An empty plain text, a key or
  // cipher text that is no base64 and every failure above answer false and an empty output. The
  // deciphered text ends at its first NUL byte.
  bool encrypt(string& out, const string& plain, const string& key_base64);
  bool decrypt(string& out, const string& cipher_base64, const string& key_base64);
  // Block forms of the same, over the framework's memory blocks.
  bool encrypt(::memory& out, const ::memory& in, const ::memory& key);
  bool decrypt(::memory& out, const ::memory& in, const ::memory& key);
  // Under the per-installation key (get_key) followed by the salt's bytes; false at once when
  // there is no key. The text output ends at its first NUL byte.
  bool encrypt(::memory& out, const string& plain, const string& salt);
  bool encrypt(::memory& out, const ::memory& in, const string& salt);
  bool decrypt(string& out, const ::memory& in, const string& salt);
  bool decrypt(::memory& out, const ::memory& in, const string& salt);

  // 16 random bytes into the block: 16, or 0 and an empty block when the system's random source
  // failed.
  int random_bytes(::memory& out);
  // The base64 text of 16 random bytes; empty when no random bytes could be had.
  string random_text();
  // Fills the buffer from the system's random source; false when it failed.
  virtual bool random_fill(void* buffer, std::size_t size);

  // Digests of a text's bytes as upper-case hexadecimal: 32, 40 and 128 digits (empty when the
  // digest is not available).
  string md5_hex(const string& text);
  string sha1_hex(const string& text);
  string whirlpool_hex(const string& text);
  // The raw digests of a block (16, 20 and 64 bytes; empty when the digest is not available) and
  // their hexadecimal texts.
  void md5(::memory& out, const ::memory& in);
  void sha1(::memory& out, const ::memory& in);
  void whirlpool(::memory& out, const ::memory& in);
  string md5_hex(const ::memory& in);
  string sha1_hex(const ::memory& in);
  string whirlpool_hex(const ::memory& in);
  // HMAC-SHA1 of the data under the key; the 20-byte code goes to the buffer.
  bool hmac(void* code20, const string& data, const string& key);
  bool hmac(void* code20, const ::memory& data, const ::memory& key);

  // The text enciphered under the per-installation key and the salt, written to the path (beside
  // it first, then renamed over it); and the path's bytes read back and deciphered into the text.
  // Any failure answers false and leaves the text (or the file) as it was.
  virtual bool file_set(const var& p, const string& text, const string& salt, quelm::application* app);
  virtual bool file_get(const var& p, string& text, const string& salt, quelm::application* app);

  // 960 lower-case hexadecimal digits of random salt; empty when no random bytes could be had.
  string new_salt();
  // The salt (cut to 960 characters) followed by the 128 digits of the last WHIRLPOOL round; the
  // rounds run from the first round (959 at most) to 959. The new-salt form draws its salt.
  string password_hash(const string& password, int first_round = 0);
  string password_hash(const string& salt, const string& password, int first_round);
  // The same with the rounds 0 to rounds - 1 (one round at least).
  string password_hash_rounds(const string& salt, const string& password, int rounds);
  // Whether the hash is the one password_hash gives for the password, its salt and the first
  // round; compared in constant time.
  bool password_verify(const string& password, const string& hash, int first_round = 0);
  // At least 6 bytes with a decimal digit, a lower-case and an upper-case letter (the Unicode
  // classes of the UTF-8 characters below U+10000).
  static bool password_is_strong(const string& password);

  // The file that holds the per-installation key: "user/databin.bin" in the application data
  // folder.
  virtual string key_file_path();
  // The per-installation key: 256 characters of 0-9, a-z, A-Z, made at first use in a file only
  // the user may read; empty when it can be neither read nor made.
  virtual string get_key();

  // A new RSA key (2048 bits), and keys read from PEM files; null when there is none.
  smart_pointer<rsa> generate_rsa_key();
  smart_pointer<rsa> read_rsa_private_key(const string& path);
  smart_pointer<rsa> read_rsa_public_key(const string& path);
  // OpenSSL 3 loads its error texts itself: nothing is left to do.
  void load_rsa_error_texts() {}
  // PKCS#1 v1.5 on upper-case hexadecimal texts, with the public key of a modulus (and the
  // exponent 65537) or with a key object; the empty text after any failure. A key of a modulus
  // has no private part: its private decryption always fails.
  string rsa_public_encrypt_hex(const string& input_hex, const string& modulus_hex);
  string rsa_private_decrypt_hex(const string& input_hex, const string& modulus_hex);
  string rsa_private_decrypt_hex(const string& input_hex, rsa& key);
  string rsa_private_encrypt_hex(const string& input_hex, rsa& key);
  string rsa_public_decrypt_hex(const string& input_hex, const string& modulus_hex);
  string rsa_public_decrypt_hex(const string& input_hex, rsa& key);
  // The text's bytes enciphered with the private key, as hexadecimal; and the hexadecimal input
  // recovered with the public key, as a text up to its first NUL byte.
  string rsa_private_encrypt_text(const string& text, rsa& key);
  string rsa_public_decrypt_text(const string& input_hex, rsa& key);

  // Writes "META-INF/zigbert.rsa" in the package folder: the detached DER PKCS#7 signature of the
  // source text by the signer, with the chain file's certificates. False, and no file, when a
  // certificate, the key or a chain block cannot be read.
  bool sign_package(const string& folder, const string& signer_file, const string& key_file, const string& chain_file,
                    const string& source);
};

// HMAC-SHA1 of the data keyed with the bytes of a text; and keyed with the MD5 of the three texts
// joined as "a:b:c" (at most 1,023 characters of it). The 20-byte code goes to the buffer.
bool hmac_sha1_text_key(unsigned char (&code)[20], const void* data, std::size_t length, const char* key);
bool hmac_sha1_digest_key(unsigned char (&code)[20], const void* data, std::size_t length, const char* a,
                          const char* b, const char* c);

}  // namespace crypto
