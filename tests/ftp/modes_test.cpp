// Every mode of the client against both real servers, and downloads that fail without costing
// the caller a byte. pyftpdlib (plain and AUTH TLS) and vsftpd (plain, AUTH TLS, TLS from the
// first byte), in active and passive mode: listings, downloads without and with REST, uploads
// with STOR and APPE, byte for byte. Then failed downloads over every kind of local file: a
// missing remote file on the real servers, and a hostile peer that refuses the data connection,
// ends it half way, resets it, or puts bytes in clear before its TLS. One server process per kind
// serves every row.
#include <gtest/gtest.h>

#include "ftp_peers.h"
#include "tests/support/random_bytes.h"

namespace ftp_modes {

using namespace ftp_test;

const ftp::representation binary(ftp::representation::type_image);
constexpr std::size_t remote_length = 100000;
constexpr std::size_t part_length = 1000;

// A server as the client reaches it: the folder holding data.bin in the server's own paths.
struct peer {
  std::string name;
  std::uint16_t port;
  int32 tls;
  std::string user;
  std::string password;
  std::string folder;
};

struct servers {
  servers() : remote_bytes(test_support::random_bytes(remote_length, 21)) {
    keys();
    write_file(root.path("pub/data.bin"), remote_bytes);
    const std::vector<std::string> tls = {"--tls", keys().path("server.pem"), keys().path("server.key")};
    std::vector<std::string> py_tls = {"--user", "carol:right"};
    py_tls.insert(py_tls.end(), tls.begin(), tls.end());
    py_plain = std::make_unique<pyftpd>(root.dir());
    py_secure = std::make_unique<pyftpd>(root.dir(), py_tls);
    vs_plain = std::make_unique<vsftpd>(root.dir());
    vs_explicit = std::make_unique<vsftpd>(root.dir(), vsftpd_tls(false));
    vs_implicit = std::make_unique<vsftpd>(root.dir(), vsftpd_tls(true));
    bad = std::make_unique<hostile>(remote_bytes);
    // vsftpd runs as the current user and cannot chroot: its paths are the disk's own.
    const std::string vs_folder = root.path("pub");
    real = {
        {"pyftpdlib plain", py_plain->port(), ftp::client_socket::tls_none, "anonymous", "guest@", "/pub"},
        {"pyftpdlib AUTH TLS", py_secure->port(), ftp::client_socket::tls_explicit, "carol", "right", "/pub"},
        {"vsftpd plain", vs_plain->port(), ftp::client_socket::tls_none, "anonymous", "guest@", vs_folder},
        {"vsftpd AUTH TLS", vs_explicit->port(), ftp::client_socket::tls_explicit, "anonymous", "guest@", vs_folder},
        {"vsftpd implicit TLS", vs_implicit->port(), ftp::client_socket::tls_implicit, "anonymous", "guest@",
         vs_folder},
    };
  }

