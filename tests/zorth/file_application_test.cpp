// The second layer's file and folder services of an application: the user's web file system for
// "uifs://" and "ifs://" paths, the session's provider set behind the file service, enciphered
// files through the crypto service, time-square files, local copies of web matter and the web
// API's host.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "filesystem/dir_system.h"
#include "filesystem/file_system.h"
#include "filesystem/fs/remote_native.h"
#include "filesystem/fs/set.h"
#include "object_model/exception/exception.h"
#include "os/windows/crypto.h"
#include "account/department.h"
#include "streams/file.h"
#include "streams/memory_file.h"
#include "tests/support/scratch_home.h"
#include "tests/web/web_peers.h"
#include "quelm/datetime_department.h"
#include "values/property_set.h"
#include "values/var.h"
#include "zorth/dorv.h"
#include "zorth/file_application.h"
#include "zorth/session.h"
#include "zorth/simple_app.h"

namespace {

namespace stdfs = std::filesystem;

class files_app : virtual public zorth::simple_app {};

// A provider that answers every question about the paths below its root and records them.
class recording_provider : virtual public fs::data {
public:
  recording_provider(quelm::application* app, const char* root) : object(app), fs::data(app), m_root(root) {}

  ::file::listing& list_roots(::file::listing& l) override {
    ::file::path root(m_root.c_str());
    root.set_folder_flag(1);
    l.add(root);
    l.m_titles.add("recorded");
    return l;
  }
  bool file_exists(const ::file::path& p) override {
    asked.push_back(std::string("exists ") + p.c_str());
    return true;
  }
  int64 file_length(const ::file::path& p) override {
    asked.push_back(std::string("length ") + p.c_str());
    return 42;
  }
  smart_pointer<::file::file> get_file(const ::file::path& p, ::file::open_flags, result_pointer*) override {
    asked.push_back(std::string("open ") + p.c_str());
    smart_pointer<::memory_file> made(adopt_new(new ::memory_file(get_app())));
    made->write("from the provider", 17);
    made->seek_to_begin();
    return smart_pointer<::file::file>(made.get());
  }

