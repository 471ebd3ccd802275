// The second layer's system as the screen saver builds it: every department and factory key
// present after construction, a clean teardown, twice in one process; the module start and stop.
#include <gtest/gtest.h>

#include <string>

#include "filesystem/dir_system.h"
#include "filesystem/file_system.h"
#include "filesystem/folder_watch.h"
#include "multithreading/process.h"
#include "multithreading/process_department.h"
#include "net/ip_enum.h"
#include "net/port_forward.h"
#include "object_model/factory.h"
#include "object_model/library.h"
#include "object_model/log/log.h"
#include "object_model/module.h"
#include "os/os.h"
#include "os/speaker.h"
// Before windows/file.h: its declarations name ::file types that windows::file would hide.
#include "os/windows/os.h"
#include "os/windows/console.h"
#include "os/windows/crypto.h"
#include "os/windows/file.h"
#include "os/windows/file_system.h"
#include "os/windows/folder_watch.h"
#include "os/windows/ip_enum.h"
#include "os/windows/port_forward.h"
#include "os/windows/process.h"
#include "os/windows/stdio_file.h"
#include "os/windows/tts_speaker.h"
#include "platform/user/window.h"
#include "streams/binary_file.h"
#include "streams/compress/compress_department.h"
#include "streams/text_file.h"
#include "quelm/datetime_department.h"
#include "values/geometry.h"
#include "values/math.h"
#include "values/var.h"
#include "visual/imaging.h"
#include "xml/department.h"
#include "zorth/dorv.h"
#include "zorth/simple_app.h"

