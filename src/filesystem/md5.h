// MD5 in pieces (the digests of filesets and of installed files), over OpenSSL.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace file {

class md5 {
public:
  md5();
  ~md5();
  md5(const md5&) = delete;
  md5& operator=(const md5&) = delete;
  void update(const void* data, std::size_t size);
  // 32 lower-case hexadecimal digits; the context is finished by it.
  std::string hex_digest();
  // The 16 bytes of the same (false when the digest could not be made); finishes the context.
  bool digest(unsigned char (&out)[16]);

private:
  struct context;
  std::unique_ptr<context> m_context;
};

}  // namespace file
