// Fuzz target: path canonicalisation and joins. No ".." component survives, a canonical text
// is its own canonical form, and a join never leaves its left part.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "filesystem/path.h"

namespace {

// Looks for ".." as a whole component, so names such as "a..b" or "..." do not count.
bool has_dot_dot(const file::path& p) {
  const std::string text(p.c_str());
  std::size_t start = 0;
  if (p.kind() == e_path_url) {
    const std::size_t scheme = text.find("://");
    const std::size_t host_end = text.find('/', scheme + 3);
    if (host_end == std::string::npos) return false;
    const std::size_t tail = text.find_first_of("?#", host_end);
    return text.substr(host_end, tail == std::string::npos ? std::string::npos : tail - host_end).find("/../") !=
               std::string::npos ||
           text.substr(host_end, tail - host_end).ends_with("/..");
  }
  // Runs one step past the last character so that a final component without a slash is compared
  // too: in "a/.." the ".." is met at i = 4.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '/') {
      if (text.compare(start, i - start, "..") == 0 && i - start == 2) return true;
      start = i + 1;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\n');
  // Without a newline the whole input is the left path and the right part is empty.
  const std::string left = input.substr(0, split);
  const std::string right = split == std::string::npos ? std::string() : input.substr(split + 1);
  // The paths are built from C strings, which a NUL would cut short.
  if (left.find('\0') != std::string::npos || right.find('\0') != std::string::npos) return 0;
  const file::path p(left.c_str());
  if (has_dot_dot(p)) std::abort();
  if (file::path(p.str()).str() != p.str()) std::abort();
  // The root is the one file path that may end in a slash.
  if (p.kind() == e_path_file && p.has_char() && p.str() != "/" && p.str().ends_with("/")) std::abort();
  const file::path base("/base/folder");
  const file::path joined = base / right.c_str();
  // Containment is asked only of joins that are still file paths; the check for ".." below covers
  // every kind.
  if (joined.kind() == e_path_file && !joined.is_inside(base)) std::abort();
  if (has_dot_dot(joined)) std::abort();
  return 0;
}
