// The saver itself on a private Xvfb, one monitor of 1920 × 1080 and two side by side: the
// processor time per frame of the saver and of the X server (nanoseconds the scheduler counted
// for their threads), beside one frame's memcpy, with the ticks paced as the saver's loop runs
// them or following one another at once; the start until the first frame is presented, in
// steps (window, application, views, first frame), and how long the folders no character
// needed yet then took to decode in the background. Each runs in a child process that never
// touched the headless display. Then the saver itself on the headless display: CPU per frame
// (every character updated, the back buffer repainted where the picture changed and
// presented) with 20 characters on 1920 × 1080, beside a plain cairo program drawing and
// presenting the same sprites at the same places; the start-up until the first frame;
// resident memory. And the saver program as a user runs it, on one monitor and on two, beside an
// xscreensaver hack: CPU per frame (frames counted from the X server's damage reports), frames
// per second, and resident memory after 10 s and after a minute.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "draw2d/dib.h"
#include "platform/user/user.h"
#include "platform/user/window.h"
#include "skiplets/app.h"
#include "skiplets/character.h"
#include "skiplets/view.h"

namespace {

const bool headless = (::setenv("ZELQ_DISPLAY", "headless", 1), ::setenv("ZELQ_HEADLESS_MONITORS", "1920x1080+0+0", 1), true);

double cpu_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

struct cairo_peer;
cairo_peer* g_peer = nullptr;
void peer_frame(cairo_peer& peer, HDC dc);

// Paints go the saver's way (BeginPaint, the frame, the transfer); the peer draws instead while
// g_peer is set.
LRESULT bench_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message != WM_PAINT) return DefWindowProcW(window, message, w, l);
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(window, &paint);
  if (g_peer != nullptr) {
    peer_frame(*g_peer, dc);
  } else if (g_app != nullptr) {
    g_app->on_paint(dc, paint.rcPaint);
  }
  EndPaint(window, &paint);
  return 0;
}

void present(HWND window) { RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); }

HWND make_window() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = bench_procedure;
  wc.lpszClassName = u"saver_bench";
  RegisterClassExW(&wc);
  return CreateWindowExW(0, u"saver_bench", u"bench", WS_POPUP | WS_VISIBLE, 0, 0, 1920, 1080, nullptr, nullptr, nullptr,
                         nullptr);
}

