// Our HTTP server against curl on loopback: whole files, ranges (single, several, suffix,
// unsatisfiable, overlapping), gzip, keep-alive and HTTP/1.0 close, multipart uploads byte for
// byte, links planted in the served folder refused, and malformed and smuggling requests
// answered 400 from a raw socket and from python3.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "net/http/http_server.h"
#include "platform/debug/debug.h"
#include "run_command.h"
#include "net/sockets/listen_socket.h"
#include "net/sockets/socket_handler.h"
#include "tests/support/random_bytes.h"
#include "tests/support/run_beside.h"

namespace server_fixture {

using namespace sockets;

// Files as static_file_socket serves them; a POST answers with its form fields and the bytes of
// each upload.
class test_server : public static_file_socket {
public:
  explicit test_server(base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h), http_socket(h),
        http_base_socket(h), httpd_socket(h), static_file_socket(h) {}
  void on_request() override {
    if (request.method != id("post")) {
      if (request.request_uri == "/cookie") {
        response.cookies.set_cookie("sid", "v42", 2000000000, "/", "", false);
        response.cookies.set_cookie("lang", "en", 0, "/", "", false);
        response.cookies.set_cookie("theme", "dark", 0, "", "", true);
        response.headers["content-type"] = "text/plain";
        response.body.write("c", 1);
        send_reply();
        return;
      }
      const std::string uri = request.request_uri.c_str();
      if (uri == "/base64") {
        send_base64("aGVsbG8gd29ybGQ=", "application/x-greeting");
        return;
      }
      if (uri.rfind("/sound/", 0) == 0 || uri.rfind("/prefixed/", 0) == 0) {
        // A server of its own mapping: sounds under their type, other files after a text.
        const bool sound = uri[1] == 's';
        if (!sound) response.body.write("head:", 5);
        const std::string path = root() .c_str() + uri.substr(uri.find('/', 1));
        if (!serve_file(path.c_str(), sound ? "audio/mpeg" : "", {})) {
          response.attributes[http::ids().http_status_code] = "404";
          response.attributes[http::ids().http_status] = "Not Found";
          response.body.set_length(0);
        }
        send_reply();
        return;
      }
      static_file_socket::on_request();
      return;
    }
    std::string out;
    for (auto* p = request.form.body_set.get_first_assoc(); p != nullptr; p = request.form.body_set.get_next(p)) {
      out += std::string(p->name().to_string().c_str()) + "=";
      if (p->get_value().referenced().get_type() == var::type_propset) {
        property_set& file = const_cast<property_set&>(p->propset());
        std::ifstream in(file["tmp_name"].get_string().c_str(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        out += "file:" + std::string(file["name"].get_string().c_str()) + ":" + s.str();
      } else {
        out += p->get_string().c_str();
      }
      out += "\n";
    }
    response.headers["content-type"] = "application/octet-stream";
    response.body.write(out.data(), out.size());
    send_reply();
  }
};

class server_test : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/http_server_XXXXXX";
    root = mkdtemp(pattern);
    static_file_socket::root() = root.c_str();
    http::form::uploads().root = (root + "/uploads").c_str();
    http::form::uploads().collision_log = (root + "/collisions.txt").c_str();
    big = test_support::random_bytes(3 * 1024 * 1024 + 17, 3);
    write_file("/big.bin", big);
    small = std::string(1000, 'x');
    for (std::size_t i = 0; i < small.size(); ++i) small[i] = static_cast<char>('a' + i % 26);
    write_file("/small.txt", small);
    write_file("/a b+%.txt", "odd name");
    write_file("/page.html", "<html>" + small + "</html>");
    listener = smart_pointer<listen_socket<test_server>>(adopt_new(new listen_socket<test_server>(h)));
    ASSERT_EQ(listener->Bind(std::string("127.0.0.1").c_str(), 0, 20), 0);
    port = listener->GetBoundPort();
    h.add(listener.get());
  }
  void TearDown() override {
    std::filesystem::remove_all(root);
    static_file_socket::root() = "";
    http::form::uploads() = http::upload_limits{};
  }
  void write_file(const std::string& name, const std::string& bytes) {
    std::ofstream(root + name, std::ios::binary) << bytes;
  }
  std::string url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port) + path; }

  // Runs curl beside the handler's loop; its standard output (and error, with -v) comes back.
  std::string curl(std::vector<std::string> args, bool with_stderr = false) {
    args.insert(args.begin(), {"curl", "-s", "--max-time", "20"});
    return run_beside_loop(std::move(args), with_stderr);
  }
  std::string run_beside_loop(std::vector<std::string> args, bool with_stderr = false) {
    const test_support::program_run r = test_support::run_beside(std::move(args), [this] { h.select(0, 5000); }, with_stderr);
    return r.failure != nullptr ? r.failure : r.output;
  }

  // One raw exchange: the bytes are sent, and what comes back until the server closes.
  std::string raw(const std::string& bytes) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    fcntl(fd, F_SETFL, O_NONBLOCK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    std::string text;
    std::size_t sent = 0;
    char buffer[4096];
    for (int i = 0; i < 1000; ++i) {
      h.select(0, 5000);
      if (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) sent += static_cast<std::size_t>(n);
      }
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
      if (n == 0) break;
    }
    close(fd);
    return text;
  }

  // Requests sent on one connection while the handler runs; every byte that comes back until
  // the server closes. A receive window keeps the server's bytes waiting on its side; `seen` is
  // told of the bytes so far before each read.
  std::string exchange(const std::string& requests, int window = 0,
                       const std::function<void(const std::string&)>& seen = {}) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (window > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    fcntl(fd, F_SETFL, O_NONBLOCK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    std::string got;
    std::size_t sent = 0;
    std::vector<char> buffer(1 << 16);
    for (int i = 0; i < 200000; ++i) {
      h.select(0, 1000);
      if (sent < requests.size()) {
        const ssize_t n = ::send(fd, requests.data() + sent, requests.size() - sent, MSG_NOSIGNAL);
        if (n > 0) sent += static_cast<std::size_t>(n);
      }
      if (seen) seen(got);
      const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
      if (n > 0) got.append(buffer.data(), static_cast<std::size_t>(n));
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) break;
    }
    close(fd);
    return got;
  }

  std::string root;
  std::string big;
  std::string small;
  socket_handler h{nullptr};
  smart_pointer<listen_socket<test_server>> listener;
  int port = 0;
};

