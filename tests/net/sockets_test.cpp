// The socket engine against real peers on loopback: connecting, echo, accepting, refused ports,
// resets, the line splitter and the Winsock stand-in's descriptor sets and errors.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "net/sockets/listen_socket.h"
#include "net/sockets/socket_handler.h"
#include "net/sockets/socket_log.h"
#include "net/sockets/tcp_socket.h"
#include "peer.h"

namespace {

using namespace sockets;
using net_test::loopback;
using net_test::recording_sink;


// A line client: collects the lines it receives, counts its events.
class line_client : public tcp_socket {
public:
  explicit line_client(base_socket_handler& h) : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h) {
    SetLineProtocol(true);
  }
  void OnConnect() override { ++connects; }
  void OnConnectFailed() override { ++failures; }
  void OnDisconnect() override { ++disconnects; }
  void OnLine(const string& line) override { lines.emplace_back(line.c_str()); }
  std::vector<std::string> lines;
  int connects = 0, failures = 0, disconnects = 0;
};

template <class Done>
void run_until(socket_handler& h, Done done, int max_cycles = 400) {
  for (int i = 0; i < max_cycles && !done(); ++i) h.select(0, 20000);
}

TEST(SocketLog, LevelNamesAndErrorTextsFollowTheTable) {
  EXPECT_STREQ(LevelName(0).c_str(), "warning");
  EXPECT_STREQ(LevelName(2).c_str(), "fatal");
  EXPECT_STREQ(LevelName(3).c_str(), "info");
  EXPECT_STREQ(LevelName(7).c_str(), "undefined log error");
  EXPECT_STREQ(ErrorText(10038).c_str(), "socket operation on nonsocket.");
  EXPECT_STREQ(ErrorText(11004).c_str(), "Valid name, no data record of requested type.");
  EXPECT_STREQ(ErrorText(10059).c_str(), "Winsock error code: 10059");
  EXPECT_STREQ(ErrorText(0).c_str(), "Winsock error code: 0");
  EXPECT_STREQ(format_log_line(nullptr, "select", 10038, ErrorText(10038), 0).c_str(),
               "select: 10038 socket operation on nonsocket. (warning)\n");
}

// Feeds chunks straight into the splitter.
class splitter : public line_client {
public:
  explicit splitter(base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), line_client(h) {}
  void feed(std::string chunk) {
    chunk.push_back('\0');
    OnReceive(chunk.data(), chunk.size() - 1);
  }
  void OnRawData(const char* bytes, std::size_t count) override { raw.append(bytes, count); }
  std::string raw;
};

TEST(LineSplitter, LineEndsAcrossChunksGiveOneLineEach) {
  struct row {
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
  };
  const row rows[] = {
      {{"a\r\nb\n"}, {"a", "b"}},
      {{"a\r", "\nb\n"}, {"a", "b"}},      // CR LF split across two reads
      {{"a\n", "\rb\n"}, {"a", "b"}},      // LF CR split
      {{"\n\n"}, {"", ""}},
      {{"\r\r", "x"}, {"", ""}},          // the last CR's line waits for the byte after it
      {{"a\rb", "\nc"}, {"a", "b"}},       // a line end inside a chunk does not affect the next
      {{"ab", "cd", "\n"}, {"abcd"}},
      {{"x\n\r\ny\n"}, {"x", "", "y"}},
  };
  socket_handler h(nullptr);
  for (const row& r : rows) {
    smart_pointer<splitter> s(adopt_new(new splitter(h)));
    for (const auto& c : r.chunks) s->feed(c);
    EXPECT_EQ(s->lines, r.lines) << r.chunks[0];
  }
}

