// The FTP provider against vsftpd and pyftpdlib: the root of servers, folder listings with their
// cache, files read and written through the session's file service, renames, the credential loop
// (with the application's credential operations counted, and once through the real protected
// store in a private keyring), and names from a listing that would climb out of their folder.
#include <gtest/gtest.h>

#include <cstdlib>

#include "filesystem/dir_locations.h"
#include "filesystem/dir_system.h"
#include "filesystem/file_system.h"
#include "filesystem/fs/set.h"
#include "ftp_peers.h"
#include "object_model/exception/file_exception.h"
#include "platform/services/secret_store.h"
#include "account/department.h"
#include "streams/file.h"
#include "tests/support/random_bytes.h"
#include "tests/support/scratch_home.h"
#include "values/var.h"
#include "zorth/dorv.h"
#include "zorth/file_application.h"
#include "zorth/ftpfs.h"
#include "zorth/session.h"
#include "zorth/simple_app.h"

namespace {

using namespace ftp_test;

class provider_app : virtual public zorth::simple_app {};

namespace stdfs = std::filesystem;

// A session whose credential operations answer from the test, or (with real_store) the store's
// own operations with only the user's prompt answered by the test.
class test_session : public zorth::session {
public:
  // object is a virtual base here, so this most derived class has to construct it itself; the
  // initialiser inside zorth::session is skipped by the language.
  explicit test_session(quelm::application* app) : object(app), zorth::session(app) {}

  // An empty answer_user makes this return false, which stands for a user with nothing to offer,
  // and the anonymous tests rely on it. With a name set it returns true whether or not the
  // password is right, so a refusal has to come from the server.
  bool get_cred(const string& key, const string& store_key, string& user, string& password) override {
    if (real_store) return zorth::session::get_cred(key, store_key, user, password);
    ++asked;
    last_key = key.c_str();
    last_store_key = store_key.c_str();
    user = answer_user.c_str();
    password = answer_password.c_str();
    return !answer_user.empty();
  }
  bool set_cred(const string& store_key, const string& user, const string& password) override {
    if (real_store) return zorth::session::set_cred(store_key, user, password);
    stored.push_back(std::string(store_key.c_str()) + " " + user.c_str() + " " + password.c_str());
    return true;
  }
  // The verdicts are appended in call order as "key good" or "key bad", so two refused logons
  // leave two equal entries rather than one.
  bool set_cred_ok(const string& store_key, bool ok) override {
    if (real_store) return zorth::session::set_cred_ok(store_key, ok);
    marks.push_back(std::string(store_key.c_str()) + (ok ? " good" : " bad"));
    return true;
  }
  // The scripted get_cred above answers by itself without coming here, so this prompt matters with
  // real_store on, where the base class's operation runs. It accepts at once with the same
  // scripted answers.
  bool on_credentials_request(const char* title, const char*, string& user, string& password) override {
    ++prompted;
    prompt_title = title;
    user = answer_user.c_str();
    password = answer_password.c_str();
    return true;
  }

