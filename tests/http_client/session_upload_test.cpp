// Kept-alive sessions (one connection for many requests, a new one for another server, retries
// only where a repeat is harmless) and request bodies: form fields, JSON, an XML document,
// multipart with a file and PUT, checked by what python's http.server and nginx's WebDAV received.
#include <gtest/gtest.h>

#include "client_peers.h"
#include "net/http/http_session.h"
#include "net/http/http_upload_sockets.h"
#include "net/sockets/socket_handler.h"
#include "streams/memory_file.h"
#include "xml/document.h"

namespace {

using namespace client_fixture;

// Drives the client against two local servers, nginx and a python peer, and judges each request by
// what came back: echoed requests, the status in the property set, request counts and files on
// disk. The session tests hand one handler and one session pointer through successive calls, so
// what one request leaves in the pointer is what the next one starts from, and the order of the
// calls matters. The body tests go through the one-shot get and put, except the multipart one,
// which runs a POST socket by hand in a handler loop.
class session_upload_test : public ::testing::Test {
protected:
  // A fatal failure in SetUp keeps gtest from running the test body, so no URL is built from a
  // port that is not there.
  void SetUp() override {
    ASSERT_TRUE(nginx().up);
    ASSERT_GT(python.port(), 0);
  }
  std::string python_url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(python.port()) + path;
  }
  client_system client;
  // gtest builds a new fixture for each test, so each starts its own peer. The exact numbers
  // expected from /count rest on this: requests of another test would add to them.
  net_test::python_peer python{python_server_script};
};

// nginx's $connection of an echo answer.
std::string connection_of(const std::string& echo) {
  // 11 is the length of "connection=". The rest of the text is taken whole, without a cut at a
  // line end, so whatever an echo put after the number would be compared as well.
  const std::size_t at = echo.find("connection=");
  return at == std::string::npos ? std::string() : echo.substr(at + 11);
}

TEST_F(session_upload_test, ASessionKeepsOneConnectionForItsServer) {
  sockets::socket_handler handler(client.system.get());
  // Starts out null. The same pointer goes into every call of this test, which is how a later
  // request finds the connection an earlier one opened.
  smart_pointer<sockets::http_session> session;
  std::string first;
  for (int i = 0; i < 20; ++i) {
    property_set set;
    set["get_response"] = "";
    ASSERT_TRUE(client.http->session_request(handler, session, nginx().url("/echo").c_str(), set));
    ASSERT_EQ(status_of(set), 1);
    const std::string connection = connection_of(body_of(set));
    // The first answer sets the number that the other nineteen must repeat. nginx numbers its
    // connections serially, so a reconnect in between would show as a different value.
    if (i == 0) first = connection;
    EXPECT_EQ(connection, first) << "request " << i;
  }
  property_set big;
  big["get_response"] = "";
  ASSERT_TRUE(client.http->session_request(handler, session, nginx().url("/big.bin").c_str(), big));
  EXPECT_EQ(body_of(big), nginx().big);
  // Another server: the held connection is not used for it.
  property_set other;
  other["get_response"] = "";
  ASSERT_TRUE(client.http->session_request(handler, session, python_url("/count").c_str(), other));
  EXPECT_EQ(status_of(other), 1);
  // The count includes the request that asks for it, so 1 means that nothing else reached the
  // python peer.
  EXPECT_EQ(body_of(other), "1");
  // And a gzip answer, a 404 and a redirect over a session.
  property_set text_set;
  text_set["get_response"] = "";
  ASSERT_TRUE(client.http->session_request(handler, session, nginx().url("/text.txt").c_str(), text_set));
  EXPECT_EQ(body_of(text_set), nginx().text_body);
  property_set missing;
  // The call returns true for a 404 too; the failure is in the status, 4. A caller that looks at
  // the return value alone would take this for a success.
  ASSERT_TRUE(client.http->session_request(handler, session, nginx().url("/status404").c_str(), missing));
  EXPECT_EQ(status_of(missing), 4);
  property_set moved;
  // Over a session the redirect is not followed: it ends with status 4, and the target is handed
  // back as the server wrote it, here a path without a host.
  ASSERT_TRUE(client.http->session_request(handler, session, nginx().url("/redirect").c_str(), moved));
  EXPECT_EQ(status_of(moved), 4);
  EXPECT_EQ(text(moved["redirect_location"].get_string()), "/small.txt");
  // TLS sessions too.
  property_set tls;
  tls["get_response"] = "";
  ASSERT_TRUE(client.http->session_request(handler, session, nginx().tls_url("/small.txt").c_str(), tls));
  EXPECT_EQ(body_of(tls), nginx().small);
}

