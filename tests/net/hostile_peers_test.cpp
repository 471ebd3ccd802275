// The engine against peers that misbehave: urgent data, connects refused again and again, and
// servers held by connections that never finish a request, stall a download or go silent.
// Every peer is a python3 program (or curl) started by the test on 127.0.0.1.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "database/simpledb/socket.h"
#include "net/http/http_server.h"
#include "net/mail/smtpd_socket.h"
#include "net/sockets/listen_socket.h"
#include "net/sockets/socket_handler.h"
#include "net/sockets/tcp_socket.h"
#include "peer.h"
#include "quelm/application.h"
#include "tests/support/loopback_ports.h"

namespace hostile_peers {

using namespace sockets;
using net_test::loopback;
using net_test::recording_sink;

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A private folder for the peers' reports and the served files.
struct scratch {
  scratch() {
    char pattern[] = "/tmp/hostile_peers_XXXXXX";
    dir = mkdtemp(pattern);
  }
  ~scratch() { std::filesystem::remove_all(dir); }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  // Waits (bounded) until the peer has written its report.
  std::string wait_for(const std::string& name, int seconds) const {
    for (int i = 0; i < seconds * 20; ++i) {
      const std::string text = slurp(path(name));
      if (!text.empty() && text.back() == '\n') return text;
      usleep(50000);
    }
    return slurp(path(name));
  }
  std::string dir;
};

// python3 -c script with the arguments, stopped when the object goes.
net_test::spawned python(const std::string& script, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"python3", "-c", script};
  argv.insert(argv.end(), args.begin(), args.end());
  return net_test::spawned(argv);
}

// ---- urgent data ------------------------------------------------------------------------------

// Echoes each line back and counts how it was woken.
class line_server : public tcp_socket {
public:
  explicit line_server(base_socket_handler& h) : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h) {
    SetLineProtocol(true);
  }
  void OnLine(const string& line) override {
    lines().emplace_back(line.c_str());
    const std::string back = std::string(line.c_str()) + "\n";
    write(back.data(), back.size());
  }
  void OnException() override {
    ++exceptions();
    tcp_socket::OnException();
  }
  void OnTimeout() override {
    ++timeouts();
    tcp_socket::OnTimeout();
  }
  static std::vector<std::string>& lines() {
    static std::vector<std::string> all;
    return all;
  }
  static int& exceptions() {
    static int n = 0;
    return n;
  }
  static int& timeouts() {
    static int n = 0;
    return n;
  }
};

// One connection sends a line, one urgent byte and a line, and stays open; a second client is
// served meanwhile. The report names what the second client got back.
const char* const urgent_client_script =
    "import socket,sys,time\n"
    "port=int(sys.argv[1])\n"
    "a=socket.create_connection(('127.0.0.1',port))\n"
    "a.sendall(b'before\\n'); time.sleep(0.2)\n"
    "a.send(b'!',socket.MSG_OOB); time.sleep(0.2)\n"
    "a.sendall(b'after\\n')\n"
    "b=socket.create_connection(('127.0.0.1',port)); b.settimeout(20)\n"
    "b.sendall(b'other\\n'); got=b''\n"
    "while not got.endswith(b'\\n'):\n"
    "  d=b.recv(100)\n"
    "  if not d: break\n"
    "  got+=d\n"
    "open(sys.argv[2],'w').write(got.decode()+'\\n' if got else 'nothing\\n')\n"
    "time.sleep(60)\n";

