// WebSocket connections over TLS resume the session of the last one, as python3-websockets' server
// (OpenSSL under python's ssl module) and our own handshake trace both tell.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "net/http/websocket_client.h"
#include "net/sockets/socket_handler.h"
#include "tests/net/tls_peers.h"

namespace {

using tls_fixture::keys;
using tls_fixture::read_file;

// Greets each connection with one message and says whether its TLS session was resumed.
const char* const greeting_server = R"(
import asyncio, ssl, sys, websockets
async def handler(ws, path=None):
    print("reused", ws.transport.get_extra_info("ssl_object").session_reused, flush=True)
    await ws.send("hello")
    async for _ in ws:
        pass
async def main():
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(sys.argv[1], sys.argv[2])
    async with websockets.serve(handler, "127.0.0.1", 0, ssl=ctx, ping_interval=None) as server:
        print("port", server.sockets[0].getsockname()[1], flush=True)
        await asyncio.Future()
asyncio.run(main())
)";

// Only counts messages: one greeting is enough to show that the TLS handshake and the upgrade both
// went through. The counter is atomic so that the test can read it whichever thread on_message
// runs on.
class greeted_client : public sockets::websocket_client {
public:
  greeted_client(sockets::base_socket_handler& h, const string& url)
      : ::object(h.get_app()),
        base_socket(h),
        socket(h),
        stream_socket(h),
        tcp_socket(h),
        http_socket(h),
        http_tunnel(h),
        http_client_socket(h, url),
        websocket_client(h, url) {}
  void on_message(const std::string&) override { ++messages; }
  std::atomic<int> messages{0};
};

// The search goes on one character after each hit, so overlapping hits count too: "aaa" holds "aa"
// twice.
int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(WebSocketTls, ConnectionsResumeTheSessionOfTheLastOne) {
  if (std::system("/usr/bin/python3 -c 'import websockets' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3-websockets is not installed (scripts/setup)";
  const std::string log = keys().path("ws_sessions.log");
  tls_fixture::child server(
      {"/usr/bin/python3", "-u", "-c", greeting_server, keys().path("server.pem"), keys().path("server.key")}, log);
  int port = 0;
  // The server binds port 0 and prints what the system gave it, so the log is read up to 250
  // times, 20 ms apart (5 s). The port stays 0 until the line is there.
  for (int i = 0; i < 250 && port == 0; ++i) {
    usleep(20000);
    const std::string text = read_file(log);
    const auto at = text.find("port ");
    if (at != std::string::npos) port = std::atoi(text.c_str() + at + 5);
  }
  ASSERT_GT(port, 0) << read_file(log);
  tls_fixture::debug_capture debug;
  for (int i = 0; i < 3; ++i) {
    // Handler and client are new on each turn, so a session can be resumed only if it is kept
    // outside both of them.
    sockets::socket_handler h;
    const std::string url = "wss://localhost:" + std::to_string(port) + "/";
    smart_pointer<greeted_client> c(adopt_new(new greeted_client(h, url.c_str())));
    ASSERT_TRUE(c->open(false) || c->Connecting());
    h.add(c.get());
    // Also ends when the connection gives up, so a failure need not wait for a message. Under TLS
    // 1.3 session tickets follow the handshake, and reading up to the greeting lets the client
    // take them in.
    tls_fixture::run_until(h, [&] { return c->messages > 0 || c->CloseAndDelete(); });
    EXPECT_EQ(c->messages, 1) << read_file(log);
    c->SetCloseAndDelete(true);
    tls_fixture::run_until(h, [&] { return h.get_count() == 0; });
  }
  // The server is another process and its lines may reach the log late, hence up to 2 s of waiting
  // for all three. The first connection has nothing to resume, which makes one False and two True.
  for (int i = 0; i < 100 && count_of(read_file(log), "reused ") < 3; ++i) usleep(20000);
  EXPECT_EQ(count_of(read_file(log), "reused False"), 1) << read_file(log);
  EXPECT_EQ(count_of(read_file(log), "reused True"), 2) << read_file(log);
  EXPECT_EQ(debug.count("REUSED SESSION\n"), 2) << debug.text();
}

}  // namespace
