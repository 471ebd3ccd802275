// The application's operations that reach the session's keyboard and its stored values: the
// layout is loaded through the application when the keyboard is made, set with a path, and
// chosen only while the keyboard has none.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "database/client.h"
#include "filesystem/dir_system.h"
#include "quelm/application.h"
#include "multithreading/action_context.h"
#include "object_model/exception/exception.h"
#include "values/var.h"
#include "zorth/dorv.h"
#include "zorth/keyboard.h"
#include "zorth/session.h"
#include "zorth/simple_app.h"

namespace layout_slots {

// Values by key text, as a database server keeps them.
class memory_server : public database::server {
public:
  std::map<std::string, var> values;
  bool data_server_save(database::client*, const database::id& key, const var* value, database::update_hint*) override {
    if (value == nullptr) return false;
    values[key.get_text().c_str()] = *value;
    return true;
  }
  bool data_server_load(database::client*, const database::id& key, var& value, database::update_hint*) override {
    const auto found = values.find(key.get_text().c_str());
    if (found == values.end()) return false;
    value = found->second;
    return true;
  }
};

class counting_app : virtual public zorth::simple_app {
public:
  int reloads = 0;
  bool reload_keyboard_layout() override {
    ++reloads;
    return zorth::simple_app::reload_keyboard_layout();
  }
};

// A keyboard reading our own matter and the user's setting from the test's folder.
class matter_keyboard : public user::keyboard {
public:
  matter_keyboard(quelm::application* app, const std::string& setting) : object(app), user::keyboard(app), m_setting(setting) {
    set_matter_folder(string(KEYBOARD_MATTER_DIR));
  }
  string layout_setting_path() override { return string(m_setting.c_str()); }

private:
  std::string m_setting;
};

struct slots_fixture : ::testing::Test {
  void SetUp() override {
    ::setenv("ZELQ_DISPLAY", "headless", 1);
    ::setenv("ZELQ_KEYBOARD_LAYOUT", "de", 1);
    ASSERT_TRUE(dorv::init_dorv());
    app = adopt_new(new counting_app());
    session = adopt_new(new zorth::session(app.get()));
    app->set_zorth_session(session.get());
    setting = ::testing::TempDir() + "layout_slots_setting.txt";
    std::filesystem::remove(setting);
  }
  void TearDown() override {
    session->keyboard_object.release();
    session.release();
    app.release();
    dorv::term_dorv();
    ::unsetenv("ZELQ_KEYBOARD_LAYOUT");
  }
  // The keyboard the session would make, started, with no layout yet.
  smart_pointer<matter_keyboard> started_keyboard() {
    smart_pointer<matter_keyboard> board(adopt_new(new matter_keyboard(app.get(), setting)));
    EXPECT_TRUE(board->initialize());
    return board;
  }
  smart_pointer<counting_app> app;
  smart_pointer<zorth::session> session;
  std::string setting;
};

TEST_F(slots_fixture, ASessionWhoseKeyboardHasNoLayoutGetsTheChosenOneThroughTheApplication) {
  EXPECT_FALSE(app->load_keyboard_layout(nullptr, ::action::context())) << "no keyboard can start without matter";
  session->keyboard_object = started_keyboard();
  ASSERT_EQ(session->keyboard().get_current_layout(), nullptr);
  // Without a path: the active layout's description (German here).
  EXPECT_TRUE(app->reload_keyboard_layout());
  user::keyboard_layout* chosen = session->keyboard().get_current_layout();
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(std::string(chosen->m_id.country_code.c_str()), "de");
  // Once there is a layout, a reload keeps it.
  EXPECT_TRUE(app->reload_keyboard_layout());
  EXPECT_EQ(session->keyboard().get_current_layout(), chosen);
  // A path sets that layout; one that cannot be read keeps the present one.
  EXPECT_TRUE(app->set_keyboard_layout(KEYBOARD_MATTER_DIR "/keyboard layout/fr.xml", ::action::context()));
  EXPECT_EQ(std::string(session->keyboard().get_current_layout()->m_id.country_code.c_str()), "fr");
  EXPECT_FALSE(app->set_keyboard_layout("/nonexistent/layout.xml", ::action::context()));
  EXPECT_EQ(std::string(session->keyboard().get_current_layout()->m_id.country_code.c_str()), "fr");
}

TEST_F(slots_fixture, MakingTheKeyboardAsksTheApplicationForItsLayout) {
  // A keyboard that cannot start asks for no layout, and is not kept.
  EXPECT_THROW(session->keyboard(), simple_exception);
  EXPECT_EQ(app->reloads, 0);
  // Once the key descriptions are there, the next request makes a keyboard that starts: the
  // session's own keyboard finds them in the application's matter.
  const std::filesystem::path matter = std::filesystem::path(::testing::TempDir()) / "layout_slots_matter";
  std::filesystem::remove_all(matter);
  for (const char* locator : {"_std/_std", "en/en"}) {
    std::filesystem::create_directories(matter / locator);
    std::filesystem::copy(KEYBOARD_MATTER_DIR, matter / locator, std::filesystem::copy_options::recursive);
  }
  app->matter_roots.add(string(matter.c_str()));
  quelm::system system;
  system.m_pdir_system = adopt_new(new ::file::dir::system(&system));
  app->m_psystem = &system;
  user::keyboard& board = session->keyboard();
  EXPECT_EQ(app->reloads, 1);
  ASSERT_NE(board.get_current_layout(), nullptr);
  EXPECT_EQ(&session->keyboard(), &board);
  EXPECT_EQ(app->reloads, 1);
  session->keyboard_object.release();
  app->m_psystem = nullptr;
  std::filesystem::remove_all(matter);
}

TEST_F(slots_fixture, StoredValuesGoThroughTheApplicationsDatabaseClient) {
  var value;
  EXPECT_FALSE(app->data_get("colour", value)) << "no server bound";
  memory_server server;
  ASSERT_TRUE(app->initialize_data_client(&server));
  const var blue("blue");
  EXPECT_TRUE(app->data_set("colour", &blue));
  ASSERT_TRUE(app->data_get("colour", value));
  EXPECT_STREQ(value.get_string().c_str(), "blue");
  EXPECT_FALSE(app->data_get("size", value));
  // The server's end leaves the client unbound.
}

}  // namespace layout_slots
