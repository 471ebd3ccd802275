// The screen-saver library on the headless display, driven through the demo saver: the switches,
// the full-screen window over two monitors, ending on input after the grace period, a host's
// window that keeps drawing through input, and frames written out as PNG.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/scrnsave/scrnsave.h"
#include "tests/scrnsave/demo_saver.h"

namespace {

// The display is chosen once per process: before anything asks for it.
const bool headless_display = (::setenv("ZELQ_DISPLAY", "headless", 1), true);

using kind = platform::saver_mode::kind;

// The clock the saver library is given in these tests. It moves only when a test sets it, so the
// grace period does not depend on how fast the machine runs.
DWORD g_fake_now = 0;
DWORD fake_clock() { return g_fake_now; }

// Puts a program name in front, as the parser expects in argv[0], and returns the exit code. The
// call blocks until the saver ends, so a full run needs a hook that closes it or a frame limit.
int run(std::vector<const char*> argv) {
  argv.insert(argv.begin(), "saver");
  const platform::screen_saver_program program{ScreenSaverProc, ScreenSaverConfigureDialog, RegisterDialogClasses};
  return platform::run_screen_saver(static_cast<int>(argv.size()), argv.data(), program);
}

// Gives each test a fresh demo state, two monitors side by side (1920x1080, then 1280x1024 to its
// right) and the fake clock at zero. Hooks must be set in the test body, after the reset made
// here.
class ScreenSaver : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(headless_display);
    demo::reset();
    ::setenv("ZELQ_HEADLESS_MONITORS", "1920x1080+0+0,1280x1024+1920+0", 1);
    g_fake_now = 0;
    // No grace period, a tolerance of 3 pixels for mouse moves, and the fake clock. Input
    // therefore counts from the first tick unless a test sets other timing.
    platform::set_screen_saver_timing({0, 3, fake_clock});
  }
  void TearDown() override {
    ::unsetenv("ZELQ_HEADLESS_MONITORS");
    // The timing is process-wide, so it goes back to its defaults for whatever test runs next.
    platform::set_screen_saver_timing({});
  }
};

// The host window comes in as an argument rather than from the process environment, so each row
// stands alone. Help wins over a host window in the environment, and an explicit window id wins
// over it too: 0x400005 is chosen although the environment says 0x400001.
TEST(SaverCommandLine, SwitchesAsWindowsAndX11HostsWriteThem) {
  struct row {
    std::vector<const char*> args;
    const char* environment;
    kind what;
    unsigned long window;
  };
  // Window ids are read as decimal or hexadecimal: 0x2a is 42, and 4194305 is the same window as
  // 0x400001. Trailing letters, as in 12x, make the whole line bad.
  const row rows[] = {
      {{}, nullptr, kind::configure, 0},
      {{"/s"}, nullptr, kind::full_screen, 0},
      {{"-S"}, nullptr, kind::full_screen, 0},
      {{"/p", "1234"}, nullptr, kind::preview, 1234},
      {{"/L", "0x2a"}, nullptr, kind::preview, 42},
      {{"/c"}, nullptr, kind::configure, 0},
      {{"/c:77"}, nullptr, kind::configure, 77},
      {{"-C", "78"}, nullptr, kind::configure, 78},
      {{"/a"}, nullptr, kind::password, 0},
      {{"--help"}, nullptr, kind::help, 0},
      {{"-h"}, nullptr, kind::help, 0},
      {{"/?"}, "0x400001", kind::help, 0},
      {{"--version", "/s"}, nullptr, kind::version, 0},
      {{"-version"}, nullptr, kind::version, 0},
      {{"-root"}, nullptr, kind::root_window, 0},
      {{"-root"}, "0x400001", kind::host_window, 0x400001},
      {{}, "4194305", kind::host_window, 4194305},
      {{"-window-id", "0x400002"}, nullptr, kind::host_window, 0x400002},
      // xscreensaver 6 and its settings' preview write them with two dashes.
      {{"--root"}, nullptr, kind::root_window, 0},
      {{"--root"}, "0x400003", kind::host_window, 0x400003},
      {{"--window-id", "0x400004"}, nullptr, kind::host_window, 0x400004},
      {{"--window-id", "4194309", "--fps"}, nullptr, kind::host_window, 4194309},
      {{"--root", "--window-id", "0x400005"}, "0x400001", kind::host_window, 0x400005},
      {{"-root", "-fps", "-window-id", "0x400006"}, nullptr, kind::host_window, 0x400006},
      {{"--root", "--window-id"}, nullptr, kind::bad, 0},
      {{"--window-id"}, nullptr, kind::bad, 0},
      {{"--s"}, nullptr, kind::bad, 0},
      {{"/p"}, nullptr, kind::bad, 0},
      {{"/p", "12x"}, nullptr, kind::bad, 0},
      {{"-window-id"}, nullptr, kind::bad, 0},
      {{"/q"}, nullptr, kind::bad, 0},
      {{"saver.scr"}, nullptr, kind::bad, 0},
  };
  for (const row& r : rows) {
    std::vector<const char*> argv{"saver"};
    argv.insert(argv.end(), r.args.begin(), r.args.end());
    const platform::saver_mode mode =
        platform::parse_saver_command_line(static_cast<int>(argv.size()), argv.data(), r.environment);
    std::string line;
    for (const char* a : r.args) line += std::string(a) + " ";
    EXPECT_EQ(mode.what, r.what) << line;
    // The window is compared only for accepted lines; a refused one must carry an error text
    // instead.
    if (r.what != kind::bad) {
      EXPECT_EQ(mode.window, r.window) << line;
    } else {
      EXPECT_FALSE(mode.error.empty()) << line;
    }
  }
}

