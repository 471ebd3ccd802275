/*
 * Computes MD5 digests over a running state that finalize closes and releases, leaving the 16
 * bytes in the context, with one-call forms for a text and a file.
 */
#include "net/crypto/md5_context.h"

#include "filesystem/file_digest.h"
#include "text/parse/number_text.h"

#include <cstring>

namespace crypto {

md5_context::md5_context() { reset(); }
md5_context::~md5_context() = default;

md5_context& md5_context::reset() {
  m_running = std::make_unique<file::md5>();
  return *this;
}

void md5_context::update(const void* data, std::uint32_t length) {
  // Finalize released the state, so an update after it begins a new digest.
  if (m_running == nullptr) reset();
  m_running->update(data, length);
}

void md5_context::finalize() {
  if (m_running == nullptr) reset();
  // After a failure the digest reads as zeros, not as the bytes of an earlier one.
  if (!m_running->digest(m_digest)) std::memset(m_digest, 0, sizeof m_digest);
  m_running.reset();
}

string md5_hex_of_text(const char* text) {
  md5_context context;
  if (text != nullptr) context.update(text, static_cast<std::uint32_t>(std::strlen(text)));
  context.finalize();
  return str::hex_text(context.digest(), 16, false);
}

string md5_hex_of_file(const char* path) {
  return path != nullptr ? ::file::hex_digest_of_file(string(path), "MD5", 0x100000) : string();
}

}  // namespace crypto