// Relays each connection to the port, and writes how many came into the file before relaying.
std::string counting_relay_script(int to_port, const std::string& count_file) {
  // Each connection gets two pumps, one per direction. When either ends it shuts down both
  // sockets, which wakes the other from its recv. The count is on disk before the onward
  // connection is opened, so a test that already has its answer cannot read an old number. The
  // path lands inside a single-quoted python literal and so must hold no quote or backslash.
  return "import socket, sys, threading\n"
         "def pump(a, b):\n"
         "    try:\n"
         "        while True:\n"
         "            d = a.recv(65536)\n"
         "            if not d: break\n"
         "            b.sendall(d)\n"
         "    except OSError: pass\n"
         "    for x in (a, b):\n"
         "        try: x.shutdown(socket.SHUT_RDWR)\n"
         "        except OSError: pass\n"
         "s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(16)\n"
         "print(s.getsockname()[1]); sys.stdout.flush()\n"
         "n = 0\n"
         "while True:\n"
         "    c, _ = s.accept(); n += 1\n"
         "    with open('" + count_file + "', 'w') as f: f.write(str(n))\n"
         "    d = socket.create_connection(('127.0.0.1', " + std::to_string(to_port) + "))\n"
         "    threading.Thread(target=pump, args=(c, d), daemon=True).start()\n"
         "    threading.Thread(target=pump, args=(d, c), daemon=True).start()\n";
}

TEST_F(session_upload_test, TheHttpsSessionRequestWithoutTheCheck) {
  // A certificate for another name: with the check switched off the session takes it, as the
  // one-shot request does; with the check on it is refused once, a failure, not eight times. The
  // handshakes reach nginx through a relay that counts them.
  const std::string count_file = client.home.root().string() + "/handshakes";
  // The relay copies raw bytes, so TLS is still spoken between the client and nginx, with nginx's
  // certificate. Each connection accepted here therefore stands for one attempt at a handshake.
  net_test::python_peer relay(counting_relay_script(nginx().wrong_name_port, count_file));
  ASSERT_GT(relay.port(), 0);
  const auto handshakes = [&] { return read_file(count_file); };
  const std::string wrong = "https://127.0.0.1:" + std::to_string(relay.port()) + "/small.txt";
  sockets::socket_handler handler(client.system.get());
  smart_pointer<sockets::http_session> session;
  property_set unchecked;
  unchecked["get_response"] = "";
  unchecked["disable_common_name_cert_check"] = true;
  ASSERT_TRUE(client.http->session_request(handler, session, wrong.c_str(), unchecked));
  EXPECT_EQ(status_of(unchecked), 1);
  EXPECT_EQ(body_of(unchecked), nginx().small);
  EXPECT_EQ(handshakes(), "1");
  // A new handler and session, because the first pair may still hold the connection that was
  // accepted without the check; reusing it would need no handshake and prove nothing.
  sockets::socket_handler checked_handler(client.system.get());
  smart_pointer<sockets::http_session> checked_session;
  property_set checked;
  checked["get_response"] = "";
  client.http->session_request(checked_handler, checked_session, wrong.c_str(), checked);
  EXPECT_EQ(status_of(checked), http::status_failure);
  EXPECT_EQ(body_of(checked), "");
  // The file counts on from the unchecked request: 1 + 1 = 2. Eight attempts would have made it 9.
  EXPECT_EQ(handshakes(), "2");
}

