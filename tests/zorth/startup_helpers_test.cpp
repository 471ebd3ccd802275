// The second layer's start-up pieces: the simple application's main and its outcome, the
// progress box, the primary monitor, a thread object's main on a thread of its own.
#include <gtest/gtest.h>

#include <atomic>

#include "multithreading/thread.h"
#include "platform/gdiplus/gdiplus.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_sync.h"
#include "platform/kernel/kernel_thread.h"
#include "zorth/dorv.h"
#include "zorth/simple_app.h"
#include "zorth/startup_helpers.h"

namespace {

struct scripted_app : virtual zorth::simple_app {
  int32 pre_answer = 0;
  bool intro_answer = true;
  int32 code_in_intro = 0;
  bool intro_ran = false;
  int32 simple_pre_run() override { return pre_answer; }
  int32 application_pre_run() override { return 0; }
  bool intro() override {
    intro_ran = true;
    if (code_in_intro != 0) set_exit_code(code_in_intro);
    return intro_answer;
  }
};

TEST(ZorthSimpleApp, MainEndsWithTheFirstFailingStepsCode) {
  ASSERT_TRUE(dorv::init_dorv());
  const struct {
    int32 pre_answer;
    bool intro_answer;
    int32 code_in_intro;
    int32 result;
    bool intro_ran;
  } cases[] = {
      {5, true, 0, 5, false},   // the hook's answer ends main before anything else
      {0, false, 0, -1, true},  // a failed intro without a code
      {0, false, 2, 2, true},   // a failed intro keeps the code it set
  };
  for (const auto& c : cases) {
    smart_pointer<scripted_app> app(adopt_new(new scripted_app()));
    app->pre_answer = c.pre_answer;
    app->intro_answer = c.intro_answer;
    app->code_in_intro = c.code_in_intro;
    EXPECT_EQ(app->main(), c.result) << c.pre_answer << c.intro_answer << c.code_in_intro;
    EXPECT_EQ(app->intro_ran, c.intro_ran);
  }
  dorv::term_dorv();
}

TEST(ZorthProgressBox, TheBandIsCentredAndInsetWhenThereIsRoom) {
  const struct {
    RECT r;
    RECT box;
  } cases[] = {
      {{0, 0, 400, 100}, {49, 34, 351, 66}},
      {{0, 0, 80, 20}, {0, 0, 80, 20}},
      {{10, 20, 108, 53}, {59, 20, 59, 52}},  // 33 high: the 32-pixel band; 98 wide: inset to nothing
  };
  for (const auto& c : cases) {
    const RECT box = zorth::progress_box_rect(c.r);
    EXPECT_EQ(box.left, c.box.left);
    EXPECT_EQ(box.top, c.box.top);
    EXPECT_EQ(box.right, c.box.right);
    EXPECT_EQ(box.bottom, c.box.bottom);
  }
  const RECT box{49, 34, 351, 66};
  EXPECT_EQ(zorth::progress_cell_left(box, 0), 49);
  EXPECT_EQ(zorth::progress_cell_left(box, 1000), 49 + 484 % 302);
  // The product wraps at 32 bits before the division.
  EXPECT_EQ(zorth::progress_cell_left(box, 0x10000000u), 49 + static_cast<int32>((0x10000000u * 484u) / 1000u % 302u));
  const RECT flat{59, 20, 59, 53};
  EXPECT_EQ(zorth::progress_cell_left(flat, 12345), 59);
}

TEST(ZorthDibSection, AWidthOfThreeHasAStrideOfTwelveAndItsFirstRowIsTheTopOne) {
  uint32* pixels = nullptr;
  int stride = -1;
  HBITMAP section = create_dib_section_32bpp(&pixels, &stride, 3, 2);
  ASSERT_NE(section, nullptr);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(stride, 12);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, section);
  // A point at the top left lands at the start of the bits, one at the bottom right at their end.
  SetPixelV(dc, 0, 0, 0x0000FF);  // red: the lowest byte of a colour value
  SetPixelV(dc, 2, 1, 0xFF0000);  // blue
  EXPECT_EQ(pixels[0] & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(pixels[stride / 4 + 2] & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(pixels[2] & 0xFFFFFF, 0u);
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(section);
  // A size the system refuses gives no section and leaves the stride as it was.
  int untouched = -1;
  EXPECT_EQ(create_dib_section_32bpp(&pixels, &untouched, 0, 0), nullptr);
  EXPECT_EQ(untouched, -1);
}

TEST(ZorthProgressBox, TheBoxIsDrawnWithTheCellUnlessTheTextSaysNot) {
  // GDI+ stays up for the process: its shutdown resets the text layer's caches under objects
  // that other tests still hold.
  uint32* pixels = nullptr;
  int stride = 0;
  HBITMAP section = create_dib_section_32bpp(&pixels, &stride, 400, 100);
  ASSERT_NE(section, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, section);
  const auto green_in_band = [&] {
    int green = 0;
    for (int x = 49; x < 351; ++x) {
      const uint32 p = pixels[60 * (stride / 4) + x];
      if (((p >> 8) & 0xFF) > ((p >> 16) & 0xFF) + 20) ++green;
    }
    return green;
  };
  zorth::draw_progress_box(dc, RECT{0, 0, 400, 100}, "");
  EXPECT_GT(green_in_band(), 0);
  EXPECT_EQ(pixels[10 * (stride / 4) + 10], 0u);  // outside the box: untouched
  EXPECT_NE(pixels[60 * (stride / 4) + 340], 0u);
  for (int i = 0; i < 400 * 100; ++i) pixels[i] = 0;
  zorth::draw_progress_box(dc, RECT{0, 0, 400, 100}, "***Saving");
  EXPECT_EQ(green_in_band(), 0);
  EXPECT_NE(pixels[60 * (stride / 4) + 340], 0u);
  // A box without width draws without the cell.
  zorth::draw_progress_box(dc, RECT{10, 20, 108, 53}, "x");
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(section);
}

TEST(ZorthStartupHelpers, ThePrimaryMonitorHoldsTheOrigin) {
  ::setenv("ZELQ_DISPLAY", "headless", 0);
  RECT r{};
  ASSERT_TRUE(zorth::get_primary_monitor_rect(&r));
  EXPECT_LE(r.left, 0);
  EXPECT_LE(r.top, 0);
  EXPECT_GT(r.right, 0);
  EXPECT_EQ(zorth::get_primary_monitor(), MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
  EXPECT_EQ(zorth::get_window_monitor(nullptr), zorth::get_primary_monitor());
}

struct counting_thread : ::thread {
  std::atomic<int> runs{0};
  int32 main() override {
    ++runs;
    return 7;
  }
};

TEST(ZorthStartupHelpers, AThreadObjectsMainRunsOnAThreadOfItsOwn) {
  ASSERT_TRUE(dorv::init_dorv());
  {
    smart_pointer<counting_thread> target(adopt_new(new counting_thread()));
    HANDLE started = zorth::start_thread_main(target.get());
    ASSERT_NE(started, nullptr);
    EXPECT_EQ(WaitForSingleObject(started, 20000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(started, &code));
    EXPECT_EQ(code, 7u);
    EXPECT_EQ(target->runs.load(), 1);
    CloseHandle(started);
    EXPECT_EQ(zorth::start_thread_main(nullptr), nullptr);
    int value = 0;
    EXPECT_THROW(zorth::trace_message(&value, nullptr), invalid_argument_exception);
    EXPECT_THROW(zorth::trace_signal(nullptr, &value), invalid_argument_exception);
    MSG message{};
    EXPECT_NO_THROW(zorth::trace_message(&value, &message));
  }
  dorv::term_dorv();
}

}  // namespace