// The answers of one connection as they come: each status line, its headers and its body, read
// by Content-Length; `rest` is whatever followed the last whole one.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

struct answer {
  std::string head;
  std::string body;
};
std::vector<answer> split_answers(const std::string& bytes, std::string* rest = nullptr) {
  std::vector<answer> out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = bytes.find("\r\n\r\n", at);
    if (end == std::string::npos) break;
    const std::string head = bytes.substr(at, end + 4 - at);
    const std::size_t length = head.find("content-length: ");
    const std::size_t size = length == std::string::npos ? 0 : std::stoul(head.substr(length + 16));
    if (bytes.size() < end + 4 + size) break;
    out.push_back({head, bytes.substr(end + 4, size)});
    at = end + 4 + size;
  }
  if (rest != nullptr) *rest = bytes.substr(at);
  return out;
}

TEST_F(server_test, WholeFilesAndRangesAsCurlReadsThem) {
  EXPECT_EQ(curl({url("/big.bin")}), big);
  EXPECT_EQ(curl({url("/a%20b+%25.txt")}), "odd name");
  EXPECT_EQ(curl({"-r", "0-99", url("/small.txt")}), small.substr(0, 100));
  EXPECT_EQ(curl({"-r", "-500", url("/big.bin")}), big.substr(big.size() - 500));
  EXPECT_EQ(curl({"-r", "3000000-", url("/big.bin")}), big.substr(3000000));
  const std::string head = curl({"-i", "-r", "990-2000", url("/small.txt")});
  EXPECT_NE(head.find("HTTP/1.1 206 Partial Content\r\n"), std::string::npos);
  EXPECT_NE(head.find("content-range: bytes 990-999/1000\r\n"), std::string::npos);
  const std::string unsatisfiable = curl({"-i", "-r", "5000-6000", url("/small.txt")});
  EXPECT_NE(unsatisfiable.find("HTTP/1.1 416 "), std::string::npos);
  EXPECT_NE(unsatisfiable.find("content-range: bytes */1000\r\n"), std::string::npos);
  // Two ranges: a binary multipart/byteranges body.
  const std::string multi = curl({"-i", "-r", "0-9,20-29", url("/small.txt")});
  EXPECT_NE(multi.find("content-type: multipart/byteranges; boundary=THIS_STRING_SEPARATES\r\n"), std::string::npos);
  EXPECT_NE(multi.find("Content-Range: bytes 0-9/1000\r\n\r\n" + small.substr(0, 10) + "\r\n--THIS_STRING_SEPARATES\r\n"),
            std::string::npos);
  EXPECT_NE(multi.find("Content-Range: bytes 20-29/1000\r\n\r\n" + small.substr(20, 10) +
                       "\r\n--THIS_STRING_SEPARATES--\r\n"),
            std::string::npos);
  // A font, whatever the case of its extension, may be used by pages of other origins.
  write_file("/face.WOFF", "font");
  const std::string font = curl({"-i", url("/face.WOFF")});
  EXPECT_NE(font.find("content-type: application/x-font-woff\r\n"), std::string::npos) << font;
  EXPECT_NE(font.find("access-control-allow-origin: *\r\n"), std::string::npos) << font;
  const std::string decoded = curl({"-i", url("/base64")});
  EXPECT_NE(decoded.find("content-type: application/x-greeting\r\n"), std::string::npos) << decoded;
  EXPECT_EQ(decoded.substr(decoded.find("\r\n\r\n") + 4), "hello world");
  const std::string missing = curl({"-i", url("/nothing"), url("/../etc/passwd"), url("/%2e%2e/etc/passwd")});
  EXPECT_EQ(missing.find("root:"), std::string::npos);
  EXPECT_NE(missing.find("404 Not Found"), std::string::npos);
  // Segments as the client wrote them: "." and ".." are refused, an empty one names nothing.
  for (const char* refused : {"/./small.txt", "/nothing/../small.txt", "/small.txt/."})
    EXPECT_NE(curl({"-i", "--path-as-is", url(refused)}).find("404 Not Found"), std::string::npos) << refused;
  EXPECT_EQ(curl({"--path-as-is", url("//small.txt")}), small);
}

TEST_F(server_test, SoundsAreExpandedFromGzipAndFilesFollowWhatTheBodyHolds) {
  std::string sound(50000, '\0');
  std::mt19937 random(5);
  for (char& c : sound) c = static_cast<char>(random() % 7);
  write_file("/song.mp3", http_fixture::run_command({"gzip", "-c"}, sound));
  write_file("/plain.mp3", sound);
  write_file("/zelq_trace_SAMPLE.MP3", "x");
  platform::debug_recorder trace;
  const std::string expanded = curl({"-i", url("/sound/song.mp3")});
  EXPECT_NE(expanded.find("content-type: audio/mpeg\r\n"), std::string::npos) << expanded.substr(0, 300);
  EXPECT_EQ(expanded.find("content-encoding"), std::string::npos);
  EXPECT_EQ(expanded.substr(expanded.find("\r\n\r\n") + 4), sound);
  // Not gzip: sent as it is.
  EXPECT_EQ(curl({url("/sound/plain.mp3")}), sound);
  EXPECT_NE(curl({"-i", url("/sound/missing.mp3")}).find("HTTP/1.1 404 Not Found"), std::string::npos);
  EXPECT_EQ(curl({url("/prefixed/big.bin")}), "head:" + big);
  EXPECT_EQ(curl({url("/prefixed/missing.bin")}), "");
  EXPECT_EQ(trace.text().find(root + "/song.mp3"), std::string::npos);
  curl({url("/sound/zelq_trace_SAMPLE.MP3")});
  EXPECT_NE(trace.text().find(root + "/zelq_trace_SAMPLE.MP3"), std::string::npos);
}

