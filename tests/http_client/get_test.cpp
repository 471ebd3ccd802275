// One-shot requests against nginx: whole files, gzip bodies decoded, chunked answers, ranges,
// 204, 404 and 500, the time-out rounds, the default headers, IPv6 and TLS with the test CA.
#include <gtest/gtest.h>

#include "client_peers.h"
#include "net/http/http_batch_buffer.h"
#include "net/http/http_signal.h"
#include "net/sockets/socket_handler.h"

namespace {

using namespace client_fixture;

class get_test : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(nginx().up); }
  client_system client;
};

TEST_F(get_test, FilesArriveWholeWithTheirStatusHeadersAndBody) {
  struct row {
    std::string path;
    long long status;
    std::string code;
    std::string body;
  };
  const row rows[] = {
      {"/small.txt", 1, "200", nginx().small},
      {"/big.bin", 1, "200", nginx().big},
      // gzip is asked for and decoded: the caller sees the text.
      {"/text.txt", 1, "200", nginx().text_body},
      {"/empty", 1, "204", ""},
      {"/status404", 4, "404", ""},
      {"/status500", 4, "500", "broken"},
  };
  for (const row& r : rows) {
    property_set set;
    set["get_response"] = "";
    EXPECT_EQ(client.http->get(nginx().url(r.path).c_str(), set), r.status == 1) << r.path;
    EXPECT_EQ(status_of(set), r.status) << r.path;
    EXPECT_EQ(text(set["http_status_code"].get_string()), r.code) << r.path;
    if (r.code != "404") {
      EXPECT_EQ(body_of(set), r.body) << r.path;
    }
  }
  property_set gz;
  gz["get_response"] = "";
  ASSERT_TRUE(client.http->get(nginx().url("/text.txt").c_str(), gz));
  property_set& headers = gz["get_headers"].propset();
  EXPECT_EQ(text(headers["content-encoding"].get_string()), "gzip");
  // nginx compresses as it sends, so the answer comes chunked.
  EXPECT_EQ(text(headers["transfer-encoding"].get_string()), "chunked");
}

TEST_F(get_test, DefaultHeadersOfferTheDecodedCodingsAndNameTheClient) {
  property_set set;
  set["get_response"] = "";
  ASSERT_TRUE(client.http->get(nginx().url("/echo").c_str(), set));
  const std::string echo = body_of(set);
  EXPECT_NE(echo.find("encoding=gzip, deflate|"), std::string::npos) << echo;
  EXPECT_NE(echo.find("agent=zelq-sockets/0.1 (Linux;)|"), std::string::npos) << echo;
  EXPECT_NE(echo.find("host=127.0.0.1:" + std::to_string(nginx().port) + "|"), std::string::npos) << echo;
  property_set minimal;
  minimal["get_response"] = "";
  minimal["minimal_headers"] = true;
  ASSERT_TRUE(client.http->get(nginx().url("/echo").c_str(), minimal));
  EXPECT_NE(body_of(minimal).find("agent=|encoding=|"), std::string::npos) << body_of(minimal);
  client.system->agent_text = "skiplets/1.0";
  property_set agent;
  agent["get_response"] = "";
  ASSERT_TRUE(client.http->get(nginx().url("/echo").c_str(), agent));
  EXPECT_NE(body_of(agent).find("agent=skiplets/1.0 (Linux;zelq-sockets/0.1;)|"), std::string::npos);
}

TEST_F(get_test, RangesHeadersAndTheMemoryOutput) {
  ::memory into;
  property_set set;
  set["headers"].propset()["range"] = "bytes=10-109";
  // nginx answers a range request that also accepts gzip with the whole file.
  set["headers"].propset()["accept-encoding"] = "identity";
  set["get_memory"] = var(static_cast<::object*>(&into));
  ASSERT_TRUE(client.http->get(nginx().url("/big.bin").c_str(), set));
  EXPECT_EQ(text(set["http_status_code"].get_string()), "206");
  ASSERT_EQ(into.get_size(), 100u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(into.get_data()), 100), nginx().big.substr(10, 100));
  // Without a memory in place a new one holds the bytes, zero bytes included.
  property_set fresh;
  fresh["get_memory"] = "";
  ASSERT_TRUE(client.http->get(nginx().url("/big.bin").c_str(), fresh));
  EXPECT_EQ(fresh["get_memory"].get_value().memory().get_size(), nginx().big.size());
}

TEST_F(get_test, IpSixAndTlsWithTheTestAuthority) {
  property_set six;
  six["get_response"] = "";
  ASSERT_TRUE(client.http->get(("http://[::1]:" + std::to_string(nginx().port) + "/small.txt").c_str(), six));
  EXPECT_EQ(body_of(six), nginx().small);

  property_set tls;
  tls["get_response"] = "";
  ASSERT_TRUE(client.http->get(nginx().tls_url("/big.bin").c_str(), tls));
  EXPECT_EQ(body_of(tls), nginx().big);

  // A certificate for another name is refused, unless the caller switched the check off.
  const std::string wrong = "https://127.0.0.1:" + std::to_string(nginx().wrong_name_port) + "/small.txt";
  property_set refused;
  refused["get_response"] = "";
  EXPECT_FALSE(client.http->get(wrong.c_str(), refused));
  EXPECT_GT(status_of(refused), 1);
  property_set unchecked;
  unchecked["get_response"] = "";
  unchecked["disable_common_name_cert_check"] = true;
  EXPECT_TRUE(client.http->get(wrong.c_str(), unchecked));
  EXPECT_EQ(body_of(unchecked), nginx().small);
}

