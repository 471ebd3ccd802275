// Peers for the FTP tests, started and stopped by the tests on 127.0.0.1 with ports the system
// hands out and private settings in a scratch folder: vsftpd, pyftpdlib, a scripted peer for the
// dialogue's edge cases, a test CA named by SSL_CERT_FILE, and a client fixture with a log of
// what the client reported.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "net/ftp/client_socket.h"
#include "net/sockets/socket_handler.h"
#include "net/sockets/socket_log.h"
#include "tests/support/loopback_ports.h"

namespace ftp_test {

namespace stdfs = std::filesystem;

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::string& path, const std::string& text) {
  stdfs::create_directories(stdfs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string data_dir() { return TEST_DATA_DIR; }

// A fresh folder under the temporary folder, removed with everything in it.
class scratch {
public:
  explicit scratch(const std::string& tag) {
    std::string pattern = (stdfs::temp_directory_path() / ("ftp-" + tag + "-XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    m_dir = mkdtemp(buffer.data()) != nullptr ? buffer.data() : pattern;
  }
  ~scratch() {
    std::error_code ignored;
    stdfs::remove_all(m_dir, ignored);
  }
  std::string path(const std::string& name) const { return m_dir + "/" + name; }
  const std::string& dir() const { return m_dir; }

private:
  std::string m_dir;
};

// A child process with its output in a file, ended by its pid.
class child {
public:
  child(const std::vector<std::string>& argv, const std::string& output, int* stdout_pipe = nullptr) {
    int out[2] = {-1, -1};
    if (stdout_pipe != nullptr && pipe(out) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      const int log = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(stdout_pipe != nullptr ? out[1] : log, 1);
      dup2(log, 2);
      if (stdout_pipe != nullptr) {
        close(out[0]);
        close(out[1]);
      }
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    if (stdout_pipe != nullptr) {
      close(out[1]);
      *stdout_pipe = out[0];
    }
  }
  ~child() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
  }
  child(const child&) = delete;
  child& operator=(const child&) = delete;

private:
  pid_t m_pid = -1;
};

// Loopback ports for a peer that must be told one, and the wait for it to come up.
using test_support::free_port;
using test_support::wait_for_port;

// The first line a child writes on its standard output: the port it listens on.
inline int read_port(int fd) {
  int port = 0;
  FILE* f = fdopen(fd, "r");
  if (f == nullptr) return 0;
  if (fscanf(f, "%d", &port) != 1) port = 0;
  fclose(f);
  return port;
}

// A test CA named by SSL_CERT_FILE, with a server certificate for 127.0.0.1 and localhost and a
// self-signed one nobody vouches for.
class pki {
public:
  pki() : m_folder("pki") {
    const std::string d = m_folder.dir();
    const std::string quiet = " >/dev/null 2>&1";
    run("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + d + "/ca.key -out " + d +
        "/ca.pem -days 2 -subj /CN=ftp-test-ca" + quiet);
    run("openssl req -newkey rsa:2048 -nodes -keyout " + d + "/server.key -out " + d +
        "/server.csr -subj /CN=localhost" + quiet);
    write_file(d + "/server.ext", "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
    run("openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d +
        "/ca.key -CAcreateserial -days 2 -extfile " + d + "/server.ext -out " + d + "/server.pem" + quiet);
    run("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + d + "/self.key -out " + d +
        "/self.pem -days 2 -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1" + quiet);
    setenv("SSL_CERT_FILE", (d + "/ca.pem").c_str(), 1);
  }
  std::string path(const std::string& name) const { return m_folder.path(name); }

private:
  static void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
  }
  scratch m_folder;
};

inline pki& keys() {
  static pki instance;
  return instance;
}

// vsftpd as the current user on a loopback port, anonymous with write rights into its root.
class vsftpd {
public:
  // Extra lines of vsftpd.conf (TLS, ...).
  explicit vsftpd(const std::string& root, const std::string& extra = "") : m_folder("vsftpd") {
    for (int attempt = 0; attempt < 5 && m_port == 0; ++attempt) {
      const int port = free_port();
      const std::string conf = m_folder.path("vsftpd" + std::to_string(attempt) + ".conf");
      write_file(conf, "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" + std::to_string(port) +
                           "\nrun_as_launching_user=YES\nbackground=NO\nanonymous_enable=YES\nanon_root=" + root +
                           "\nno_anon_password=YES\nlocal_enable=NO\nwrite_enable=YES\nanon_upload_enable=YES\n"
                           "anon_mkdir_write_enable=YES\nanon_other_write_enable=YES\nanon_world_readable_only=NO\n"
                           "anon_umask=022\nconnect_from_port_20=NO\nseccomp_sandbox=NO\nxferlog_enable=NO\n"
                           "vsftpd_log_file=" + m_folder.path("vsftpd.log") + "\n" + extra);
      m_process = std::make_unique<child>(std::vector<std::string>{"/usr/sbin/vsftpd", conf}, m_folder.path("out"));
      if (wait_for_port(port)) m_port = port;
    }
  }
  std::uint16_t port() const { return static_cast<std::uint16_t>(m_port); }

private:
  scratch m_folder;
  std::unique_ptr<child> m_process;
  int m_port = 0;
};

// The TLS settings of vsftpd with the test CA's certificate; implicit TLS from the first byte.
inline std::string vsftpd_tls(bool implicit, const std::string& certificate = "server") {
  return "ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=YES\nforce_anon_data_ssl=YES\nrsa_cert_file=" +
         keys().path(certificate + ".pem") + "\nrsa_private_key_file=" + keys().path(certificate + ".key") +
         "\nssl_ciphers=HIGH\nrequire_ssl_reuse=YES\nssl_request_cert=NO\n" + (implicit ? "implicit_ssl=YES\n" : "");
}

// pyftpdlib serving the root (see data/pyftpd_server.py for the options).
class pyftpd {
public:
  pyftpd(const std::string& root, const std::vector<std::string>& options = {}) : m_folder("pyftpd") {
    std::vector<std::string> argv = {"/usr/bin/python3", data_dir() + "/pyftpd_server.py", root};
    argv.insert(argv.end(), options.begin(), options.end());
    int out = -1;
    m_process = std::make_unique<child>(argv, m_folder.path("out"), &out);
    m_port = read_port(out);
  }
  std::uint16_t port() const { return static_cast<std::uint16_t>(m_port); }

private:
  scratch m_folder;
  std::unique_ptr<child> m_process;
  int m_port = 0;
};

// The scripted peer (data/scripted_server.py): sections of steps per connection.
class scripted {
public:
  explicit scripted(const std::string& script) : m_folder("scripted") {
    write_file(m_folder.path("script"), script);
    int out = -1;
    m_process = std::make_unique<child>(std::vector<std::string>{"/usr/bin/python3", data_dir() + "/scripted_server.py",
                                                                 m_folder.path("script"), m_folder.path("log")},
                                        m_folder.path("out"), &out);
    m_port = read_port(out);
  }
  std::uint16_t port() const { return static_cast<std::uint16_t>(m_port); }
  // The command lines the peer received, one a line.
  std::string received() const { return read_file(m_folder.path("log")); }

private:
  scratch m_folder;
  std::unique_ptr<child> m_process;
  int m_port = 0;
};

// The hostile peer (data/hostile_server.py) serving the bytes of a file as /file.bin, with the
// test CA's certificate: one port for plain FTP and AUTH TLS, one for TLS from the first byte.
// The answer to AUTH TLS names a man in the middle of it (see the script).
class hostile {
public:
  explicit hostile(const std::string& content, const std::string& auth_answer = "") : m_folder("hostile") {
    write_file(m_folder.path("file.bin"), content);
    int out = -1;
    m_process = std::make_unique<child>(std::vector<std::string>{"/usr/bin/python3", data_dir() + "/hostile_server.py",
                                                                 m_folder.path("file.bin"), keys().path("server.pem"),
                                                                 keys().path("server.key"), auth_answer},
                                        m_folder.path("out"), &out);
    FILE* f = fdopen(out, "r");
    if (f == nullptr) return;
    if (fscanf(f, "%d %d", &m_plain, &m_implicit) != 2) m_plain = m_implicit = 0;
    fclose(f);
  }
  std::uint16_t plain_port() const { return static_cast<std::uint16_t>(m_plain); }
  std::uint16_t implicit_port() const { return static_cast<std::uint16_t>(m_implicit); }

private:
  scratch m_folder;
  std::unique_ptr<child> m_process;
  int m_plain = 0;
  int m_implicit = 0;
};

// Every line the dialogue log writes, with its kind, and every error reported.
class recording_output : public ftp::output {
public:
  void write_line(const string& text, const string& kind) override {
    lines.push_back(std::string(kind.c_str()) + " " + text.c_str());
  }
  void error_reported(const string& message, const string& file, int32 line) override {
    errors.push_back(message.c_str());
    ftp::output::error_reported(message, file, line);
  }
  void bytes_received(const ::memory&, int32 count) override { received += count; }
  void bytes_sent(const ::memory&, int32 count) override { sent += count; }
  bool has(const std::string& part) const {
    for (const auto& l : lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  std::string all() const {
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    return text;
  }
  std::vector<std::string> lines;
  std::vector<std::string> errors;
  int64 received = 0;
  int64 sent = 0;
};

// What the socket engine logs (a failed handshake says why there).
class engine_log : public sockets::log_sink {
public:
  void error(sockets::base_socket_handler*, sockets::base_socket* socket, const string& user_text, int error_code,
             const string& error_text, int level) override {
    text += sockets::format_log_line(socket, user_text, error_code, error_text, level).c_str();
  }
  std::string text;
};

// A handler, a client on it with a recording log, and anonymous logons.
struct client_fixture {
  client_fixture() : engine(adopt_new(new engine_log())), client(adopt_new(new ftp::client_socket(handler, "/"))) {
    handler.SetLogSink(engine.get());
    client->attach(&log);
  }
  ~client_fixture() {
    if (client->is_connected()) client->logout();
    client->detach(&log);
  }
  bool logon(std::uint16_t port, const std::string& user = "anonymous", const std::string& password = "guest@") {
    ftp::logon_info info(string("127.0.0.1"), port, string(user.c_str()), string(password.c_str()), string());
    return client->logon(info);
  }
  smart_pointer<engine_log> engine;
  sockets::socket_handler handler;
  smart_pointer<ftp::client_socket> client;
  recording_output log;
};

}  // namespace ftp_test
