// TLS peers for the socket tests: a CA named by SSL_CERT_FILE with certificates made in a
// temporary folder, child processes (openssl, gnutls, curl, stunnel) with their output in a file,
// and a line client over the TCP socket's TLS.
#pragma once

#include <fcntl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "net/sockets/socket_handler.h"
#include "net/sockets/tcp_socket.h"
#include "net/tls/tls_state.h"
#include "object_model/module.h"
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

inline EVP_PKEY* read_key(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return nullptr;
  EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  return key;
}

inline X509* read_certificate(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return nullptr;
  X509* certificate = PEM_read_X509(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  return certificate;
}

// A leaf signed by the test CA into <name>.pem / <name>.key: the common name taken byte for byte
// (NULs included), the alternative names when given, valid from and until the offsets in days.
inline void make_certificate(const std::string& name, const std::string& common_name, const std::string& san,
                      long from_days, long until_days) {
  EVP_PKEY* ca_key = read_key(keys().path("ca.key"));
  X509* ca = read_certificate(keys().path("ca.pem"));
  ASSERT_NE(ca_key, nullptr);
  ASSERT_NE(ca, nullptr);
  EVP_PKEY* key = EVP_RSA_gen(2048);
  X509* leaf = X509_new();
  X509_set_version(leaf, 2);
  static long serial = 1000;
  ASN1_INTEGER_set(X509_get_serialNumber(leaf), ++serial);
  X509_gmtime_adj(X509_getm_notBefore(leaf), from_days * 86400);
  X509_gmtime_adj(X509_getm_notAfter(leaf), until_days * 86400);
  X509_set_pubkey(leaf, key);
  X509_NAME* subject = X509_get_subject_name(leaf);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name.data()),
                             static_cast<int>(common_name.size()), -1, 0);
  X509_set_issuer_name(leaf, X509_get_subject_name(ca));
  if (!san.empty()) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, ca, leaf, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, san.c_str());
    ASSERT_NE(extension, nullptr);
    X509_add_ext(leaf, extension, -1);
    X509_EXTENSION_free(extension);
  }
  ASSERT_GT(X509_sign(leaf, ca_key, EVP_sha256()), 0);
  FILE* out = std::fopen(keys().path(name + ".pem").c_str(), "w");
  PEM_write_X509(out, leaf);
  std::fclose(out);
  out = std::fopen(keys().path(name + ".key").c_str(), "w");
  PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(out);
  X509_free(leaf);
  EVP_PKEY_free(key);
  X509_free(ca);
  EVP_PKEY_free(ca_key);
}

// A certificate that signs itself, for a name, in <name>.pem / <name>.key: no trust store knows it.
inline void make_self_signed(const std::string& name, const std::string& host) {
  pki::run("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + keys().path(name + ".key") + " -out " +
           keys().path(name + ".pem") + " -days 2 -subj /CN=" + host + " -addext subjectAltName=DNS:" + host +
           " >/dev/null 2>&1");
}

