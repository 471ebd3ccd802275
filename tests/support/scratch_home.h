// A scratch home for one test: HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and ZELQ_COMMON_APPDATA point
// into a fresh folder under the temporary folder, and PROGRAMFILES(X86) is unset. When it ends, the
// variables (and any others named) are as they were and the folder is gone.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

class scratch_home {
public:
  // The folder is <temp>/zelq-<tag>-<pid>; home is its "home", the XDG folders its "config" and
  // "data", the common folder its "common".
  explicit scratch_home(const std::string& tag, std::initializer_list<const char*> also_kept = {})
      : m_root(std::filesystem::temp_directory_path() / ("zelq-" + tag + "-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(m_root);
    std::filesystem::create_directories(m_root / "home");
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "ZELQ_COMMON_APPDATA", "PROGRAMFILES(X86)"})
      keep(name);
    for (const char* name : also_kept) keep(name);
    ::setenv("HOME", (m_root / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
    ::setenv("ZELQ_COMMON_APPDATA", (m_root / "common").c_str(), 1);
    ::unsetenv("PROGRAMFILES(X86)");
  }
  ~scratch_home() {
    for (const auto& [name, value] : m_saved) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }
  scratch_home(const scratch_home&) = delete;
  scratch_home& operator=(const scratch_home&) = delete;

  const std::filesystem::path& root() const { return m_root; }

private:
  void keep(const char* name) {
    const char* value = std::getenv(name);
    m_saved.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
  }

  std::filesystem::path m_root;
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

}  // namespace test_support
