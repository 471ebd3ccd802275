// The saver's own start and end, driven through its window procedure on the headless display as
// the screen-saver library drives it: what the construction of its application leaves in place
// (the process's system, the factory's classes with each later registration winning, the
// departments, the type map), and an end that takes the framework down once.
#include <gtest/gtest.h>

#include <cstdlib>

#include "draw2d/dib.h"
#include "draw2d/graphics.h"
#include "draw2d_gdiplus/dib.h"
#include "draw2d_gdiplus/graphics.h"
#include "filesystem/dir_system.h"
#include "filesystem/file_application.h"
#include "filesystem/file_system.h"
#include "multithreading/process_department.h"
#include "object_model/factory.h"
#include "object_model/factory_item.h"
#include "object_model/log/log.h"
#include "os/windows/crypto.h"
#include "os/windows/file.h"
#include "os/windows/file_system.h"
#include "platform/scrnsave/scrnsave.h"
#include "platform/user/user.h"
#include "platform/user/window.h"
#include "skiplets/app.h"
#include "skiplets_test_home.h"
#include "streams/binary_file.h"
#include "streams/compress/compress_department.h"
#include "streams/memory_file.h"
#include "streams/string_file.h"
#include "quelm/datetime_department.h"
#include "values/geometry.h"
#include "values/math.h"
#include "visual/imaging.h"
#include "quelm/machine_event.h"
#include "quelm/command_line.h"
#include "multithreading/manual_reset_event.h"
#include "multithreading/mutex.h"
#include "multithreading/event.h"
#include "xml/department.h"
#include "zorth/dorv.h"
#include "zorth/file_application.h"