TEST(UrgentData, AnAcceptedConnectionDropsTheByteWaitsAgainAndOthersAreServed) {
  scratch files;
  line_server::lines().clear();
  line_server::exceptions() = 0;
  line_server::timeouts() = 0;
  recording_sink sink;
  sink.add_ref();
  socket_handler h(nullptr, &sink);
  smart_pointer<listen_socket<line_server>> l(adopt_new(new listen_socket<line_server>(h)));
  ASSERT_EQ(l->Bind(string("127.0.0.1"), 0, 20), 0);
  h.add(l.get());
  auto peer = python(urgent_client_script, {std::to_string(l->GetBoundPort()), files.path("other")});
  int cycles = 0;
  for (; cycles < 600 && slurp(files.path("other")).empty(); ++cycles) h.select(0, 50000);
  EXPECT_EQ(files.wait_for("other", 5), "other\n\n");
  // With the urgent condition left standing every wait would end at once; these wait.
  const int before = line_server::exceptions() + line_server::timeouts();
  for (int i = 0; i < 20; ++i) h.select(0, 50000);
  EXPECT_EQ(line_server::exceptions() + line_server::timeouts(), before);
  EXPECT_EQ(line_server::timeouts(), 0);
  EXPECT_EQ(line_server::exceptions(), 1);
  EXPECT_TRUE(sink.has("urgent data dropped"));
  EXPECT_EQ(line_server::lines(), (std::vector<std::string>{"before", "after", "other"}));
  EXPECT_EQ(h.get_count(), 3);  // the listener and both connections: nothing was closed
}

class line_client : public tcp_socket {
public:
  explicit line_client(base_socket_handler& h) : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h) {
    SetLineProtocol(true);
  }
  void OnLine(const string& line) override { lines.emplace_back(line.c_str()); }
  std::vector<std::string> lines;
};

TEST(UrgentData, AServersUrgentByteNeitherEndsNorStallsOurConnection) {
  net_test::python_peer server(
      "import socket,sys,time\n"
      "s=socket.socket(); s.bind(('127.0.0.1',0)); s.listen(4)\n"
      "print(s.getsockname()[1]); sys.stdout.close()\n"
      "c,_=s.accept()\n"
      "c.sendall(b'one\\n'); time.sleep(0.2); c.send(b'!',socket.MSG_OOB); time.sleep(0.2)\n"
      "c.sendall(b'two\\n'); time.sleep(60)\n");
  ASSERT_GT(server.port(), 0);
  recording_sink sink;
  sink.add_ref();
  socket_handler h(nullptr, &sink);
  smart_pointer<line_client> c(adopt_new(new line_client(h)));
  ASSERT_TRUE(c->open(loopback(server.port())));
  h.add(c.get());
  for (int i = 0; i < 600 && c->lines.size() < 2; ++i) h.select(0, 50000);
  EXPECT_EQ(c->lines, (std::vector<std::string>{"one", "two"}));
  EXPECT_TRUE(h.valid(c.get()));
  EXPECT_FALSE(sink.has("exception on select"));
}

// ---- refused connects -------------------------------------------------------------------------

class counting_client : public tcp_socket {
public:
  explicit counting_client(base_socket_handler& h) : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h) {}
  void OnConnect() override { ++connects; }
  void OnConnectFailed() override { ++failures; }
  int connects = 0, failures = 0;
};

// A port bound and not listening: every connect to it is refused while the object lives.
struct refusing_port {
  refusing_port() {
    s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = test_support::loopback_address(0);
    socklen_t length = sizeof a;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) == 0)
      port = ntohs(a.sin_port);
  }
  ~refusing_port() { ::close(s); }
  int s = -1;
  int port = 0;
};

