// The WebSocket client: frames as written and read, the handshake's accept value, the keep-alive
// on a test clock, and the whole client against python3-websockets on loopback (plain and TLS).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "net/http/websocket_client.h"
#include "net/sockets/engine_clock.h"
#include "net/sockets/socket_handler.h"
#include "object_model/module.h"
#include "tests/net/tls_peers.h"

namespace {

using sockets::websocket_client;
using tls_fixture::child;
using tls_fixture::keys;
using tls_fixture::read_file;

// Collects what on_message gets, on whichever thread it runs.
class collecting_client : public websocket_client {
public:
  collecting_client(sockets::base_socket_handler& h, const string& url)
      : ::object(h.get_app()),
        base_socket(h),
        socket(h),
        stream_socket(h),
        tcp_socket(h),
        http_socket(h),
        http_tunnel(h),
        http_client_socket(h, url),
        websocket_client(h, url) {}

  // Notifies with the lock held, after the message is in the list, so a waiter that wakes finds it
  // there.
  void on_message(const std::string& message) override {
    std::lock_guard guard(lock);
    messages.push_back(message);
    arrived.notify_all();
  }
  // Counts from the start of the connection, not from the call: with two messages already in,
  // wait_for(2) returns at once. False means that ten seconds passed without reaching the count.
  bool wait_for(std::size_t count) {
    std::unique_lock guard(lock);
    return arrived.wait_for(guard, std::chrono::seconds(10), [&] { return messages.size() >= count; });
  }
  // Hands out a copy made under the lock, so a test can compare it while further messages may
  // still be arriving.
  std::vector<std::string> got() {
    std::lock_guard guard(lock);
    return messages;
  }

  std::mutex lock;
  std::condition_variable arrived;
  std::vector<std::string> messages;
};

// Never connected: what it would send stays in `sent`, and frames are fed to it by hand.
class offline_client : public collecting_client {
public:
  // The bases before collecting_client are virtual, so this most derived class initialises them
  // itself and the initialisers collecting_client has for them are not used. That is why the
  // address is given twice.
  explicit offline_client(sockets::base_socket_handler& h)
      : ::object(h.get_app()),
        base_socket(h),
        socket(h),
        stream_socket(h),
        tcp_socket(h),
        http_socket(h),
        http_tunnel(h),
        http_client_socket(h, "ws://127.0.0.1:1/"),
        collecting_client(h, "ws://127.0.0.1:1/") {
    // Stands in for a finished upgrade, since no server ever answers here. The handshake test sets
    // it back to false before it supplies its own answer.
    handshake_ok = true;
  }
  void write(const void* bytes, memsize count) override { sent.append(static_cast<const char*>(bytes), count); }
  void feed(const std::string& bytes) { OnRawData(bytes.data(), bytes.size()); }

