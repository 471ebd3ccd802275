// The Windows crypto class: random bytes from the platform's random source.
#include "os/windows/crypto.h"

#include "platform/kernel/kernel.h"

namespace windows {

crypto::crypto(quelm::application* app) : object(app), ::crypto::crypto(app) {}
crypto::~crypto() = default;

bool crypto::random_bytes(void* buffer, std::size_t size) {
  if (buffer == nullptr) return size == 0;
  return platform::random_bytes(buffer, size);
}

}  // namespace windows