// Rows are stored one after another without padding. The caller keeps x and y inside the frame, as
// nothing is checked here.
std::uint32_t pixel(const platform::frame& f, int x, int y) {
  return f.pixels[static_cast<std::size_t>(y) * f.width + x];
}

// Whether the frame has anything but black inside r.
bool has_colour(const platform::frame& f, const RECT& r) {
  for (LONG y = r.top; y < r.bottom; ++y) {
    for (LONG x = r.left; x < r.right; ++x) {
      // The mask drops the top byte, because the saver's black is 0xFF000000 and would otherwise
      // count as a colour.
      if ((pixel(f, x, y) & 0xFFFFFF) != 0) return true;
    }
  }
  return false;
}

// Frames are kept in globals because on_tick is a plain function pointer, and a lambda that
// captures cannot be converted to one.
platform::frame g_frame_a;
platform::frame g_frame_b;

// Runs with no grace period, so the key at tick 9 must end the saver by itself. There is no
// fallback close in this hook.
TEST_F(ScreenSaver, FullScreenCoversBothMonitorsAndEndsOnAKey) {
  demo::the_state().on_tick = [](HWND window, unsigned tick) {
    if (tick == 4) g_frame_a = platform::headless_frame(window);
    if (tick == 8) g_frame_b = platform::headless_frame(window);
    if (tick == 9) platform::headless_input(window, platform::input_kind::key, 0, 0, 'A');
  };
  EXPECT_EQ(run({"/s"}), 0);
  const demo::state& s = demo::the_state();
  ASSERT_EQ(s.views.size(), 2u);
  EXPECT_EQ(s.views[1].left, 1920);
  EXPECT_EQ(s.views[1].bottom, 1024);
  // The key ended it at once: the tick after it finds the window gone.
  EXPECT_GE(s.ticks, 9u);
  EXPECT_LE(s.ticks, 10u);
  // The window spans both monitors: 1920 + 1280 is 3200 wide, and the taller one gives 1080.
  ASSERT_EQ(g_frame_a.width, 3200);
  ASSERT_EQ(g_frame_a.height, 1080);
  EXPECT_TRUE(has_colour(g_frame_a, RECT{0, 0, 1920, 1080}));
  EXPECT_TRUE(has_colour(g_frame_a, RECT{1920, 0, 3200, 1024}));
  // Four ticks lie between the two grabs, which moves each box by 48 pixels.
  EXPECT_NE(g_frame_a.pixels, g_frame_b.pixels);  // it moves
  EXPECT_GT(g_frame_b.presents, g_frame_a.presents);
  EXPECT_FALSE(platform::headless_cursor_shown());
  // The full-screen run hides the cursor through a show count that outlives the window. This
  // raises it again, as the host window test expects to find the cursor shown.
  ShowCursor(TRUE);
}

// The clock stays at 0 until tick 4, so the key and the button before it fall within the 1000 ms
// grace period. The first move after it only sets the reference point (100, 100).
TEST_F(ScreenSaver, InputInTheGracePeriodAndSmallMovesDoNotEndIt) {
  platform::set_screen_saver_timing({1000, 3, fake_clock});
  demo::the_state().on_tick = [](HWND window, unsigned tick) {
    using platform::input_kind;
    if (tick == 2) platform::headless_input(window, input_kind::key, 0, 0, 'A');  // in the grace period
    if (tick == 3) platform::headless_input(window, input_kind::button, 10, 10, 1);
    if (tick == 4) g_fake_now = 1000;
    if (tick == 5) platform::headless_input(window, input_kind::motion, 100, 100, 0);  // the reference
    // Both axes differ by exactly 3, which is still tolerated; 104 at tick 8 differs by 4 and ends
    // the run.
    if (tick == 6) platform::headless_input(window, input_kind::motion, 103, 97, 0);   // within 3 pixels
    if (tick == 8) platform::headless_input(window, input_kind::motion, 104, 100, 0);  // beyond them
    if (tick == 30) PostMessageW(window, WM_CLOSE, 0, 0);                                // a failing run ends
  };
  EXPECT_EQ(run({"/s"}), 0);
  EXPECT_GE(demo::the_state().ticks, 8u);
  // An upper bound of 9 tells the end by the move from the fallback close, which would leave about
  // 30 ticks.
  EXPECT_LE(demo::the_state().ticks, 9u);
  ShowCursor(TRUE);
}