// The same sprites at the places the saver's characters hold, blended by cairo and presented
// to the same window.
struct cairo_peer {
  explicit cairo_peer(app& a) {
    buffer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1920, 1080);
    for (int v = 0; v < a.views.get_count(); ++v) {
      view* w = a.views.element_at(v).get();
      for (int i = 0; i < w->characters.get_count(); ++i) {
        character* c = w->characters.element_at(i).get();
        if (c->frames == nullptr || c->frames->get_count() == 0) continue;
        draw2d::dib* d = c->frames->element_at(0).get();
        const ::size s = d->get_size();
        // The saver keeps frames cropped to their pixels that are not clear: drawn where they lie.
        const app::frame_geometry g = a.geometry_of(d);
        cairo_surface_t* image = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(d->get_data()),
                                                                     CAIRO_FORMAT_ARGB32, s.cx, s.cy, d->m_scan);
        sprites.push_back({image, c->x, c->y, c->step, c->slope, c->intercept, static_cast<float>(g.left),
                           static_cast<float>(g.top)});
      }
    }
  }
  ~cairo_peer() {
    for (auto& s : sprites) cairo_surface_destroy(s.image);
    cairo_surface_destroy(buffer);
  }
  void frame(HDC dc) {
    cairo_t* cr = cairo_create(buffer);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    for (auto& s : sprites) {
      s.x += s.step;
      if (s.x < -300) s.x = 1920;
      s.y = s.slope * s.x + s.intercept;
      cairo_set_source_surface(cr, s.image, static_cast<int>(s.x) + s.left, static_cast<int>(s.y) + s.top);
      cairo_paint(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(buffer);
    if (section == nullptr) {
      memory_dc = CreateCompatibleDC(nullptr);
      section = create_dib_section_32bpp(&bits, &stride, 1920, 1080);
      SelectObject(memory_dc, section);
    }
    copy_pixels32(1920, 1080, bits, stride, cairo_image_surface_get_data(buffer), cairo_image_surface_get_stride(buffer));
    BitBlt(dc, 0, 0, 1920, 1080, memory_dc, 0, 0, SRCCOPY);
  }
  friend void peer_frame(cairo_peer& peer, HDC dc) { peer.frame(dc); }
  struct sprite {
    cairo_surface_t* image;
    float x, y, step, slope, intercept, left, top;
  };
  cairo_surface_t* buffer;
  std::vector<sprite> sprites;
  HDC memory_dc = nullptr;
  HBITMAP section = nullptr;
  uint32* bits = nullptr;
  int stride = 0;
};

// ---- under Xvfb ----

// Processor seconds every thread of a process has run, from the scheduler's nanosecond counts
// (/proc/<pid>/task/<tid>/schedstat); the tick counts of /proc/<pid>/stat when those are missing.
double proc_cpu_seconds_ticks(pid_t pid);
double proc_cpu_seconds(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* folder = ::opendir(tasks.c_str());
  if (folder == nullptr) return proc_cpu_seconds_ticks(pid);
  unsigned long long total = 0;
  bool any = false;
  while (const dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream f(tasks + "/" + entry->d_name + "/schedstat");
    unsigned long long ran = 0;
    if (f >> ran) total += ran, any = true;
  }
  ::closedir(folder);
  return any ? static_cast<double>(total) * 1e-9 : proc_cpu_seconds_ticks(pid);
}

double proc_cpu_seconds_ticks(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(f, line);
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream in(line.substr(close + 2));
  std::string field;
  for (int i = 3; i <= 13; ++i) in >> field;  // state ... cmajflt
  unsigned long user = 0, system = 0;
  in >> user >> system;
  return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

pid_t spawn(const std::vector<std::string>& args, bool quiet) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), ::environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

bool run_to_end(const std::vector<std::string>& args) {
  const pid_t pid = spawn(args, true);
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A private X server of width × 1080 with one monitor per 1920 pixels; DISPLAY points at it.
// Answers the server's process, or -1 when it does not come up.
pid_t start_private_xvfb(int monitors) {
  int number = 100 + static_cast<int>(::getpid() * 7 % 800);
  while (::access(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), F_OK) == 0 ||
         ::access(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), F_OK) == 0)
    ++number;
  const std::string display = ":" + std::to_string(number);
  const pid_t server = spawn({"Xvfb", display, "-screen", "0", std::to_string(1920 * monitors) + "x1080x24", "-nolisten",
                              "tcp", "-noreset"}, true);
  if (server <= 0) return -1;
  ::setenv("DISPLAY", display.c_str(), 1);
  bool up = false;
  for (int i = 0; i < 200 && !up; ++i) {
    up = run_to_end({"xdpyinfo"});
    if (!up) ::usleep(50'000);
  }
  if (up && monitors == 2) {
    up = run_to_end({"xrandr", "--setmonitor", "left", "1920/508x1080/286+0+0", "none"}) &&
         run_to_end({"xrandr", "--setmonitor", "right", "1920/508x1080/286+1920+0", "none"});
  }
  if (!up) {
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    return -1;
  }
  return server;
}

// Runs f in a forked child and answers what it answered (a value-initialised T when the child
// gave nothing back).
template <class T, class F>
T in_child(F f) {
  T result{};
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return result;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    const T r = f();
    if (::write(fds[1], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) ::_exit(1);
    ::_exit(0);
  }
  ::close(fds[1]);
  if (child > 0 && ::read(fds[0], &result, sizeof result) != static_cast<ssize_t>(sizeof result)) result = T{};
  ::close(fds[0]);
  if (child > 0) ::waitpid(child, nullptr, 0);
  return result;
}

struct xvfb_result {
  int ok;
  double saver_ms, server_ms, wall_ms, memcpy_ms, startup_ms;
  double window_ms, app_ms, views_ms, first_frame_ms, rest_ms;
};

constexpr int xvfb_frames = 1500;

// In the child: an X server of its own, the saver's window over every monitor, ticks.
xvfb_result xvfb_child(int monitors, bool paced) {
  xvfb_result result{};
  const int width = 1920 * monitors, height = 1080;
  ::unsetenv("ZELQ_DISPLAY");
  ::unsetenv("ZELQ_HEADLESS_MONITORS");
  ::setenv("ZELQ_AUDIO", "null", 1);
  const pid_t server = start_private_xvfb(monitors);
  if (server > 0) {
    const auto t0 = std::chrono::steady_clock::now();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = bench_procedure;
    wc.lpszClassName = u"saver_bench_x";
    RegisterClassExW(&wc);
    HWND window = CreateWindowExW(0, u"saver_bench_x", u"bench", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr,
                                  nullptr, nullptr, nullptr);
    // The start's timeline: the window, the application (archive, frames, catalogue, music),
    // the views, the first frame.
    auto since = [](std::chrono::steady_clock::time_point t) {
      return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
    };
    result.window_ms = since(t0);
    auto t1 = std::chrono::steady_clock::now();
    create_app();
    result.app_ms = since(t1);
    t1 = std::chrono::steady_clock::now();
    g_app->on_create(window);
    result.views_ms = since(t1);
    t1 = std::chrono::steady_clock::now();
    g_app->on_tick(window);
    platform::pump_display();
    result.first_frame_ms = since(t1);
    result.startup_ms = since(t0);
    // The folders no character showed yet decode in the background after the first frame; the
    // frames are timed once that is over.
    t1 = std::chrono::steady_clock::now();
    g_app->wait_for_frames();
    result.rest_ms = since(t1);
    // What the saver's loop does each round: the tick, the display's events read (and what the
    // tick queued for the server sent); paced, then a wait as for the next tick, shortened to a
    // few milliseconds (processor time is what is counted), and the events that came meanwhile.
    // Unpaced, the ticks follow one another at once and the server runs when it gets the core.
    auto round = [&] {
      g_app->on_tick(window);
      platform::pump_display();
      if (paced) {
        platform::wait_for_work(3);
        platform::pump_display();
      }
    };
    for (int i = 0; i < 30; ++i) round();
    const double saver0 = proc_cpu_seconds(::getpid()), server0 = proc_cpu_seconds(server);
    const auto w0 = std::chrono::steady_clock::now();
    for (int i = 0; i < xvfb_frames; ++i) round();
    result.wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - w0).count() /
                     xvfb_frames;
    result.saver_ms = 1000 * (proc_cpu_seconds(::getpid()) - saver0) / xvfb_frames;
    result.server_ms = 1000 * (proc_cpu_seconds(server) - server0) / xvfb_frames;
    // One monitor's frame copied as a whole: the floor a frame's own work is set against.
    std::vector<uint32> from(1920u * 1080u, 0x01020304u), to(1920u * 1080u);
    const double c0 = cpu_seconds();
    for (int i = 0; i < 200; ++i) {
      std::memcpy(to.data(), from.data(), to.size() * 4);
      benchmark::DoNotOptimize(to.data());
    }
    result.memcpy_ms = 1000 * (cpu_seconds() - c0) / 200;
    result.ok = 1;
    delete_app();
    DestroyWindow(window);
  }
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
  return result;
}

