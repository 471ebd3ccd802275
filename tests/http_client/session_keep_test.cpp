// The handler keeps a kept-alive HTTP session it is told to close while the connection lives,
// and ends it once the connection is lost.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/http/http_upload_sockets.h"
#include "net/sockets/socket_handler.h"

namespace {

TEST(SessionKeeping, ASessionToldToCloseStaysRegisteredUntilItsConnectionIsLost) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length), 0);
  const string host = ("127.0.0.1:" + std::to_string(ntohs(a.sin_port))).c_str();

  sockets::socket_handler h;
  smart_pointer<sockets::http_session> session(adopt_new(new sockets::http_session(h, "http", host)));
  ASSERT_TRUE(session->open(false) || session->Connecting());
  h.add(session.get());
  for (int i = 0; i < 100 && !session->IsConnected(); ++i) h.select(0, 10000);
  ASSERT_TRUE(session->IsConnected());
  const int peer = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);

  session->SetCloseAndDelete(true);
  for (int i = 0; i < 5; ++i) h.select(0, 10000);
  EXPECT_EQ(h.get_count(), 1u);
  EXPECT_FALSE(session->CloseAndDelete());
  EXPECT_TRUE(session->IsConnected());

  // The server goes: the session is lost and the handler lets it go.
  ::close(peer);
  for (int i = 0; i < 200 && h.get_count() > 0; ++i) h.select(0, 10000);
  EXPECT_EQ(h.get_count(), 0u);
  EXPECT_TRUE(session->Lost());
  ::close(listener);
}

}  // namespace
