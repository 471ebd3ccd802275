// Peers of the web-branch tests, on loopback with ports the system hands out and stopped by the
// tests: nginx serving one folder ("www/files") in every form the framework asks for it (the user's
// web file system and the remote file system with their XML listings made from nginx's own
// folder index, web folders as one name per line, the matter download service, the installer's
// digest answers, a time-zone and a weather answer), plain and over TLS, every request in its
// access log; and a python3 stand-in of the maker's matter API that locates candidates in a folder.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "streams/file.h"
#include "tests/http_client/client_peers.h"

namespace web_fixture {

namespace stdfs = std::filesystem;
using client_fixture::child;
using client_fixture::free_port;
using client_fixture::keys;
using client_fixture::make_temp_folder;
using client_fixture::wait_for_port;
using client_fixture::write_file;

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Everything an open file holds from where it stands.
inline std::string read_all(::file::file& f) {
  std::string out;
  char buffer[8192];
  for (memsize got; (got = f.read(buffer, sizeof buffer)) > 0;) out.append(buffer, got);
  return out;
}

// nginx's XML folder index, as the web file systems' listing: sub-folders, then files with sizes.
inline const char* listing_stylesheet = R"XSL(<?xml version="1.0"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="xml" encoding="UTF-8"/>
<xsl:template match="/list">
<folder><folder><xsl:for-each select="directory"><folder name="{.}"/></xsl:for-each></folder><file><xsl:for-each select="file"><file name="{.}" size="{@size}" extension="x"/></xsl:for-each></file></folder>
</xsl:template>
</xsl:stylesheet>
)XSL";

// The same index as a web folder: one name a line, folders ending in '/'.
inline const char* lines_stylesheet = R"XSL(<?xml version="1.0"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="text" media-type="text/plain" encoding="UTF-8"/>
<xsl:template match="/list">
<xsl:for-each select="directory"><xsl:value-of select="."/><xsl:text>/&#10;</xsl:text></xsl:for-each>
<xsl:for-each select="file"><xsl:value-of select="."/><xsl:text>&#10;</xsl:text></xsl:for-each>
</xsl:template>
</xsl:stylesheet>
)XSL";