namespace {

// What the saver's application class is to the framework: a simple application, most derived.
class saver_like : virtual public zorth::simple_app {};

// Asks the system for an object by the interface's type record and looks at the dynamic type of
// what comes back. A class derived from IMPLEMENTATION passes too, and a key that yields nothing
// gives false. The object is dropped on return, so each call makes a new one.
template <class IMPLEMENTATION, class INTERFACE>
bool creates(quelm::system& system) {
  smart_pointer<::object> made(system.create_object(&system, get_type_record<INTERFACE>()));
  return made.is_set() && dynamic_cast<IMPLEMENTATION*>(made.get()) != nullptr;
}

// Reads only what construction alone has set up, since the caller never runs process_initialize.
// An ASSERT that fails here returns from this helper only; the calling test goes on to its next
// step.
void expect_departments(zorth::system& s) {
  EXPECT_NE(s.datetime(), nullptr);
  EXPECT_NE(s.xml(), nullptr);
  EXPECT_NE(s.geometry(), nullptr);
  EXPECT_NE(s.process(), nullptr);
  EXPECT_NE(s.log(), nullptr);
  EXPECT_TRUE(s.m_math.is_set());
  EXPECT_TRUE(s.m_pfactory.is_set());
  EXPECT_TRUE(s.m_pinstall.is_set());
  auto* regions = dynamic_cast<url::department*>(s.m_purl_department.get());
  ASSERT_NE(regions, nullptr);
  // The cast turns the system's address into that of its application base, so that both sides
  // compare as the same pointer type.
  EXPECT_EQ(regions->get_app(), static_cast<quelm::application*>(&s));
  EXPECT_TRUE(regions->is_north_america(id("us")));
  EXPECT_NE(dynamic_cast<zorth::compress_department*>(s.m_pcompress_department.get()), nullptr);
  EXPECT_EQ(s.m_email_department.get_app(), static_cast<quelm::application*>(&s));
  EXPECT_EQ(s.m_visual.get_app(), static_cast<quelm::application*>(&s));
  EXPECT_EQ(s.m_simpledb.get_app(), static_cast<quelm::application*>(&s));
  smart_pointer<quelm::library> draw2d;
  // lookup fills draw2d through its reference. The library is listed under its name at this stage
  // but not yet opened.
  ASSERT_TRUE(s.m_library_map.lookup(string("draw2d"), draw2d));
  ASSERT_TRUE(draw2d.is_set());
  EXPECT_FALSE(draw2d->is_opened());
  EXPECT_EQ(s.get_zorth_system(), &s);
  EXPECT_EQ(s.get_system(), static_cast<quelm::system*>(&s));
  EXPECT_STREQ(s.app_name.c_str(), "system");
  EXPECT_STREQ(s.install_app_id.c_str(), "system");
  EXPECT_TRUE(s.keep_running);
  EXPECT_TRUE(s.session_defaults[0]);
  EXPECT_TRUE(s.session_defaults[1]);
  property_set* properties = s.get_property_set();
  ASSERT_NE(properties, nullptr);
  // Checked before the read below, so that the null found there is the value of a stored property
  // and not the result of a missing one.
  ASSERT_TRUE(properties->has("parent_system"));
  EXPECT_EQ((*properties)["parent_system"].get_value().get_object(), nullptr);
}

// Goes through the keys pair by pair, implementation first and interface second. The extra
// parentheses around each call keep the comma between the template arguments from splitting the
// macro's argument in two.
void expect_factory_keys(zorth::system& s) {
  // The second layer's registrations replace the lowest layer's file services.
  EXPECT_TRUE((creates<windows::zorth::file_system, ::file::system>(s)));
  EXPECT_TRUE((creates<windows::zorth::dir, ::file::dir::system>(s)));
  EXPECT_TRUE((creates<file::zorth::application, ::file::application>(s)));
  EXPECT_TRUE((creates<file::dir::zorth::application, ::file::dir::application>(s)));
  EXPECT_TRUE((creates<windows::stdio_file, ::file::text_file>(s)));
  EXPECT_TRUE((creates<windows::file, ::file::binary_file>(s)));
  // The same class answers for two keys, the binary file above and the plain file here.
  EXPECT_TRUE((creates<windows::file, ::file::file>(s)));
  EXPECT_TRUE((creates<windows::folder_watch, ::file::folder_watch>(s)));
  EXPECT_TRUE((creates<windows::os, ::quelm::os>(s)));
  EXPECT_TRUE((creates<windows::pipe, ::process::pipe>(s)));
  EXPECT_TRUE((creates<windows::process, ::process::process>(s)));
  EXPECT_TRUE((creates<windows::tts::speaker, ::tts::speaker>(s)));
  EXPECT_TRUE((creates<windows::console, ::console::window>(s)));
  EXPECT_TRUE((creates<windows::port_forward, ::net::port_forward>(s)));
  EXPECT_TRUE((creates<windows::crypto, ::crypto::crypto>(s)));
  EXPECT_TRUE((creates<windows::ip_enum, ::net::ip_enum>(s)));
  // Here the key and the class made are the same type.
  EXPECT_TRUE((creates<visual::icon, visual::icon>(s)));
  // Only interfaces are keys: a platform class's own type finds nothing in the system factory.
  EXPECT_EQ(s.factory().find_item(get_type_record<windows::file>()->get_raw_id()), nullptr);
}

// The second round repeats everything in the same process, so state left behind by the first
// teardown would show up there. The inner block frees the application before the process system is
// checked for null and the module is stopped.
TEST(ZorthSystem, TheSaversApplicationBuildsEveryDepartmentAndKeyAndGoesTwice) {
  for (int round = 0; round < 2; ++round) {
    // Adds the round number to failure messages, which tells a first-time failure from one caused
    // by leftovers.
    SCOPED_TRACE(round);
    ASSERT_TRUE(dorv::init_dorv());
    {
      smart_pointer<saver_like> app(adopt_new(new saver_like()));
      EXPECT_EQ(quelm::system::get_process_system(), static_cast<quelm::system*>(app.get()));
      EXPECT_STREQ(quelm::system::get_layer_name(), "zorth");
      expect_departments(*app);
      expect_factory_keys(*app);
    }
    EXPECT_EQ(quelm::system::get_process_system(), nullptr);
    EXPECT_TRUE(dorv::term_dorv());
  }
}

// Making a second system must not replace the process's system, and destroying it must not clear
// the entry. The check is therefore made twice, once while the second lives and once after it has
// gone; only the end of the first leaves null.
TEST(ZorthSystem, TheFirstSystemStaysTheProcesssSystem) {
  ASSERT_TRUE(dorv::init_dorv());
  {
    smart_pointer<saver_like> first(adopt_new(new saver_like()));
    {
      smart_pointer<::object> second(zorth::create_zorth_system());
      ASSERT_TRUE(second.is_set());
      EXPECT_EQ(quelm::system::get_process_system(), static_cast<quelm::system*>(first.get()));
    }
    EXPECT_EQ(quelm::system::get_process_system(), static_cast<quelm::system*>(first.get()));
  }
  EXPECT_EQ(quelm::system::get_process_system(), nullptr);
  dorv::term_dorv();
}

TEST(ZorthSystem, TheSystemFactoryHookMakesSecondLayerSystems) {
  ASSERT_TRUE(dorv::init_dorv());
  quelm::system_factory_function hook = quelm::get_system_factory_hook();
  ASSERT_NE(hook, nullptr);
  smart_pointer<::object> made(hook());
  EXPECT_NE(dynamic_cast<zorth::system*>(made.get()), nullptr);
  // Without this, made would hold on until the end of the test, past the module's stop.
  made.release();
  dorv::term_dorv();
}

// ---- module start and stop ------------------------------------------------------------------

int g_setups = 0;
// The steps and hooks are plain functions without a context argument, so their counts live in
// globals that the fixture zeroes before each test.
int g_teardowns = 0;
bool count_setup() {
  ++g_setups;
  return true;
}
void count_teardown() { ++g_teardowns; }

int g_imaging_terms = 0;
int g_imaging_inits = 0;
// Stands in for an imaging library that cannot start.
bool imaging_fails() { return false; }
bool imaging_init() {
  ++g_imaging_inits;
  return true;
}
void imaging_term() { ++g_imaging_terms; }

std::string g_box;
// Takes the place of the real message box, so no window waits for a click. It keeps caption, text
// and type in one string and answers as if OK had been pressed.
int record_box(HWND, const char* text, const char* caption, UINT type) {
  g_box = std::string(caption) + ": " + text + " " + std::to_string(type);
  return IDOK;
}

// Counts how often the module's own steps and the imaging hooks run. The counts mean something
// only if nobody uses the module yet, hence the check for zero users first; a user left by another
// test would keep the first start here from being a first start.
struct module_steps : ::testing::Test {
  void SetUp() override {
    ASSERT_EQ(module_user_count(), 0);
    g_setups = g_teardowns = g_imaging_terms = g_imaging_inits = 0;
    add_module_step(&count_setup, &count_teardown);
    dorv::set_imaging_hooks(&imaging_init, &imaging_term);
  }
  void TearDown() override {
    // The step is found again by its setup function alone. Left in place, it would go on running
    // in later tests.
    remove_module_step(&count_setup);
    dorv::set_imaging_hooks(nullptr, nullptr);
  }
};

// The user count goes 1, 2, 1, 0. Setup belongs to the step from 0 to 1 and teardown to the step
// from 1 to 0, so each runs once however many users come between.
TEST_F(module_steps, TwoStartsAndTwoStopsEndTheModuleExactlyOnce) {
  ASSERT_TRUE(dorv::init_dorv());
  ASSERT_TRUE(dorv::init_dorv());
  EXPECT_EQ(dorv::dorv_user_count(), 2);
  EXPECT_NE(dorv::get_module_mutex(), nullptr);
  // A stop that leaves other users behind still reports success.
  EXPECT_TRUE(dorv::term_dorv());
  // One user left: the module and the imaging library still run.
  EXPECT_TRUE(module_initialized());
  EXPECT_EQ(g_teardowns, 0);
  EXPECT_EQ(g_imaging_terms, 0);
  EXPECT_NE(dorv::get_module_mutex(), nullptr);
  EXPECT_TRUE(dorv::term_dorv());
  EXPECT_FALSE(module_initialized());
  EXPECT_EQ(module_user_count(), 0);
  EXPECT_EQ(dorv::dorv_user_count(), 0);
  EXPECT_EQ(dorv::get_module_mutex(), nullptr);
  EXPECT_EQ(g_setups, 1);
  EXPECT_EQ(g_teardowns, 1);
  EXPECT_EQ(g_imaging_terms, 1);
  EXPECT_EQ(g_imaging_inits, 1);  // started with the first user only, so one stop matches it
  // A stop without a start does nothing.
  EXPECT_TRUE(dorv::term_dorv());
  EXPECT_EQ(g_teardowns, 1);
}

// With n users before, the count reads n+1 after both starts, n+1 after the first stop and n after
// the second: the module takes one FreeImage user for itself, not one for each start.
TEST_F(module_steps, TheProgramsModuleStartStartsAndStopsFreeImage) {
  dorv::set_imaging_hooks(nullptr, nullptr);  // what the running program has
  // Compared with a starting value and not with zero, as something else in the process may hold
  // FreeImage already.
  const int before = visual::freeimage_users();
  ASSERT_TRUE(dorv::init_dorv());
  EXPECT_EQ(visual::freeimage_users(), before + 1);
  ASSERT_TRUE(dorv::init_dorv());
  EXPECT_EQ(visual::freeimage_users(), before + 1);
  EXPECT_TRUE(dorv::term_dorv());
  EXPECT_EQ(visual::freeimage_users(), before + 1);
  EXPECT_TRUE(dorv::term_dorv());
  EXPECT_EQ(visual::freeimage_users(), before);
}

// A failed start has to take back what it had done, so that no matching stop is needed.
TEST_F(module_steps, AFailedImagingStartLeavesNothingStarted) {
  dorv::set_imaging_hooks(&imaging_fails, &imaging_term);
  platform::message_box_hook previous = platform::set_message_box_hook(&record_box);
  EXPECT_FALSE(dorv::init_dorv());
  // Put back before the checks, so that the recorder is gone whatever they find.
  platform::set_message_box_hook(previous);
  // The trailing 48 is the box's type argument in decimal, appended by record_box.
  EXPECT_EQ(g_box, "FreeImage_Initialise failure: Failure to initialize FreeImage (::dorv::init_dorv) 48");
  EXPECT_EQ(dorv::dorv_user_count(), 0);
  EXPECT_EQ(module_user_count(), 0);
  EXPECT_FALSE(module_initialized());
  EXPECT_EQ(g_setups, 1);
  // One setup and one teardown: the module's step had already run when imaging failed, and was
  // then undone.
  EXPECT_EQ(g_teardowns, 1);
  EXPECT_EQ(dorv::get_module_mutex(), nullptr);
}

}  // namespace
