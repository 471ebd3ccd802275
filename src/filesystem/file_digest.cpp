// File digests and MD5 in pieces, over OpenSSL. WHIRLPOOL lives in OpenSSL's legacy provider, so
// the file digests are fetched from a library context of our own with the legacy and default
// providers loaded: the process-wide default context stays as every other user of OpenSSL expects it.
#include "filesystem/file_digest.h"

#include "filesystem/md5.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <memory>
#include <string>
#include <vector>

#include "streams/file.h"
#include "streams/file_helpers.h"
#include "text/parse/number_text.h"

namespace file {

namespace {

// Computes digests and HMACs over OpenSSL, from memory or from a file read in pieces. The named
// algorithms come from one library context, built on the first call and shared for the life of the
// process, while md5 uses the default context. OpenSSL failures come back as an empty string, or
// as false from md5::digest. A provider that did not load shows up later, as an algorithm that
// cannot be fetched.
OSSL_LIB_CTX* digest_library() {
  static OSSL_LIB_CTX* const library = [] {
    OSSL_LIB_CTX* made = OSSL_LIB_CTX_new();
    if (made != nullptr) {
      OSSL_PROVIDER_load(made, "default");
      OSSL_PROVIDER_load(made, "legacy");
    }
    return made;
  }();
  return library;
}

// One deleter serves both OpenSSL types; the overload is picked by the pointer's type.
struct digest_free {
  void operator()(EVP_MD* md) const { EVP_MD_free(md); }
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

// MD5 is in every OpenSSL build's default provider; a context that could not start is an
// allocation failure, answered as an empty digest like the file digests'.
struct md5::context {
  std::unique_ptr<EVP_MD_CTX, digest_free> state{EVP_MD_CTX_new()};
  // Members are initialised in declaration order, so state has to stay declared above good, which
  // reads it.
  bool good = state && EVP_DigestInit_ex2(state.get(), EVP_md5(), nullptr) == 1;
};

md5::md5() : m_context(std::make_unique<context>()) {}
md5::~md5() = default;

void md5::update(const void* data, std::size_t size) {
  // The first failure sticks: later pieces are skipped and digest answers false.
  if (m_context->good && size > 0) m_context->good = EVP_DigestUpdate(m_context->state.get(), data, size) == 1;
}

bool md5::digest(unsigned char (&out)[16]) {
  unsigned int length = 0;
  const bool ok = m_context->good && EVP_DigestFinal_ex(m_context->state.get(), out, &length) == 1 && length == 16;
  // Finalising ends the context, so a second digest call answers false and later updates are
  // ignored.
  m_context->good = false;
  return ok;
}

std::string md5::hex_digest() {
  unsigned char bytes[16];
  return digest(bytes) ? std::string(str::hex_text(bytes, sizeof bytes, false).c_str()) : std::string();
}

std::string digest_of(const char* algorithm, const void* data, std::size_t size) {
  OSSL_LIB_CTX* library = digest_library();
  if (library == nullptr || algorithm == nullptr) return std::string();
  const std::unique_ptr<EVP_MD, digest_free> md(EVP_MD_fetch(library, algorithm, nullptr));
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!md || EVP_Digest(data, size, out, &length, md.get(), nullptr) != 1) return std::string();
  // The digest is raw bytes and may hold zeros, so the length is passed along; SHA-256 gives 32
  // characters.
  return std::string(reinterpret_cast<const char*>(out), length);
}

std::string hmac_of(const char* algorithm, const void* key, std::size_t key_size, const void* data, std::size_t size) {
  OSSL_LIB_CTX* library = digest_library();
  if (library == nullptr || algorithm == nullptr) return std::string();
  // Stands in for a null key or null data, so an empty key reaches OpenSSL as a key of no bytes
  // and not as a missing one. A null pointer must come with size 0, since only one byte lies
  // behind it.
  static const unsigned char no_bytes = 0;
  unsigned char out[EVP_MAX_MD_SIZE];
  std::size_t length = 0;
  if (EVP_Q_mac(library, "HMAC", nullptr, algorithm, nullptr, key != nullptr ? key : &no_bytes, key_size,
                data != nullptr ? static_cast<const unsigned char*>(data) : &no_bytes, size, out, sizeof out,
                &length) == nullptr)
    return std::string();
  return std::string(reinterpret_cast<const char*>(out), length);
}

string hex_digest_of(file& source, const char* algorithm, memsize piece) {
  OSSL_LIB_CTX* library = digest_library();
  // A piece of 0 would make the first read return nothing and pass for the digest of an empty
  // file.
  if (library == nullptr || algorithm == nullptr || piece == 0) return string();
  const std::unique_ptr<EVP_MD, digest_free> md(EVP_MD_fetch(library, algorithm, nullptr));
  const std::unique_ptr<EVP_MD_CTX, digest_free> context(EVP_MD_CTX_new());
  if (!md || !context || EVP_DigestInit_ex2(context.get(), md.get(), nullptr) != 1) return string();
  std::vector<unsigned char> buffer(piece);
  try {
    for (;;) {
      const memsize got = source.read(buffer.data(), buffer.size());
      if (got == 0) break;
      // Only the bytes just read are hashed: 10 bytes in pieces of 4 go in as 4, 4 and 2, and the
      // next read's 0 ends the loop.
      if (EVP_DigestUpdate(context.get(), buffer.data(), got) != 1) return string();
    }
  } catch (...) {
    // A read that throws gives no digest, so a partial one is never taken for the whole file's.
    return string();
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) return string();
  return str::hex_text(digest, static_cast<strsize>(length), false);
}

string hex_digest_of_file(const string& path, const char* algorithm, memsize piece) {
  const smart_pointer<file> source = open_file(nullptr, path, open_read | open_binary | open_share_all);
  // An empty file still has a digest, so an empty answer means failure.
  return source.is_null() ? string() : hex_digest_of(*source, algorithm, piece);
}

}  // namespace file
