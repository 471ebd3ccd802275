// A second-layer application's start-up reaches the database department: data central starts
// the application database server on its file, and the department persists the user's locale.
#include <gtest/gtest.h>

#include "database/account_link.h"
#include "database/db_server.h"
#include "database/fields.h"
#include "database/settings_store.h"
#include "database/sync_queue.h"
#include "db_test_support.h"
#include "multithreading/action_context.h"
#include "object_model/factory.h"
#include "account/department.h"
#include "text/locale_schema.h"
#include "text/string_table.h"
#include "zorth/dorv.h"
#include "zorth/keyboard.h"
#include "zorth/session.h"
#include "zorth/simple_app.h"

namespace {

TEST(database_startup, SecondLayerStartOpensTheApplicationDatabase) {
  test_support::scratch_home home("dbstart");
  ASSERT_TRUE(dorv::init_dorv());
  {
    smart_pointer<zorth::system> system(adopt_new(new zorth::system()));
    smart_pointer<zorth::application> app(adopt_new(new zorth::application()));
    app->m_psystem = system.get();
    system->database_enabled = false;
    app->database_enabled = true;
    ASSERT_TRUE(app->process_initialize());
    ASSERT_TRUE(app->initialize1());
    db_server* server = app->m_simpledb.get_db_server();
    ASSERT_NE(server, nullptr);
    EXPECT_TRUE(server->is_initialized());
    const std::filesystem::path file(server->database_path().c_str());
    EXPECT_EQ(file.parent_path().parent_path(), home.root() / "data" / "zelq");
    EXPECT_EQ(file.filename(), "app.sqlite");
    ASSERT_TRUE(std::filesystem::exists(file));
    // The application's own setters reach the department: only a change the user made is kept.
    const ::action::context by_user(static_cast<int32>(0x80000000u));
    app->set_locale("de", ::action::context(static_cast<int32>(0x40000000)));
    string stored;
    EXPECT_FALSE(server->get_str_set()->load("(null)..local://locale", stored));
    app->set_locale(" ja ", by_user);
    EXPECT_STREQ(app->locale.c_str(), "ja");
    EXPECT_TRUE(server->get_str_set()->load("(null)..local://locale", stored));
    EXPECT_NE(std::string(stored.c_str(), static_cast<std::size_t>(stored.get_length())).find("ja"), std::string::npos);
    app->set_schema("dark", by_user);
    EXPECT_TRUE(server->get_str_set()->load("(null)..local://schema", stored));
    EXPECT_NE(std::string(stored.c_str(), static_cast<std::size_t>(stored.get_length())).find("dark"), std::string::npos);
    app->m_simpledb.on_set_schema("light", ::action::context(::action::context::source_default));
    EXPECT_TRUE(server->get_str_set()->load("(null)..local://schema", stored));
    EXPECT_EQ(std::string(stored.c_str(), static_cast<std::size_t>(stored.get_length())).find("light"), std::string::npos);
    EXPECT_EQ(app->exit_application(), 0);
    EXPECT_EQ(app->m_simpledb.get_db_server(), nullptr);
    EXPECT_EQ(db_test::integrity(file), "ok\n");
    EXPECT_EQ(system->exit_application(), 0);
  }
  dorv::term_dorv();
}

}  // namespace

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct boxed_app : zorth::application {
  int32 message_box(void*, const char* text, uint32) override {
    texts.emplace_back(text);
    return 1;
  }
  std::vector<std::string> texts;
};

