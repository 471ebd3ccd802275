// The visual department: idle until the system starts, then the fonts and the imaging service
// that loads images for the system's objects, given back at the system's exit.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "draw2d/dib.h"
#include "values/var.h"
#include "visual/imaging.h"
#include "zorth/dorv.h"
#include "zorth/simple_app.h"

namespace {

// Follows the visual department from idle to initialised to finalised, first by direct calls and
// then through a system's own start and exit. Initialising needs a drawing back end, which
// exchange_factories supplies, and brings up the fonts as well as the imaging service; a failed
// attempt leaves neither and can be repeated. Both tests free the system in an inner block before
// they stop the module.
TEST(ZorthVisual, TheDepartmentIsIdleUntilItIsInitialised) {
  ASSERT_TRUE(dorv::init_dorv());
  {
    smart_pointer<zorth::system> system(adopt_new(new zorth::system()));
    ::visual::visual& department = system->visual();
    EXPECT_EQ(department.get_imaging(), nullptr);
    EXPECT_NE(department.get_api(), nullptr);
    EXPECT_NE(department.get_mutex(), nullptr);
    EXPECT_TRUE(department.check());
    // Without a drawing back end there are no fonts to make, and so no imaging service either.
    EXPECT_FALSE(department.initialize());
    EXPECT_EQ(department.get_font_department(), nullptr);
    EXPECT_EQ(department.get_imaging(), nullptr);
    system->exchange_factories();
    ASSERT_TRUE(department.initialize());
    ASSERT_NE(department.get_font_department(), nullptr);
    EXPECT_TRUE(department.get_font_department()->is_created());
    ::imaging* made = department.get_imaging();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->get_app(), static_cast<quelm::application*>(system.get()));
    // A second initialisation keeps the service.
    ASSERT_TRUE(department.initialize());
    EXPECT_EQ(department.get_imaging(), made);
    EXPECT_TRUE(department.finalize());
    EXPECT_EQ(department.get_imaging(), nullptr);
    EXPECT_EQ(department.get_font_department(), nullptr);
    // Present since construction, yet finalize takes it away too; a second finalize still
    // succeeds.
    EXPECT_EQ(department.get_api(), nullptr);
    EXPECT_TRUE(department.finalize());
  }
  dorv::term_dorv();
}

TEST(ZorthVisual, AStartedSystemLoadsImagesThroughItsDepartment) {
  ASSERT_TRUE(dorv::init_dorv());
  // The test's own FreeImage user, held until the system is gone and given back before the module
  // stops.
  ASSERT_TRUE(visual::freeimage_start());
  const std::string png = ::testing::TempDir() + "zorth_visual_department.png";
  {
    smart_pointer<::object> made(zorth::create_zorth_system());
    auto* system = dynamic_cast<zorth::system*>(made.get());
    ASSERT_NE(system, nullptr);
    system->database_enabled = false;
    ASSERT_TRUE(system->process_initialize());
    ::imaging* service = system->visual().get_imaging();
    ASSERT_NE(service, nullptr);
    EXPECT_TRUE(visual::font_department::is_created(system->visual().get_font_department()));

    smart_pointer<draw2d::dib> source;
    source.alloc(system);
    ASSERT_TRUE(source.is_set());
    // Width and height differ, so a mix-up of the two would show after loading.
    ASSERT_TRUE(source->create(3, 2));
    // The four bytes all differ, so a swapped channel would change the value read back.
    source->fill(0xFF2040C0u);
    ASSERT_TRUE(service->save_png(png.c_str(), service->dib_to_fibitmap(source.get()), true));

    smart_pointer<draw2d::dib> loaded;
    loaded.alloc(system);
    ASSERT_TRUE(service->load_dib(loaded.get(), var(png.c_str())));
    EXPECT_EQ(loaded->get_size().cx, 3);
    EXPECT_EQ(loaded->get_size().cy, 2);
    loaded->map();
    // Row 1, column 2 is the last pixel of a 3 by 2 image.
    EXPECT_EQ(loaded->pixel_row(1)[2], 0xFF2040C0u);

    system->exit_thread_wait_ms = 0;
    system->exit_session_wait_ms = 0;
    // The system object outlives its exit, so its department can still be asked what it holds.
    EXPECT_EQ(system->exit_application(), 0);
    EXPECT_EQ(system->visual().get_imaging(), nullptr);
    EXPECT_EQ(system->visual().get_font_department(), nullptr);
  }
  std::remove(png.c_str());
  visual::freeimage_stop();
  dorv::term_dorv();
}

}  // namespace
