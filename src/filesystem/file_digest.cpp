// File digests over OpenSSL. WHIRLPOOL lives in OpenSSL's legacy provider, so the digests are
// fetched from a library context of our own with the legacy and default providers loaded: the
// process-wide default context stays as every other user of OpenSSL expects it.
#include "filesystem/file_digest.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <memory>
#include <vector>

#include "streams/file.h"

namespace file {

namespace {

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

struct digest_free {
  void operator()(EVP_MD* md) const { EVP_MD_free(md); }
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

string hex_digest_of(file& source, const char* algorithm, memsize piece) {
  OSSL_LIB_CTX* library = digest_library();
  if (library == nullptr || algorithm == nullptr || piece == 0) return string();
  const std::unique_ptr<EVP_MD, digest_free> md(EVP_MD_fetch(library, algorithm, nullptr));
  const std::unique_ptr<EVP_MD_CTX, digest_free> context(EVP_MD_CTX_new());
  if (!md || !context || EVP_DigestInit_ex2(context.get(), md.get(), nullptr) != 1) return string();
  std::vector<unsigned char> buffer(piece);
  try {
    for (;;) {
      const memsize got = source.read(buffer.data(), buffer.size());
      if (got == 0) break;
      if (EVP_DigestUpdate(context.get(), buffer.data(), got) != 1) return string();
    }
  } catch (...) {
    return string();
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) return string();
  static const char hex[] = "0123456789abcdef";
  string text;
  for (unsigned int i = 0; i < length; ++i) {
    text.append_char(hex[digest[i] >> 4]);
    text.append_char(hex[digest[i] & 15]);
  }
  return text;
}

}  // namespace file
