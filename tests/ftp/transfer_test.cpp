// Transfers against real servers on loopback: vsftpd and pyftpdlib in passive and active mode,
// downloads and uploads with their bytes checked on disk, restarts with REST and APPE, ABOR,
// TYPE A and I, FTP over TLS (AUTH TLS and TLS from the first byte) with a test CA, and the
// transfer between two servers.
#include <gtest/gtest.h>

#include <map>

#include "ftp_peers.h"
#include "tests/net/no_delay_watch.h"
#include "tests/support/random_bytes.h"

namespace {

using namespace ftp_test;

using test_support::random_bytes;

// Drives the client through whole transfers and judges them by the files on disk, the dialogue in
// f.log and its byte counters. The parameterized suite runs its tests once against each of two
// servers over the same small tree; the later tests start their own server, or a scripted peer for
// behaviour that has to be staged. Servers are set up before the clients that talk to them, and a
// logon, or a bare connect and greeting, comes before the first transfer. Observers attached
// beside f.log stop a transfer, note its size or interfere with it.
const ftp::representation image(ftp::representation::type_image);
const ftp::representation ascii(ftp::representation::type_ascii);

// Stops the transfer it watches after the first chunk.
class aborting_output : public recording_output {
public:
  explicit aborting_output(ftp::client_socket& client) : m_client(client) {}
  void bytes_received(const ::memory& buffer, int32 count) override {
    // The base goes first because it updates received, which the next line tests.
    recording_output::bytes_received(buffer, count);
    // The abort is asked for from inside the client's own transfer, between two chunks. Since
    // received stays above zero, a later chunk would ask again for as long as this observer is
    // attached.
    if (received > 0) m_client.abort_transfer();
  }

private:
  // Not owned: the client must outlive this observer, so tests declare it after the
  // client_fixture.
  ftp::client_socket& m_client;
};

// GetParam() names the server. GoogleTest builds a new fixture for each test, so files left by one
// test are not seen by the next.
class servers : public ::testing::TestWithParam<const char*> {
protected:
  void SetUp() override {
    write_file(root.path("pub/small.txt"), "hello over ftp\n");
    write_file(root.path("pub/sub/inner.txt"), "inner");
    // 3145745 bytes, an odd number, so the file does not end on the boundary of any block whose
    // size is a power of two.
    big = random_bytes(3 * 1024 * 1024 + 17, 7);
    write_file(root.path("pub/big.bin"), big);
    // Made a std::string first, since comparing two char pointers would compare addresses. Any
    // other parameter starts pyftpd.
    if (std::string(GetParam()) == "vsftpd") {
      v = std::make_unique<vsftpd>(root.dir());
      port = v->port();
    } else {
      p = std::make_unique<pyftpd>(root.dir());
      port = p->port();
    }
    // A fatal failure in SetUp keeps the test body from running without a server.
    ASSERT_NE(port, 0);
  }
  // vsftpd runs as the current user and so cannot chroot: its paths are the file system's own.
  string remote(const std::string& path) const { return string(((v ? root.dir() : std::string()) + path).c_str()); }
  // Members are destroyed in reverse order, so the server objects below go before the directories
  // they serve.
  scratch root{"root"};
  scratch local{"local"};
  std::string big;
  // SetUp fills exactly one of these two pointers, and remote() looks at this one: "/pub/big.bin"
  // gets the root directory in front for vsftpd and stays as it is for pyftpd.
  std::unique_ptr<vsftpd> v;
  std::unique_ptr<pyftpd> p;
  std::uint16_t port = 0;
};

TEST_P(servers, DownloadsAndUploadsKeepEveryByteInBothModes) {
  for (const bool passive : {true, false}) {
    client_fixture f;
    f.client->passive_transfers = passive;
    ASSERT_TRUE(f.logon(port)) << f.log.all();
    const std::string mode = passive ? "passive" : "active";
    // The mode is part of the local and the remote name, so the second pass finds no file of the
    // first to resume. That is why both counters must equal the full size.
    const std::string got = local.path(mode + "/big.bin");
    ASSERT_TRUE(f.client->download_file(remote("/pub/big.bin"), string(got.c_str()), image)) << mode << f.log.all();
    // EXPECT_TRUE on the comparison keeps a failure from printing megabytes of random bytes, as
    // EXPECT_EQ would.
    EXPECT_TRUE(read_file(got) == big) << mode;
    EXPECT_EQ(f.log.received, static_cast<int64>(big.size()));
    const std::string up = std::string("/pub/up-") + mode + ".bin";
    ASSERT_TRUE(f.client->upload_file(string(got.c_str()), remote(up), image)) << mode << f.log.all();
    // Dropping the leading slash turns the server's path into one relative to the scratch root.
    EXPECT_TRUE(read_file(root.path(up.substr(1))) == big) << mode;
    EXPECT_EQ(f.log.sent, static_cast<int64>(big.size()));
    // PORT writes the address with commas and then the port as two more numbers, which vary from
    // run to run and are left out of the search.
    EXPECT_NE(f.log.all().find(passive ? "> PASV" : "> PORT 127,0,0,1,"), std::string::npos);
  }
}

TEST_P(servers, ARestartFetchesOnlyTheMissingTailAndAnAppendSendsOnlyTheNewOne) {
  client_fixture f;
  ASSERT_TRUE(f.logon(port));
  // Resume is on without being set; the restart and append checks below depend on it.
  ASSERT_TRUE(f.client->get_resume());
  // Resuming into a file that is not there yet makes it.
  const std::string missing = local.path("not/yet/there.txt");
  ASSERT_TRUE(f.client->download_file(remote("/pub/small.txt"), string(missing.c_str()), image)) << f.log.all();
  EXPECT_EQ(read_file(missing), "hello over ftp\n");
  const std::string got = local.path("resumed.bin");
  write_file(got, big.substr(0, 500));
  // The counter runs on over transfers, so the 15 bytes of small.txt must be cleared before
  // counting the tail.
  f.log.received = 0;
  ASSERT_TRUE(f.client->download_file(remote("/pub/big.bin"), string(got.c_str()), image)) << f.log.all();
  EXPECT_TRUE(read_file(got) == big);
  EXPECT_TRUE(f.log.has("> REST 500"));
  // With 500 bytes already there, 3145245 of the 3145745 remain to be fetched.
  EXPECT_EQ(f.log.received, static_cast<int64>(big.size() - 500));

  // A local file longer than the remote one is no part of it: fetched again from the start.
  write_file(got, big + "trailing junk");
  f.log.received = 0;
  ASSERT_TRUE(f.client->download_file(remote("/pub/big.bin"), string(got.c_str()), image));
  EXPECT_TRUE(read_file(got) == big);

  // The first 1000 bytes are already on the server, so APPE has to carry 3144745. The sent counter
  // needs no reset, this being the client's first upload.
  write_file(root.path("pub/partial.bin"), big.substr(0, 1000));
  ASSERT_TRUE(f.client->upload_file(string(got.c_str()), remote("/pub/partial.bin"), image)) << f.log.all();
  EXPECT_TRUE(read_file(root.path("pub/partial.bin")) == big);
  EXPECT_TRUE(f.log.has("> APPE " + std::string(remote("/pub/partial.bin").c_str())));
  EXPECT_EQ(f.log.sent, static_cast<int64>(big.size() - 1000));

  // A remote file as long as the local one or longer is replaced whole.
  write_file(root.path("pub/longer.bin"), big + big);
  // The remote file is twice as long as the local one; appending to it could not give the right
  // content.
  ASSERT_TRUE(f.client->upload_file(string(got.c_str()), remote("/pub/longer.bin"), image));
  EXPECT_TRUE(read_file(root.path("pub/longer.bin")) == big);

  // Without resume a download into a missing file works and no REST goes out.
  f.client->set_resume(false);
  const std::string fresh = local.path("new/fresh.bin");
  ASSERT_TRUE(f.client->download_file(remote("/pub/small.txt"), string(fresh.c_str()), image));
  EXPECT_EQ(read_file(fresh), "hello over ftp\n");
}

// The size announced to the observers.
class size_output : public recording_output {
public:
  void download_starting(const string&, const string&, int64 size) override { announced = size; }
  // Stays at -1 if no announcement comes, which cannot be mistaken for an announced size of 0.
  int64 announced = -1;
};

// Straight after the logon, or after a listing, the connection is in TYPE A, where pyftpdlib
// refuses SIZE: the resume rule must still learn the remote size.
TEST_P(servers, AResumeStraightAfterTheLogonOrAListingKnowsTheRemoteSize) {
  const std::string remote_bytes = big.substr(0, 3000);
  write_file(root.path("pub/part.bin"), remote_bytes);
  // The local length decides what is fetched from the 3000 remote bytes: 1000 leaves 2000 to
  // fetch, while 5000 and 3000 both mean the whole file. The filler letters in the last two would
  // show up in the result if any were kept.
  const struct {
    const char* what;
    std::string local;
    int64 fetched;
  } cases[] = {
      {"a shorter local part", remote_bytes.substr(0, 1000), 2000},
      {"a longer unrelated local file", std::string(5000, 'x'), 3000},
      {"a local file as long as the remote one", std::string(3000, 'y'), 3000},
  };
  for (const bool list_first : {false, true}) {
    for (const auto& c : cases) {
      // A new client for each of the six combinations, so that a transfer type set by an earlier
      // case does not carry over.
      client_fixture f;
      size_output sizes;
      f.client->attach(&sizes);
      ASSERT_TRUE(f.logon(port));
      smart_pointer_array<ftp::file_status> files;
      if (list_first) {
        ASSERT_TRUE(f.client->list(remote("/pub"), files));
      }
      const std::string got = local.path("part.bin");
      // Replaces what the case before downloaded under the same name.
      write_file(got, c.local);
      f.log.received = 0;
      EXPECT_TRUE(f.client->download_file(remote("/pub/part.bin"), string(got.c_str()), image))
          << c.what << (list_first ? " after a listing\n" : "\n") << f.log.all();
      EXPECT_TRUE(read_file(got) == remote_bytes) << c.what << " list_first=" << list_first;
      EXPECT_EQ(f.log.received, c.fetched) << c.what;
      // The announcement carries the full remote size, even in the case where 2000 bytes are
      // fetched.
      EXPECT_EQ(sizes.announced, 3000) << c.what;
      f.client->detach(&sizes);
    }
  }
}

TEST_P(servers, AnAbortStopsTheTransferAndTheDialogueGoesOn) {
  for (const bool passive : {true, false}) {
    client_fixture f;
    f.client->passive_transfers = passive;
    aborting_output stopper(*f.client);
    f.client->attach(&stopper);
    ASSERT_TRUE(f.logon(port));
    const std::string got = local.path("aborted.bin");
    EXPECT_FALSE(f.client->download_file(remote("/pub/big.bin"), string(got.c_str()), image));
    EXPECT_TRUE(f.log.has("> ABOR"));
    // Fewer bytes than the file holds shows that the abort took effect in mid-transfer and not
    // after the end.
    EXPECT_LT(stopper.received, static_cast<int64>(big.size()));
    // Detached before the dialogue goes on: its received count is above zero, so it would ask for
    // an abort on the next chunk too.
    f.client->detach(&stopper);
    // The replies of the aborted command and of ABOR are all read: the next answers fit.
    EXPECT_EQ(f.client->change_directory(remote("/pub/sub")), ftp::result::ok) << f.log.all();
    smart_pointer_array<ftp::file_status> files;
    ASSERT_TRUE(f.client->list(string("."), files)) << f.log.all();
    // A relative listing that shows just inner.txt also proves that the change of directory before
    // it was carried out.
    ASSERT_EQ(files.get_size(), 1);
    EXPECT_STREQ(files[0]->name.c_str(), "inner.txt");
  }
}

TEST_P(servers, AUnixListingGivesNamesKindsAndSizes) {
  client_fixture f;
  ASSERT_TRUE(f.logon(port));
  smart_pointer_array<ftp::file_status> files;
  ASSERT_TRUE(f.client->list(remote("/pub"), files)) << f.log.all();
  // The map borrows its pointers from files, which must stay alive and unchanged while they are
  // used.
  std::map<std::string, const ftp::file_status*> by_name;
  for (int i = 0; i < files.get_size(); ++i) by_name[files[i]->name.c_str()] = files[i].get();
  // Asserted before the entries are used, because operator[] on an absent name would insert a null
  // pointer.
  ASSERT_EQ(by_name.count("small.txt"), 1u);
  ASSERT_EQ(by_name.count("sub"), 1u);
  EXPECT_TRUE(by_name["small.txt"]->is_file);
  // Fourteen characters and the line feed.
  EXPECT_EQ(by_name["small.txt"]->size, 15);
  EXPECT_EQ(by_name["big.bin"]->size, static_cast<int64>(big.size()));
  EXPECT_TRUE(by_name["sub"]->is_directory);
  EXPECT_EQ(by_name["sub"]->attributes[0], 'd');
  EXPECT_NE(by_name["small.txt"]->time_kind, 0);
  string_array<> names;
  // The name listing below asks about the directory entered here.
  ASSERT_TRUE(f.client->change_directory(remote("/pub")) == ftp::result::ok);
  ASSERT_TRUE(f.client->list_names(string(""), names, false));
  EXPECT_TRUE(names.contains("small.txt")) << f.log.all();
}

// Each string becomes GetParam() in turn, so every TEST_P above runs once per server.
INSTANTIATE_TEST_SUITE_P(ftp, servers, ::testing::Values("vsftpd", "pyftpdlib"));

TEST(FtpTransfer, TypeAConvertsLineEndsAndTypeIKeepsTheBytes) {
  scratch root("ascii");
  write_file(root.path("lines.txt"), "one\ntwo\n");
  pyftpd server(root.dir());
  client_fixture f;
  ASSERT_TRUE(f.logon(server.port()));
  ftp::output_stream as_text(string("\r\n"), string("text"));
  // Under TYPE A the 8 bytes on disk arrive as 10, each line feed having become a carriage return
  // and a line feed. The second transfer on the same connection has to switch the type to get the
  // 8 back.
  ASSERT_TRUE(f.client->receive_file(string("lines.txt"), as_text, ascii));
  EXPECT_STREQ(as_text.data().c_str(), "one\r\ntwo\r\n");
  ftp::output_stream as_bytes(string("\r\n"), string("bytes"));
  ASSERT_TRUE(f.client->receive_file(string("lines.txt"), as_bytes, image));
  EXPECT_STREQ(as_bytes.data().c_str(), "one\ntwo\n");
  EXPECT_TRUE(f.log.has("> TYPE A") && f.log.has("> TYPE I"));
}

TEST(FtpTransfer, APasswordLogonAndAWrongOne) {
  scratch root("password");
  write_file(root.path("secret.txt"), "for carol only");
  pyftpd server(root.dir(), {"--user", "carol:s3cret"});
  client_fixture f;
  EXPECT_FALSE(f.logon(server.port(), "carol", "wrong"));
  // The same client logs on again: a refused logon must leave it usable.
  ASSERT_TRUE(f.logon(server.port(), "carol", "s3cret")) << f.log.all();
  ftp::output_stream got(string("\r\n"), string("mem"));
  ASSERT_TRUE(f.client->receive_file(string("/secret.txt"), got, image));
  EXPECT_STREQ(got.data().c_str(), "for carol only");
  // The log spans both logons, and the accepted password must not appear anywhere in it.
  EXPECT_EQ(f.log.all().find("s3cret"), std::string::npos);
}

TEST(FtpTransfer, AStalledDataConnectionEndsAfterTheDataTimeOut) {
  // The server opens the data connection and never sends on it.
  scripted peer("S 220 hi\nR\nS 200 I\nR\nP\nR\nS 150 go\nA\nW 10000");
  client_fixture f;
  // Counted in seconds, as the error text checked below shows, while the reply time-out on the
  // next line is in milliseconds.
  f.client->data_timeout = 1;
  f.client->reply_timeout_ms = 1500;
  ASSERT_TRUE(f.client->connect(string("127.0.0.1"), peer.port()));
  ftp::reply r;
  // The script answers no USER, so the test connects and reads the greeting itself where other
  // tests call logon.
  ASSERT_TRUE(f.client->read_reply(r));
  ftp::output_stream got(string("\r\n"), string("mem"));
  const auto start = std::chrono::steady_clock::now();
  // The true asks for passive mode; the next test passes false, and the client sends PORT.
  EXPECT_FALSE(f.client->execute_data_command(ftp::command::retr, string("f"), image, true, 0, got));
  // The two time-outs add up to 2.5 seconds, so 6 leaves room for a slow machine and still catches
  // a client that hangs on.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
  ASSERT_FALSE(f.log.errors.empty());
  EXPECT_NE(f.log.errors.front().find("nothing for 1 seconds"), std::string::npos) << f.log.errors.front();
}

TEST(FtpTransfer, AnActiveConnectionFromAnotherHostIsNotTaken) {
  // The peer connects from 127.0.0.2 (not the host the control connection reached); the client
  // waits for the right one and gives up after its time-out.
  scripted peer("S 220 hi\nR\nS 200 I\nR\nS 200 port ok\nR\nS 150 go\nW 4000");
  client_fixture f;
  f.client->data_timeout = 1;
  ASSERT_TRUE(f.client->connect(string("127.0.0.1"), peer.port()));
  ftp::reply r;
  ASSERT_TRUE(f.client->read_reply(r));
  // The stranger: a plain connection from 127.0.0.2 to the port the client names.
  class stranger : public ftp::notification {
  public:
    // Runs inside the client's call as it sends PORT. The client's port must already be listening
    // by then, or the connect below would fail.
    void command_sent(ftp::command::e_command command, const string_array<>& arguments) override {
      if (command != ftp::command::port) return;
      std::string text = arguments[0].c_str();
      int h1, h2, h3, h4, p1, p2;
      // The text is four address numbers and two port numbers: 156,64 at the end means 156 * 256 +
      // 64 = 40000.
      if (std::sscanf(text.c_str(), "%d,%d,%d,%d,%d,%d", &h1, &h2, &h3, &h4, &p1, &p2) != 6) return;
      fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in from{};
      from.sin_family = AF_INET;
      from.sin_addr.s_addr = htonl(0x7F000002);
      ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      to.sin_port = htons(static_cast<std::uint16_t>(p1 * 256 + p2));
      connected = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
      // The bytes wait in the connection; were it accepted as the data connection, they would end
      // up in got. The odd cast and negation quiet the warning about an unused result.
      if (connected) (void)!::write(fd, "injected", 8);
    }
    ~stranger() override {
      // Kept open until here, so the client meets a live connection and not one already closed.
      if (fd >= 0) ::close(fd);
    }
    int fd = -1;
    bool connected = false;
  } intruder;
  f.client->attach(&intruder);
  ftp::output_stream got(string("\r\n"), string("mem"));
  EXPECT_FALSE(f.client->execute_data_command(ftp::command::retr, string("f"), image, false, 0, got));
  // Without this check the test would also pass if the stranger had never reached the port. The
  // system completes a connect to a listening port before the program accepts it, so true does not
  // mean that the client took it.
  EXPECT_TRUE(intruder.connected);
  EXPECT_TRUE(got.data().is_empty());
}

// ---- TLS -------------------------------------------------------------------------------------------

TEST(FtpTls, AuthTlsAndTlsFromTheFirstByteCarryListingsAndFilesInBothModes) {
  keys();
  scratch root("tls-root");
  write_file(root.path("pub/data.bin"), random_bytes(200000, 3));
  // One server for each kind of TLS, since that is its configuration, and a new client for each
  // mode on it: four combinations.
  for (const bool implicit : {false, true}) {
    vsftpd server(root.dir(), vsftpd_tls(implicit));
    ASSERT_NE(server.port(), 0);
    for (const bool passive : {true, false}) {
      client_fixture f;
      f.client->tls_mode = implicit ? ftp::client_socket::tls_implicit : ftp::client_socket::tls_explicit;
      f.client->passive_transfers = passive;
      ASSERT_TRUE(f.logon(server.port())) << implicit << passive << f.log.all();
      EXPECT_TRUE(f.client->tls_active());
      // With TLS from the first byte there is no clear dialogue in which to ask for it.
      EXPECT_EQ(f.log.has("> AUTH TLS"), !implicit);
      smart_pointer_array<ftp::file_status> files;
      ASSERT_TRUE(f.client->list(string(root.path("pub").c_str()), files)) << f.log.all();
      // Downloads and their copies go to the root and not to pub, so this count stays 1 in every
      // pass.
      ASSERT_EQ(files.get_size(), 1);
      // Gives names such as got-ep for explicit and passive, so no pass meets a file left by
      // another.
      const std::string got = root.path(std::string("got-") + (implicit ? "i" : "e") + (passive ? "p" : "a"));
      ASSERT_TRUE(f.client->download_file(string(root.path("pub/data.bin").c_str()), string(got.c_str()), image)) << f.log.all();
      EXPECT_TRUE(read_file(got) == read_file(root.path("pub/data.bin")));
      ASSERT_TRUE(f.client->upload_file(string(got.c_str()), string((got + ".back").c_str()), image)) << f.log.all();
      EXPECT_TRUE(read_file(got + ".back") == read_file(got));
      // AUTH TLS covers the control connection; PROT P is what asks for protected data
      // connections.
      EXPECT_TRUE(f.log.has("> PROT P"));
    }
  }
}

// After the handshake the client speaks first on both connections, a resumed session's Finished
// being its own last record: it must not wait for the server's delayed acknowledgement of it.
TEST(FtpTls, ControlAndDataConnectionsSendWithoutWaitingForTheServersAcknowledgement) {
  keys();
  scratch root("tls-no-delay");
  write_file(root.path("up.bin"), random_bytes(200000, 5));
  for (const bool implicit : {false, true}) {
    vsftpd server(root.dir(), vsftpd_tls(implicit));
    ASSERT_NE(server.port(), 0);
    for (const bool passive : {true, false}) {
      client_fixture f;
      f.client->tls_mode = implicit ? ftp::client_socket::tls_implicit : ftp::client_socket::tls_explicit;
      f.client->passive_transfers = passive;
      // Started before the logon so that the control connection falls within the watch.
      net_test::no_delay_watch watch;
      ASSERT_TRUE(f.logon(server.port())) << implicit << passive << f.log.all();
      // An upload, because here the client is the one that sends on the data connection. Later
      // passes find a back.bin of equal length, which is replaced whole, so there is data to send
      // each time.
      ASSERT_TRUE(f.client->upload_file(string(root.path("up.bin").c_str()), string(root.path("back.bin").c_str()), image))
          << f.log.all();
      watch.stop();
      const std::map<int, bool> seen = watch.seen();
      // The map is keyed by port, and the server's own port stands for the control connection.
      ASSERT_EQ(seen.count(server.port()), 1u) << implicit << passive;
      EXPECT_TRUE(seen.at(server.port())) << "control connection " << implicit << passive;
      // Without a second entry the loop below would pass having looked at no data connection.
      ASSERT_GE(seen.size(), 2u) << "no data connection seen " << implicit << passive;
      for (const auto& [port, on] : seen) EXPECT_TRUE(on) << "port " << port << " " << implicit << passive;
    }
  }
}

// pyftpdlib reads RFC 4217 its own way: no session reuse demanded, its TLS from Python's ssl.
TEST(FtpTls, PyftpdlibRequiringTlsCarriesFilesInBothModes) {
  keys();
  scratch root("tls-py");
  const std::string bytes = random_bytes(100000, 4);
  write_file(root.path("data.bin"), bytes);
  // One server serves both passes, and its options name the certificate and key files taken from
  // keys().
  pyftpd server(root.dir(), {"--user", "carol:right", "--tls", keys().path("server.pem"), keys().path("server.key")});
  for (const bool passive : {true, false}) {
    client_fixture f;
    f.client->tls_mode = ftp::client_socket::tls_explicit;
    f.client->passive_transfers = passive;
    ASSERT_TRUE(f.logon(server.port(), "carol", "right")) << f.log.all();
    ftp::output_stream got(string("\r\n"), string("mem"));
    ASSERT_TRUE(f.client->receive_file(string("/data.bin"), got, image)) << passive << f.log.all() << f.engine->text;
    // Built with an explicit length, because random bytes may contain zeros and a plain C string
    // would end at the first.
    EXPECT_TRUE(std::string(got.data().c_str(), static_cast<std::size_t>(got.data().get_length())) == bytes);
  }
}

TEST(FtpTls, ASelfSignedCertificatePassesOnlyWhenAllowed) {
  keys();
  scratch root("tls-self");
  write_file(root.path("a.txt"), "self");
  vsftpd server(root.dir(), vsftpd_tls(false, "self"));
  const string a_txt(root.path("a.txt").c_str());
  {
    client_fixture f;
    f.client->tls_mode = ftp::client_socket::tls_explicit;
    EXPECT_FALSE(f.logon(server.port()));
    // The certificate is judged before the user name goes out, so a refused server learns nothing
    // of the account.
    EXPECT_FALSE(f.log.has("> USER"));
  }
  client_fixture f;
  f.client->tls_mode = ftp::client_socket::tls_explicit;
  // The one setting that differs from the refused client above.
  f.client->accept_self_signed = true;
  ASSERT_TRUE(f.logon(server.port())) << f.log.all();
  ftp::output_stream got(string("\r\n"), string("mem"));
  ASSERT_TRUE(f.client->receive_file(a_txt, got, image)) << f.log.all();
  EXPECT_STREQ(got.data().c_str(), "self");
}

// ---- two servers ---------------------------------------------------------------------------------

TEST(FtpTransfer, AFileMovesFromOneServerToAnother) {
  scratch from_root("fxp-from");
  scratch to_root("fxp-to");
  const std::string bytes = random_bytes(100000, 11);
  write_file(from_root.path("source.bin"), bytes);
  pyftpd source_server(from_root.dir());
  vsftpd target_server(to_root.dir());
  client_fixture source;
  client_fixture target;
  // Both control connections must be logged on before the transfer, since the client directs the
  // two servers over them.
  ASSERT_TRUE(source.logon(source_server.port()));
  ASSERT_TRUE(target.logon(target_server.port()));
  // The paths follow each server's own view: pyftpd sees its root as /, while vsftpd needs the
  // full path on disk.
  ASSERT_TRUE(ftp::client_socket::transfer_between_servers(*source.client, string("/source.bin"), *target.client,
                                                           string(to_root.path("copy.bin").c_str()), image, true))
      << source.log.all() << target.log.all();
  // The contents pass directly from server to server, so the file in the target's directory is
  // what there is to check.
  EXPECT_TRUE(read_file(to_root.path("copy.bin")) == bytes);
}

}  // namespace
