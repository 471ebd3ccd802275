// The simple database's HTTPS server against curl on loopback: the service reads its addresses
// and certificates from the application's data server, answers each request with its defaults,
// refuses TLS on an address without a certificate, goes on when one address cannot be bound, and
// stops; the file sending of its sockets (content types, ranges, paths that stay in their folder).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "database/db_server.h"
#include "database/simpledb/service.h"
#include "database/simpledb/simpledb.h"
#include "database/simpledb/socket.h"
#include "db_test_support.h"
#include "net/sockets/listen_socket.h"
#include "net/sockets/socket_handler.h"
#include "platform/kernel/kernel.h"
#include "tests/support/run_beside.h"
#include "zorth/dorv.h"
#include "zorth/simple_app.h"

namespace {

namespace fs = std::filesystem;

using command_result = test_support::program_run;

// Runs the program (no shell) with its output and errors collected, calling pump meanwhile;
// bounded to about twenty seconds.
command_result run(std::vector<std::string> args, const std::function<void()>& pump = {}) {
  return test_support::run_beside(std::move(args), pump, true);
}

// A test CA and a certificate it signed for localhost, 127.0.0.1 and ::1 (key and certificate in
// one file, as the server's certificate setting names it).
struct test_pki {
  explicit test_pki(const fs::path& folder) : dir(folder) {
    fs::create_directories(dir);
    const std::string d = dir.string();
    const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    ok = std::system(("openssl req -x509 " + ec + " -keyout " + d + "/ca.key -out " + d +
                      "/ca.pem -days 2 -subj /CN=simpledb-test-ca >/dev/null 2>&1")
                         .c_str()) == 0;
    std::ofstream(dir / "leaf.ext") << "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1\n";
    ok = ok && std::system(("openssl req " + ec + " -keyout " + d + "/leaf.key -out " + d +
                            "/leaf.csr -subj /CN=localhost >/dev/null 2>&1")
                               .c_str()) == 0;
    ok = ok && std::system(("openssl x509 -req -in " + d + "/leaf.csr -CA " + d + "/ca.pem -CAkey " + d +
                            "/ca.key -CAcreateserial -days 2 -extfile " + d + "/leaf.ext -out " + d +
                            "/leaf.pem >/dev/null 2>&1")
                               .c_str()) == 0;
    std::ifstream cert(dir / "leaf.pem"), key(dir / "leaf.key");
    std::ofstream(dir / "site.pem") << cert.rdbuf() << key.rdbuf();
  }
  fs::path dir;
  bool ok = false;
};

bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    Sleep(20);
  }
  return condition();
}

// A second-layer system whose database department runs, as in an application that hosts the
// service; its data server holds the service's settings.
class https_service : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dorv::init_dorv());
    ASSERT_TRUE(pki.ok);
    system = adopt_new(new zorth::system());
    system->m_simpledb.connect_to(system.get());
    ASSERT_TRUE(system->zorth::application::initialize1());
    server = system->m_simpledb.get_db_server();
    ASSERT_NE(server, nullptr);
  }
  void TearDown() override {
    if (service.is_set() && service->is_serving()) service->stop_work();
    service.release();
    if (system.is_set()) system->exit_application();
    system.release();
    dorv::term_dorv();
  }
  void store(const char* key, const var& value) { ASSERT_TRUE(server->data_server_save(nullptr, key, &value, nullptr)); }
  void start(const string_array<>& addresses) {
    store(".local://simpledb", var(addresses));
    simpledb::service_settings settings;
    settings.port = 0;
    settings.select_wait_ms = 100;
    settings.poll_ms = 20;
    settings.stop_wait_ms = 5000;
    service = adopt_new(new simpledb::service(system.get(), settings));
    ASSERT_TRUE(service->start_work());
  }
  command_result curl(const std::string& url, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"curl", "-sS", "-i", "--max-time", "15", "--cacert", (pki.dir / "ca.pem").string()};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(url);
    return run(args);
  }

  test_support::scratch_home home{"dbservice"};
  test_pki pki{home.root() / "pki"};
  smart_pointer<zorth::system> system;
  db_server* server = nullptr;
  smart_pointer<simpledb::service> service;
};