TEST_F(session_upload_test, OnlyFailuresThatMayBeRepeatedAreTriedAgain) {
  sockets::socket_handler handler(client.system.get());
  smart_pointer<sockets::http_session> session;
  // A 201 to a POST is a success: sent once.
  property_set created;
  created["post"].propset()["a"] = "1";
  ASSERT_TRUE(client.http->session_request(handler, session, python_url("/created").c_str(), created));
  EXPECT_EQ(status_of(created), 1);
  // A 500 to a POST is not repeated; to a GET it is, up to the bound.
  property_set post_fail;
  post_fail["post"].propset()["a"] = "1";
  ASSERT_TRUE(client.http->session_request(handler, session, python_url("/fail").c_str(), post_fail));
  EXPECT_EQ(status_of(post_fail), 4);
  property_set get_fail;
  ASSERT_TRUE(client.http->session_request(handler, session, python_url("/fail").c_str(), get_fail));
  EXPECT_EQ(status_of(get_fail), 4);
  property_set count;
  count["get_response"] = "";
  ASSERT_TRUE(client.http->session_request(handler, session, python_url("/count").c_str(), count));
  // In order: the POST to /created once, the POST to /fail once, the GET to /fail eight times, and
  // this /count request itself, 11 in all. Had the failing POST been repeated like the GET, it
  // would be 18.
  EXPECT_EQ(body_of(count), std::to_string(1 + 1 + 8 + 1));
}

TEST_F(session_upload_test, FormJsonMultipartAndPutBodiesArriveAsSent) {
  property_set form;
  form["get_response"] = "";
  form["post"].propset()["a"] = "1";
  form["post"].propset()["b"] = "x y&z";
  // The caller's type does not replace the one the form body needs: the form type goes first and
  // this one follows after "; ".
  form["headers"].propset()["content-type"] = "text/plain";
  ASSERT_TRUE(client.http->get(python_url("/form").c_str(), form));
  std::string echo = body_of(form);
  EXPECT_NE(echo.find("POST /form\n"), std::string::npos) << echo;
  EXPECT_NE(echo.find("content-type: application/x-www-form-urlencoded; text/plain\n"), std::string::npos) << echo;
  EXPECT_NE(echo.find("user-agent: zelq_pandrel\n"), std::string::npos) << echo;
  // The echo's headers end at the first blank line, so the rest is the body as received. The space
  // became "+" and the "&" inside the value "%26"; left bare, it would have split b into two
  // fields.
  EXPECT_EQ(echo.substr(echo.find("\n\n") + 2), "a=1&b=x+y%26z");

  property_set json;
  json["get_response"] = "";
  json["post"].propset()["json"].propset()["n"] = 5;
  ASSERT_TRUE(client.http->get(python_url("/json").c_str(), json));
  echo = body_of(json);
  EXPECT_NE(echo.find("content-type: application/json\n"), std::string::npos) << echo;
  EXPECT_NE(echo.substr(echo.find("\n\n") + 2).find("\"n\""), std::string::npos) << echo;

  // An XML document: its text trimmed, whatever other fields there are; "application/xml" goes
  // before the caller's content type, unless that names it already.
  smart_pointer<xml::document> document(adopt_new(new xml::document(client.system.get())));
  ASSERT_TRUE(document->load("<order id=\"7\"><item>tea &amp; cake</item></order>"));
  std::string written = text(document->get_xml());
  // The expected body comes from the document's own output, so the test does not depend on how
  // that is laid out. A text of nothing but white space would end up empty here and be stopped by
  // the ASSERT below.
  written.erase(0, written.find_first_not_of(" \t\r\n"));
  written.erase(written.find_last_not_of(" \t\r\n") + 1);
  ASSERT_NE(written.find("<item>tea &amp; cake</item>"), std::string::npos) << written;
  for (const auto& [given, sent] : {std::pair<std::string, std::string>{"text/plain", "application/xml; text/plain"},
                                    {"application/xml; charset=utf-8", "application/xml; charset=utf-8"}}) {
    property_set xml_set;
    xml_set["get_response"] = "";
    // Both rounds send the same document object, so sending it must leave its content as it was.
    xml_set["post"].propset()["xml"] = var(static_cast<::object*>(document.get()));
    xml_set["post"].propset()["a"] = "1";
    xml_set["headers"].propset()["content-type"] = given.c_str();
    ASSERT_TRUE(client.http->get(python_url("/xml").c_str(), xml_set));
    echo = body_of(xml_set);
    EXPECT_NE(echo.find("POST /xml\n"), std::string::npos) << echo;
    EXPECT_NE(echo.find("content-type: " + sent + "\n"), std::string::npos) << echo;
    EXPECT_NE(echo.find("content-length: " + std::to_string(written.size()) + "\n"), std::string::npos) << echo;
    EXPECT_EQ(echo.substr(echo.find("\n\n") + 2), written);
  }

  // multipart: one field and one file of 5 bytes; python reads exactly the announced length.
  const std::string file_path = client.home.root().string() + "/five.txt";
  write_file(file_path, "hello");
  sockets::socket_handler handler(client.system.get());
  smart_pointer<sockets::http_post_socket> poster(adopt_new(new sockets::http_post_socket(handler, python_url("/multi").c_str())));
  poster->SetField("title", "x");
  poster->AddFile("upload", file_path.c_str(), "text/plain");
  poster->set_close_on_complete(true);
  ASSERT_TRUE(poster->open(false));
  handler.add(poster.get());
  // The bound on the rounds turns a socket that never completes into a failed ASSERT instead of a
  // test that hangs.
  for (int i = 0; i < 400 && !poster->is_complete(); ++i) handler.select(0, 20000);
  ASSERT_TRUE(poster->is_complete());
  const std::string multi(reinterpret_cast<const char*>(poster->body_bytes()), poster->body_size());
  // The boundary differs from socket to socket, so the expected text is built from the poster's
  // own.
  const std::string boundary = text(poster->boundary);
  const std::string sent = multi.substr(multi.find("\n\n") + 2);
  // Every part opens with "--" and the boundary, and the last one carries a further "--" behind
  // it. The file is announced by its base name, without the folder it was read from.
  const std::string expected = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nx\r\n--" +
                               boundary +
                               "\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"five.txt\"\r\n"
                               "Content-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello\r\n--" +
                               boundary + "--\r\n";
  EXPECT_EQ(sent, expected);
  EXPECT_NE(multi.find("content-length: " + std::to_string(expected.size()) + "\n"), std::string::npos) << multi;
  // Two POST sockets never share a boundary.
  smart_pointer<sockets::http_post_socket> next(adopt_new(new sockets::http_post_socket(handler)));
  EXPECT_NE(text(next->boundary), boundary);
  // rfind with position 0 can match at the start alone, so this asks whether the boundary begins
  // with four dashes.
  EXPECT_EQ(text(next->boundary).rfind("----", 0), 0u);

  // PUT into nginx's WebDAV folder, then read back.
  ::memory bytes(nginx().big.data(), static_cast<uint32>(nginx().big.size()));
  property_set put;
  ASSERT_TRUE(client.http->put(nginx().url("/dav/put.bin").c_str(), bytes, put));
  // nginx answers 201 when a PUT creates the file and 204 when it overwrites one, so put.bin must
  // not be in the folder beforehand.
  EXPECT_EQ(text(put["http_status_code"].get_string()), "201");
  property_set back;
  back["get_response"] = "";
  ASSERT_TRUE(client.http->get(nginx().url("/dav/put.bin").c_str(), back));
  EXPECT_EQ(body_of(back), nginx().big);
  // The three spellings show that the lookup ignores case.
  EXPECT_EQ(sockets::method_number("PUT"), 3);
  EXPECT_EQ(sockets::method_number("Delete"), 1);
  EXPECT_EQ(sockets::method_number("post"), 2);
}

