// The crypto service's digests, HMAC and password hashes. Digests and HMAC come from the file
// digests' OpenSSL library context (WHIRLPOOL lives in OpenSSL's legacy provider).
#include <openssl/crypto.h>

#include <cstring>
#include <string>
#include <string_view>

#include "filesystem/file_digest.h"
#include "net/crypto/crypto.h"
#include "object_model/memory/memory.h"
#include "text/parse/number_text.h"
#include "text/unicode/character.h"
#include "text/unicode/utf8.h"

namespace crypto {

namespace {

// Part of the stored format: password_verify takes the first 960 characters of a hash as its salt,
// so another value here would break the hashes already stored.
constexpr std::size_t salt_length = 960;
// Each round turns the salt by its own number, so the rounds 0 to 959 use each starting position
// of a full salt once.
constexpr int last_round = 959;

std::string bytes_of(const ::memory& m) { return std::string(reinterpret_cast<const char*>(m.get_data()), m.get_size()); }

std::string digest(const char* algorithm, std::string_view data) {
  return file::digest_of(algorithm, data.data(), data.size());
}

// The 20 bytes of an HMAC-SHA1; false (code untouched) when none could be made.
bool hmac_sha1(void* code, const void* key, std::size_t key_size, const void* data, std::size_t size) {
  const std::string made = file::hmac_of("SHA1", key, key_size, data, size);
  if (made.size() != 20) return false;
  std::memcpy(code, made.data(), made.size());
  return true;
}

// The digest is complete before the output is assigned, so both may be the same block. A digest
// that could not be made leaves the output empty.
void digest_into(const char* algorithm, ::memory& out, const ::memory& in) {
  const std::string d = file::digest_of(algorithm, in.get_data(), in.get_size());
  out.assign(d.data(), static_cast<uint32>(d.size()));
}

}  // namespace

void crypto::md5(::memory& out, const ::memory& in) { digest_into("MD5", out, in); }
void crypto::sha1(::memory& out, const ::memory& in) { digest_into("SHA1", out, in); }
void crypto::whirlpool(::memory& out, const ::memory& in) { digest_into("WHIRLPOOL", out, in); }
// The true asks hex_text for upper-case digits; new_salt and hash_rounds pass false for lower-case
// ones.
string crypto::md5_hex(const ::memory& in) { return str::hex_text(digest("MD5", bytes_of(in)), true); }
string crypto::sha1_hex(const ::memory& in) { return str::hex_text(digest("SHA1", bytes_of(in)), true); }
string crypto::whirlpool_hex(const ::memory& in) { return str::hex_text(digest("WHIRLPOOL", bytes_of(in)), true); }
string crypto::md5_hex(const string& text) { return str::hex_text(digest("MD5", text.view()), true); }
string crypto::sha1_hex(const string& text) { return str::hex_text(digest("SHA1", text.view()), true); }
string crypto::whirlpool_hex(const string& text) { return str::hex_text(digest("WHIRLPOOL", text.view()), true); }

bool crypto::hmac(void* code20, const ::memory& data, const ::memory& key) {
  return hmac_sha1(code20, key.get_data(), key.get_size(), data.get_data(), data.get_size());
}

bool crypto::hmac(void* code20, const string& data, const string& key) {
  return hmac_sha1(code20, key.c_str(), static_cast<std::size_t>(key.get_length()), data.c_str(),
                   static_cast<std::size_t>(data.get_length()));
}

// A null key counts as the empty one, and the key ends at its first NUL byte, while the data may
// hold any bytes.
bool hmac_sha1_text_key(unsigned char (&code)[20], const void* data, std::size_t length, const char* key) {
  const char* k = key != nullptr ? key : "";
  return hmac_sha1(code, k, std::strlen(k), data, length);
}

// The key is the raw 16-byte digest, not its hexadecimal text. A null part counts as empty: "x",
// null and "z" are joined as "x::z".
bool hmac_sha1_digest_key(unsigned char (&code)[20], const void* data, std::size_t length, const char* a,
                          const char* b, const char* c) {
  std::string joined = std::string(a != nullptr ? a : "") + ':' + (b != nullptr ? b : "") + ':' + (c != nullptr ? c : "");
  // The limit applies to the joined text, colons included: with 1,000 characters in the first part
  // and 30 in the second, 22 of the second remain and nothing of the third.
  if (joined.size() > 1023) joined.resize(1023);
  std::string key = digest("MD5", joined);
  // The size test keeps a failed digest from turning into an HMAC under an empty key.
  const bool ok = key.size() == 16 && hmac_sha1(code, key.data(), key.size(), data, length);
  OPENSSL_cleanse(key.data(), key.size());
  return ok;
}

string crypto::new_salt() {
  // Each byte becomes two digits, so 480 bytes fill the 960 characters.
  unsigned char bytes[salt_length / 2];
  if (!random_fill(bytes, sizeof bytes)) return string();
  return str::hex_text(bytes, sizeof bytes, false);
}

namespace {

// The rounds first to last (at least one: the result never holds the password itself).
string hash_rounds(const string& password, const string& salt_text, int first, int last) {
  std::string salt(salt_text.view());
  if (salt.size() > salt_length) salt.resize(salt_length);
  // Also the way a failed new_salt ends: password_hash passes its empty text on, and the caller
  // gets an empty hash.
  if (salt.empty()) return string();
  if (first < 0) first = 0;
  // With rounds 0, password_hash_rounds passes -1 as the last round; it is raised to 0 and one
  // round runs.
  if (last < first) last = first;
  std::string running(password.view());
  for (int i = first; i <= last; ++i) {
    // Round i moves the first i characters of the salt to its end: "abcd" in round 1 becomes
    // "bcda". Past the length of a short salt the cut stays at its end, which gives the salt
    // unturned.
    const std::size_t cut = std::min<std::size_t>(static_cast<std::size_t>(i), salt.size());
    const std::string round = digest("WHIRLPOOL", salt.substr(cut) + salt.substr(0, cut) + running);
    if (round.empty()) return string();
    // From the second round on, the 128 digits of the round before take the place of the password.
    running = str::hex_text(round, false).c_str();
  }
  // The salt stays readable in front so that password_verify can cut it off again; a full one
  // gives 960 + 128 = 1,088 characters.
  return string((salt + running).c_str());
}

}  // namespace

string crypto::password_hash(const string& password, int first_round) {
  return password_hash(new_salt(), password, first_round);
}

string crypto::password_hash(const string& salt, const string& password, int first_round) {
  // A first round past the last still runs the last one.
  return hash_rounds(password, salt, first_round > last_round ? last_round : first_round, last_round);
}

string crypto::password_hash_rounds(const string& salt, const string& password, int rounds) {
  // With 960 rounds this gives the same hash as password_hash from first round 0.
  return hash_rounds(password, salt, 0, rounds - 1);
}

bool crypto::password_verify(const string& password, const string& hash, int first_round) {
  const std::string stored(hash.view());
  // A hash of 960 characters or fewer has no room for digits after the salt.
  if (stored.size() <= salt_length) return false;
  // The first round must be the one the hash was made with: from 900 only 60 rounds run, from 0
  // all 960, and the digits differ.
  const std::string computed =
      std::string(password_hash(string(stored.substr(0, salt_length).c_str()), password, first_round).view());
  // CRYPTO_memcmp needs equal lengths, so the sizes are compared first. An empty result after a
  // failed digest is refused here as well.
  return computed.size() == stored.size() && CRYPTO_memcmp(computed.data(), stored.data(), stored.size()) == 0;
}

bool crypto::password_is_strong(const string& password) {
  if (password.get_length() < 6) return false;
  bool digit = false, lower = false, upper = false;
  for (const char* p = password.c_str(); !(digit && lower && upper);) {
    const str::utf8_decoded c = str::utf8_decode(p);
    // A length of 0 must end the walk, as the pointer would no longer advance.
    if (c.length == 0) break;
    // An invalid sequence counts for no class but is still stepped over.
    if (c.valid) {
      digit |= str::ch::is_digit(c.code_point);
      lower |= str::ch::is_lower_case(c.code_point);
      upper |= str::ch::is_upper_case(c.code_point);
    }
    p += c.length;
  }
  return digit && lower && upper;
}

}  // namespace crypto
