// The HTTP message parser fed byte streams directly: first lines, header rules, bodies by length
// and chunked (split at every offset), pipelining, and refusal of bad lengths and lines; and the
// request and response writers.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "net/http/http_socket.h"
#include "net/sockets/socket_handler.h"

namespace http_socket_fixture {

using namespace sockets;

// Stands in for a connection: the tests push bytes in through feed(), and the overrides keep what
// the parser reports. body gathers the bytes of the message still being read, and on_data_complete
// moves them into bodies. Text left in body after a feed therefore belongs to a message that has
// not ended.
class recorder : public http_socket {
public:
  // http_socket is the one direct base. The others named here are virtual bases, which C++ has the
  // most derived class construct, so a further class derived from recorder would have to repeat
  // this list.
  explicit recorder(base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h), http_socket(h) {}
  // The parser gets a writable copy, so the caller's string stays as it was. The added NUL lies
  // one past the count handed on: it can be read there but is no part of the message.
  void feed(const std::string& bytes) {
    std::string copy = bytes;
    copy.push_back('\0');
    OnReceive(copy.data(), bytes.size());
  }
  void on_data(const char* bytes, std::size_t count) override { body.append(bytes, count); }
  // The body and the URI are copied out before reset() is called, and body is cleared so that the
  // next pipelined message starts empty. A response is not reset here, which leaves its fields for
  // the tests to read.
  void on_data_complete() override {
    bodies.push_back(body);
    uris.emplace_back(request.request_uri.c_str());
    body.clear();
    // As a server does once it has answered.
    if (is_request && body_remaining == 0 && !chunked) reset();
  }
  // 0 means that nothing was refused; a later refusal overwrites an earlier one.
  void on_bad_message(int status, const char*) override { bad_status = status; }
  // Output is gathered here instead of going to a descriptor, so the writers can be tested without
  // a connection. Several writes for one message join into one string.
  void write(const void* bytes, memsize count) override { sent.append(static_cast<const char*>(bytes), count); }
  std::string body;
  std::vector<std::string> bodies;
  std::vector<std::string> uris;
  std::string sent;
  int bad_status = 0;
};

struct http_socket_test : ::testing::Test {
  // The handler is a member of the fixture and outlives the sockets, which are locals of each test
  // body. No socket is added to it, so bytes arrive only through feed().
  smart_pointer<recorder> make() { return smart_pointer<recorder>(adopt_new(new recorder(h))); }
  socket_handler h{nullptr};
};

TEST_F(http_socket_test, FirstLinesFillRequestAndResponseAttributes) {
  auto s = make();
  // %2520 becomes %20 and not a blank, which a second decoding would give; %2B becomes "+", while
  // %41 after the "?" is not turned into A.
  s->feed("GET /a%2520b%2Bc+d?x=%41&y HTTP/1.1\r\n");
  // Decoded once, "+" kept, the query untouched.
  EXPECT_STREQ(s->request.request_uri.c_str(), "/a%20b+c+d?x=%41&y");
  // No header has been fed yet, so keep_alive is here the default that version 1.1 brings.
  EXPECT_TRUE(s->version_1_1 && s->keep_alive && s->is_request);
  EXPECT_TRUE(s->request.method == id("get"));

  auto r = make();
  // Only the first blank after the code separates fields: the reason "Not Found" keeps its own
  // blank.
  r->feed("HTTP/1.1 404 Not Found\r\n");
  EXPECT_TRUE(r->is_response);
  EXPECT_STREQ(r->response.attributes["http_status_code"].get_string().c_str(), "404");
  EXPECT_STREQ(r->response.attributes["http_status"].get_string().c_str(), "Not Found");

  auto five = make();
  // The slash directly after HTTP makes this a response, even with no version digits. In the next
  // case a blank follows HTTP, so it is taken as a method name and the line is a request.
  five->feed("HTTP/ 200 OK\r\n");
  EXPECT_TRUE(five->is_response);
  auto four = make();
  four->feed("HTTP /x HTTP/1.0\r\n");
  EXPECT_TRUE(four->is_request && four->request.method == id("http"));
}

TEST_F(http_socket_test, ConnectionAndHeaderRules) {
  struct row {
    const char* head;
    bool keep_alive;
    bool chunked;
    std::int64_t length;
  };
  // Without a Connection header, version 1.0 closes and 1.1 stays open. The header overrides
  // either default, its words count in any letter case, and keep-alive is found within a list.
  // Blanks around a length are dropped.
  const row rows[] = {
      {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n", true, false, 0},
      {"GET / HTTP/1.1\r\nHost: h\r\nConnection: Close\r\n", false, false, 0},
      {"GET / HTTP/1.1\r\nHost: h\r\nConnection: keep-alive, Upgrade\r\n", true, false, 0},
      {"GET / HTTP/1.0\r\n", false, false, 0},
      {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length:   12  \r\n", true, false, 12},
      {"POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: Chunked\r\n", true, true, 0},
  };
  for (const row& r : rows) {
    auto s = make();
    // The empty line that ends the head is added here. No body follows, so the row with length 12
    // must still show all 12 bytes as remaining.
    s->feed(std::string(r.head) + "\r\n");
    EXPECT_EQ(s->keep_alive, r.keep_alive) << r.head;
    EXPECT_EQ(s->chunked, r.chunked) << r.head;
    EXPECT_EQ(s->body_remaining, r.length) << r.head;
    EXPECT_EQ(s->bad_status, 0) << r.head;
  }
  auto s = make();
  // This head has no closing empty line, so the message is not complete and the recorder does not
  // reset it before the checks. The header with nothing but a blank for its value must still be
  // stored, under its lower-case name.
  s->feed("GET / HTTP/1.1\r\nX-Thing: \r\nHost: h:81\r\nCookie: a=1; b=2\r\n");
  EXPECT_TRUE(s->request.headers.find("x-thing") != nullptr);
  EXPECT_STREQ(s->request.request_host.c_str(), "h:81");
  EXPECT_EQ(s->request.cookies.get_size(), 2);
  // A response's line without a colon is still taken as a field of that name.
  auto r = make();
  r->feed("HTTP/1.1 200 OK\r\nX-Thing\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(r->bad_status, 0);
  EXPECT_TRUE(r->request.headers.find("x-thing") != nullptr);
}

TEST_F(http_socket_test, BodiesArriveWholeWhateverTheReadBoundaries) {
  struct row {
    std::string stream;
    std::vector<std::string> bodies;
  };
  // Chunk sizes are hexadecimal: "a" announces the ten bytes 0123456789, and the ";name=v" after
  // it does not reach the body. A request without a body still adds one empty entry to the
  // expected list.
  const row rows[] = {
      {"POST /1 HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nhelloPOST /2 HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\n\r\nok",
       {"hello", "ok"}},
      {"POST /c HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\na;name=v\r\n0123456789\r\n0\r\n\r\n",
       {"hello0123456789"}},
      // Trailer fields are read to their empty line; the next request follows.
      {"POST /t HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\nX-Sum: 1\r\nX-More: 2\r\n\r\n"
       "GET /next HTTP/1.1\r\nHost: h\r\n\r\n",
       {"abc", ""}},
      {"GET /a HTTP/1.1\r\nHost: h\r\n\r\nGET /b HTTP/1.1\r\nHost: h\r\n\r\n", {"", ""}},
  };
  for (const row& r : rows) {
    // Both parts hold at least one byte. The cut falls in turn inside the first line, between a CR
    // and its LF, within a chunk size and within a body, so parser state has to survive between
    // reads at each of these places.
    for (std::size_t split = 1; split < r.stream.size(); ++split) {
      auto s = make();
      s->feed(r.stream.substr(0, split));
      s->feed(r.stream.substr(split));
      // The assertion stops at the first bad split, as one fault would otherwise be reported for
      // hundreds of offsets.
      ASSERT_EQ(s->bodies, r.bodies) << "split at " << split << " of " << r.stream;
      EXPECT_EQ(s->bad_status, 0);
    }
    // And one byte at a time.
    auto s = make();
    for (const char c : r.stream) s->feed(std::string(1, c));
    EXPECT_EQ(s->bodies, r.bodies);
  }
  auto s = make();
  s->feed(rows[0].stream);
  // Fed in one piece, the second request begins right after the five bytes of "hello"; a
  // miscounted body would spoil the second URI.
  EXPECT_EQ(s->uris, (std::vector<std::string>{"/1", "/2"}));
}

TEST_F(http_socket_test, BadLengthsChunkLinesAndOversizedHeadersAreRefused) {
  struct row {
    std::string stream;
    int status;
  };
  // 101 fields, X-0 to X-100, with no empty line after them: the refusal has to come while the
  // head is still being read.
  const std::string many_headers = [] {
    std::string s = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < 101; ++i) s += "X-" + std::to_string(i) + ": v\r\n";
    return s;
  }();
  // The 20-digit length exceeds a signed 64-bit number, whose largest value has 19 digits. The
  // chunk size of 1 and fifteen zeros is 2^60, which would fit but is refused as well. The row
  // with a NUL passes its length, 16 + 8 + 2 = 26, because a string built from the bare literal
  // would stop at the NUL. A list ending in chunked that also names gzip gets 501 instead of 400.
  const row rows[] = {
      {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nContent-Length: 12abc\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n-5\r\n", 400},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1000000000000000\r\n", 400},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcXY", 400},
      {"GET /a%zz HTTP/1.1\r\n", 400},
      {"GET /a%00b HTTP/1.1\r\n", 400},
      {"GET / HTTP/1.1\r\nBad Name: v\r\n", 400},
      {"GET / HTTP/1.1\r\nName : v\r\n", 400},
      {many_headers, 400},
      // Framings two parsers may read two ways (RFC 9112 sections 2.2, 6.1 and 6.3): a bare CR
      // ending a header line, a bare LF in a request, a NUL, a coding list that does not end in
      // chunked or names it twice, codings repeated in two lines, a length beside a coding, a
      // length given twice, and chunk lines without their CR.
      {"POST / HTTP/1.1\r\nX: a\rContent-Length: 3\r\n\r\nabc", 400},
      {"POST / HTTP/1.1\rContent-Length: 3\r\n\r\nabc", 400},
      {"POST / HTTP/1.1\nContent-Length: 3\n\nabc", 400},
      {"POST / HTTP/1.1\r\nX: a\nContent-Length: 3\r\n\r\nabc", 400},
      {"POST / HTTP/1.1\r\nX: a\n\rContent-Length: 3\r\n\r\nabc", 400},
      {std::string("GET / HTTP/1.1\r\nX: a\0b\r\n\r\n", 26), 400},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked, identity\r\n\r\n0\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: xchunked\r\n\r\n0\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked, gzip\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked, chunked\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\nContent-Length: 3\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\nabc", 400},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", 501},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\nabc\r\n0\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\n0\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3;x\ry\r\nabc\r\n0\r\n\r\n", 400},
      // A request line of more or other than three fields.
      {"GET / HTTP/1.1 x\r\n\r\n", 400},
      {"GET / HTTP/1.1x\r\n\r\n", 400},
      {"GET / http/1.1\r\n\r\n", 400},
  };
  for (const row& r : rows) {
    auto s = make();
    s->feed(r.stream);
    EXPECT_EQ(s->bad_status, r.status) << r.stream;
    // Completion is what must not happen. In the row ending in abcXY the three data bytes come
    // before the fault, so body itself is not checked.
    EXPECT_TRUE(s->bodies.empty()) << r.stream;
  }
  auto capped = make();
  capped->message_limits.max_body_size = 4;
  // The announced 5 exceeds the cap of 4, so the refusal comes at the end of the head, before a
  // byte of the body is sent.
  capped->feed("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\n");
  EXPECT_EQ(capped->bad_status, 413);
  auto chunked_cap = make();
  chunked_cap->message_limits.max_body_size = 4;
  // Each chunk of 3 is within the cap, but 3 + 3 = 6 is not: the sum counts, and the second size
  // line is refused before its data arrives.
  chunked_cap->feed("POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n3\r\n");
  EXPECT_EQ(chunked_cap->bad_status, 413);
}

TEST_F(http_socket_test, ResponsesMayEndLinesInLfAloneButNeverInABareCr) {
  struct row {
    std::string stream;
    bool refused;
    std::string body;
  };
  // Two equal lengths are accepted here, though the same pair in a request is refused in the test
  // above. A bare CR, or a length beside a coding, is refused in both directions.
  const row rows[] = {
      {"HTTP/1.1 200 OK\nContent-Length: 2\n\nok", false, "ok"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\nok\n0\n\n", false, "ok"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nok", false, "ok"},
      {"HTTP/1.1 200 OK\r\nX: a\rContent-Length: 2\r\n\r\nok", true, ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n", true, ""},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n", true, ""},
  };
  for (const row& r : rows) {
    auto s = make();
    s->feed(r.stream);
    EXPECT_EQ(s->bad_status != 0, r.refused) << r.stream;
    EXPECT_EQ(s->bodies.empty() ? std::string() : s->bodies[0], r.body) << r.stream;
  }
}

TEST_F(http_socket_test, OnlyAThreeDigitStatusMakesAnAnswerWithoutBody) {
  // Read as 204 or 304, a status with a sign, a leading zero or stray bytes would make the bytes
  // after the head the next answer; it is no status, and its body runs to the close.
  for (const char* status : {"204x", "+204", "0204", "304;"}) {
    auto s = make();
    s->feed(std::string("HTTP/1.1 ") + status + " X\r\nConnection: close\r\n\r\nabc");
    // -1 stands for a body of unknown length that runs to the close. "abc" is then still in body,
    // because on_data_complete, which would have cleared it, has not been called.
    EXPECT_EQ(s->body_remaining, -1) << status;
    EXPECT_EQ(s->body, "abc") << status;
  }
  auto s = make();
  // The contrast: a true 204 is complete with its head, although the connection has not closed.
  s->feed("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(s->bodies.size(), 1u);
}

TEST_F(http_socket_test, InterimNoContentAndNotModifiedAnswersEndWithTheirHeadWhateverFramingTheyName) {
  // A length or a chunked coding on these frames nothing: the bytes after the head are no body.
  for (const char* head : {"HTTP/1.1 100 Continue\r\nTransfer-Encoding: chunked\r\n\r\n",
                           "HTTP/1.1 103 Early Hints\r\nContent-Length: 5\r\n\r\n",
                           "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n",
                           "HTTP/1.1 304 Not Modified\r\nTransfer-Encoding: gzip, chunked\r\n\r\n",
                           "HTTP/1.1 304 Not Modified\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n"}) {
    auto s = make();
    // These bytes would show under either framing: read as chunks they give "hello", and read by a
    // length of 5 they give "5", CR, LF, "he".
    s->feed(std::string(head) + "5\r\nhello\r\n0\r\n\r\n");
    EXPECT_EQ(s->bad_status, 0) << head;
    // This has to stop the test on failure, since the next line reads bodies[0].
    ASSERT_EQ(s->bodies.size(), 1u) << head;
    EXPECT_EQ(s->bodies[0], "") << head;
    EXPECT_EQ(s->body, "") << head;
  }
}

TEST_F(http_socket_test, NothingAfterTheLastRequestOfAClosingConnectionIsReadHoweverTheReadsFall) {
  // A body then more bytes on a connection that closes after its answer: the same one request
  // whether the rest comes in the same read, a later one, or byte by byte.
  const std::string stream =
      "POST /a HTTP/1.1\r\nHost: h\r\nConnection: close\r\nContent-Length: 3\r\n\r\nabcGET /b HTTP/1.1\r\nHost: h\r\n\r\n";
  const std::string chunked = "POST /a HTTP/1.1\r\nHost: h\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n"
                              "3\r\nabc\r\n0\r\n\r\nGET /b HTTP/1.1\r\nHost: h\r\n\r\n";
  for (const std::string& text : {stream, chunked}) {
    for (std::size_t split = 1; split < text.size(); ++split) {
      auto s = make();
      s->feed(text.substr(0, split));
      s->feed(text.substr(split));
      // If the second request were read, "/b" would be a second entry. The cut also falls exactly
      // after the first message, so the rest arrives in a read of its own, when the recorder has
      // already handled the completion.
      ASSERT_EQ(s->uris, std::vector<std::string>{"/a"}) << "split at " << split << " of " << text;
    }
    auto s = make();
    for (const char c : text) s->feed(std::string(1, c));
    EXPECT_EQ(s->uris, std::vector<std::string>{"/a"});
  }
}

TEST_F(http_socket_test, WritersKeepTheHostRuleAndNeverSplitAMessage) {
  auto s = make();
  s->request.attributes["http_method"] = "GET";
  s->request.attributes["request_uri"] = "/x";
  s->request.headers["host"] = "h";
  s->request.headers["accept"] = "  */*  ";
  s->request.headers["x-evil"] = "a\r\nInjected: 1";
  s->request.headers["x-empty"] = "  ";
  // The port is appended to the host, giving h:8443, and Host is written ahead of the other
  // fields.
  s->connect_port = 8443;
  s->send_request();
  EXPECT_EQ(s->sent, "GET /x HTTP/1.1\r\nHost: h:8443\r\naccept: */*\r\n\r\n");

  auto r = make();
  r->response.attributes["http_version"] = "HTTP/1.1";
  r->response.attributes["http_status_code"] = "304";
  r->response.attributes["http_status"] = "Not Modified";
  // A 304 has no body, so both this length and the five bytes written below must be missing from
  // the output, while the cookie is still sent.
  r->response.headers["content-length"] = 5;
  const char body[] = "hello";
  r->response.body.write(body, 5);
  r->response.cookies.set_cookie("a", "1", 0, "/", "", false);
  r->send_response();
  EXPECT_EQ(r->sent, "HTTP/1.1 304 Not Modified\r\nset-cookie: a=1; path=/\r\n\r\n");

  auto w = make();
  w->response.attributes["http_version"] = "HTTP/1.1";
  w->response.attributes["http_status_code"] = "200";
  w->response.attributes["http_status"] = "OK";
  w->response.headers["host"] = "h";
  w->send_response();
  // No length was set, yet a 200 with an empty body states content-length: 0, so that the reader
  // knows where the answer ends. Host keeps its capital and first place in a response too.
  EXPECT_EQ(w->sent, "HTTP/1.1 200 OK\r\nHost: h\r\ncontent-length: 0\r\n\r\n");

  string protocol, host, path, last;
  std::uint16_t port = 0;
  auto u = make();
  // The path keeps its closing slash, while last is the final named segment, "b", without it.
  // Splitting an https URL also changes the socket: IsSSL() is true afterwards.
  u->split_url("https://example.org:8443/a/b/", protocol, host, port, path, last);
  EXPECT_STREQ(host.c_str(), "example.org");
  EXPECT_EQ(port, 8443);
  EXPECT_STREQ(path.c_str(), "/a/b/");
  EXPECT_STREQ(last.c_str(), "b");
  EXPECT_TRUE(u->IsSSL());
}

TEST_F(http_socket_test, CopyConnectionInfoMovesTheDescriptorAndConnectionFlags) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  auto source = make();
  source->SetSocket(pair[0]);
  source->SetConnected(true);
  source->EnableSSL(true);
  source->connect_host = "origin.example";
  auto taker = make();
  // The descriptor moves and is not shared: source is left with INVALID_SOCKET, so two sockets
  // never hold the same descriptor.
  taker->CopyConnectionInfo(*source);
  EXPECT_EQ(taker->GetSocket(), pair[0]);
  EXPECT_EQ(source->GetSocket(), winsock::INVALID_SOCKET);
  EXPECT_TRUE(taker->IsConnected() && taker->IsSSL());
  EXPECT_STREQ(taker->connect_host.c_str(), "origin.example");
  // Only the peer end is closed here, as no socket object was given it; pair[0] now belongs to
  // taker.
  close(pair[1]);
}

}  // namespace http_socket_fixture
