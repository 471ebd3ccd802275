#include "net/crypto/md5_context.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace crypto {

md5_context::md5_context() { reset(); }
md5_context::~md5_context() = default;

md5_context& md5_context::reset() {
  m_running = std::make_unique<file::md5>();
  return *this;
}

void md5_context::update(const void* data, std::uint32_t length) {
  if (m_running == nullptr) reset();
  m_running->update(data, length);
}

void md5_context::finalize() {
  if (m_running == nullptr) reset();
  const std::string hex = m_running->hex_digest();
  m_running.reset();
  for (std::size_t i = 0; i < 16 && 2 * i + 1 < hex.size(); ++i) {
    auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    m_digest[i] = static_cast<unsigned char>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
  }
}

namespace {

string hex_of(const unsigned char* digest) {
  char out[33];
  for (int i = 0; i < 16; ++i) std::snprintf(out + 2 * i, 3, "%02x", digest[i]);
  return string(out);
}

}  // namespace

string md5_hex_of_text(const char* text) {
  md5_context context;
  if (text != nullptr) context.update(text, static_cast<std::uint32_t>(std::strlen(text)));
  context.finalize();
  return hex_of(context.digest());
}

string md5_hex_of_file(const char* path) {
  std::FILE* f = path != nullptr ? std::fopen(path, "rb") : nullptr;
  if (f == nullptr) return string();
  std::vector<unsigned char> buffer(0x100000);
  md5_context context;
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) context.update(buffer.data(), static_cast<std::uint32_t>(n));
  std::fclose(f);
  context.finalize();
  return hex_of(context.digest());
}

}  // namespace crypto
