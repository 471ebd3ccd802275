// Peers for the socket tests: python3 servers started by the test on 127.0.0.1 or ::1 with a port
// the system chose, stopped when the peer object goes.
#pragma once

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "net/address.h"
#include "net/sockets/base_socket_handler.h"
#include "net/sockets/engine_clock.h"
#include "net/sockets/socket_log.h"
#include "net/sockets/udp_socket.h"

namespace net_test {

// Runs `python3 -c script`; the script prints its port as the first line and serves until killed.
class python_peer {
public:
  explicit python_peer(const std::string& script) {
    int out[2];
    if (pipe(out) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      // The system's python3 (scripts/setup installs it) starts quicker than a shim on the path.
      execl("/usr/bin/python3", "python3", "-u", "-c", script.c_str(), static_cast<char*>(nullptr));
      execlp("python3", "python3", "-u", "-c", script.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    if (f != nullptr && fscanf(f, "%d", &m_port) != 1) m_port = 0;
    if (f != nullptr) fclose(f);
  }
  ~python_peer() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
  }
  python_peer(const python_peer&) = delete;
  python_peer& operator=(const python_peer&) = delete;

  int port() const { return m_port; }

private:
  pid_t m_pid = -1;
  int m_port = 0;
};

// Echoes every byte back; one thread per connection.
inline std::string echo_server_script(const char* host = "127.0.0.1", const char* family = "AF_INET") {
  return std::string("import socket,threading,sys\n"
                     "s=socket.socket(socket.") + family + ",socket.SOCK_STREAM)\n"
         "s.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
         "s.bind(('" + host + "',0)); s.listen(128)\n"
         "print(s.getsockname()[1]); sys.stdout.close()\n"
         "def serve(c):\n"
         "  while True:\n"
         "    d=c.recv(65536)\n"
         "    if not d: break\n"
         "    c.sendall(d)\n"
         "  c.close()\n"
         "while True:\n"
         "  c,_=s.accept(); threading.Thread(target=serve,args=(c,),daemon=True).start()\n";
}

// Accepts and at once resets each connection (linger 0).
inline std::string reset_server_script() {
  return "import socket,struct,sys,time\n"
         "s=socket.socket(); s.bind(('127.0.0.1',0)); s.listen(8)\n"
         "print(s.getsockname()[1]); sys.stdout.close()\n"
         "while True:\n"
         "  c,_=s.accept(); time.sleep(0.2)\n"
         "  c.setsockopt(socket.SOL_SOCKET,socket.SO_LINGER,struct.pack('ii',1,0)); c.close()\n";
}

}  // namespace net_test

namespace net_test {

// A SOCKS4 server: reads the CONNECT request, then by user id: "refuse" answers 91, "junk" answers
// code 0xFF, "split" sends the grant one byte at a time followed at once by a greeting, anything
// else grants; granted connections are relayed to the destination.
inline std::string socks4_server_script() {
  return "import socket,struct,sys,threading,time\n"
         "s=socket.socket(); s.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
         "s.bind(('127.0.0.1',0)); s.listen(16)\n"
         "print(s.getsockname()[1]); sys.stdout.close()\n"
         "def pump(a,b):\n"
         "  try:\n"
         "    while True:\n"
         "      d=a.recv(65536)\n"
         "      if not d: break\n"
         "      b.sendall(d)\n"
         "  except OSError: pass\n"
         "  try: b.shutdown(socket.SHUT_WR)\n"
         "  except OSError: pass\n"
         "def serve(c):\n"
         "  head=b''\n"
         "  while len(head)<8 or head[8:].find(b'\\0')<0:\n"
         "    d=c.recv(1)\n"
         "    if not d: c.close(); return\n"
         "    head+=d\n"
         "  vn,cd,port=head[0],head[1],struct.unpack('>H',head[2:4])[0]\n"
         "  ip=socket.inet_ntoa(head[4:8]); user=head[8:head.index(b'\\0',8)].decode()\n"
         "  if vn!=4 or cd!=1 or user=='refuse': c.sendall(bytes([0,91,0,0,0,0,0,0])); c.close(); return\n"
         "  if user=='junk': c.sendall(bytes([0,255,0,0,0,0,0,0])); c.close(); return\n"
         "  try: d=socket.create_connection((ip,port))\n"
         "  except OSError: c.sendall(bytes([0,91,0,0,0,0,0,0])); c.close(); return\n"
         "  grant=bytes([0,90])+head[2:8]\n"
         "  if user=='split':\n"
         "    for b in grant[:-1]: c.sendall(bytes([b])); time.sleep(0.05)\n"
         "    c.sendall(grant[-1:]+b'via proxy\\r\\n')\n"
         "  else: c.sendall(grant)\n"
         "  threading.Thread(target=pump,args=(c,d),daemon=True).start(); pump(d,c)\n"
         "while True:\n"
         "  c,_=s.accept(); threading.Thread(target=serve,args=(c,),daemon=True).start()\n";
}

}  // namespace net_test

namespace net_test {

// A peer program run with an argument vector (no shell), stopped when the object goes.
class spawned {
public:
  explicit spawned(const std::vector<std::string>& argv) {
    m_pid = fork();
    if (m_pid == 0) {
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
  }
  ~spawned() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
  }
  spawned(const spawned&) = delete;
  spawned& operator=(const spawned&) = delete;
  // True once the program has ended (its exit code in *code); waits at most the milliseconds given.
  bool ended(int milliseconds, int* code = nullptr) {
    for (int waited = 0; m_pid > 0; waited += 10) {
      int status = 0;
      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        if (code != nullptr) *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        break;
      }
      if (waited >= milliseconds) return false;
      usleep(10000);
    }
    return true;
  }

private:
  pid_t m_pid = -1;
};

// Runs the tests matching the filter in a copy of this program inside new network and mount
// namespaces of its own, after the setup commands ran there; `marker` is set in its environment.
// The exit code, -2 when namespaces cannot be made here; the copy's output goes to *output.
inline int run_self_in_namespace(const std::string& setup, const std::string& filter, const std::string& marker,
                                 std::string* output) {
  if (std::system("unshare --net --mount true 2>/dev/null") != 0) return -2;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  char folder[] = "/tmp/net_ns_test_XXXXXX";
  if (mkdtemp(folder) == nullptr) return -2;
  const std::string log = std::string(folder) + "/inner.log";
  const std::string command = marker + "=1 unshare --net --mount --fork sh -c '" + setup + " && exec " + self +
                              " --gtest_filter=" + filter + "' >" + log + " 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream in(log);
  if (output != nullptr) *output = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove_all(folder);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// 127.0.0.1 or ::1 with the port.
inline ::net::address loopback(int port, bool ipv6 = false) {
  unsigned char bytes[28] = {};
  bytes[0] = ipv6 ? 23 : 2;
  bytes[2] = static_cast<unsigned char>(port >> 8);
  bytes[3] = static_cast<unsigned char>(port);
  if (ipv6) {
    bytes[23] = 1;
    return ::net::address(bytes, 28);
  }
  bytes[4] = 127;
  bytes[7] = 1;
  return ::net::address(bytes, 16);
}

// The engine's clock for as long as the object lives; the one before it afterwards.
class clock_scope {
public:
  explicit clock_scope(const sockets::engine_clock* c) : m_previous(sockets::set_clock(c)) {}
  ~clock_scope() { sockets::set_clock(m_previous); }

private:
  const sockets::engine_clock* m_previous;
};

// A UDP socket that keeps every datagram it receives and the address of the last sender.
class datagrams : public sockets::udp_socket {
public:
  explicit datagrams(sockets::base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), udp_socket(h) {}
  void OnRawData(const char* bytes, std::size_t count, const void* from, int from_length) override {
    got.emplace_back(bytes, count);
    sender = ::net::address(from, from_length);
  }
  std::vector<std::string> got;
  ::net::address sender;
};

// Keeps every log line the handler writes.
class recording_sink : public sockets::log_sink {
public:
  void error(sockets::base_socket_handler*, sockets::base_socket* socket, const string& user_text, int error_code,
             const string& error_text, int level) override {
    lines.push_back(sockets::format_log_line(socket, user_text, error_code, error_text, level).c_str());
  }
  int count(const std::string& part) const {
    int n = 0;
    for (const auto& l : lines) n += l.find(part) != std::string::npos;
    return n;
  }
  bool has(const std::string& part) const { return count(part) > 0; }
  std::vector<std::string> lines;
};

}  // namespace net_test