class web_server {
public:
  web_server() {
    root = make_temp_folder("web");
    port = free_port();
    tls_port = free_port();
    stdfs::create_directories(root + "/www/files");
    stdfs::create_directories(root + "/tmp");
    write_file(root + "/listing.xsl", listing_stylesheet);
    write_file(root + "/lines.xsl", lines_stylesheet);
    const std::string r = root;
    const std::string modules = "/usr/lib/nginx/modules/";
    // The path of a request's "path" (and "server") argument, decoded, below www/files.
    const std::string locations =
        "    location = /ifs/ls { set_unescape_uri $p $arg_path; if ($p !~ \"^uifs://(.*)$\") { return 404; }\n"
        "      set $rel $1; rewrite ^ /files/$rel/ break; autoindex on; autoindex_format xml;\n"
        "      xslt_stylesheet " + r + "/listing.xsl; }\n"
        "    location = /ifs/get { set_unescape_uri $p $arg_path; if ($p !~ \"^uifs://(.*)$\") { return 404; }\n"
        "      set $rel $1; rewrite ^ /files/$rel break; }\n"
        "    location = /ifs/set { set_unescape_uri $p $arg_path; if ($p !~ \"^uifs://(.*)$\") { return 404; }\n"
        "      set $rel $1; rewrite ^ /files/$rel break; dav_methods PUT; create_full_put_path on;\n"
        "      client_max_body_size 0; }\n"
        // The remote file system: a server name and a path on it, or one whole "fs://" text.
        "    location = /fs/ls { set_unescape_uri $p $arg_path; set_unescape_uri $s $arg_server;\n"
        "      if ($p ~ \"^fs://([^/]*)(.*)$\") { set $s $1; set $p $2; }\n"
        "      rewrite ^ /files/$s$p/ break; autoindex on; autoindex_format xml;\n"
        "      xslt_stylesheet " + r + "/listing.xsl; }\n"
        "    location = /fs/get { set_unescape_uri $p $arg_path; set_unescape_uri $s $arg_server;\n"
        "      rewrite ^ /files/$s$p break; }\n"
        "    location = /fs/set { set_unescape_uri $p $arg_path; set_unescape_uri $s $arg_server;\n"
        "      rewrite ^ /files/$s$p break; dav_methods PUT; create_full_put_path on; client_max_body_size 0; }\n"
        // Web folders and their files.
        "    location /web/ { alias " + r + "/www/files/; autoindex on; autoindex_format xml;\n"
        "      xslt_stylesheet " + r + "/lines.xsl; }\n"
        // The matter download service and the installer's answers: files named by the arguments.
        "    location = /api/yodignition/download { set_unescape_uri $st $arg_stage;\n"
        "      rewrite ^ /files/download/$st break; }\n"
        "    location = /api/yodignition/md5 { set_unescape_uri $st $arg_stage; set $b $arg_build;\n"
        "      default_type text/plain; rewrite ^ /files/md5/$b/$st break; }\n"
        "    location = /api/yodignition/md5a_and_lena { set_unescape_uri $st $arg_stage; set $b $arg_build;\n"
        "      default_type text/plain; rewrite ^ /files/md5a/$b/$st break; }\n"
        "    location = /yodignition/query { default_type text/plain; rewrite ^ /files/build.txt break; }\n"
        // The time-zone and weather services.
        "    location = / { default_type application/json; rewrite ^ /files/timezone.json break; }\n"
        "    location = /account/openweather { default_type application/json; rewrite ^ /files/weather.json break; }\n"
        "    location = /status404 { return 404; }\n"
        // Asked by requests() to know the log holds every request answered before it.
        "    location = /log-mark { return 204; }\n";
    std::ofstream(root + "/nginx.conf")
        << "load_module " << modules << "ndk_http_module.so;\n"
        << "load_module " << modules << "ngx_http_set_misc_module.so;\n"
        << "load_module " << modules << "ngx_http_xslt_filter_module.so;\n"
        << (geteuid() == 0 ? "user root;\n" : "") << "daemon off; worker_processes 1; pid " << r
        << "/nginx.pid; error_log " << r << "/error.log;\n"
        << "events {}\nhttp {\n"
        << "  log_format asked '$request_method $request_uri cookie=$http_cookie';\n"
        << "  access_log " << r << "/access.log asked;\n"
        << "  client_body_temp_path " << r << "/tmp; proxy_temp_path " << r << "/tmp; fastcgi_temp_path " << r
        << "/tmp; uwsgi_temp_path " << r << "/tmp; scgi_temp_path " << r << "/tmp;\n"
        << "  keepalive_requests 100000; absolute_redirect off;\n"
        << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << r << "/www;\n"
        << locations << "  }\n"
        << "  server {\n    listen 127.0.0.1:" << tls_port << " ssl;\n    ssl_certificate " << keys().path("server.pem")
        << ";\n    ssl_certificate_key " << keys().path("server.key") << ";\n    root " << r << "/www;\n"
        << locations << "  }\n}\n";
    process = std::make_unique<child>(
        std::vector<std::string>{"nginx", "-p", root, "-c", root + "/nginx.conf", "-e", root + "/error.log"},
        root + "/nginx.out");
    up = wait_for_port(port) && wait_for_port(tls_port);
  }
  ~web_server() {
    process.reset();
    stdfs::remove_all(root);
  }
  std::string url(const std::string& path = "") const { return "http://127.0.0.1:" + std::to_string(port) + path; }
  std::string tls_url(const std::string& path = "") const {
    return "https://127.0.0.1:" + std::to_string(tls_port) + path;
  }
  // A file of the served folder (www/files/<relative>).
  std::string file(const std::string& relative) const { return root + "/www/files/" + relative; }
  void put(const std::string& relative, const std::string& bytes) const { write_file(file(relative), bytes); }
  // The requests asked since the last call, one line each: "<method> <target> cookie=<cookie>".
  std::vector<std::string> requests() {
    // nginx writes a request's line just after its answer, so a client that has its answer may
    // look before the line is there. One worker takes its events in turn: once the line of a mark
    // asked now is in the log, so is the line of every request answered before it.
    const std::string mark = "GET /log-mark cookie=-";
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval wait{5, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    const std::string ask = "GET /log-mark HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    if (::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 &&
        ::send(s, ask.data(), ask.size(), 0) == static_cast<ssize_t>(ask.size())) {
      char buffer[512];
      while (::recv(s, buffer, sizeof buffer, 0) > 0) {
      }
    }
    ::close(s);
    std::string all;
    for (int i = 0; i < 2500; ++i) {
      all = slurp(root + "/access.log");
      if (all.find(mark + "\n", std::min(all.size(), m_seen)) != std::string::npos) break;
      usleep(2000);
    }
    std::vector<std::string> lines;
    std::stringstream lines_text(all.substr(std::min(all.size(), m_seen)));
    m_seen = all.size();
    for (std::string line; std::getline(lines_text, line);)
      if (line != mark) lines.push_back(line);
    return lines;
  }

