// Peers of the HTTP client tests, all on loopback with ports the system hands out and stopped by
// the tests: nginx (files, gzip, chunked, ranges, redirects, TLS with the test CA, WebDAV PUT,
// a header echo), a python3 server (HTTP/1.0 bodies ended by the close, a request echo), a raw
// socket server answering what a test scripts, tinyproxy and squid; and a framework system with
// its file and folder services in a scratch home.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "filesystem/dir_system.h"
#include "filesystem/file_system.h"
#include "net/http/http_system.h"
#include "net/sockets/engine_clock.h"
#include "os/windows/dir.h"
#include "quelm/application.h"
#include "tests/net/tls_peers.h"
#include "tests/support/random_bytes.h"
#include "tests/support/scratch_home.h"

namespace client_fixture {

namespace fs = std::filesystem;
using tls_fixture::free_port;
using tls_fixture::keys;
using tls_fixture::read_file;
using tls_fixture::wait_for_port;

// A peer process with its output in a file; it is stopped with the object, and also when the test
// program dies first (a failed sanitizer check must not leave servers running).
class child {
public:
  child(const std::vector<std::string>& argv, const std::string& output) {
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
      dup2(out, 2);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
  }
  ~child() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
  }
  child(const child&) = delete;
  child& operator=(const child&) = delete;

private:
  pid_t m_pid = -1;
};