// Each refused attempt waits for its connect time-out before the next: a wait that ends at once
// would spend the calls below in a moment and reach none of the attempts.
TEST(RefusedPort, RetriesWaitForTheConnectTimeOutInsteadOfSpinning) {
  struct row {
    int retry;
    bool reconnect;
    int attempts;  // connect time-outs to see: with two retries the third refusal fails the socket
  };
  for (const row r : {row{2, false, 2}, row{-1, true, 3}}) {
    refusing_port refused;
    ASSERT_GT(refused.port, 0);
    recording_sink sink;
    sink.add_ref();
    socket_handler h(nullptr, &sink);
    smart_pointer<counting_client> c(adopt_new(new counting_client(h)));
    c->SetConnectTimeout(1);
    c->SetConnectionRetry(r.retry);
    c->SetReconnect(r.reconnect);
    ASSERT_TRUE(c->open(loopback(refused.port)));
    h.add(c.get());
    int calls = 0;
    for (; calls < 400 && c->failures == 0 && sink.count("connect timeout") < (r.retry == -1 ? 3 : 9); ++calls)
      h.select(0, 200000);
    EXPECT_EQ(sink.count("connect timeout"), r.attempts) << r.retry << ": " << testing::PrintToString(sink.lines);
    EXPECT_LT(calls, 400) << r.retry;
    EXPECT_EQ(c->connects, 0);
    EXPECT_EQ(c->failures, r.retry == -1 ? 0 : 1) << r.retry;
    EXPECT_EQ(c->GetConnectionRetries(), r.attempts) << r.retry;
  }
}

// ---- servers held by their connections ----------------------------------------------------------

// The file server on its own thread, with the time-outs given for every connection it accepts.
class file_server {
public:
  file_server(const std::string& root, const tcp_socket::server_timeouts& limits) {
    static_file_socket::root() = root.c_str();
    m_thread = std::thread([this, limits] {
      socket_handler h(nullptr);
      smart_pointer<listen_socket<static_file_socket>> l(adopt_new(new listen_socket<static_file_socket>(h)));
      l->SetAcceptedTimeouts(limits);
      if (l->Bind(string("127.0.0.1"), 0, 128) != 0) {
        port = -1;
        return;
      }
      port = l->GetBoundPort();
      h.add(l.get());
      while (!stop) h.select(0, 100000);
    });
    for (int i = 0; i < 500 && port == 0; ++i) usleep(10000);
  }
  ~file_server() {
    stop = true;
    m_thread.join();
  }
  std::atomic<int> port{0};

private:
  std::atomic<bool> stop{false};
  std::thread m_thread;
};

// curl's status for the file (000 when the connection was refused or reset).
std::string curl_status(int port, const std::string& path) {
  const std::string command = "curl -s -o /dev/null -w '%{http_code}' --max-time 3 http://127.0.0.1:" +
                              std::to_string(port) + path + " 2>/dev/null";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[64];
    while (fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
    pclose(p);
  }
  return out;
}

// Opens the connections, each with a request head it never finishes: one more header byte every
// second for as long as it runs. Reports how many it opened.
const char* const slow_headers_script =
    "import socket,sys,time\n"
    "port,n,end=int(sys.argv[1]),int(sys.argv[2]),time.time()+float(sys.argv[3])\n"
    "cs=[]\n"
    "for i in range(n):\n"
    "  try:\n"
    "    c=socket.create_connection(('127.0.0.1',port)); c.sendall(b'GET /index.html HTTP/1.1\\r\\nHost: x\\r\\n'); cs.append(c)\n"
    "  except OSError: pass\n"
    "open(sys.argv[4],'w').write(str(len(cs))+'\\n')\n"
    "while time.time()<end:\n"
    "  time.sleep(1)\n"
    "  for c in cs:\n"
    "    try: c.send(b'X')\n"
    "    except OSError: pass\n";

TEST(ServerTimeouts, SeventyConnectionsThatNeverFinishARequestDoNotShutANewClientOut) {
  if (std::system("command -v curl >/dev/null 2>&1") != 0) GTEST_SKIP() << "curl is not installed";
  scratch files;
  std::ofstream(files.path("index.html")) << "<p>served</p>\n";
  file_server server(files.dir, {2, 2, 2, 2});
  ASSERT_GT(server.port, 0);
  auto hostile = python(slow_headers_script, {std::to_string(server.port), "70", "90", files.path("opened")});
  ASSERT_EQ(files.wait_for("opened", 30), "70\n");
  // The handler's places are taken now; a well-run server gives them back within its time-outs.
  std::string status;
  for (int attempt = 0; attempt < 60 && status != "200"; ++attempt) {
    status = curl_status(server.port, "/index.html");
    if (status != "200") usleep(500000);
  }
  EXPECT_EQ(status, "200");
}

