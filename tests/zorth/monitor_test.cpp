// Monitors as the second layer lists them: enumeration order, the primary monitor, work areas,
// and a session's choice of the best monitor for a rectangle.
#include <gtest/gtest.h>

#include <cstdlib>

#include "zorth/dorv.h"
#include "zorth/session.h"
#include "zorth/simple_app.h"

namespace {

class listing_app : virtual public zorth::simple_app {};

TEST(ZorthMonitors, TheListFollowsTheDisplaysOrderAndFindsThePrimary) {
  ::setenv("ZELQ_DISPLAY", "headless", 0);
  ::setenv("ZELQ_HEADLESS_MONITORS", "1280x1024+1920+0,1920x1080+0+0", 1);
  ASSERT_TRUE(dorv::init_dorv());
  {
    smart_pointer<listing_app> app(adopt_new(new listing_app()));
    // Before the first refresh nothing is listed.
    EXPECT_EQ(app->get_monitor_count(), 0);
    RECT untouched{1, 2, 3, 4};
    EXPECT_EQ(app->get_main_monitor(&untouched), 0);
    EXPECT_EQ(untouched.left, 1);
    EXPECT_FALSE(app->get_monitor_rect(0, &untouched));
    app->refresh_monitors();
    app->refresh_monitors();
    ASSERT_EQ(app->get_monitor_count(), 2);
    ASSERT_EQ(app->m_monitor_handles.size(), 2u);
    RECT r{};
    ASSERT_TRUE(app->get_monitor_rect(0, &r));
    EXPECT_EQ(r.left, 1920);
    EXPECT_EQ(r.right, 3200);
    EXPECT_EQ(app->m_monitor_info[0].cbSize, 40u);
    // The primary monitor is the one holding (0, 0), listed second here.
    EXPECT_EQ(app->get_main_monitor(&r), 1);
    EXPECT_EQ(r.right, 1920);
    EXPECT_EQ(app->get_main_work_area(&r), 1);
    EXPECT_TRUE(app->get_work_area_rect(0, &r));
    EXPECT_FALSE(app->get_work_area_rect(2, &r));
    EXPECT_FALSE(app->get_monitor_rect(-1, &r));

    // A session answers from the system's lists by default.
    smart_pointer<zorth::session> session(adopt_new(new zorth::session(app.get())));
    EXPECT_TRUE(session->use_system_monitors);
    EXPECT_EQ(session->get_monitor_count(), 2);
    const RECT on_second{1900, 10, 2300, 210};  // 20 px on the primary, 380 on the other
    EXPECT_EQ(session->get_best_monitor(&r, &on_second), 0);
    EXPECT_EQ(r.left, 1920);
    EXPECT_EQ(session->get_main_monitor(nullptr), 1);
    EXPECT_TRUE(session->set_main_monitor(0));
    EXPECT_EQ(session->get_main_monitor(&r), 0);
    EXPECT_FALSE(session->set_main_monitor(2));
    EXPECT_TRUE(session->set_main_monitor(-1));
  }
  dorv::term_dorv();
  ::unsetenv("ZELQ_HEADLESS_MONITORS");
}

struct own_lists : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(dorv::init_dorv());
    app = adopt_new(new listing_app());
    session = adopt_new(new zorth::session(app.get()));
    session->use_system_monitors = false;
  }
  void TearDown() override {
    session.release();
    app.release();
    dorv::term_dorv();
  }
  smart_pointer<listing_app> app;
  smart_pointer<zorth::session> session;
};

TEST_F(own_lists, WithoutMonitorsEveryQueryFallsBackToNone) {
  RECT r{7, 7, 7, 7};
  EXPECT_EQ(session->get_monitor_count(), 0);
  EXPECT_EQ(session->get_main_monitor(&r), -1);
  const RECT any{0, 0, 10, 10};
  EXPECT_EQ(session->get_best_monitor(&r, &any), -1);
  EXPECT_EQ(r.left, 7);
}

TEST_F(own_lists, TheLargerOverlapWinsAndATieKeepsTheEarlierMonitor) {
  session->monitor_rects = {::rect(0, 0, 1000, 1000), ::rect(1000, 0, 2000, 1000)};
  const struct {
    RECT window;
    int32 best;
  } cases[] = {
      {{700, 0, 1400, 200}, 1},    // 300 x 200 on the first, 400 x 200 on the second
      {{800, 0, 1200, 200}, 0},    // equal parts: the first stays
      {{1500, 10, 1600, 20}, 1},   // wholly inside the second
  };
  for (const auto& c : cases) {
    RECT out{};
    EXPECT_EQ(session->get_best_monitor(&out, &c.window), c.best) << c.window.left;
    EXPECT_EQ(session->get_best_monitor(nullptr, &c.window), c.best);
  }
  // An all-zero rectangle stands for the cursor position.
  session->cursor_position = POINT{1500, 5};
  const RECT none{0, 0, 0, 0};
  EXPECT_EQ(session->get_best_monitor(nullptr, &none), 1);
}

TEST_F(own_lists, OverlapAreasBeyondThirtyTwoBitsStillCompare) {
  // 50000 x 50000 on the first (beyond 2^31), 10000 x 60000 on the second.
  session->monitor_rects = {::rect(0, 0, 50000, 50000), ::rect(50000, 0, 60000, 60000)};
  const RECT window{0, 0, 60000, 60000};
  EXPECT_EQ(session->get_best_monitor(nullptr, &window), 0);
}

}  // namespace

namespace {

// Run by monitors_xvfb.sh on an X server whose two monitors were set with xrandr --setmonitor:
// "right" 1080x1200+1920+0 first, then "left" 1920x1080+0+0.
TEST(ZorthMonitorsX11, TheListFollowsXRandRAndThePrimaryHoldsTheOrigin) {
  if (std::getenv("ZORTH_XVFB_MONITORS") == nullptr) GTEST_SKIP() << "run by monitors_xvfb.sh";
  ASSERT_TRUE(dorv::init_dorv());
  {
    smart_pointer<listing_app> app(adopt_new(new listing_app()));
    app->refresh_monitors();
    ASSERT_EQ(app->get_monitor_count(), 2);
    RECT r{};
    ASSERT_TRUE(app->get_monitor_rect(0, &r));
    EXPECT_EQ(r.left, 1920);
    EXPECT_EQ(r.right, 3000);
    EXPECT_EQ(r.bottom, 1200);
    ASSERT_TRUE(app->get_monitor_rect(1, &r));
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 1920);
    EXPECT_EQ(app->get_main_monitor(&r), 1);
    EXPECT_EQ(r.bottom, 1080);
    smart_pointer<zorth::session> session(adopt_new(new zorth::session(app.get())));
    const RECT mostly_left{1000, 100, 2000, 300};
    EXPECT_EQ(session->get_best_monitor(nullptr, &mostly_left), 1);
    const RECT mostly_right{1800, 100, 2900, 300};
    EXPECT_EQ(session->get_best_monitor(nullptr, &mostly_right), 0);
  }
  dorv::term_dorv();
}

}  // namespace
