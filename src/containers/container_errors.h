// Raising the containers' exceptions from out-of-line code, so that container headers need not
// include the exception classes.
#pragma once

#include "object_model/types.h"

namespace container_error {

[[noreturn]] void invalid_argument(quelm::application* app);
[[noreturn]] void index_out_of_bounds(quelm::application* app);
[[noreturn]] void memory(quelm::application* app);
[[noreturn]] void error(quelm::application* app, const char* text);

// The block itself; memory_exception for a failed (null) allocation.
inline void* checked(void* block) {
  if (block == nullptr) memory(nullptr);
  return block;
}

// The application of the calling thread, for failures with no container object at hand.
quelm::application* thread_app();

}  // namespace container_error
