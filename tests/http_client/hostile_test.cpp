// The client against servers that mean harm or are broken, written in python3: a gzip bomb, an
// endless body (chunked and up to the close), a body that trickles a byte a second, a status line
// of a megabyte, a reset in the middle of a body, codings it cannot decode. Each request ends with
// a clear failure in bounded time and memory, while deflate in both forms servers send decodes; a
// refused connection says so, and a URL with a user part reaches its host.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "client_peers.h"
#include "net/http/http_signal.h"
#include "net/http/http_session.h"
#include "net/http/http_upload_sockets.h"
#include "net/sockets/socket_handler.h"

namespace {

using namespace client_fixture;

// One misbehaviour a path; what each connection asked for is counted under /count.
const char* hostile_script = R"PY(
import socket, struct, sys, threading, time, zlib
text = b"".join(b"line %d of the deflated text\n" % i for i in range(3000))
def gzip_of(data, level=9):
    c = zlib.compressobj(level, zlib.DEFLATED, 31)
    return c.compress(data) + c.flush()
def zeros_gzip(mib):
    c = zlib.compressobj(9, zlib.DEFLATED, 31)
    block = bytes(1 << 20)
    return b"".join(c.compress(block) for _ in range(mib)) + c.flush()
bomb = []
count = 0
lock = threading.Lock()
def head(extra=b"", status=b"200 OK"):
    return b"HTTP/1.1 " + status + b"\r\n" + extra + b"\r\n"
def serve(c):
    global count
    try:
        data = b""
        while b"\r\n\r\n" not in data:
            more = c.recv(4096)
            if not more:
                return
            data += more
        path = data.split(b" ")[1].decode()
        with lock:
            count += 1
        if path == "/count":
            body = str(count).encode()
            c.sendall(head(b"Content-Length: %d\r\n" % len(body)) + body)
        elif path == "/gzbomb":
            with lock:
                if not bomb:
                    bomb.append(zeros_gzip(1024))
            c.sendall(head(b"Content-Encoding: gzip\r\nContent-Length: %d\r\n" % len(bomb[0])) + bomb[0])
        elif path == "/deflate-zlib":
            body = zlib.compress(text)
            c.sendall(head(b"Content-Encoding: deflate\r\nContent-Length: %d\r\n" % len(body)) + body)
        elif path == "/deflate-raw":
            o = zlib.compressobj(6, zlib.DEFLATED, -15)
            body = o.compress(text) + o.flush()
            c.sendall(head(b"Content-Encoding: deflate\r\nContent-Length: %d\r\n" % len(body)) + body)
        elif path == "/gzip-members":
            body = gzip_of(text[:1000]) + gzip_of(text[1000:])
            c.sendall(head(b"Content-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n"))
            for i in range(0, len(body), 77):
                piece = body[i:i + 77]
                c.sendall(b"%x\r\n" % len(piece) + piece + b"\r\n")
            c.sendall(b"0\r\n\r\n")
        elif path == "/gzip-cut":
            body = gzip_of(text)[:200]
            c.sendall(head(b"Content-Encoding: gzip\r\nContent-Length: %d\r\n" % len(body)) + body)
        elif path == "/brotli":
            c.sendall(head(b"Content-Encoding: br\r\nContent-Length: 4\r\n") + b"\x0b\x01\x80\x03")
        elif path == "/gzip-twice":
            body = gzip_of(gzip_of(text))
            c.sendall(head(b"Content-Encoding: gzip, gzip\r\nContent-Length: %d\r\n" % len(body)) + body)
        elif path == "/chunked-endless":
            c.sendall(head(b"Transfer-Encoding: chunked\r\n"))
            chunk = b"%x\r\n" % 65536 + b"z" * 65536 + b"\r\n"
            while True:
                c.sendall(chunk)
        elif path == "/close-endless":
            c.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n")
            block = b"y" * 65536
            while True:
                c.sendall(block)
        elif path == "/trickle":
            c.sendall(head(b"Transfer-Encoding: chunked\r\n"))
            while True:
                c.sendall(b"1\r\nx\r\n")
                time.sleep(1)
        elif path == "/interim-framed":
            # An interim answer naming a chunked, gzipped body, then the answer itself.
            c.sendall(head(b"Content-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", b"100 Continue") +
                      head(b"Content-Length: 2\r\n") + b"ok")
        elif path == "/silent":
            time.sleep(30)
        elif path == "/long-status":
            c.sendall(b"HTTP/1.1 200 " + b"O" * (1 << 20) + b"\r\nContent-Length: 2\r\n\r\nok")
        elif path == "/reset":
            c.sendall(head(b"Content-Length: 100000\r\n") + b"r" * 50000)
            time.sleep(0.2)
            c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        else:
            c.sendall(head(b"Content-Length: 2\r\n") + b"ok")
    except OSError:
        pass
    finally:
        c.close()
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", 0))
s.listen(64)
print(s.getsockname()[1]); sys.stdout.flush()
while True:
    c, _ = s.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
)PY";

