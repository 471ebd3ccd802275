// Fuzz target: the names of local copies made from web addresses. Whatever the address, the copy
// lies inside the cache, no part of it is "." or "..", and a resource test never throws.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "filesystem/file_system.h"

namespace {

class fuzz_web_files : public file::system {
public:
  file::path local_copy_root(quelm::application*) override { return file::path("/fuzz/cache"); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  if (input.find('\0') != std::string::npos) return 0;
  fuzz_web_files files;
  files.m_resource_hosts.add("res.example.org");
  const string url(input.c_str());
  files.is_resource_address(url);
  const file::path copy = files.local_copy_path(url, nullptr);
  if (copy.is_empty()) return 0;
  if (!copy.is_inside(file::path("/fuzz/cache"))) std::abort();
  const std::string text = copy.c_str();
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    const std::string part = text.substr(start, end - start);
    if (part == "." || part == "..") std::abort();
    start = end + 1;
  }
  return 0;
}