void saver_xvfb(benchmark::State& state) {
  const int monitors = static_cast<int>(state.range(0));
  const bool paced = state.range(1) != 0;
  if (::access("/usr/bin/Xvfb", X_OK) != 0) {
    state.SkipWithError("Xvfb is not installed");
    return;
  }
  xvfb_result result{};
  for (auto _ : state) result = in_child<xvfb_result>([&] { return xvfb_child(monitors, paced); });
  if (!result.ok) {
    state.SkipWithError("the saver did not run under Xvfb");
    return;
  }
  state.counters["ms_per_frame"] = result.saver_ms;
  state.counters["server_ms_per_frame"] = result.server_ms;
  state.counters["wall_ms_per_frame"] = result.wall_ms;
  state.counters["memcpy_1080p_ms"] = result.memcpy_ms;
  state.counters["ratio_vs_memcpy"] = result.memcpy_ms > 0 ? result.saver_ms / result.memcpy_ms : 0;
  state.counters["startup_ms"] = result.startup_ms;
  state.counters["start_window_ms"] = result.window_ms;
  state.counters["start_app_ms"] = result.app_ms;
  state.counters["start_views_ms"] = result.views_ms;
  state.counters["start_first_frame_ms"] = result.first_frame_ms;
  state.counters["start_rest_of_frames_ms"] = result.rest_ms;
}
// Registered before the headless row, so the children fork from a process with no display yet.
BENCHMARK(saver_xvfb)
    ->ArgNames({"monitors", "paced"})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// What /proc/<pid>/status says of a process's resident memory, in KiB.
