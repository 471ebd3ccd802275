// The TCP socket through a SOCKS4 server started by the test: granted, refused, an unknown
// answer, a reply split across reads with data right behind it, and the request's limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/address.h"
#include "net/sockets/socket_handler.h"
#include "net/sockets/socket_log.h"
#include "net/sockets/socks4.h"
#include "net/sockets/tcp_socket.h"
#include "peer.h"

namespace {

using namespace sockets;

class proxied_client : public tcp_socket {
public:
  explicit proxied_client(base_socket_handler& h) : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h) {
    SetLineProtocol(true);
  }
  void OnConnect() override { ++connects; }
  void OnConnectFailed() override { ++failures; }
  void OnLine(const string& line) override { lines.emplace_back(line.c_str()); }
  std::vector<std::string> lines;
  int connects = 0, failures = 0;
};

struct proxied {
  net_test::python_peer echo{net_test::echo_server_script()};
  net_test::python_peer proxy{net_test::socks4_server_script()};
  socket_handler handler{nullptr};

  smart_pointer<proxied_client> connect(const char* userid) {
    handler.set_socks4_host(0x0100007Fu);  // 127.0.0.1 in network order
    handler.set_socks4_port(static_cast<std::uint16_t>(proxy.port()));
    handler.set_socks4_userid(userid);
    smart_pointer<proxied_client> c(adopt_new(new proxied_client(handler)));
    if (c->open(net_test::loopback(echo.port()))) handler.add(c.get());
    return c;
  }
  template <class Done>
  void run(Done done) {
    for (int i = 0; i < 400 && !done(); ++i) handler.select(0, 20000);
  }
};

TEST(Socks4, AGrantedConnectionCarriesWhatWasWrittenBeforeTheGrant) {
  proxied p;
  ASSERT_GT(p.echo.port(), 0);
  ASSERT_GT(p.proxy.port(), 0);
  smart_pointer<proxied_client> c = p.connect("tester");
  c->write("first\n", 6);
  p.run([&] { return !c->lines.empty(); });
  c->write("second\n", 7);
  p.run([&] { return c->lines.size() >= 2; });
  EXPECT_EQ(c->lines, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(c->connects, 1);
  EXPECT_FALSE(c->IsSocks4());
}

TEST(Socks4, RefusedAndUnknownAnswersCloseTheSocket) {
  struct row {
    const char* userid;
    int failures;
  };
  for (const row r : {row{"refuse", 1}, row{"junk", 0}}) {
    proxied p;
    smart_pointer<proxied_client> c = p.connect(r.userid);
    p.run([&] { return p.handler.get_count() == 0; });
    EXPECT_EQ(p.handler.get_count(), 0) << r.userid;
    EXPECT_EQ(c->connects, 0) << r.userid;
    EXPECT_EQ(c->failures, r.failures) << r.userid;
  }
}

TEST(Socks4, ASplitReplyIsTakenOffBeforeTheLinesBehindIt) {
  proxied p;
  smart_pointer<proxied_client> c = p.connect("split");
  p.run([&] { return !c->lines.empty(); });
  EXPECT_EQ(c->lines, (std::vector<std::string>{"via proxy"}));
  EXPECT_EQ(c->connects, 1);
}

TEST(Socks4, TheRequestNamesTheDestinationAndRefusesWhatItCannotCarry) {
  const std::string request = socks4_connect_request(net_test::loopback(0x1F90), "me");
  EXPECT_EQ(request, std::string("\x04\x01\x1F\x90\x7F\x00\x00\x01me\x00", 11));
  EXPECT_EQ(socks4_connect_request(net_test::loopback(80), std::string(991, 'u')).size(), 9u + 991u);
  EXPECT_TRUE(socks4_connect_request(net_test::loopback(80), std::string(992, 'u')).empty());
  EXPECT_TRUE(socks4_connect_request(net_test::loopback(80), std::string("a\0b", 3)).empty());
  unsigned char v6[28] = {23};
  EXPECT_TRUE(socks4_connect_request(::net::address(v6, 28), "me").empty());
}

TEST(Socks4, TheReplyParserTakesEightBytesInAnyPieces) {
  socks4_reply_parser parser;
  const char reply[] = {0, 90, 0, 80, 1, 2, 3, 4, 'x', 'y'};
  EXPECT_EQ(parser.feed(reply, 1), 1u);
  EXPECT_EQ(parser.state(), 1);
  EXPECT_EQ(parser.feed(reply + 1, 2), 2u);
  EXPECT_EQ(parser.state(), 2);
  EXPECT_FALSE(parser.complete());
  EXPECT_EQ(parser.feed(reply + 3, 7), 5u);
  EXPECT_TRUE(parser.granted());
  EXPECT_EQ(parser.feed(reply + 8, 2), 0u);
}

}  // namespace
