// MD5 (RFC 1321) for the digests of filesets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace file {

class md5 {
public:
  md5();
  void update(const void* data, std::size_t size);
  // 32 lower-case hexadecimal digits; the context is finished by it.
  std::string hex_digest();

private:
  void block(const unsigned char* p);
  std::uint32_t m_state[4];
  std::uint64_t m_bytes = 0;
  unsigned char m_buffer[64];
};

}  // namespace file
