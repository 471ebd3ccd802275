// The failures that the string operations raise, in one place so that every string file
// throws the same framework exceptions.
#pragma once

#include <cstdint>

#include "object_model/types.h"

namespace string_failure {
// invalid_argument_exception: null text where text is required, and similar misuse.
[[noreturn]] void invalid_argument(const char* what);
// memory_exception: no block to be had, or a length beyond the string's range.
[[noreturn]] void memory();

// Sum of two lengths that must stay within a string's capacity range.
inline strsize checked_length(std::int64_t a, std::int64_t b, strsize max) {
  const std::int64_t sum = a + b;
  if (sum < 0 || sum > max) memory();
  return static_cast<strsize>(sum);
}
}  // namespace string_failure
