// What the fuzz targets share: the check that ends the run where an invariant does not hold (the
// input is then kept as a crash), and the input taken apart into lines.
#pragma once

#include <cstddef>
#include <cstdlib>

namespace fuzz_support {

inline void require(bool condition) {
  if (!condition) std::abort();
}

// Hands each line of the bytes to take(start, length) without its "\n" or "\r\n"; what follows
// the last line end is a line too (empty when the bytes end with one).
template <class Take>
void for_each_line(const char* bytes, std::size_t size, Take take) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= size; ++i) {
    if (i < size && bytes[i] != '\n') continue;
    std::size_t end = i;
    if (end > start && bytes[end - 1] == '\r') --end;
    take(bytes + start, end - start);
    start = i + 1;
  }
}

}  // namespace fuzz_support