TEST_F(session_upload_test, TextsOverAKeptHandlerAndTheDownloadOfASession) {
  http::session kept(client.system.get());
  property_set set;
  EXPECT_EQ(text(client.http->get_text(kept, nginx().url("/small.txt").c_str(), set)), nginx().small);
  property_set failing;
  failing["proxy"] = "x";
  // A request that fails gives an empty text, even though the same kept session has just delivered
  // this very page.
  EXPECT_EQ(text(client.http->get_text(kept, nginx().url("/small.txt").c_str(), failing)), "");

  sockets::socket_handler handler(client.system.get());
  smart_pointer<sockets::http_session> session;
  const std::string target = client.home.root().string() + "/session/big.bin";
  property_set download;
  ASSERT_TRUE(client.http->download(handler, session, nginx().url("/big.bin").c_str(), var(target.c_str()), download));
  EXPECT_EQ(read_file(target), nginx().big);
  property_set missing;
  // Unlike session_request, download reports the 404 by returning false. It aims at the file just
  // written, so the check after it shows that a failed download leaves the earlier content in
  // place.
  EXPECT_FALSE(client.http->download(handler, session, nginx().url("/status404").c_str(), var(target.c_str()), missing));
  EXPECT_EQ(read_file(target), nginx().big);
}

}  // namespace