TEST_F(https_service, AnswersCurlOverTlsWithTheCertificateOfEachAddress) {
  store(".local://pandrelc.127.0.0.1", var((pki.dir / "site.pem").c_str()));
  string_array<> addresses;
  // ::1 has no certificate stored; 192.0.2.1 (documentation range) is no address of this host.
  addresses.add("127.0.0.1");
  addresses.add("::1");
  addresses.add("192.0.2.1");
  start(addresses);
  std::vector<smart_pointer<simpledb::socket_thread>> threads;
  ASSERT_TRUE(eventually([&] {
    threads = service->get_socket_threads();
    return threads.size() == 3 && threads[0]->m_bound_port != 0 && threads[1]->m_bound_port != 0 &&
           threads[2]->m_bind_failed;
  }));
  const std::string v4 = "https://127.0.0.1:" + std::to_string(threads[0]->m_bound_port.load());
  const std::string v6 = "https://[::1]:" + std::to_string(threads[1]->m_bound_port.load());
  // The address that cannot be bound ends its own listening only.
  EXPECT_EQ(threads[2]->m_bound_port, 0);
  EXPECT_FALSE(threads[2]->m_finished);

  const command_result answer = curl(v4 + "/data/some?thing=1");
  EXPECT_EQ(answer.exit_code, 0) << answer.output;
  EXPECT_EQ(answer.output.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer.output;
  EXPECT_NE(answer.output.find("content-type: application/x-dorv-var\r\n"), std::string::npos) << answer.output;
  EXPECT_NE(answer.output.find("content-length: 0\r\n"), std::string::npos) << answer.output;
  const command_result passed = curl(v4 + "/passthrough/x", {"-X", "POST", "-d", "a=1"});
  EXPECT_EQ(passed.output.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << passed.output;
  EXPECT_EQ(passed.output.find("content-type"), std::string::npos) << passed.output;
  // No certificate for ::1: the handshake fails and nothing is answered, the server goes on.
  const command_result refused = curl(v6 + "/");
  EXPECT_NE(refused.exit_code, 0) << refused.output;
  EXPECT_EQ(refused.output.find("HTTP/1.1"), std::string::npos) << refused.output;
  EXPECT_EQ(curl(v4 + "/again").exit_code, 0);

  EXPECT_TRUE(service->stop_work().signaled());
  EXPECT_FALSE(service->is_serving());
  EXPECT_TRUE(service->get_socket_threads().empty());
  for (const auto& t : threads) EXPECT_TRUE(eventually([&] { return t->has_ended(); }));
  EXPECT_TRUE(threads[0]->m_finished);
  EXPECT_NE(curl(v4 + "/after").exit_code, 0);
}

TEST_F(https_service, AnEmptyAddressListStartsNoThreadAndStillStops) {
  start(string_array<>());
  EXPECT_TRUE(eventually([&] { return service->is_serving() && service->get_manager() != nullptr; }));
  EXPECT_TRUE(service->get_socket_threads().empty());
  EXPECT_TRUE(service->stop_work().signaled());
  EXPECT_EQ(service->get_manager(), nullptr);
}

// The listen message with 1 is not implemented: the thread's message loop outlives the
// exception and nothing listens; other modes do nothing.
TEST(simpledb_socket_thread, ListenModeOneRaisesAndNothingListens) {
  smart_pointer<simpledb::socket_thread> t(adopt_new(new simpledb::socket_thread(nullptr)));
  ASSERT_TRUE(t->begin());
  ASSERT_TRUE(t->m_ready.lock(duration::milliseconds(5000)));
  for (const uintptr_t mode : {1u, 2u}) {
    EXPECT_TRUE(t->send_thread_message(simpledb::listen_message, mode, 0, duration::milliseconds(5000))) << mode;
  }
  EXPECT_FALSE(t->has_ended());
  EXPECT_FALSE(t->m_finished);
  EXPECT_EQ(t->m_bound_port, 0);
  t->post_quit();
  EXPECT_TRUE(eventually([&] { return t->has_ended(); }));
  smart_pointer<simpledb::manager> m(adopt_new(new simpledb::manager(nullptr)));
  simpledb::session* const marker = reinterpret_cast<simpledb::session*>(m.get());
  EXPECT_EQ(m->session_slot("a"), nullptr);
  m->session_slot("a") = marker;
  EXPECT_EQ(m->session_slot("a"), marker);
  m->post_quit();
  EXPECT_TRUE(eventually([&] { return m->has_ended(); }));
}

// A derived server: "/passthrough/" paths are files of its folder; some paths prepare the
// answer first to show the defaults the socket completes it with.
class file_socket : public simpledb::socket {
public:
  explicit file_socket(sockets::base_socket_handler& h)
      : object(h.get_app()),
        sockets::base_socket(h),
        sockets::socket(h),
        sockets::stream_socket(h),
        sockets::tcp_socket(h),
        sockets::http_socket(h),
        sockets::http_base_socket(h),
        sockets::httpd_socket(h),
        simpledb::socket(h) {}
  void on_request() override {
    const std::string uri = request.attributes["request_uri"].get_string().c_str();
    if (uri == "/passthrough/code-only") {
      response.attributes["http_status_code"] = "404";
    } else if (uri == "/passthrough/moved") {
      response.headers["location"] = "/elsewhere";
    } else if (uri == "/passthrough/body") {
      response.body.write("hi", 2);
    } else {
      read_file(folder.c_str(), nullptr);
    }
    simpledb::socket::on_request();
  }
  static inline std::string folder;
};

class file_server : public ::testing::Test {
protected:
  void SetUp() override {
    root = home.root() / "public";
    fs::create_directories(root / "passthrough");
    for (int i = 0; i < 300; ++i) song += static_cast<char>('a' + i % 26);
    std::ofstream(root / "passthrough" / "song.MP3", std::ios::binary) << song;
    std::ofstream(home.root() / "secret.txt") << "secret";
    std::ofstream(root / "passthrough" / "%2e%2e") << "odd name";
    file_socket::folder = root.string();
    listener = adopt_new(new sockets::listen_socket<file_socket>(h));
    ASSERT_EQ(listener->Bind(string("127.0.0.1"), 0, 20), 0);
    base = "http://127.0.0.1:" + std::to_string(listener->GetBoundPort());
    h.add(listener.get());
  }
  command_result curl(std::vector<std::string> args) {
    args.insert(args.begin(), {"curl", "-sS", "-i", "--max-time", "15", "--path-as-is"});
    return run(args, [this] { h.select(0, 5000); });
  }
  test_support::scratch_home home{"dbfiles"};
  fs::path root;
  std::string song;
  sockets::socket_handler h{nullptr};
  smart_pointer<sockets::listen_socket<file_socket>> listener;
  std::string base;
};

std::string body_of(const std::string& answer) {
  const std::size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

TEST_F(file_server, FilesRangesAndDefaultsOverHttp) {
  const command_result whole = curl({base + "/passthrough/song.MP3"});
  EXPECT_EQ(whole.output.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << whole.output;
  EXPECT_NE(whole.output.find("content-type: audio/mpeg\r\n"), std::string::npos) << whole.output;
  EXPECT_EQ(body_of(whole.output), song);
  // A suffix range is the file's last bytes, not its first.
  const command_result tail = curl({"-r", "-5", base + "/passthrough/song.MP3"});
  EXPECT_EQ(tail.output.rfind("HTTP/1.1 206 Partial Content\r\n", 0), 0u) << tail.output;
  EXPECT_NE(tail.output.find("content-range: bytes 295-299/300\r\n"), std::string::npos) << tail.output;
  EXPECT_EQ(body_of(tail.output), song.substr(295));
  const command_result two = curl({"-r", "0-99,200-", base + "/passthrough/song.MP3"});
  EXPECT_EQ(two.output.rfind("HTTP/1.1 206 Partial Content\r\n", 0), 0u) << two.output;
  EXPECT_NE(two.output.find("multipart/byteranges"), std::string::npos) << two.output;
  EXPECT_NE(two.output.find("Content-Range: bytes 0-99/300\r\n\r\n" + song.substr(0, 100)), std::string::npos);
  EXPECT_NE(two.output.find("Content-Range: bytes 200-299/300\r\n\r\n" + song.substr(200)), std::string::npos);
  // Paths that would leave the folder, decoded once: "%2e%2e" is a name, not a step up.
  for (const char* outside :
       {"/passthrough/../../secret.txt", "/passthrough/%2e%2e/%2e%2e/secret.txt", "/passthrough/..%5c..%5csecret.txt"}) {
    const command_result refused = curl({base + outside});
    EXPECT_EQ(refused.output.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << outside << refused.output;
    EXPECT_EQ(refused.output.find("secret"), std::string::npos) << outside;
  }
  EXPECT_EQ(body_of(curl({base + "/passthrough/%252e%252e"}).output), "odd name");
  EXPECT_EQ(body_of(curl({base + "/passthrough/../passthrough/song.MP3"}).output), song);
  EXPECT_EQ(curl({base + "/passthrough/none.mp3"}).output.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u);

  const command_result code_only = curl({base + "/passthrough/code-only"});
  EXPECT_EQ(code_only.output.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << code_only.output;
  const command_result moved = curl({base + "/passthrough/moved"});
  EXPECT_EQ(moved.output.rfind("HTTP/1.1 303 See Other\r\n", 0), 0u) << moved.output;
  const command_result body = curl({base + "/passthrough/body"});
  EXPECT_NE(body.output.find("content-type: text/html; charset=UTF-8\r\n"), std::string::npos) << body.output;
}

// Links planted in the served folder lead nowhere: to a file outside, through a linked folder, or
// to a file beside them inside the folder; the file itself is still served.
TEST_F(file_server, ThePlantedLinksAreRefused) {
  fs::create_directories(home.root() / "outside");
  std::ofstream(home.root() / "outside" / "secret.txt") << "secret";
  fs::create_symlink(home.root() / "secret.txt", root / "passthrough" / "link.txt");
  fs::create_directory_symlink(home.root() / "outside", root / "passthrough" / "out");
  fs::create_symlink(root / "passthrough" / "song.MP3", root / "passthrough" / "again.mp3");
  for (const char* planted : {"/passthrough/link.txt", "/passthrough/out/secret.txt", "/passthrough/again.mp3"}) {
    const command_result refused = curl({base + planted});
    EXPECT_EQ(refused.output.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << planted << refused.output;
    EXPECT_EQ(refused.output.find("secret"), std::string::npos) << planted;
    EXPECT_EQ(refused.output.find(song), std::string::npos) << planted;
  }
  EXPECT_EQ(body_of(curl({base + "/passthrough/song.MP3"}).output), song);
}

// Content types by extension (lower-cased) unless a type other than "unknown" is given; a file
// that cannot be read changes no status.
TEST_F(file_server, SendFileChoosesTheContentType) {
  std::ofstream(root / "a.txt") << "text";
  std::ofstream(root / "b.JS") << "js";
  const struct {
    fs::path file;
    const char* given;
    bool served;
    const char* type;
  } cases[] = {
      {root / "passthrough" / "song.MP3", "UNKNOWN", true, "audio/mpeg"},
      {root / "passthrough" / "song.MP3", nullptr, true, "audio/mpeg"},
      {root / "b.JS", nullptr, true, "text/javascript"},
      {root / "a.txt", nullptr, true, nullptr},
      {root / "a.txt", "text/plain", true, "text/plain"},
      {root / "missing.zip", nullptr, false, "application/x-zip-compressed"},
  };
  for (const auto& c : cases) {
    smart_pointer<simpledb::socket> s(adopt_new(new simpledb::socket(h)));
    EXPECT_EQ(s->send_file(c.file.c_str(), {}, c.given), c.served) << c.file;
    const property* type = s->response.headers.find("content-type");
    if (c.type == nullptr) {
      EXPECT_TRUE(type == nullptr || type->get_string().is_empty()) << c.file;
    } else {
      EXPECT_STREQ(type != nullptr ? type->get_string().c_str() : "", c.type) << c.file;
    }
    if (!c.served) {
      EXPECT_FALSE(s->response.attributes.has("http_status_code"));
    }
  }
  EXPECT_EQ(simpledb::socket::content_type_of("jar"), std::string("application/x-jar"));
  EXPECT_EQ(simpledb::socket::content_type_of("html"), nullptr);
}

}  // namespace