TEST_F(server_test, GzipKeepAliveAndHttp10Close) {
  const std::string compressed = curl({"-i", "--compressed", url("/page.html")});
  EXPECT_NE(compressed.find("content-encoding: gzip\r\n"), std::string::npos) << compressed.substr(0, 300);
  EXPECT_EQ(compressed.substr(compressed.find("\r\n\r\n") + 4), "<html>" + small + "</html>");
  EXPECT_LT(std::stoul(compressed.substr(compressed.find("content-length: ") + 16)), small.size() / 4);
  // Three requests, one connection.
  const std::string verbose = curl({"-v", url("/small.txt"), url("/big.bin"), url("/small.txt")}, true);
  std::size_t reused = 0;
  for (std::size_t at = verbose.find("Re-using existing connection"); at != std::string::npos;
       at = verbose.find("Re-using existing connection", at + 1))
    ++reused;
  EXPECT_EQ(reused, 2u);
  EXPECT_EQ(curl({url("/small.txt"), url("/big.bin"), url("/small.txt")}), small + big + small);
  const std::string old = curl({"-i", "-0", url("/small.txt")});
  EXPECT_NE(old.find("connection: close\r\n"), std::string::npos);
  EXPECT_EQ(old.substr(old.find("\r\n\r\n") + 4), small);
  // Three cookies, three Set-Cookie lines.
  const std::string cookies = curl({"-i", url("/cookie")});
  EXPECT_NE(cookies.find("\r\nset-cookie: sid=v42; expires="), std::string::npos) << cookies;
  EXPECT_NE(cookies.find("\r\nset-cookie: lang=en; path=/\r\n"), std::string::npos) << cookies;
  EXPECT_NE(cookies.find("\r\nset-cookie: theme=dark; secure\r\n"), std::string::npos) << cookies;
  // curl keeps the cookie we set, expiry date and all, in its jar.
  const std::string jar = root + "/jar.txt";
  curl({"-c", jar, url("/cookie")});
  std::ifstream in(jar);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_NE(s.str().find("2000000000\tsid\tv42"), std::string::npos) << s.str();
}

TEST_F(server_test, MultipartUploadsArriveByteForByte) {
  std::string binary(70000, '\0');
  std::mt19937 random(9);
  for (char& c : binary) c = static_cast<char>(random());
  write_file("/upload.bin", binary);
  const std::string answer = curl({"-F", "file=@" + root + "/upload.bin", "-F", "text=line1\nline2", url("/post")});
  EXPECT_NE(answer.find("file=file:upload.bin:" + binary + "\n"), std::string::npos) << answer.substr(0, 300);
  EXPECT_NE(answer.find("text=line1\nline2\n"), std::string::npos);
  const std::string pairs = curl({"-d", "a=1&b=x%20y", url("/post")});
  EXPECT_TRUE(pairs == "a=1\nb=x y\n" || pairs == "b=x y\na=1\n") << pairs;
}

TEST_F(server_test, HeadOtherMethodsAndAClientThatWaitsToSendItsBody) {
  // HEAD: the headers a GET would have, no body.
  const std::string head = curl({"-I", url("/small.txt")});
  EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << head;
  EXPECT_NE(head.find("content-length: 1000\r\n"), std::string::npos) << head;
  EXPECT_EQ(head.find(small.substr(0, 20)), std::string::npos) << head;
  // A method the file server does not serve.
  const std::string deleted = curl({"-i", "-X", "DELETE", url("/small.txt")});
  EXPECT_EQ(deleted.rfind("HTTP/1.1 405 Method Not Allowed\r\n", 0), 0u) << deleted;
  EXPECT_NE(deleted.find("allow: GET, HEAD\r\n"), std::string::npos) << deleted;
  // curl asks leave for a large body and waits for the 100 before sending it.
  const std::string field(200000, 'q');
  write_file("/form.txt", "a=" + field);
  const std::string answer =
      curl({"-v", "-H", "Expect: 100-continue", "--expect100-timeout", "15", "--data-binary", "@" + root + "/form.txt", url("/post")}, true);
  EXPECT_NE(answer.find("HTTP/1.1 100 Continue"), std::string::npos) << answer.substr(0, 600);
  // The whole body arrived and came back as its one field ("a=" and a line end around it); the
  // verbose lines on the error stream interleave with the echo, so its length tells.
  EXPECT_NE(answer.find("content-length: 200003\r\n"), std::string::npos) << answer.substr(0, 900);
}

TEST_F(server_test, FormsFromPythonRequestsAndUrllibArriveAsSent) {
  // requests sends a multipart body (a file and two fields), urllib URL-encoded pairs.
  const std::string script = R"(
import sys, urllib.parse, urllib.request
import requests
url = sys.argv[1]
data = bytes(range(256)) * 40 + b"\r\n--"
r = requests.post(url, data={"name": "a b&c", "multi": "line1\r\nline2\n"},
                  files={"file": ("dir/data.bin", data, "application/octet-stream")}, timeout=20)
sys.stdout.buffer.write(r.content + b"|")
body = urllib.parse.urlencode({"x": "1+2", "y": "\u00fc"}).encode()
with urllib.request.urlopen(urllib.request.Request(url, data=body), timeout=20) as f:
    sys.stdout.buffer.write(f.read())
)";
  const std::string out = run_beside_loop({"python3", "-c", script, url("/post")});
  std::string data;
  for (int i = 0; i < 40; ++i)
    for (int b = 0; b < 256; ++b) data += static_cast<char>(b);
  data += "\r\n--";
  const std::size_t bar = out.rfind('|');
  ASSERT_NE(bar, std::string::npos) << out;
  const std::string multipart = out.substr(0, bar), pairs = out.substr(bar + 1);
  EXPECT_NE(multipart.find("file=file:data.bin:" + data + "\n"), std::string::npos) << multipart.substr(0, 200);
  EXPECT_NE(multipart.find("name=a b&c\n"), std::string::npos) << multipart;
  EXPECT_NE(multipart.find("multi=line1\r\nline2\n\n"), std::string::npos) << multipart;
  EXPECT_NE(pairs.find("x=1+2\n"), std::string::npos) << pairs;
  EXPECT_NE(pairs.find("y=\xc3\xbc\n"), std::string::npos) << pairs;
}

