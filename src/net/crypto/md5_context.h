// An MD5 digest fed in pieces, and the MD5 of a text or a file as 32 lower-case hexadecimal
// digits. The digest itself is OpenSSL's, through file::md5.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "filesystem/md5.h"
#include "text/string.h"

namespace crypto {

class md5_context {
public:
  md5_context();
  ~md5_context();

  md5_context& reset();
  void update(const void* data, std::uint32_t length);
  // Completes the digest; the context holds nothing else afterwards until the next reset.
  void finalize();
  const unsigned char* digest() const { return m_digest; }

private:
  std::unique_ptr<file::md5> m_running;
  unsigned char m_digest[16] = {};
};

string md5_hex_of_text(const char* text);
// The empty text when the file cannot be opened or a read fails.
string md5_hex_of_file(const char* path);

}  // namespace crypto
