// The application database server and the settings sets: the file's place and tables, values
// stored by id, the three stores and their choice per key, window geometry, and the sync with
// a fake account service (coalescing, the 115 s cache, a stalled and a failing service).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "database/db_server.h"
#include "object_model/exception/exception.h"
#include "database/remote_database.h"
#include "database/settings_store.h"
#include "database/simpledb/file_set.h"
#include "database/simpledb/simpledb_set.h"
#include "database/sqlite/set.h"
#include "database/sync_queue.h"
#include "db_test_support.h"
#include "fake_account.h"
#include "database/window_geometry.h"
#include "platform/kernel/show_window.h"
#include "platform/user/window.h"
#include "platform/user/window_placement.h"
#include "streams/byte_stream.h"

namespace {

using namespace std::chrono_literals;

// Waits up to ten seconds for the condition.
template <class F>
bool eventually(F&& condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return condition();
}

std::string bytes(const string& s) { return std::string(s.c_str(), static_cast<std::size_t>(s.get_length())); }

class settings : public ::testing::Test {
protected:
  std::unique_ptr<db_server> start(bool remote, database::account_link* link = nullptr) { return start_on(file, remote, link); }
  std::unique_ptr<db_server> start_on(const std::filesystem::path& path, bool remote, database::account_link* link) {
    auto s = std::make_unique<db_server>();
    s->set_database_path(path.c_str());
    s->set_account_link(link);
    EXPECT_TRUE(s->initialize());
    s->m_remote = remote;
    const db_sync_timing quick{50, 20, 20, 200};
    s->get_str_set()->get_core()->set_sync_timing(quick);
    s->get_long_set()->get_core()->set_sync_timing(quick);
    return s;
  }
  test_support::scratch_home home{"settings"};
  std::filesystem::path file = home.root() / "data" / "zelq" / "tests" / "app.sqlite";
};

// A table-bound client: registered with the server, its set reads the table it names, and a
// server of another kind gives it no set; the server going first unbinds it.
TEST_F(settings, TableBoundClientReadsItsTableThroughTheServer) {
  auto s = start(false);
  ASSERT_TRUE(s->get_str_set()->save("colour", string("teal")));
  auto bound = std::make_unique<simpledb_set>(s.get(), "stringtable");
  EXPECT_EQ(bound->m_data_server, s.get());
  EXPECT_EQ(s->remove_client(bound.get()), 1);
  s->add_client(bound.get());
  ASSERT_NE(bound->get_table_set(), nullptr);
  EXPECT_STREQ(bound->get_table_set()->get_table().c_str(), "stringtable");
  sqlite::set* rows = bound->get_table_set()->get_set();
  ASSERT_TRUE(rows->query("select value from stringtable where id = ?", {var("colour")}));
  EXPECT_STREQ(rows->value_at(0).get_string().c_str(), "teal");
  database::server plain;
  simpledb_set other(&plain, nullptr);
  EXPECT_EQ(other.get_table_set(), nullptr);
  EXPECT_TRUE(other.get_table_name().is_empty());
  s.reset();
  EXPECT_EQ(bound->m_data_server, nullptr);
}

TEST_F(settings, DatabaseLivesUnderTheDataFolderWithItsTables) {
  db_server s;
  EXPECT_EQ(std::string(s.database_path().c_str()), (home.root() / "data" / "zelq" / "app" / "app.sqlite").string());
  EXPECT_TRUE(s.initialize());
  EXPECT_TRUE(s.m_remote);
  const auto path = home.root() / "data" / "zelq" / "app" / "app.sqlite";
  ASSERT_TRUE(std::filesystem::exists(path));
  const std::string schema = db_test::sqlite3_cli(path, ".schema");
  EXPECT_NE(schema.find("\"integertable\" (id text primary key, value integer)"), std::string::npos) << schema;
  EXPECT_NE(schema.find("\"stringtable\" (id text primary key, value text)"), std::string::npos) << schema;
  EXPECT_EQ(db_test::integrity(path), "ok\n");
  EXPECT_TRUE(s.finalize());
  EXPECT_THROW(s.get_str_set(), simple_exception);
  EXPECT_TRUE(s.initialize());
  EXPECT_NE(s.get_str_set(), nullptr);
}

// A server used before it is started says which call is missing instead of answering null; sets
// made on no server refuse their work.
TEST_F(settings, SetsOfAServerNotStartedAreRefusedWithTheCallToMake) {
  db_server s;
  for (bool text : {true, false}) {
    try {
      if (text) s.get_str_set()->save(".local://k", string("v"));
      else s.get_long_set()->save(".local://k", int64{1});
      ADD_FAILURE() << "no refusal";
    } catch (const simple_exception& e) {
      const std::string reason = e.get_reason().c_str();
      EXPECT_EQ(reason.rfind("db_server: initialize() has not been called: ", 0), 0u) << reason;
      EXPECT_NE(reason.find(text ? "get_str_set()" : "get_long_set()"), std::string::npos) << reason;
    }
  }
  db_str_set texts(nullptr);
  db_long_set numbers(nullptr);
  string value;
  int64 number = 0;
  EXPECT_FALSE(texts.save(".local://k", string("v")));
  EXPECT_FALSE(texts.load(".local://k", value));
  EXPECT_FALSE(numbers.save(".local://k", int64{1}));
  EXPECT_FALSE(numbers.load(".local://k", number));
}

TEST_F(settings, UnopenableDatabaseFailsTheStart) {
  std::filesystem::create_directories(home.root() / "blocked");
  db_server s;
  s.set_database_path((home.root() / "blocked").c_str());  // a folder, not a file
  EXPECT_FALSE(s.initialize());
  EXPECT_FALSE(s.is_initialized());
}

TEST_F(settings, ValuesByIdAreTextSettings) {
  auto s = start(false);
  database::client c;
  c.m_data_id = database::id("app");
  c.initialize_data_client(s.get());
  EXPECT_TRUE(c.data_save(database::id("window"), 42));
  int n = 0;
  EXPECT_TRUE(c.data_load(database::id("window"), n));
  EXPECT_EQ(n, 42);
  memory_file empty;
  file::byte_stream in(&empty);
  EXPECT_TRUE(c.data_save(database::id("blank"), static_cast<file::istream&>(in)));
  memory_file out_file;
  file::byte_stream out(&out_file);
  EXPECT_TRUE(c.data_load(database::id("blank"), static_cast<file::ostream&>(out)));
  EXPECT_EQ(out_file.get_size(), 0u);
  EXPECT_EQ(db_test::sqlite3_cli(file, "select count(*) from stringtable where id='app.window';"), "1\n");
  db_stra_set list(nullptr, database::id("recent"));
  list.initialize_data_client(s.get());
  string_array<> texts{"a", "it's", ""};
  EXPECT_EQ(list.save(texts), 3);
  string_array<> back;
  EXPECT_TRUE(list.load(back));
  ASSERT_EQ(back.get_count(), 3);
  EXPECT_STREQ(back[1].c_str(), "it's");
}

// Quotes, NULs and SQL keywords are stored and read back unchanged through each store.
TEST_F(settings, LocalStoreKeepsAwkwardTextsAndWritesOnlyChanges) {
  auto s = start(false);
  const std::string nasty("'; DROP TABLE stringtable; --\"\0after", 36);
  const string value(nasty.data(), static_cast<strsize>(nasty.size()));
  db_str_set& texts = *s->get_str_set();
  EXPECT_TRUE(texts.save("it's a \"key\" OR 1=1", value));
  string back;
  EXPECT_TRUE(texts.load("it's a \"key\" OR 1=1", back));
  EXPECT_EQ(std::string(back.c_str(), static_cast<std::size_t>(back.get_length())), nasty);
  EXPECT_FALSE(texts.load("absent", back));
  EXPECT_TRUE(texts.save("same", "v"));
  // Saving the value a key holds already writes nothing: the write-ahead log does not grow.
  const auto wal_size = [&] {
    std::error_code ignored;
    return std::filesystem::file_size(file.string() + "-wal", ignored);
  };
  const auto before = wal_size();
  EXPECT_TRUE(texts.save("same", "v"));
  EXPECT_EQ(wal_size(), before);
  EXPECT_TRUE(texts.save("same", "w"));
  EXPECT_GT(wal_size(), before) << "a changed value is written";
  db_long_set& numbers = *s->get_long_set();
  EXPECT_TRUE(numbers.save("big", int64{5000000000}));
  int32 low = 0;
  EXPECT_TRUE(numbers.load("big", low));
  EXPECT_EQ(low, static_cast<int32>(static_cast<uint32>(5000000000u)));
  EXPECT_TRUE(numbers.save("minus", int32{-1}));
  int64 wide = 0;
  EXPECT_TRUE(numbers.load("minus", wide));
  EXPECT_EQ(wide, -1);
  int32 untouched = 9;
  EXPECT_FALSE(numbers.load("absent", untouched));
  EXPECT_EQ(untouched, 9);
  EXPECT_EQ(db_test::sqlite3_cli(file, "select value from integertable where id='big';"), "5000000000\n");
  // A row another program writes while the server has the file open is read at once.
  EXPECT_EQ(db_test::sqlite3_cli(file, "insert into stringtable values ('from outside', 'cli');"), "");
  EXPECT_TRUE(texts.load("from outside", back));
  EXPECT_STREQ(back.c_str(), "cli");
  EXPECT_EQ(db_test::integrity(file), "ok\n");
}

// The marker keeps a key local in remote mode: in any case for integers, as written for texts.
TEST_F(settings, LocalMarkerChoosesTheStore) {
  auto s = start(true);
  EXPECT_TRUE(s->get_long_set()->get_core()->account_mode("volume"));
  EXPECT_FALSE(s->get_long_set()->get_core()->account_mode("x.LOCAL://volume"));
  EXPECT_FALSE(s->get_str_set()->get_core()->account_mode(".local://locale"));
  EXPECT_TRUE(s->get_str_set()->get_core()->account_mode(".LOCAL://locale"));
  EXPECT_TRUE(s->get_long_set()->save(".Local://n", int64{3}));
  EXPECT_EQ(db_test::sqlite3_cli(file, "select value from integertable where id='.Local://n';"), "3\n");
}

// A remote connection for the tests: another SQLite file with the per-user tables.
class sqlite_remote : public database::remote_database {
public:
  explicit sqlite_remote(const std::filesystem::path& path) : m_set(&m_db) {
    m_db.m_database_name = path.c_str();
    m_db.connect();
    m_set.exec("create table fun_user_str_set (user text, key text, value text, primary key (user, key));"
               "create table fun_user_long_set (user text, key text, value integer, primary key (user, key))");
  }
  int run(const char* sql, const std::vector<var>& values) override { return m_set.exec(sql, values) ? 1 : 0; }
  bool query_value(const char* sql, const std::vector<var>& values, var& value) override {
    string text("select");
    text += sql + 6;
    if (!m_set.query(text.c_str(), values)) return false;
    value = m_set.num_rows() > 0 ? m_set.field_value(0) : var();
    return true;
  }
  string quote(const char* text) override { return sqlite::quote_text(text); }
  sqlite::base m_db;
  sqlite::set m_set;
};

TEST_F(settings, RemoteDatabaseHoldsRowsOfItsUserOnly) {
  sqlite_remote remote(home.root() / "remote.sqlite");
  db_server s;
  s.set_database_path(file.c_str());
  EXPECT_FALSE(s.initialize_remote(nullptr, "bob"));
  ASSERT_TRUE(s.initialize_remote(&remote, "bob"));
  EXPECT_FALSE(s.m_remote);
  EXPECT_TRUE(s.get_str_set()->save("it's", "o'k"));
  EXPECT_TRUE(s.get_long_set()->save("n", int64{-7}));
  remote.m_set.exec("insert into fun_user_str_set values ('alice', 'only', 'hers')");
  string text;
  EXPECT_TRUE(s.get_str_set()->load("it's", text));
  EXPECT_STREQ(text.c_str(), "o'k");
  EXPECT_FALSE(s.get_str_set()->load("only", text));  // no row of bob: not found
  int64 n = 0;
  EXPECT_TRUE(s.get_long_set()->load("n", n));
  EXPECT_EQ(n, -7);
  EXPECT_FALSE(std::filesystem::exists(file));
}

class fake_window : public placement_window {
public:
  bool get_window_placement(WINDOWPLACEMENT& p) override {
    p = current;
    return true;
  }
  bool set_window_placement(const WINDOWPLACEMENT& p) override {
    current = p;
    return true;
  }
  bool set_window_rect(const RECT& r, uint32 flags) override {
    current.rcNormalPosition = r;
    last_flags = flags;
    return true;
  }
  WINDOWPLACEMENT current{};
  uint32 last_flags = 0;
};

TEST_F(settings, WindowGeometryRoundTrips) {
  auto s = start(false);
  db_long_set& g = *s->get_long_set();
  fake_window window;
  window.current = WINDOWPLACEMENT{sizeof(WINDOWPLACEMENT), 2, 3, {-1, -2}, {-1920, 5}, {-1900, 20, -100, 700}};
  ASSERT_TRUE(g.save_window_placement("main", window));
  fake_window other;
  ASSERT_TRUE(g.load_window_placement("main", other));
  EXPECT_EQ(other.current.rcNormalPosition.left, -1900);
  EXPECT_EQ(other.current.rcNormalPosition.bottom, 700);
  EXPECT_EQ(other.current.ptMaxPosition.x, -1920);
  EXPECT_EQ(other.current.showCmd, 3u);
  EXPECT_EQ(other.current.flags, 2u);
  RECT r{};
  EXPECT_TRUE(g.load_rect("main", r));
  EXPECT_EQ(r.top, 20);
  ASSERT_TRUE(g.load_window_rect("main", other));
  EXPECT_EQ(other.last_flags, 64u);
  // A point whose ".y" is missing is left alone; a placement of which nothing is stored says so.
  EXPECT_TRUE(g.save("half.x", int32{5}));
  POINT p{1, 1};
  EXPECT_FALSE(g.load_point("half", p));
  EXPECT_EQ(p.x, 1);
  WINDOWPLACEMENT none{};
  none.showCmd = 9;
  EXPECT_FALSE(g.load_placement("nothing", none));
  EXPECT_EQ(none.showCmd, 9u);
}

// A platform window on the in-memory display is saved and restored through the same forms:
// moved and resized elsewhere, it comes back to the saved rectangle, on a monitor left of the
// primary one too.
TEST_F(settings, PlatformWindowGeometryIsSavedAndRestored) {
  ::setenv("ZELQ_DISPLAY", "headless", 1);
  static const bool registered = [] {
    WNDCLASSEXA window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &DefWindowProcA;
    window_class.lpszClassName = "zelq_geometry_test";
    return RegisterClassExA(&window_class) != 0;
  }();
  ASSERT_TRUE(registered);
  HWND handle = CreateWindowExA(0, "zelq_geometry_test", "geometry", WS_POPUP, -1500, 40, 640, 480, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(handle, nullptr);
  ShowWindow(handle, SW_SHOWNORMAL);
  auto s = start(false);
  db_long_set& g = *s->get_long_set();
  hwnd_placement_window window(handle);
  ASSERT_TRUE(g.save_window_placement("editor", window));
  EXPECT_EQ(db_test::sqlite3_cli(file, "select value from integertable where id in ('editor.left', 'editor.bottom', "
                                       "'editor.showCmd') order by id;"),
            "520\n-1500\n1\n");
  ASSERT_TRUE(SetWindowPos(handle, nullptr, 10, 10, 100, 100, SWP_NOZORDER));
  ASSERT_TRUE(g.load_window_placement("editor", window));
  RECT now{};
  ASSERT_TRUE(GetWindowRect(handle, &now));
  EXPECT_EQ(now.left, -1500);
  EXPECT_EQ(now.top, 40);
  EXPECT_EQ(now.right, -860);
  EXPECT_EQ(now.bottom, 520);
  EXPECT_TRUE(IsWindowVisible(handle));
  ASSERT_TRUE(SetWindowPos(handle, nullptr, 0, 0, 50, 50, SWP_NOZORDER));
  ShowWindow(handle, SW_HIDE);
  ASSERT_TRUE(g.load_window_rect("editor", window));
  ASSERT_TRUE(GetWindowRect(handle, &now));
  EXPECT_EQ(now.left, -1500);
  EXPECT_EQ(now.right - now.left, 640);
  EXPECT_TRUE(IsWindowVisible(handle)) << "the rectangle comes with SWP_SHOWWINDOW";
  DestroyWindow(handle);
}

// ---- the account service ----------------------------------------------------------------------

class account_sync : public settings {
protected:
  db_test::fake_account_server service;
  db_test::fake_account_link link{service.port()};
};

TEST_F(account_sync, BurstsOfOneKeyAreCoalesced) {
  ASSERT_GT(service.port(), 0);
  link.signed_in = false;
  auto s = start(true, &link);
  db_str_set& texts = *s->get_str_set();
  for (const char* v : {"1", "2", "3"}) EXPECT_TRUE(texts.save("A", v));
  EXPECT_TRUE(texts.save("B", "x y&z"));
  link.signed_in = true;
  ASSERT_TRUE(eventually([&] { return service.count("key=A") == 2 && service.count("key=B") == 1; })) << service.stats();
  EXPECT_NE(service.stats().find("\"A\": \"3\""), std::string::npos);
  EXPECT_EQ(service.count("key=B&value=x+y%26z"), 1);
  EXPECT_EQ(link.interactive_asks, 0);  // the worker never prompts
  EXPECT_TRUE(eventually([&] { return db_test::sqlite3_cli(file, "select count(*) from sync_journal;") == "0\n"; }));
  // Integers go to their own save path, as decimal text.
  EXPECT_TRUE(s->get_long_set()->save("n", int64{-5}));
  ASSERT_TRUE(eventually([&] { return service.count("/account/long_set_save?key=n&value=-5") == 1; })) << service.stats();
}

TEST_F(account_sync, ReadsAreCachedFor115Seconds) {
  uint64 now = 1000;
  auto s = start(true, &link);
  db_str_set& texts = *s->get_str_set();
  texts.get_core()->set_clock([&] { return now; });
  EXPECT_TRUE(texts.save("k", "saved"));
  string value;
  EXPECT_TRUE(texts.load("k", value));  // before the send: no request
  EXPECT_STREQ(value.c_str(), "saved");
  ASSERT_TRUE(eventually([&] { return texts.get_core()->get_sync_queue()->get_count() == 0; }));
  now += 114999;
  EXPECT_TRUE(texts.load("k", value));
  EXPECT_EQ(service.count("str_set_load"), 0);
  now += 1;
  EXPECT_TRUE(texts.load("k", value));
  EXPECT_STREQ(value.c_str(), "saved");
  EXPECT_EQ(service.count("str_set_load?key=k"), 1);
  EXPECT_TRUE(texts.load("k", value));
  EXPECT_EQ(service.count("str_set_load?key=k"), 1);
  EXPECT_FALSE(texts.load("never", value));
}

// While a send hangs on the service, local settings are read at once.
TEST_F(account_sync, StalledServiceDoesNotStallLocalReads) {
  auto s = start(true, &link);
  EXPECT_TRUE(s->get_str_set()->save(".local://here", "v"));
  service.set("stall_ms=3000");
  EXPECT_TRUE(s->get_str_set()->save("far", "v"));
  ASSERT_TRUE(eventually([&] { return service.count("key=far") == 1; }));
  auto read = std::async(std::launch::async, [&] {
    string value;
    return s->get_str_set()->load(".local://here", value) && value == "v";
  });
  ASSERT_EQ(read.wait_for(1500ms), std::future_status::ready);
  EXPECT_TRUE(read.get());
  service.set("stall_ms=0");
}

// Failed sends stay queued and go out once the service answers again; nothing is dropped.
TEST_F(account_sync, FailingServiceLosesNothing) {
  service.set("fail=3");
  auto s = start(true, &link);
  EXPECT_TRUE(s->get_str_set()->save("kept", "value"));
  ASSERT_TRUE(eventually([&] { return service.stats().find("\"kept\": \"value\"") != std::string::npos; })) << service.stats();
  EXPECT_EQ(service.count("key=kept"), 4);
  EXPECT_GE(link.host_forgotten, 3);
}

// Values saved by id are binary (the var form ends in a NUL, a false flag is a 00 byte): in
// account mode they reach the service whole and come back whole once the cache has expired,
// and on another machine (a fresh database, the same service) after a restart.
TEST_F(account_sync, BinaryValuesKeepEveryByteThroughTheService) {
  ASSERT_GT(service.port(), 0);
  const std::string raw("\0lead\x01mid\xff\0tail\0", 16);
  const char* hostile_key = "it's&key=blob&value=x y;DROP TABLE stringtable;--%00#frag";
  const string value(raw.data(), static_cast<strsize>(raw.size()));
  const auto tree = home.root() / "tree";
  for (const char* folder : {"a/deep", "b/deep"}) std::filesystem::create_directories(tree / folder);
  for (const char* name : {"a/one.txt", "a/deep/two.txt", "b/three.txt", "b/deep/four.txt"}) std::ofstream(tree / name) << "x";
  {
    uint64 now = 1000;
    auto s = start(true, &link);
    s->get_str_set()->get_core()->set_clock([&] { return now; });
    ASSERT_TRUE(s->get_str_set()->save("blob", value));
    ASSERT_TRUE(s->get_str_set()->save(hostile_key, "v"));
    database::client c;
    c.initialize_data_client(s.get());
    ASSERT_TRUE(c.data_save(database::id("keyboard_layout"), "de"));
    simpledb::file_set folders;
    folders.initialize_data_client(s.get());
    folders.add_search(file::path((tree / "a").c_str()), false);  // the false flag first
    folders.add_search(file::path((tree / "b").c_str()), true);
    folders.refresh();
    ASSERT_EQ(folders.get_count(), 3);
    ASSERT_TRUE(eventually([&] { return s->get_str_set()->get_core()->get_sync_queue()->get_count() == 0; }));
    EXPECT_EQ(service.count("value=%00lead%01mid%FF%00tail%00"), 1) << service.stats();
    now += db_set_core::cache_milliseconds;
    const int loads = service.count("str_set_load");
    string back;
    ASSERT_TRUE(s->get_str_set()->load("blob", back));
    EXPECT_EQ(bytes(back), raw);
    string layout;
    ASSERT_TRUE(c.data_load(database::id("keyboard_layout"), layout));
    EXPECT_STREQ(layout.c_str(), "de");
    EXPECT_GE(service.count("str_set_load"), loads + 2) << "the expired values were asked of the service";
  }
  auto s = start_on(home.root() / "other" / "app.sqlite", true, &link);
  string back;
  ASSERT_TRUE(s->get_str_set()->load("blob", back));
  EXPECT_EQ(bytes(back), raw);
  ASSERT_TRUE(s->get_str_set()->load(hostile_key, back));
  EXPECT_STREQ(back.c_str(), "v");
  EXPECT_FALSE(s->get_str_set()->load("blob&value=x", back)) << "a key cannot reach another key's value";
  database::client c;
  c.initialize_data_client(s.get());
  string layout;
  ASSERT_TRUE(c.data_load(database::id("keyboard_layout"), layout));
  EXPECT_STREQ(layout.c_str(), "de");
  simpledb::file_set folders;
  folders.initialize_data_client(s.get());
  folders.refresh();
  EXPECT_EQ(folders.get_count(), 3) << "a listed alone, b with its subfolder";
}

// With the service failing or gone, account-mode reads answer from the local copy the save
// wrote, also after a restart; with neither, the read fails and leaves the output alone.
TEST_F(account_sync, LocalCopyAnswersWhileTheServiceIsDown) {
  ASSERT_GT(service.port(), 0);
  uint64 now = 1000;
  {
    auto s = start(true, &link);
    s->get_str_set()->get_core()->set_clock([&] { return now; });
    s->get_long_set()->get_core()->set_clock([&] { return now; });
    ASSERT_TRUE(s->get_str_set()->save("plain", "v"));
    ASSERT_TRUE(s->get_str_set()->save("empty", ""));
    ASSERT_TRUE(s->get_long_set()->save("n", int64{-12}));
    ASSERT_TRUE(eventually([&] {
      return s->get_str_set()->get_core()->get_sync_queue()->get_count() == 0 &&
             s->get_long_set()->get_core()->get_sync_queue()->get_count() == 0;
    }));
    service.set("fail=1000");
    now += db_set_core::cache_milliseconds;
    string text("untouched");
    EXPECT_TRUE(s->get_str_set()->load("plain", text));
    EXPECT_STREQ(text.c_str(), "v");
    EXPECT_TRUE(s->get_str_set()->load("empty", text));
    EXPECT_TRUE(text.is_empty());
    int64 n = 0;
    EXPECT_TRUE(s->get_long_set()->load("n", n));
    EXPECT_EQ(n, -12);
    text = "untouched";
    EXPECT_FALSE(s->get_str_set()->load("never saved", text));
    EXPECT_STREQ(text.c_str(), "untouched") << "an error page never becomes the value";
    EXPECT_GE(service.count("str_set_load?key=plain"), 1) << "the service was asked first";
  }
  // After a restart, with nobody signed in and then with the service unreachable.
  link.signed_in = false;
  auto s = start(true, &link);
  string text;
  EXPECT_TRUE(s->get_str_set()->load("plain", text));
  EXPECT_STREQ(text.c_str(), "v");
  link.signed_in = true;
  db_test::fake_account_link gone(1);
  s->set_account_link(&gone);
  int64 n = 0;
  EXPECT_TRUE(s->get_long_set()->load("n", n));
  EXPECT_EQ(n, -12);
  s->set_account_link(&link);
  service.set("fail=0");
}

// A save made while a read waits on the service wins over that read's older answer: in the
// cache and in the local copy.
TEST_F(account_sync, SaveDuringAReadStaysTheValue) {
  uint64 now = 1000;
  auto s = start(true, &link);
  db_str_set& texts = *s->get_str_set();
  texts.get_core()->set_clock([&] { return now; });
  ASSERT_TRUE(texts.save("k", "v1"));
  ASSERT_TRUE(eventually([&] { return texts.get_core()->get_sync_queue()->get_count() == 0; }));
  now += db_set_core::cache_milliseconds;
  service.set("stall_ms=1500");
  auto read = std::async(std::launch::async, [&] {
    string value;
    texts.load("k", value);
    return value;
  });
  ASSERT_TRUE(eventually([&] { return service.count("str_set_load?key=k") == 1; }));
  ASSERT_TRUE(texts.save("k", "v2"));
  read.get();
  service.set("stall_ms=0");
  ASSERT_TRUE(eventually([&] { return texts.get_core()->get_sync_queue()->get_count() == 0; }));
  string value;
  ASSERT_TRUE(texts.load("k", value));
  EXPECT_STREQ(value.c_str(), "v2");
  EXPECT_EQ(db_test::sqlite3_cli(file, "select value from stringtable where id='k';"), "v2\n");
}

// What was not sent before shut-down goes out after the next start.
TEST_F(account_sync, UnsentValuesSurviveShutDown) {
  link.signed_in = false;
  {
    auto s = start(true, &link);
    EXPECT_TRUE(s->get_str_set()->save("later", "v1"));
    EXPECT_TRUE(s->get_long_set()->save("count", int64{12}));
  }
  EXPECT_EQ(service.count("later"), 0);
  link.signed_in = true;
  auto s = start(true, &link);
  ASSERT_TRUE(eventually([&] { return service.count("key=later&value=v1") == 1 && service.count("key=count&value=12") == 1; }))
      << service.stats();
}

}  // namespace
