// Fuzz target: the server-side form decoder. The input is split at its first zero byte into a
// content type and a body; uploads go to a private folder with small limits and never outside it.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.h"
#include "net/http/form.h"
#include "streams/memory_file.h"

using fuzz_support::require;

namespace {

const std::string& upload_root() {
  static const std::string root = [] {
    char pattern[] = "/tmp/http_form_fuzz_XXXXXX";
    const char* made = mkdtemp(pattern);
    return std::string(made != nullptr ? made : "/tmp");
  }();
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t zero = input.find('\0');
  const std::string type = zero == std::string::npos ? "multipart/form-data; boundary=B" : input.substr(0, zero);
  const std::string body = zero == std::string::npos ? input : input.substr(zero + 1);
  http::form::uploads().root = upload_root().c_str();
  http::form::uploads().collision_log = (upload_root() + "/collisions.txt").c_str();
  http::form::uploads().max_files = 2;
  http::form::uploads().max_file_size = 4096;
  http::form f;
  memory_file file;
  file.write(body.data(), body.size());
  f.parse_body(file, type.c_str());
  // Whatever was stored lies inside the root.
  std::error_code error;
  for (const auto& e : std::filesystem::recursive_directory_iterator(upload_root(), error)) {
    const std::string path = std::filesystem::weakly_canonical(e.path(), error).string();
    require(path.rfind(upload_root() + "/", 0) == 0);
  }
  for (const auto& e : std::filesystem::directory_iterator(upload_root(), error))
    std::filesystem::remove_all(e.path(), error);
  return 0;
}