TEST_F(server_test, HttpsListenerServesFilesOverTls) {
  const std::string key = root + "/site.key", certificate = root + "/site.crt";
  http_fixture::run_command({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost",
                             "-days", "1", "-keyout", key, "-out", certificate});
  std::ifstream k(key), c(certificate);
  std::stringstream pem;
  pem << c.rdbuf() << k.rdbuf();
  write_file("/site.pem", pem.str());
  httpd_socket::default_certificate_setting() = (root + "/site.pem").c_str();
  smart_pointer<listen_socket<test_server>> secure(adopt_new(new listen_socket<test_server>(h)));
  secure->EnableSSL(true);
  ASSERT_EQ(secure->Bind(std::string("127.0.0.1").c_str(), 0, 20), 0);
  h.add(secure.get());
  const std::string base = "https://127.0.0.1:" + std::to_string(secure->GetBoundPort());
  platform::debug_recorder trace;
  EXPECT_EQ(curl({"-k", base + "/big.bin", base + "/small.txt"}), big + small);
  // Over TLS a file passes through memory as the connection takes it, so a request pipelined
  // behind a large one cannot be answered in turn: the connection ends after the file's answer
  // (the client asks again), and no other answer lands inside the file's bytes.
  const std::string large = test_support::random_bytes(16u << 20, 4);
  write_file("/large.bin", large);
  const std::string pipelined = run_beside_loop({"python3", "-c", R"(
import socket, ssl, sys
context = ssl.create_default_context()
context.check_hostname = False
context.verify_mode = ssl.CERT_NONE
s = context.wrap_socket(socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=20))
s.sendall(b"GET /large.bin HTTP/1.1\r\nHost: h\r\n\r\nGET /small.txt HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n")
data = b""
while True:
    try:
        more = s.recv(65536)
    except (ssl.SSLError, OSError):
        break
    if not more:
        break
    data += more
sys.stdout.buffer.write(data)
)", std::to_string(secure->GetBoundPort())});
  std::string rest;
  const std::vector<answer> answers = split_answers(pipelined, &rest);
  ASSERT_GE(answers.size(), 1u) << pipelined.size();
  EXPECT_TRUE(answers[0].body == large);
  EXPECT_TRUE(rest.empty()) << rest.size();
  if (answers.size() > 1) {
    EXPECT_EQ(answers[1].body, small);
  }
  EXPECT_NE(trace.text().find("https://127.0.0.1:" + std::to_string(secure->GetBoundPort()) + "/small.txt\n"),
            std::string::npos);
  // Without a certificate the handshake fails and nothing is served.
  httpd_socket::default_certificate_setting() = "";
  EXPECT_EQ(curl({"-k", base + "/small.txt"}), "");
}