namespace {

const bool startup_headless = (::setenv("ZELQ_DISPLAY", "headless", 1), true);

template <class IMPLEMENTATION, class INTERFACE>
bool startup_makes(quelm::system& system) {
  smart_pointer<::object> made(system.create_object(&system, get_type_record<INTERFACE>()));
  return made.is_set() && dynamic_cast<IMPLEMENTATION*>(made.get()) != nullptr;
}

struct startup_wiring : skiplets_test::private_home {
  void SetUp() override {
    private_home::SetUp();
    ASSERT_TRUE(startup_headless);
    ::setenv("ZELQ_AUDIO", "null", 1);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"startup_wiring";
    RegisterClassExW(&wc);
    window = CreateWindowExW(0, u"startup_wiring", u"s", WS_POPUP, 0, 0, 320, 200, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override {
    if (window != nullptr) DestroyWindow(window);
    private_home::TearDown();
  }
  HWND window = nullptr;
};

TEST_F(startup_wiring, TheSaversStartBuildsTheSystemItsClassesAndDepartmentsAndItsEndTakesThemDownOnce) {
  // Other tests of this program share one application: it goes first, with the framework under it,
  // so that this start is a process's first.
  delete_app();
  while (dorv::dorv_user_count() > 0) dorv::term_dorv();
  ASSERT_EQ(quelm::system::get_process_system(), nullptr);
  // The screen-saver library creates the saver window: the framework and the application start.
  ASSERT_EQ(visual::freeimage_users(), 0);
  ScreenSaverProc(window, WM_CREATE, 0, 0);
  ASSERT_NE(g_app, nullptr);
  app& a = *g_app;
  EXPECT_EQ(dorv::dorv_user_count(), 1);
  // The framework's start started the imaging library, once.
  EXPECT_EQ(visual::freeimage_users(), 1);
  EXPECT_EQ(quelm::system::get_process_system(), static_cast<quelm::system*>(&a));
  EXPECT_STREQ(quelm::system::get_layer_name(), "zorth");
  EXPECT_TRUE(a.is_system());
  EXPECT_STREQ(a.app_name.c_str(), "system");
  EXPECT_STREQ(a.install_app_id.c_str(), "system");

  // The application part as its construction leaves it; the saver runs none of the framework's
  // start-up steps, so nothing of them is there.
  for (auto& flag : a.request_flags) EXPECT_EQ(flag.load(), 1);
  EXPECT_NE(a.get_command_thread(), nullptr);
  EXPECT_TRUE(a.m_psignal.is_set());
  EXPECT_EQ(a.get_system(), static_cast<quelm::system*>(&a));
  EXPECT_TRUE(a.ipi.is_null());
  EXPECT_TRUE(a.ready_event.is_null());
  EXPECT_FALSE(a.exit_done);
  EXPECT_FALSE(a.database_enabled) << "the saver keeps no database";

  // The factory: the lowest layer's own classes, then the Windows classes, then the second
  // layer's, each later registration taking the key of an earlier one.
  EXPECT_TRUE((startup_makes<windows::file, ::file::binary_file>(a)));
  EXPECT_TRUE((startup_makes<::file::string_file, ::file::string_file>(a)));
  EXPECT_TRUE((startup_makes<memory_file, memory_file>(a)));
  EXPECT_TRUE((startup_makes<numeric_array<int64>, numeric_array<int64>>(a)));
  for (type* cloneable : {get_type_record<string_array<string>>(), get_type_record<memory>(),
                          get_type_record<numeric_array<int>>()}) {
    EXPECT_NE(a.factory().find_item(cloneable->get_raw_id()), nullptr) << cloneable->get_raw_id().c_str();
  }
  EXPECT_TRUE((startup_makes<::file::zorth::application, ::file::application>(a)));
  EXPECT_TRUE((startup_makes<::file::dir::zorth::application, ::file::dir::application>(a)));
  EXPECT_TRUE((startup_makes<windows::zorth::file_system, ::file::system>(a)));
  EXPECT_TRUE((startup_makes<windows::crypto, ::crypto::crypto>(a)));
  // The drawing back end the saver's start registered.
  EXPECT_TRUE((startup_makes<draw2d_gdiplus::graphics, draw2d::graphics>(a)));
  EXPECT_TRUE((startup_makes<draw2d_gdiplus::dib, draw2d::dib>(a)));

  // The system's type map gives one record per class, and objects by the record's id.
  type* binary = a.get_type_info(typeid(::file::binary_file));
  EXPECT_EQ(a.get_type_info(typeid(::file::binary_file)), binary);
  smart_pointer<::object> by_id(a.alloc_by_id(&a, binary->get_raw_id()));
  EXPECT_NE(dynamic_cast<windows::file*>(by_id.get()), nullptr);
  by_id.release();

  // The departments of both layers, each the application's.
  ASSERT_NE(a.log(), nullptr);
  for (::object* department :
       std::initializer_list<::object*>{a.datetime(), a.xml(), a.process(), a.geometry(), a.m_math.get(),
                                        a.m_pfactory.get(), a.m_pinstall.get(), a.m_purl_department.get(),
                                        a.m_pcompress_department.get(), &a.m_email_department, &a.m_visual,
                                        &a.m_simpledb}) {
    ASSERT_NE(department, nullptr);
    EXPECT_EQ(department->get_app(), static_cast<quelm::application*>(&a));
  }
  // The XML department passed both of its start steps.
  EXPECT_EQ(a.flags_before_process[1], 1);
  property_set* properties = a.get_property_set();
  ASSERT_NE(properties, nullptr);
  EXPECT_EQ((*properties)["parent_system"].get_value().get_object(), nullptr);

  // The library destroys the window: the application goes, then the framework, once.
  smart_pointer<app> held(g_app);
  ScreenSaverProc(window, WM_DESTROY, 0, 0);
  EXPECT_EQ(g_app, nullptr);
  EXPECT_TRUE(held->has_ended()) << "the saver's idle framework thread";
  EXPECT_FALSE(held->exit_done) << "the saver's end is its destructor's, not the framework's exit";
  held.release();
  EXPECT_EQ(quelm::system::get_process_system(), nullptr);
  EXPECT_EQ(dorv::dorv_user_count(), 0);
  EXPECT_EQ(visual::freeimage_users(), 0) << "the framework's end stops the imaging library";
  // Its quit message is the library's end of the loop.
  MSG msg{};
  EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

template <class T>
bool cloneable_in(quelm::system& system) {
  factory_item_base* item = system.factory().find_item(get_type_record<T>()->get_raw_id());
  return dynamic_cast<cloneable_factory_item<T>*>(item) != nullptr;
}

// A host that runs the framework's own start on the saver's application (the saver itself runs
// none of it) gets what that start promises: the locale from the environment, the six cloneable
// classes, the machine-event monitor.
TEST_F(startup_wiring, TheFrameworksStartOnTheSaversApplicationSettlesItsLocaleClassesAndMachineEvents) {
  delete_app();
  while (dorv::dorv_user_count() > 0) dorv::term_dorv();
  const char* old = std::getenv("LC_ALL");
  const std::string saved = old != nullptr ? old : "";
  ::setenv("LC_ALL", "de_DE.UTF-8", 1);
  ScreenSaverProc(window, WM_CREATE, 0, 0);
  ASSERT_NE(g_app, nullptr);
  app& a = *g_app;
  a.database_enabled = false;
  ASSERT_TRUE(a.process_initialize());
  EXPECT_TRUE(cloneable_in<create>(a));
  EXPECT_TRUE(cloneable_in<application_bias>(a));
  EXPECT_TRUE(cloneable_in<command_line>(a));
  EXPECT_TRUE(cloneable_in<manual_reset_event>(a));
  EXPECT_TRUE(cloneable_in<::mutex>(a));
  EXPECT_TRUE(cloneable_in<event>(a));
  auto* central = dynamic_cast<quelm::machine_event_central*>(a.m_pmachine_event.get());
  ASSERT_NE(central, nullptr);
  EXPECT_TRUE(central->m_started);
  EXPECT_TRUE(a.initialize1());
  EXPECT_STREQ(a.get_locale().c_str(), "de");
  if (old != nullptr) ::setenv("LC_ALL", saved.c_str(), 1); else ::unsetenv("LC_ALL");
  ScreenSaverProc(window, WM_DESTROY, 0, 0);
  EXPECT_EQ(g_app, nullptr);
  EXPECT_EQ(visual::freeimage_users(), 0);
  MSG msg{};
  PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

}  // namespace
