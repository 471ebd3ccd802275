// The simple database server's mapping of a request path to a file under its folder, on any
// text: what it answers is empty or inside the folder, with no step up left in it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "database/simpledb/socket.h"

namespace {

bool inside(const std::string& file, const std::string& folder) {
  if (file.empty()) return true;
  if (file != folder && file.rfind(folder + "/", 0) != 0) return false;
  for (std::size_t at = 0; (at = file.find("/..", at)) != std::string::npos; ++at) {
    const std::size_t end = at + 3;
    if (end == file.size() || file[end] == '/') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string relative(reinterpret_cast<const char*>(data), size);
  for (const char* folder : {"/srv/base", "/srv/base/", "/srv//base/./"}) {
    const std::string file = simpledb::socket::file_under(folder, relative);
    if (!inside(file, "/srv/base")) std::abort();
  }
  return 0;
}