TEST_F(server_test, MalformedRequestsAreAnswered400AndClosed) {
  const std::string bad_lengths[] = {
      "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: -1\r\n\r\n",
      "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\nxyz\r\n",
  };
  for (const std::string& request : bad_lengths) {
    const std::string answer = raw(request);
    EXPECT_EQ(answer.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << request.substr(0, 60) << " -> " << answer;
  }
  // A line past the engine's bound is answered before the connection ends.
  EXPECT_EQ(raw("GET /" + std::string(70000, 'a') + " HTTP/1.1\r\n\r\n").rfind("HTTP/1.1 414 ", 0), 0u);
  EXPECT_EQ(raw("GET / HTTP/1.1\r\nX: " + std::string(70000, 'a') + "\r\n\r\n").rfind("HTTP/1.1 431 ", 0), 0u);
  const std::string too_big = raw("POST / HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n");
  EXPECT_EQ(too_big.rfind("HTTP/1.1 413 ", 0), 0u);
  // Pipelined: both answers in order on one connection.
  const std::string two = raw("GET /small.txt HTTP/1.1\r\nHost: h\r\n\r\nGET /a%20b+%25.txt HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
  EXPECT_NE(two.find(small + "HTTP/1.1 200 OK"), std::string::npos);
  EXPECT_EQ(two.substr(two.size() - 8), "odd name");
}

// What RFC 9112 says a server must refuse is answered 400 and ends the connection (nothing behind
// it is read as a request); the absolute form of a target is served by its path, under the same
// path rules as any other.
TEST_F(server_test, RequestsTheMessageGrammarRefusesAre400AndAbsoluteTargetsAreServedByTheirPath) {
  const std::string close = "Connection: close\r\n\r\n";
  const std::string behind = "GET /page.html HTTP/1.1\r\nHost: h\r\n\r\n";
  const struct {
    const char* what;
    std::string request;
    const char* status;
    bool small_body;
  } rows[] = {
      {"HTTP/1.1 without Host", "GET /small.txt HTTP/1.1\r\n" + close + behind, "400", false},
      {"HTTP/1.2 without Host (read as 1.1)", "GET /small.txt HTTP/1.2\r\n" + close, "400", false},
      {"HTTP/1.0 without Host", "GET /small.txt HTTP/1.0\r\n\r\n", "200", true},
      {"an empty Host", "GET /small.txt HTTP/1.1\r\nHost:\r\n" + close, "200", true},
      {"two Host lines", "GET /small.txt HTTP/1.1\r\nHost: a\r\nHost: b\r\n" + close + behind, "400", false},
      {"the same Host twice", "GET /small.txt HTTP/1.1\r\nHost: h\r\nHost: h\r\n" + close, "400", false},
      {"a Host with a blank", "GET /small.txt HTTP/1.1\r\nHost: a b\r\n" + close, "400", false},
      {"a Host with a user part", "GET /small.txt HTTP/1.1\r\nHost: u@h\r\n" + close, "400", false},
      {"a Host with a port and an IPv6 literal", "GET /small.txt HTTP/1.1\r\nHost: [::1]:8080\r\n" + close, "200", true},
      {"obs-fold", "GET /small.txt HTTP/1.1\r\nHost: h\r\nX-A: one\r\n two\r\n" + close + behind, "400", false},
      {"obs-fold by a tab", "GET /small.txt HTTP/1.1\r\nHost: h\r\nX-A: one\r\n\ttwo\r\n" + close, "400", false},
      {"folded Content-Length", "POST /small.txt HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n 0\r\n" + close + "abc",
       "400", false},
      {"a line without a colon", "GET /small.txt HTTP/1.1\r\nHost: h\r\nX-A\r\n" + close, "400", false},
      {"HTTP/1.0 with chunked", "POST /small.txt HTTP/1.0\r\nTransfer-Encoding: chunked\r\nConnection: keep-alive\r\n\r\n"
                                "0\r\n\r\n" + behind, "400", false},
      {"HTTP/1.0 with chunked and a length", "POST /small.txt HTTP/1.0\r\nTransfer-Encoding: chunked\r\n"
                                             "Content-Length: 5\r\n\r\n0\r\n\r\n", "400", false},
      {"absolute form", "GET http://h/small.txt HTTP/1.1\r\nHost: other\r\n" + close, "200", true},
      {"absolute form, scheme in capitals, a query", "GET HTTPS://h:8443/small.txt?x=1 HTTP/1.1\r\nHost: h\r\n" + close,
       "200", true},
      {"absolute form without a path", "GET http://h HTTP/1.1\r\nHost: h\r\n" + close, "404", false},
      {"absolute form climbing out", "GET http://h/../../etc/passwd HTTP/1.1\r\nHost: h\r\n" + close, "404", false},
      {"absolute form, escaped dots", "GET http://h/%2e%2e/etc/passwd HTTP/1.1\r\nHost: h\r\n" + close, "404", false},
      {"absolute form without a host", "GET http:///small.txt HTTP/1.1\r\nHost: h\r\n" + close, "400", false},
      {"absolute form with a user part", "GET http://u:p@h/small.txt HTTP/1.1\r\nHost: h\r\n" + close, "400", false},
      {"another scheme", "GET ftp://h/small.txt HTTP/1.1\r\nHost: h\r\n" + close, "404", false},
  };
  for (const auto& r : rows) {
    const std::string answer = raw(r.request);
    EXPECT_EQ(answer.substr(0, 12), std::string("HTTP/1.1 ") + r.status) << r.what << ": " << answer.substr(0, 200);
    EXPECT_EQ(count_of(answer, "HTTP/1.1 "), 1u) << r.what << ": one answer, then the close";
    EXPECT_EQ(answer.find("root:"), std::string::npos) << r.what;
    if (r.small_body) {
      EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), small) << r.what;
    }
  }
  // Two real clients: curl with an absolute target, python's http.client with none, two and one
  // Host lines.
  EXPECT_EQ(curl({"--request-target", "http://127.0.0.1/small.txt", url("/")}), small);
  const std::string script = R"(
import http.client, sys
port = int(sys.argv[1])
def ask(target, hosts):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    c.putrequest("GET", target, skip_host=True)
    for h in hosts: c.putheader("Host", h)
    c.endheaders()
    r = c.getresponse(); r.read(); c.close()
    return r.status
print(ask("/small.txt", []), ask("/small.txt", ["a", "b"]), ask("/small.txt", ["h"]), ask("http://h/small.txt", ["h"]))
)";
  EXPECT_EQ(run_beside_loop({"python3", "-c", script, std::to_string(port)}), "400 400 200 200\n");
}

// Last-Modified is the file's own time (2020 here, not the answer's); If-Modified-Since is answered
// 304 when the file is not newer, and a resumed range whose If-Range names another version gets the
// whole file, never old and new bytes spliced.
TEST_F(server_test, LastModifiedIsTheFilesTimeAndConditionalAndResumedRequestsFollowIt) {
  const std::string file = root + "/small.txt";
  const auto dated = [&](time_t when) {
    const timeval times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimes(file.c_str(), times), 0);
  };
  dated(1577836800);
  const std::string date = "Wed, 01 Jan 2020 00:00:00 GMT";
  const std::string head = curl({"-i", url("/small.txt")});
  EXPECT_NE(head.find("last-modified: " + date + "\r\n"), std::string::npos) << head.substr(0, 300);
  // curl -z: the file only when it is newer than the date.
  EXPECT_EQ(curl({"-o", "/dev/null", "-w", "%{http_code}", "-z", date, url("/small.txt")}), "304");
  EXPECT_EQ(curl({"-z", "Tue, 31 Dec 2019 23:59:59 GMT", url("/small.txt")}), small);

  const std::string script = R"(