// A reader that keeps taking the answer, however slowly, gets all of it; one that stops taking it
// is cut off once the send time-out has passed, and so is a connection left idle after an answer.
const char* const readers_script =
    "import socket,sys,time\n"
    "port,mode=int(sys.argv[1]),sys.argv[2]\n"
    "c=socket.socket(); c.setsockopt(socket.SOL_SOCKET,socket.SO_RCVBUF,16384)\n"
    "c.connect(('127.0.0.1',port)); c.settimeout(30)\n"
    "c.sendall(b'GET /big.bin HTTP/1.1\\r\\nHost: x\\r\\n\\r\\n')\n"
    "if mode=='stall': time.sleep(12)\n"
    "got=0\n"
    "try:\n"
    "  while True:\n"
    "    d=c.recv(65536)\n"
    "    if not d: break\n"
    "    got+=len(d)\n"
    "    if mode=='slow': time.sleep(0.02)\n"
    "except OSError: pass\n"
    "open(sys.argv[3],'w').write(str(got)+'\\n')\n";

TEST(ServerTimeouts, ASlowDownloadIsNotCutButAStalledOneAndAnIdleConnectionAre) {
  scratch files;
  // Past what the kernel's buffers hold (4 MiB to send, 16 KiB to receive): the server's own
  // queue has to wait for the reader.
  constexpr int size = 6 << 20;
  std::ofstream(files.path("big.bin"), std::ios::binary) << std::string(size, 'b');
  // The answer's own limit is the longest: the reader's pauses between two sends of the server
  // last as long as it takes to drain half the kernel's buffer.
  file_server server(files.dir, {2, 2, 2, 5});
  ASSERT_GT(server.port, 0);
  auto slow = python(readers_script, {std::to_string(server.port), "slow", files.path("slow")});
  auto stalled = python(readers_script, {std::to_string(server.port), "stall", files.path("stall")});
  const std::string slow_got = files.wait_for("slow", 120);
  const std::string stalled_got = files.wait_for("stall", 60);
  // The whole body after a head of its own: the keep-alive connection then idles out, which ends
  // the reader's loop.
  EXPECT_GT(std::atoll(slow_got.c_str()), static_cast<long long>(size)) << slow_got;
  EXPECT_LT(std::atoll(slow_got.c_str()), static_cast<long long>(size) + 1000) << slow_got;
  EXPECT_LT(std::atoll(stalled_got.c_str()), static_cast<long long>(size)) << stalled_got;
}

// The server's host rewrite and compression follow the settings of the system its sockets
// belong to, not the process's defaults.
TEST(ServerHooks, TheSystemHoldsTheServiceDomainAndTheCompressionSwitch) {
  quelm::system system;
  system.service_domain = "zelq.example";
  system.compressed_responses = false;
  socket_handler h(&system);
  smart_pointer<http_base_socket> s(adopt_new(new http_base_socket(h)));
  s->request.headers["host"] = "x.test.zelq.example";
  s->on_header_complete();
  EXPECT_STREQ(s->request.headers["host"].get_string().c_str(), "x.zelq.example");
  s->request.headers["accept-encoding"] = "gzip";
  s->response.headers["content-type"] = "text/html";
  const std::string text(4000, 'a');
  s->response.body.write(text.data(), text.size());
  ASSERT_TRUE(http_base_socket::compressed_responses());
  s->compress_response();
  EXPECT_FALSE(s->response.headers.has("content-encoding"));
  system.compressed_responses = true;
  s->compress_response();
  EXPECT_TRUE(s->response.headers.has("content-encoding"));
}

