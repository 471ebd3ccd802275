// Fuzz target: fileset unpacking into a temporary folder. Whatever the bytes, nothing is
// written outside the folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "filesystem/file_system.h"
#include "filesystem/fileset.h"

// Writes the input to set.bin in an emptied per-process folder, unpacks it into the out folder
// beside it and swallows any exception, since rejecting the bytes is a valid outcome. It then
// aborts if the folder holds any entry but those two.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  static const fs::path root = fs::temp_directory_path() / ("zelq-fuzz-fileset-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "out");
  std::ofstream(root / "set.bin", std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  file::system files;
  try {
    file::fileset(files).unpack(file::path((root / "out").c_str()), file::path((root / "set.bin").c_str()));
  } catch (...) {
  }
  // An entry that climbs one level, such as ../x, would land here beside set.bin.
  for (const auto& entry : fs::directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (name != "out" && name != "set.bin") std::abort();
  }
  return 0;
}
