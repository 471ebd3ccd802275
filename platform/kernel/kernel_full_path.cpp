// Full paths, folded by text alone.
#include "platform/kernel/kernel_full_path.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Makes a path absolute and folds it without touching the files it names. GetFullPathNameA puts
// the working folder in front of a relative path, full_path_folded resolves the parts, and the
// result is copied only if it fits. An empty working folder stands for failure and ends the call
// with ERROR_PATH_NOT_FOUND.
std::string full_path_working_folder() {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    // ERANGE only means the buffer is too small, so it is doubled and the call repeated; other
    // errors give up.
    if (errno != ERANGE) return std::string();
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

// "/a/./b/../c/" keeps the parts "a" and "c" and gives "/a/c/". Empty parts drop out, so doubled
// separators collapse.
std::string full_path_folded(const std::string& absolute) {
  std::vector<std::string> parts;
  std::size_t begin = 0;
  while (begin <= absolute.size()) {
    std::size_t end = absolute.find('/', begin);
    if (end == std::string::npos) end = absolute.size();
    const std::string part = absolute.substr(begin, end - begin);
    if (part == "..") {
      // Above the root is the root.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    begin = end + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  if (out.empty()) return "/";
  // A folder named with its closing separator keeps it.
  if (absolute.back() == '/') out += '/';
  return out;
}

}  // namespace

DWORD GetFullPathNameA(LPCSTR file_name, DWORD buffer_size, LPSTR buffer, LPSTR* file_part) {
  if (file_part != nullptr) *file_part = nullptr;
  if (file_name == nullptr || *file_name == 0) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  std::string absolute = file_name;
  if (absolute[0] != '/') {
    const std::string folder = full_path_working_folder();
    if (folder.empty()) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return 0;
    }
    absolute = folder + "/" + absolute;
  }
  const std::string full = full_path_folded(absolute);
  // "/a/c" has 4 characters: a buffer of 4 is too small and 5 is returned, while a buffer of 5 is
  // filled and 4 is returned.
  if (buffer == nullptr || buffer_size <= full.size()) return static_cast<DWORD>(full.size() + 1);
  std::memcpy(buffer, full.c_str(), full.size() + 1);
  if (file_part != nullptr && full.back() != '/') *file_part = buffer + full.rfind('/') + 1;
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(full.size());
}
