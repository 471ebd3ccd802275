// Fuzz target: the web API's answers about matter. The first line is the located folder the API
// names, the rest the listing it sends. Every listed entry lies below the located folder, and
// every cache file the answers lead to lies inside the tree the folder service keeps them in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "filesystem/dir_system.h"
#include "text/string_table.h"

namespace {

class fuzz_matter_dirs : public file::dir::system {
public:
  string answers[2];
  int asked = 0;

  file::path install_root() override { return file::path("/fuzz/install"); }
  file::path common_data() override { return file::path("/fuzz/common"); }
  file::path zelq_roaming() override { return file::path("/fuzz/roaming"); }

protected:
  bool matter_request(string& answer, const string&, bool, quelm::application*) override {
    answer = asked < 2 ? answers[asked] : string();
    ++asked;
    return true;
  }
  bool matter_read_cache(const file::path&, string& text, quelm::application*) override {
    text = string();
    return false;
  }
  void matter_write_cache(const file::path& cache, const string&, quelm::application*) override {
    if (cache.is_empty()) return;
    if (!cache.is_inside(file::path("/fuzz/common/fuzz/install/cache")) &&
        !cache.is_inside(file::path("/fuzz/roaming/cache"))) {
      std::abort();
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  if (input.find('\0') != std::string::npos) return 0;
  const std::size_t split = input.find('\n');
  fuzz_matter_dirs dirs;
  dirs.m_bMatterFromHttpCache = true;
  dirs.answers[0] = input.substr(0, split).c_str();
  dirs.answers[1] = split == std::string::npos ? "" : input.substr(split + 1).c_str();
  quelm::str_context context;
  file::listing entries;
  dirs.matter_list(context, "pics", entries, nullptr);
  string located = dirs.answers[0];
  located.trim();
  // No answer (nor one that names no path, such as ".") leaves the untested fallback of the
  // lookup, the ("en", "en") candidate.
  file::path folder(located);
  if (folder.is_empty()) folder = file::path("app/appmatter/main/en/en/pics");
  for (int i = 0; i < entries.get_size(); ++i) {
    if (!entries[i].is_inside(folder) || entries[i] == folder) std::abort();
  }
  return 0;
}
