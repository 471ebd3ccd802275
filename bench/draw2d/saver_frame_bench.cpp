// The saver's frame: black fills, two monitor views with saved state, origin and clip, and 20
// premultiplied sprites of 81 × 81 to 240 × 160 blended onto a 1920 × 1080 back buffer; ours
// beside a plain cairo program drawing the same frame, CPU time per frame and the ratio. A second
// frame stretches 20 sprites of 81 × 81 each to 240 × 160 smoothly as it blends them.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <ctime>
#include <vector>

#include "containers/smart_pointer.h"
#include "draw2d/dib.h"
#include "draw2d/graphics.h"
#include "draw2d_gdiplus/factory_exchange.h"
#include "platform/gdi/gdi.h"
#include "values/rect.h"

namespace {

// The layout divides by sprites - 1, so at least two are needed. The frames give the first half to
// the left view and the second half to the right.
constexpr int sprites = 20;

struct placement {
  int cx, cy, x, y;
};

std::vector<placement> layout() {
  std::vector<placement> out;
  for (int i = 0; i < sprites; ++i) {
    // Sizes grow linearly from 81 x 81 at i = 0 to 240 x 160 at i = 19. Multiplying before
    // dividing keeps the precision: i = 10 gives 81 + 1590 / 19 = 164 wide and 81 + 790 / 19 = 122
    // high.
    const int cx = 81 + (240 - 81) * i / (sprites - 1), cy = 81 + (160 - 81) * i / (sprites - 1);
    // Positions are relative to the view and x runs from -30 to 869, so some sprites cross a view
    // edge and exercise the clip. Sprite 9 starts at x = 843 and is 156 wide, which reaches 999 in
    // a view of 960.
    out.push_back({cx, cy, (i * 397) % (960 - 60) - 30, (i * 211) % (1080 - 100)});
  }
  return out;
}

uint32 sprite_pixel(int x, int y) {
  // Mixes the three cases a blend can meet: fully transparent, opaque and partly covered pixels,
  // with alpha 0, 255 and 160.
  const uint32 a = (x * 3 + y) % 5 == 0 ? 0 : ((x + y) % 2 == 0 ? 255 : 160);
  // Each colour is scaled by a / 255, so no channel exceeds alpha, as premultiplied blending
  // requires. Pixel (1, 0) has alpha 160, red 7 * 160 / 255 = 4, green 0 and blue 90 * 160 / 255 =
  // 56, giving 0xA0040038.
  return a << 24 | ((x * 7) % 256 * a / 255) << 16 | ((y * 5) % 256 * a / 255) << 8 | (90 * a / 255);
}

// Processor time used by the whole process, including any other threads, so time spent waiting is
// left out.
double cpu_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// ---- plain cairo ---------------------------------------------------------------------------------

struct cairo_frame {
  cairo_frame() {
    buffer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1920, 1080);
    for (const auto& p : layout()) {
      cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, p.cx, p.cy);
      unsigned char* data = cairo_image_surface_get_data(s);
      for (int y = 0; y < p.cy; ++y)
        for (int x = 0; x < p.cx; ++x) reinterpret_cast<uint32*>(data + y * cairo_image_surface_get_stride(s))[x] = sprite_pixel(x, y);
      // Cairo has to be told that pixels were written behind its back before the surface is used
      // as a source.
      cairo_surface_mark_dirty(s);
      images.push_back(s);
    }
    square = images.front();
  }
  // The raw cairo pointers are owned here. square is an alias of the first image and must not be
  // destroyed separately.
  ~cairo_frame() {
    for (auto* s : images) cairo_surface_destroy(s);
    cairo_surface_destroy(buffer);
  }
  void draw() {
    cairo_t* cr = cairo_create(buffer);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    const auto places = layout();
    for (int v = 0; v < 2; ++v) {
      cairo_save(cr);
      // Translating before the rectangle is added puts the clip in view coordinates: for v = 1 it
      // covers x from 960 to 1919 of the buffer.
      cairo_translate(cr, 960 * v, 0);
      cairo_rectangle(cr, 0, 0, 960, 1080);
      cairo_clip(cr);
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_paint(cr);
      for (int i = v * sprites / 2; i < (v + 1) * sprites / 2; ++i) {
        // The source is placed at the sprite's position and is transparent beyond its own edges,
        // so painting the whole clip changes just the sprite's area.
        cairo_set_source_surface(cr, images[static_cast<std::size_t>(i)], places[static_cast<std::size_t>(i)].x, places[static_cast<std::size_t>(i)].y);
        cairo_paint(cr);
      }
      // Drops this view's translation and clip. Without it the second view would be shifted and
      // clipped inside the first.
      cairo_restore(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(buffer);
  }
  void draw_stretched() {
    cairo_t* cr = cairo_create(buffer);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    const auto places = layout();
    for (int v = 0; v < 2; ++v) {
      cairo_save(cr);
      cairo_translate(cr, 960 * v, 0);
      cairo_rectangle(cr, 0, 0, 960, 1080);
      cairo_clip(cr);
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_paint(cr);
      for (int i = v * sprites / 2; i < (v + 1) * sprites / 2; ++i) {
        const auto& p = places[static_cast<std::size_t>(i)];
        cairo_save(cr);
        // The target is clipped in unscaled coordinates, before the scale below. This clip is
        // essential: with EXTEND_PAD the paint would otherwise spread the sprite's edge pixels
        // over the whole view.
        cairo_rectangle(cr, p.x, p.y, 240, 160);
        cairo_clip(cr);
        cairo_translate(cr, p.x, p.y);
        cairo_scale(cr, 240.0 / 81, 160.0 / 81);
        cairo_set_source_surface(cr, square, 0, 0);
        // Filter and extend belong to the source pattern, and setting a new source creates a new
        // pattern, so both are set again for every sprite.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_paint(cr);
        cairo_restore(cr);
      }
      cairo_restore(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(buffer);
  }
  cairo_surface_t* buffer;
  std::vector<cairo_surface_t*> images;
  cairo_surface_t* square = nullptr;  // the first sprite, 81 x 81
};

// ---- ours ----------------------------------------------------------------------------------------

struct our_frame {
  our_frame() {
    // Lives until the constructor returns, so it is in place while the buffer and all sprites are
    // allocated and created.
    draw2d_gdiplus::factory_exchange registration(nullptr);
    buffer.alloc(&context);
    buffer->create(1920, 1080);
    for (const auto& p : layout()) {
      smart_pointer<draw2d::dib> s;
      s.alloc(&context);
      s->create(p.cx, p.cy);
      // The image is mapped before pixel_row is used to write the pixels directly.
      s->map();
      for (int y = 0; y < p.cy; ++y)
        for (int x = 0; x < p.cx; ++x) s->pixel_row(y)[x] = sprite_pixel(x, y);
      images.push_back(s);
    }
  }
  void draw() {
    draw2d::graphics* g = buffer->get_graphics();
    g->fill_solid_rect(0, 0, 1920, 1080, 0xFF000000u);
    const auto places = layout();
    for (int v = 0; v < 2; ++v) {
      // The returned state is handed to restore_dc at the end of the view, so the next view sets
      // its origin and clip from the state before this one.
      const int32 state = g->save_dc();
      g->set_viewport_org(960 * v, 0);
      g->intersect_clip_rect(rect(0, 0, 960, 1080));
      g->fill_solid_rect(0, 0, 960, 1080, 0xFF000000u);
      // Set after the black fill and before the sprites, since the blits are meant to blend with
      // what is already there.
      g->set_alpha_mode(draw2d::graphics::alpha_mode_blend);
      for (int i = v * sprites / 2; i < (v + 1) * sprites / 2; ++i) {
        const auto& p = places[static_cast<std::size_t>(i)];
        g->bit_blt(p.x, p.y, p.cx, p.cy, images[static_cast<std::size_t>(i)]->get_graphics(), 0, 0, SRCCOPY);
      }
      g->restore_dc(state);
    }
    // Inside the measured function, so drawing still pending at this point is charged to the
    // frame, as with the surface flush on the cairo side.
    g->flush();
  }
  void draw_stretched() {
    draw2d::graphics* g = buffer->get_graphics();
    g->fill_solid_rect(0, 0, 1920, 1080, 0xFF000000u);
    const auto places = layout();
    draw2d::graphics* square = images.front()->get_graphics();
    for (int v = 0; v < 2; ++v) {
      const int32 state = g->save_dc();
      g->set_viewport_org(960 * v, 0);
      g->intersect_clip_rect(rect(0, 0, 960, 1080));
      g->fill_solid_rect(0, 0, 960, 1080, 0xFF000000u);
      g->set_alpha_mode(draw2d::graphics::alpha_mode_blend);
      g->set_stretch_blt_mode(4);
      for (int i = v * sprites / 2; i < (v + 1) * sprites / 2; ++i) {
        const auto& p = places[static_cast<std::size_t>(i)];
        // The source size is written out and has to match the first sprite, which layout makes 81
        // x 81.
        g->stretch_blt(p.x, p.y, 240, 160, square, 0, 0, 81, 81, SRCCOPY);
      }
      g->restore_dc(state);
    }
    g->flush();
  }
  ::object context;
  // Members are destroyed in reverse order, so the images and this buffer go before context, whose
  // address they were allocated with.
  smart_pointer<draw2d::dib> buffer;
  std::vector<smart_pointer<draw2d::dib>> images;
};

// Both draw methods are template arguments, so one measuring loop serves the plain and the
// stretched frame. Ours and cairo alternate frame by frame, which exposes both to the same changes
// in machine load.
template <void (our_frame::*ours_draw)(), void (cairo_frame::*peer_draw)()>
void run_frames(benchmark::State& state) {
  our_frame ours;
  cairo_frame peer;
  double ours_cpu = 0, peer_cpu = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    const double t0 = cpu_seconds();
    (ours.*ours_draw)();
    const double t1 = cpu_seconds();
    // Cairo's frame is drawn with the benchmark clock stopped, so the reported time is ours alone;
    // cairo's cost appears in the counters.
    state.PauseTiming();
    (peer.*peer_draw)();
    peer_cpu += cpu_seconds() - t1;
    state.ResumeTiming();
    ours_cpu += t1 - t0;
    ++frames;
  }
  state.counters["ms_per_frame"] = 1000 * ours_cpu / static_cast<double>(frames);
  state.counters["cairo_ms_per_frame"] = 1000 * peer_cpu / static_cast<double>(frames);
  // Below 1 means ours used less processor time: 3 ms against 4 ms gives 0.75. The test avoids
  // dividing by zero when the clock registered no time for cairo.
  state.counters["ratio_vs_cairo"] = peer_cpu > 0 ? ours_cpu / peer_cpu : 0;
}

void saver_frame(benchmark::State& state) { run_frames<&our_frame::draw, &cairo_frame::draw>(state); }
// Runs for at least two seconds of benchmark time, which averages the counters over many frames;
// the paused cairo frames come on top of that.
BENCHMARK(saver_frame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void saver_stretched_frame(benchmark::State& state) {
  run_frames<&our_frame::draw_stretched, &cairo_frame::draw_stretched>(state);
}
BENCHMARK(saver_stretched_frame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