  std::string remote_bytes;
  scratch root{"modes-root"};
  std::unique_ptr<pyftpd> py_plain, py_secure;
  std::unique_ptr<vsftpd> vs_plain, vs_explicit, vs_implicit;
  std::unique_ptr<hostile> bad;
  std::vector<peer> real;
};

class FtpPeers : public ::testing::Test {
protected:
  static void SetUpTestSuite() { up = new servers(); }
  static void TearDownTestSuite() {
    delete up;
    up = nullptr;
  }
  // A client for the peer in the mode, with short time-outs, logged on.
  static std::unique_ptr<client_fixture> logged_on(const peer& p, bool passive) {
    auto f = std::make_unique<client_fixture>();
    f->client->tls_mode = p.tls;
    f->client->passive_transfers = passive;
    f->client->data_timeout = 3;
    f->client->reply_timeout_ms = 5000;
    if (!f->logon(p.port, p.user, p.password)) {
      ADD_FAILURE() << p.name << ": no logon\n" << f->log.all() << f->engine->text;
      return nullptr;
    }
    return f;
  }
  static servers* up;
};

servers* FtpPeers::up = nullptr;

string text(const std::string& s) { return string(s.c_str()); }

TEST_F(FtpPeers, EveryModeListsDownloadsRestartsAndUploadsByteForByte) {
  const std::string& bytes = up->remote_bytes;
  scratch local("modes-local");
  for (const peer& p : up->real) {
    ASSERT_NE(p.port, 0) << p.name;
    for (const bool passive : {false, true}) {
      const std::string mode = p.name + (passive ? " passive" : " active");
      SCOPED_TRACE(mode);
      auto f = logged_on(p, passive);
      ASSERT_TRUE(f);
      const string remote = text(p.folder + "/data.bin");

      smart_pointer_array<ftp::file_status> files;
      ASSERT_TRUE(f->client->list(text(p.folder), files)) << f->log.all();
      bool listed = false;
      for (int i = 0; i < files.get_size(); ++i)
        listed = listed || (files[i]->name == "data.bin" && files[i]->size == static_cast<int64>(remote_length));
      EXPECT_TRUE(listed);
      string_array<> names;
      ASSERT_TRUE(f->client->list_names(text(p.folder + "/"), names, passive)) << f->log.all();
      bool named = false;
      for (int i = 0; i < names.get_size(); ++i) named = named || std::string(names[i].c_str()).ends_with("data.bin");
      EXPECT_TRUE(named);

      const std::string got = local.path(mode + "/data.bin");
      const struct {
        const char* what;
        bool exists;
        std::string before;
        bool resume;
        std::size_t restart;
      } downloads[] = {
          {"into no file", false, "", true, 0},
          {"over a shorter part", true, bytes.substr(0, part_length), true, part_length},
          {"over a longer unrelated file", true, test_support::random_bytes(remote_length + 500, 5), true, 0},
          {"over a part without resume", true, bytes.substr(0, part_length), false, 0},
      };
      for (const auto& d : downloads) {
        std::error_code ignored;
        stdfs::remove(got, ignored);
        if (d.exists) write_file(got, d.before);
        f->client->set_resume(d.resume);
        f->log.lines.clear();
        f->log.received = 0;
        EXPECT_TRUE(f->client->download_file(remote, text(got), binary)) << d.what << "\n" << f->log.all() << f->engine->text;
        EXPECT_TRUE(read_file(got) == bytes) << d.what;
        EXPECT_EQ(f->log.received, static_cast<int64>(remote_length - d.restart)) << d.what;
        EXPECT_EQ(f->log.has("> REST"), d.restart != 0) << d.what;
        if (d.restart != 0) {
          EXPECT_TRUE(f->log.has("> REST " + std::to_string(d.restart))) << d.what;
        }
      }
      f->client->set_resume(true);

      // A new remote file is stored whole; a shorter one gets only the missing tail.
      const std::string up_name = (passive ? "/up-p-" : "/up-a-") + std::to_string(&p - up->real.data()) + ".bin";
      const std::string on_disk = up->root.path("pub" + up_name);
      f->log.lines.clear();
      ASSERT_TRUE(f->client->upload_file(text(got), text(p.folder + up_name), binary)) << f->log.all();
      EXPECT_TRUE(read_file(on_disk) == bytes);
      EXPECT_TRUE(f->log.has("> STOR"));
      write_file(on_disk, bytes.substr(0, part_length));
      f->log.lines.clear();
      f->log.sent = 0;
      ASSERT_TRUE(f->client->upload_file(text(got), text(p.folder + up_name), binary)) << f->log.all();
      EXPECT_TRUE(read_file(on_disk) == bytes);
      EXPECT_TRUE(f->log.has("> APPE"));
      EXPECT_EQ(f->log.sent, static_cast<int64>(remote_length - part_length));
    }
  }
}

// What the local side is before a download that fails.
enum class before_state { none, shorter, longer, without_resume };

// The entries of a folder, for the temporaries a failed download must not leave.
std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& e : stdfs::directory_iterator(folder, ignored)) names.push_back(e.path().filename().string());
  return names;
}

