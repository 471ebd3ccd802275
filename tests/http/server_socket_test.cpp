// A server socket of one's own through served<T>: one initialiser in the user's class, and a
// request from curl answered with what the request's accessors read.
#include <gtest/gtest.h>

#include <string>

#include "containers/smart_pointer.h"
#include "net/http/http_server_socket.h"
#include "net/sockets/listen_socket.h"
#include "net/sockets/socket_handler.h"
#include "tests/support/run_beside.h"

namespace server_socket_fixture {

// Only its direct base in the initialiser list.
class echo_agent : public sockets::http_server_socket {
public:
  explicit echo_agent(sockets::base_socket_handler& handler) : http_server_socket(handler) {}
  void on_request() override {
    const std::string text = std::string(request.method.to_string().c_str()) + " " + request.request_uri.c_str() + " " +
                             request.user_agent().c_str() + " " + request.host().c_str() + " " +
                             std::to_string(request.headers.find("User-Agent") == nullptr);
    response.headers["content-type"] = "text/plain";
    response.body.write(text.data(), text.size());
    send_reply();
  }
};

TEST(ServedSocket, OneInitialiserServesARequestAndItsAccessorsReadTheReceivedHeaders) {
  sockets::socket_handler h(nullptr);
  smart_pointer<sockets::listen_socket<sockets::served<echo_agent>>> listener(
      adopt_new(new sockets::listen_socket<sockets::served<echo_agent>>(h)));
  ASSERT_EQ(listener->Bind(string("127.0.0.1"), 0, 20), 0);
  h.add(listener.get());
  const std::string address = "127.0.0.1:" + std::to_string(listener->GetBoundPort());
  const test_support::program_run r = test_support::run_beside(
      {"curl", "-s", "--max-time", "20", "-A", "probe/1.0", "http://" + address + "/a?b=1"}, [&] { h.select(0, 5000); },
      false);
  ASSERT_EQ(r.failure, nullptr);
  EXPECT_EQ(r.output, "get /a?b=1 probe/1.0 " + address + " 1");
}

}  // namespace server_socket_fixture
