// AJP13 from raw packets (split reads, two packets in one read, bad lengths, CPing, the secret)
// and behind apache2's mod_proxy_ajp, reached with curl on loopback.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "net/http/ajp13_socket.h"
#include "net/sockets/listen_socket.h"
#include "net/sockets/socket_handler.h"
#include "tests/support/loopback_ports.h"

namespace ajp13_fixture {

using namespace sockets;

// Tests an AJP13 server socket in two ways: packets built by hand go straight into its read
// handler while its replies are kept in a string, and a real apache2 forwards curl's requests to
// it over loopback. The container echoes method, URI, cookie count and body as one line of text,
// so a single search in the reply shows whether the request was parsed whole. The required secret
// is static state shared between sockets, so a test that sets it clears it again at its end.
class echo_container : public Ajp13Socket {
public:
  // The class names these bases itself because virtual bases are initialised by the most derived
  // class, not by Ajp13Socket.
  explicit echo_container(base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), Ajp13Socket(h) {}
  void on_request() override {
    ++requests;
    std::string text = std::string(request.attributes["http_method"].get_string().c_str()) + " " +
                       request.request_uri.c_str() + " cookies=" + std::to_string(request.cookies.get_size()) +
                       " body=" + std::string(reinterpret_cast<const char*>(request.body.get_data()), request.body.get_size());
    response.attributes["http_status_code"] = "200";
    response.attributes["http_status"] = "OK";
    response.headers["content-type"] = "text/plain";
    response.cookies.set_cookie("served", "1", 0, "/", "", false);
    response.body.write(text.data(), text.size());
    send_reply();
  }
  // Hands bytes to the protocol parser as if one read had returned them, so a test decides where
  // reads are cut without a connection.
  void feed(const std::string& bytes) { OnRawData(bytes.data(), bytes.size()); }
  // With capture on, reply bytes end up in sent and go no further; the apache test leaves it off,
  // so that replies reach the connection.
  void write(const void* bytes, memsize count) override {
    if (capture) sent.append(static_cast<const char*>(bytes), count);
    else Ajp13Socket::write(bytes, count);
  }
  // Has to be set before the first feed, since a reply can be written during that call.
  bool capture = false;
  std::string sent;
  int requests = 0;
};

// Two bytes, high byte first: 80 becomes 00 50 and 0xA008 becomes A0 08. The braces build the
// string from two characters, so a zero byte is kept.
std::string integer(int v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }
// The length leaves out the closing NUL: "12" becomes 00 02 31 32 00.
std::string text(const std::string& s) { return integer(static_cast<int>(s.size())) + s + '\0'; }
// The length counts the payload without the four header bytes, so a payload of the single byte 0A
// gives 12 34 00 01 0A.
std::string packet(const std::string& payload) { return "\x12\x34" + integer(static_cast<int>(payload.size())) + payload; }

std::string forward(int method, const std::string& uri, const std::string& headers, int header_count,
                    const std::string& attributes) {
  // Field order is fixed by AJP13: type 2, method code, protocol, URI, remote address, remote
  // host, server name, port, TLS flag, header count, headers, attributes and the closing FF. The
  // count is passed apart from the encoded headers, so callers must keep the two in step.
  return packet(std::string(1, '\x02') + static_cast<char>(method) + text("HTTP/1.1") + text(uri) + text("127.0.0.1") +
                text("localhost") + text("example") + integer(80) + std::string(1, '\0') + integer(header_count) +
                headers + attributes + '\xFF');
}

TEST(Ajp13, PacketsAcrossReadsBodiesAndRefusals) {
  socket_handler h(nullptr);
  // POST with content-length 12 (coded header 0xA008) and a cookie header of two pairs.
  const std::string post = forward(4, "/p", integer(0xA008) + text("12") + integer(0xA009) + text("a=1; b=2"), 2,
                                   std::string(1, '\x05') + text("q=1"));
  // A body packet carries its own length inside the payload and no type byte: 12 plus twelve
  // characters makes a payload of 14.
  const std::string chunk = packet(integer(12) + "hello world!");
  const std::string stream = post + chunk;
  // Cuts run from 1 to size - 1, so both reads hold something, and the cut falls inside packet
  // headers, inside strings and exactly between the two packets.
  for (std::size_t split = 1; split < stream.size(); ++split) {
    // A new socket for each cut keeps half-read state from one round out of the next.
    smart_pointer<echo_container> s(adopt_new(new echo_container(h)));
    s->capture = true;
    s->feed(stream.substr(0, split));
    s->feed(stream.substr(split));
    ASSERT_EQ(s->requests, 1) << split;
    EXPECT_FALSE(s->CloseAndDelete());
    // The query attribute is joined to the URI with a question mark, and the one cookie header
    // counts as two cookies. The full body shows that on_request waited for the second packet.
    EXPECT_NE(s->sent.find("POST /p?q=1 cookies=2 body=hello world!"), std::string::npos);
    // SEND_HEADERS first, END_RESPONSE last.
    EXPECT_EQ(s->sent.substr(0, 2), "AB");
    // Reply packets start with "AB" and two length bytes, so the type is the fifth byte.
    EXPECT_EQ(s->sent[4], '\x04');
    // Type 5 followed by 1 tells the web server that the connection may be reused, which agrees
    // with the socket not asking to be closed.
    EXPECT_EQ(s->sent.substr(s->sent.size() - 2), std::string("\x05\x01", 2));
  }
  struct row {
    std::string stream;
    bool closes;
    std::string answer;
  };
  // The 9000 row sends only a header, so the announced length alone must cause the refusal. The
  // row with a body declares 2 bytes and delivers 5. The CPong text is given its size because it
  // contains a NUL.
  const row rows[] = {
      {packet(std::string(1, '\x0A')), false, std::string("AB\0\x01\x09", 5)},           // CPing gets CPong
      {"\x12\x35" + integer(1) + "\x0A", true, ""},                                  // bad magic
      {"\x12\x34" + integer(9000), true, ""},                                        // over the packet size
      {packet(std::string(1, '\x02') + '\x02' + integer(500)), true, ""},            // string past the packet
      {forward(2, "/x", integer(0xA0FF) + text("v"), 1, ""), true, ""},              // unknown header code
      {forward(4, "/p", integer(0xA008) + text("2"), 1, "") + packet(integer(5) + "abcde"), true, ""},  // chunk too big
      {packet(std::string(1, '\x63')), true, ""},                                    // unknown type
  };
  for (const row& r : rows) {
    smart_pointer<echo_container> s(adopt_new(new echo_container(h)));
    s->capture = true;
    s->feed(r.stream);
    EXPECT_EQ(s->CloseAndDelete(), r.closes) << r.stream.size();
    EXPECT_EQ(s->sent, r.answer);
    // Holds also for the row with a well-formed request, as its handler must wait for a body that
    // is then refused.
    EXPECT_EQ(s->requests, 0);
  }
  Ajp13Socket::required_secret() = "s3cret";
  for (const std::string& secret : {std::string("wrong"), std::string("s3cret")}) {
    smart_pointer<echo_container> s(adopt_new(new echo_container(h)));
    s->capture = true;
    // Attribute 0x0C carries the secret. The request has no body, so one packet is enough to reach
    // on_request when the secret matches.
    s->feed(forward(2, "/s", "", 0, std::string(1, '\x0C') + text(secret)));
    EXPECT_EQ(s->requests, secret == "s3cret" ? 1 : 0);
  }
  Ajp13Socket::required_secret().clear();
}

TEST(Ajp13, ALengthThatIsNotDigitsOnlyIsRefused) {
  socket_handler h(nullptr);
  // Number parsers that skip blanks, take a sign or stop at the first odd character would accept
  // some of these; the twenty nines exceed 64 bits. No body follows, so the refusal must come from
  // the header itself.
  for (const std::string& length : {std::string("12x"), std::string(" 12"), std::string("+12"), std::string("-1"),
                                    std::string("99999999999999999999")}) {
    smart_pointer<echo_container> s(adopt_new(new echo_container(h)));
    s->capture = true;
    s->feed(forward(4, "/p", integer(0xA008) + text(length), 1, ""));
    EXPECT_TRUE(s->CloseAndDelete()) << length;
    EXPECT_EQ(s->requests, 0) << length;
  }
}

using test_support::free_port;

TEST(Ajp13, ServesThroughApacheModProxyAjp) {
  if (access("/usr/sbin/apache2", X_OK) != 0 || access("/usr/lib/apache2/modules/mod_proxy_ajp.so", R_OK) != 0)
    GTEST_SKIP() << "apache2 with mod_proxy_ajp is not installed (scripts/setup installs it)";
  socket_handler h(nullptr);
  smart_pointer<listen_socket<echo_container>> l(adopt_new(new listen_socket<echo_container>(h)));
  // Port 0 lets the system pick a free port, which can be read back only after the bind.
  ASSERT_EQ(l->Bind(std::string("127.0.0.1").c_str(), 0, 20), 0);
  const int ajp_port = l->GetBoundPort();
  h.add(l.get());
  Ajp13Socket::required_secret() = "s3cret";

  // mkdtemp writes the final name into this array, so it cannot be a pointer to a literal.
  char pattern[] = "/tmp/http_ajp_XXXXXX";
  const std::string dir = mkdtemp(pattern);
  // mkdtemp opens the directory to its owner only, while a run as root switches apache to
  // www-data.
  std::filesystem::permissions(dir, std::filesystem::perms::all);
  const int web_port = free_port();
  const std::string modules = "/usr/lib/apache2/modules/";
  // The unnamed stream is destroyed at the end of this statement, so the file is complete before
  // apache starts. The secret in ProxyPass must equal the one set above, and ping=1 makes apache
  // send a CPing before it forwards a request.
  std::ofstream(dir + "/httpd.conf")
      << "ServerRoot " << dir << "\nPidFile " << dir << "/httpd.pid\nListen 127.0.0.1:" << web_port << "\n"
      << "ServerName localhost\nLoadModule mpm_event_module " << modules << "mod_mpm_event.so\n"
      << "LoadModule authz_core_module " << modules << "mod_authz_core.so\n"
      << "LoadModule proxy_module " << modules << "mod_proxy.so\n"
      << "LoadModule proxy_ajp_module " << modules << "mod_proxy_ajp.so\n"
      << "ErrorLog " << dir << "/error.log\nLogLevel warn\n"
      << (getuid() == 0 ? "User www-data\nGroup www-data\n" : "")
      << "ProxyPass \"/\" \"ajp://127.0.0.1:" << ajp_port << "/\" secret=s3cret ping=1\n";
  pid_t apache = 0;
  const std::string conf = dir + "/httpd.conf";
  // With -X apache stays one foreground process, so the spawned pid is the one that the later kill
  // and waitpid must reach.
  const char* apache_args[] = {"/usr/sbin/apache2", "-f", conf.c_str(), "-X", nullptr};
  ASSERT_EQ(posix_spawn(&apache, apache_args[0], nullptr, nullptr, const_cast<char**>(apache_args), environ), 0);

  // Runs curl as a child while this thread keeps serving the handler. The AJP socket lives in this
  // process, so simply waiting for curl would leave apache without an answer.
  auto curl = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"curl", "-s", "-i", "--max-time", "10"});
    int out[2];
    if (pipe(out) != 0) return std::string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    posix_spawnp(&pid, "curl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must go, or read would not report end of file after curl
    // exits.
    close(out[1]);
    // An empty pipe must not block the loop, because the sockets are served from it too.
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    std::string result;
    char buffer[4096];
    for (int i = 0; i < 2000; ++i) {
      h.select(0, 5000);
      const ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n > 0) result.append(buffer, static_cast<std::size_t>(n));
      // Zero means curl has closed its output; a negative result, such as an empty pipe, only
      // leads to another round.
      if (n == 0) break;
    }
    close(out[0]);
    waitpid(pid, nullptr, 0);
    return result;
  };
  const std::string base = "http://127.0.0.1:" + std::to_string(web_port);
  std::string first;
  // Apache needs a moment to listen.
  for (int attempt = 0; attempt < 50 && first.find("HTTP/1.1 200") == std::string::npos; ++attempt) {
    first = curl({"-b", "a=1; b=2", base + "/hello?x=1"});
    // Empty output means that no response came, as when apache is not listening yet; a tenth of a
    // second passes before the next try.
    if (first.empty()) usleep(100000);
  }
  const std::string post = curl({"-d", "name=value", base + "/form"});
  // Apache is stopped before its log is read, and the log is read before the directory goes; the
  // checks follow the cleanup, so their failure leaves nothing behind.
  kill(apache, SIGTERM);
  waitpid(apache, nullptr, 0);
  Ajp13Socket::required_secret().clear();
  std::ifstream log(dir + "/error.log");
  const std::string errors((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  std::filesystem::remove_all(dir);
  EXPECT_NE(first.find("HTTP/1.1 200 OK"), std::string::npos) << first << errors;
  EXPECT_NE(first.find("Set-Cookie: served=1; path=/"), std::string::npos) << first;
  EXPECT_NE(first.find("GET /hello?x=1 cookies=2 body="), std::string::npos) << first;
  EXPECT_NE(post.find("POST /form cookies=0 body=name=value"), std::string::npos) << post << errors;
}

}  // namespace ajp13_fixture
