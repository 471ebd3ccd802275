// Memory counters: off until the module runs and while the switch file is missing; counter
// files under the per-process folder when it is there.
#include "object_model/memory/memory_counters.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "object_model/module.h"

namespace {

// Runs the test with $XDG_CONFIG_HOME in a fresh folder, restored afterwards.
class config_home {
public:
  config_home() {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) m_old = old, m_had = true;
    m_root = std::filesystem::temp_directory_path() / ("zelq-counters-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::create_directories(m_root);
    setenv("XDG_CONFIG_HOME", m_root.c_str(), 1);
  }
  ~config_home() {
    if (m_had) setenv("XDG_CONFIG_HOME", m_old.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
    std::error_code error;
    std::filesystem::remove_all(m_root, error);
  }
  std::filesystem::path root() const { return m_root; }

private:
  std::filesystem::path m_root;
  std::string m_old;
  bool m_had = false;
};

}  // namespace

TEST(MemoryCounters, RoamingSystemFolderFollowsXdgConfigHome) {
  config_home home;
  EXPECT_EQ(std::string(zelq_roaming_system_folder().c_str()), (home.root() / "zelq/system").string());
}

// The switch is tested once per process, so one test covers the whole life: off before the
// module starts, on when the switch file exists at the first test after start-up.
TEST(MemoryCounters, SwitchFileTurnsCountingOnAndFilesCountUpAndDown) {
  config_home home;
  if (!module_initialized()) {
    EXPECT_FALSE(memory_counters_enabled());
  }
  std::filesystem::create_directories(home.root() / "zelq/system/config/system");
  std::ofstream(home.root() / "zelq/system/config/system/memory_counters.txt") << "on";
  ASSERT_TRUE(module_init());
  ASSERT_TRUE(memory_counters_enabled());

  const std::string folder = memory_counters_folder().c_str();
  // Under this run's configuration folder, so a repeated run starts from no counts.
  EXPECT_EQ(folder.rfind((home.root() / "zelq/system/memory_counters/").string(), 0), 0u) << folder;
  EXPECT_EQ(memory_counter_add("sockets::http_client_socket", 1), 1);
  EXPECT_EQ(memory_counter_add("sockets::http_client_socket", 1), 2);
  EXPECT_EQ(memory_counter_add("sockets::http_client_socket", -1), 1);
  std::ifstream file(std::filesystem::path(folder) / "sockets/http_client_socket.txt");
  long long count = -1;
  file >> count;
  EXPECT_EQ(count, 1);
  EXPECT_EQ(memory_counter_add(nullptr, 1), 0);
  module_term();
}
