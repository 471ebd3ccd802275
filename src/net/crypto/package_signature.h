// The certificate chain text of a package signer: PEM certificate blocks with any text between.
#pragma once

#include <openssl/x509.h>

#include <string>
#include <vector>

namespace crypto {

// Appends the chain's certificates in file order; false (and nothing appended) when a block does
// not parse.
bool read_certificate_chain(const std::string& text, std::vector<X509*>& out);

}  // namespace crypto