// The text is kept between requests, so every way the address changes must show in it.
TEST(BaseSocket, TheAddressTextFollowsEveryNewAddress) {
  socket_handler h(nullptr);
  smart_pointer<line_client> s(adopt_new(new line_client(h)));
  smart_pointer<line_client> other(adopt_new(new line_client(h)));
  const unsigned char first[4] = {10, 0, 0, 1}, second[4] = {192, 168, 7, 20};
  unsigned char six[16] = {};
  six[15] = 1;
  string text;
  s->base_socket::GetRemoteAddressText(text);
  EXPECT_STREQ(text.c_str(), "");
  s->SetRemoteAddress(::net::address::ipv4(first, 80));
  s->base_socket::GetRemoteAddressText(text);
  EXPECT_STREQ(text.c_str(), "10.0.0.1");
  s->base_socket::GetRemoteAddressText(text);
  EXPECT_STREQ(text.c_str(), "10.0.0.1");
  s->SetRemoteAddress(::net::address::ipv4(second, 80));
  s->base_socket::GetRemoteAddressText(text);
  EXPECT_STREQ(text.c_str(), "192.168.7.20");
  other->SetRemoteAddress(::net::address::ipv6(six, 443));
  s->TakeOverConnection(*other);
  s->base_socket::GetRemoteAddressText(text);
  EXPECT_STREQ(text.c_str(), "::1");
}

// Records how each line ended beside the line itself, as a protocol that tells them apart.
class ending_splitter : public splitter {
public:
  explicit ending_splitter(base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), splitter(h) {
    SetExactLineEnds(true);
  }
  void OnLine(const string& line) override {
    splitter::OnLine(line);
    const char* names[] = {"crlf", "lf", "cr"};
    endings.emplace_back(names[static_cast<int>(line_ending())]);
  }
  std::vector<std::string> endings;
};

TEST(LineSplitter, EachLineTellsWhetherItEndedInCrLfOrABareCrOrLf) {
  struct row {
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
    std::vector<std::string> endings;
  };
  const row rows[] = {
      {{"a\r\nb\n"}, {"a", "b"}, {"crlf", "lf"}},
      {{"a\r", "\nb\r\n"}, {"a", "b"}, {"crlf", "crlf"}},  // the pair split across reads
      {{"a\rb\r\n"}, {"a", "b"}, {"cr", "crlf"}},
      {{"a\r", "b\n"}, {"a", "b"}, {"cr", "lf"}},            // a bare CR that ended its read
      {{"a\r", "\r\n"}, {"a", ""}, {"cr", "crlf"}},
      {{".\n", ".\r\r\n"}, {".", ".", ""}, {"lf", "cr", "crlf"}},
      {{"a\n", "\rb\r\n"}, {"a", "b"}, {"lf", "crlf"}},      // LF CR is one line end
  };
  socket_handler h(nullptr);
  for (const row& r : rows) {
    smart_pointer<ending_splitter> s(adopt_new(new ending_splitter(h)));
    for (const auto& c : r.chunks) s->feed(c);
    EXPECT_EQ(s->lines, r.lines) << r.chunks[0];
    EXPECT_EQ(s->endings, r.endings) << r.chunks[0];
  }
}

TEST(LineSplitter, ACrEndingItsReadWaitsForTheNextByteOnlyWhereTheProtocolTellsCrLfFromABareCr) {
  socket_handler h(nullptr);
  smart_pointer<ending_splitter> s(adopt_new(new ending_splitter(h)));
  s->feed("a\r");
  EXPECT_TRUE(s->lines.empty());
  s->feed("\n");
  EXPECT_EQ(s->lines, std::vector<std::string>{"a"});
  EXPECT_EQ(s->endings, std::vector<std::string>{"crlf"});

  // Elsewhere the line goes at its CR, and an LF that begins the next read is the rest of it.
  struct row {
    std::vector<std::string> chunks;
    std::vector<std::vector<std::string>> lines_after_each;
  };
  const row rows[] = {
      {{"a\r", "\nb\r\n"}, {{"a"}, {"a", "b"}}},
      {{"a\r", "\n", "\n"}, {{"a"}, {"a"}, {"a", ""}}},
      {{"a\r", "\r\n"}, {{"a"}, {"a", ""}}},
      {{"a\r", "b\r"}, {{"a"}, {"a", "b"}}},
  };
  for (const row& r : rows) {
    smart_pointer<splitter> plain(adopt_new(new splitter(h)));
    for (std::size_t k = 0; k < r.chunks.size(); ++k) {
      plain->feed(r.chunks[k]);
      EXPECT_EQ(plain->lines, r.lines_after_each[k]) << r.chunks[0] << r.chunks[1] << " after read " << k;
    }
  }
}

