// Fuzz target: folder-search patterns. Whatever the pattern, every entry found is one of the
// folder's, each of them is found again by its own name, and "*" finds them all.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/kernel/kernel_find.h"
#include "platform/kernel/kernel_text.h"
#include "platform/kernel/kernel_utf16.h"

namespace {

const char* const entry_names[] = {"a.txt", "B.TXT", "noext", ".hidden", "x.y.z", "ab", "*star", "q?"};

// The folder lives as long as the process and goes with it.
struct fixture_folder {
  fixture_folder()
      : path((std::filesystem::temp_directory_path() / ("zelq-fuzz-find-" + std::to_string(getpid()))).string()) {
    std::filesystem::create_directories(path);
    for (const char* name : entry_names) std::ofstream(path + "/" + name) << "x";
  }
  ~fixture_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

const std::string& folder() {
  static const fixture_folder made;
  return made.path;
}

std::set<std::string> found_by(const std::string& pattern) {
  std::set<std::string> names;
  WIN32_FIND_DATAW data;
  const std::u16string wide = platform::utf16_of_utf8(folder() + "/" + pattern);
  HANDLE search = FindFirstFileW(wide.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    names.insert(platform::utf8_of_utf16(data.cFileName));
  } while (FindNextFileW(search, &data));
  FindClose(search);
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string pattern;
  for (std::size_t i = 0; i < size && i < 256; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c != '/' && c != '\0') pattern.push_back(c);
  }
  std::set<std::string> all(std::begin(entry_names), std::end(entry_names));
  all.insert(".");
  all.insert("..");
  if (found_by("*") != all) std::abort();
  for (const std::string& name : found_by(pattern)) {
    if (all.count(name) == 0) std::abort();
    // A name without wildcards is its own pattern.
    if (name.find_first_of("*?") == std::string::npos && found_by(name).count(name) == 0) std::abort();
  }
  return 0;
}
