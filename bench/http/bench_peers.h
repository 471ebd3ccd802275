// What the HTTP benches share: nginx started on loopback with a configuration of the bench's
// making, processes pinned to the cores named by the environment, a process's CPU time and
// resident memory read from /proc, and the median of a row's runs.
//   HTTP_BENCH_SERVER_CPUS  cores of the server under test, ours and nginx alike (default "2")
//   HTTP_BENCH_LOAD_CPUS    cores of the load generator or the client side (default "3-4")
#pragma once

#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/loopback_ports.h"

namespace http_bench {

inline std::string env_or(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != 0 ? value : fallback;
}

inline std::string server_cpus() { return env_or("HTTP_BENCH_SERVER_CPUS", "2"); }
inline std::string load_cpus() { return env_or("HTTP_BENCH_LOAD_CPUS", "3-4"); }

// "2", "3-4" or "1,5" as a CPU set.
inline cpu_set_t cpu_set_of(const std::string& list) {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::stringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) {
    const std::size_t dash = item.find('-');
    const int first = std::atoi(item.c_str());
    const int last = dash == std::string::npos ? first : std::atoi(item.c_str() + dash + 1);
    for (int cpu = first; cpu <= last && cpu < CPU_SETSIZE; ++cpu) CPU_SET(cpu, &set);
  }
  return set;
}

inline void pin(pid_t pid, const std::string& cpus) {
  const cpu_set_t set = cpu_set_of(cpus);
  sched_setaffinity(pid, sizeof set, &set);
}

// User and system CPU time of a process (all its threads), in seconds.
inline double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::stringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int n = 3; n <= 15 && fields >> field; ++n)
    if (n >= 14) ticks += std::atof(field.c_str());
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

inline double resident_bytes(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/statm");
  double size = 0, resident = 0;
  in >> size >> resident;
  return resident * static_cast<double>(sysconf(_SC_PAGESIZE));
}

inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// The first child of a process (nginx's worker), or the process itself when it has none.
inline pid_t first_child(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  pid_t child = 0;
  in >> child;
  return child > 0 ? child : pid;
}

// nginx with one worker on the server cores, serving `root`; `http_lines` go into its http block
// and `servers` are its server blocks (each "listen" a loopback port of the caller's).
class nginx {
public:
  nginx(const std::string& scratch, const std::string& http_lines, const std::string& servers, int port,
        int worker_connections = 1024) {
    const std::string conf = scratch + "/nginx.conf";
    std::ofstream(conf) << (geteuid() == 0 ? "user root;\n" : "") << "daemon off; worker_processes 1; pid " << scratch
                        << "/nginx.pid; error_log " << scratch << "/error.log;\nevents { worker_connections "
                        << worker_connections << "; }\nhttp { access_log off; client_body_temp_path " << scratch
                        << "; proxy_temp_path " << scratch << "; fastcgi_temp_path " << scratch << "; uwsgi_temp_path "
                        << scratch << "; scgi_temp_path " << scratch << ";\n  " << http_lines << "\n" << servers << "}\n";
    const std::string error_log = scratch + "/error.log";
    const std::string cpus = server_cpus();
    const char* args[] = {"taskset", "-c", cpus.c_str(), "nginx", "-p", scratch.c_str(), "-c", conf.c_str(),
                          "-e", error_log.c_str(), nullptr};
    posix_spawnp(&m_pid, "taskset", nullptr, nullptr, const_cast<char**>(args), environ);
    up = test_support::wait_for_port(port);
    // The worker is forked once the master has read its configuration.
    for (int i = 0; i < 200 && worker() == m_pid; ++i) usleep(10000);
  }
  ~nginx() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
  }
  nginx(const nginx&) = delete;
  nginx& operator=(const nginx&) = delete;

  pid_t worker() const { return first_child(m_pid); }
  bool up = false;

private:
  pid_t m_pid = 0;
};

}  // namespace http_bench
