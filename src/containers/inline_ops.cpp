// Small value operations shared by the drawing, imaging and file layers.
#include "containers/inline_ops.h"

#include <cstring>

strsize index_after_first_dot(const char* text, strsize start) {
  const std::size_t length = std::strlen(text);
  if (static_cast<std::size_t>(start) >= length) return start;
  const char* dot = std::strchr(text + start, '.');
  if (dot == nullptr) return static_cast<strsize>(length);
  return static_cast<strsize>(dot - text + 1);
}
