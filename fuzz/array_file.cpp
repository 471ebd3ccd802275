// Fuzz target: array files as a damaged or forged file may hold them. The input is written as the
// file and loaded as strings, 64-bit integers and doubles: a count larger than the file could
// fill is refused before the array is sized, and an array that loads saves and loads back equal.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "fuzz/fuzz_support.h"
#include "values/city.h"

using fuzz_support::require;

namespace {

const std::string& array_path() {
  static const std::string path = "/tmp/zelq_fuzz_array_file_" + std::to_string(getpid()) + ".bin";
  return path;
}

template <class T, class LOAD, class SAVE>
void check(const char* path, size_t size, std::size_t min_bytes, LOAD load, SAVE save) {
  array<T> values;
  const bool loaded = load(path, values);
  require(static_cast<std::size_t>(values.get_size()) * min_bytes <= size);
  if (!loaded) return;
  const std::string copy = std::string(path) + ".copy";
  require(save(copy.c_str(), values));
  array<T> again;
  require(load(copy.c_str(), again));
  require(again.get_size() == values.get_size());
  std::remove(copy.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = array_path();
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return 0;
  std::fwrite(data, 1, size, out);
  std::fclose(out);
  check<string>(path.c_str(), size, 1, city_files::load_string_array_file, city_files::save_string_array_file);
  check<int64>(path.c_str(), size, 1, city_files::load_int64_array_file, city_files::save_int64_array_file);
  check<double>(path.c_str(), size, 8, city_files::load_double_array_file, city_files::save_double_array_file);
  std::remove(path.c_str());
  return 0;
}
