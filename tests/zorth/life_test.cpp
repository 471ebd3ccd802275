// The second layer's start-up steps: each runs once, and the exits run once.
#include <gtest/gtest.h>

#include "zorth/dorv.h"
#include "zorth/simple_app.h"

namespace {

struct second_layer_app : zorth::application {
  int hooks = 0;
  bool initialize1_hook() override {
    ++hooks;
    return true;
  }
};

TEST(ZorthLife, EveryStepRunsOnceAndRemembersItsAnswer) {
  ASSERT_TRUE(dorv::init_dorv());
  {
    smart_pointer<zorth::system> system(adopt_new(new zorth::system()));
    smart_pointer<second_layer_app> app(adopt_new(new second_layer_app()));
    app->m_psystem = system.get();
    app->database_enabled = false;
    EXPECT_TRUE(app->process_initialize());
    EXPECT_TRUE(app->process_initialize());
    EXPECT_EQ(app->hooks, 1);
    EXPECT_TRUE(system->m_phtml_department.is_set());
    app->database_id_suffix = "_suffix";
    EXPECT_TRUE(app->initialize_application());
    EXPECT_TRUE(app->initialize_application());
    EXPECT_STREQ(app->m_database_id.c_str(), "_suffix");
    EXPECT_TRUE(app->once_initialize.called);
    EXPECT_EQ(app->exit_application(), 0);
    EXPECT_EQ(app->exit_application(), 0);
    EXPECT_EQ(system->exit_application(), 0);
    EXPECT_TRUE(system->m_phtml_department.is_null());
  }
  dorv::term_dorv();
}

}  // namespace

#include "os/windows/os.h"
#include "os/windows/crypto.h"
#include "os/windows/file_system.h"
#include "zorth/session.h"

namespace {

// A standalone second-layer system through its process start-up.
struct standalone_system : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(dorv::init_dorv());
    made = smart_pointer<::object>(zorth::create_zorth_system());
    system = dynamic_cast<zorth::system*>(made.get());
    ASSERT_NE(system, nullptr);
    system->database_enabled = false;
    ASSERT_TRUE(system->process_initialize());
  }
  void TearDown() override {
    if (system != nullptr) {
      system->exit_thread_wait_ms = 0;
      system->exit_session_wait_ms = 20000;
      system->exit_application();
    }
    system = nullptr;
    made.release();
    dorv::term_dorv();
  }
  smart_pointer<::object> made;
  zorth::system* system = nullptr;
};

TEST_F(standalone_system, AStandaloneSystemStartsItsServicesAndSession) {
  EXPECT_NE(dynamic_cast<windows::os*>(system->m_pos.get()), nullptr);
  EXPECT_NE(dynamic_cast<windows::zorth::file_system*>(system->m_pfile_system.get()), nullptr);
  EXPECT_NE(dynamic_cast<windows::zorth::dir*>(system->m_pdir_system.get()), nullptr);
  EXPECT_NE(dynamic_cast<windows::crypto*>(system->m_pcrypto.get()), nullptr);
  auto* session = dynamic_cast<zorth::session*>(system->m_psession);
  ASSERT_NE(session, nullptr);
  EXPECT_TRUE(system->initialize_session());
  EXPECT_EQ(system->m_psession, session);
  EXPECT_EQ(system->get_session(3), system->get_session(3));
  system->exit_thread_wait_ms = 0;
  system->exit_session_wait_ms = 0;
  EXPECT_EQ(system->exit_application(), 0);
  EXPECT_EQ(system->m_psession, nullptr);
}

}  // namespace

#include "text/string_table.h"
#include "xml/html/html.h"

namespace {

TEST_F(standalone_system, TheSystemsStepsStartTheHtmlDepartmentAndItsStringTablesAndTheFinalisationLetsGo) {
  auto* html = dynamic_cast<::html::html*>(system->m_phtml_department.get());
  ASSERT_NE(html, nullptr);
  uint32 red = 0;
  EXPECT_FALSE(html->find_colour("red", red));
  ASSERT_TRUE(system->initialize_application());
  // The HTML department's start filled its colour table.
  EXPECT_TRUE(html->find_colour("red", red));
  EXPECT_EQ(html->get_app(), static_cast<quelm::application*>(system));
  // The session's texts are looked up in the system's string tables.
  auto* tables = dynamic_cast<quelm::str*>(system->m_pstr.get());
  ASSERT_NE(tables, nullptr);
  ASSERT_NE(system->m_psession, nullptr);
  ASSERT_NE(system->m_psession->get_text_context(), nullptr);
  EXPECT_EQ(system->m_psession->get_text_context()->get_table_set(), tables);
  system->finalize_thread_wait_ms = 0;
  EXPECT_TRUE(system->finalize());
  EXPECT_TRUE(system->m_purl_department.is_null());
  EXPECT_TRUE(system->m_pcompress_department.is_null());
}

}  // namespace
