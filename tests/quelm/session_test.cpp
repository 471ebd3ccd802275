// A session creating applications by id through the library the id names.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "object_model/exception/exception.h"
#include "object_model/module.h"
#include "platform/user/window.h"
#include "quelm/application_library.h"
#include "quelm/library_loader.h"
#include "quelm/session.h"

namespace {

// Follows an id such as my-app/x to an application: the session turns it into the library name
// my_app_x, the factory registered for that name makes the library, and the library creates the
// application. Other cases use application_library on its own, the session's colours and layer
// links, message boxes, and the lookup in a list of applications. Factories are registered by name
// outside the test's own objects, so each test that registers one removes it at its end. Hooks are
// plain functions, so what they record is kept in globals.
class editor : public quelm::application {};

// Runs on across tests, so a test that compares it sets it to 0 first.
int g_created = 0;

class my_library : public quelm::library_implementation {
public:
  // m_name is the first part of the ids this library answers for: my-app/x belongs to it, other/x
  // does not.
  explicit my_library(quelm::application* app) : object(app) { m_name = "my-app"; }
  quelm::application* create_application(const char* name) override {
    // A null for an unknown name travels up, so get_new_application also gives null for my-app/z.
    if (std::string(name) != "x" && std::string(name) != "y") return nullptr;
    ++g_created;
    return adopt_new(new editor());
  }
  void get_app_list(string_array<>& list) override {
    list.add("x");
    list.add("y");
  }
  // The root stands between library and application in the ids that get_app_id builds, as in
  // my-app/tools/x; get_app_name accepts ids with or without it.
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
  // The registered name is the id with its hyphen and slash turned into underscores, my_app_x,
  // followed by _get_new_library.
  quelm::register_library_factory("my_app_x_get_new_library", &make_my_library);
  {
    // The inner block ends the session and the system before the factory is unregistered.
    quelm::system system;
    smart_pointer<quelm::session> session(adopt_new(new quelm::session()));
    session->m_psystem = &system;
    system.command_line_properties()["install"] = var(true);  // made whether installed or not
    quelm::application* made = session->get_application("application", "my-app/x");
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<editor*>(made), nullptr);
    EXPECT_STREQ(made->app_id.c_str(), "my-app/x");
    EXPECT_EQ(made->get_system(), &system);
    // The second request finds the stored application: the pointer is the same, one creation is
    // counted and the session lists one entry.
    EXPECT_EQ(session->get_application("application", "my-app/x"), made);
    EXPECT_EQ(g_created, 1);
    EXPECT_EQ(session->applications().size(), 1u);
    EXPECT_TRUE(system.m_user_app_data_mutex.is_set());
    EXPECT_TRUE(system.m_system_app_data_mutex.is_set());
  }
  quelm::unregister_library_factory("my_app_x_get_new_library");
}

std::string g_instantiation_trace;
// Appends, so that steps written in separate calls can be searched as one text.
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
    // A 64-bit address needs at most 16 hex digits, so 32 bytes also hold the closing null.
    char address[32];
    std::snprintf(address, sizeof address, "%llX", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(made)));
    // The numbered blocks count down from 5 to 1. Only block 4 is expected to show the address of
    // the new application; blocks 3 and 2 are checked by their heading alone.
    const std::string steps[] = {
        "::quelm::session::get_new_app assembled library path my_app_y",
        "::quelm::session::get_new_app Found library : my_app_y",
        "::quelm::session::get_new_app Opened library : my_app_y",
        "\n\n\n|(5)----| app : my-app/y\n|\n|\n|----",
        std::string("\n\n\n|(4)----| app : my-app/y(papp=0x") + address + ")\n|\n|\n|----",
        "\n\n\n|(3)----", "\n\n\n|(2)----", "\n\n\n|(1)----| app : my-app/y\n|\n|\n|----"};
    std::size_t at = 0;
    for (const std::string& step : steps) {
      // Each search starts behind the previous hit. A step in the wrong place is therefore not
      // found, while other output between the steps does no harm.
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
  // The box names the library, not the id: none-such/app appears as none_such_app.
  EXPECT_NE(g_box.find("\"none_such_app\" could not be loaded"), std::string::npos) << g_box;
}