TEST_F(FtpPeers, AFailedDownloadLeavesTheLocalFileAsItWasOrLongerByWhatArrived) {
  const std::string& bytes = up->remote_bytes;
  const peer hostile_peers[] = {
      {"hostile plain", up->bad->plain_port(), ftp::client_socket::tls_none, "", "x", "/"},
      {"hostile AUTH TLS", up->bad->plain_port(), ftp::client_socket::tls_explicit, "", "x", "/"},
      {"hostile implicit TLS", up->bad->implicit_port(), ftp::client_socket::tls_implicit, "", "x", "/"},
  };
  // What arrives before the failure: nothing, the first half of what was asked (an end without
  // a final reply), or some of it (a reset loses what the connection still held).
  enum class arrives { nothing, half, some };
  struct fault {
    const char* name;
    std::vector<peer> peers;
    const char* remote;
    arrives got;
  };
  std::vector<fault> faults = {{"a missing remote file", up->real, "/nothing-here.bin", arrives::nothing}};
  for (const auto& [name, user, got] :
       {std::tuple{"a refused data connection", "refuse", arrives::nothing},
        std::tuple{"a data connection ended half way", "drop", arrives::half},
        std::tuple{"a data connection reset half way", "reset", arrives::some},
        // Only where the data connection is to be TLS: then bytes in clear are nobody's data.
        std::tuple{"bytes in clear before the data connection's TLS", "clear", arrives::nothing}}) {
    fault f{name, {}, "/file.bin", got};
    for (peer p : hostile_peers) {
      if (std::string(user) == "clear" && p.tls == ftp::client_socket::tls_none) continue;
      p.user = user;
      p.folder = "";
      f.peers.push_back(p);
    }
    faults.push_back(f);
  }
  const std::string longer = test_support::random_bytes(remote_length + 2000, 9);
  const std::string shorter = bytes.substr(0, part_length);
  const std::string unrelated = test_support::random_bytes(3000, 10);
  scratch local("failed-local");
  int row = 0;
  for (const fault& fl : faults) {
    for (const peer& p : fl.peers) {
      ASSERT_NE(p.port, 0) << p.name;
      for (const bool passive : {false, true}) {
        std::unique_ptr<client_fixture> f;
        for (const before_state state :
             {before_state::none, before_state::shorter, before_state::longer, before_state::without_resume}) {
          const std::string trace = std::string(fl.name) + ", " + p.name + (passive ? " passive" : " active") +
                                    ", state " + std::to_string(static_cast<int>(state));
          SCOPED_TRACE(trace);
          if (!f || !f->client->is_connected()) f = logged_on(p, passive);
          ASSERT_TRUE(f);
          const std::string folder = local.path(std::to_string(row++));
          stdfs::create_directories(folder);
          const std::string target = folder + "/file.bin";
          std::string before;
          if (state == before_state::shorter) before = shorter;
          if (state == before_state::longer) before = longer;
          if (state == before_state::without_resume) before = unrelated;
          if (state != before_state::none) write_file(target, before);
          f->client->set_resume(state != before_state::without_resume);
          EXPECT_FALSE(f->client->download_file(text(p.folder + fl.remote), text(target), binary)) << f->log.all();

          // With resume, bytes that arrived continue the part there was (or make the start of one
          // where there was none): a longer start of the remote file. Nothing else changes.
          const bool grows = state == before_state::none || state == before_state::shorter;
          std::string expected = before;
          if (fl.got == arrives::half && grows) expected += bytes.substr(before.size(), (remote_length - before.size()) / 2);
          const bool exists = stdfs::exists(target);
          const std::string after = exists ? read_file(target) : std::string();
          if (fl.got == arrives::some && grows) {
            EXPECT_GE(after.size(), before.size());
            EXPECT_TRUE(after == bytes.substr(0, after.size())) << after.size();
            EXPECT_EQ(exists, state != before_state::none || !after.empty());
          } else {
            EXPECT_EQ(exists, state != before_state::none || !expected.empty());
            EXPECT_EQ(after.size(), expected.size());
            EXPECT_TRUE(after == expected);
          }
          EXPECT_EQ(entries(folder).size(), exists ? 1u : 0u) << "a temporary was left behind";
        }
      }
    }
  }
}

// Any target, not only a local file: a text that cannot be resumed is replaced only by a
// download that completes.
TEST_F(FtpPeers, AMemoryTargetThatStartsOverKeepsItsTextUntilTheDownloadCompletes) {
  const peer& p = up->real.front();
  auto f = logged_on(p, true);
  ASSERT_TRUE(f);
  const std::string old_text(remote_length + 10, 'o');
  ftp::output_stream target(string("\r\n"), string("mem"));
  target.set_data(text(old_text));
  EXPECT_FALSE(f->client->receive_file(text(p.folder + "/nothing-here.bin"), target, binary));
  EXPECT_TRUE(std::string(target.data().c_str(), static_cast<std::size_t>(target.data().get_length())) == old_text);
  ASSERT_TRUE(f->client->receive_file(text(p.folder + "/data.bin"), target, binary)) << f->log.all();
  EXPECT_TRUE(std::string(target.data().c_str(), static_cast<std::size_t>(target.data().get_length())) ==
              up->remote_bytes);
}

}  // namespace ftp_modes