  // The frames sent so far, unmasked: (opcode, payload).
  std::vector<std::pair<int, std::string>> frames() const {
    // Decodes from the first byte on every call, so the list grows over a test: after a second
    // ping it holds two frames, not one.
    std::vector<std::pair<int, std::string>> out;
    std::size_t at = 0;
    while (at + 2 <= sent.size()) {
      const auto* b = reinterpret_cast<const unsigned char*>(sent.data() + at);
      EXPECT_TRUE(b[1] & 0x80) << "a client frame must be masked";
      // The low seven bits are the length itself up to 125. A code of 126 puts it in the next two
      // bytes, high byte first, and the key then starts at byte 4 instead of 2. Payloads read here
      // must stay below 65536 bytes.
      std::size_t length = b[1] & 0x7F, header = 2;
      if (length == 126) length = (b[2] << 8) | b[3], header = 4;
      const unsigned char* key = b + header;
      std::string payload(length, '\0');
      // Masking is an XOR with the four key bytes in turn, so the same XOR undoes it; payload byte
      // 5 goes with key[1].
      for (std::size_t i = 0; i < length; ++i) payload[i] = static_cast<char>(b[header + 4 + i] ^ key[i % 4]);
      out.emplace_back(b[0] & 0x0F, payload);
      // Steps over header, key and payload: a pong carrying "abc" takes 2 + 4 + 3 = 9 bytes.
      at += header + 4 + length;
    }
    return out;
  }
  std::string sent;
};

// Builds a frame as a server sends it, without mask or key. Opcode 1 with "first" gives 0x81 0x05
// and the text; with fin false the first byte is 0x01, and a frame of opcode 0 must follow to go
// on with the message. The payload may hold up to 65535 bytes.
std::string server_frame(int opcode, const std::string& payload, bool fin = true) {
  std::string f;
  f += static_cast<char>((fin ? 0x80 : 0) | opcode);
  if (payload.size() <= 125) {
    f += static_cast<char>(payload.size());
  } else {
    // The two-byte length form, high byte first: 300 is 0x012C, so the bytes are 126, 0x01, 0x2C.
    f += static_cast<char>(126);
    f += static_cast<char>(payload.size() >> 8);
    f += static_cast<char>(payload.size() & 0xFF);
  }
  return f + payload;
}

// Time stands still until a test adds to now, so a minute of silence costs no waiting and limits
// can be hit to the millisecond.
class test_clock : public sockets::engine_clock {
public:
  std::uint32_t milliseconds() const override { return now; }
  std::uint32_t now = 1000;
};

TEST(WebSocketFrames, LengthsTakeTheirShortestFormAndThePayloadIsMaskedWithTheKey) {
  const unsigned char key[4] = {1, 2, 3, 4};
  struct row {
    std::size_t size;
    std::size_t header;
    unsigned length_code;
  };
  // The sizes lie on both sides of each change of form: 125 is the last that fits the seven bits,
  // 126 the first with two length bytes, 65535 the last of those and 65536 the first with eight.
  for (const row r : {row{0, 2, 0}, row{125, 2, 125}, row{126, 4, 126}, row{65535, 4, 126}, row{65536, 10, 127}}) {
    const std::string payload(r.size, 'x');
    ::memory framed;
    const std::size_t n = websocket_client::build_frame(framed, 2, payload.data(), payload.size(), key);
    // The size returned covers header, four key bytes and payload: 126 bytes give 4 + 4 + 126 =
    // 134.
    ASSERT_EQ(n, r.size + r.header + 4) << r.size;
    const byte* f = framed.get_data();
    EXPECT_EQ(f[0], 0x82);
    EXPECT_EQ(f[1], 0x80u | r.length_code) << r.size;
    if (r.length_code == 126) {
      EXPECT_EQ((f[2] << 8) | f[3], static_cast<int>(r.size));
    }
    // Eight length bytes, high first: the upper four are zero for 65536, and the lower four read
    // 00 01 00 00.
    if (r.length_code == 127) {
      EXPECT_EQ(f[2] | f[3] | f[4] | f[5], 0);
      EXPECT_EQ((f[6] << 24) | (f[7] << 16) | (f[8] << 8) | f[9], static_cast<int>(r.size));
    }
    for (std::size_t i = 0; i < r.size; ++i) ASSERT_EQ(f[r.header + 4 + i], 'x' ^ key[i % 4]) << i;
  }
  // Unmasked: no key, the payload as it is.
  ::memory plain;
  EXPECT_EQ(websocket_client::build_frame(plain, 9, "ab", 2, nullptr), 4u);
  // 0x89 is FIN with opcode 9. The literal is in two pieces because a hex escape takes every hex
  // digit that follows, and "a" and "b" would be read as part of \x02.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(plain.get_data()), 4), std::string("\x89\x02" "ab", 4));
}

TEST(WebSocketFrames, TheAcceptValueIsTheOneTheStandardGivesForItsSampleKey) {
  EXPECT_STREQ(websocket_client::accept_for_key("dGhlIHNhbXBsZSBub25jZQ==").c_str(), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  // Blanks around the key must not enter the hash, so the result is the same as without them.
  EXPECT_STREQ(websocket_client::accept_for_key("  dGhlIHNhbXBsZSBub25jZQ== ").c_str(), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WebSocketFrames, SplitFragmentedAndBackToBackFramesMakeWholeMessagesInOrder) {
  sockets::socket_handler h;
  smart_pointer<offline_client> c(adopt_new(new offline_client(h)));
  const std::string one = server_frame(1, "first");
  // A frame cut at every byte is taken only once it is whole.
  for (char b : one) c->feed(std::string(1, b));
  // A text frame without FIN, a ping between the fragments, the continuation; then two frames
  // in one read.
  c->feed(server_frame(1, "frag-", false) + server_frame(9, "abc") + server_frame(0, "ment"));
  // 300 bytes need the two-byte length, so the start of the second frame is found only if that
  // form is read correctly.
  c->feed(server_frame(2, std::string(300, 'b')) + server_frame(1, "last"));
  // Text is checked as a whole message: a fragment may end inside a character. Binary is not text.
  c->feed(server_frame(1, "caf\xc3", false) + server_frame(0, "\xa9") + server_frame(2, "\xff\xfe"));
  // Six messages from nine frames: the two fragmented texts count once each, and the ping is
  // answered without being delivered.
  ASSERT_TRUE(c->wait_for(6));
  EXPECT_EQ(c->got(), (std::vector<std::string>{"first", "frag-ment", std::string(300, 'b'), "last", "caf\xc3\xa9",
                                                "\xff\xfe"}));
  // The ping got a masked pong with its payload.
  const auto sent = c->frames();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (std::pair<int, std::string>{10, "abc"}));
  EXPECT_FALSE(c->CloseAndDelete());
}

TEST(WebSocketFrames, ProtocolFaultsEndTheConnectionWithACloseFrameAndACloseIsAnswered) {
  struct row {
    const char* what;
    std::string bytes;
    int status;
  };
  // Second byte 0x83 is the mask bit plus length 3, then come the key and the payload. Masking is
  // for clients only, so a client must refuse it from a server.
  const std::string masked = std::string("\x81\x83", 2) + std::string("\x01\x02\x03\x04", 4) + "abc";
  // Only a header, announcing 0x100000000 = 4294967296 bytes. No payload follows, so the refusal
  // has to come from the length alone. The explicit count of 10 keeps the zero bytes, where a
  // plain C string would end.
  const std::string huge = std::string("\x82\x7f\x00\x00\x00\x01\x00\x00\x00\x00", 10);
  const std::string unknown = std::string("\x83\x00", 2);
  // Control frames may carry at most 125 bytes, so 126 is the smallest payload that breaks the
  // rule.
  const std::string big_ping = server_frame(9, std::string(126, 'p'));
  const std::string close = std::string("\x88\x02\x0f\xa0", 4);
  // In the text rows, 0xC3 opens a two-byte character that 0x28 cannot finish, ED A0 80 would be
  // the surrogate U+D800, and the last fragment ends with 0xC3 still open. In the "nested" rows a
  // new data frame comes while the first message lacks its end. Close 4000 is no fault: its own
  // status is sent back.
  for (const row& r : {row{"masked by the server", masked, 1002}, row{"4 GiB frame", huge, 1009},
                       row{"unknown opcode", unknown, 1002}, row{"long control frame", big_ping, 1002},
                       row{"close 4000", close, 4000}, row{"text not UTF-8", server_frame(1, "ab\xc3\x28"), 1007},
                       row{"surrogate in text", server_frame(1, "\xed\xa0\x80"), 1007},
                       row{"fragmented text not UTF-8", server_frame(1, "ok", false) + server_frame(0, "\xc3"), 1007},
                       row{"continuation without a message", server_frame(0, "x"), 1002},
                       row{"text inside a fragmented message", server_frame(1, "one", false) + server_frame(1, "two"), 1002},
                       row{"binary inside a fragmented message", server_frame(2, "one", false) + server_frame(2, "two"),
                           1002}}) {
    sockets::socket_handler h;
    smart_pointer<offline_client> c(adopt_new(new offline_client(h)));
    c->feed(r.bytes);
    EXPECT_TRUE(c->CloseAndDelete()) << r.what;
    const auto sent = c->frames();
    ASSERT_EQ(sent.size(), 1u) << r.what;
    EXPECT_EQ(sent[0].first, 8) << r.what;
    ASSERT_EQ(sent[0].second.size(), 2u) << r.what;
    // The status is two bytes, high first: 0x0F 0xA0 is 3840 + 160 = 4000. The casts matter where
    // char is signed, since 0xA0 would otherwise turn negative and spoil the OR.
    EXPECT_EQ((static_cast<unsigned char>(sent[0].second[0]) << 8) | static_cast<unsigned char>(sent[0].second[1]), r.status)
        << r.what;
    // Nothing more is read after that.
    c->feed(server_frame(1, "late"));
    // Covers the row's own bytes as well: neither a rejected text nor the first part of a broken
    // message may be delivered.
    EXPECT_TRUE(c->got().empty()) << r.what;
  }
}

TEST(WebSocketHandshake, TheAnswerMustSwitchWithTheUpgradeTokensAndTheExactAcceptValue) {
  const string accept = websocket_client::accept_for_key("dGhlIHNhbXBsZSBub25jZQ==");
  struct row {
    const char* status;
    const char* reason;
    const char* upgrade;
    const char* connection;
    string accept_value;
    bool ok;
  };
  // Base64 tells upper from lower case, so the lowered accept value is a different one and must be
  // refused, while the upgrade and connection tokens match in either case.
  string lower = accept;
  lower.make_lower();
  // The accepted rows vary case and put Upgrade into a list with keep-alive. Each refused row
  // changes one thing from a good answer: a token missing, another protocol, a wrong accept value,
  // or status 200.
  for (const row& r : {row{"101", "Switching Protocols", "websocket", "Upgrade", accept, true},
                       row{"101", "switching protocols", "WebSocket", "upgrade", accept, true},
                       row{"101", "Switching Protocols", "websocket", "Upgrade, keep-alive", accept, true},
                       row{"101", "Switching Protocols", "websocket", "keep-alive", accept, false},
                       row{"101", "Switching Protocols", "h2c", "Upgrade", accept, false},
                       row{"101", "Switching Protocols", "websocket", "Upgrade", lower, false},
                       row{"200", "OK", "websocket", "Upgrade", accept, false}}) {
    sockets::socket_handler h;
    smart_pointer<offline_client> c(adopt_new(new offline_client(h)));
    c->handshake_ok = false;
    // The accept value is checked against the key the client holds, so it must be the one that
    // accept was computed from above.
    c->key = "dGhlIHNhbXBsZSBub25jZQ==";
    c->response.attributes["http_status_code"] = r.status;
    c->response.attributes["http_status"] = r.reason;
    c->response.headers["upgrade"] = r.upgrade;
    c->response.headers["connection"] = r.connection;
    c->response.headers["sec-websocket-accept"] = r.accept_value;
    c->response.headers["sec-websocket-protocol"] = "chat";
    c->on_header_complete();
    EXPECT_EQ(c->is_open(), r.ok) << r.status << " " << r.reason << " / " << r.upgrade << " / " << r.connection;
    if (r.ok) {
      EXPECT_STREQ(c->get_subprotocol().c_str(), "chat");
    }
  }
}

// Kept outside the test because trace_hook is a plain function and has no object through which to
// reach a local list.
std::vector<std::string> traced;
void trace_hook(const char* text) { traced.emplace_back(text); }

TEST(WebSocketKeepAlive, ASilentPeerIsPingedAfterThirtySecondsAndDroppedSixtySecondsLater) {
  test_clock now;
  // Set before handler and client exist, so that times they note come from the test clock. The
  // former clock is put back at the end, because now is a local and must not be used after the
  // test.
  const sockets::engine_clock* before = sockets::set_clock(&now);
  sockets::socket_handler h;
  smart_pointer<offline_client> c(adopt_new(new offline_client(h)));
  c->feed(server_frame(1, "hello"));
  ASSERT_TRUE(c->wait_for(1));
  // Exactly 30000 ms after the last frame nothing is sent yet; the next check, at 31000 ms, is
  // past the limit and sends the ping.
  now.now += 30000;
  c->client_ping_pong_ok();
  EXPECT_TRUE(c->frames().empty()) << "30 s is not yet silence";
  now.now += 1000;
  c->client_ping_pong_ok();
  ASSERT_EQ(c->frames().size(), 1u);
  EXPECT_EQ(c->frames()[0].first, 9);
  // A pong keeps the connection; the next ping follows the next silence.
  now.now += 5000;
  c->feed(server_frame(10, ""));
  // Silence is counted from the pong: 31000 ms after it a second ping is due. The count of 2 below
  // includes the first ping, as frames() starts over from the beginning.
  now.now += 31000;
  c->client_ping_pong_ok();
  ASSERT_EQ(c->frames().size(), 2u);
  EXPECT_FALSE(c->CloseAndDelete());
  // No answer to that one for over a minute: the connection goes, with the trace line.
  traced.clear();
  // The hook is swapped only around the one call that should drop the connection, and traced was
  // emptied just before, so the line found below comes from that call.
  const debug_output_function hook = get_debug_output_hook();
  set_debug_output_hook(trace_hook);
  // 61 s after the second ping, one second past the limit, with nothing fed in between.
  now.now += 61000;
  c->client_ping_pong_ok();
  set_debug_output_hook(hook);
  EXPECT_TRUE(c->CloseAndDelete());
  bool seen = false;
  for (const std::string& line : traced) seen = seen || line.find("PING TIMEOUT!!") != std::string::npos;
  EXPECT_TRUE(seen);
  sockets::set_clock(before);
}

// python3-websockets: echoes messages, fragments on request, pings us, closes with 4000.
const char* const server_script = R"(
import asyncio, ssl, sys, websockets
async def handler(ws, path=None):
    print("subprotocol", ws.subprotocol, flush=True)
    async for msg in ws:
        # This client sends binary frames; their bytes are the commands.
        msg = msg.decode() if isinstance(msg, bytes) else msg
        if msg == "fragment":
            await ws.send(iter(["frag-one ", "frag-two"]))
        elif msg == "ping-me":
            pong = await ws.ping(b"abc")
            await asyncio.wait_for(pong, 5)
            await ws.send("pong came")
        elif msg == "close-me":
            await ws.close(4000, "bye")
            print("close code", ws.close_code, flush=True)
        else:
            await ws.send(msg)
async def main():
    ctx = None
    if len(sys.argv) > 2:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(sys.argv[1], sys.argv[2])
    async with websockets.serve(handler, "127.0.0.1", 0, ssl=ctx, ping_interval=None,
                                subprotocols=["chat"], max_size=2**20) as server:
        print("port", server.sockets[0].getsockname()[1], flush=True)
        await asyncio.Future()
asyncio.run(main())
)";

// The script turns TLS on when sys.argv has more than two entries. Under -c the first entry is
// "-c" itself, so certificate and key make three, and without them there is one.
std::vector<std::string> websockets_argv(bool tls) {
  std::vector<std::string> argv = {"/usr/bin/python3", "-u", "-c", server_script};
  if (tls) {
    argv.push_back(keys().path("server.pem"));
    argv.push_back(keys().path("server.key"));
  }
  return argv;
}

// A python server that prints "port N" first; its output is kept in a file.
class python_ws_server {
public:
  explicit python_ws_server(bool tls) : python_ws_server(websockets_argv(tls)) {}
  explicit python_ws_server(const std::vector<std::string>& argv) {
    // A number per server keeps the logs apart within a run, so a later server does not take its
    // port from the output of an earlier one.
    log = keys().path("ws_server." + std::to_string(++count) + ".log");
    process = std::make_unique<child>(argv, log);
    // Waits up to 5 s for the port line. If it never comes, port stays 0, which the tests check
    // before they connect, showing the output as the reason.
    for (int i = 0; i < 250 && port == 0; ++i) {
      usleep(20000);
      const std::string text = read_file(log);
      const auto at = text.find("port ");
      if (at != std::string::npos) port = std::atoi(text.c_str() + at + 5);
    }
  }
  std::string output() const { return read_file(log); }
  // Whether the server printed the line within a few seconds.
  bool printed(const std::string& line) const {
    for (int i = 0; i < 250; ++i) {
      // The newline put in front lets the first line match too, and with one at each end only
      // whole lines count: "close 1000" is not found inside "good close 1000".
      if (("\n" + output()).find("\n" + line + "\n") != std::string::npos) return true;
      usleep(20000);
    }
    return false;
  }
  std::unique_ptr<child> process;
  std::string log;
  int port = 0;
  static inline int count = 0;
};

bool have_websockets() { return std::system("/usr/bin/python3 -c 'import websockets' >/dev/null 2>&1") == 0; }

// One conversation for both schemes. The failing ASSERTs here leave only this function, so it has
// to be the last step of a test.
void talk_to(python_ws_server& server, const std::string& scheme) {
  ASSERT_GT(server.port, 0) << server.output();
  sockets::socket_handler h;
  const std::string url = scheme + "://localhost:" + std::to_string(server.port) + "/room";
  smart_pointer<collecting_client> c(adopt_new(new collecting_client(h, url.c_str())));
  // Set before open, because the client offers the subprotocol in its upgrade request; the
  // server's choice is read back once the connection is open.
  c->subprotocol = "chat";
  ASSERT_TRUE(c->open(false) || c->Connecting());
  h.add(c.get());
  tls_fixture::run_until(h, [&] { return c->is_open() || c->CloseAndDelete(); });
  ASSERT_TRUE(c->is_open()) << server.output();
  EXPECT_STREQ(c->get_subprotocol().c_str(), "chat");
  // The key is 16 bytes in base64, which makes 24 characters with the padding.
  EXPECT_EQ(c->get_key().get_length(), 24);

  c->send_memory(::memory("text one"));
  // 65536 bytes is the first size that takes the eight-byte length, and lies well below the
  // server's limit of 2**20.
  const std::string big(64 * 1024, 'z');
  c->send_memory(::memory(big.data(), static_cast<uint32>(big.size())));
  var value;
  value.propset()["n"] = 5;
  c->send_json(value);
  // The script handles one message at a time, so answers come in the order of sending. "pong came"
  // is sent only after our pong, which needs the loop below to keep running.
  c->send_memory(::memory("fragment"));
  c->send_memory(::memory("ping-me"));
  tls_fixture::run_until(h, [&] { return c->got().size() >= 5; });
  // Stops here if an answer is missing, since the lines below index five entries.
  ASSERT_TRUE(c->wait_for(5)) << server.output();
  const auto got = c->got();
  EXPECT_EQ(got[0], "text one");
  EXPECT_EQ(got[1], big);
  EXPECT_EQ(got[2], "{\"n\":5}");
  EXPECT_EQ(got[3], "frag-one frag-two");
  EXPECT_EQ(got[4], "pong came");

  c->send_memory(::memory("close-me"));
  // The server starts the close, so the handler is empty only once the client has taken the close
  // frame and been removed.
  tls_fixture::run_until(h, [&] { return h.get_count() == 0; });
  EXPECT_EQ(h.get_count(), 0u);
  // The script prints its line after the closing handshake, perhaps later than our side is done,
  // so up to 2 s are allowed.
  for (int i = 0; i < 100 && server.output().find("close code") == std::string::npos; ++i) usleep(20000);
  EXPECT_NE(server.output().find("close code 4000"), std::string::npos) << server.output();
}

TEST(WebSocketPeers, APythonServerTalksWithUsOverPlainTcp) {
  if (!have_websockets()) GTEST_SKIP() << "python3-websockets is not installed (scripts/setup)";
  python_ws_server server(false);
  talk_to(server, "ws");
}

TEST(WebSocketPeers, APythonServerTalksWithUsOverTlsCheckedAgainstTheTestAuthority) {
  if (!have_websockets()) GTEST_SKIP() << "python3-websockets is not installed (scripts/setup)";
  python_ws_server server(true);
  talk_to(server, "wss");
}

// data/hostile_ws.py breaks the rules on purpose.
std::vector<std::string> hostile_argv() {
  return {"/usr/bin/python3", "-u", std::string(TEST_DATA_DIR) + "/hostile_ws.py"};
}

// The client is added to h but nothing runs yet: the caller must drive h, and h must outlive the
// connection. EXPECT is used because ASSERT needs a function that returns void.
smart_pointer<collecting_client> connect_to(sockets::socket_handler& h, int port, const std::string& path) {
  const std::string url = "ws://127.0.0.1:" + std::to_string(port) + path;
  smart_pointer<collecting_client> c(adopt_new(new collecting_client(h, url.c_str())));
  EXPECT_TRUE(c->open(false) || c->Connecting()) << path;
  h.add(c.get());
  return c;
}

TEST(WebSocketPeers, FramesOutOfOrderOrTextThatIsNotUtf8FailTheConnectionWithTheirCode) {
  python_ws_server server(hostile_argv());
  ASSERT_GT(server.port, 0) << server.output();
  struct row {
    const char* name;
    int code;
    std::vector<std::string> delivered;
  };
  // The name goes into the path and picks what the server sends. The code is the close status the
  // server reports seeing, so it shows what our client really sent.
  for (const row& r : {row{"good", 1000, {"caf\xc3\xa9"}}, row{"utf8", 1007, {}}, row{"utf8-fragments", 1007, {}},
                       row{"orphan", 1002, {}}, row{"nested", 1002, {}}}) {
    sockets::socket_handler h;
    auto c = connect_to(h, server.port, std::string("/frames/") + r.name);
    tls_fixture::run_until(h, [&] { return h.get_count() == 0; });
    EXPECT_EQ(h.get_count(), 0u) << r.name;
    EXPECT_TRUE(server.printed(std::string(r.name) + " close " + std::to_string(r.code))) << r.name << server.output();
    // Messages may arrive on another thread, so expected ones are waited for before the lists are
    // compared.
    if (!r.delivered.empty()) {
      EXPECT_TRUE(c->wait_for(r.delivered.size())) << r.name;
    }
    EXPECT_EQ(c->got(), r.delivered) << r.name;
  }
}

// The peer pings as fast as it can and reads nothing for a while: one pong waits, not one per
// ping, and the connection still carries the message behind the flood and closes cleanly.
TEST(WebSocketPeers, APeerThatPingsAndNeverReadsGetsOnlyTheLatestPongHeld) {
  python_ws_server server(hostile_argv());
  ASSERT_GT(server.port, 0) << server.output();
  sockets::socket_handler h;
  auto c = connect_to(h, server.port, "/flood/1.5");
  std::size_t peak = 0;
  // The loop is written out so that the waiting output can be measured after each step; 20 s bound
  // it should the connection never end.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (h.get_count() > 0 && std::chrono::steady_clock::now() < end) {
    h.select(0, 20000);
    peak = std::max(peak, c->GetOutputLength());
  }
  EXPECT_EQ(h.get_count(), 0u);
  // A masked pong takes at most 2 + 4 + 125 = 131 bytes, so a single held one stays far below this
  // limit, while one for each ping would pile up past it as the flood goes on.
  EXPECT_LE(peak, 4096u);
  ASSERT_TRUE(c->wait_for(1));
  EXPECT_EQ(c->got(), std::vector<std::string>{"after the flood"});
  EXPECT_TRUE(server.printed("flood close 1000")) << server.output();
}

}  // namespace
