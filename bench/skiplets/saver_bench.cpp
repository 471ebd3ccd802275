// The saver itself on the headless display: CPU per frame (every character updated, the back
// buffer repainted where the picture changed, that copied into the bitmap section and
// presented) with 20 characters on 1920 × 1080, beside a plain cairo program drawing and
// presenting the same sprites at the same places; the start-up until the first frame (archive,
// every frame decoded, catalogue); resident memory.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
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
        cairo_surface_t* image = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(d->get_data()),
                                                                     CAIRO_FORMAT_ARGB32, s.cx, s.cy, d->m_scan);
        sprites.push_back({image, c->x, c->y, c->step, c->slope, c->intercept});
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
      cairo_set_source_surface(cr, s.image, static_cast<int>(s.x), static_cast<int>(s.y));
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
    float x, y, step, slope, intercept;
  };
  cairo_surface_t* buffer;
  std::vector<sprite> sprites;
  HDC memory_dc = nullptr;
  HBITMAP section = nullptr;
  uint32* bits = nullptr;
  int stride = 0;
};

void saver_frame(benchmark::State& state) {
  if (!headless) return;
  HWND window = make_window();
  const long rss_before = resident_kib();
  const auto t0 = std::chrono::steady_clock::now();
  create_app();
  g_app->on_create(window);
  g_app->on_tick(window);
  const double startup_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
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