  // Switches the three store operations together. Set it before the first logon, since a switch in
  // between would leave some credentials in the vectors and others in the store.
  bool real_store = false;
  // Counts the scripted lookups only: with real_store on, get_cred returns before the increment,
  // and prompted is the number to look at instead.
  int asked = 0;
  int prompted = 0;
  std::string last_key, last_store_key, prompt_title, answer_user, answer_password;
  std::vector<std::string> stored, marks;
};

// Counts the commands a client sends.
class command_counter : public ftp::notification {
public:
  // operator[] starts a missing entry at zero, so a test may read the count of a command that was
  // never sent and get 0.
  void command_sent(ftp::command::e_command command, const string_array<>&) override { ++counts[command]; }
  std::map<ftp::command::e_command, int> counts;
};

// Builds a whole application around one provider for each test, wired so that files can be opened
// both from the provider directly and through the session's file service. Time is the member now,
// and credentials come from test_session, so neither waiting nor a person is involved.
class ftp_provider : public ::testing::Test {
protected:
  void SetUp() override {
    // The scratch home spans the life of the library: it is made before init_dorv and removed
    // after term_dorv in TearDown.
    home.emplace("ftpfs");
    ASSERT_TRUE(dorv::init_dorv());
    app = adopt_new(new provider_app());
    app->m_pfile_system = adopt_new(new ::file::system(app.get()));
    dirs = adopt_new(new ::file::dir::system(app.get()));
    app->m_pdir_system = dirs;
    session = adopt_new(new test_session(app.get()));
    files = adopt_new(new ::file::zorth::application(session.get()));
    folders = adopt_new(new ::file::dir::zorth::application(session.get()));
    // The session gets its own reference, typed as the base class, to the object the fixture also
    // holds. Both references have to go in TearDown before the object does.
    session->file = smart_pointer<::file::application>(files.get());
    session->dir = smart_pointer<::file::dir::application>(folders.get());
    provider = adopt_new(new ::ftpfs(session.get()));
    // The provider asks this lambda for the time, and it reads the fixture's member at each call.
    // Adding to now is therefore all a test does to age a cached listing. The capture of this is
    // sound because TearDown releases the provider while the fixture still exists.
    provider->clock = [this] { return now; };
    // As the session wires it: the FTP provider in the session's set, which the file service
    // falls back to for what it cannot open itself.
    session->ftp_file_system = provider;
    smart_pointer<fs::set> set(adopt_new(new fs::set(session.get())));
    set->add_provider(provider.get());
    ::file::listing roots;
    // The roots are not read afterwards; the call is made for what it does to the set, before the
    // session receives it.
    set->list_roots(roots);
    session->file_system_set = set;
  }
  // The session refers to the provider, the set and the file services, which were all built on the
  // session. Those links are cut first, then the fixture's own references go in roughly the
  // reverse order of SetUp, so that the objects are released before term_dorv runs.
  void TearDown() override {
    session->file_system_set.release();
    session->ftp_file_system.release();
    provider.release();
    session->file.release();
    session->dir.release();
    folders.release();
    files.release();
    session.release();
    dirs.release();
    app.release();
    dorv::term_dorv();
    home.reset();
  }

  std::string url(std::uint16_t port, const std::string& path) {
    return "ftp://127.0.0.1:" + std::to_string(port) + path;
  }
  ::file::listing list(const std::string& folder) {
    ::file::listing l(provider.get());
    l.set_request(::file::path(folder.c_str()), false);
    // ls reports through the listing itself. A failure shows as handled() being false, which is
    // why callers test that before they look at the size.
    provider->ls(l);
    return l;
  }