// A peer that ends its line with a CR alone and waits for the answer gets it.
TEST(LineSplitter, APeerThatEndsItsLineWithACrAndWaitsIsAnswered) {
  net_test::python_peer peer("import socket,sys,time\n"
                             "s=socket.socket(); s.bind(('127.0.0.1',0)); s.listen(1)\n"
                             "print(s.getsockname()[1]); sys.stdout.close()\n"
                             "c,_=s.accept(); c.sendall(b'ready\\r'); time.sleep(30)\n");
  ASSERT_GT(peer.port(), 0);
  socket_handler h(nullptr);
  smart_pointer<line_client> c(adopt_new(new line_client(h)));
  ASSERT_TRUE(c->open(loopback(peer.port())));
  h.add(c.get());
  run_until(h, [&] { return !c->lines.empty(); }, 100);
  EXPECT_EQ(c->lines, std::vector<std::string>{"ready"});
}

class switching_splitter : public splitter {
public:
  explicit switching_splitter(base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), splitter(h) {}
  void OnLine(const string& line) override {
    splitter::OnLine(line);
    if (std::string(line.c_str()) == "raw") SetLineProtocol(false);
    if (std::string(line.c_str()) == "quit") SetCloseAndDelete(true);
  }
};

TEST(LineSplitter, SwitchingOffHandsTheRestAsRawDataAndClosingDropsIt) {
  socket_handler h(nullptr);
  smart_pointer<switching_splitter> s(adopt_new(new switching_splitter(h)));
  s->feed("a\nraw\nbody\n");
  EXPECT_EQ(s->lines, (std::vector<std::string>{"a", "raw"}));
  EXPECT_EQ(s->raw, "body\n");
  smart_pointer<switching_splitter> q(adopt_new(new switching_splitter(h)));
  q->feed("quit\nlost\n");
  EXPECT_EQ(q->lines, (std::vector<std::string>{"quit"}));
}

// However the peer's bytes fall into reads, the lines and the raw bytes after the switch are the
// same: a line end split across reads counts once, also when its line turned the socket to raw.
TEST(LineSplitter, EveryReadBoundaryGivesTheSameLinesAndRawBytes) {
  struct row {
    std::string input;
    std::vector<std::string> lines;
    std::string raw;
  };
  const row rows[] = {
      {"a\r\nraw\r\nbody\r\n", {"a", "raw"}, "body\r\n"},
      {"a\nraw\n\rbody", {"a", "raw"}, "body"},  // LF CR is one line end
      {"a\rraw\rbody", {"a", "raw"}, "body"},    // bare CRs
      {"raw\n\n", {"raw"}, "\n"},
      {"raw\r\n\r\nbody", {"raw"}, "\r\nbody"},
  };
  socket_handler h(nullptr);
  for (const row& r : rows) {
    std::vector<std::vector<std::string>> splits{{r.input}};
    for (std::size_t k = 1; k < r.input.size(); ++k) splits.push_back({r.input.substr(0, k), r.input.substr(k)});
    std::vector<std::string> bytes;
    for (const char c : r.input) bytes.emplace_back(1, c);
    splits.push_back(bytes);
    for (const auto& chunks : splits) {
      smart_pointer<switching_splitter> s(adopt_new(new switching_splitter(h)));
      for (const auto& c : chunks) s->feed(c);
      EXPECT_EQ(s->lines, r.lines) << r.input << " read as " << chunks.size() << " pieces, the first " << chunks[0].size();
      EXPECT_EQ(s->raw, r.raw) << r.input << " read as " << chunks.size() << " pieces, the first " << chunks[0].size();
    }
  }
}

TEST(LineSplitter, ALineWithoutEndIsCutOffAndTheConnectionCloses) {
  socket_handler h(nullptr);
  smart_pointer<splitter> s(adopt_new(new splitter(h)));
  const std::string chunk(16000, 'x');
  for (int i = 0; i < 5 && !s->CloseAndDelete(); ++i) s->feed(chunk);
  EXPECT_TRUE(s->CloseAndDelete());
  EXPECT_TRUE(s->lines.empty());
}