std::string deflated_text() {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + " of the deflated text\n";
  return text;
}

class hostile_test : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_GT(peer.port(), 0); }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(peer.port()) + path; }
  // One request with a stack handler whose client socket the test may read afterwards.
  bool fetch(const std::string& path, property_set& set, smart_pointer<sockets::http_client_socket>& holder) {
    sockets::socket_handler handler(client.system.get());
    return client.http->request(handler, holder, url(path).c_str(), set) && status_of(set) == 1;
  }
  client_system client;
  net_test::python_peer peer{hostile_script};
};

TEST_F(hostile_test, AGzipBombStaysWithinTheLimit) {
  // A megabyte of gzip that expands to a gibibyte of zeros: decoded as it comes, it stops at the
  // bound, into memory (the default bound and the caller's) and into a file alike. A download
  // offers no coding, so the gibibyte, well within a file's bound, is still refused: an unasked
  // coding may not expand a thousandfold.
  struct row {
    const char* name;
    long long limit;
    bool to_file;
  };
  const row rows[] = {{"the default bound of a memory body", 0, false},
                      {"the caller's bound", 4 << 20, false},
                      {"a file on disk", 8 << 20, true},
                      {"a file on disk within its default bound", 0, true}};
  for (const row& r : rows) {
    property_set set;
    set["get_response"] = "";
    if (r.limit > 0) set["max_body_size"] = r.limit;
    const std::string target = client.home.root().string() + "/bomb.bin";
    smart_pointer<sockets::http_client_socket> holder;
    if (r.to_file) {
      EXPECT_FALSE(client.http->download(url("/gzbomb").c_str(), var(target.c_str()), set)) << r.name;
      EXPECT_FALSE(std::filesystem::exists(target)) << r.name;
    } else {
      EXPECT_FALSE(fetch("/gzbomb", set, holder)) << r.name;
      ASSERT_TRUE(holder.is_set());
      EXPECT_TRUE(holder->body_over_limit()) << r.name;
      const std::uint64_t bound = r.limit > 0 ? static_cast<std::uint64_t>(r.limit)
                                              : sockets::http_client_socket::default_memory_body_limit;
      EXPECT_LE(holder->body_size(), bound) << r.name;
    }
    EXPECT_EQ(status_of(set), http::status_failure) << r.name;
    EXPECT_EQ(body_of(set), "") << r.name;
  }
}

TEST_F(hostile_test, EndlessBodiesEndAtTheirBound) {
  for (const char* path : {"/chunked-endless", "/close-endless"}) {
    property_set set;
    set["get_response"] = "";
    set["max_body_size"] = 2 << 20;
    smart_pointer<sockets::http_client_socket> holder;
    EXPECT_FALSE(fetch(path, set, holder)) << path;
    EXPECT_EQ(status_of(set), http::status_failure) << path;
    ASSERT_TRUE(holder.is_set());
    EXPECT_TRUE(holder->body_over_limit()) << path;
  }
  // A length past the bound is refused before its body comes.
  raw_server announced([](const std::string&, int) {
    return std::string("HTTP/1.1 200 OK\r\nContent-Length: 5000000\r\n\r\n") + std::string(1000, 'a');
  });
  property_set set;
  set["max_body_size"] = 1000000;
  EXPECT_FALSE(client.http->get(announced.url("/x").c_str(), set));
  EXPECT_EQ(status_of(set), http::status_failure);
}

// Resident memory of this process now and at its peak since the last reset, in KiB.
long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return -1;
}

TEST_F(hostile_test, APromisedLengthCostsMemoryOnlyAsItsBytesCome) {
  // The body is reserved for the 100 MiB announced, within its bound, so that it never moves as
  // it grows; a server that promises them and sends a kilobyte costs address space, not memory.
  raw_server promising([](const std::string&, int) {
    return std::string("HTTP/1.1 200 OK\r\nContent-Length: 104857600\r\n\r\n") + std::string(1000, 'a');
  });
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = status_kib("VmRSS:");
  property_set set;
  set["get_response"] = "";
  EXPECT_FALSE(client.http->get(promising.url("/x").c_str(), set));
  EXPECT_EQ(status_of(set), http::status_failure);
  EXPECT_EQ(body_of(set), "");
  const long peak = status_kib("VmHWM:");
  ASSERT_GT(before, 0);
  // The sanitizers' shadow of the reserved block is an eighth of it.
  EXPECT_LT(peak - before, 40 * 1024) << "peak " << peak << " KiB, before " << before << " KiB";
}

