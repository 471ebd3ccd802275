// Fuzz target: PEM key files read into an RSA key (private forms, then a public key); a key that
// loads also runs an operation.
#include <stdio.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "net/crypto/rsa.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/fuzz_rsa_key_" + std::to_string(getpid()) + ".pem";
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  for (const bool is_private : {true, false}) {
    crypto::rsa key(nullptr);
    const bool loaded = is_private ? key.read_private_key(path.c_str()) : key.read_public_key(path.c_str());
    if (loaded) {
      std::string out;
      key.public_encrypt("x", out);
    }
  }
  unlink(path.c_str());
  return 0;
}