TEST_F(ScreenSaver, HostWindowIsDrawnInsideAndKeepsRunningThroughInput) {
  const unsigned long host = platform::headless_native_window(320, 240);
  const std::string id = std::to_string(host);
  static unsigned long s_host;
  // Assigned apart from the declaration, since a static's initialiser runs only once and a
  // repeated test would keep the old id. The hook reads it because it cannot capture.
  s_host = host;
  demo::the_state().on_tick = [](HWND window, unsigned tick) {
    if (tick == 3) platform::headless_input(window, platform::input_kind::key, 0, 0, 'A');
    if (tick == 4) platform::headless_input(window, platform::input_kind::button, 5, 5, 1);
    if (tick == 8) {
      g_frame_a = platform::headless_frame(window);
      EXPECT_EQ(platform::native_of_window(GetParent(window)), s_host);
      PostMessageW(window, WM_CLOSE, 0, 0);
    }
  };
  EXPECT_EQ(run({"-window-id", id.c_str()}), 0);
  const demo::state& s = demo::the_state();
  // The key at tick 3 or the button at tick 4 would have stopped the count early. The close posted
  // at tick 8 is taken before another timer message, so the count is exact.
  EXPECT_EQ(s.ticks, 8u);  // input changed nothing
  ASSERT_EQ(s.views.size(), 1u);
  EXPECT_EQ(s.views[0].right, 320);
  EXPECT_EQ(s.views[0].bottom, 240);
  ASSERT_EQ(g_frame_a.width, 320);
  EXPECT_TRUE(has_colour(g_frame_a, RECT{0, 0, 320, 240}));
  EXPECT_TRUE(platform::headless_cursor_shown());
}

// Takes three roads to an embedded window: the preview switch, the environment with -root, and an
// id that names no window. The last must return an exit code instead of entering the message loop.
TEST_F(ScreenSaver, PreviewAndEnvironmentWindowAndMissingWindow) {
  const unsigned long host = platform::headless_native_window(152, 112);
  const std::string id = std::to_string(host);
  demo::the_state().on_tick = [](HWND window, unsigned tick) {
    EXPECT_TRUE(fChildPreview || GetParent(window) != nullptr);
    if (tick == 2) PostMessageW(window, WM_CLOSE, 0, 0);
  };
  EXPECT_EQ(run({"/p", id.c_str()}), 0);
  EXPECT_EQ(demo::the_state().views.at(0).right, 152);
  ::setenv("XSCREENSAVER_WINDOW", id.c_str(), 1);
  // The reset also drops the hook, so it has to be set again or the second run would have nothing
  // to close it.
  demo::reset();
  demo::the_state().on_tick = [](HWND window, unsigned tick) {
    if (tick == 2) PostMessageW(window, WM_CLOSE, 0, 0);
  };
  EXPECT_EQ(run({"-root"}), 0);
  ::unsetenv("XSCREENSAVER_WINDOW");
  EXPECT_EQ(demo::the_state().views.at(0).bottom, 112);
  // A window that is not there: a clear error, no loop.
  EXPECT_EQ(run({"-window-id", "999999"}), 2);
  // An unknown switch gives the same exit code as a missing window, while the password switch is
  // accepted and ends with 0.
  EXPECT_EQ(run({"/x"}), 2);
  EXPECT_EQ(run({"/a"}), 0);
}

TEST_F(ScreenSaver, HeadlessRunWritesItsLastFrameAsPng) {
  const std::string png = ::testing::TempDir() + "saver_frame.png";
  // Removes a file left by an earlier run, which would otherwise pass the checks below.
  std::remove(png.c_str());
  ::setenv("ZELQ_HEADLESS_FRAMES", "3", 1);
  ::setenv("ZELQ_HEADLESS_PNG", png.c_str(), 1);
  // The frame limit ends this run, as no hook is set. The code is kept and checked later, so both
  // variables are cleared before an assertion can leave the test.
  const int code = run({"/s"});
  ::unsetenv("ZELQ_HEADLESS_FRAMES");
  ::unsetenv("ZELQ_HEADLESS_PNG");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(demo::the_state().paints, 3u);
  FILE* f = std::fopen(png.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  unsigned char head[8] = {};
  EXPECT_EQ(std::fread(head, 1, 8, f), 8u);
  std::fclose(f);
  // A PNG signature has the letters PNG from its second byte on; index 0 holds a non-text byte.
  EXPECT_EQ(head[1], 'P');
  EXPECT_EQ(head[2], 'N');
  ShowCursor(TRUE);
}

}  // namespace
