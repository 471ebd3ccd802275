// The file server under load: wrk with 4 threads and 50 connections for 30 seconds over a folder of
// small and large files. No socket error and no answer other than 200; once the connections are
// gone, as many descriptors open and about as much heap in use as after a short warm-up.
#include <gtest/gtest.h>
#include <malloc.h>
#include <spawn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "net/http/http_server.h"
#include "net/sockets/listen_socket.h"
#include "net/sockets/socket_handler.h"
#include "platform/debug/debug.h"
#include "run_command.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer run-time's count of live heap bytes (g++ ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace load_fixture {

using namespace sockets;

// Heap bytes the program holds; under AddressSanitizer without its quarantine of freed blocks.
std::size_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

int open_descriptors() {
  int n = 0;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error))
    ++n;
  return n;
}

TEST(FileServerLoad, WrkForThirtySecondsLeavesNoErrorNoDescriptorAndNoHeapBehind) {
  if (http_fixture::run_command({"wrk", "--version"}).find("wrk") == std::string::npos)
    GTEST_SKIP() << "wrk is not installed (scripts/setup installs it)";
  char pattern[] = "/tmp/http_load_XXXXXX";
  const std::string root = mkdtemp(pattern);
  std::vector<std::string> paths;
  for (int i = 0; i < 8; ++i) {
    const std::string name = "/small" + std::to_string(i) + ".html";
    std::ofstream(root + name) << std::string(200 + 300 * i, static_cast<char>('a' + i));
    paths.push_back(name);
  }
  std::ofstream(root + "/large.bin", std::ios::binary) << std::string(3 << 20, 'L');
  std::ofstream(root + "/mid.css") << std::string(100000, 'c');
  paths.push_back("/large.bin");
  paths.push_back("/mid.css");
  std::string script = "local paths = {";
  for (const std::string& p : paths) script += "\"" + p + "\",";
  script += "}\nlocal i = 0\nrequest = function()\n  i = i + 1\n  return wrk.format(nil, paths[i % #paths + 1])\nend\n";
  std::ofstream(root + "/rotate.lua") << script;
  static_file_socket::root() = root.c_str();

  std::atomic<int> port{0};
  std::atomic<int> sockets_held{0};
  std::atomic<bool> stop{false};
  std::thread server([&] {
    socket_handler h(nullptr);
    smart_pointer<listen_socket<static_file_socket>> l(adopt_new(new listen_socket<static_file_socket>(h)));
    if (l->Bind(std::string("127.0.0.1").c_str(), 0, 128) != 0) {
      port = -1;
      return;
    }
    h.add(l.get());
    port = l->GetBoundPort();
    while (!stop) {
      h.select(0, 20000);
      sockets_held = h.get_count();
    }
  });
  for (int i = 0; i < 500 && port == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GT(port.load(), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(port.load()) + "/";
  // Only the listening socket is left once wrk's connections have closed.
  auto settle = [&] {
    for (int i = 0; i < 500 && sockets_held != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return sockets_held.load();
  };
  // The test program holds the debug output of every test in memory: here it would be the growth.
  struct discard {
    static void write(void*, const char*, std::size_t) {}
  };
  const platform::debug_sink held = platform::set_debug_sink({&discard::write, nullptr});
  const int descriptors_before = open_descriptors();
  const std::string warm = http_fixture::run_command({"wrk", "-t4", "-c50", "-d3s", "-s", root + "/rotate.lua", url});
  EXPECT_EQ(settle(), 1) << warm;
  const std::size_t heap_warm = heap_in_use();
  const int descriptors_warm = open_descriptors();

  const std::string run = http_fixture::run_command({"wrk", "-t4", "-c50", "-d30s", "-s", root + "/rotate.lua", url});
  EXPECT_EQ(settle(), 1) << run;
  EXPECT_NE(run.find("Requests/sec:"), std::string::npos) << run;
  EXPECT_EQ(run.find("Socket errors"), std::string::npos) << run;
  EXPECT_EQ(run.find("Non-2xx"), std::string::npos) << run;
  EXPECT_EQ(open_descriptors(), descriptors_warm);
  EXPECT_EQ(descriptors_warm, descriptors_before);
  const std::size_t heap_after = heap_in_use();
  EXPECT_LT(heap_after, heap_warm + (1u << 20)) << "heap in use grew from " << heap_warm << " to " << heap_after;
  std::printf("%sdescriptors %d before, %d after the warm-up, %d at the end; heap in use %zu after the warm-up, %zu at the end\n",
              run.c_str(), descriptors_before, descriptors_warm, open_descriptors(), heap_warm, heap_after);

  platform::set_debug_sink(held);
  stop = true;
  server.join();
  static_file_socket::root() = "";
  std::filesystem::remove_all(root);
}

}  // namespace load_fixture