import http.client, sys
port, date = int(sys.argv[1]), sys.argv[2]
rows = [
    ("GET", {"Range": "bytes=0-9", "If-Range": date}),
    ("GET", {"Range": "bytes=0-9", "If-Range": "Tue, 31 Dec 2019 23:59:59 GMT"}),
    ("GET", {"Range": "bytes=0-9", "If-Range": '"an-etag"'}),
    ("GET", {"Range": "bytes=0-9", "If-Range": 'W/"weak"'}),
    ("GET", {"Range": "bytes=0-9", "If-Range": "garbage"}),
    ("GET", {"If-Modified-Since": "garbage"}),
    ("GET", {"If-Modified-Since": "Fri, 31 Dec 9999 23:59:59 GMT"}),
    ("GET", {"If-Modified-Since": date, "If-None-Match": '"x"'}),
    ("GET", {"If-Modified-Since": "Wednesday, 01-Jan-20 00:00:00 GMT"}),
    ("GET", {"If-Modified-Since": "Wed Jan  1 00:00:00 2020"}),
    ("HEAD", {"If-Modified-Since": date}),
    ("GET", {"If-Modified-Since": date, "Range": "bytes=0-9"}),
]
out = []
for method, headers in rows:
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    c.request(method, "/small.txt", headers=headers)
    r = c.getresponse()
    out.append("%d %d" % (r.status, len(r.read())))
    c.close()
print(",".join(out))
)";
  EXPECT_EQ(run_beside_loop({"python3", "-c", script, std::to_string(port), date}),
            "206 10,200 1000,200 1000,200 1000,200 1000,200 1000,200 1000,200 1000,304 0,304 0,304 0,304 0\n");

  // curl -C - resumes a download the file still is...
  const std::string part = root + "-part.txt";
  std::ofstream(part, std::ios::binary) << small.substr(0, 100);
  curl({"-C", "-", "-o", part, url("/small.txt")});
  std::stringstream resumed;
  resumed << std::ifstream(part, std::ios::binary).rdbuf();
  EXPECT_EQ(resumed.str(), small);
  // ... and, naming the version it holds part of, never splices a changed file into it.
  std::string changed = small;
  std::reverse(changed.begin(), changed.end());
  write_file("/small.txt", changed);
  dated(1577836800 + 3600);
  std::ofstream(part, std::ios::binary | std::ios::trunc) << small.substr(0, 100);
  curl({"-C", "-", "-H", "If-Range: " + date, "-o", part, url("/small.txt")});
  std::stringstream after;
  after << std::ifstream(part, std::ios::binary).rdbuf();
  EXPECT_TRUE(after.str() == small.substr(0, 100) || after.str() == changed) << after.str().substr(0, 120);
  EXPECT_NE(after.str(), small.substr(0, 100) + changed.substr(100));
  std::filesystem::remove(part);
}