TEST(QuelmLibrary, IdsAndNamesOfALibrary) {
  quelm::register_library_factory("my_app_x_get_new_library", &make_my_library);
  quelm::application app;
  smart_pointer<quelm::application_library> library(adopt_new(new quelm::application_library(&app)));
  // No factory is registered for this name, so open fails, and open_zelq_library then has nothing
  // to work on. Below, the same two calls succeed in this order.
  EXPECT_FALSE(library->open("my_app_z"));
  EXPECT_FALSE(library->open_zelq_library());
  ASSERT_TRUE(library->open("my_app_x"));
  ASSERT_TRUE(library->open_zelq_library());
  EXPECT_STREQ(library->get_app_name("my-app/tools/x").c_str(), "x");
  EXPECT_STREQ(library->get_app_name("my-app/y").c_str(), "y");
  // An id of another library gives an empty name rather than an error, as an unknown name gives an
  // empty id below.
  EXPECT_STREQ(library->get_app_name("other/x").c_str(), "");
  EXPECT_STREQ(library->get_app_id("x").c_str(), "my-app/tools/x");
  EXPECT_STREQ(library->get_app_id("z").c_str(), "");
  EXPECT_EQ(library->get_new_application("my-app/z"), nullptr);
  quelm::unregister_library_factory("my_app_x_get_new_library");
}

TEST(QuelmLibrary, AfterItsImplementationIsGoneTheLibraryListsTheApplicationItsPathNames) {
  quelm::register_library_factory("my_lib_editor_get_new_library", &make_my_library);
  quelm::application app;
  smart_pointer<quelm::application_library> library(adopt_new(new quelm::application_library(&app)));
  // The hyphen matches the underscore in the path: taking my-lib off the front of my_lib_editor
  // leaves editor, the application listed after closing.
  library->m_library_name = "my-lib";
  ASSERT_TRUE(library->open("my_lib_editor"));
  // Opening leaves the library's name as its caller gave it.
  EXPECT_STREQ(library->get_library_name().c_str(), "my-lib");
  ASSERT_TRUE(library->open_zelq_library());
  EXPECT_STREQ(library->m_path_name.c_str(), "my_lib_editor");
  // While it was open, the implementation would have listed x and y. Once it is closed, the list
  // comes from m_path_name.
  EXPECT_TRUE(library->close());
  string_array<> list;
  library->get_app_list(list);
  ASSERT_EQ(list.get_size(), 1);
  EXPECT_STREQ(list[0].c_str(), "editor");
  EXPECT_TRUE(library->has_app("editor"));
  // The root "tools" came from the implementation, so the id built after closing does without it.
  EXPECT_STREQ(library->get_app_id("editor").c_str(), "my-lib/editor");
  quelm::unregister_library_factory("my_lib_editor_get_new_library");
}

class object_library : public my_library {
public:
  using my_library::my_library;
  ::object* create_object(const char* kind, const char*, ::object*) override {
    return std::string(kind) == "widget" ? adopt_new(new ::object()) : nullptr;
  }
  // Agrees with create_object: the one key reported here is the one kind that can be made.
  bool has_object(const char* key) override { return std::string(key) == "widget"; }
};
quelm::library_implementation* make_object_library(quelm::application* app) { return adopt_new(new object_library(app)); }

