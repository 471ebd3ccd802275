// Owned exception texts on the C heap.
#include "object_model/exception/exception_text.h"

#include <cstdlib>
#include <cstring>

namespace exception {

namespace {

// The caller owns the block and must release it with free. Null comes back for a null text and
// also when malloc fails.
char* duplicate(const char* text) {
  if (text == nullptr) return nullptr;
  const std::size_t length = std::strlen(text);
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy != nullptr) std::memcpy(copy, text, length + 1);
  return copy;
}

}  // namespace

owned_text::owned_text(const char* text) : m_text(duplicate(text)) {}

owned_text::owned_text(const owned_text& source) : m_text(duplicate(source.m_text)) {}

owned_text& owned_text::operator=(const owned_text& source) {
  if (this != &source) *this = source.m_text;
  return *this;
}

owned_text& owned_text::operator=(const char* text) {
  // Copied before the old text is freed, so text may point into this object's own text. If the
  // copy fails, the old text still goes and null remains.
  char* copy = duplicate(text);
  std::free(m_text);
  m_text = copy;
  return *this;
}

owned_text::~owned_text() { std::free(m_text); }

void owned_text::append(const char* text) {
  if (text == nullptr) return;
  const std::size_t old_length = m_text != nullptr ? std::strlen(m_text) : 0;
  const std::size_t add_length = std::strlen(text);
  char* joined = static_cast<char*>(std::malloc(old_length + add_length + 1));
  if (joined == nullptr) return;  // an exception under construction must not fail on its texts
  // Skipped for a null or empty old text, so memcpy never gets a null source.
  if (old_length != 0) std::memcpy(joined, m_text, old_length);
  // The extra byte brings the terminator: "ab" plus "cd" fills 5 bytes.
  std::memcpy(joined + old_length, text, add_length + 1);
  std::free(m_text);
  m_text = joined;
}

void owned_text::reset() {
  std::free(m_text);
  m_text = nullptr;
}

}  // namespace exception