  std::string m_root;
  std::vector<std::string> asked;
};

// A folder service whose matter lookup answers from a table.
class table_dirs : virtual public ::file::dir::system {
public:
  explicit table_dirs(quelm::application* app) : object(app), ::file::dir::system(app) {}
  ::file::path matter_locate(quelm::str_context&, const string& name, bool, const string&, const string&,
                             quelm::application*) override {
    const auto found = located.find(name.c_str());
    return found == located.end() ? ::file::path() : ::file::path(found->second.c_str());
  }
  std::map<std::string, std::string> located;
};

// A crypto service that records what it was handed.
class recording_crypto : virtual public ::crypto::crypto {
public:
  explicit recording_crypto(quelm::application* app) : object(app), ::crypto::crypto(app) {}
  bool file_set(const var& p, const string& text, const string& key, quelm::application* app) override {
    calls.push_back(std::string("set ") + p.get_string().c_str() + " " + text.c_str() + " " + key.c_str());
    last_app = app;
    return true;
  }
  bool file_get(const var& p, string& text, const string& key, quelm::application*) override {
    calls.push_back(std::string("get ") + p.get_string().c_str() + " " + key.c_str());
    text = "deciphered";
    return false;
  }
  std::vector<std::string> calls;
  quelm::application* last_app = nullptr;
};

// The web as the HTTP entry point's stand-in serves it.
struct web_state {
  std::atomic<bool> up{true};
  std::atomic<int> requests{0};
  std::map<std::string, std::string> pages;  // "https://host/path" -> body
  std::vector<std::string> asked;
};
web_state* g_web = nullptr;

bool serve(quelm::application*, string& answer, const string& host, const string& path, property_set&) {
  ++g_web->requests;
  const std::string url = std::string(host.c_str()) + path.c_str();
  g_web->asked.push_back(url);
  if (!g_web->up) return false;
  const auto found = g_web->pages.find(url);
  if (found == g_web->pages.end()) return false;
  answer = found->second.c_str();
  return true;
}

std::string read_all(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The account department asks for its pages itself; here they go to the web's stand-in.
class web_paged_account : public vantorp::vantorp {
public:
  explicit web_paged_account(quelm::application* app) : object(app), quelm::department(app), vantorp::vantorp(app) {}
  string http_get(const string& url, property_set& options) override {
    const strsize path = url.find('/', url.find("://") + 3);
    string answer;
    ::datetime::http_get(get_app(), answer, url.left(path), url.mid(path), options);
    return answer;
  }
};

class layer_two_files : public ::testing::Test {
protected:
  void SetUp() override {
    home.emplace("layer-two-files");
    root = home->root();
    ASSERT_TRUE(dorv::init_dorv());
    g_web = &web;
    ::datetime::set_http_get_hook(&serve);

    app = adopt_new(new files_app());
    app->m_pfile_system = adopt_new(new ::file::system(app.get()));
    dirs = adopt_new(new table_dirs(app.get()));
    app->m_pdir_system = smart_pointer<::file::dir::system>(dirs.get());
    session = adopt_new(new zorth::session(app.get()));
    ASSERT_EQ(session->get_system(), static_cast<quelm::system*>(app.get()));
    session->m_paccount = adopt_new(new web_paged_account(session.get()));
    web_files = adopt_new(new recording_provider(session.get(), "uifs://"));
    // The session owns its web file system through one reference, as its start makes it.
    web_files->add_ref();
    session->m_pifs = web_files.get();
    files = adopt_new(new ::file::zorth::application(session.get()));
    folders = adopt_new(new ::file::dir::zorth::application(session.get()));
    session->file = smart_pointer<::file::application>(files.get());
    session->dir = smart_pointer<::file::dir::application>(folders.get());
  }
  void TearDown() override {
    ::datetime::set_http_get_hook(nullptr);
    g_web = nullptr;
    if (session.is_set()) {
      session->file.release();
      session->dir.release();
      session->file_system_set.release();
      session->m_paccount.release();
    }
    folders.release();
    files.release();
    web_files.release();
    session.release();
    dirs.release();
    app.release();
    dorv::term_dorv();
    home.reset();
  }

  // The session's provider set with one provider under the root.
  recording_provider& provide(const char* provider_root) {
    smart_pointer<fs::set> set(adopt_new(new fs::set(session.get())));
    smart_pointer<recording_provider> provider(adopt_new(new recording_provider(session.get(), provider_root)));
    set->add_provider(provider.get());
    ::file::listing roots;
    set->list_roots(roots);
    session->file_system_set = set;
    return *provider;
  }

  stdfs::path root;
  std::optional<test_support::scratch_home> home;
  web_state web;
  smart_pointer<files_app> app;
  smart_pointer<table_dirs> dirs;
  smart_pointer<zorth::session> session;
  smart_pointer<recording_provider> web_files;
  smart_pointer<::file::zorth::application> files;
  smart_pointer<::file::dir::zorth::application> folders;
};

TEST_F(layer_two_files, UifsPathsGoToTheSignedInUsersWebFileSystemAndNowhereWithoutAUser) {
  // Nobody signed in: no answer, and the web file system is not asked.
  EXPECT_FALSE(files->exists(var("uifs://shared/a.txt")));
  EXPECT_TRUE(files->length(var("uifs://shared/a.txt")).is_null());
  EXPECT_TRUE(files->get_file(var("uifs://shared/a.txt"), ::file::open_read).is_null());
  EXPECT_TRUE(web_files->asked.empty());

  ASSERT_TRUE(session->m_paccount->set_user("alice@example.test"));
  // The letter case of the scheme does not matter to the questions.
  EXPECT_TRUE(files->exists(var("UIFS://shared/a.txt")));
  const var size = files->length(var("uifs://shared/a.txt"));
  EXPECT_EQ(size.get_type(), var::type_int64);
  EXPECT_EQ(size.int64(-1), 42);
  smart_pointer<::file::file> opened = files->get_file(var("uifs://shared/a.txt"), ::file::open_read);
  ASSERT_TRUE(opened.is_set());
  char buffer[32] = {};
  EXPECT_EQ(opened->read(buffer, sizeof buffer), 17u);
  EXPECT_STREQ(buffer, "from the provider");
  ASSERT_EQ(web_files->asked.size(), 3u);
  EXPECT_EQ(web_files->asked[0].substr(0, 7), "exists ");
  EXPECT_EQ(web_files->asked[1].substr(0, 7), "length ");
  EXPECT_EQ(web_files->asked[2].substr(0, 5), "open ");
  // A "uifs://" question never turns into a local one: a local file of that name stays unasked.
  EXPECT_FALSE(stdfs::exists(stdfs::current_path() / "uifs:"));
}

TEST_F(layer_two_files, OpeningTriesTheUsersWebFileSystemThenTheFileServiceThenTheProviderSet) {
  ASSERT_TRUE(session->m_paccount->set_user("alice@example.test"));
  recording_provider& provider = provide("UIFS://");
  // Only the exact lower-case prefix is the web file system's to open: "UIFS://" goes on to the
  // file service, which cannot open it, and then to the provider set.
  smart_pointer<::file::file> opened = files->get_file(var("UIFS://shared/a.txt"), ::file::open_read);
  ASSERT_TRUE(opened.is_set());
  EXPECT_TRUE(web_files->asked.empty());
  ASSERT_EQ(provider.asked.size(), 1u);
  EXPECT_EQ(provider.asked[0].substr(0, 5), "open ");

  // "ifs://" is the web file system's too.
  EXPECT_TRUE(files->get_file(var("ifs://shared/b.txt"), ::file::open_read).is_set());
  EXPECT_EQ(web_files->asked.size(), 1u);

  // A local file is the file service's.
  const stdfs::path local = root / "local.txt";
  std::ofstream(local) << "local text";
  smart_pointer<::file::file> from_disk = files->get_file(var(local.c_str()), ::file::open_read);
  ASSERT_TRUE(from_disk.is_set());
  char buffer[16] = {};
  EXPECT_EQ(from_disk->read(buffer, sizeof buffer), 10u);
  EXPECT_EQ(provider.asked.size(), 1u);

  // An archive entry is the file service's too.
  stdfs::create_directories(root / "zipped");
  std::ofstream(root / "zipped/inner.txt", std::ios::binary) << "inside the archive";
  ASSERT_EQ(std::system(("cd '" + (root / "zipped").string() + "' && zip -q ../archive.zip inner.txt").c_str()), 0);
  smart_pointer<::file::file> entry =
      files->get_file(var(((root / "archive.zip").string() + ":inner.txt").c_str()), ::file::open_read);
  ASSERT_TRUE(entry.is_set());
  char inner[32] = {};
  EXPECT_EQ(entry->read(inner, sizeof inner), 18u);
  EXPECT_STREQ(inner, "inside the archive");
  EXPECT_EQ(provider.asked.size(), 1u);

  // Nothing opens it: null, and nothing thrown.
  smart_pointer<::file::file> none;
  EXPECT_NO_THROW(none = files->get_file(var((root / "missing.txt").c_str()), ::file::open_read));
  EXPECT_TRUE(none.is_null());
  EXPECT_TRUE(files->safe_get_file(var((root / "missing.txt").c_str()), ::file::open_read).is_null());
}

TEST_F(layer_two_files, EncipheredFilesAreTheCryptoServicesAndTheFirstLayerHasNone) {
  const var target((root / "secret.data").c_str());
  string text;
  // Without a crypto service there is nobody to encipher: false.
  EXPECT_FALSE(files->crypto_put_file(target, "plain", "key"));
  EXPECT_FALSE(files->crypto_get_file(target, text, "key"));
  // The platform's service enciphers, with its key file under the configuration folder.
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  app->m_pcrypto = adopt_new(static_cast<::object*>(new ::windows::crypto(app.get())));
  EXPECT_TRUE(files->crypto_put_file(target, "plain", "key"));
  EXPECT_TRUE(stdfs::exists(root / "secret.data"));
  EXPECT_TRUE(files->crypto_get_file(target, text, "key"));
  EXPECT_STREQ(text.c_str(), "plain");
  EXPECT_FALSE(files->crypto_get_file(target, text, "another key"));
  stdfs::remove(root / "secret.data");

  smart_pointer<recording_crypto> crypto(adopt_new(new recording_crypto(app.get())));
  app->m_pcrypto = smart_pointer<::object>(static_cast<::object*>(crypto.get()));
  EXPECT_TRUE(files->crypto_put_file(target, "plain", "key"));
  EXPECT_FALSE(files->crypto_get_file(target, text, "key"));  // the service's own answer
  ASSERT_EQ(crypto->calls.size(), 2u);
  EXPECT_EQ(crypto->calls[0], "set " + (root / "secret.data").string() + " plain key");
  EXPECT_EQ(crypto->calls[1], "get " + (root / "secret.data").string() + " key");
  EXPECT_EQ(crypto->last_app, static_cast<quelm::application*>(session.get()));
  app->m_pcrypto.release();

  ::file::application first_layer(session.get());
  EXPECT_THROW(first_layer.crypto_put_file(target, "plain", "key"), interface_only_exception);
  EXPECT_THROW(first_layer.crypto_get_file(target, text, "key"), interface_only_exception);
}

TEST_F(layer_two_files, ATimeSquareFileIsNewAndOpenForWritingUnderTheTimeSquareFolder) {
  smart_pointer<::file::file> first = files->time_square_file("note-", ".txt");
  smart_pointer<::file::file> second = files->time_square_file("note-", ".txt");
  ASSERT_TRUE(first.is_set());
  ASSERT_TRUE(second.is_set());
  first->write("one", 3);
  first->close();
  second->close();
  const std::string tree = dirs->time_square().c_str();
  std::vector<std::string> made;
  for (const auto& entry : stdfs::recursive_directory_iterator(tree))
    if (entry.is_regular_file()) made.push_back(entry.path().string());
  ASSERT_EQ(made.size(), 2u);
  EXPECT_NE(made[0], made[1]);
  for (const auto& p : made) EXPECT_NE(stdfs::path(p).filename().string().find("note-"), std::string::npos) << p;
}

TEST_F(layer_two_files, FilesetsTemporaryNamesAndTimeSquarePathsAreTheFileServicesForTheApplication) {
  stdfs::create_directories(root / "pack/sub");
  std::ofstream(root / "pack/one.txt", std::ios::binary) << "first";
  std::ofstream(root / "pack/sub/two.txt", std::ios::binary) << "second";
  array<::file::path> listed;
  ::file::path one((root / "pack/one.txt").c_str());
  ::file::path two((root / "pack/sub/two.txt").c_str());
  one.set_relative_start(static_cast<int>((root / "pack/").string().size()));
  two.set_relative_start(static_cast<int>((root / "pack/").string().size()));
  listed.add(one);
  listed.add(two);
  files->pack_fileset(::file::path((root / "packed.fileset").c_str()), listed);
  files->unpack_fileset(::file::path((root / "unpacked").c_str()), ::file::path((root / "packed.fileset").c_str()));
  EXPECT_EQ(read_all(root / "unpacked/one.txt"), "first");
  EXPECT_EQ(read_all(root / "unpacked/sub/two.txt"), "second");

  const ::file::path temporary = files->unique_temp_path(::file::path("report"), "txt");
  ASSERT_FALSE(temporary.is_empty());
  // The name is reserved by creating the file, so nobody else can take it.
  EXPECT_TRUE(stdfs::exists(temporary.c_str()));
  stdfs::remove(temporary.c_str());
  EXPECT_NE(std::string(temporary.name().c_str()).find("report"), std::string::npos);

  const std::string tree = dirs->time_square().c_str();
  const std::string next = files->time_square_path().c_str();
  EXPECT_EQ(next.rfind(tree + "/", 0), 0u) << next;
  const std::string own = files->time_square_path(::file::path((root / "own").c_str()), 2, "p", ".s").c_str();
  EXPECT_EQ(own.rfind((root / "own").string() + "/", 0), 0u) << own;
}

TEST_F(layer_two_files, MatterOnDiskIsAnsweredAsItIsWithNoCacheFiles) {
  dirs->located["sprites/a.png"] = (root / "matter/sprites/a.png").string();
  const ::file::path got = folders->matter_file("sprites/a.png", false);
  EXPECT_EQ(std::string(got.c_str()), (root / "matter/sprites/a.png").string());
  EXPECT_EQ(web.requests, 0);
  EXPECT_FALSE(stdfs::exists(dirs->install_data().c_str() + std::string("/cache")));
}

// What nginx serves as web matter, and where its local copies go.
struct served_matter {
  explicit served_matter(const stdfs::path& install_data)
      : cache(install_data / "cache"), folder(cache / "https_" / "127.0.0.1" / "web" / "matter") {
    EXPECT_TRUE(web_fixture::nginx().up);
    stdfs::remove_all(web_fixture::nginx().file("matter"));
    web_fixture::nginx().requests();
  }
  static std::string address(const std::string& name) { return web_fixture::nginx().tls_url("/web/matter/" + name); }
  stdfs::path cache;
  stdfs::path folder;
};

TEST_F(layer_two_files, WebMatterIsCopiedOnceAndAnsweredFromTheCopyAfterwards) {
  served_matter served(dirs->install_data().c_str());
  web_fixture::nginx().put("matter/a/b.png", "PNG bytes");
  dirs->located["b.png"] = served.address("a/b.png").c_str();
  const ::file::path first = folders->matter_file("b.png", false);
  ASSERT_FALSE(first.is_empty());
  const stdfs::path copy(first.c_str());
  // Under the cache folder: the scheme, the host, the address's folders, the file's name.
  EXPECT_EQ(copy, served.folder / "a" / "b.png.local_copy");
  EXPECT_EQ(read_all(copy), "PNG bytes");
  EXPECT_EQ(read_all(served.folder / "a" / "b.png.exists_question"), "yes");
  EXPECT_EQ(web_fixture::nginx().requests().size(), 1u);
  // The second lookup reads "yes" and fetches nothing.
  EXPECT_EQ(std::string(folders->matter_file("b.png", false).c_str()), copy.string());
  EXPECT_TRUE(web_fixture::nginx().requests().empty());
  // A "yes" whose copy is gone fetches the copy again.
  stdfs::remove(copy);
  EXPECT_EQ(std::string(folders->matter_file("b.png", false).c_str()), copy.string());
  EXPECT_EQ(web_fixture::nginx().requests().size(), 1u);
  EXPECT_EQ(read_all(copy), "PNG bytes");
}

TEST_F(layer_two_files, AnswerFilesOtherThanAnExactYesGiveNoMatter) {
  served_matter served(dirs->install_data().c_str());
  web_fixture::nginx().put("matter/c.png", "bytes");
  stdfs::create_directories(served.folder);
  dirs->located["c.png"] = served.address("c.png").c_str();
  for (const char* answer : {"yes\n", "YES", "no", ""}) {
    std::ofstream(served.folder / "c.png.exists_question", std::ios::binary | std::ios::trunc) << answer;
    EXPECT_TRUE(folders->matter_file("c.png", false).is_empty()) << answer;
  }
  EXPECT_TRUE(web_fixture::nginx().requests().empty());
}

TEST_F(layer_two_files, AFailedDownloadIsNotRememberedSoTheResourceIsFoundOnceTheWebIsBack) {
  served_matter served(dirs->install_data().c_str());
  dirs->located["d.png"] = served.address("d.png").c_str();
  // Not served yet: nothing found, and nothing recorded.
  EXPECT_TRUE(folders->matter_file("d.png", false).is_empty());
  EXPECT_FALSE(stdfs::exists(served.folder / "d.png.exists_question"));
  EXPECT_FALSE(stdfs::exists(served.folder / "d.png.local_copy"));
  web_fixture::nginx().put("matter/d.png", "late bytes");
  const ::file::path got = folders->matter_file("d.png", false);
  ASSERT_FALSE(got.is_empty());
  EXPECT_EQ(read_all(got.c_str()), "late bytes");
}

TEST_F(layer_two_files, WebMatterNamesCannotLeadOutOfTheCacheFolder) {
  served_matter served(dirs->install_data().c_str());
  const std::string server = web_fixture::nginx().tls_url();
  for (const std::string& address : {server + "/../../../escaped.png", server + "/a/%2e%2e/..%2f../escaped.png",
                                     std::string("https://127.0.0.1:1/../../escaped.png")}) {
    dirs->located["x"] = address.c_str();
    const ::file::path got = folders->matter_file("x", false);
    if (got.is_empty()) continue;
    const std::string text = stdfs::weakly_canonical(got.c_str()).string();
    EXPECT_EQ(text.rfind(served.cache.string() + "/", 0), 0u) << address << " -> " << text;
  }
  EXPECT_FALSE(stdfs::exists(stdfs::path(dirs->install_data().c_str()) / "escaped.png.local_copy"));
  EXPECT_FALSE(stdfs::exists(stdfs::path(dirs->install_data().c_str()).parent_path() / "escaped.png.exists_question"));
}

TEST_F(layer_two_files, ACopyIntoAProvidersPathIsSentThroughThatProvider) {
  ASSERT_TRUE(web_fixture::nginx().up);
  stdfs::remove_all(web_fixture::nginx().file("srv"));
  smart_pointer<fs::set> set(adopt_new(new fs::set(session.get())));
  smart_pointer<fs::remote_native> remote(adopt_new(new fs::remote_native(session.get())));
  remote->m_host = web_fixture::nginx().url().c_str();
  set->add_provider(remote.get());
  ::file::listing roots;
  set->list_roots(roots);
  session->file_system_set = set;
  const stdfs::path local = root / "copied.txt";
  std::ofstream(local, std::ios::binary) << "copied bytes";
  // Into a folder the copy takes the source's name; to a file name, that name.
  const result_pointer copied = app->m_pfile_system->copy(::file::path("fs://srv/inbox/copy.txt"),
                                                          ::file::path(local.c_str()), false, 0, session.get());
  EXPECT_FALSE(copied.failed());
  EXPECT_EQ(read_all(web_fixture::nginx().file("srv/inbox/copy.txt")), "copied bytes");
  // A provider path no provider holds is no local file either: the copy fails and makes nothing.
  EXPECT_TRUE(app->m_pfile_system->copy(::file::path("nowhere://x/y.txt"), ::file::path(local.c_str()), false, 0,
                                        session.get())
                  .failed());
  EXPECT_FALSE(stdfs::exists(stdfs::current_path() / "nowhere:"));
}

std::string login_page(const char* server, const char* sessid = "pre-login-1") {
  return std::string("<login sessid=\"") + sessid + "\" vantorp_server=\"" + server +
         "\" rsa_modulus=\"0123456789ABCDEF0123456789ABCDEF\"/>";
}

TEST_F(layer_two_files, TheWebApiHostIsTheBuiltInOneUnlessTheAccountServiceNamesAnother) {
  const std::string builtin = dirs->m_built_in_api_host.c_str();
  // No account service: the built-in host, nothing asked, nothing kept.
  smart_pointer<vantorp::vantorp> account(session->m_paccount);
  session->m_paccount.release();
  EXPECT_EQ(std::string(folders->api_host().c_str()), builtin);
  session->m_paccount = account;
  // The service says to use the built-in host.
  account->m_use_builtin_api_host = true;
  EXPECT_EQ(std::string(folders->api_host().c_str()), builtin);
  EXPECT_EQ(web.requests, 0);
  account->m_use_builtin_api_host = false;

  // An answer that is no host name is not taken, and not kept either: the next call asks again.
  account->m_account_server_host = "account.example.test";
  const std::string page = "https://api.example.test/get_vantorp_login";
  const auto with_query = [&] {
    return page + "?lang=" + session->get_locale().c_str() + "&styl=" + session->get_schema().c_str();
  };
  web.pages[with_query()] = login_page("evil.test/steal?x=");
  EXPECT_EQ(std::string(folders->api_host().c_str()), builtin);
  const int asked = web.requests;
  EXPECT_GT(asked, 0);

  web.pages[with_query()] = login_page("account-eu.example.test");
  EXPECT_EQ(std::string(folders->api_host().c_str()), "api-eu.example.test");
  // Kept for the process's life: no further request.
  const int after = web.requests;
  EXPECT_EQ(std::string(folders->api_host().c_str()), "api-eu.example.test");
  EXPECT_EQ(web.requests, after);
  // The request went to the candidate made from the account host.
  EXPECT_EQ(web.asked.back().rfind(page, 0), 0u) << web.asked.back();
}

// While the account service is asked, another thread that wants the host is not held up: the
// host's lock covers the kept answer only.
::file::dir::zorth::application* g_asking_folders = nullptr;
std::atomic<bool> g_other_thread_answered{false};

bool serve_while_another_asks(quelm::application*, string& answer, const string&, const string&, property_set&) {
  // The other thread's own request finds no answer.
  static std::atomic<bool> nested{false};
  if (nested.exchange(true)) return false;
  std::future<void> other = std::async(std::launch::async, [] {
    g_asking_folders->api_host();
    g_other_thread_answered = true;
  });
  const bool finished = other.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  nested = false;
  if (!finished) return false;
  answer = login_page("account-two.example.test").c_str();
  return true;
}

TEST_F(layer_two_files, TheWebApiHostIsNotLockedWhileTheAccountServiceIsAsked) {
  session->m_paccount->m_account_server_host = "account.example.test";
  g_asking_folders = folders.get();
  g_other_thread_answered = false;
  ::datetime::set_http_get_hook(&serve_while_another_asks);
  EXPECT_EQ(std::string(folders->api_host().c_str()), "api-two.example.test");
  EXPECT_TRUE(g_other_thread_answered);
  g_asking_folders = nullptr;
}

}  // namespace
