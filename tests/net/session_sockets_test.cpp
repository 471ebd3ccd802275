// A session's start makes its sockets department, and the engine runs for that session.
#include <gtest/gtest.h>

#include "net/sockets/listen_socket.h"
#include "net/sockets/socket_handler.h"
#include "net/sockets/tcp_socket.h"
#include "quelm/session.h"
#include "quelm/session_sockets.h"

namespace {

class greeter : public sockets::tcp_socket {
public:
  explicit greeter(sockets::base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h) {}
  void OnAccept() override {
    write("hi\n", 3);
    SetCloseAndDelete(true);
  }
};

class reader : public sockets::tcp_socket {
public:
  explicit reader(sockets::base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h) {
    SetLineProtocol(true);
  }
  void OnLine(const string& line) override { got = line.c_str(); }
  std::string got;
};

TEST(SessionSockets, TheStartMakesTheDepartmentAndAHandlerServesForTheSession) {
  smart_pointer<quelm::session> session(adopt_new(new quelm::session()));
  ASSERT_TRUE(session->process_initialize());
  ASSERT_NE(session->get_sockets(), nullptr);
  EXPECT_TRUE(session->get_sockets()->is_ready());

  sockets::socket_handler h(session.get());
  smart_pointer<sockets::listen_socket<greeter>> l(adopt_new(new sockets::listen_socket<greeter>(h)));
  unsigned char any_loopback[16] = {};
  any_loopback[15] = 1;
  ASSERT_EQ(l->Bind(any_loopback, 0, 5), 0);
  h.add(l.get());
  smart_pointer<reader> r(adopt_new(new reader(h)));
  unsigned char bytes[28] = {};
  bytes[0] = AF_INET6_W;
  const std::uint16_t port = l->GetBoundPort();
  bytes[2] = static_cast<unsigned char>(port >> 8);
  bytes[3] = static_cast<unsigned char>(port);
  bytes[23] = 1;
  ASSERT_TRUE(r->open(::net::address(bytes, 28)));
  h.add(r.get());
  for (int i = 0; i < 300 && r->got.empty(); ++i) h.select(0, 20000);
  EXPECT_EQ(r->got, "hi");
  EXPECT_EQ(r->get_app(), session.get());
  // By name, through the session's resolver.
  smart_pointer<reader> by_name(adopt_new(new reader(h)));
  by_name->SetIpv6();
  const auto lookups = session->get_sockets()->net().lookups();
  ASSERT_TRUE(by_name->open("::1", port));
  EXPECT_EQ(session->get_sockets()->net().lookups(), lookups + 1);
  h.add(by_name.get());
  for (int i = 0; i < 300 && by_name->got.empty(); ++i) h.select(0, 20000);
  EXPECT_EQ(by_name->got, "hi");
}

}  // namespace