TEST(TcpSocket, EchoesLinesThroughARealPeerInOrder) {
  for (const bool ipv6 : {false, true}) {
    net_test::python_peer peer(ipv6 ? net_test::echo_server_script("::1", "AF_INET6")
                                    : net_test::echo_server_script());
    ASSERT_GT(peer.port(), 0);
    socket_handler h(nullptr);
    smart_pointer<line_client> c(adopt_new(new line_client(h)));
    ASSERT_TRUE(c->open(loopback(peer.port(), ipv6)));
    // Written before the connection is up: queued and sent on connect, in order.
    for (int i = 0; i < 100; ++i) {
      const std::string line = "line " + std::to_string(i) + "\r\n";
      c->write(line.data(), line.size());
    }
    h.add(c.get());
    run_until(h, [&] { return c->lines.size() >= 100; });
    ASSERT_EQ(c->lines.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(c->lines[i], "line " + std::to_string(i));
    EXPECT_EQ(c->connects, 1);
    EXPECT_EQ(c->GetRemotePort(), peer.port());
    EXPECT_EQ(c->GetPeerName().port(), peer.port());
    c->SetCloseAndDelete(true);
    run_until(h, [&] { return h.get_count() == 0; });
    EXPECT_EQ(h.get_count(), 0);
    EXPECT_EQ(c->GetSocket(), winsock::INVALID_SOCKET);
  }
}

TEST(TcpSocket, BlocksLargerThanTheSendBufferDrainInOrder) {
  net_test::python_peer peer(net_test::echo_server_script());
  ASSERT_GT(peer.port(), 0);
  socket_handler h(nullptr);
  class counter : public tcp_socket {
  public:
    explicit counter(base_socket_handler& hh) : object(hh.get_app()), base_socket(hh), socket(hh), stream_socket(hh), tcp_socket(hh) {}
    void OnRawData(const char* bytes, std::size_t n) override { got.append(bytes, n); }
    void OnAllSent() override { ++all_sent; }
    std::string got;
    int all_sent = 0;
  };
  smart_pointer<counter> c(adopt_new(new counter(h)));
  ASSERT_TRUE(c->open(loopback(peer.port())));
  h.add(c.get());
  run_until(h, [&] { return c->IsConnected() && !c->CallOnConnect(); });
  // A small send buffer, so the output has to wait in blocks.
  c->SetSendBufferSize(4096);
  std::string data(3000000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 1000);
  c->write(data.data(), data.size());
  run_until(h, [&] { return c->got.size() >= data.size(); }, 4000);
  EXPECT_EQ(c->got.size(), data.size());
  EXPECT_TRUE(c->got == data);
  EXPECT_EQ(c->all_sent, 1);
  EXPECT_EQ(c->GetBytesSent(), data.size());
}

// Written before the connection is up, 3 000 000 bytes wait in three blocks (1 024 000, 1 024 000
// and 952 000); the transfer limit reports the queue once as it drops below, and the sent count
// clears when asked.
TEST(TcpSocket, OutputQueuedBeforeTheConnectWaitsInBlocksAndReportsItsTransferLimitOnce) {
  net_test::python_peer peer(net_test::echo_server_script());
  ASSERT_GT(peer.port(), 0);
  socket_handler h(nullptr);
  class queued : public tcp_socket {
  public:
    explicit queued(base_socket_handler& hh) : object(hh.get_app()), base_socket(hh), socket(hh), stream_socket(hh), tcp_socket(hh) {}
    void OnRawData(const char* bytes, std::size_t n) override { got.append(bytes, n); }
    void OnTransferLimit() override { ++limits; }
    std::size_t blocks() const { return output.size(); }
    std::string got;
    int limits = 0;
  };
  smart_pointer<queued> c(adopt_new(new queued(h)));
  ASSERT_TRUE(c->open(loopback(peer.port())));
  const std::string data(3000000, 'z');
  c->write(data.data(), data.size());
  EXPECT_EQ(c->GetOutputLength(), 3000000u);
  EXPECT_EQ(c->blocks(), 3u);
  c->SetTransferLimit(1000);
  h.add(c.get());
  run_until(h, [&] { return c->got.size() >= data.size(); }, 4000);
  EXPECT_EQ(c->got.size(), data.size());
  EXPECT_EQ(c->limits, 1);
  EXPECT_EQ(c->GetInputFile().get_size(), 0u) << "nothing asked to keep the input";
  EXPECT_EQ(c->GetBytesSent(true), 3000000u);
  c->write("more", 4);
  EXPECT_EQ(c->GetBytesSent(), 4u);
}

TEST(TcpSocket, ARefusedPortFailsTheConnectOnce) {
  // A port nobody listens on: bound and closed again.
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
  const int port = ntohs(a.sin_port);
  ::close(probe);

  socket_handler h(nullptr);
  smart_pointer<line_client> c(adopt_new(new line_client(h)));
  if (c->open(loopback(port))) h.add(c.get());
  run_until(h, [&] { return h.get_count() == 0; });
  EXPECT_EQ(c->failures, 1);
  EXPECT_EQ(c->connects, 0);
  EXPECT_EQ(h.get_count(), 0);
}

TEST(TcpSocket, APeerResetEndsTheConnectionWithoutSigpipe) {
  net_test::python_peer peer(net_test::reset_server_script());
  ASSERT_GT(peer.port(), 0);
  socket_handler h(nullptr);
  smart_pointer<line_client> c(adopt_new(new line_client(h)));
  ASSERT_TRUE(c->open(loopback(peer.port())));
  h.add(c.get());
  run_until(h, [&] { return c->connects == 1; });
  const std::string chunk(65536, 'z');
  for (int i = 0; i < 200 && !c->CloseAndDelete(); ++i) {
    c->write(chunk.data(), chunk.size());
    h.select(0, 20000);
  }
  run_until(h, [&] { return h.get_count() == 0; });
  EXPECT_TRUE(c->Lost());
  EXPECT_GE(c->disconnects, 1);
  EXPECT_EQ(h.get_count(), 0);
}

// Answers one HTTP request line by line, then closes after the reply drains.
class http_reply : public tcp_socket {
public:
  explicit http_reply(base_socket_handler& h) : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h) {
    SetLineProtocol(true);
  }
  void OnLine(const string& line) override {
    if (line.get_length() != 0) return;
    const std::string body = "hello from the engine\n";
    const std::string reply = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                              "\r\nConnection: close\r\n\r\n" + body;
    write(reply.data(), reply.size());
    SetCloseAndDelete(true);
  }
};