inline void write_file(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string make_temp_folder(const char* tag) {
  std::string pattern = "/tmp/http_client_" + std::string(tag) + "_XXXXXX";
  std::vector<char> text(pattern.begin(), pattern.end());
  text.push_back(0);
  const char* made = mkdtemp(text.data());
  return made != nullptr ? made : "";
}

inline std::string text(const string& s) { return std::string(s.c_str(), static_cast<std::size_t>(s.get_length())); }

// nginx with one plain and two TLS listeners: the second TLS one shows a certificate for another
// name. Started once per test program.
class nginx_peer {
public:
  nginx_peer() {
    root = make_temp_folder("nginx");
    port = free_port();
    tls_port = free_port();
    wrong_name_port = free_port();
    big = test_support::random_bytes(2 * 1024 * 1024 + 13, 7);
    small = std::string(1000, 'x');
    for (std::size_t i = 0; i < small.size(); ++i) small[i] = static_cast<char>('a' + i % 26);
    for (int i = 0; i < 4000; ++i) text_body += "line " + std::to_string(i) + " of a text that compresses well\n";
    write_file(root + "/www/small.txt", small);
    write_file(root + "/www/big.bin", big);
    write_file(root + "/www/text.txt", text_body);
    write_file(root + "/www/dav/.keep", "");
    const std::string r = root;
    const std::string p = std::to_string(port);
    const std::string common =
        "    root " + r + "/www;\n"
        "    location = /empty { return 204; }\n"
        "    location = /missing-location { return 302 \"\"; }\n"
        "    location = /redirect { return 302 /small.txt; }\n"
        "    location = /redirect-up { return 302 ../small.txt; }\n"
        "    location = /a/redirect-relative { return 302 \"b/../../small.txt?q=1\"; }\n"
        "    location = /loop { return 302 /loop; }\n"
        "    location = /see-other { return 303 /echo; }\n"
        "    location = /to-plain { return 302 http://127.0.0.1:" + p + "/small.txt; }\n"
        "    location = /echo { default_type text/plain; return 200 \"cookie=$http_cookie|host=$http_host|"
        "agent=$http_user_agent|encoding=$http_accept_encoding|uri=$request_uri|via=$http_via|"
        "method=$request_method|connection=$connection\"; }\n"
        "    location = /status500 { return 500 \"broken\"; }\n"
        "    location = /status404 { return 404; }\n"
        "    location = /set-cookie { add_header Set-Cookie \"sid=v42; Path=/\"; default_type text/plain; return 200 \"c\"; }\n"
        "    location /dav/ { dav_methods PUT DELETE; create_full_put_path on; client_max_body_size 0; }\n"
        "    location = /proxy.pac { default_type application/x-ns-proxy-autoconfig; }\n";
    std::ofstream(root + "/nginx.conf")
        << (geteuid() == 0 ? "user root;\n" : "") << "daemon off; worker_processes 1; pid " << r << "/nginx.pid; error_log " << r << "/error.log;\n"
        << "events {}\nhttp {\n  access_log off; client_body_temp_path " << r << "/tmp; proxy_temp_path " << r
        << "/tmp; fastcgi_temp_path " << r << "/tmp; uwsgi_temp_path " << r << "/tmp; scgi_temp_path " << r
        << "/tmp;\n  keepalive_requests 100000; keepalive_timeout 60s; absolute_redirect off;\n"
        << "  gzip on; gzip_types text/plain; gzip_min_length 1; gzip_http_version 1.0;\n"
        << "  server {\n    listen 127.0.0.1:" << port << ";\n    listen [::1]:" << port << ";\n"
        << common << "  }\n"
        << "  server {\n    listen 127.0.0.1:" << tls_port << " ssl;\n    ssl_certificate "
        << keys().path("server.pem") << ";\n    ssl_certificate_key " << keys().path("server.key") << ";\n"
        << common << "  }\n"
        << "  server {\n    listen 127.0.0.1:" << wrong_name_port << " ssl;\n    ssl_certificate "
        << keys().path("other.pem") << ";\n    ssl_certificate_key " << keys().path("other.key") << ";\n"
        << common << "  }\n}\n";
    fs::create_directories(root + "/tmp");
    process = std::make_unique<child>(
        std::vector<std::string>{"nginx", "-p", root, "-c", root + "/nginx.conf", "-e", root + "/error.log"},
        root + "/nginx.out");
    up = wait_for_port(port) && wait_for_port(tls_port) && wait_for_port(wrong_name_port);
  }
  ~nginx_peer() {
    process.reset();
    fs::remove_all(root);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
  std::string tls_url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(tls_port) + path;
  }
  void set_pac(const std::string& script) const { write_file(root + "/www/proxy.pac", script); }

  std::string root;
  int port = 0;
  int tls_port = 0;
  int wrong_name_port = 0;
  bool up = false;
  std::string big;
  std::string small;
  std::string text_body;
  std::unique_ptr<child> process;
};

inline nginx_peer& nginx() {
  static nginx_peer instance;
  return instance;
}

// python3's http.server speaking HTTP/1.0: /close-delimited answers without a length and ends
// with the connection; /echo answers what it was sent; /count answers how many requests came and
// /paths their paths;
// /created answers 201 to a POST; /fail answers 500; /empty answers an empty 200.
inline const char* python_server_script = R"PY(
import http.server, socketserver, sys, json
count = 0
paths = []
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.0'
    def log_message(self, *a): pass
    def answer(self):
        global count
        count += 1
        paths.append(self.path)
        length = int(self.headers.get('Content-Length') or 0)
        body = self.rfile.read(length) if length > 0 else b''
        if self.path.startswith('/close-delimited'):
            self.send_response(200); self.send_header('Content-Type', 'text/plain'); self.end_headers()
            self.wfile.write(b'until the end ' * 1000); return
        if self.path.startswith('/count'):
            data = str(count).encode()
        elif self.path.startswith('/paths'):
            data = '\n'.join(paths).encode()
        elif self.path.startswith('/created'):
            self.send_response(201); self.send_header('Content-Length', '7'); self.end_headers()
            self.wfile.write(b'created'); return
        elif self.path.startswith('/fail'):
            self.send_response(500); self.send_header('Content-Length', '4'); self.end_headers()
            self.wfile.write(b'fail'); return
        elif self.path.startswith('/empty'):
            self.send_response(200); self.send_header('Content-Length', '0'); self.end_headers(); return
        else:
            head = ''.join('%s: %s\n' % (k.lower(), v) for k, v in self.headers.items())
            data = (self.command + ' ' + self.path + '\n' + head + '\n').encode() + body
        self.send_response(200)
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)
    do_GET = answer
    do_POST = answer
    do_PUT = answer