// A start whose database cannot be made says so, keeps no half-started server, and the next
// start tries again.
TEST(database_startup, FailedStartIsReportedAndTriedAgain) {
  test_support::scratch_home home("dbfail");
  const auto blocker = home.root() / "not-a-folder";
  std::ofstream(blocker) << "x";
  ::setenv("XDG_DATA_HOME", blocker.c_str(), 1);
  ASSERT_TRUE(dorv::init_dorv());
  {
    smart_pointer<zorth::system> system(adopt_new(new zorth::system()));
    smart_pointer<boxed_app> app(adopt_new(new boxed_app()));
    app->m_psystem = system.get();
    system->database_enabled = false;
    ASSERT_TRUE(app->process_initialize());
    EXPECT_FALSE(app->m_simpledb.initialize2());
    EXPECT_EQ(app->texts, (std::vector<std::string>{"Could not initialize simpledb.", "Could not initialize data central"}));
    EXPECT_EQ(app->m_simpledb.get_db_server(), nullptr);
    ::setenv("XDG_DATA_HOME", (home.root() / "data").c_str(), 1);
    EXPECT_TRUE(app->m_simpledb.initialize2());
    ASSERT_NE(app->m_simpledb.get_db_server(), nullptr);
    EXPECT_TRUE(app->m_simpledb.get_db_server()->is_initialized());
    EXPECT_EQ(app->exit_application(), 0);
    EXPECT_EQ(system->exit_application(), 0);
  }
  dorv::term_dorv();
}

// Data central takes the first of the command line's locales into the session (an empty
// schema list sets nothing) and rebuilds the session's lists, so its text tables are looked up
// for the new locale; the keyboard layout is kept only for a signed-in user and a user's change.
TEST(database_startup, DataCentralAppliesTheCommandLineAndTheSessionLists) {
  test_support::scratch_home home("dbcentral");
  ASSERT_TRUE(dorv::init_dorv());
  {
    smart_pointer<zorth::system> system(adopt_new(new zorth::system()));
    smart_pointer<zorth::application> app(adopt_new(new zorth::application()));
    smart_pointer<zorth::session> session(adopt_new(new zorth::session(app.get())));
    session->text_context = adopt_new(new quelm::str_context(session.get()));
    app->m_psystem = system.get();
    app->m_psession = session.get();
    system->database_enabled = false;
    app->locale = "en";
    session->set_schema("plain");
    string_array<> locales;
    locales.add("fr");
    locales.add("de");
    app->command_line_properties()["locale"] = var(locales);
    app->command_line_properties()["schema"] = var(string_array<>());
    ASSERT_TRUE(app->process_initialize());
    ASSERT_TRUE(app->initialize1());
    EXPECT_STREQ(session->get_locale().c_str(), "fr");
    EXPECT_STREQ(session->get_schema().c_str(), "plain");
    const auto& lists = session->text_context->get_locale_schema();
    EXPECT_TRUE(lists.m_current_locale == ::id("fr"));
    bool has_fr = false;
    for (int i = 0; i < lists.m_locales.get_size(); ++i) has_fr = has_fr || lists.m_locales[i] == ::id("fr");
    EXPECT_TRUE(has_fr);
    // A non-system application registers no result set in its system's factory.
    EXPECT_EQ(system->factory().find_item(type_key(typeid(database::result_set))), nullptr);

    db_server* server = app->m_simpledb.get_db_server();
    ASSERT_NE(server, nullptr);
    server->m_remote = false;
    const ::action::context by_user(static_cast<int32>(0x80000000u));
    app->m_simpledb.on_set_keyboard_layout("de-neo", by_user);
    string stored;
    EXPECT_FALSE(server->get_str_set()->load("(null).keyboard_layout", stored));
    ASSERT_TRUE(session->m_paccount.is_null());
    session->m_paccount = adopt_new(new vantorp::vantorp(session.get()));
    ASSERT_TRUE(session->m_paccount->create_user("someone"));
    app->m_simpledb.on_set_keyboard_layout("de-neo", ::action::context(::action::context::source_default));
    EXPECT_FALSE(server->get_str_set()->load("(null).keyboard_layout", stored));
    app->m_simpledb.on_set_keyboard_layout("de-neo", by_user);
    EXPECT_TRUE(server->get_str_set()->load("(null).keyboard_layout", stored));
    EXPECT_NE(std::string(stored.c_str()).find("de-neo"), std::string::npos);
    EXPECT_EQ(app->exit_application(), 0);
    app->m_psession = nullptr;
    EXPECT_EQ(system->exit_application(), 0);
  }
  dorv::term_dorv();
}

