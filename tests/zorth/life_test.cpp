// The second layer's start-up steps: each runs once, and the exits run once.
#include <gtest/gtest.h>

#include "zorth/dorv.h"
#include "zorth/simple_app.h"

namespace {

struct second_layer_app : zorth::application {
  int hooks = 0;
  bool process_initialize_hook() override {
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
