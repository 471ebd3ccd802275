// With allocation counters switched on, every HTTP client socket counts itself in one file while
// it lives, whatever its class. The switch is read once per process, so the check runs in a child
// of this program started with its own configuration folder.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "net/http/http_system.h"
#include "net/http/http_upload_sockets.h"
#include "net/sockets/socket_handler.h"
#include "object_model/memory/memory_counters.h"
#include "object_model/module.h"

namespace {

constexpr const char* child_marker = "ZELQ_HTTP_COUNTERS_CHILD";

long long counted() {
  std::ifstream file(std::filesystem::path(memory_counters_folder().c_str()) / "class sockets/http_client_socket.txt");
  long long count = -1;
  file >> count;
  return count;
}

TEST(HttpClientCounters, EachClientSocketIsCountedInOneFileWhileItLives) {
  if (std::getenv(child_marker) != nullptr) {
    if (!module_initialized()) {
      ASSERT_TRUE(module_init());
    }
    ASSERT_TRUE(memory_counters_enabled());
    sockets::socket_handler h(nullptr);
    {
      smart_pointer<http::get_socket> get(adopt_new(new http::get_socket(h, "http://127.0.0.1:9/a")));
      EXPECT_EQ(counted(), 1);
      smart_pointer<sockets::http_put_socket> put(adopt_new(new sockets::http_put_socket(h, "http://127.0.0.1:9/b")));
      EXPECT_EQ(counted(), 2);
    }
    EXPECT_EQ(counted(), 0) << "the count is back where it started";
    return;
  }
  char folder[] = "/tmp/http_counters_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::filesystem::path home(folder);
  std::filesystem::create_directories(home / "zelq/system/config/system");
  std::ofstream(home / "zelq/system/config/system/memory_counters.txt") << "on";
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string command = std::string(child_marker) + "=1 XDG_CONFIG_HOME=" + folder + " " + self +
                              " --gtest_filter=HttpClientCounters.* >" + folder + "/child.log 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream log(home / "child.log");
  const std::string output((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
  std::filesystem::remove_all(home);
}

}  // namespace
