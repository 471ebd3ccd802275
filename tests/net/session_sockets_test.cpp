// A session's start makes its sockets department, and the engine runs for that session.
#include <gtest/gtest.h>

#include "net/http/ajp13_socket.h"
#include "net/sockets/listen_socket.h"
#include "net/sockets/socket_handler.h"
#include "net/sockets/tcp_socket.h"
#include "quelm/session.h"
#include "quelm/session_sockets.h"

namespace {

// Greets each accepted connection and asks for the close straight after the write. The tests
// depend on the queued bytes still being sent before the socket goes.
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
    // Line mode must be on before data arrives; OnLine then gets the text without its line end, so
    // "hi\n" is stored as "hi".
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

  // The handler carries the session, and the sockets made with it take their get_app() from there,
  // which a check below confirms.
  sockets::socket_handler h(session.get());
  smart_pointer<sockets::listen_socket<greeter>> l(adopt_new(new sockets::listen_socket<greeter>(h)));
  // Fifteen zero bytes and a final 1 are ::1. Binding to port 0 lets the system choose, so the
  // real port has to be asked for afterwards.
  unsigned char any_loopback[16] = {};
  any_loopback[15] = 1;
  ASSERT_EQ(l->Bind(any_loopback, 0, 5), 0);
  h.add(l.get());
  smart_pointer<reader> r(adopt_new(new reader(h)));
  // Laid out as an IPv6 socket address of 28 bytes: family, port high byte first, four bytes of
  // flow information, then the address from byte 8 to 23. Port 40000 is 0x9C40 and gives 0x9C and
  // 0x40; setting byte 23 to 1 makes the address ::1.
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
  // Must come before open, so that the text is looked up as an IPv6 name.
  by_name->SetIpv6();
  const auto lookups = session->get_sockets()->net().lookups();
  ASSERT_TRUE(by_name->open("::1", port));
  // Exactly one more lookup on the department's own counter shows that the socket asked the
  // session's resolver and not another one.
  EXPECT_EQ(session->get_sockets()->net().lookups(), lookups + 1);
  h.add(by_name.get());
  for (int i = 0; i < 300 && by_name->got.empty(); ++i) h.select(0, 20000);
  EXPECT_EQ(by_name->got, "hi");
}

// The request handler is empty because the test sends no requests; the sockets exist only to show
// which tables they read.
class container : public sockets::Ajp13Socket {
public:
  explicit container(sockets::base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), Ajp13Socket(h) {}
  void on_request() override {}
};

// The AJP13 tables belong to the departments of qualifying applications (systems), are gone with
// the department's end, and AJP sockets read the tables of their session's department.
TEST(SessionSockets, TheAjpTablesAreASystemDepartmentsAndSocketsReadTheirSessionsOnes) {
  // Declared first and so destroyed last: the departments below keep working with its address.
  quelm::system system;
  smart_pointer<sockets::sockets> of_system(adopt_new(new sockets::sockets(&system)));
  ASSERT_TRUE(of_system->initialize1());
  ASSERT_NE(of_system->ajp_tables, nullptr);
  EXPECT_EQ(of_system->ajp_tables->method_names.at(2), "GET");
  EXPECT_EQ(of_system->ajp_tables->response_header_codes.at("www-authenticate"), 0xA00B);
  // finalize frees the tables as well as setting the status, so a pointer into them must not be
  // kept beyond this call.
  EXPECT_TRUE(of_system->finalize());
  EXPECT_EQ(of_system->status, -1);
  EXPECT_EQ(of_system->ajp_tables, nullptr);
  // A department finalised without its start finds its resolver not started.
  smart_pointer<sockets::sockets> unstarted(adopt_new(new sockets::sockets(&system)));
  EXPECT_TRUE(unstarted->finalize());
  // finalize returned true here too, so its result does not tell a department that was never
  // started from one that was; status does, with -87 against -1.
  EXPECT_EQ(unstarted->status, -87);

  smart_pointer<quelm::session> session(adopt_new(new quelm::session()));
  ASSERT_TRUE(session->process_initialize());
  sockets::sockets& department = *session->get_sockets();
  EXPECT_EQ(department.ajp_tables, nullptr) << "a session does not qualify";
  // A handler without a session has no department to ask, so its sockets fall back on the tables
  // of the process.
  sockets::socket_handler plain(nullptr);
  smart_pointer<container> loose(adopt_new(new container(plain)));
  sockets::socket_handler served(session.get());
  smart_pointer<container> in_session(adopt_new(new container(served)));
  EXPECT_EQ(&in_session->tables(), &loose->tables()) << "the process's own while the department holds none";
  department.ajp_tables = std::make_unique<sockets::ajp13_code_tables>();
  // The socket existed before the tables were set and still finds them: tables() looks at the
  // department when called and keeps nothing from construction.
  EXPECT_EQ(&in_session->tables(), department.ajp_tables.get());
  EXPECT_NE(&loose->tables(), department.ajp_tables.get());
  // Code 10 has no plain name in this table while 11 has one, so a lookup by code must allow for a
  // missing entry.
  EXPECT_EQ(loose->tables().attribute_names.count(10), 0u);
  EXPECT_EQ(loose->tables().attribute_names.at(11), "ssl_key_size");
}

}  // namespace
