// The SIP parser fed byte streams and datagrams directly: first lines, header rules, bodies by
// length and chunked split at every offset, the next message in the same read, refusal of bad
// lengths and over-long lines, datagrams as whole messages; the writers and split_url; the server
// thread.
// First: the thread's bases name the class `signal`, which <csignal> (through the test framework)
// would hide behind the C function of that name.
#include "net/sip/sip_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/sip/sip_tcp_client_socket.h"
#include "net/sip/sip_udp_client_socket.h"
#include "net/sockets/socket_handler.h"
#include "tests/support/waits.h"

namespace sip_socket_fixture {

using namespace sockets;

// One finished message as the tests compare it: the joined first line and the whole body. The
// defaulted equality lets whole vectors of messages be compared in one check.
struct seen_message {
  std::string first;
  std::string body;
  bool operator==(const seen_message&) const = default;
};

// The characters are copied into the returned string before the statement ends, so the result
// doesn't depend on how long the value from get_string lives.
std::string text(property& p) { return p.get_string().c_str(); }

// What the parser reported.
struct report {
  // Turns the current state into one entry, "INVITE sip:b@h" for a request or "SIP/2.0 200 OK" for
  // a response. Both are read from the request object, because that is where the parser puts
  // whatever it receives. The gathered body moves into the entry and is then cleared, so the next
  // message on the same socket starts empty.
  void complete(sip_base_client_socket& s) {
    sip::request& r = s.request;
    const std::string first = s.got_request ? text(r.attributes["http_method"]) + " " + text(r.attributes["request_uri"])
                                            : text(r.attributes["http_version"]) + " " +
                                                  text(r.attributes["http_status_code"]) + " " +
                                                  text(r.attributes["http_status"]);
    messages.push_back({first, body});
    body.clear();
  }
  std::string body;
  std::vector<seen_message> messages;
  // Counts the messages begun, including one that is refused later and so never reaches the list
  // of messages.
  int first_lines = 0;
  int body_calls = 0;
  // Stays 0 until a message is refused, then holds the latest status reported.
  int bad_status = 0;
};

// Runs the stream parser without a connection: feed stands in for a read, the callbacks record
// into the report, and write keeps the outgoing bytes instead of sending them.
class tcp_recorder : public sip_tcp_client_socket, public report {
public:
  // The indirect bases are virtual, so this most derived class has to construct them itself; the
  // initialisers the classes between give for them are ignored.
  explicit tcp_recorder(base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h), sip_base_client_socket(h),
        sip_tcp_client_socket(h) {}
  // One call is one read, and an empty string is a read of no bytes. The parser gets a copy, so
  // the caller's text stays as it was whatever is done to the buffer.
  void feed(const std::string& bytes) {
    std::string copy = bytes;
    OnReceive(copy.data(), copy.size());
  }
  void on_first_line() override { ++first_lines; }
  void on_body_data(const char* bytes, std::size_t count) override {
    body.append(bytes, count);
    ++body_calls;
  }
  void on_body_complete() override { complete(*this); }
  void on_bad_message(int status, const char*) override { bad_status = status; }
  void write(const void* bytes, memsize count) override { sent.append(static_cast<const char*>(bytes), count); }
  std::string sent;
};

// The datagram counterpart of the recorder above, with the same report but no capture of writes.
class udp_recorder : public sip_udp_client_socket, public report {
public:
  explicit udp_recorder(base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), udp_socket(h), sip_base_client_socket(h), sip_udp_client_socket(h) {}
  void datagram(const std::string& bytes) {
    sockaddr_in from{};
    from.sin_port = htons(5062);
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The Windows layout the engine hands on: family 2 in the first two bytes.
    unsigned char bytes_from[16] = {};
    // With the port and address already in network order, the sixteen bytes are 02 00, then 13 C6
    // for port 5062, then 7F 00 00 01, and zeros to the end.
    bytes_from[0] = 2;
    std::memcpy(bytes_from + 2, &from.sin_port, 2);
    std::memcpy(bytes_from + 4, &from.sin_addr, 4);
    OnRawData(bytes.data(), bytes.size(), bytes_from, 16);
  }
  void on_first_line() override { ++first_lines; }
  void on_body_data(const char* bytes, std::size_t count) override {
    body.append(bytes, count);
    ++body_calls;
  }
  void on_body_complete() override { complete(*this); }
  void on_bad_message(int status, const char*) override { bad_status = status; }
};

// The handler belongs to the fixture, so it outlives the sockets a test body creates. Each call of
// make gives a fresh parser with nothing carried over from another case.
struct sip_socket_test : ::testing::Test {
  smart_pointer<tcp_recorder> make() { return smart_pointer<tcp_recorder>(adopt_new(new tcp_recorder(h))); }
  smart_pointer<udp_recorder> make_udp() { return smart_pointer<udp_recorder>(adopt_new(new udp_recorder(h))); }
  socket_handler h{nullptr};
};

TEST_F(sip_socket_test, FirstLinesFillTheReceivedMessagesAttributes) {
  auto s = make();
  // The version is already there before any byte arrives.
  EXPECT_STREQ(s->request.attributes["http_version"].get_string().c_str(), "SIP/2.0");
  // Only the first two spaces separate fields; the rest of the line, with its own space, is the
  // status text.
  s->feed("SIP/2.0 200 Very OK\r\n");
  EXPECT_TRUE(s->received_response());
  EXPECT_FALSE(s->received_request());
  EXPECT_STREQ(text(s->request_attribute("http_version")).c_str(), "SIP/2.0");
  EXPECT_STREQ(text(s->request_attribute("http_status_code")).c_str(), "200");
  EXPECT_STREQ(text(s->request_attribute("http_status")).c_str(), "Very OK");
  EXPECT_TRUE(s->keep_connection);

  struct row {
    const char* line;
    bool keep;
    bool version_1_1;
  };
  // Keeping the connection and being version 1.1 are separate results: a SIP line keeps it without
  // setting the 1.1 flag. The last row shows that a lower-case protocol name still marks a
  // response.
  const row rows[] = {
      // SIP on a stream carries the next message: the connection never becomes body.
      {"INVITE sip:x SIP/2.0", true, false},
      {"GET /x HTTP/1.1", true, true},
      {"GET /x HTTP/1.0", false, false},
      {"http/1.0 404 Not Found", false, false},
  };
  for (const row& r : rows) {
    auto q = make();
    q->feed(std::string(r.line) + "\r\n");
    EXPECT_EQ(q->keep_connection, r.keep) << r.line;
    EXPECT_EQ(q->version_1_1, r.version_1_1) << r.line;
  }
  auto r = make();
  r->feed("INVITE sip:bob@h;transport=tcp SIP/2.0\r\n");
  EXPECT_TRUE(r->received_request());
  EXPECT_STREQ(text(r->request_attribute("http_method")).c_str(), "INVITE");
  EXPECT_STREQ(text(r->request_attribute("request_uri")).c_str(), "sip:bob@h;transport=tcp");
  EXPECT_STREQ(text(r->request_attribute("http_protocol")).c_str(), "http");
  EXPECT_FALSE(r->request_attribute("https").get_bool(true));
  // A short line leaves what is missing empty.
  auto shortline = make();
  // With neither target nor version the line is still accepted, not refused.
  shortline->feed("OPTIONS\r\n");
  EXPECT_STREQ(text(shortline->request_attribute("request_uri")).c_str(), "");
  EXPECT_EQ(shortline->bad_status, 0);
}

TEST_F(sip_socket_test, HeaderLinesFollowTheProtocolsRules) {
  auto s = make();
  // The feed stops short of the empty line, so the checks below see the headers while the message
  // is still open.
  s->feed(
      "INVITE sip:b@h SIP/2.0\r\n"
      "Via: SIP/2.0/TCP p1\r\n"
      "Via: SIP/2.0/TCP p2\r\n"
      "Subject: a long\r\n"
      "  subject\r\n"
      "Cookie: a=1; b=2\r\n"
      "l: 3\r\n");
  // Both Via, in order: the answer must carry every one back.
  EXPECT_STREQ(text(s->request_header("via")).c_str(), "SIP/2.0/TCP p1, SIP/2.0/TCP p2");
  // The line break and the two leading spaces of the folded line shrink to a single space.
  EXPECT_STREQ(text(s->request_header("subject")).c_str(), "a long subject");
  // A received Cookie line fills the cookies of both request and response, and is not kept among
  // the headers.
  EXPECT_EQ(s->request.cookies.get_size(), 2);
  EXPECT_EQ(s->response.cookies.get_size(), 2);
  EXPECT_EQ(s->request.headers.find("cookie"), nullptr);
  // The one-letter name l is SIP's compact form of Content-Length, so three body bytes are
  // awaited.
  EXPECT_EQ(s->body_remaining, 3u);
  // The empty line ends the headers, abc uses up the three bytes, and the response starts right
  // behind them in the same read.
  s->feed("\r\nabcSIP/2.0 180 Ringing\r\nVia: SIP/2.0/TCP p3\r\nContent-Length: 0\r\n\r\n");
  ASSERT_EQ(s->messages.size(), 2u);
  // The headers of a message on the same connection stay until reset; one it gives again is its own.
  EXPECT_STREQ(text(s->request_header("via")).c_str(), "SIP/2.0/TCP p3");
  EXPECT_STREQ(text(s->request_header("subject")).c_str(), "a long subject");
  // The response object is the outgoing side, so a received 180 leaves its status code empty.
  EXPECT_STREQ(text(s->response_attribute("http_status_code")).c_str(), "");
  s->reset();
  EXPECT_EQ(s->request.headers.get_count(), 0);
  EXPECT_TRUE(s->expect_first_line && s->in_header && !s->received_response());
}

TEST_F(sip_socket_test, MessagesArriveWholeWhateverTheReadBoundaries) {
  // The stream mixes the framings: a body of five bytes counting its line end, a stray empty line
  // between messages, a chunk of hex 1a, that is 26 letters, with an extension to ignore, a
  // trailer after the last chunk, and a message whose lines end in a bare LF.
  const std::string stream =
      "INVITE sip:b@h SIP/2.0\r\nContent-Type: application/sdp\r\nContent-Length: 5\r\n\r\nv=0\r\n"
      "\r\n"
      "SIP/2.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n1a;ext=1\r\nABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n0\r\n"
      "X-Sum: 1\r\n\r\n"
      "OPTIONS sip:h SIP/2.0\r\nContent-Length: 0\r\n\r\n"
      "MESSAGE sip:h SIP/2.0\nContent-Length: 2\n\nhi";
  const std::vector<seen_message> expected = {
      {"INVITE sip:b@h", "v=0\r\n"},
      {"SIP/2.0 200 OK", "abcdABCDEFGHIJKLMNOPQRSTUVWXYZ"},
      {"OPTIONS sip:h", ""},
      {"MESSAGE sip:h", "hi"},
  };
  // Both ends are included, so the first and last rounds feed an empty read. The offsets between
  // cut through line ends, chunk sizes and bodies alike.
  for (std::size_t split = 0; split <= stream.size(); ++split) {
    auto s = make();
    s->feed(stream.substr(0, split));
    s->feed(stream.substr(split));
    ASSERT_EQ(s->messages, expected) << "split at " << split;
    EXPECT_EQ(s->bad_status, 0);
  }
  auto bytewise = make();
  for (const char c : stream) bytewise->feed(std::string(1, c));
  EXPECT_EQ(bytewise->messages, expected);
  // Four messages give four first lines; the stray empty line is not taken for one.
  EXPECT_EQ(bytewise->first_lines, 4);
  // Unsplit, each chunk is one piece of body.
  auto whole = make();
  whole->feed("SIP/2.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n0\r\n\r\n");
  // The closing chunk of size zero makes no body call of its own.
  EXPECT_EQ(whole->body_calls, 1);
  ASSERT_EQ(whole->messages.size(), 1u);
  EXPECT_TRUE(whole->LineProtocol() && whole->expect_first_line);
}

TEST_F(sip_socket_test, ABodyAndTheNextMessageInOneLargeRead) {
  // More left over after the first body than the engine's largest read.
  const std::string big(20000, 'x');
  // The first body is the single character 1, so the M straight after it must already open the
  // next first line. The last message gives no length and is complete, with an empty body, at its
  // empty line.
  const std::string stream = "MESSAGE sip:a SIP/2.0\r\nContent-Length: 1\r\n\r\n1MESSAGE sip:b SIP/2.0\r\nContent-Length: " +
                             std::to_string(big.size()) + "\r\n\r\n" + big + "OPTIONS sip:c SIP/2.0\r\n\r\n";
  auto s = make();
  s->feed(stream);
  const std::vector<seen_message> expected = {{"MESSAGE sip:a", "1"}, {"MESSAGE sip:b", big}, {"OPTIONS sip:c", ""}};
  EXPECT_EQ(s->messages, expected);
  // Many small messages in one read.
  std::string many;
  for (int i = 0; i < 2000; ++i) many += "MESSAGE sip:m SIP/2.0\r\nContent-Length: 1\r\n\r\nz";
  auto m = make();
  // All 2000 messages have to come out of this one call, since no further read follows to push a
  // leftover through.
  m->feed(many);
  EXPECT_EQ(m->messages.size(), 2000u);
}

TEST_F(sip_socket_test, BadFramingAndOverlongInputAreRefused) {
  struct row {
    std::string bytes;
    int status;
  };
  const std::string head = "INVITE sip:b@h SIP/2.0\r\n";
  // Status 400 stands for malformed framing and 413 for a size that is too large; hex 100001 is
  // 1048577, one byte over a mebibyte. Two different lengths, or a length beside chunked, leave
  // the end of the body in doubt and are refused. The 5000 digits have no line end, so the parser
  // must give up without waiting for one.
  const row rows[] = {
      {head + "Content-Length: -1\r\n", 400},
      {head + "Content-Length: 12x\r\n", 400},
      {head + "Content-Length: 99999999999\r\n", 413},
      {head + "Content-Length: 2000000\r\n", 413},
      {head + "Content-Length: 3\r\nContent-Length: 4\r\n", 400},
      {head + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
      {head + "Bad Name: x\r\n", 400},
      {head + " folded first\r\n", 400},
      {head + "X: " + std::string(9000, 'a') + "\r\n", 400},
      {head + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
      {head + "Transfer-Encoding: chunked\r\n\r\n" + std::string(5000, '1'), 400},
      {head + "Transfer-Encoding: chunked\r\n\r\n2\r\nabX", 400},
      {head + "Transfer-Encoding: chunked\r\n\r\n100001\r\n", 413},
  };
  for (const row& r : rows) {
    auto s = make();
    s->feed(r.bytes);
    EXPECT_EQ(s->bad_status, r.status) << r.bytes.substr(0, 120);
    // After bad framing nobody can tell where the next message starts, so the stream is closed as
    // well.
    EXPECT_TRUE(s->CloseAndDelete());
    EXPECT_TRUE(s->messages.empty());
  }
  std::string many = head;
  // Each name is different, so joining repeated headers cannot lower the count.
  for (int i = 0; i < 101; ++i) many += "X-" + std::to_string(i) + ": 1\r\n";
  auto s = make();
  s->feed(many);
  EXPECT_EQ(s->bad_status, 400);
  // A refused message delivers nothing more.
  auto after = make();
  after->feed(head + "Content-Length: x\r\n\r\nINVITE sip:c SIP/2.0\r\n\r\n");
  // The one first line is that of the refused message; the INVITE behind it is never begun.
  EXPECT_EQ(after->first_lines, 1);
}

TEST_F(sip_socket_test, ChunkLinesEndInLfOrCrLfAndHoldNoOtherCrOrNul) {
  const std::string head = "SIP/2.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  auto lf = make();
  // LF and CR LF are mixed within one message, and the trailer T stays out of the body.
  lf->feed(head + "3\nabc\n0\r\nT: 1\n\n");
  ASSERT_EQ(lf->messages.size(), 1u);
  EXPECT_EQ(lf->messages[0].body, "abc");
  // A reader that ends lines at a CR would frame these bodies differently.
  for (const std::string& body : {std::string("3;x\ry\r\nabc\r\n0\r\n\r\n"), std::string("3\r\r\nabc\r\n0\r\n\r\n"),
                                  std::string("0\r\nT: a\rb\r\n\r\n"), std::string("3;\0\r\nabc\r\n0\r\n\r\n", 15)}) {
    auto s = make();
    // The case with a NUL is built with its length of 15, because a string made from the literal
    // alone would stop at the NUL.
    s->feed(head + body);
    EXPECT_EQ(s->bad_status, 400) << body;
    EXPECT_TRUE(s->messages.empty()) << body;
  }
}

TEST_F(sip_socket_test, AConnectionThatIsNotKeptHasItsRestAsBody) {
  auto s = make();
  s->feed("HTTP/1.0 200 OK\r\n\r\nall of ");
  s->feed("it");
  // Ended at the empty line, then everything is body.
  ASSERT_EQ(s->messages.size(), 1u);
  // Completion came at the empty line and cleared the recorder's body, so this text gathered
  // afterwards and belongs to no listed message.
  EXPECT_EQ(s->body, "all of it");
  auto l = make();
  l->feed("HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabcdef");
  ASSERT_EQ(l->messages.size(), 1u);
  // A given length still bounds the body on such a connection: of abcdef only abc is the
  // message's.
  EXPECT_EQ(l->messages[0].body, "abc");
  EXPECT_EQ(l->body_remaining, 0u);
}

TEST_F(sip_socket_test, EveryDatagramIsOneWholeMessage) {
  auto u = make_udp();
  // Without a length, the end of the datagram ends the body.
  u->datagram("OPTIONS sip:h SIP/2.0\r\nVia: SIP/2.0/UDP a\r\n\r\nbody to the end");
  // With a length of 2 the body is ok, and the surplus is dropped rather than read as another
  // message.
  u->datagram("SIP/2.0 200 OK\r\nContent-Length: 2\r\n\r\nokEXTRA");
  // A datagram of empty lines alone counts neither as a message nor as an error.
  u->datagram("\r\n\r\n");
  const std::vector<seen_message> expected = {{"OPTIONS sip:h", "body to the end"}, {"SIP/2.0 200 OK", "ok"}};
  EXPECT_EQ(u->messages, expected);
  EXPECT_EQ(u->bad_status, 0);
  EXPECT_STREQ(text(u->request_attribute("remote_addr")).c_str(), "127.0.0.1");
  EXPECT_EQ(u->sender().port(), 5062);

  struct row {
    std::string bytes;
    int status;
  };
  // Nothing more can follow in a datagram, so what a stream would wait for is an error here: five
  // of ten body bytes, headers without their empty line, two of five chunk bytes.
  const row rows[] = {
      {"INVITE sip:b SIP/2.0\r\nContent-Length: 10\r\n\r\nshort", 400},
      {"INVITE sip:b SIP/2.0\r\nVia: x\r\n", 400},
      {"INVITE sip:b SIP/2.0\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", 400},
  };
  for (const row& r : rows) {
    auto v = make_udp();
    v->datagram(r.bytes);
    EXPECT_EQ(v->bad_status, r.status) << r.bytes;
    EXPECT_TRUE(v->messages.empty());
    // The socket stays and takes the next datagram.
    EXPECT_FALSE(v->CloseAndDelete());
    v->datagram("ACK sip:b SIP/2.0\r\nContent-Length: 0\r\n\r\n");
    // Nothing of the half-read message may linger, or this ACK would be taken as its continuation.
    EXPECT_EQ(v->messages.size(), 1u) << r.bytes;
  }
}

TEST_F(sip_socket_test, WritersSendOneWholeMessageFromTheOutgoingHeaders) {
  auto s = make();
  // The request line and body come from the request object, but the headers sent are those of the
  // response object, which is the outgoing side.
  s->request_attribute("http_method") = "OPTIONS";
  s->request_attribute("request_uri") = "sip:h";
  s->response_header("Via") = "SIP/2.0/TCP a;branch=z9hG4bK1";
  // Reading a missing header adds it without a value, and the writer has to leave such an entry
  // out.
  s->response_header("Subject");  // read, never given a value
  // Written as it is, this value would start a header line of its own, so the whole header is left
  // out.
  s->response_header("X-Bad") = "a\r\nInjected: 1";
  s->request.body.write("v=0", 3);
  s->write_request();
  // The writer adds the Content-Length itself, from the three bytes of the body.
  EXPECT_EQ(s->sent, "OPTIONS sip:h SIP/2.0\r\nVia: SIP/2.0/TCP a;branch=z9hG4bK1\r\nContent-Length: 3\r\n\r\nv=0");

  auto r = make();
  r->response_attribute("http_version") = "SIP/2.0";
  r->response_attribute("http_status_code") = "486";
  r->response_attribute("http_status") = "Busy Here";
  // Stored under the lower-case name, this length goes out as it is and no second one is added.
  r->response.set_content_length(0);
  r->write_response();
  EXPECT_EQ(r->sent, "SIP/2.0 486 Busy Here\r\ncontent-length: 0\r\n\r\n");

  auto bad = make();
  bad->request_attribute("http_method") = "OPTIONS";
  bad->request_attribute("request_uri") = "sip:h SIP/2.0\r\nVia: forged\r\n\r\nOPTIONS sip:x";
  bad->write_request();
  // A bad header can be left out, but a request line cannot, so nothing at all is sent.
  EXPECT_EQ(bad->sent, "");
}

TEST_F(sip_socket_test, SplitUrlTakesProtocolHostPortPathAndFile) {
  struct row {
    const char* url;
    const char* protocol;
    const char* host;
    std::uint16_t port;
    const char* path;
    const char* file;
    bool tls;
  };
  // A missing port becomes 443 or 80 by protocol, and 99999, beyond sixteen bits, becomes 0. The
  // protocol keeps its colon and letter case, an absent path reads as a slash, and the file is the
  // last named part, so /dir/ gives dir.
  const row rows[] = {
      {"https://h:8443/a/b.txt", "https:", "h", 8443, "/a/b.txt", "b.txt", true},
      {"HTTPS://h/", "HTTPS:", "h", 443, "/", "", true},
      {"http://h.example/dir/", "http:", "h.example", 80, "/dir/", "dir", false},
      {"http://h:99999/x", "http:", "h", 0, "/x", "x", false},
      {"http://h", "http:", "h", 80, "/", "", false},
  };
  for (const row& r : rows) {
    auto s = make();
    string protocol, host, path, file;
    // No row expects port 1, so a call that left the port unset would show.
    std::uint16_t port = 1;
    s->split_url(r.url, protocol, host, port, path, file);
    EXPECT_STREQ(protocol.c_str(), r.protocol) << r.url;
    EXPECT_STREQ(host.c_str(), r.host) << r.url;
    EXPECT_EQ(port, r.port) << r.url;
    EXPECT_STREQ(path.c_str(), r.path) << r.url;
    EXPECT_STREQ(file.c_str(), r.file) << r.url;
    // The call also switches the socket's own TLS state by protocol, which is why every row takes
    // a fresh socket.
    EXPECT_EQ(s->IsSSL(), r.tls) << r.url;
  }
}

TEST(SipServer, ItsThreadRunsAndEndsAtOnce) {
  smart_pointer<sip_server> server(adopt_new(new sip_server(nullptr)));
  EXPECT_STREQ(server->m_name.c_str(), "");
  // Called directly, the body runs on the test's own thread and returns; the real thread starts
  // only below.
  EXPECT_EQ(server->run(), 0);
  int32 error = -1;
  // Asserted, because waiting makes sense only for a thread that has started.
  ASSERT_TRUE(server->begin_synch(&error));
  // The wait is limited, so a thread that never ended would fail the test instead of hanging it.
  EXPECT_EQ(server->wait(bound).code(), 0);
  EXPECT_TRUE(server->has_ended());
}

}  // namespace sip_socket_fixture