class S(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
s = S(('127.0.0.1', 0), H)
print(s.server_address[1]); sys.stdout.flush()
s.serve_forever()
)PY";

// A server on a loopback port that answers each connection with what the test's function gives
// for the request it read (up to the empty line and the announced body); an empty answer closes
// at once. It counts connections and keeps the requests.
class raw_server {
public:
  using responder = std::function<std::string(const std::string& request, int connection)>;
  // An answer that is never sent: the connection stays open and silent.
  static inline const std::string hold = "\x01hold";
  explicit raw_server(responder answer, bool read_request = true) : m_answer(std::move(answer)), m_read(read_request) {
    m_listen = test_support::listen_loopback(16, &port, SOCK_STREAM, true);
    m_thread = std::thread([this] { serve(); });
  }
  // On another loopback address, at a port the system gave out for 127.0.0.1.
  raw_server(responder answer, const char* address, int at_port) : m_answer(std::move(answer)), m_read(true) {
    m_listen = test_support::listen_at(address, at_port, 16);
    port = m_listen >= 0 ? at_port : 0;
    m_thread = std::thread([this] { serve(); });
  }
  ~raw_server() {
    m_stop = true;
    ::shutdown(m_listen, SHUT_RDWR);
    ::close(m_listen);
    m_thread.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_requests;
  }
  int connections() const { return m_connections.load(); }

