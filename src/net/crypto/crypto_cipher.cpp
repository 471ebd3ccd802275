// The crypto service's symmetric cipher: AES-256-GCM with a fresh nonce per message, so equal
// texts never give equal blocks and any changed byte is found.
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <vector>

#include "filesystem/file_digest.h"
#include "net/crypto/crypto.h"
#include "object_model/memory/memory.h"
#include "text/unicode/base64.h"

namespace crypto {

namespace {

// Decrypt refuses a block whose first byte differs from this number, so changing it makes the
// blocks already stored unreadable unless decrypt accepts both values.
constexpr unsigned char stored_version = 1;
constexpr std::size_t nonce_length = 12;
constexpr std::size_t tag_length = 16;

// Hashing brings a key of any length, an empty one included, to the 32 bytes AES-256 takes. A
// digest of another size means none was made; out is then left unwritten.
bool derive_key(const std::string& key, unsigned char (&out)[32]) {
  std::string digest = file::digest_of("SHA256", key.data(), key.size());
  const bool ok = digest.size() == sizeof out;
  if (ok) std::memcpy(out, digest.data(), sizeof out);
  // The digest is the AES key itself, so this copy is wiped before its memory is given back.
  OPENSSL_cleanse(digest.data(), digest.size());
  return ok;
}

// Frees the context on every return path. EVP_CIPHER_CTX_free accepts null, so a failed allocation
// is tested only where the context is used.
struct cipher_context {
  EVP_CIPHER_CTX* p = EVP_CIPHER_CTX_new();
  ~cipher_context() { EVP_CIPHER_CTX_free(p); }
};

}  // namespace

// The output is emptied first and receives the block only in the final swap, so a failure at any
// step leaves it empty. For the same reason the input must be another string than the output.
bool crypto::encrypt(std::string& out, const std::string& in, const std::string& key) {
  out.clear();
  unsigned char aes_key[32];
  if (!derive_key(key, aes_key)) return false;
  std::string block(1 + nonce_length, '\0');
  block[0] = static_cast<char>(stored_version);
  cipher_context c;
  // GCM gives exactly as many bytes as it takes. The spare 16 keep the buffer's address non-null
  // for an empty input, where a null output would make OpenSSL take the call as one for additional
  // data.
  std::vector<unsigned char> body(in.size() + 16);
  unsigned char tag[tag_length];
  int n = 0, tail = 0;
  // The order is binding: the nonce must be random before the init call reads it, and the tag
  // exists only after the final call.
  const bool ok =
      random_fill(block.data() + 1, nonce_length) && c.p != nullptr &&
      EVP_EncryptInit_ex(c.p, EVP_aes_256_gcm(), nullptr, aes_key,
                         reinterpret_cast<const unsigned char*>(block.data() + 1)) == 1 &&
      EVP_EncryptUpdate(c.p, body.data(), &n, reinterpret_cast<const unsigned char*>(in.data()),
                        static_cast<int>(in.size())) == 1 &&
      EVP_EncryptFinal_ex(c.p, body.data() + n, &tail) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.p, EVP_CTRL_GCM_GET_TAG, tag_length, tag) == 1;
  // Stands before the failure return so that the derived key is wiped on both paths.
  OPENSSL_cleanse(aes_key, sizeof aes_key);
  if (!ok) return false;
  // A text of 5 bytes gives a block of 1 + 12 + 5 + 16 = 34 bytes.
  block.append(reinterpret_cast<char*>(body.data()), static_cast<std::size_t>(n + tail));
  block.append(reinterpret_cast<char*>(tag), tag_length);
  out.swap(block);
  return true;
}

bool crypto::decrypt(std::string& out, const std::string& in, const std::string& key) {
  out.clear();
  // The shortest block is 1 + 12 + 16 = 29 bytes, an enciphered empty text. Refusing shorter ones
  // here keeps the subtraction for body_length from wrapping below zero, and the size is tested
  // before the first byte is read.
  if (in.size() < 1 + nonce_length + tag_length || static_cast<unsigned char>(in[0]) != stored_version) return false;
  unsigned char aes_key[32];
  if (!derive_key(key, aes_key)) return false;
  const auto* nonce = reinterpret_cast<const unsigned char*>(in.data() + 1);
  const auto* body = nonce + nonce_length;
  const std::size_t body_length = in.size() - 1 - nonce_length - tag_length;
  // A copy, because the control call that sets the tag takes a pointer to non-const bytes.
  std::string tag = in.substr(in.size() - tag_length);
  cipher_context c;
  std::vector<unsigned char> plain(body_length + 16);
  int n = 0, tail = 0;
  // The tag must be set before the final call, which is the one that compares it. Until that call
  // succeeds the deciphered bytes are unproven and stay in the local buffer.
  const bool ok = c.p != nullptr && EVP_DecryptInit_ex(c.p, EVP_aes_256_gcm(), nullptr, aes_key, nonce) == 1 &&
                  EVP_DecryptUpdate(c.p, plain.data(), &n, body, static_cast<int>(body_length)) == 1 &&
                  EVP_CIPHER_CTX_ctrl(c.p, EVP_CTRL_GCM_SET_TAG, tag_length, tag.data()) == 1 &&
                  EVP_DecryptFinal_ex(c.p, plain.data() + n, &tail) == 1;
  OPENSSL_cleanse(aes_key, sizeof aes_key);
  if (ok) out.assign(reinterpret_cast<char*>(plain.data()), static_cast<std::size_t>(n + tail));
  // Wiped after a failure too: the update call may have written deciphered bytes before the tag
  // was found wrong.
  OPENSSL_cleanse(plain.data(), plain.size());
  return ok;
}