TEST_F(server_test, ThePlantedLinksRefused) {
  // Links planted in the served folder: to a file outside, to a folder outside, to /etc, and one
  // that stays inside. None is followed; the files beside them are still served.
  const std::string outside = root + "-outside";
  std::filesystem::create_directories(outside);
  std::ofstream(outside + "/secret.txt") << "secret!";
  std::filesystem::create_directories(root + "/sub");
  std::ofstream(root + "/sub/plain.txt") << "plain";
  std::filesystem::create_symlink(outside + "/secret.txt", root + "/link.txt");
  std::filesystem::create_symlink(outside, root + "/sub/out");
  std::filesystem::create_symlink("/etc", root + "/etc");
  std::filesystem::create_symlink(root + "/small.txt", root + "/inside.txt");
  std::filesystem::create_directories(root + "/dir.html");
  for (const char* path : {"/link.txt", "/sub/out/secret.txt", "/etc/passwd", "/inside.txt", "/sub/out/", "/dir.html"}) {
    const std::string answer = curl({"-i", url(path)});
    EXPECT_EQ(answer.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << path << " -> " << answer.substr(0, 200);
    EXPECT_EQ(answer.find("secret!"), std::string::npos) << path;
    EXPECT_EQ(answer.find("root:"), std::string::npos) << path;
  }
  EXPECT_EQ(curl({url("/sub/plain.txt")}), "plain");
  EXPECT_EQ(curl({url("/small.txt")}), small);
  std::filesystem::remove_all(outside);
}

TEST_F(server_test, OverlappingRangesAreSentOnce) {
  // 64 times the whole file is the file once; overlapping and touching ranges merge, others stay.
  std::string many = "bytes=0-";
  for (int i = 1; i < 64; ++i) many += ",0-";
  const std::string whole = curl({"-i", "-H", "Range: " + many, url("/big.bin")});
  EXPECT_NE(whole.find("HTTP/1.1 206 Partial Content\r\n"), std::string::npos) << whole.substr(0, 300);
  EXPECT_NE(whole.find("content-range: bytes 0-" + std::to_string(big.size() - 1) + "/" + std::to_string(big.size()) + "\r\n"),
            std::string::npos);
  EXPECT_EQ(whole.substr(whole.find("\r\n\r\n") + 4), big);
  const std::string parts = curl({"-i", "-H", "Range: bytes=100-110,0-9,5-20,21-30", url("/small.txt")});
  EXPECT_NE(parts.find("Content-Range: bytes 0-30/1000\r\n\r\n" + small.substr(0, 31) + "\r\n"), std::string::npos) << parts;
  EXPECT_NE(parts.find("Content-Range: bytes 100-110/1000\r\n\r\n" + small.substr(100, 11) + "\r\n--THIS_STRING_SEPARATES--"),
            std::string::npos)
      << parts;
  EXPECT_EQ(parts.find("Content-Range: bytes 5-"), std::string::npos);
}

TEST_F(server_test, PipelinedAnswersOfLargeFilesAndRangesKeepTheirOrder) {
  // Large files and ranges go from the file in the kernel, small ones with their head: queued one
  // behind the other on one connection, every byte lands in its own answer.
  const std::string ranges = "Range: bytes=0-99999,200000-399999,3000000-\r\n";
  std::string requests;
  for (const char* target : {"/big.bin", "/small.txt", "/big.bin"})
    requests += std::string("GET ") + target + " HTTP/1.1\r\nHost: h\r\n\r\n";
  requests += "GET /big.bin HTTP/1.1\r\nHost: h\r\n" + ranges + "\r\n";
  requests += "GET /big.bin HTTP/1.1\r\nHost: h\r\n\r\n";
  requests += "GET /small.txt HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n";
  std::string rest;
  const std::vector<answer> answers = split_answers(exchange(requests), &rest);
  ASSERT_EQ(answers.size(), 6u);
  EXPECT_TRUE(rest.empty());
  EXPECT_TRUE(answers[0].body == big);
  EXPECT_EQ(answers[1].body, small);
  EXPECT_TRUE(answers[2].body == big);
  EXPECT_NE(answers[3].head.find("206 Partial Content"), std::string::npos) << answers[3].head;
  for (const auto& [first, last] : std::vector<std::pair<std::size_t, std::size_t>>{
           {0, 99999}, {200000, 399999}, {3000000, big.size() - 1}}) {
    const std::string part = "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                             std::to_string(big.size()) + "\r\n\r\n" + big.substr(first, last - first + 1) + "\r\n--";
    EXPECT_NE(answers[3].body.find(part), std::string::npos) << first;
  }
  EXPECT_TRUE(answers[4].body == big);
  EXPECT_EQ(answers[5].body, small);
  EXPECT_NE(answers[5].head.find("connection: close"), std::string::npos);
}

TEST_F(server_test, AFileThatShrinksWhileSentEndsItsAnswerAtItsEnd) {
  // The answer announces 64 MiB; the file is cut to 32 MiB while most of it still waits. The peer
  // gets the 32 MiB the file still has, then the close: neither bytes from elsewhere nor the next
  // answer can pass for the missing part.
  const std::string whole = test_support::random_bytes(64u << 20, 9);
  write_file("/shrinking.bin", whole);
  const std::string requests =
      "GET /shrinking.bin HTTP/1.1\r\nHost: h\r\n\r\nGET /small.txt HTTP/1.1\r\nHost: h\r\n\r\n";
  bool cut = false;
  const std::string got = exchange(requests, 65536, [&](const std::string& so_far) {
    if (!cut && so_far.find("\r\n\r\n") != std::string::npos) {
      cut = truncate((root + "/shrinking.bin").c_str(), 32u << 20) == 0;
      EXPECT_TRUE(cut);
    }
  });
  const std::size_t head_end = got.find("\r\n\r\n");
  ASSERT_NE(head_end, std::string::npos);
  EXPECT_NE(got.find("content-length: 67108864\r\n"), std::string::npos) << got.substr(0, head_end);
  const std::string body = got.substr(head_end + 4);
  EXPECT_EQ(body.size(), 32u << 20);
  EXPECT_TRUE(body == whole.substr(0, body.size())) << "the body differs from the file's first bytes";
}

TEST_F(server_test, CompressedFilesFollowTheirChangesAndLargeOnesGoAsTheyAre) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + " of a page\n";
  write_file("/cached.html", text);
  const std::string first = curl({"--compressed", url("/cached.html")});
  EXPECT_EQ(first, text);
  EXPECT_EQ(curl({"--compressed", url("/cached.html")}), text);
  // A changed file (another size) is compressed anew, never answered from the old form.
  const std::string changed = text + "one more line\n";
  write_file("/cached.html", changed);
  EXPECT_EQ(curl({"--compressed", url("/cached.html")}), changed);
  // One of many reads of the packer arrives whole, packed, from the file and then from the cache.
  std::string longer;
  for (int i = 0; longer.size() < (600u << 10); ++i) longer += "row " + std::to_string(i * 7919 % 100003) + " of a longer page\n";
  write_file("/longer.html", longer);
  for (int pass = 0; pass < 2; ++pass) {
    const std::string packed = curl({"-i", "--compressed", url("/longer.html")});
    EXPECT_NE(packed.find("content-encoding: gzip\r\n"), std::string::npos) << packed.substr(0, 300);
    EXPECT_LT(std::stoul(packed.substr(packed.find("content-length: ") + 16)), longer.size() / 2);
    EXPECT_TRUE(packed.substr(packed.find("\r\n\r\n") + 4) == longer) << "pass " << pass;
  }
  // A text file too large to compress on the server's thread goes out as it is.
  std::string large;
  while (large.size() < (2u << 20)) large += "a large page that compresses well ";
  write_file("/large.html", large);
  const std::string plain = curl({"-i", "--compressed", url("/large.html")});
  EXPECT_EQ(plain.find("content-encoding"), std::string::npos) << plain.substr(0, 300);
  EXPECT_EQ(plain.substr(plain.find("\r\n\r\n") + 4), large);
  // Two files of one size and one write time are two entries of the cache.
  const std::string twin_a = std::string(4000, 'a') + "\n", twin_b = std::string(4000, 'b') + "\n";
  write_file("/twin_a.html", twin_a);
  write_file("/twin_b.html", twin_b);
  std::filesystem::last_write_time(root + "/twin_b.html", std::filesystem::last_write_time(root + "/twin_a.html"));
  EXPECT_EQ(curl({"--compressed", url("/twin_a.html")}), twin_a);
  EXPECT_EQ(curl({"--compressed", url("/twin_b.html")}), twin_b);
}

TEST_F(server_test, ThreeSmugglingFormsAreAnswered400) {
  // A hostile client's bytes, each form on its own connection: a bare CR that a CR LF reader
  // takes as part of the line, a coding list ending in identity (no body for a reader that skips
  // it), and chunked then identity beside a length. Each gets one 400 and the connection ends, so
  // nothing after the head is read as a second request.
  const std::string script = R"(
import socket, sys
port = int(sys.argv[1])
forms = [
    b"POST /small.txt HTTP/1.1\r\nHost: h\r\nX: a\rContent-Length: 25\r\n\r\nGET /page.html HTTP/1.1\r\n\r\n",
    b"POST /small.txt HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked, identity\r\n\r\n"
    b"GET /page.html HTTP/1.1\r\nHost: h\r\n\r\n",
    b"POST /small.txt HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n"
    b"Content-Length: 43\r\n\r\n0\r\n\r\nGET /page.html HTTP/1.1\r\nHost: h\r\n\r\n",
]
for form in forms:
    s = socket.create_connection(("127.0.0.1", port), timeout=20)
    s.sendall(form)
    answer = b""
    while True:
        data = s.recv(65536)
        if not data:
            break
        answer += data
    s.close()
    lines = [l for l in answer.split(b"\r\n") if l.startswith(b"HTTP/1.1 ")]
    print(b"|".join(lines).decode())
)";
  const std::string out = run_beside_loop({"python3", "-c", script, std::to_string(port)});
  EXPECT_EQ(out, "HTTP/1.1 400 Bad Request\nHTTP/1.1 400 Bad Request\nHTTP/1.1 400 Bad Request\n") << out;
  // The server still serves everyone else.
  EXPECT_EQ(curl({url("/small.txt")}), small);
}

}  // namespace server_fixture