TEST(QuelmLibrary, OpenStatesObjectsAndTheNewApplicationsLibraryName) {
  quelm::register_library_factory("my_app_o_get_new_library", &make_object_library);
  quelm::application app;
  smart_pointer<quelm::application_library> library(adopt_new(new quelm::application_library(&app)));
  EXPECT_TRUE(library->is_closed());
  // Before opening there is no implementation to ask, so the answers are null and false rather
  // than a failure.
  EXPECT_EQ(library->create_object("widget", "w", nullptr).get(), nullptr);
  EXPECT_FALSE(library->has_object("widget"));
  ASSERT_TRUE(library->open("my_app_o"));
  EXPECT_TRUE(library->is_opened());
  EXPECT_FALSE(library->is_closed());
  // A library that comes from a registered factory counts as opened without a loaded module, so
  // there is no handle to give.
  EXPECT_EQ(library->get_os_data(), nullptr);
  ASSERT_TRUE(library->open_zelq_library());
  EXPECT_NE(library->create_object("widget", "w", nullptr).get(), nullptr);
  EXPECT_EQ(library->create_object("gadget", "g", nullptr).get(), nullptr);
  EXPECT_TRUE(library->has_object("widget"));
  smart_pointer<quelm::application> made(library->get_new_application("my-app/tools/x"));
  ASSERT_TRUE(made.is_set());
  // The application gets the name the library was opened with, my_app_o, not the my-app of its
  // ids.
  EXPECT_STREQ(made->library_name.c_str(), "my_app_o");
  quelm::unregister_library_factory("my_app_o_get_new_library");
}

TEST(QuelmLibrary, ALibraryThatFreesItsModuleUnloadsItOnClose) {
  quelm::application app;
  smart_pointer<quelm::application_library> library(adopt_new(new quelm::application_library(&app)));
  string message;
  // Puts a module in place directly, without open; holding one is enough for the library to count
  // as opened. libm.so.6 is the system's maths library on Linux with glibc.
  library->m_module = quelm::node_library_open("libm.so.6", message);
  ASSERT_NE(library->m_module, nullptr) << message.c_str();
  EXPECT_TRUE(library->is_opened());
  EXPECT_EQ(library->get_os_data(), library->m_module);
  // Has to be set before close, which then unloads the module and clears m_module.
  library->free_on_close = true;
  EXPECT_TRUE(library->close());
  EXPECT_EQ(library->m_module, nullptr);
  EXPECT_TRUE(library->is_closed());
}

TEST(QuelmSession, SystemColoursTheDefaultSizeAndTheLinksANewApplicationTakes) {
  smart_pointer<quelm::session> session(adopt_new(new quelm::session()));
  // Index 15 appears twice because the flag alone changes its colour: 0x7FB8C0C0 without it and
  // 0x7F000000 with it.
  const struct {
    int index;
    bool flag;
    uint32 colour;
  } colours[] = {{5, false, 0x7FFFFFFFu}, {15, false, 0x7FB8C0C0u}, {15, true, 0x7F000000u}, {16, false, 0x7F828A8Au},
                 {20, false, 0x7FE6EEEEu}, {21, false, 0x7F4D5454u}, {22, false, 0x7FD2DADAu}, {3, false, 0x7F000000u}};
  for (const auto& c : colours) EXPECT_EQ(session->get_system_color(c.index, c.flag), c.colour) << c.index << c.flag;
  ::size size;
  EXPECT_TRUE(session->get_default_window_size(size));
  EXPECT_EQ(size.cx, 361);
  EXPECT_EQ(size.cy, 361);

  quelm::register_library_factory("my_app_x_get_new_library", &make_my_library);
  {
    quelm::application layers[9];
    quelm::system system;
    smart_pointer<quelm::session> maker(adopt_new(new quelm::session()));
    maker->m_psystem = &system;
    system.command_line_properties()["install"] = var(true);
    // Every link points to a different application, so comparing addresses shows exactly which
    // ones were taken over.
    for (int i = 0; i < 9; ++i) maker->layer_pointer[i] = &layers[i];
    quelm::application* made = maker->get_application("application", "my-app/x");
    ASSERT_NE(made, nullptr);
    // The system link of each layer comes from the session's application; the others stay.
    for (int i = 0; i < 9; ++i) {
      // The nine links form three layers of three, and the system link is the first in each: 0, 3
      // and 6.
      const bool taken = i == 0 || i == 3 || i == 6;
      EXPECT_EQ(made->layer_pointer[i] == &layers[i], taken) << i;
    }
  }
  quelm::unregister_library_factory("my_app_x_get_new_library");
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
  // The id and the name differ, so the recorded caption shows which of the two a box used.
  app.app_id = "app/dorv/box";
  app.app_name = "box";
  platform::message_box_hook previous = platform::set_message_box_hook(&record_caption);
  EXPECT_EQ(app.message_box(nullptr, "text", MB_OK), IDOK);
  EXPECT_EQ(g_caption, "app/dorv/box");
  // Cleared so that the next box has to supply the caption itself.
  g_caption.clear();
  EXPECT_EQ(app.message_box_timeout(nullptr, "text", 1, MB_OK), IDOK);
  EXPECT_EQ(g_caption, "app/dorv/box");
  EXPECT_STREQ(app.message_box_text("text").c_str(), "");
  // A prompt is captioned with the application's name, and answers nothing.
  g_caption.clear();
  EXPECT_STREQ(app.prompt_string("name?").c_str(), "");
  EXPECT_EQ(g_caption, "box");
  platform::set_message_box_hook(previous);
}