struct resident {
  long total = 0, anon = 0, file = 0, shmem = 0;
};
resident resident_of(pid_t pid) {
  resident r;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  auto field = [&line](const char* name, long& out) {
    if (line.rfind(name, 0) == 0) out = std::atol(line.c_str() + std::strlen(name));
  };
  while (std::getline(status, line)) {
    field("VmRSS:", r.total);
    field("RssAnon:", r.anon);
    field("RssFile:", r.file);
    field("RssShmem:", r.shmem);
  }
  return r;
}

// Frames counted from outside, as the X server sees them: its damage reports on the window a
// program draws into, one frame being a burst of reports less than 5 ms apart.
struct frame_counter {
  Display* display = nullptr;
  Damage damage = 0;
  int event_base = 0;
  long frames = 0;
  std::chrono::steady_clock::time_point last{};
  ~frame_counter() {
    if (display == nullptr) return;
    if (damage != 0) XDamageDestroy(display, damage);
    XCloseDisplay(display);
  }
  bool open() {
    // A window that went before its damage record takes the record with it: no error is fatal.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    display = XOpenDisplay(nullptr);
    int error_base = 0;
    return display != nullptr && XDamageQueryExtension(display, &event_base, &error_base);
  }
  // The full-screen window a saver maps over the root (override-redirect, viewable).
  Window saver_window() {
    Window root_back = 0, parent = 0, *children = nullptr, found = 0;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root_back, &parent, &children, &count) == 0) return 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
      XWindowAttributes a{};
      if (XGetWindowAttributes(display, children[i], &a) && a.override_redirect && a.map_state == IsViewable && a.width >= 1920)
        found = children[i];
    }
    if (children != nullptr) XFree(children);
    return found;
  }
  void watch(Window window) {
    damage = XDamageCreate(display, window, XDamageReportRawRectangles);
    XSync(display, False);
  }
  // Reads reports until the deadline.
  void count_until(std::chrono::steady_clock::time_point deadline) {
    const int fd = ConnectionNumber(display);
    for (;;) {
      while (XPending(display) > 0) {
        XEvent e;
        XNextEvent(display, &e);
        if (e.type != event_base + XDamageNotify) continue;
        const auto now = std::chrono::steady_clock::now();
        if (now - last > std::chrono::milliseconds(5)) ++frames;
        last = now;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return;
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 100)));
    }
  }
};

// One program run as a user runs it on the private server: its CPU (every thread) and the X
// server's over the measured seconds, the frames it put, and its resident memory after 10 s
// and at the end.
struct program_run {
  double cpu_s = 0, server_cpu_s = 0, seconds = 0;
  long frames = 0;
  resident at_10s, at_end;
};

int env_seconds(const char* name, int fallback) {
  const char* text = std::getenv(name);
  const int value = text != nullptr ? std::atoi(text) : 0;
  return value > 0 ? value : fallback;
}

