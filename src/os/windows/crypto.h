// The crypto service interface and its Windows class. The interface answers failure; the
// platform class draws random bytes from the operating system.
#pragma once

#include <cstddef>

#include "object_model/object.h"

namespace crypto {

class crypto : virtual public ::object {
public:
  explicit crypto(quelm::application* app = nullptr) : object(app) {}
  ~crypto() override = default;

  // Fills the buffer with random bytes; false when none could be had.
  virtual bool random_bytes(void* buffer, std::size_t size) {
    (void)buffer;
    (void)size;
    return false;
  }
};

}  // namespace crypto

namespace windows {

class crypto : virtual public ::crypto::crypto {
public:
  explicit crypto(quelm::application* app = nullptr);
  ~crypto() override;

  bool random_bytes(void* buffer, std::size_t size) override;
};

}  // namespace windows
