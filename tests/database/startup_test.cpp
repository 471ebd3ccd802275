// A second-layer application's start-up reaches the database department: data central starts
// the application database server on its file, and the department persists the user's locale.
#include <gtest/gtest.h>

#include "database/db_server.h"
#include "database/settings_store.h"
#include "db_test_support.h"
#include "multithreading/action_context.h"
#include "zorth/dorv.h"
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
    app->m_simpledb.on_set_locale("de", ::action::context(::action::context::source_default));
    app->m_simpledb.on_set_locale("ja", ::action::context(static_cast<int32>(0x80000000u)));
    string stored;
    EXPECT_TRUE(server->get_str_set()->load("(null)..local://locale", stored));
    EXPECT_NE(std::string(stored.c_str(), static_cast<std::size_t>(stored.get_length())).find("ja"), std::string::npos);
    EXPECT_EQ(app->exit_application(), 0);
    EXPECT_EQ(app->m_simpledb.get_db_server(), nullptr);
    EXPECT_EQ(db_test::integrity(file), "ok\n");
    EXPECT_EQ(system->exit_application(), 0);
  }
  dorv::term_dorv();
}

}  // namespace

#include <cstdlib>
#include <fstream>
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
    EXPECT_FALSE(app->m_simpledb.initialize());
    EXPECT_EQ(app->texts, (std::vector<std::string>{"Could not initialize simpledb.", "Could not initialize data central"}));
    EXPECT_EQ(app->m_simpledb.get_db_server(), nullptr);
    ::setenv("XDG_DATA_HOME", (home.root() / "data").c_str(), 1);
    EXPECT_TRUE(app->m_simpledb.initialize());
    ASSERT_NE(app->m_simpledb.get_db_server(), nullptr);
    EXPECT_TRUE(app->m_simpledb.get_db_server()->is_initialized());
    EXPECT_EQ(app->exit_application(), 0);
    EXPECT_EQ(system->exit_application(), 0);
  }
  dorv::term_dorv();
}

}  // namespace
