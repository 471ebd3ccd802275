// A session creating applications by id through the library the id names.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "object_model/module.h"
#include "platform/user/window.h"
#include "quelm/application_library.h"
#include "quelm/session.h"

namespace {

class editor : public quelm::application {};

int g_created = 0;

class my_library : public quelm::library_implementation {
public:
  explicit my_library(quelm::application* app) : object(app) { m_name = "my-app"; }
  quelm::application* create_application(const char* name) override {
    if (std::string(name) != "x" && std::string(name) != "y") return nullptr;
    ++g_created;
    return adopt_new(new editor());
  }
  void get_app_list(string_array<>& list) override {
    list.add("x");
    list.add("y");
  }
  string get_root() override { return "tools"; }
};

quelm::library_implementation* make_my_library(quelm::application* app) { return adopt_new(new my_library(app)); }

std::string g_box;
int record_box(HWND, const char* text, const char*, UINT) {
  g_box = text;
  return IDOK;
}

TEST(QuelmSession, AnApplicationIsMadeByTheLibraryItsIdNamesOnce) {
  g_created = 0;
  quelm::register_library_factory("my_app_x_get_new_library", &make_my_library);
  {
    quelm::system system;
    smart_pointer<quelm::session> session(adopt_new(new quelm::session()));
    session->m_psystem = &system;
    system.command_line_properties()["install"] = var(true);  // made whether installed or not
    quelm::application* made = session->get_application("application", "my-app/x");
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<editor*>(made), nullptr);
    EXPECT_STREQ(made->app_id.c_str(), "my-app/x");
    EXPECT_EQ(made->get_system(), &system);
    EXPECT_EQ(session->get_application("application", "my-app/x"), made);
    EXPECT_EQ(g_created, 1);
    EXPECT_EQ(session->applications().size(), 1u);
    EXPECT_TRUE(system.m_user_app_data_mutex.is_set());
    EXPECT_TRUE(system.m_system_app_data_mutex.is_set());
  }
  quelm::unregister_library_factory("my_app_x_get_new_library");
}

std::string g_instantiation_trace;
void record_instantiation_trace(const char* text) { g_instantiation_trace += text; }

TEST(QuelmSession, InstantiationTracesTheLibraryStepsAndTheNumberedBlocksInOrder) {
  quelm::register_library_factory("my_app_y_get_new_library", &make_my_library);
  g_instantiation_trace.clear();
  const debug_output_function previous = get_debug_output_hook();
  set_debug_output_hook(&record_instantiation_trace);
  quelm::application* made = nullptr;
  {
    quelm::system system;
    smart_pointer<quelm::session> session(adopt_new(new quelm::session()));
    session->m_psystem = &system;
    system.command_line_properties()["install"] = var(true);  // made whether installed or not
    made = session->get_application("application", "my-app/y");
    ASSERT_NE(made, nullptr);
    char address[32];
    std::snprintf(address, sizeof address, "%llX", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(made)));
    const std::string steps[] = {
        "::quelm::session::get_new_app assembled library path my_app_y",
        "::quelm::session::get_new_app Found library : my_app_y",
        "::quelm::session::get_new_app Opened library : my_app_y",
        "\n\n\n|(5)----| app : my-app/y\n|\n|\n|----",
        std::string("\n\n\n|(4)----| app : my-app/y(papp=0x") + address + ")\n|\n|\n|----",
        "\n\n\n|(3)----", "\n\n\n|(2)----", "\n\n\n|(1)----| app : my-app/y\n|\n|\n|----"};
    std::size_t at = 0;
    for (const std::string& step : steps) {
      const std::size_t found = g_instantiation_trace.find(step, at);
      ASSERT_NE(found, std::string::npos) << step << "\nin\n" << g_instantiation_trace;
      at = found + step.size();
    }
  }
  set_debug_output_hook(previous);
  quelm::unregister_library_factory("my_app_y_get_new_library");
}

TEST(QuelmSession, AnIdWithoutALibraryMakesNothingAndSaysWhich) {
  smart_pointer<quelm::session> session(adopt_new(new quelm::session()));
  platform::message_box_hook previous = platform::set_message_box_hook(&record_box);
  EXPECT_EQ(session->get_application("application", "none-such/app"), nullptr);
  platform::set_message_box_hook(previous);
  EXPECT_NE(g_box.find("\"none_such_app\" could not be loaded"), std::string::npos) << g_box;
}

TEST(QuelmLibrary, IdsAndNamesOfALibrary) {
  quelm::register_library_factory("my_app_x_get_new_library", &make_my_library);
  quelm::application app;
  smart_pointer<quelm::application_library> library(adopt_new(new quelm::application_library(&app)));
  EXPECT_FALSE(library->open("my_app_z"));
  EXPECT_FALSE(library->open_zelq_library());
  ASSERT_TRUE(library->open("my_app_x"));
  ASSERT_TRUE(library->open_zelq_library());
  EXPECT_STREQ(library->get_app_name("my-app/tools/x").c_str(), "x");
  EXPECT_STREQ(library->get_app_name("my-app/y").c_str(), "y");
  EXPECT_STREQ(library->get_app_name("other/x").c_str(), "");
  EXPECT_STREQ(library->get_app_id("x").c_str(), "my-app/tools/x");
  EXPECT_STREQ(library->get_app_id("z").c_str(), "");
  EXPECT_EQ(library->get_new_application("my-app/z"), nullptr);
  quelm::unregister_library_factory("my_app_x_get_new_library");
}

TEST(QuelmLibrary, WithoutAnImplementationTheLibraryListsTheApplicationItsPathNames) {
  quelm::application app;
  smart_pointer<quelm::application_library> library(adopt_new(new quelm::application_library(&app)));
  library->m_library_name = "my-lib";
  library->m_path_name = "my_lib_editor";
  string_array<> list;
  library->get_app_list(list);
  ASSERT_EQ(list.get_size(), 1);
  EXPECT_STREQ(list[0].c_str(), "editor");
}

}  // namespace

namespace {

std::string g_caption;
int record_caption(HWND, const char*, const char* caption, UINT) {
  g_caption = caption;
  return IDOK;
}

TEST(QuelmApplicationBoxes, BoxesGoThroughTheHookCaptionedWithTheId) {
  quelm::application app;
  app.app_id = "app/dorv/box";
  app.app_name = "box";
  platform::message_box_hook previous = platform::set_message_box_hook(&record_caption);
  EXPECT_EQ(app.message_box(nullptr, "text", MB_OK), IDOK);
  EXPECT_EQ(g_caption, "app/dorv/box");
  g_caption.clear();
  EXPECT_EQ(app.message_box_timeout(nullptr, "text", 1, MB_OK), IDOK);
  EXPECT_EQ(g_caption, "app/dorv/box");
  EXPECT_STREQ(app.message_box_text("text").c_str(), "");
  platform::set_message_box_hook(previous);
}

TEST(QuelmApplicationLookup, TwoLookupsOfOneIdGiveOneApplication) {
  g_created = 0;
  quelm::register_library_factory("my_app_y_get_new_library", &make_my_library);
  {
    smart_pointer<quelm::session> session(adopt_new(new quelm::session()));
    quelm::application asker;
    asker.m_psession = session.get();
    quelm::application* first = asker.get_application("my-app/y");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(asker.get_application("my-app/y"), first);
    EXPECT_EQ(g_created, 1);
  }
  quelm::unregister_library_factory("my_app_y_get_new_library");
}

}  // namespace