program_run run_program(const std::vector<std::string>& args, bool root_window, pid_t server, int measured_s, int total_s) {
  program_run run;
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = spawn(args, true);
  if (pid <= 0) return run;
  auto at = [&](int seconds) { return t0 + std::chrono::seconds(seconds); };
  auto counter_holder = std::make_unique<frame_counter>();
  frame_counter& counter = *counter_holder;
  if (counter.open()) {
    // Start-up and its decoding are over before the measured stretch.
    Window window = 0;
    while (std::chrono::steady_clock::now() < at(5)) {
      if (window == 0) window = root_window ? DefaultRootWindow(counter.display) : counter.saver_window();
      ::usleep(50'000);
    }
    if (window == 0) window = root_window ? DefaultRootWindow(counter.display) : counter.saver_window();
    if (window != 0) {
      counter.watch(window);
      const double cpu0 = proc_cpu_seconds(pid), server0 = proc_cpu_seconds(server);
      const auto m0 = std::chrono::steady_clock::now();
      const int end_s = 5 + measured_s;
      if (end_s > 10) {
        counter.count_until(at(10));
        run.at_10s = resident_of(pid);
      }
      counter.count_until(at(end_s));
      run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m0).count();
      run.cpu_s = proc_cpu_seconds(pid) - cpu0;
      run.server_cpu_s = proc_cpu_seconds(server) - server0;
      run.frames = counter.frames;
      if (end_s <= 10) {
        std::this_thread::sleep_until(at(10));
        run.at_10s = resident_of(pid);
      }
    }
  }
  counter_holder.reset();
  std::this_thread::sleep_until(at(std::max(total_s, 10)));
  run.at_end = resident_of(pid);
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  return run;
}