namespace server_hooks_fixture {

using namespace sockets;

TEST(HttpServerHooks, TestSubdomainAndCompressionRules) {
  socket_handler h(nullptr);
  http_base_socket::service_domain() = "zelq.example";
  struct host_row {
    const char* host;
    const char* served;
  };
  const host_row hosts[] = {
      {"x.test.zelq.example", "x.zelq.example"},
      {"x.TEST.Zelq.Example", "x.zelq.example"},
      {"test.zelq.example", "zelq.example"},
      {"TEST.zelq.example", "TEST.zelq.example"},
      {"x.test.zelq.example.org", "x.test.zelq.example.org"},
  };
  for (const host_row& r : hosts) {
    smart_pointer<http_base_socket> s(adopt_new(new http_base_socket(h)));
    s->request.headers["host"] = r.host;
    s->on_header_complete();
    EXPECT_STREQ(s->request.headers["host"].get_string().c_str(), r.served) << r.host;
  }
  http_base_socket::service_domain() = "";
  {
    // The request trace never shows a session id.
    platform::debug_recorder trace;
    smart_pointer<http_base_socket> s(adopt_new(new http_base_socket(h)));
    s->request.attributes["http_protocol"] = "http";
    s->request.attributes["request_uri"] = "/p?sessid=s3cr3t&x=1";
    s->request.headers["host"] = "h";
    s->on_header_complete();
    EXPECT_NE(trace.text().find("http://h/p?sessid=***&x=1\nuser-agent: \n"), std::string::npos) << trace.text();
    EXPECT_EQ(trace.text().find("s3cr3t"), std::string::npos);
  }
  struct gzip_row {
    const char* accept;
    const char* type;
    bool setting;
    bool compressed;
  };
  const gzip_row rows[] = {
      {"deflate", "text/html", true, false},        {"gzip, deflate", "text/html", true, true},
      {"gzip", "text/css", true, true},             {"gzip", "application/javascript", true, true},
      {"gzip", "image/png", true, false},           {"gzip", "text/html", false, false},
  };
  for (const gzip_row& r : rows) {
    smart_pointer<http_base_socket> s(adopt_new(new http_base_socket(h)));
    http_base_socket::compressed_responses() = r.setting;
    s->request.headers["accept-encoding"] = r.accept;
    s->response.headers["content-type"] = r.type;
    const std::string text(4000, 'a');
    s->response.body.write(text.data(), text.size());
    s->compress_response();
    EXPECT_EQ(s->response.headers.has("content-encoding"), r.compressed) << r.accept << " " << r.type;
    EXPECT_EQ(s->response.body.get_size() < text.size(), r.compressed);
  }
  http_base_socket::compressed_responses() = true;
  EXPECT_STREQ(datetime2httpdate("2024-01-31 12:00:00").c_str(), "Wed, 31 Jan 2024 12:00:00 GMT");
  EXPECT_STREQ(datetime2httpdate("2024-01-31 12:00:0").c_str(), "");
}

TEST(HttpDebugSocket, EchoesEscapedAndOnlyWhenEnabled) {
  socket_handler h(nullptr);
  smart_pointer<listen_socket<http_debug_socket>> l(adopt_new(new listen_socket<http_debug_socket>(h)));
  ASSERT_EQ(l->Bind(std::string("127.0.0.1").c_str(), 0, 20), 0);
  const int port = l->GetBoundPort();
  h.add(l.get());
  auto fetch = [&] {
    const std::string command = "curl -s --max-time 10 -H 'X-Probe: <script>alert(1)</script>' -d 'a=<b>&c' "
                                "http://127.0.0.1:" + std::to_string(port) + "/%3Cx%3E 2>&1";
    FILE* curl = popen(command.c_str(), "r");
    fcntl(fileno(curl), F_SETFL, O_NONBLOCK);
    std::string out;
    char buffer[4096];
    for (int i = 0; i < 1000; ++i) {
      h.select(0, 10000);
      const ssize_t n = ::read(fileno(curl), buffer, sizeof buffer);
      if (n > 0) out.append(buffer, static_cast<std::size_t>(n));
      if (n == 0) break;
    }
    pclose(curl);
    return out;
  };
  EXPECT_EQ(fetch(), "");
  // Accepted on port 443 it speaks TLS, on any other port plain HTTP.
  for (const int listen_port : {443, 8080}) {
    smart_pointer<http_debug_socket> s(adopt_new(new http_debug_socket(h)));
    s->SetListenPort(listen_port);
    s->OnInit();
    EXPECT_EQ(s->IsSSL(), listen_port == 443);
  }
  http_debug_socket::enabled() = true;
  const std::string page = fetch();
  http_debug_socket::enabled() = false;
  EXPECT_NE(page.find("x-probe: &lt;script&gt;alert(1)&lt;/script&gt;\n"), std::string::npos) << page;
  EXPECT_NE(page.find("post /&lt;x&gt; HTTP/1.1"), std::string::npos);
  EXPECT_NE(page.find("a=&lt;b&gt;&amp;c</pre><hr></body></html>"), std::string::npos);
  EXPECT_EQ(page.find("<script>"), std::string::npos);
}

}  // namespace server_hooks_fixture