  std::string root;
  int port = 0;
  int tls_port = 0;
  bool up = false;
  std::unique_ptr<child> process;

private:
  std::size_t m_seen = 0;
};

inline web_server& nginx() {
  static web_server instance;
  return instance;
}

// The maker's matter API as a python3 server over a folder: query_file and query_dir answer the
// first candidate that is a file (a folder) below it, as an address of the nginx folder; list_dir
// answers a folder's names one a line, folders with '/'. Every request is counted.
inline const char* matter_api_script = R"PY(
import http.server, os, sys, urllib.parse
root, files_url, asked = sys.argv[1], sys.argv[2], sys.argv[3]
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def log_message(self, *a): pass
    def do_GET(self):
        u = urllib.parse.urlsplit(self.path)
        q = urllib.parse.parse_qs(u.query)
        with open(asked, 'a') as log: log.write(self.path + '\n')
        body = ''
        if u.path in ('/api/matter/query_file', '/api/matter/query_dir'):
            want_dir = u.path.endswith('dir')
            for c in q.get('candidate', [''])[0].split('|'):
                p = os.path.join(root, 'matter', c)
                if c and '..' not in c and (os.path.isdir(p) if want_dir else os.path.isfile(p)):
                    body = files_url + '/matter/' + c
                    break
        elif u.path == '/api/matter/list_dir':
            d = q.get('dir', [''])[0]
            p = os.path.join(root, d.lstrip('/'))
            if '..' not in d and os.path.isdir(p):
                body = ''.join(n + ('/' if os.path.isdir(os.path.join(p, n)) else '') + '\n' for n in sorted(os.listdir(p)))
        data = body.encode()
        self.send_response(200)
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)
s = http.server.ThreadingHTTPServer(('127.0.0.1', 0), H)
print(s.server_address[1]); sys.stdout.flush()
s.serve_forever()
)PY";

class matter_api {
public:
  // Locates below the served folder of the nginx peer ("matter/..." there).
  matter_api() {
    folder = nginx().root + "/www/files";
    const std::string script = nginx().root + "/matter_api.py";
    write_file(script, matter_api_script);
    const std::string out = nginx().root + "/matter_api.out";
    process = std::make_unique<child>(std::vector<std::string>{"/usr/bin/python3", "-u", script, folder, nginx().url("/web"),
                                                               nginx().root + "/asked.log"},
                                      out);
    for (int i = 0; i < 500 && port == 0; ++i) {
      std::string first;
      std::getline(std::istringstream(slurp(out)), first);
      if (!first.empty()) port = std::stoi(first);
      else usleep(10000);
    }
    up = port != 0 && wait_for_port(port);
  }
  ~matter_api() { process.reset(); }
  std::string host() const { return "http://127.0.0.1:" + std::to_string(port); }
  // How many requests it was asked.
  int asked() const {
    std::istringstream lines(slurp(nginx().root + "/asked.log"));
    int n = 0;
    for (std::string line; std::getline(lines, line);) ++n;
    return n;
  }
  std::string folder;
  int port = 0;
  bool up = false;
  std::unique_ptr<child> process;
};

}  // namespace web_fixture
