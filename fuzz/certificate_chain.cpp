// Fuzz target: the package signer's certificate chain text, PEM blocks found by their markers
// with any text between them.
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/crypto/package_signature.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<X509*> chain;
  crypto::read_certificate_chain(std::string(reinterpret_cast<const char*>(data), size), chain);
  for (X509* c : chain) X509_free(c);
  return 0;
}