// An account service where "someone" is signed in, recording what is sent to it.
class recording_account : public database::account_link {
public:
  bool signed_in_user(string& user, bool) override {
    user = "someone";
    return true;
  }
  string api_base() override { return "http://127.0.0.1:9"; }
  bool get(const string& url, const string&, string& answer, int& status) override {
    // Nothing stored there yet: reads find nothing.
    if (std::string(url.c_str()).find("_load?") != std::string::npos) return false;
    std::lock_guard lock(mutex);
    urls.emplace_back(url.c_str());
    answer = "ok";
    status = 0;
    return true;
  }
  std::vector<std::string> sent() {
    std::lock_guard lock(mutex);
    return urls;
  }
  std::mutex mutex;
  std::vector<std::string> urls;
};

// A keyboard on the shipped key descriptions and layouts, with no setting file.
class matter_keyboard : public user::keyboard {
public:
  explicit matter_keyboard(quelm::application* app) : object(app), user::keyboard(app) { set_matter_folder(string(KEYBOARD_MATTER_DIR)); }
  string layout_setting_path() override { return string("/nonexistent/keyboard_layout.txt"); }
};

// One start of a second-layer application with its session, on the scratch home's database.
struct started_app {
  explicit started_app(bool signed_in) {
    system = adopt_new(new zorth::system());
    app = adopt_new(new zorth::application());
    session = adopt_new(new zorth::session(app.get()));
    app->m_psystem = system.get();
    app->m_psession = session.get();
    app->set_zorth_session(session.get());
    system->database_enabled = false;
    if (signed_in) {
      session->m_paccount = adopt_new(new vantorp::vantorp(session.get()));
      EXPECT_TRUE(session->m_paccount->create_user("someone"));
    }
    EXPECT_TRUE(app->process_initialize());
    EXPECT_TRUE(app->initialize1());
    session->keyboard_object = adopt_new(new matter_keyboard(app.get()));
    EXPECT_TRUE(session->keyboard_object->initialize());
  }
  ~started_app() {
    session->keyboard_object.release();
    EXPECT_EQ(app->exit_application(), 0);
    app->m_psession = nullptr;
    app->set_zorth_session(nullptr);
    EXPECT_EQ(system->exit_application(), 0);
  }
  std::string layout() {
    user::keyboard_layout* current = session->keyboard_object->get_current_layout();
    return current != nullptr ? current->m_id.country_code.c_str() : "none";
  }
  smart_pointer<zorth::system> system;
  smart_pointer<zorth::application> app;
  smart_pointer<zorth::session> session;
};

