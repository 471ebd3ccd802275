// Fuzz target: the boot installer's start list "yod_start.xml" read and changed from crafted text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "zorth/install.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string original(reinterpret_cast<const char*>(data), size);
  for (bool add : {true, false}) {
    std::string text = original;
    install::edit_start_list(nullptr, text, "application", "app/main", add);
  }
  return 0;
}