// An SMTP server that accepts everything.
class accepting_smtpd : public smtpd_socket {
public:
  explicit accepting_smtpd(base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h), smtpd_socket(h) {}
  bool on_hello(const string&) override { return true; }
  bool on_mail_from(const ::net::email_address&) override { return true; }
  bool on_rcpt_to(const ::net::email_address&) override { return true; }
  void on_header(const id&, const string&) override {}
  void on_header_complete() override {}
  void on_body_line(const string&) override {}
  bool on_mail_complete() override { return true; }
  void on_reset() override {}
  void on_session_end(reason) override {}
  bool on_other_command(const string&, const string&) override { return false; }
};

TEST(ServerTimeouts, TheServersChooseTheirOwn) {
  socket_handler h(nullptr);
  const auto limits = [](const tcp_socket& t) {
    const tcp_socket::server_timeouts& l = t.GetServerTimeouts();
    return std::vector<int>{l.request, l.body, l.idle, l.send};
  };
  smart_pointer<static_file_socket> web(adopt_new(new static_file_socket(h)));
  smart_pointer<accepting_smtpd> mail(adopt_new(new accepting_smtpd(h)));
  smart_pointer<tcp_socket> plain(adopt_new(new tcp_socket(h)));
  EXPECT_EQ(limits(*web), (std::vector<int>{20, 60, 15, 60}));
  static_assert(std::is_base_of_v<http_base_socket, simpledb::socket>, "the database service serves HTTP");
  EXPECT_EQ(limits(*mail), (std::vector<int>{300, 180, 300, 300}));
  EXPECT_EQ(limits(*plain), (std::vector<int>{0, 0, 0, 0})) << "only servers time their connections out";
}

// Goes silent at the named point of a session; reports what it got and whether the server closed.
const char* const silent_smtp_script =
    "import socket,sys,time\n"
    "port,where=int(sys.argv[1]),sys.argv[2]\n"
    "c=socket.create_connection(('127.0.0.1',port)); c.settimeout(30)\n"
    "f=c.makefile('rb')\n"
    "f.readline()\n"
    "steps={'after-hello':[b'HELO me\\r\\n'],\n"
    "       'in-data':[b'HELO me\\r\\n',b'MAIL FROM:<a@b.c>\\r\\n',b'RCPT TO:<d@e.f>\\r\\n',b'DATA\\r\\n',b'Subject: x'],\n"
    "       'mid-command':[b'NO']}[where]\n"
    "replies=[]\n"
    "for s in steps:\n"
    "  c.sendall(s)\n"
    "  if s.endswith(b'\\n'): replies.append(f.readline().split(b' ')[0].decode())\n"
    "started=time.time()\n"
    "try: rest=f.read()\n"
    "except OSError: rest=b'?'\n"
    "open(sys.argv[3],'w').write(' '.join(replies)+(' closed' if rest==b'' else ' open')+'\\n')\n";

TEST(ServerTimeouts, ASilentSmtpClientIsClosedWhereverItStops) {
  struct row {
    const char* where;
    const char* report;
  };
  std::atomic<int> port{0};
  std::atomic<bool> stop{false};
  std::thread server([&] {
    socket_handler h(nullptr);
    smart_pointer<listen_socket<accepting_smtpd>> l(adopt_new(new listen_socket<accepting_smtpd>(h)));
    l->SetAcceptedTimeouts({2, 2, 2, 2});
    if (l->Bind(string("127.0.0.1"), 0, 20) != 0) {
      port = -1;
      return;
    }
    port = l->GetBoundPort();
    h.add(l.get());
    while (!stop) h.select(0, 100000);
  });
  for (int i = 0; i < 500 && port == 0; ++i) usleep(10000);
  ASSERT_GT(port.load(), 0);
  scratch files;
  for (const row r : {row{"after-hello", "250 closed\n"}, row{"in-data", "250 250 250 354 closed\n"},
                      row{"mid-command", " closed\n"}}) {
    auto client = python(silent_smtp_script, {std::to_string(port.load()), r.where, files.path(r.where)});
    EXPECT_EQ(files.wait_for(r.where, 40), r.report) << r.where;
  }
  stop = true;
  server.join();
}

}  // namespace hostile_peers
