// What the TLS benchmarks share: a test authority with a localhost certificate made by the
// openssl command line, nginx over TLS as the peer server, the CPU time a process or thread has
// used, pinning to the cores the program was given, and medians of interleaved rounds.
#pragma once

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/loopback_ports.h"

namespace tls_bench {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// ca.pem signs cert.pem (CN and alternative names localhost and 127.0.0.1) with key.pem; site.pem
// holds both, the way our HTTPS server takes them.
class credentials {
public:
  credentials() {
    char folder[] = "/tmp/tls_bench_XXXXXX";
    dir = mkdtemp(folder);
    const std::string d = dir, quiet = " >/dev/null 2>&1";
    ok = run("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + d + "/ca.key -out " + d +
             "/ca.pem -days 2 -subj /CN=bench-ca" + quiet) &&
         run("openssl req -newkey rsa:2048 -nodes -keyout " + d + "/key.pem -out " + d +
             "/cert.csr -subj /CN=localhost" + quiet);
    std::ofstream(d + "/cert.ext") << "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
    ok = ok && run("openssl x509 -req -in " + d + "/cert.csr -CA " + d + "/ca.pem -CAkey " + d +
                   "/ca.key -CAcreateserial -days 2 -extfile " + d + "/cert.ext -out " + d + "/cert.pem" + quiet);
    std::ofstream(d + "/site.pem") << read_file(d + "/cert.pem") << read_file(d + "/key.pem");
  }
  ~credentials() { std::filesystem::remove_all(dir); }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  std::string dir;
  bool ok = false;

private:
  static bool run(const std::string& command) { return std::system(command.c_str()) == 0; }
};

inline credentials& creds() {
  static credentials c;
  return c;
}

// The cores this program may run on: the first serves, the others load (taskset picks them).
inline std::vector<int> allowed_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cores;
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    for (int i = 0; i < CPU_SETSIZE; ++i)
      if (CPU_ISSET(i, &set)) cores.push_back(i);
  if (cores.empty()) cores.push_back(0);
  return cores;
}
inline int server_core() { return allowed_cores().front(); }
// The load generators' cores as taskset takes them: all but the server's when there are others.
inline std::string client_cores() {
  const std::vector<int> cores = allowed_cores();
  std::string list;
  for (std::size_t i = cores.size() > 1 ? 1 : 0; i < cores.size(); ++i)
    list += (list.empty() ? "" : ",") + std::to_string(cores[i]);
  return list;
}
inline void pin_this_thread(int core) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(core, &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}
inline pid_t this_thread_id() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// Nanoseconds a task has run on a CPU, user and system (the scheduler's own count, not sampled
// ticks): a process's main thread (/proc/<pid>/schedstat) or one thread of this process.
inline double cpu_ns_of(const std::string& schedstat) {
  std::ifstream in(schedstat);
  double ns = 0;
  in >> ns;
  return ns;
}
inline double process_cpu_ns(pid_t pid) { return cpu_ns_of("/proc/" + std::to_string(pid) + "/schedstat"); }
inline double thread_cpu_ns(pid_t tid) { return cpu_ns_of("/proc/self/task/" + std::to_string(tid) + "/schedstat"); }

inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// nginx over TLS with the same certificate, as one process (no master) pinned to the server core,
// serving `www`. tickets: whether it issues session tickets (off: every handshake is a full one);
// without tls it serves plain HTTP, for the same work without the TLS part.
class nginx_tls {
public:
  nginx_tls(const std::string& www, bool tickets, bool tls = true) {
    char pattern[] = "/tmp/tls_bench_nginx_XXXXXX";
    root = mkdtemp(pattern);
    port = test_support::free_port();
    const std::string conf = root + "/nginx.conf", error_log = root + "/error.log";
    std::ofstream(conf) << "daemon off; master_process off; worker_processes 1; pid " << root
                        << "/nginx.pid; error_log " << error_log << ";\nevents { worker_connections 1024; }\n"
                        << "http { access_log off; client_body_temp_path " << root << "; proxy_temp_path " << root
                        << "; fastcgi_temp_path " << root << "; uwsgi_temp_path " << root << "; scgi_temp_path "
                        << root << "; keepalive_requests 1000000;\n  server { listen 127.0.0.1:" << port
                        << (tls ? " ssl" : "") << "; root " << www << "; ssl_certificate " << creds().path("cert.pem")
                        << "; ssl_certificate_key " << creds().path("key.pem") << "; ssl_session_tickets "
                        << (tickets ? "on" : "off") << "; ssl_session_cache off; } }\n";
    const std::string core = std::to_string(server_core());
    const char* args[] = {"taskset", "-c", core.c_str(), "nginx", "-p", root.c_str(), "-c", conf.c_str(),
                          "-e", error_log.c_str(), nullptr};
    posix_spawnp(&pid, "taskset", nullptr, nullptr, const_cast<char**>(args), environ);
    up = test_support::wait_for_port(port);
  }
  ~nginx_tls() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    std::filesystem::remove_all(root);
  }
  nginx_tls(const nginx_tls&) = delete;
  nginx_tls& operator=(const nginx_tls&) = delete;
  std::string root;
  int port = 0;
  pid_t pid = 0;  // taskset execs nginx in place: the same process
  bool up = false;
};

}  // namespace tls_bench