TEST(ListenSocket, ServesCurlOnAPortTheSystemChose) {
  recording_sink sink;
  sink.add_ref();
  socket_handler h(nullptr, &sink);
  smart_pointer<listen_socket<http_reply>> l(adopt_new(new listen_socket<http_reply>(h)));
  ASSERT_EQ(l->Bind(loopback(0), 20), 0);
  const int port = l->GetBoundPort();
  ASSERT_GT(port, 0);
  h.add(l.get());
  const std::string command = "curl -s --max-time 10 http://127.0.0.1:" + std::to_string(port) + "/ 2>&1";
  for (int round = 0; round < 3; ++round) {
    FILE* curl = popen(command.c_str(), "r");
    ASSERT_NE(curl, nullptr);
    // curl runs beside the loop: the pipe is read once its output is complete.
    const int fd = fileno(curl);
    fcntl(fd, F_SETFL, O_NONBLOCK);
    std::string out;
    char buffer[256];
    for (int i = 0; i < 500; ++i) {
      h.select(0, 20000);
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) out.append(buffer, static_cast<std::size_t>(n));
      if (n == 0) break;
    }
    pclose(curl);
    EXPECT_EQ(out, "hello from the engine\n");
  }
  run_until(h, [&] { return h.get_count() == 1; });
  EXPECT_EQ(h.get_count(), 1);  // only the listener is left
  EXPECT_FALSE(sink.has("fatal"));
}

TEST(ListenSocket, BindingAnOccupiedPortIsLoggedAndAnswersMinusOne) {
  recording_sink sink;
  sink.add_ref();
  socket_handler h(nullptr, &sink);
  smart_pointer<listen_socket<http_reply>> first(adopt_new(new listen_socket<http_reply>(h)));
  ASSERT_EQ(first->Bind(loopback(0), 5), 0);
  const int port = first->GetBoundPort();
  // A second listener on the same port (the first one holds it, listening).
  class strict : public listen_socket<http_reply> {
  public:
    explicit strict(base_socket_handler& hh) : object(hh.get_app()), base_socket(hh), socket(hh), listen_socket_base(hh), listen_socket<http_reply>(hh) {}
  };
  smart_pointer<strict> second(adopt_new(new strict(h)));
  EXPECT_EQ(second->Bind(loopback(port), 5), -1);
  EXPECT_TRUE(sink.has("bind() failed for port " + std::to_string(port) + ": 10048 Address already in use. (fatal)"));
  winsock::closesocket(first->GetSocket());
  first->SetSocket(winsock::INVALID_SOCKET);
}

