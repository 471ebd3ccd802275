// A temporary install tree, a system whose directory service points into it, and the loopback
// stand-in of the HTTP entry point: answers by URL, a failing, late or lying server on demand.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "filesystem/dir_system.h"
#include "platform/kernel/kernel.h"
#include "quelm/application.h"
#include "quelm/datetime_department.h"
#include "zorth/install.h"

namespace install_test {

// Redirects an install department and its system into a per-process scratch folder and answers
// HTTP requests from memory, so tests can check on disk what was written. SetUp sets g_root,
// resets g_server, hooks stub_get in and gives sys a temp_dir_system; a test_install built on &sys
// then finds its overridden paths beneath g_root. Those overrides read g_root when called, so they
// mean nothing before SetUp has run. Folder, server and hook are process-wide, so two of these
// tests must not run at once in one process.
inline std::filesystem::path g_root;

struct temp_dir_system : ::file::dir::system {
  explicit temp_dir_system(quelm::application* app) : object(app), ::file::dir::system(app) {}
  ::file::path common_data() override { return (g_root / "common").c_str(); }
  ::file::path install_common_data() override { return (g_root / "common/install").c_str(); }
  bool initialize() override {
    ++initialized;
    return ::file::dir::system::initialize();
  }
  int initialized = 0;
};

// What the stub server answers: the URL (host and path) to the body; a URL it does not know
// fails, as does every URL while failing is set.
struct stub_server {
  std::map<std::string, std::string> answers;
  std::vector<std::string> requests;
  bool failing = false;
  int delay_ms = 0;
};
inline stub_server g_server;

// The hook is a plain function pointer, so answers and settings come from g_server. A call is
// logged before the delay and the failure checks, so requests also holds calls that fail.
inline bool stub_get(quelm::application*, string& answer, const string& host, const string& path, property_set&) {
  const std::string url = std::string(host.c_str()) + path.c_str();
  g_server.requests.push_back(url);
  if (g_server.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(g_server.delay_ms));
  if (g_server.failing) return false;
  auto found = g_server.answers.find(url);
  if (found == g_server.answers.end()) return false;
  answer = string(found->second.c_str(), static_cast<strsize>(found->second.size()));
  return true;
}

struct test_install : ::install::install {
  // object and quelm::department are virtual bases, which the most derived class has to initialise
  // itself.
  explicit test_install(quelm::application* app) : object(app), quelm::department(app), ::install::install(app) {}
  ::file::path install_root() override { return (g_root / "root").c_str(); }
  ::file::path zelq_roaming_system() override { return (g_root / "roaming").c_str(); }
  ::file::path install_data() override { return (g_root / "data").c_str(); }
  ::file::path default_installer_path() override { return (g_root / "stage/x86/app.install.exe").c_str(); }
  ::file::path framework_module_folder() override { return (g_root / "modules").c_str(); }
  bool is_installer_process() override { return installer; }
  void pause(uint32 ms) override { pauses.push_back(ms); }
  // Zero selects the real clock, so a test cannot pin the time to 0.
  uint32 now_ms() override { return clock_ms != 0 ? clock_ms : ::install::install::now_ms(); }
  bool installer = false;
  uint32 clock_ms = 0;
  std::vector<uint32> pauses;
};

inline void write_file(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  // The temporary stream closes at the end of the statement, so the text is written out before a
  // caller reads the file back.
  std::ofstream(p, std::ios::binary) << text;
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct install_tree : ::testing::Test {
  void SetUp() override {
    g_root = std::filesystem::temp_directory_path() / ("inst21_install_" + std::to_string(GetCurrentProcessId()));
    std::filesystem::remove_all(g_root);
    std::filesystem::create_directories(g_root);
    g_server = stub_server();
    ::datetime::set_http_get_hook(&stub_get);
    sys.m_pdir_system = adopt_new(new temp_dir_system(&sys));
  }
  void TearDown() override {
    ::datetime::set_http_get_hook(nullptr);
    std::filesystem::remove_all(g_root);
  }
  quelm::system sys;
};

}  // namespace install_test
