// What TLS connections cost in set-up: the trust store is read once, and only by connections that
// check; a server set-up reads its PEM file once and shares its context until the file changes;
// a server whose handshakes keep failing costs no context per connection. The reads are counted
// from outside, by watching the files.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "net/sockets/listen_socket.h"
#include "net/tls/https_server_setup.h"
#include "tls_peers.h"

namespace tls_fixture {

namespace {

// Counts the times a file is opened, by anyone, while the watch lives. Closes are watched too:
// inotify folds an event into an identical one still unread, so two opens in a row would count
// as one.
class open_counter {
public:
  explicit open_counter(const std::string& path) {
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd >= 0) m_watch = inotify_add_watch(m_fd, path.c_str(), IN_OPEN | IN_CLOSE);
  }
  ~open_counter() {
    if (m_fd >= 0) close(m_fd);
  }
  open_counter(const open_counter&) = delete;
  open_counter& operator=(const open_counter&) = delete;
  bool watching() const { return m_watch >= 0; }
  int opens() {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = read(m_fd, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if ((event->mask & IN_OPEN) != 0) ++m_opens;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return m_opens;
  }

private:
  int m_fd = -1;
  int m_watch = -1;
  int m_opens = 0;
};

// SSL_CERT_FILE names a copy of the test CA for the test's time, so that its reads are the test's.
class own_authority {
public:
  explicit own_authority(const std::string& name) : path(keys().path(name)) {
    std::ofstream(path) << read_file(keys().path("ca.pem"));
    setenv("SSL_CERT_FILE", path.c_str(), 1);
  }
  ~own_authority() { setenv("SSL_CERT_FILE", keys().path("ca.pem").c_str(), 1); }
  std::string path;
};

// Answers each line, set up the way the HTTPS server is, from the file `site`; keeps the
// context of every connection it accepted.
class watched_server : public tcp_socket {
public:
  explicit watched_server(base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h) {
    SetLineProtocol(true);
  }
  void InitSSLServer() override { https_server_setup(*this, site.c_str(), ""); }
  void OnAccept() override { contexts.push_back(GetSslContext()); }
  void OnLine(const string& line) override {
    const std::string reply = "got " + std::string(line.c_str()) + "\n";
    write(reply.data(), reply.size());
  }
  static inline std::string site;
  static inline std::vector<ssl_ctx_st*> contexts;
};

void write_site(const std::string& path, const std::string& leaf) {
  std::ofstream(path) << read_file(keys().path(leaf + ".pem")) << read_file(keys().path(leaf + ".key"));
}

}  // namespace

TEST(TlsContexts, TheTrustStoreIsReadOnceByConnectionsThatCheckAndNeverByOthers) {
  s_server server;
  ASSERT_GT(server.port, 0) << read_file(server.out);
  own_authority authority("ca-watched.pem");
  open_counter reads(authority.path);
  ASSERT_TRUE(reads.watching());
  socket_handler h(nullptr);
  // Unpooled and pooled connections that check nothing load no authorities.
  for (const char* id : {"", "unchecked-pool", ""}) EXPECT_EQ(connect_once(h, server.port, "localhost", false, id).connects, 1);
  EXPECT_EQ(reads.opens(), 0);
  // Checking connections, each with a context of its own or from the pool, share one store.
  for (const char* id : {"", "checked-pool", "", "checked-pool"})
    EXPECT_EQ(connect_once(h, server.port, "localhost", true, id).connects, 1) << id;
  EXPECT_EQ(reads.opens(), 1);
  // A replaced bundle is read again, once.
  std::filesystem::last_write_time(authority.path,
                                   std::filesystem::last_write_time(authority.path) + std::chrono::seconds(5));
  for (int i = 0; i < 2; ++i) EXPECT_EQ(connect_once(h, server.port, "localhost", true).connects, 1);
  EXPECT_EQ(reads.opens(), 2);
}

TEST(TlsContexts, HandshakesThatKeepFailingMakeNoContextAndReadNoStoreEachTime) {
  make_self_signed("untrusted", "localhost");
  s_server server({"-cert", keys().path("untrusted.pem"), "-key", keys().path("untrusted.key")});
  ASSERT_GT(server.port, 0) << read_file(server.out);
  own_authority authority("ca-failing.pem");
  open_counter reads(authority.path);
  socket_handler h(nullptr);
  std::vector<ssl_ctx_st*> contexts;
  // Kept, so that a context freed and made again at the same address cannot pass for the same one.
  std::vector<smart_pointer<tls_client>> kept;
  for (int i = 0; i < 4; ++i) {
    smart_pointer<tls_client> c(adopt_new(new tls_client(h)));
    kept.push_back(c);
    c->tls().certificate_host = c->tls().server_name = "localhost";
    name_client_context(c->tls(), "failing", static_cast<std::uint16_t>(server.port));
    c->open(loopback(server.port));
    h.add(c.get());
    h.select(0, 1000);  // the handler takes the socket in on its next cycle
    run_until(h, [&] { return c->failures > 0 || c->connects > 0 || !h.valid(c.get()); });
    EXPECT_EQ(c->failures, 1);
    EXPECT_EQ(c->connects, 0);
    contexts.push_back(c->tls().context);
    run_until(h, [&] { return !h.valid(c.get()); }, 50);
  }
  // Nothing was pooled, yet every attempt ran on the one context the process keeps.
  EXPECT_EQ(ssl_client_context_map::process_map().idle_count(pool_key("failing:" + std::to_string(server.port),
                                                                      "localhost")),
            0u);
  EXPECT_EQ(std::count(contexts.begin(), contexts.end(), contexts.front()), 4);
  EXPECT_EQ(reads.opens(), 1);
}

TEST(TlsContexts, AServerSetUpReadsItsFileOnceUntilTheFileChanges) {
  const std::string site = keys().path("watched-site.pem");
  write_site(site, "server");
  make_certificate("renewed", "renewed.test", "DNS:renewed.test", -1, 2);
  watched_server::site = site;
  watched_server::contexts.clear();
  open_counter reads(site);
  ASSERT_TRUE(reads.watching());
  socket_handler h(nullptr);
  smart_pointer<listen_socket<watched_server>> l(adopt_new(new listen_socket<watched_server>(h)));
  l->SetSslEnabled();
  ASSERT_EQ(l->Bind(loopback(0), 20), 0);
  h.add(l.get());
  const int port = l->GetBoundPort();
  for (int i = 0; i < 3; ++i) {
    const client_run run = connect_once(h, port, "localhost");
    EXPECT_EQ(run.lines, std::vector<std::string>{"got hello tls"});
  }
  ASSERT_EQ(watched_server::contexts.size(), 3u);
  EXPECT_EQ(watched_server::contexts[1], watched_server::contexts[0]);
  EXPECT_EQ(watched_server::contexts[2], watched_server::contexts[0]);
  // The certificate and the key, each read once for all three connections.
  EXPECT_EQ(reads.opens(), 2);

  // A renewed certificate in the same file is served from the next connection on.
  write_site(site, "renewed");
  std::filesystem::last_write_time(site, std::filesystem::last_write_time(site) + std::chrono::seconds(5));
  const int before = reads.opens();
  EXPECT_EQ(connect_once(h, port, "localhost").connects, 0);
  EXPECT_EQ(connect_once(h, port, "renewed.test").lines, std::vector<std::string>{"got hello tls"});
  EXPECT_EQ(reads.opens() - before, 2);
  ASSERT_GE(watched_server::contexts.size(), 4u);
  EXPECT_NE(watched_server::contexts.back(), watched_server::contexts[0]);

  // Set-ups of many certificates keep a bounded number of contexts.
  const std::string pem = read_file(keys().path("server.pem")) + read_file(keys().path("server.key"));
  for (std::size_t i = 0; i < max_server_contexts + 8; ++i) {
    smart_pointer<tls_client> s(adopt_new(new tls_client(h)));
    s->InitializeContext(("many-" + std::to_string(i)).c_str(), ("cat://" + pem).c_str(), "", TLS_server_method());
    ASSERT_NE(s->GetSslContext(), nullptr);
  }
  EXPECT_LE(kept_server_contexts(), max_server_contexts);
}

}  // namespace tls_fixture