// A socket class whose prototype makes copies of itself, and one whose prototype makes another kind.
class cloning_reply : public http_reply {
public:
  explicit cloning_reply(base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), http_reply(h) {}
  base_socket* CreateInstance() override {
    ++copies;
    return new cloning_reply(GetHandler());
  }
  static inline int copies = 0;
};
class wrong_kind_reply : public http_reply {
public:
  explicit wrong_kind_reply(base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), http_reply(h) {}
  base_socket* CreateInstance() override { return new http_reply(GetHandler()); }
};

std::string fetch(socket_handler& h, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return "no connect";
  ::send(fd, "GET / HTTP/1.0\r\n\r\n", 18, 0);
  fcntl(fd, F_SETFL, O_NONBLOCK);
  std::string got;
  for (int i = 0; i < 300; ++i) {
    h.select(0, 10000);
    char buffer[256];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
    if (n == 0) break;
  }
  ::close(fd);
  return got;
}

TEST(ListenSocket, APrototypeThatCopiesItselfMakesTheAcceptedSocketsAndOneMakingAnotherKindIsNotAsked) {
  socket_handler h(nullptr);
  smart_pointer<listen_socket<http_reply>> plain(adopt_new(new listen_socket<http_reply>(h)));
  EXPECT_FALSE(plain->HasCreator()) << "the engine's sockets make no copies of themselves";

  cloning_reply::copies = 0;
  smart_pointer<listen_socket<cloning_reply>> cloning(adopt_new(new listen_socket<cloning_reply>(h)));
  EXPECT_TRUE(cloning->HasCreator());
  ASSERT_EQ(cloning->Bind(loopback(0), 5), 0);
  h.add(cloning.get());
  EXPECT_NE(fetch(h, cloning->GetBoundPort()).find("hello from the engine"), std::string::npos);
  EXPECT_EQ(cloning_reply::copies, 2) << "one asked at construction, one for the connection";

  smart_pointer<listen_socket<wrong_kind_reply>> wrong(adopt_new(new listen_socket<wrong_kind_reply>(h)));
  EXPECT_FALSE(wrong->HasCreator());
  ASSERT_EQ(wrong->Bind(loopback(0), 5), 0);
  h.add(wrong.get());
  // Built fresh, as a wrong_kind_reply.
  EXPECT_NE(fetch(h, wrong->GetBoundPort()).find("hello from the engine"), std::string::npos);
  EXPECT_NE(dynamic_cast<wrong_kind_reply*>(wrong->last_created()), nullptr);
}

TEST(WinsockSets, FollowTheWindowsAddAndRemoveRules) {
  winsock::fd_set set;
  for (int i = 0; i < 70; ++i) set.add(1000 + i);
  EXPECT_EQ(set.fd_count, 64u);
  set.add(1000);
  EXPECT_EQ(set.fd_count, 64u);
  EXPECT_FALSE(set.contains(1064));
  set.remove(1001);
  EXPECT_EQ(set.fd_count, 63u);
  EXPECT_EQ(set.fd_array[1], 1002);
}

// A timer signal every 2 ms while it lives, its handler installed without SA_RESTART: poll, send
// and recv see EINTR again and again.
class signal_storm {
public:
  signal_storm() {
    struct sigaction quiet {};
    quiet.sa_handler = [](int) {};
    sigaction(SIGALRM, &quiet, &before);
    const itimerval every{{0, 2000}, {0, 2000}};
    setitimer(ITIMER_REAL, &every, nullptr);
  }
  ~signal_storm() {
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &before, nullptr);
  }

private:
  struct sigaction before {};
};

