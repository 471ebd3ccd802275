/*
 * Signs a source text for a package and parses the certificate chain that goes into the signature.
 * The signer, key and chain files are read whole and parsed from memory, then PKCS7_sign builds
 * the signature and its DER bytes are written out. The target is opened only once those bytes
 * exist, so an earlier failure leaves the package folder untouched.
 */
#include "net/crypto/package_signature.h"

#include <openssl/pem.h>
#include <openssl/pkcs7.h>

#include <filesystem>
#include <fstream>

#include "net/crypto/crypto.h"
#include "net/crypto/crypto_files.h"

namespace crypto {

namespace {

constexpr const char begin_marker[] = "-----BEGIN CERTIFICATE-----";
constexpr const char end_marker[] = "-----END CERTIFICATE-----";

// Frees its pointer on every return path. It must not be copied, since both copies would free the
// same object.
template <class T, void (*Free)(T*)>
struct owned {
  T* p = nullptr;
  ~owned() {
    if (p != nullptr) Free(p);
  }
};

}  // namespace

bool read_certificate_chain(const std::string& text, std::vector<X509*>& out) {
  // Certificates gather here first, so that a block that fails to parse can drop them all and
  // leave the output unchanged.
  std::vector<X509*> found;
  std::size_t at = 0;
  while (true) {
    const std::size_t begin = text.find(begin_marker, at);
    // No further begin marker ends the chain, so a text without blocks gives true and appends
    // nothing.
    if (begin == std::string::npos) break;
    const std::size_t end = text.find(end_marker, begin);
    if (end == std::string::npos) break;
    // The size of the marker array counts its closing NUL, hence the - 1.
    const std::size_t stop = end + sizeof end_marker - 1;
    // The BIO reads the text in place without copying it.
    BIO* block = BIO_new_mem_buf(text.data() + begin, static_cast<int>(stop - begin));
    X509* cert = block != nullptr ? PEM_read_bio_X509(block, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(block);
    if (cert == nullptr) {
      for (X509* c : found) X509_free(c);
      return false;
    }
    found.push_back(cert);
    at = stop;
  }
  // Ownership passes to the caller, who must free each certificate with X509_free.
  out.insert(out.end(), found.begin(), found.end());
  return true;
}

bool crypto::sign_package(const string& folder, const string& signer_file, const string& key_file,
                          const string& chain_file, const string& source) {
  std::string signer_text, key_text, chain_text;
  if (!read_whole_file(signer_file.c_str(), signer_text) || !read_whole_file(key_file.c_str(), key_text) ||
      !read_whole_file(chain_file.c_str(), chain_text))
    return false;
  owned<X509, X509_free> signer;
  {
    BIO* in = BIO_new_mem_buf(signer_text.data(), static_cast<int>(signer_text.size()));
    signer.p = in != nullptr ? PEM_read_bio_X509(in, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(in);
  }
  owned<EVP_PKEY, EVP_PKEY_free> key;
  {
    BIO* in = BIO_new_mem_buf(key_text.data(), static_cast<int>(key_text.size()));
    key.p = in != nullptr ? PEM_read_bio_PrivateKey(in, nullptr, &refuse_pem_password, nullptr) : nullptr;
    BIO_free(in);
  }
  if (signer.p == nullptr || key.p == nullptr) return false;
  std::vector<X509*> chain;
  if (!read_certificate_chain(chain_text, chain)) return false;
  STACK_OF(X509)* stack = sk_X509_new_null();
  for (X509* c : chain) sk_X509_push(stack, c);
  const std::string data = source.c_str();
  BIO* in = BIO_new_mem_buf(data.data(), static_cast<int>(data.size()));
  // Detached leaves the source out of the signature, and binary keeps its line ends from being
  // converted before signing.
  PKCS7* signature = PKCS7_sign(signer.p, key.p, stack, in, PKCS7_DETACHED | PKCS7_BINARY);
  BIO_free(in);
  // Frees the stack but not the certificates in it. They are freed one by one next, which is
  // possible because the signature holds its own references.
  sk_X509_free(stack);
  for (X509* c : chain) X509_free(c);
  if (signature == nullptr) return false;
  BIO* der = BIO_new(BIO_s_mem());
  bool ok = der != nullptr && i2d_PKCS7_bio(der, signature) == 1;
  PKCS7_free(signature);
  char* bytes = nullptr;
  // The pointer leads into the BIO's own memory, so the BIO must live until the bytes are written.
  const long length = ok ? BIO_get_mem_data(der, &bytes) : 0;
  if (ok) {
    const std::filesystem::path target = std::filesystem::path(folder.c_str()) / "META-INF" / "zigbert.rsa";
    std::error_code error;
    std::filesystem::create_directories(target.parent_path(), error);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes, length);
    // A folder that could not be made shows up here, because the stream then fails to open.
    ok = static_cast<bool>(out);
  }
  BIO_free(der);
  return ok;
}

}  // namespace crypto