TEST_F(get_test, NoLoopLeavesTheSocketQueuedForTheCaller) {
  sockets::socket_handler handler(client.system.get());
  smart_pointer<sockets::http_client_socket> holder;
  property_set set;
  set["noloop"] = true;
  ASSERT_TRUE(client.http->request(handler, holder, nginx().url("/small.txt").c_str(), set));
  EXPECT_FALSE(set.has("get_status"));
  ASSERT_TRUE(holder.is_set());
  for (int i = 0; i < 200 && !holder->is_complete(); ++i) handler.select(0, 50000);
  EXPECT_TRUE(holder->is_complete());
  EXPECT_EQ(holder->body_size(), nginx().small.size());
}

// A request is sent without waiting for the server's acknowledgement of what went before: after
// a resumed TLS session the client's last handshake record and the request leave in two writes,
// and the server, with nothing to answer the first, delays its acknowledgement by some 40 ms.
TEST_F(get_test, ConnectionsSendWithoutWaitingForTheServersAcknowledgement) {
  // Plain, TLS with a new session, TLS resuming it.
  for (const std::string& url : {nginx().url("/small.txt"), nginx().tls_url("/small.txt"), nginx().tls_url("/small.txt")}) {
    sockets::socket_handler handler(client.system.get());
    smart_pointer<sockets::http_client_socket> holder;
    property_set set;
    set["noloop"] = true;
    ASSERT_TRUE(client.http->request(handler, holder, url.c_str(), set)) << url;
    ASSERT_TRUE(holder.is_set());
    int no_delay = -1;
    for (int i = 0; i < 400 && !holder->is_complete(); ++i) {
      handler.select(0, 50000);
      if (no_delay == -1 && holder->IsConnected() && holder->GetSocket() != winsock::INVALID_SOCKET) {
        int length = sizeof no_delay;
        ASSERT_EQ(winsock::getsockopt(holder->GetSocket(), IPPROTO_TCP_W, winsock::TCP_NODELAY_W,
                                      reinterpret_cast<char*>(&no_delay), &length),
                  0)
            << url;
      }
    }
    EXPECT_EQ(no_delay, 1) << url;
    EXPECT_TRUE(holder->is_complete()) << url;
    EXPECT_EQ(holder->body_size(), nginx().small.size()) << url;
  }
}

TEST_F(get_test, AProxyTextThatIsNoHostAndPortFailsAtOnce) {
  for (const char* proxy : {"nohost", "a:1:2", ":8080"}) {
    property_set set;
    set["proxy"] = proxy;
    EXPECT_FALSE(client.http->get(nginx().url("/small.txt").c_str(), set)) << proxy;
    EXPECT_EQ(status_of(set), http::status_failure) << proxy;
    EXPECT_FALSE(set.has("get_headers")) << proxy;
  }
}

// A proxy port is read strictly: a number that would wrap round to the server's own port, or one
// with a byte after its digits, opens no connection.
TEST_F(get_test, AProxyPortThatIsNoPortFailsAtOnce) {
  const std::string wrapped = std::to_string(static_cast<long long>(nginx().port) + 4294967296LL);
  for (const std::string& port : {wrapped, std::to_string(nginx().port) + "x", "+" + std::to_string(nginx().port)}) {
    property_set set;
    set["proxy"] = ("127.0.0.1:" + port).c_str();
    EXPECT_FALSE(client.http->get(nginx().url("/small.txt").c_str(), set)) << port;
    EXPECT_EQ(status_of(set), http::status_failure) << port;
    EXPECT_FALSE(set.has("get_headers")) << port;
  }
}

TEST_F(get_test, TheStatusTextAndTheRequestRecord) {
  property_set set;
  ASSERT_TRUE(client.http->get(nginx().url("/small.txt").c_str(), set));
  EXPECT_EQ(text(http::status_text(set)), "OK: , HTTP_STATUS_CODE: 200, HTTP_STATUS: \"OK\"");
  property_set failed;
  failed["proxy"] = "x";
  client.http->get(nginx().url("/small.txt").c_str(), failed);
  EXPECT_EQ(text(http::status_text(failed)), "ERROR: HTTP_CONNECTION_ERROR: , HTTP_STATUS_CODE: , HTTP_STATUS: \"\"");

  http::signal record(client.system.get());
  record.url = nginx().url("/set-cookie").c_str();
  client.http->request_signal(&record);
  EXPECT_TRUE(record.result);
  EXPECT_EQ(record.status, 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.body.get_data()), record.body.get_size()), "c");
  EXPECT_EQ(text(record.headers["set-cookie"].get_string()), "sid=v42; Path=/");
  // Another kind of record is left alone.
  signal_details other(client.system.get());
  client.http->request_signal(&other);
}

// A web-backed file as the framework's remote files are: its load fetches the path over HTTP.
class web_file : public sockets::http_batch_buffer {
public:
  explicit web_file(http::system& client) : m_client(client) {}
  void load() override {
    property_set set;
    set["get_response"] = "";
    ++loads;
    if (m_client.get(file_path, set)) content = text(set["get_response"].get_string());
  }
  void save() override {}
  int loads = 0;
  std::string content;

private:
  http::system& m_client;
};

TEST_F(get_test, AWebBackedFileLoadsWhenOpenedForReading) {
  smart_pointer<web_file> f(adopt_new(new web_file(*client.http)));
  EXPECT_TRUE(f->open(nginx().url("/small.txt").c_str(), ::file::open_write).succeeded());
  EXPECT_EQ(f->loads, 0);
  EXPECT_TRUE(f->open(nginx().url("/small.txt").c_str(), ::file::open_read).succeeded());
  EXPECT_EQ(f->loads, 1);
  EXPECT_EQ(f->content, nginx().small);
  EXPECT_EQ(text(f->file_path), nginx().url("/small.txt"));
  EXPECT_EQ(f->open_flags, ::file::open_read);
}

}  // namespace