namespace {

// False for a text that is no base64.
bool from_base64(const string& text, std::string& out) {
  // An exception from the decoder becomes a plain false, so callers treat a malformed text like
  // any other failure.
  try {
    const string bytes = str::base64().decode(text.c_str());
    out.assign(bytes.view());
    return true;
  } catch (...) {
    return false;
  }
}

string to_base64(const std::string& bytes) { return str::base64().encode(bytes.data(), bytes.size()); }

}  // namespace

bool crypto::encrypt(string& out, const string& plain, const string& key_base64) {
  out = string();
  std::string key, block;
  // The byte form would encipher an empty text; this form refuses it before the key is decoded.
  if (plain.get_length() == 0 || !from_base64(key_base64, key)) return false;
  const bool ok = encrypt(block, std::string(plain.view()), key);
  OPENSSL_cleanse(key.data(), key.size());
  if (ok) out = to_base64(block);
  return ok;
}

bool crypto::decrypt(string& out, const string& cipher_base64, const string& key_base64) {
  out = string();
  std::string key, block, plain;
  if (!from_base64(key_base64, key) || !from_base64(cipher_base64, block)) return false;
  const bool ok = decrypt(plain, block, key);
  OPENSSL_cleanse(key.data(), key.size());
  if (ok) out = string(plain.c_str());
  OPENSSL_cleanse(plain.data(), plain.size());
  return ok;
}

namespace {

std::string bytes_of(const ::memory& m) { return std::string(reinterpret_cast<const char*>(m.get_data()), m.get_size()); }

// An empty string makes an empty block, which is how the block forms clear their output after a
// failure.
void set_block(::memory& out, const std::string& bytes) { out.assign(bytes.data(), static_cast<uint32>(bytes.size())); }

void wipe(std::string& s) { OPENSSL_cleanse(s.data(), s.size()); }

// The key of the salted forms: the installation key with the salt after it; false without an
// installation key.
bool salted_key(std::string& key, const string& installation, const string& salt) {
  // Without this test the salt alone would become the key.
  if (installation.is_empty()) return false;
  // Nothing separates the two parts. The key get_key makes has 256 characters, so the salt starts
  // at offset 256 of the bytes that derive_key hashes.
  key.assign(installation.c_str());
  key.append(salt.view());
  return true;
}

}  // namespace

// The input and the key are copied before the output is set, so the output may be the same block
// as either.
bool crypto::encrypt(::memory& out, const ::memory& in, const ::memory& key) {
  std::string block;
  const bool ok = encrypt(block, bytes_of(in), bytes_of(key));
  set_block(out, ok ? block : std::string());
  return ok;
}

bool crypto::decrypt(::memory& out, const ::memory& in, const ::memory& key) {
  std::string plain;
  const bool ok = decrypt(plain, bytes_of(in), bytes_of(key));
  set_block(out, ok ? plain : std::string());
  wipe(plain);
  return ok;
}

bool crypto::encrypt(::memory& out, const ::memory& in, const string& salt) {
  std::string key;
  // Without an installation key the output stays as it was; a failure further on empties it.
  if (!salted_key(key, get_key(), salt)) return false;
  std::string block;
  const bool ok = encrypt(block, bytes_of(in), key);
  wipe(key);
  set_block(out, ok ? block : std::string());
  return ok;
}

bool crypto::encrypt(::memory& out, const string& plain, const string& salt) {
  const ::memory in(plain.c_str(), static_cast<uint32>(plain.get_length()));
  return encrypt(out, in, salt);
}

bool crypto::decrypt(::memory& out, const ::memory& in, const string& salt) {
  std::string key;
  if (!salted_key(key, get_key(), salt)) return false;
  std::string plain;
  const bool ok = decrypt(plain, bytes_of(in), key);
  wipe(key);
  set_block(out, ok ? plain : std::string());
  wipe(plain);
  return ok;
}

bool crypto::decrypt(string& out, const ::memory& in, const string& salt) {
  ::memory plain;
  const bool ok = decrypt(plain, in, salt);
  // The std::string copy ends in a NUL whatever the block holds, which the conversion through
  // c_str needs.
  out = ok ? string(std::string(reinterpret_cast<const char*>(plain.get_data()), plain.get_size()).c_str()) : string();
  if (plain.get_size() > 0) OPENSSL_cleanse(plain.get_data(), plain.get_size());
  return ok;
}

}  // namespace crypto