// The layout the signed-in user picks through the application is kept under "keyboard_layout"
// by its name, goes to the account service, and is the layout of the next start (before the
// one the active system layout would choose). Picks of the system, files from outside the
// layouts and kept names that are not a plain name of a layout are not taken.
TEST(database_startup, TheUsersKeyboardLayoutIsKeptAndLoadedAtTheNextStart) {
  test_support::scratch_home home("dblayout", {"ZELQ_DISPLAY", "ZELQ_KEYBOARD_LAYOUT"});
  ::setenv("ZELQ_DISPLAY", "headless", 1);
  ::setenv("ZELQ_KEYBOARD_LAYOUT", "de", 1);
  const ::action::context by_user(static_cast<int32>(0x80000000u));
  const std::string layouts = KEYBOARD_MATTER_DIR "/keyboard layout/";
  const auto outside = home.root() / "elsewhere" / "en_us.xml";
  std::filesystem::create_directories(outside.parent_path());
  std::filesystem::copy_file(layouts + "en_us.xml", outside);
  recording_account service;
  std::filesystem::path file;
  ASSERT_TRUE(dorv::init_dorv());
  {
    started_app first(true);
    db_server* server = first.app->m_simpledb.get_db_server();
    ASSERT_NE(server, nullptr);
    file = server->database_path().c_str();
    server->set_account_link(&service);
    server->get_str_set()->get_core()->set_sync_timing(db_sync_timing{20, 20, 20, 200});
    EXPECT_TRUE(first.app->reload_keyboard_layout());
    EXPECT_EQ(first.layout(), "de") << "nothing kept yet: the active layout's";
    EXPECT_TRUE(first.app->set_keyboard_layout((layouts + "fr.xml").c_str(), by_user));
    EXPECT_EQ(first.layout(), "fr");
    EXPECT_TRUE(first.app->set_keyboard_layout((layouts + "en_us_international.xml").c_str(), ::action::context()));
    EXPECT_TRUE(first.app->set_keyboard_layout(outside.c_str(), by_user));
    EXPECT_EQ(first.layout(), "us");
    bool sent = false;
    for (int i = 0; i < 500 && !sent; ++i) {
      for (const std::string& url : service.sent()) sent = sent || url.find("key=%28null%29.keyboard_layout") != std::string::npos;
      if (!sent) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(sent) << "the pick reaches the account service";
  }
  {
    // Another program reading the file finds the name.
    db_server reader;
    reader.set_database_path(file.c_str());
    ASSERT_TRUE(reader.initialize());
    reader.m_remote = false;
    database::client client;
    client.initialize_data_client(&reader);
    string kept;
    ASSERT_TRUE(client.data_load(database::id("keyboard_layout"), kept));
    EXPECT_STREQ(kept.c_str(), "fr");
  }
  {
    started_app second(false);
    second.app->m_simpledb.get_db_server()->m_remote = false;
    EXPECT_TRUE(second.app->reload_keyboard_layout());
    EXPECT_EQ(second.layout(), "fr");
    for (const char* planted : {"../keyboard layout/fr", "missing"}) {
      ASSERT_TRUE(second.app->m_simpledb.data_save(database::id("keyboard_layout"), planted));
      second.session->keyboard_object = adopt_new(new matter_keyboard(second.app.get()));
      ASSERT_TRUE(second.session->keyboard_object->initialize());
      EXPECT_TRUE(second.app->reload_keyboard_layout());
      EXPECT_EQ(second.layout(), "de") << planted;
    }
  }
  dorv::term_dorv();
}

// The system's own department registers result sets with its factory on its first step, so
// they can be made by type from then on; with the flag off (as in the screen saver) nothing is
// registered and no database is opened.
TEST(database_startup, TheSystemsFirstStepRegistersTheResultSet) {
  test_support::scratch_home home("dbfactory");
  ASSERT_TRUE(dorv::init_dorv());
  for (const bool enabled : {false, true}) {
    smart_pointer<zorth::system> system(adopt_new(new zorth::system()));
    system->database_enabled = enabled;
    const id key = type_key(typeid(database::result_set));
    ASSERT_EQ(system->factory().find_item(key), nullptr);
    system->m_simpledb.connect_to(system.get());
    ASSERT_TRUE(system->zorth::application::initialize1());
    EXPECT_EQ(system->factory().find_item(key) != nullptr, enabled);
    EXPECT_EQ(system->m_simpledb.get_db_server() != nullptr, enabled);
    if (enabled) {
      smart_pointer<::object> made(system->factory().create(system.get(), get_type_record<database::result_set>()));
      EXPECT_NE(dynamic_cast<database::result_set*>(made.get()), nullptr);
    }
    EXPECT_EQ(system->exit_application(), 0);
    EXPECT_EQ(system->m_simpledb.get_db_server(), nullptr);
  }
  dorv::term_dorv();
}

}  // namespace