  int port = 0;

private:
  void serve() {
    while (!m_stop) {
      const int c = ::accept(m_listen, nullptr, nullptr);
      if (c < 0) break;
      const int number = ++m_connections;
      std::string request;
      if (m_read) {
        char buffer[4096];
        timeval wait{5, 0};
        setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        for (;;) {
          const std::size_t end = request.find("\r\n\r\n");
          if (end != std::string::npos) {
            const std::size_t at = request.find("ontent-Length: ");
            const std::size_t want = at != std::string::npos && at < end ? std::stoul(request.substr(at + 15)) : 0;
            if (request.size() >= end + 4 + want) break;
          }
          const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
          if (n <= 0) break;
          request.append(buffer, static_cast<std::size_t>(n));
        }
      }
      {
        std::lock_guard<std::mutex> hold(m_lock);
        m_requests.push_back(request);
      }
      const std::string answer = m_answer(request, number);
      if (answer == hold) {
        // Keeps the connection open and silent until the server ends.
        while (!m_stop) usleep(10000);
        ::close(c);
        continue;
      }
      std::size_t sent = 0;
      while (sent < answer.size()) {
        const ssize_t n = ::send(c, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      ::shutdown(c, SHUT_WR);
      char rest[256];
      while (::recv(c, rest, sizeof rest, 0) > 0) {
      }
      ::close(c);
    }
  }
  responder m_answer;
  bool m_read;
  int m_listen = -1;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_connections{0};
  std::mutex m_lock;
  std::vector<std::string> m_requests;
};

// A proxy program on a loopback port, its settings and output in a scratch folder; stopped and
// the folder removed with the object.
class proxy_peer {
public:
  std::string root;
  int port = 0;
  bool up = false;
  std::unique_ptr<child> process;

protected:
  explicit proxy_peer(const char* tag) : root(make_temp_folder(tag)), port(free_port()) {}
  ~proxy_peer() {
    process.reset();
    fs::remove_all(root);
  }
  proxy_peer(const proxy_peer&) = delete;
  proxy_peer& operator=(const proxy_peer&) = delete;
  void start(const std::vector<std::string>& argv, const std::string& output) {
    process = std::make_unique<child>(argv, output);
    up = wait_for_port(port);
  }
};

// tinyproxy on a loopback port; with a user it asks for Basic credentials.
class tinyproxy_peer : public proxy_peer {
public:
  explicit tinyproxy_peer(const std::string& user = "", const std::string& password = "") : proxy_peer("tinyproxy") {
    std::ofstream conf(root + "/tinyproxy.conf");
    conf << "Port " << port << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nAllow 127.0.0.1\n"
         << "LogLevel Info\nLogFile \"" << root << "/tinyproxy.log\"\nPidFile \"" << root << "/tinyproxy.pid\"\n"
         << "ViaProxyName \"tinyproxy-test\"\n";
    if (!user.empty()) conf << "BasicAuth " << user << " " << password << "\n";
    conf.close();
    start({"tinyproxy", "-d", "-c", root + "/tinyproxy.conf"}, root + "/tinyproxy.out");
  }
};

// squid as a plain proxy that also opens CONNECT tunnels to any loopback port.
class squid_peer : public proxy_peer {
public:
  squid_peer() : proxy_peer("squid") {
    fs::permissions(root, fs::perms::all);
    std::ofstream(root + "/squid.conf")
        << "http_port 127.0.0.1:" << port << "\n"
        << "acl here src 127.0.0.1/32\nacl SSL_ports port 1-65535\nacl CONNECT method CONNECT\n"
        << "http_access allow here\nhttp_access deny all\n"
        << "cache deny all\ncoredump_dir " << root << "\npid_filename " << root << "/squid.pid\n"
        << "cache_log " << root << "/cache.log\naccess_log none\nlogfile_rotate 0\n"
        << "shutdown_lifetime 0 seconds\nvia on\nvisible_hostname squid-test\n"
        << "dns_nameservers 127.0.0.1\n";
    start({"squid", "-N", "-f", root + "/squid.conf"}, root + "/squid.out");
  }
};

// A clock that only moves when told to; pauses move it and are recorded.
class test_clock : public sockets::engine_clock {
public:
  std::int64_t seconds() const override { return m_seconds.load(); }
  std::uint32_t milliseconds() const override { return static_cast<std::uint32_t>(m_ms.load()); }
  std::int64_t microseconds() const override { return m_ms.load() * 1000; }
  void pause(std::uint32_t ms) const override {
    std::lock_guard<std::mutex> hold(m_lock);
    pauses.push_back(ms);
    m_ms += ms;
  }
  void advance_ms(std::int64_t ms) { m_ms += ms; }
  void advance_seconds(std::int64_t s) { m_seconds += s; }

  mutable std::vector<std::uint32_t> pauses;

private:
  mutable std::mutex m_lock;
  mutable std::atomic<std::int64_t> m_ms{1000000};
  std::atomic<std::int64_t> m_seconds{1700000000};
};

// Installs the clock for the scope.
using net_test::clock_scope;

// A framework system with its file and folder services, in a scratch home.
class client_system {
public:
  explicit client_system(quelm::system* made = nullptr) : home("http-client") {
    system = smart_pointer<quelm::system>(made != nullptr ? made : adopt_new(new quelm::system()));
    system->m_pfile_system = smart_pointer<::file::system>(adopt_new(new ::file::system(system.get())));
    system->m_pdir_system = smart_pointer<::file::dir::system>(adopt_new(new windows::dir(system.get())));
    system->m_pdir_system->initialize();
    http = system->http();
  }
  ~client_system() {
    system->m_pdir_system.release();
    system->m_pfile_system.release();
  }
  test_support::scratch_home home;
  smart_pointer<quelm::system> system;
  http::system* http = nullptr;
};

inline std::string body_of(property_set& set) {
  const property* p = set.find("get_response");
  return p == nullptr ? std::string() : text(p->get_string());
}

inline long long status_of(property_set& set) {
  const property* p = set.find("get_status");
  return p == nullptr ? -1 : p->get_value().int64();
}

}  // namespace client_fixture