// The saver program itself (/s) as a user runs it, on one monitor and on two (a 3840 x 1080
// screen split in two with xrandr), beside xscreensaver's fuzzyflakes hack (-root) on the same
// server: CPU per frame of every thread (and the X server's), frames per second, resident memory
// after 10 s and after SAVER_BENCH_RESIDENT_SECONDS (60), split into private memory, mapped files
// and the X shared memory. SAVER_BENCH_SECONDS (20) is the measured stretch, from 5 s on;
// SAVER_BENCH_PROGRAM runs another build of the saver in its place.
void saver_program(benchmark::State& state) {
  const int monitors = static_cast<int>(state.range(0));
  if (::access("/usr/bin/Xvfb", X_OK) != 0) {
    state.SkipWithError("Xvfb is not installed");
    return;
  }
  const int measured_s = env_seconds("SAVER_BENCH_SECONDS", 20);
  const int total_s = std::max(env_seconds("SAVER_BENCH_RESIDENT_SECONDS", 60), 5 + measured_s);
  struct both {
    program_run saver, peer;
  } result{};
  for (auto _ : state) {
    // In a child, whose environment names the private server: this process keeps its display.
    result = in_child<both>([&] {
      both r{};
      const pid_t server = start_private_xvfb(monitors);
      if (server <= 0) return r;
      char home[] = "/tmp/saver-bench-XXXXXX";
      if (::mkdtemp(home) != nullptr) {
        // The defaults, whatever this user has chosen; the null sound device keeps the song's time.
        ::setenv("XDG_CONFIG_HOME", home, 1);
        ::setenv("ZELQ_AUDIO", "null", 1);
        ::unsetenv("ZELQ_DISPLAY");
        ::unsetenv("ZELQ_HEADLESS_MONITORS");
        // SAVER_BENCH_PROGRAM names another build of the saver (an older one, to compare with).
        const char* program = std::getenv("SAVER_BENCH_PROGRAM");
        r.saver = run_program({program != nullptr && *program != 0 ? program : SKIPLETS_PROGRAM, "/s"}, false, server,
                              measured_s, total_s);
        const char* hack = "/usr/libexec/xscreensaver/fuzzyflakes";
        if (::access(hack, X_OK) == 0) r.peer = run_program({hack, "-root"}, true, server, measured_s, total_s);
        run_to_end({"rm", "-rf", home});
      }
      ::kill(server, SIGTERM);
      ::waitpid(server, nullptr, 0);
      return r;
    });
  }
  const program_run& saver = result.saver;
  const program_run& peer = result.peer;
  if (saver.frames == 0 || saver.at_end.total == 0) {
    state.SkipWithError("the saver did not run under Xvfb");
    return;
  }
  auto mib = [](long kib) { return static_cast<double>(kib) / 1024; };
  const double saver_ms = 1000 * saver.cpu_s / static_cast<double>(saver.frames);
  state.counters["cpu_ms_per_frame"] = saver_ms;
  state.counters["server_ms_per_frame"] = 1000 * saver.server_cpu_s / static_cast<double>(saver.frames);
  state.counters["fps"] = static_cast<double>(saver.frames) / saver.seconds;
  state.counters["resident_10s_MiB"] = mib(saver.at_10s.total);
  state.counters["resident_MiB"] = mib(saver.at_end.total);
  state.counters["private_MiB"] = mib(saver.at_end.anon);
  state.counters["files_MiB"] = mib(saver.at_end.file);
  state.counters["x_shared_MiB"] = mib(saver.at_end.shmem);
  state.counters["resident_seconds"] = total_s;
  if (peer.frames > 0 && peer.at_end.total > 0) {
    const double peer_ms = 1000 * peer.cpu_s / static_cast<double>(peer.frames);
    state.counters["fuzzyflakes_cpu_ms_per_frame"] = peer_ms;
    state.counters["fuzzyflakes_server_ms_per_frame"] = 1000 * peer.server_cpu_s / static_cast<double>(peer.frames);
    state.counters["fuzzyflakes_fps"] = static_cast<double>(peer.frames) / peer.seconds;
    state.counters["fuzzyflakes_resident_MiB"] = mib(peer.at_end.total);
    state.counters["cpu_ratio_vs_fuzzyflakes"] = saver_ms / peer_ms;
    state.counters["resident_ratio_vs_fuzzyflakes"] =
        static_cast<double>(saver.at_end.total) / static_cast<double>(peer.at_end.total);
  }
}
BENCHMARK(saver_program)->ArgNames({"monitors"})->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);

void saver_frame(benchmark::State& state) {
  if (!headless) return;
  HWND window = make_window();
  const long rss_before = resident_kib();
  const auto t0 = std::chrono::steady_clock::now();
  create_app();
  g_app->on_create(window);
  g_app->on_tick(window);
  const double startup_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  g_app->wait_for_frames();
  int characters = 0;
  for (int v = 0; v < g_app->views.get_count(); ++v) characters += g_app->views.element_at(v)->characters.get_count();
  cairo_peer peer(*g_app);
  double ours_cpu = 0, peer_cpu = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    const double a = cpu_seconds();
    // What the saver's timer does: the frame moves on and what changed is presented.
    g_app->on_tick(window);
    const double b = cpu_seconds();
    state.PauseTiming();
    g_peer = &peer;
    present(window);
    g_peer = nullptr;
    peer_cpu += cpu_seconds() - b;
    state.ResumeTiming();
    ours_cpu += b - a;
    ++frames;
  }
  state.counters["characters"] = characters;
  state.counters["ms_per_frame"] = 1000 * ours_cpu / static_cast<double>(frames);
  state.counters["cairo_ms_per_frame"] = 1000 * peer_cpu / static_cast<double>(frames);
  state.counters["ratio_vs_cairo"] = peer_cpu > 0 ? ours_cpu / peer_cpu : 0;
  state.counters["startup_ms"] = startup_ms;
  state.counters["resident_MiB"] = static_cast<double>(resident_kib()) / 1024;
  state.counters["saver_resident_MiB"] = static_cast<double>(resident_kib() - rss_before) / 1024;
  delete_app();
  DestroyWindow(window);
}
BENCHMARK(saver_frame)->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace
