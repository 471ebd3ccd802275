// Digests of whole files by OpenSSL's EVP interface, as lower-case hexadecimal text, and digests
// and keyed digests (HMAC) of blocks as raw bytes.
#pragma once

#include <cstddef>
#include <string>

#include "streams/file_types.h"
#include "text/string.h"

namespace file {

class file;

// The digest ("WHIRLPOOL", "MD5", ...) of what the file holds from where it stands, read in pieces
// of the given size; the empty text when the algorithm is not there or a read fails.
string hex_digest_of(file& source, const char* algorithm, memsize piece = 262144);
// The same of the file at the path, from its start; empty when it cannot be opened or a read fails
// (a digest of the bytes read before the failure would pass for the file's own).
string hex_digest_of_file(const string& path, const char* algorithm, memsize piece = 262144);
// The digest of the bytes, raw; empty when the algorithm is not there.
std::string digest_of(const char* algorithm, const void* data, std::size_t size);
// The HMAC of the bytes under the key with the digest named ("SHA256", "SHA1", ...), raw; empty
// when the algorithm is not there. An empty key is a key like any other.
std::string hmac_of(const char* algorithm, const void* key, std::size_t key_size, const void* data, std::size_t size);

}  // namespace file