// A child process with its standard input on a pipe we hold and its output in a file.
class child {
public:
  child(const std::vector<std::string>& argv, const std::string& output) {
    // Emptied before the child starts: a reader of the file never sees a former child's output.
    const int emptied = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (emptied >= 0) close(emptied);
    int in[2];
    if (pipe(in) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      dup2(in[0], 0);
      const int out = open(output.c_str(), O_WRONLY | O_CREAT, 0600);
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

// Keeps the debug output of its lifetime (the engine writes "NEW SESSION" and "REUSED SESSION"
// there after each client handshake).
class debug_capture {
public:
  debug_capture() : m_old(get_debug_output_hook()) {
    std::lock_guard lock(mutex());
    text_of().clear();
    set_debug_output_hook(&capture);
  }
  ~debug_capture() { set_debug_output_hook(m_old); }
  debug_capture(const debug_capture&) = delete;
  debug_capture& operator=(const debug_capture&) = delete;
  std::string text() const {
    std::lock_guard lock(mutex());
    return text_of();
  }
  void clear() {
    std::lock_guard lock(mutex());
    text_of().clear();
  }
  int count(const std::string& part) const {
    const std::string all = text();
    int n = 0;
    for (std::size_t at = all.find(part); at != std::string::npos; at = all.find(part, at + part.size())) ++n;
    return n;
  }

private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::string& text_of() {
    static std::string t;
    return t;
  }
  static void capture(const char* text) {
    std::lock_guard lock(mutex());
    text_of() += text;
  }
  debug_output_function m_old;
};

// A TLS server that is none, in python3. It first plays the clear-text lines of a protocol that
// starts TLS on request (each answer goes out after one line is read; an empty script: TLS from
// the start), reads the client's first flight, then by mode: "garbage" answers with bytes that are
// no TLS record and stays, "oversized" with a record header announcing 60000 bytes, "stall" with
// the first bytes of a real-looking handshake record and then nothing, "reset" with a reset.
// Connections are served one after the other.
inline std::string hostile_tls_script(const std::string& mode, const std::vector<std::string>& clear_answers = {}) {
  std::string answers = "[";
  for (const auto& a : clear_answers) {
    answers += "b'";
    for (const char c : a) {
      if (c == '\r') answers += "\\r";
      else if (c == '\n') answers += "\\n";
      else if (c == '\'' || c == '\\') answers += std::string("\\") + c;
      else answers += c;
    }
    answers += "',";
  }
  answers += "]";
  return "import socket,struct,sys,threading,time\n"
         "mode='" + mode + "'; answers=" + answers + "\n"
         "s=socket.socket(); s.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
         "s.bind(('127.0.0.1',0)); s.listen(16)\n"
         "print(s.getsockname()[1]); sys.stdout.close()\n"
         "def serve(c):\n"
         "  try:\n"
         "    c.settimeout(30); f=c.makefile('rb')\n"
         "    for i,a in enumerate(answers):\n"
         "      if i>0 and not f.readline(): raise OSError\n"
         "      c.sendall(a)\n"
         "    head=f.read(5)\n"
         "    if len(head)==5: f.read(struct.unpack('>H',head[3:5])[0])\n"
         "    if mode=='garbage': c.sendall(b'HTTP/1.1 400 Bad Request\\r\\n\\r\\n'+bytes(range(256))*16); time.sleep(30)\n"
         "    elif mode=='oversized': c.sendall(bytes([22,3,3,0xea,0x60])+b'\\0'*1000); time.sleep(30)\n"
         "    elif mode=='stall': c.sendall(bytes([22,3,3,0x40,0,2,0,0x3f])); time.sleep(60)\n"
         "    else: c.setsockopt(socket.SOL_SOCKET,socket.SO_LINGER,struct.pack('ii',1,0))\n"
         "  except OSError: pass\n"
         "  c.close()\n"
         "while True:\n"
         "  c,_=s.accept(); threading.Thread(target=serve,args=(c,),daemon=True).start()\n";
}

// Loopback ports for peers that cannot be told to pick one, and the wait for them to come up.
using test_support::free_port;
using test_support::wait_for_port;

template <class Done>
void run_until(socket_handler& h, Done done, int max_cycles = 500) {
  for (int i = 0; i < max_cycles && !done(); ++i) h.select(0, 20000);
}

// openssl s_server -rev: every line comes back reversed (with "-www" instead: an HTTP server whose
// page tells, among others, whether the session is "New" or "Reused"). The port is the one it
// printed; a certificate in the extra options replaces the usual one.
class s_server {
public:
  explicit s_server(const std::vector<std::string>& extra = {}, const std::string& mode = "-rev") {
    out = keys().path("s_server." + std::to_string(++count) + ".log");
    std::vector<std::string> argv = {"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert",
                                     keys().path("server.pem"), "-key", keys().path("server.key"), mode};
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