TEST_F(hostile_test, ATricklingBodyIsEndedByTheTimeOut) {
  // One byte a second never leaves the connection silent: the time-out bounds the request as a
  // whole, not only the silences in it.
  property_set set;
  set["get_response"] = "";
  set["timeout"] = 3000;
  smart_pointer<sockets::http_client_socket> holder;
  EXPECT_FALSE(fetch("/trickle", set, holder));
  EXPECT_EQ(status_of(set), 3);
  EXPECT_EQ(body_of(set), "");
  // The whole-request bound can be named apart from the silence.
  property_set bounded;
  bounded["max_time"] = 2000;
  EXPECT_FALSE(fetch("/trickle", bounded, holder));
  EXPECT_EQ(status_of(bounded), 3);
  // A session request (whose silences may last its 240-second rounds) is bounded by "max_time"
  // too, trickled or silent from the start.
  for (const char* path : {"/trickle", "/silent"}) {
    sockets::socket_handler handler(client.system.get());
    smart_pointer<sockets::http_session> session;
    property_set kept;
    kept["get_response"] = "";
    kept["max_time"] = 2000;
    client.http->session_request(handler, session, url(path).c_str(), kept);
    // Timed out (the silent peer would close after 30 s, a failure of another kind).
    EXPECT_EQ(status_of(kept), 3) << path;
  }
}

TEST_F(hostile_test, BrokenAnswersAreFailures) {
  for (const char* path : {"/long-status", "/reset", "/brotli", "/gzip-twice", "/gzip-cut"}) {
    property_set set;
    set["get_response"] = "";
    set["timeout"] = 10000;
    smart_pointer<sockets::http_client_socket> holder;
    EXPECT_FALSE(fetch(path, set, holder)) << path;
    EXPECT_EQ(status_of(set), http::status_failure) << path;
    EXPECT_EQ(body_of(set), "") << path;
  }
  // The same connection-less server still answers a plain request.
  property_set fine;
  fine["get_response"] = "";
  smart_pointer<sockets::http_client_socket> holder;
  EXPECT_TRUE(fetch("/plain", fine, holder));
  EXPECT_EQ(body_of(fine), "ok");
}

TEST_F(hostile_test, AnInterimAnswerEndsWithItsHeadWhateverBodyItNames) {
  // Read as a chunked body, the answer after it would be taken for chunk lines and fail.
  property_set set;
  set["get_response"] = "";
  set["timeout"] = 10000;
  smart_pointer<sockets::http_client_socket> holder;
  EXPECT_TRUE(fetch("/interim-framed", set, holder));
  EXPECT_EQ(body_of(set), "ok");
}

TEST_F(hostile_test, DeflateInBothFormsAndGzipMembersDecode) {
  for (const char* path : {"/deflate-zlib", "/deflate-raw", "/gzip-members"}) {
    property_set set;
    set["get_response"] = "";
    smart_pointer<sockets::http_client_socket> holder;
    EXPECT_TRUE(fetch(path, set, holder)) << path;
    EXPECT_EQ(body_of(set), deflated_text()) << path;
  }
  // Into a file as well.
  const std::string target = client.home.root().string() + "/deflated.txt";
  property_set set;
  ASSERT_TRUE(client.http->download(url("/deflate-raw").c_str(), var(target.c_str()), set));
  EXPECT_EQ(read_file(target), deflated_text());
}

TEST_F(hostile_test, ARefusedConnectionSaysItWasRefused) {
  const std::string address = "http://127.0.0.1:" + std::to_string(free_port()) + "/";
  property_set set;
  EXPECT_FALSE(client.http->get(address.c_str(), set));
  EXPECT_EQ(status_of(set), http::status_refused);
  EXPECT_EQ(text(http::status_text(set)).rfind("ERROR: HTTP_CONNECTION_ERROR: Connection Refused", 0), 0u)
      << text(http::status_text(set));
  // A session is not opened eight times over for it.
  sockets::socket_handler handler(client.system.get());
  smart_pointer<sockets::http_session> session;
  property_set again;
  client.http->session_request(handler, session, address.c_str(), again);
  EXPECT_EQ(status_of(again), http::status_refused);
}

TEST_F(hostile_test, AUserPartBeforeTheHostReachesTheHostAndIsNeverSent) {
  ASSERT_TRUE(nginx().up);
  const std::string address = "http://someone:secret@127.0.0.1:" + std::to_string(nginx().port) + "/echo";
  property_set set;
  set["get_response"] = "";
  ASSERT_TRUE(client.http->get(address.c_str(), set));
  const std::string echo = body_of(set);
  EXPECT_NE(echo.find("host=127.0.0.1:" + std::to_string(nginx().port) + "|"), std::string::npos) << echo;
  EXPECT_EQ(echo.find("secret"), std::string::npos) << echo;
  EXPECT_STREQ(http::split_target(address.c_str()).shown.c_str(),
               ("http://127.0.0.1:" + std::to_string(nginx().port) + "/echo").c_str());
}

}  // namespace
