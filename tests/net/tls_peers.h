// TLS peers for the socket tests: a CA named by SSL_CERT_FILE with certificates made in a
// temporary folder, child processes (openssl, gnutls, curl, stunnel) with their output in a file,
// and a line client over the TCP socket's TLS.
#pragma once

#include <fcntl.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "net/sockets/socket_handler.h"
#include "net/sockets/tcp_socket.h"
#include "net/tls/tls_state.h"
#include "peer.h"
#include "tests/support/loopback_ports.h"

namespace tls_fixture {

using namespace sockets;
using net_test::loopback;
using net_test::recording_sink;

inline std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A CA named by SSL_CERT_FILE and a server certificate for localhost / 127.0.0.1 it signed.
class pki {
public:
  pki() {
    char folder[] = "/tmp/tls_test_XXXXXX";
    dir = mkdtemp(folder);
    const std::string d = dir;
    const std::string quiet = " >/dev/null 2>&1";
    run("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + d + "/ca.key -out " + d +
        "/ca.pem -days 2 -subj /CN=test-ca" + quiet);
    make_leaf("server", "/CN=localhost", "subjectAltName=DNS:localhost,IP:127.0.0.1");
    make_leaf("other", "/CN=other.example", "subjectAltName=DNS:other.example");
    setenv("SSL_CERT_FILE", (d + "/ca.pem").c_str(), 1);
  }
  ~pki() { run("rm -rf " + dir); }
  void make_leaf(const std::string& name, const std::string& subject, const std::string& san) {
    const std::string d = dir, quiet = " >/dev/null 2>&1";
    run("openssl req -newkey rsa:2048 -nodes -keyout " + d + "/" + name + ".key -out " + d + "/" + name +
        ".csr -subj " + subject + quiet);
    std::ofstream(d + "/" + name + ".ext") << san << "\n";
    run("openssl x509 -req -in " + d + "/" + name + ".csr -CA " + d + "/ca.pem -CAkey " + d +
        "/ca.key -CAcreateserial -days 2 -extfile " + d + "/" + name + ".ext -out " + d + "/" + name + ".pem" +
        quiet);
  }
  std::string path(const std::string& file) const { return dir + "/" + file; }
  static void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }
  std::string dir;
};

inline pki& keys() {
  static pki instance;
  return instance;
}

// A child process with its standard input on a pipe we hold and its output in a file.
class child {
public:
  child(const std::vector<std::string>& argv, const std::string& output) {
    int in[2];
    if (pipe(in) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      dup2(in[0], 0);
      const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
      dup2(out, 2);
      close(in[1]);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    close(in[0]);
    m_stdin = in[1];
  }
  ~child() {
    if (m_stdin >= 0) close(m_stdin);
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
  }
  void send(const std::string& text) { (void)!::write(m_stdin, text.data(), text.size()); }
  // Ends the child's input (a client that quits at the end of its input).
  void close_input() {
    if (m_stdin >= 0) close(m_stdin);
    m_stdin = -1;
  }
  // True once the child has ended; its exit code goes to *code.
  bool exited(int* code = nullptr) {
    if (m_pid <= 0) return true;
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) != m_pid) return false;
    m_pid = -1;
    if (code != nullptr) *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
  }

private:
  pid_t m_pid = -1;
  int m_stdin = -1;
};

// Loopback ports for peers that cannot be told to pick one, and the wait for them to come up.
using test_support::free_port;
using test_support::wait_for_port;

template <class Done>
void run_until(socket_handler& h, Done done, int max_cycles = 500) {
  for (int i = 0; i < max_cycles && !done(); ++i) h.select(0, 20000);
}

// openssl s_server -rev: every line comes back reversed. The port is the one it printed.
class s_server {
public:
  explicit s_server(const std::vector<std::string>& extra = {}) {
    out = keys().path("s_server." + std::to_string(++count) + ".log");
    std::vector<std::string> argv = {"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert",
                                     keys().path("server.pem"), "-key", keys().path("server.key"), "-rev"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    process = std::make_unique<child>(argv, out);
    for (int i = 0; i < 200 && port == 0; ++i) {
      usleep(20000);
      const std::string text = read_file(out);
      const auto at = text.find("ACCEPT 127.0.0.1:");
      if (at != std::string::npos) port = std::atoi(text.c_str() + at + 17);
    }
  }
  std::unique_ptr<child> process;
  std::string out;
  int port = 0;
  static inline int count = 0;
};

class tls_client : public tcp_socket {
public:
  explicit tls_client(base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h) {
    SetLineProtocol(true);
    SetSslEnabled();
  }
  void OnConnect() override {
    ++connects;
    const std::string line = "hello tls\n";
    write(line.data(), line.size());
  }
  void OnSSLConnectFailed() override { ++failures; }
  void OnLine(const string& line) override {
    lines.emplace_back(line.c_str());
    SetCloseAndDelete(true);
  }
  std::vector<std::string> lines;
  int connects = 0, failures = 0;
};

// The pool entry of connect_once's connections.
inline std::string pool_key(const std::string& id, const std::string& host, bool check = true) {
  tls_state t;
  t.client_context_id = id;
  t.server_name = t.certificate_host = host;
  return client_pool_key(t, check);
}

struct client_run {
  int connects = 0, failures = 0;
  bool reused = false;
  std::vector<std::string> lines;
};

inline client_run connect_once(socket_handler& h, int port, const std::string& host, bool check = true,
                               const std::string& context_id = "", bool check_name = true) {
  smart_pointer<tls_client> c(adopt_new(new tls_client(h)));
  c->tls().certificate_host = host;
  c->tls().server_name = host;
  c->tls().client_context_id = context_id;
  c->tls().check_certificate_name = check_name;
  c->SetCertificateCheck(check);
  c->open(loopback(port));
  h.add(c.get());
  h.select(0, 1000);  // the handler takes the socket in on its next cycle
  run_until(h, [&] { return !c->lines.empty() || c->failures > 0 || !h.valid(c.get()); });
  client_run r{c->connects, c->failures, c->tls().session_reused, c->lines};
  run_until(h, [&] { return !h.valid(c.get()); }, 50);
  return r;
}

}  // namespace tls_fixture
