// Bytes that do not compress, the same for a seed in every run: bodies and files of the transfer
// tests.
#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace test_support {

inline std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

}  // namespace test_support