TEST(WinsockSelect, SignalsDuringTheWaitCloseNothingAndCutNoWaitShort) {
  net_test::python_peer peer(net_test::echo_server_script());
  ASSERT_GT(peer.port(), 0);
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  socket_handler h(nullptr);
  smart_pointer<line_client> c(adopt_new(new line_client(h)));
  {
    const signal_storm storm;
    // A wait on a socket nothing is written to lasts its whole time.
    winsock::fd_set none;
    none.add(fds[0]);
    winsock::timeval tenth{0, 100000};
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(winsock::select(0, &none, nullptr, nullptr, &tenth), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(95));
    // The engine's connection goes on through the signals: every line comes back, nothing closes.
    ASSERT_TRUE(c->open(loopback(peer.port())));
    for (int i = 0; i < 200; ++i) {
      const std::string line = "signalled " + std::to_string(i) + "\n";
      c->write(line.data(), line.size());
    }
    h.add(c.get());
    run_until(h, [&] { return c->lines.size() >= 200; });
  }
  ::close(fds[0]);
  ::close(fds[1]);
  ASSERT_EQ(c->lines.size(), 200u) << "a signal closed or lost something";
  EXPECT_EQ(c->lines[199], "signalled 199");
  EXPECT_EQ(h.get_count(), 1);
  c->SetCloseAndDelete(true);
  run_until(h, [&] { return h.get_count() == 0; });
}

TEST(WinsockSelect, WorksWithDescriptorsAbove1024AndFailsOnAClosedOne) {
  // Thousands of other descriptors in the process: the engine's sockets get large numbers.
  std::vector<int> files;
  for (int i = 0; i < 2000; ++i) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) break;
    files.push_back(fd);
  }
  ASSERT_GT(files.size(), 1100u) << "the descriptor limit is too low for this test";
  net_test::python_peer peer(net_test::echo_server_script());
  ASSERT_GT(peer.port(), 0);
  socket_handler h(nullptr);
  smart_pointer<line_client> c(adopt_new(new line_client(h)));
  ASSERT_TRUE(c->open(loopback(peer.port())));
  EXPECT_GT(c->GetSocket(), 1024);
  c->write("over the limit\n", 15);
  h.add(c.get());
  run_until(h, [&] { return !c->lines.empty(); });
  ASSERT_EQ(c->lines.size(), 1u);
  EXPECT_EQ(c->lines[0], "over the limit");

  winsock::fd_set read;
  read.add(files.back());
  ::close(files.back());
  files.pop_back();
  winsock::timeval zero{0, 0};
  EXPECT_EQ(winsock::select(0, &read, nullptr, nullptr, &zero), winsock::SOCKET_ERROR);
  EXPECT_EQ(winsock::WSAGetLastError(), winsock::WSAENOTSOCK);
  for (int fd : files) ::close(fd);
}

TEST(WinsockErrors, ANonBlockingConnectWouldBlockAndOptionsUseWindowsPayloads) {
  const winsock::SOCKET s = winsock::socket(AF_INET_W, SOCK_STREAM_W, IPPROTO_TCP_W);
  ASSERT_NE(s, winsock::INVALID_SOCKET);
  unsigned long on = 1;
  ASSERT_EQ(winsock::ioctlsocket(s, winsock::FIONBIO_W, &on), 0);
  const winsock::linger l{1, 3};
  EXPECT_EQ(winsock::setsockopt(s, winsock::SOL_SOCKET_W, winsock::SO_LINGER_W, reinterpret_cast<const char*>(&l), 4), 0);
  ::linger native{};
  socklen_t len = sizeof native;
  ::getsockopt(s, SOL_SOCKET, SO_LINGER, &native, &len);
  EXPECT_EQ(native.l_onoff, 1);
  EXPECT_EQ(native.l_linger, 3);
  const DWORD ms = 1500;
  EXPECT_EQ(winsock::setsockopt(s, winsock::SOL_SOCKET_W, winsock::SO_RCVTIMEO_W, reinterpret_cast<const char*>(&ms), 4), 0);
  ::timeval tv{};
  len = sizeof tv;
  ::getsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, &len);
  EXPECT_EQ(tv.tv_sec, 1);
  EXPECT_EQ(tv.tv_usec, 500000);
  net_test::python_peer peer(net_test::echo_server_script());
  const ::net::address a = loopback(peer.port());
  const int r = winsock::connect(s, a.m_bytes, 16);
  if (r != 0) {
    EXPECT_EQ(winsock::WSAGetLastError(), winsock::WSAEWOULDBLOCK);
  }
  winsock::closesocket(s);
  EXPECT_NE(winsock::getprotobyname("tcp"), nullptr);
  EXPECT_EQ(winsock::getprotobyname("tcp")->p_proto, 6);
}

}  // namespace
