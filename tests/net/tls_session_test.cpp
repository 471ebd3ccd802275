// TLS through a session's sockets department: the start-up makes the initialiser and the ticket
// key, client contexts pool in the department, sessions resume and a refused resumption is tried
// once more without the session.
#include <gtest/gtest.h>
#include <openssl/err.h>

#include <string>

#include "net/sockets/listen_socket.h"
#include "net/tls/ssl_initializer.h"
#include "object_model/module.h"
#include "quelm/session.h"
#include "quelm/session_sockets.h"
#include "tls_peers.h"
#include "values/property_set.h"

namespace tls_fixture {

namespace {

smart_pointer<quelm::session> started_session() {
  smart_pointer<quelm::session> session(adopt_new(new quelm::session()));
  EXPECT_TRUE(session->process_initialize());
  return session;
}

}  // namespace

TEST(TlsDepartment, TheStartMakesTheInitializerAndEachDepartmentItsOwnTicketKey) {
  smart_pointer<quelm::session> a = started_session(), b = started_session();
  ASSERT_NE(a->get_sockets(), nullptr);
  ASSERT_NE(b->get_sockets(), nullptr);
  ::sockets::sockets& first = *a->get_sockets();
  EXPECT_EQ(first.status, -1);
  ASSERT_NE(first.ssl_initializer, nullptr);
  EXPECT_EQ(first.ssl_initializer->m_value, 1024);
  EXPECT_TRUE(first.ticket_key_ready);
  EXPECT_TRUE(b->get_sockets()->ticket_key_ready);
  EXPECT_NE(first.ticket_key, b->get_sockets()->ticket_key);
  EXPECT_NE(first.ticket_key, ssl_ticket_key{});
}

TEST(TlsDepartment, ClientContextsPoolInTheSessionsDepartmentAndSessionsResume) {
  s_server server;
  ASSERT_GT(server.port, 0) << read_file(server.out);
  smart_pointer<quelm::session> session = started_session();
  ::sockets::sockets& department = *session->get_sockets();
  socket_handler h(session.get());
  const std::string id = "department-pool";
  debug_capture debug;

  const client_run first = connect_once(h, server.port, "localhost", true, id);
  EXPECT_EQ(first.lines, std::vector<std::string>{"slt olleh"});
  EXPECT_FALSE(first.reused);
  EXPECT_EQ(department.client_context_map.idle_count(pool_key(id, "localhost")), 1u);
  EXPECT_EQ(ssl_client_context_map::process_map().idle_count(pool_key(id, "localhost")), 0u);
  EXPECT_NE(debug.text().find("NEW SESSION\n"), std::string::npos) << debug.text();

  const client_run second = connect_once(h, server.port, "localhost", true, id);
  EXPECT_EQ(second.connects, 1);
  EXPECT_TRUE(second.reused);
  EXPECT_NE(debug.text().find("REUSED SESSION\n"), std::string::npos) << debug.text();
  // The one context went out and came back.
  EXPECT_EQ(department.client_context_map.idle_count(pool_key(id, "localhost")), 1u);

  // Contexts of a pool are taken newest first.
  auto older = std::make_shared<ssl_client_context>();
  auto newer = std::make_shared<ssl_client_context>();
  department.client_context_map.give_back("stack", older);
  department.client_context_map.give_back("stack", newer);
  EXPECT_EQ(department.client_context_map.take("stack"), newer);
  EXPECT_EQ(department.client_context_map.take("stack"), older);
  EXPECT_EQ(department.client_context_map.take("stack"), nullptr);

  // The pool keeps a bounded number of idle contexts: the ones idle longest go first.
  ssl_client_context_map bounded;
  const std::size_t over = ssl_client_context_map::max_idle + 8;
  for (std::size_t i = 0; i < over; ++i)
    bounded.give_back("host" + std::to_string(i % 4 == 0 ? 0 : i), std::make_shared<ssl_client_context>());
  EXPECT_EQ(bounded.idle_total(), ssl_client_context_map::max_idle);
  EXPECT_EQ(bounded.idle_count("host1"), 0u);
  EXPECT_EQ(bounded.idle_count("host" + std::to_string(over - 1)), 1u);
  // Of the ten of the id returned every fourth time, the two returned first went.
  EXPECT_EQ(bounded.idle_count("host0"), 8u);

  // A context made without a method speaks every version as either side; initialize without one
  // makes a client context.
  ssl_client_context made;
  ASSERT_NE(made.ssl_context, nullptr);
  EXPECT_EQ(SSL_CTX_get_ssl_method(made.ssl_context), TLS_method());
  EXPECT_EQ(made.ssl_method, nullptr);
  EXPECT_NE(made.initialize(), 0);
  EXPECT_EQ(SSL_CTX_get_ssl_method(made.ssl_context), TLS_client_method());
  EXPECT_NE(SSL_CTX_get_mode(made.ssl_context) & SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER, 0);
}

TEST(TlsDepartment, ARefusedResumptionIsTriedOnceWithoutTheSessionThenFails) {
  s_server server;
  ASSERT_GT(server.port, 0);
  // Reads the client's first flight and answers with a close_notify alert, the way a server
  // ends a handshake it will not go on with.
  net_test::python_peer refuser("import socket,sys\n"
                                "s=socket.socket(); s.bind(('127.0.0.1',0)); s.listen(8)\n"
                                "print(s.getsockname()[1]); sys.stdout.close()\n"
                                "while True:\n"
                                "  c,_=s.accept(); c.recv(65536)\n"
                                "  c.sendall(bytes([21,3,3,0,2,1,0])); c.close()\n");
  ASSERT_GT(refuser.port(), 0);
  recording_sink sink;
  sink.add_ref();
  smart_pointer<quelm::session> session = started_session();
  socket_handler h(session.get(), &sink);
  const std::string id = "retry";
  ASSERT_EQ(connect_once(h, server.port, "localhost", true, id).connects, 1);
  ASSERT_EQ(session->get_sockets()->client_context_map.idle_count(pool_key(id, "localhost")), 1u);

  debug_capture debug;
  const client_run refused = connect_once(h, refuser.port(), "localhost", true, id);
  EXPECT_EQ(refused.connects, 0);
  EXPECT_EQ(refused.failures, 1);
  EXPECT_NE(debug.text().find("could not SSL_connect: "), std::string::npos) << debug.text();
  EXPECT_TRUE(sink.has("SSLNegotiate/SSL_connect")) << sink.lines.size();
  EXPECT_TRUE(sink.has("Connection failed"));
  // The failed handshake left no session: the context is not pooled again.
  EXPECT_EQ(session->get_sockets()->client_context_map.idle_count(pool_key(id, "localhost")), 0u);
  // And the next connection to the real server makes a new session.
  const client_run fresh = connect_once(h, server.port, "localhost", true, id);
  EXPECT_EQ(fresh.connects, 1);
  EXPECT_FALSE(fresh.reused);
}

TEST(TlsDepartment, AConnectionFromThePoolKeepsItsTlsState) {
  smart_pointer<quelm::session> session = started_session();
  socket_handler h(session.get());
  smart_pointer<tls_client> c(adopt_new(new tls_client(h)));
  c->SetFromPool(true);
  c->OnSSLConnect();
  EXPECT_FALSE(c->tls_active());
  EXPECT_EQ(c->tls().context, nullptr);
  EXPECT_FALSE(c->IsSslNegotiating());
  EXPECT_FALSE(c->CloseAndDelete());
  // A connection the socket opens itself is not the pooled one.
  c->open(loopback(free_port()));
  EXPECT_FALSE(c->IsFromPool());
}

// A TLS line client that keeps its connection for the next user.
class kept_client : public tcp_socket {
public:
  explicit kept_client(base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h) {
    SetLineProtocol(true);
    SetSslEnabled();
    tls().certificate_host = "localhost";
    tls().server_name = "localhost";
  }
  void OnConnect() override {
    ++connects;
    write(line.data(), line.size());
  }
  void OnLine(const string& got) override { lines.emplace_back(got.c_str()); }
  std::string line;
  std::vector<std::string> lines;
  int connects = 0;
};

TEST(TlsDepartment, ARetainedTlsConnectionIsPooledWithItsTlsAndTheNextOpenSpeaksOnIt) {
  s_server server;
  ASSERT_GT(server.port, 0) << read_file(server.out);
  smart_pointer<quelm::session> session = started_session();
  ::sockets::sockets& department = *session->get_sockets();
  socket_handler h(session.get());
  debug_capture debug;

  smart_pointer<kept_client> first(adopt_new(new kept_client(h)));
  first->line = "first\n";
  ASSERT_TRUE(first->open(loopback(server.port)));
  first->SetDeleteByHandler();
  h.add(first.get());
  run_until(h, [&] { return !first->lines.empty(); });
  ASSERT_EQ(first->lines, std::vector<std::string>{"tsrif"});
  ssl_st* const connection = first->GetSsl();
  const winsock::SOCKET descriptor = first->GetSocket();
  first->SetRetain();
  first->SetCloseAndDelete();
  run_until(h, [&] { return h.get_count() == 0; }, 20);
  {
    std::lock_guard guard(department.pool_mutex);
    ASSERT_EQ(department.pool.size(), 1u);
  }
  EXPECT_FALSE(first->tls_active()) << "the TLS connection went with the descriptor";

  h.enable_pool(true);
  debug.clear();
  smart_pointer<kept_client> second(adopt_new(new kept_client(h)));
  second->line = "second\n";
  ASSERT_TRUE(second->open(loopback(server.port)));
  EXPECT_EQ(second->GetSocket(), descriptor);
  EXPECT_EQ(second->GetSsl(), connection);
  EXPECT_TRUE(second->IsFromPool());
  h.add(second.get());
  run_until(h, [&] { return !second->lines.empty(); });
  EXPECT_EQ(second->connects, 1);
  EXPECT_EQ(second->lines, std::vector<std::string>{"dnoces"});
  EXPECT_FALSE(second->IsSslNegotiating());
  // The open is traced, and no handshake follows it.
  EXPECT_NE(debug.text().find("tcp_socket::open address = 127.0.0.1 : " + std::to_string(server.port) + "\n"),
            std::string::npos)
      << debug.text();
  EXPECT_EQ(debug.text().find("SESSION"), std::string::npos) << debug.text();
}

// Answers "got " and each line, with a certificate held in memory.
class session_server : public tcp_socket {
public:
  explicit session_server(base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h) {
    SetLineProtocol(true);
  }
  void InitSSLServer() override {
    const std::string pem = read_file(keys().path("server.pem")) + read_file(keys().path("server.key"));
    InitializeContext("session-server", ("cat://" + pem).c_str(), "", TLS_server_method());
  }
  void OnLine(const string& line) override {
    const std::string reply = "got " + std::string(line.c_str()) + "\n";
    write(reply.data(), reply.size());
  }
};

TEST(TlsDepartment, ServersOfOneSessionShareTheTicketKeyAndOtherSessionsDoNot) {
  smart_pointer<quelm::session> one = started_session(), other = started_session();
  socket_handler h1(one.get()), h2(other.get());
  auto listener = [](socket_handler& h) {
    smart_pointer<listen_socket<session_server>> l(adopt_new(new listen_socket<session_server>(h)));
    l->SetSslEnabled();
    EXPECT_EQ(l->Bind(net_test::loopback(0), 20), 0);
    h.add(l.get());
    return l;
  };
  auto first = listener(h1), second = listener(h1), foreign = listener(h2);
  const std::string sess = keys().path("department.sess");
  // One s_client run against a listener; its output.
  auto run = [&](socket_handler& h, int port, const char* sess_option) {
    const std::string out = keys().path("department_client.log");
    child client({"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(port), "-CAfile",
                  keys().path("ca.pem"), "-servername", "localhost", "-ign_eof", sess_option, sess},
                 out);
    client.send("ping\n");
    run_until(h, [&] { return read_file(out).find("got ping") != std::string::npos; });
    // The ticket comes after the handshake: the client writes it to its file when it arrives.
    if (std::string(sess_option) == "-sess_out") run_until(h, [&] { return !read_file(sess).empty(); });
    else run_until(h, [] { return false; }, 10);
    return read_file(out);
  };
  std::remove(sess.c_str());
  const std::string issued = run(h1, first->GetBoundPort(), "-sess_out");
  ASSERT_NE(issued.find("got ping"), std::string::npos) << issued;
  const std::string same = run(h1, second->GetBoundPort(), "-sess_in");
  EXPECT_NE(same.find("Reused, TLS"), std::string::npos) << same;
  // Another session's key cannot open the ticket: a full handshake.
  const std::string elsewhere = run(h2, foreign->GetBoundPort(), "-sess_in");
  EXPECT_NE(elsewhere.find("got ping"), std::string::npos) << elsewhere;
  EXPECT_NE(elsewhere.find("New, TLS"), std::string::npos) << elsewhere;
}

TEST(TlsDepartment, AServerSetUpThatCannotReadItsPemTracesTheContextNeverTheText) {
  socket_handler h(nullptr);
  smart_pointer<tls_client> s(adopt_new(new tls_client(h)));
  debug_capture debug;
  const std::string secret = "-----BEGIN PRIVATE KEY-----\nTm90IGEga2V5IGF0IGFsbA==\n-----END PRIVATE KEY-----\n";
  s->InitializeContext("broken-pem", ("cat://" + secret).c_str(), "", TLS_server_method());
  s->InitializeContext("missing-file", keys().path("no-such.pem").c_str(), "", TLS_server_method());
  const std::string& text = debug.text();
  EXPECT_NE(text.find("tcp_socket InitializeContext,-1,Couldn't read certificate string for context broken-pem"),
            std::string::npos) << text;
  EXPECT_NE(text.find("Couldn't read private key file for context broken-pem"), std::string::npos) << text;
  EXPECT_NE(text.find("Couldn't read certificate file " + keys().path("no-such.pem")), std::string::npos) << text;
  EXPECT_NE(text.find("sockets_tcp_socket(1679)"), std::string::npos) << text;
  EXPECT_EQ(text.find("Tm90IGEga2V5"), std::string::npos) << text;
  EXPECT_EQ(text.find("PRIVATE KEY"), std::string::npos) << text;
}

TEST(TlsDepartment, AnEncipheredKeyOpensWithTheContextsPasswordOnly) {
  pki::run("openssl pkey -in " + keys().path("server.key") + " -aes256 -passout pass:s3cret -out " +
           keys().path("enciphered.key") + " 2>/dev/null");
  const std::string pem = read_file(keys().path("server.pem")) + read_file(keys().path("enciphered.key"));
  ASSERT_NE(pem.find("ENCRYPTED PRIVATE KEY"), std::string::npos);
  socket_handler h(nullptr);
  for (const char* password : {"s3cret", "wrong"}) {
    smart_pointer<tls_client> s(adopt_new(new tls_client(h)));
    debug_capture debug;
    s->InitializeContext("enciphered", ("cat://" + pem).c_str(), password, TLS_server_method());
    EXPECT_EQ(s->GetPassword(), password);
    ASSERT_NE(s->GetSslContext(), nullptr);
    const bool opened = std::string(password) == "s3cret";
    EXPECT_EQ(SSL_CTX_check_private_key(s->GetSslContext()) == 1, opened) << password;
    EXPECT_EQ(debug.text().find("Couldn't read private key") == std::string::npos, opened) << debug.text();
    ERR_clear_error();
  }
}

}  // namespace tls_fixture
