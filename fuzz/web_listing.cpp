// Fuzz target: the answers that list web folders, read both ways the framework reads them: as the
// web file systems' XML folder listing and as a web folder's one name a line. Every entry either
// reader takes is a name directly (XML) or somewhere (lines) below the listed folder, never the
// folder itself and never above it: plain names only, no empty, "." or ".." part.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "filesystem/dir_system.h"
#include "filesystem/fs/remote_native.h"

namespace {

void check_below(const file::listing& l, const file::path& folder, bool direct) {
  const std::string prefix = std::string(folder.c_str()) + "/";
  for (int i = 0; i < l.get_size(); ++i) {
    const std::string item = l[i].c_str();
    if (item.compare(0, prefix.size(), prefix) != 0 || item.size() == prefix.size()) std::abort();
    const std::string rest = item.substr(prefix.size());
    if (direct && rest.find('/') != std::string::npos) std::abort();
    for (std::size_t start = 0; start <= rest.size();) {
      std::size_t end = rest.find('/', start);
      if (end == std::string::npos) end = rest.size();
      const std::string part = rest.substr(start, end - start);
      if (part.empty() || part == "." || part == "..") std::abort();
      start = end + 1;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  if (input.find('\0') != std::string::npos) return 0;
  const string text(input.c_str());

  const file::path folder("uifs://fuzz/docs");
  file::listing xml_entries;
  xml_entries.set_request(folder, false);
  const bool read = fs::read_folder_listing(text, folder, xml_entries, nullptr);
  if (!read && xml_entries.get_size() != 0) std::abort();
  check_below(xml_entries, folder, true);
  fs::folder_listing_has_folder(text, nullptr);

  const file::path web("http://fuzz.invalid/site");
  file::listing lines;
  lines.set_request(web, false);
  file::dir::system::add_web_listing(lines, text);
  check_below(lines, web, false);
  return 0;
}