TEST(QuelmApplicationLookup, TwoLookupsOfOneIdGiveOneApplication) {
  g_created = 0;
  quelm::register_library_factory("my_app_y_get_new_library", &make_my_library);
  {
    smart_pointer<quelm::session> session(adopt_new(new quelm::session()));
    quelm::application asker;
    // The asker looks applications up through this session, so both lookups meet in the same
    // place.
    asker.m_psession = session.get();
    quelm::application* first = asker.get_application("my-app/y");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(asker.get_application("my-app/y"), first);
    EXPECT_EQ(g_created, 1);
  }
  quelm::unregister_library_factory("my_app_y_get_new_library");
}

// Entries of a session's list as a lookup sees them: alive, dead or failing when asked.
struct listed_app : quelm::application {
  explicit listed_app(const char* id) { app_id = id; }
  // Throws before it can answer, so a failing entry never reports itself alive.
  bool is_alive() override {
    if (throws) throw simple_exception(this, "asked");
    return alive;
  }
  bool post_quit() override {
    ++quits;
    return true;
  }
  bool alive = true;
  bool throws = false;
  int quits = 0;
};

TEST(QuelmApplicationLookup, OnlyALiveEntryIsFoundAndADeadOneIsToldToQuit) {
  // dead and later share the id a/two, so their order in the list decides which one a lookup
  // meets.
  listed_app first("a/one"), dead("a/two"), failing("a/three"), later("a/two");
  dead.alive = false;
  failing.throws = true;
  const quelm::application_ptra list = {&first, &dead, &failing, &later};
  EXPECT_EQ(quelm::find_live_application(list, "a/one"), &first);
  // This lookup does not ask whether the entry is alive, so it returns dead and sends no quit.
  EXPECT_EQ(quelm::find_application(list, "a/two"), &dead) << "the first entry of the id";
  EXPECT_EQ(quelm::find_live_application(list, "a/two"), nullptr) << "the dead first entry decides";
  EXPECT_EQ(dead.quits, 1);
  // The lookup stopped at dead: later has the same id and is alive, but was neither returned nor
  // told to quit.
  EXPECT_EQ(later.quits, 0);
  EXPECT_EQ(quelm::find_live_application(list, "a/three"), nullptr) << "an entry that throws counts as dead";
  // The exception stays inside the lookup, and the entry is told to quit just as a dead one is.
  EXPECT_EQ(failing.quits, 1);
  EXPECT_EQ(quelm::find_live_application(list, "a/none"), nullptr);
  EXPECT_EQ(quelm::find_live_application({}, "a/one"), nullptr);
}

}  // namespace
