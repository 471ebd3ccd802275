// What the crypto service's files share: reading a file whole, and the PEM password callback
// that refuses (an enciphered key is refused, never asked for on the terminal).
#pragma once

#include <string>

namespace crypto {

// The file's bytes; false (out untouched) when it cannot be read.
bool read_whole_file(const std::string& path, std::string& out);
int refuse_pem_password(char* buffer, int size, int writing, void* data);

}  // namespace crypto