  // Milliseconds, moved by hand: adding 5000 is five seconds.
  uint32 now = 1000;
  std::optional<test_support::scratch_home> home;
  smart_pointer<provider_app> app;
  smart_pointer<::file::dir::system> dirs;
  smart_pointer<test_session> session;
  smart_pointer<::file::zorth::application> files;
  smart_pointer<::file::dir::zorth::application> folders;
  smart_pointer<::ftpfs> provider;
};

TEST_F(ftp_provider, TheRootListsTheServersWithoutContactingAnyOfThem) {
  ::file::listing roots;
  provider->list_roots(roots);
  ASSERT_EQ(roots.get_size(), 1);
  EXPECT_STREQ(roots[0].c_str(), "ftp://");
  EXPECT_STREQ(roots.m_titles[0].c_str(), "FTP sites");
  ::file::listing servers = list("ftp://");
  ASSERT_EQ(servers.get_size(), 1);
  EXPECT_STREQ(servers[0].c_str(), "ftp://localhost");
  EXPECT_EQ(servers[0].folder_flag(), 1);
  EXPECT_STREQ(servers.m_titles[0].c_str(), "localhost");
  // A trailing slash, and the bare scheme in capitals without slashes, are both recognised as
  // folders.
  EXPECT_EQ(provider->is_dir(::file::path("ftp://localhost/")), 1);
  EXPECT_EQ(provider->is_dir(::file::path("FTP:")), 1);
  // No client object exists after the listing and both folder tests, so nothing above can have
  // opened a connection or needed a logon.
  EXPECT_TRUE(provider->clients.empty());
  EXPECT_EQ(session->asked, 0);
  EXPECT_FALSE(provider->is_local(::file::path("ftp://localhost/x")));
  EXPECT_STREQ(::ftpfs::client_key(::file::path("ftp://files.example.test/pub/a")).c_str(), "ftp://files.example.test/");
  EXPECT_STREQ(::ftpfs::store_key(::ftpfs::client_key(::file::path("ftp://h:2121/p"))).c_str(), "ftp-__h-2121_");
}

TEST_F(ftp_provider, AFolderListsFoldersFirstAndIsFetchedOnceWhileItsListingHolds) {
  scratch root("fs-list");
  write_file(root.path("pub/b.txt"), "bb");
  write_file(root.path("pub/adir/x"), "x");
  write_file(root.path("pub/c.txt"), "ccc");
  vsftpd server(root.dir());
  const std::string folder = url(server.port(), root.path("pub"));
  ::file::listing l = list(folder);
  ASSERT_TRUE(l.handled());
  ASSERT_EQ(l.get_size(), 3);
  EXPECT_STREQ(l[0].name().c_str(), "adir");
  EXPECT_EQ(l[0].folder_flag(), 1);
  EXPECT_EQ(l[1].folder_flag(), 0);
  // The two sizes are 2 and 3; checking the sum leaves the order of the files among themselves
  // open, since the test fixes only that folders come first.
  EXPECT_EQ(l[1].size() + l[2].size(), 5);
  EXPECT_STREQ(l[1].folder().c_str(), folder.c_str());
  // Nothing was stored: the anonymous logon needed no credentials; the store was still asked.
  EXPECT_EQ(session->asked, 1);
  EXPECT_TRUE(session->stored.empty());

  command_counter counter;
  // One client has to exist before begin() is dereferenced, and being the only one it is surely
  // the one that made the listing.
  ASSERT_EQ(provider->clients.size(), 1u);
  // Attached after the first listing, so that fetch is not counted and the numbers below are those
  // of later requests alone.
  provider->clients.begin()->second->attach(&counter);
  // The clock has not moved since the first listing, so this one has to come from the cache.
  list(folder);
  now += 5000;  // past the folder test's 4 s: it lists again, and the listing still holds
  EXPECT_EQ(provider->is_dir(::file::path((folder + "/adir").c_str())), 1);
  EXPECT_EQ(provider->is_dir(::file::path((folder + "/b.txt").c_str())), 0);
  EXPECT_TRUE(provider->has_subdir(::file::path(folder.c_str())));
  EXPECT_EQ(counter.counts[ftp::command::list], 0);
  // Now 35 seconds after the fetch, which is past the listing's life. The next request has to go
  // to the server, and the count rises from 0 to exactly 1.
  now += 30000;
  list(folder);
  EXPECT_EQ(counter.counts[ftp::command::list], 1);
  EXPECT_EQ(session->asked, 1);  // still logged on: nobody asked again
  // The counter is a local, while the provider keeps the client until TearDown. Without the detach
  // the client would be left with a pointer to a dead object.
  provider->clients.begin()->second->detach(&counter);
}

TEST_F(ftp_provider, FilesReadAndWrittenThroughTheFileServiceMatchTheServersDisk) {
  scratch root("fs-files");
  const std::string bytes = test_support::random_bytes(300000, 5);
  write_file(root.path("data.bin"), bytes);
  vsftpd server(root.dir());
  // Opened through the session's file service and not through the provider, so the fallback to the
  // provider set is tested along with the download.
  smart_pointer<::file::file> in = session->file->get_file(var(url(server.port(), root.path("data.bin")).c_str()),
                                                           ::file::open_read | ::file::open_binary);
  ASSERT_TRUE(in.is_set());
  // Ten bytes more than the file holds, so a read that delivers too much shows as a longer string.
  // The resize cuts it to the count that read returned.
  std::string got(bytes.size() + 10, '\0');
  got.resize(in->read(got.data(), got.size()));
  EXPECT_TRUE(got == bytes);
  in->close();
  // The local copy of the download is gone from the time folder once it is open.
  for (const auto& entry : stdfs::recursive_directory_iterator(dirs->time_square().c_str()))
    EXPECT_FALSE(entry.is_regular_file()) << entry.path();

  smart_pointer<::file::file> out = session->file->get_file(
      var(url(server.port(), root.path("written.bin")).c_str()),
      ::file::open_write | ::file::open_create | ::file::open_binary);
  ASSERT_TRUE(out.is_set());
  // Two writes of 150000 bytes each: the upload has to carry both, in order, as one file.
  out->write(bytes.data(), bytes.size() / 2);
  out->write(bytes.data() + bytes.size() / 2, bytes.size() - bytes.size() / 2);
  EXPECT_FALSE(stdfs::exists(root.path("written.bin")));  // nothing is sent before the close
  out->close();
  EXPECT_TRUE(read_file(root.path("written.bin")) == bytes);

  // An upload the server refuses keeps the bytes locally and says so.
  smart_pointer<::file::file> lost = provider->get_file(::file::path(url(server.port(), root.path("no/such/folder/f")).c_str()),
                                                        ::file::open_write | ::file::open_create, nullptr);
  ASSERT_TRUE(lost.is_set());
  lost->write("kept", 4);
  // The path is copied out before the close, because the close is expected to throw and the bytes
  // are then looked for under this name.
  const std::string kept = dynamic_cast<ftpfs_file&>(*lost).local_path().c_str();
  EXPECT_THROW(lost->close(), ::file::exception);
  EXPECT_EQ(read_file(kept), "kept");
  // The URL of a folder cannot be opened as a file; the answer is a null pointer, not an
  // exception.
  EXPECT_TRUE(provider->get_file(::file::path(url(server.port(), root.path("")).c_str()), ::file::open_read, nullptr).is_null());
}

TEST_F(ftp_provider, AMoveIsARenameOnTheServer) {
  scratch root("fs-move");
  write_file(root.path("old.txt"), "moved");
  vsftpd server(root.dir());
  // The destination comes first and the source second.
  EXPECT_TRUE(provider->file_move(::file::path(url(server.port(), root.path("new.txt")).c_str()),
                                  ::file::path(url(server.port(), root.path("old.txt")).c_str())));
  EXPECT_EQ(read_file(root.path("new.txt")), "moved");
  EXPECT_FALSE(stdfs::exists(root.path("old.txt")));
  // A source that does not exist gives false, without an exception.
  EXPECT_FALSE(provider->file_move(::file::path(url(server.port(), root.path("x")).c_str()),
                                   ::file::path(url(server.port(), root.path("missing")).c_str())));
  // A rename stays within one server, so two different hosts have to be turned down. The source
  // does exist here, which leaves the host as the reason.
  EXPECT_FALSE(provider->file_move(::file::path("ftp://elsewhere.test/x"),
                                   ::file::path(url(server.port(), root.path("new.txt")).c_str())));
}

TEST_F(ftp_provider, ARefusedLogonAsksOnceMoreThenTheListingFailsAndGoodCredentialsAreKept) {
  scratch root("fs-cred");
  write_file(root.path("a.txt"), "a");
  pyftpd server(root.dir(), {"--user", "carol:right"});
  session->answer_user = "carol";
  session->answer_password = "wrong";
  // A client comes back even when the logon failed, so callers must look at logged_on and not just
  // at the pointer.
  smart_pointer<ftp::client_socket> client = provider->get_client(::file::path(url(server.port(), "/a.txt").c_str()));
  EXPECT_EQ(client->logged_on, 0);
  // The first try and one more: the scripted answer is the same wrong password both times, and
  // after the second refusal the loop ends.
  EXPECT_EQ(session->asked, 2);
  EXPECT_EQ(session->last_key, "ftp://127.0.0.1:" + std::to_string(server.port()) + "/");
  const std::string store_key = "ftp-__127.0.0.1-" + std::to_string(server.port()) + "_";
  EXPECT_EQ(session->last_store_key, store_key);
  // The parentheses build two equal entries, one for each refused try, and nothing may have been
  // stored on the way.
  EXPECT_EQ(session->marks, std::vector<std::string>(2, store_key + " bad"));
  EXPECT_TRUE(session->stored.empty());
  // One listing asks as one logon does, not once for each of its tries.
  session->asked = 0;
  // Attached to the client from get_client above: the listing has to reuse that client, or the
  // refusal would never reach this recorder.
  recording_output seen;
  client->attach(&seen);
  EXPECT_FALSE(list(url(server.port(), "/")).handled());
  EXPECT_EQ(session->asked, 2);
  EXPECT_NE(seen.errors.back().find("refused the logon"), std::string::npos);
  client->detach(&seen);

  // A server that is not there is no reason to ask the user again.
  const int closed_port = free_port();
  session->asked = 0;
  session->marks.clear();
  EXPECT_FALSE(list(url(static_cast<std::uint16_t>(closed_port), "/")).handled());
  // The credentials are looked up before the connection is tried, hence one request. As no server
  // judged them, they are marked neither good nor bad.
  EXPECT_EQ(session->asked, 1);
  EXPECT_TRUE(session->marks.empty());

  session->asked = 0;
  session->marks.clear();
  // The same provider and the same failed client now succeed: an earlier refusal must not block
  // later logons to that server.
  session->answer_password = "right";
  ::file::listing l = list(url(server.port(), "/"));
  ASSERT_TRUE(l.handled());
  ASSERT_EQ(l.get_size(), 1);
  EXPECT_EQ(session->asked, 1);
  // Stored once and marked good once, both under the key that collected the bad marks before.
  EXPECT_EQ(session->stored, std::vector<std::string>{store_key + " carol right"});
  EXPECT_EQ(session->marks, std::vector<std::string>{store_key + " good"});
  // One dialogue log for each server.
  EXPECT_EQ(provider->outputs.size(), 2u);
}

// Servers that take logons only over TLS: vsftpd answers the clear USER with "530 Anonymous
// sessions must use encryption.", pyftpdlib with "550 SSL/TLS required on the control channel.".
TEST_F(ftp_provider, ServersThatTakeLogonsOnlyOverTlsAreListedAndReadOverTls) {
  keys();
  scratch root("fs-tls");
  write_file(root.path("pub/a.txt"), "over tls");
  vsftpd explicit_server(root.dir(), vsftpd_tls(false));
  vsftpd implicit_server(root.dir(), vsftpd_tls(true));
  pyftpd python_server(root.dir(), {"--user", "carol:right", "--tls", keys().path("server.pem"), keys().path("server.key")});
  // vsftpd's logons are anonymous: nobody answers the credential request.
  const struct {
    const char* setting;
    std::uint16_t port;
    // The vsftpd folders are full disk paths, because that server is not confined to a root, while
    // pyftpdlib counts its paths from the folder it was given.
    std::string folder;
    const char* user;
  } cases[] = {
      {"", explicit_server.port(), root.path("pub"), ""},
      {"when_asked", python_server.port(), "/pub", "carol"},
      {"explicit", explicit_server.port(), root.path("pub"), ""},
      {"explicit", python_server.port(), "/pub", "carol"},
      {"implicit", implicit_server.port(), root.path("pub"), ""},
  };
  for (const auto& c : cases) {
    session->answer_user = c.user;
    session->answer_password = "right";
    // A provider of its own for each row, so that no connection or cached listing from the row
    // before can stand in for a new TLS logon. The setting goes in before the first request.
    smart_pointer<::ftpfs> tls_provider(adopt_new(new ::ftpfs(session.get())));
    tls_provider->tls_setting = c.setting;
    ::file::listing l(tls_provider.get());
    l.set_request(::file::path(url(c.port, c.folder).c_str()), false);
    tls_provider->ls(l);
    ASSERT_TRUE(l.handled()) << c.setting << " " << c.port;
    ASSERT_EQ(l.get_size(), 1);
    EXPECT_STREQ(l[0].name().c_str(), "a.txt");
    // The path differs from the listing's, but the client key is the same, so this is the client
    // whose connection the listing used.
    smart_pointer<::ftp::client_socket> client = tls_provider->get_client(::file::path(url(c.port, "/").c_str()));
    EXPECT_TRUE(client->tls_active()) << c.setting;
    recording_output seen;
    client->attach(&seen);
    smart_pointer<::file::file> in =
        tls_provider->get_file(::file::path(url(c.port, c.folder + "/a.txt").c_str()), ::file::open_read, nullptr);
    client->detach(&seen);
    ASSERT_TRUE(in.is_set()) << c.setting << " " << c.port << "\n" << seen.all();
    // Zero filled and longer than the 8 bytes of the file, so the text is terminated and can be
    // compared as a string.
    char got[16] = {};
    EXPECT_EQ(in->read(got, sizeof got), 8u);
    EXPECT_STREQ(got, "over tls");
  }
}

TEST_F(ftp_provider, WithTlsSetToExplicitNothingGoesOutInClearWhenTheServerHasNoTls) {
  // The peer greets, reads one line and refuses it, which is as far as a client that insists on
  // TLS may get.
  scripted peer("S 220 plain only\nR\nS 500 AUTH not understood");
  // The setting as a user writes it, in the application's settings folder.
  write_file((dir::zelq_roaming_system() / "config/system/ftp_tls.txt").c_str(), "Explicit\n");
  EXPECT_FALSE(list(url(peer.port(), "/")).handled());
  // This is the entire input the peer saw: after the refusal neither a user name nor a password
  // followed.
  EXPECT_EQ(peer.received(), "AUTH TLS\n");
  // No refusal of the credentials: they are not marked bad, and the user is not asked again.
  EXPECT_EQ(session->asked, 1);
  EXPECT_TRUE(session->marks.empty());
}

TEST_F(ftp_provider, ListedNamesThatWouldLeaveTheirFolderAreLeftOut) {
  scratch root("fs-names");
  // Five lines, of which three have to go: "../escape" and "a/b" contain a slash, and ".." is the
  // parent folder itself. "ok.txt" and "upper" remain.
  write_file(root.path("listing.txt"),
             "-rw-r--r--   1 o g 3 Jan  1  2020 ../escape\r\n-rw-r--r--   1 o g 3 Jan  1  2020 a/b\r\n"
             "drwxr-xr-x   1 o g 3 Jan  1  2020 ..\r\n-rw-r--r--   1 o g 3 Jan  1  2020 ok.txt\r\n"
             "-rwxD-----   1 o g 3 Jan  1  2020 upper\r\n");
  // With the fixture option the server sends this text as its listing, so the names need not exist
  // on the disk.
  pyftpd server(root.dir(), {"--fixture", root.path("listing.txt")});
  ::file::listing l = list(url(server.port(), "/"));
  ASSERT_TRUE(l.handled());
  std::vector<std::string> names;
  for (int i = 0; i < l.get_size(); ++i) names.push_back(l[i].name().c_str());
  // An attribute text with a capital D counts as a folder's too.
  EXPECT_EQ(names, (std::vector<std::string>{"upper", "ok.txt"}));
  EXPECT_EQ(l[0].folder_flag(), 1);
}

// A provider whose temporaries cannot be made.
class no_temporaries : public ::ftpfs {
public:
  // Both object and fs::data are virtual bases and have to be constructed here, in the most
  // derived class.
  explicit no_temporaries(quelm::application* app) : object(app), fs::data(app), ::ftpfs(app) {}

protected:
  // Nothing can be created under /proc, not even by root, so the failure does not depend on who
  // runs the test.
  string temporary_path() override { return string("/proc/no-such-folder/temporary"); }
};

TEST_F(ftp_provider, AFileWithoutALocalTemporaryIsRefusedNotHandedOut) {
  scratch root("fs-notemp");
  vsftpd server(root.dir());
  smart_pointer<no_temporaries> broken(adopt_new(new no_temporaries(session.get())));
  result_pointer result;
  EXPECT_TRUE(broken->get_file(::file::path(url(server.port(), root.path("x.bin")).c_str()),
                               ::file::open_write | ::file::open_create, &result)
                  .is_null());
  // The refusal has two halves: a null file and a failed result. A file handed out without its
  // temporary would take writes that could never be uploaded.
  EXPECT_TRUE(result.failed());
}

// ---- the real protected store (run by ftpfs_keyring.sh in a private keyring) ----------------------

TEST_F(ftp_provider, KeyringCredentialsAreAskedOnceStoredInTheKeyringAndUsedAgain) {
  // Without the private keyring the test would write into the keyring of whoever runs it, so it is
  // skipped unless the script has set the variable.
  if (std::getenv("ZELQ_KEYRING_TEST") == nullptr) GTEST_SKIP() << "runs inside ftpfs_keyring.sh";
  scratch root("fs-keyring");
  write_file(root.path("a.txt"), "from the keyring");
  pyftpd server(root.dir(), {"--user", "erin:keyring-secret-77"});
  session->real_store = true;
  session->answer_user = "erin";
  session->answer_password = "keyring-secret-77";
  ::file::listing l = list(url(server.port(), "/"));
  ASSERT_TRUE(l.handled());
  EXPECT_EQ(session->prompted, 1);
  EXPECT_EQ(session->prompt_title, "Enter Credentials for : ftp://127.0.0.1:" + std::to_string(server.port()) + "/");
  std::string user;
  char password[64] = {};
  // The expected realm is built by hand: the provider's store key, escaped in place by
  // escape_user_id, behind the prefix "zelq-vantorp/". The lookup then goes straight to the
  // platform's store, past the session.
  string escaped(("ftp-__127.0.0.1-" + std::to_string(server.port()) + "_").c_str());
  vantorp::escape_user_id(escaped);
  const std::string realm = std::string("zelq-vantorp/") + escaped.c_str();
  ASSERT_EQ(platform::secret_store_find(realm.c_str(), user, password, sizeof password), NO_ERROR);
  EXPECT_EQ(user, "erin");
  EXPECT_STREQ(password, "keyring-secret-77");

  // A provider of its own (a new client) takes them from the store without asking.
  smart_pointer<::ftpfs> second(adopt_new(new ::ftpfs(session.get())));
  smart_pointer<::file::file> in = second->get_file(::file::path(url(server.port(), "/a.txt").c_str()),
                                                    ::file::open_read | ::file::open_binary, nullptr);
  ASSERT_TRUE(in.is_set());
  char text[32] = {};
  // One byte less than the buffer, so the last zero stays and ends the text.
  in->read(text, sizeof text - 1);
  EXPECT_STREQ(text, "from the keyring");
  EXPECT_EQ(session->prompted, 1);
}

}  // namespace
