// The visual department: fonts and imaging made by its initialisation and given back by its
// finalisation, the cursor set reached through it at any time, and glowing text drawn through it
// exactly as the halo and the text drawn directly.
#include <cmath>

#include "draw2d/brush.h"
#include "draw2d/font.h"
#include "draw2d/graphics.h"
#include "visual/cursor.h"
#include "visual/fastblur.h"
#include "visual/image_list.h"
#include "visual/image_regions.h"
#include "visual/visual.h"
#include "visual_fixture.h"

using namespace visual_fixture;

namespace {

// Walks one department through construction, two initialisations and two finalisations. The order
// matters: the null results at the top are only true before the first `initialize`, and the
// picture, cursors and image list made in the middle are what the checks after `finalize` look
// back on.
TEST(visual_department, initialize_makes_fonts_and_imaging_once_and_finalize_gives_everything_back) {
  context();
  visual::visual department(nullptr);
  EXPECT_EQ(department.get_imaging(), nullptr);
  EXPECT_EQ(department.get_font_department(), nullptr);
  EXPECT_NE(department.get_api(), nullptr);
  EXPECT_NE(department.get_mutex(), nullptr);
  EXPECT_TRUE(department.check());
  // The cursor operations work from construction on.
  EXPECT_NE(department.get_or_create_cursor(visual::cursor_hand), nullptr);
  EXPECT_EQ(department.load_default_cursor_set(), 0);  // no application, no resource folder

  ASSERT_TRUE(department.initialize());
  visual::font_department* fonts = department.get_font_department();
  ::imaging* service = department.get_imaging();
  ASSERT_NE(fonts, nullptr);
  ASSERT_NE(service, nullptr);
  EXPECT_TRUE(fonts->is_created());
  // A second call must succeed without replacing anything: the pointers taken after the first call
  // are compared with what the getters return now.
  ASSERT_TRUE(department.initialize());
  EXPECT_EQ(department.get_font_department(), fonts);
  EXPECT_EQ(department.get_imaging(), service);

  // Cursor images load through the department's imaging.
  scratch dir;
  // `/` binds tighter than `+`, so the scratch path is formed first and then appended to the
  // command. The picture is 3 × 2 and red, which the width and pixel checks below rely on.
  ASSERT_EQ(run("convert -size 3x2 xc:'#ff0000' PNG32:" + dir / "arrow.png"), 0);
  service->set_cache_folder(::file::path((dir / "cache").c_str()));
  // The count is 11 although the only picture made here is arrow.png.
  EXPECT_EQ(department.load_cursor_set(::file::path(dir.path().c_str())), 11);
  EXPECT_EQ(department.count_cursors(), 11);
  EXPECT_NE(department.get_cursor(visual::cursor_hand), nullptr);
  // `get_cursor` only looks up: a cursor that is not in the set gives null, where
  // `get_or_create_cursor` would add one.
  EXPECT_EQ(department.get_cursor(visual::cursor_size_vertical), nullptr);
  // Holding a reference keeps this cursor alive after the set is emptied. Its address therefore
  // cannot be reused, which makes the later comparison with the fresh cursor meaningful.
  smart_pointer<visual::cursor> held(department.get_or_create_cursor(visual::cursor_arrow));
  EXPECT_EQ(held->m_dib->m_cx, 3);
  EXPECT_EQ(department.load_cursor_image(visual::cursor_text_select, (dir / "arrow.png").c_str())->m_dib->m_cx, 3);

  // An image list given the department's imaging keeps it past the department's finalisation.
  image_list list(nullptr);
  // The list's images have the size of arrow.png.
  ASSERT_TRUE(list.create(3, 2));
  list.set_imaging(service);

  EXPECT_TRUE(department.finalize());
  EXPECT_EQ(department.get_imaging(), nullptr);
  EXPECT_EQ(department.get_font_department(), nullptr);
  EXPECT_EQ(department.get_api(), nullptr);
  // The set was emptied: the next cursor is a fresh one without the image.
  visual::cursor* fresh = department.get_or_create_cursor(visual::cursor_arrow);
  EXPECT_NE(fresh, held.get());
  EXPECT_EQ(fresh->m_dib->m_cx, 0);
  EXPECT_EQ(held->m_dib->m_cx, 3);
  EXPECT_EQ(list.add_dib(var(string((dir / "arrow.png").c_str()))), 0);
  // `bgra` takes blue, green, red, alpha, so this is opaque red, read at the last pixel of the 3 ×
  // 2 picture.
  EXPECT_EQ(px(list.m_strip.get(), 2, 1), bgra(0, 0, 255, 255));
  EXPECT_TRUE(department.finalize());
}

// A failure is reported with EXPECT because ASSERT returns without a value and cannot be used in a
// function that returns one.
smart_pointer<draw2d::font> glow_font() {
  smart_pointer<draw2d::font> font;
  font.alloc(&context());
  EXPECT_TRUE(font->create_pixel_font("DejaVu Sans", 16));
  return font;
}

// Copies the pixels out, so a result stays as it was when the dib is drawn on later. The rows are
// read as one run of width × height values, 5000 for a 100 × 50 dib, which needs rows without
// padding.
std::vector<uint32> dib_pixels(draw2d::dib* d) {
  d->map();
  return std::vector<uint32>(d->get_data(), d->get_data() + d->m_cx * d->m_cy);
}

// Each case is drawn twice on equal black dibs, once through the department and once by hand with
// a halo of its own; both the targets and the two halos must match pixel for pixel.
TEST(visual_department, a_glowing_text_through_the_department_is_the_halo_and_the_text_drawn_directly) {
  visual::visual department(nullptr);
  const smart_pointer<draw2d::font> font = glow_font();
  const RECT r{8, 6, 76, 30};
  const struct {
    uint32 colour, glow_colour;
    int32 spread, blur, passes;
    double opacity;
  } cases[] = {
      {0xFF2040C0u, 0x0000FF00u, 2, 2, 2, 1.0},
      {0xFFFFFFFFu, 0x00FF0000u, 1, 0, 0, 0.5},
      {0x80102030u, 0x000000FFu, 3, 4, 1, 0.2},
  };
  for (const auto& c : cases) {
    const auto at = testing::Message() << std::hex << c.colour << " " << c.opacity;
    auto through = make_dib(100, 50, 0xFF000000u);
    visual::fastblur kept(&context());
    const visual::glow_parameters glow{&kept, c.glow_colour, c.spread, c.blur, c.passes, false};
    ASSERT_TRUE(department.draw_text_glow(through->get_graphics(), "Glow", r, font.get(), 0, c.colour, glow, c.opacity)) << at;

    auto direct = make_dib(100, 50, 0xFF000000u);
    draw2d::graphics* g = direct->get_graphics();
    visual::fastblur halo(&context());
    visual::filter_maps maps;
    ASSERT_TRUE(visual::render_text_glow(g, r, font.get(), "Glow", r, 0, halo, c.glow_colour, c.spread, c.blur, c.passes,
                                         false, c.opacity, maps))
        << at;
    smart_pointer<draw2d::brush> brush;
    brush.alloc(&context());
    // Rounded down: opacity 1.0 gives 255, 0.5 gives 127 (from 127.5) and 0.2 gives 51.
    const auto alpha = static_cast<uint32>(std::floor(c.opacity * 255));
    // The opacity replaces the colour's own alpha instead of scaling it: 0x80102030 at 0.2 becomes
    // 0x33102030.
    brush->create_solid((c.colour & 0xFFFFFFu) | alpha << 24);
    // The text goes on after the halo; drawn in the other order, the halo would cover it and the
    // pixels would differ.
    g->select_brush(brush.get());
    g->select_font(font.get());
    g->draw_text("Glow", rect(r.left, r.top, r.right, r.bottom), 0);

    EXPECT_EQ(dib_pixels(through.get()), dib_pixels(direct.get())) << at;
    EXPECT_EQ(dib_pixels(kept.get()), dib_pixels(halo.get())) << at;
    // The halo shows: the picture differs from the text alone.
    auto text_only = make_dib(100, 50, 0xFF000000u);
    // Same brush, font and rectangle as above, so the halo is the only difference left.
    text_only->get_graphics()->select_brush(brush.get());
    text_only->get_graphics()->select_font(font.get());
    text_only->get_graphics()->draw_text("Glow", rect(r.left, r.top, r.right, r.bottom), 0);
    EXPECT_NE(dib_pixels(through.get()), dib_pixels(text_only.get())) << at;
  }
}

TEST(visual_department, a_glow_of_an_empty_text_draws_nothing_and_a_kept_halo_is_drawn_again_as_it_is) {
  visual::visual department(nullptr);
  const smart_pointer<draw2d::font> font = glow_font();
  const RECT r{4, 4, 60, 24};
  auto target = make_dib(80, 40, 0x11223344u);
  visual::fastblur kept(&context());
  visual::glow_parameters glow{&kept, 0x00FFFFFFu, 2, 1, 1, false};
  // An empty text is reported as false, and neither the target nor the caller's halo may be
  // touched.
  EXPECT_FALSE(department.draw_text_glow(target->get_graphics(), "", r, font.get(), 0, 0xFF000000u, glow, 1.0));
  for (const uint32 p : dib_pixels(target.get())) ASSERT_EQ(p, 0x11223344u);
  EXPECT_TRUE(kept.is_null() || kept->m_cx == 0);

  // Without a halo of the caller's the glow is made for the call; with one it is kept.
  ASSERT_TRUE(department.draw_text_glow(target->get_graphics(), "Hi", r, font.get(), 0, 0xFF000000u, glow, 1.0));
  const std::vector<uint32> first = dib_pixels(kept.get());
  // Another text with the same halo: the call succeeds, yet the halo must still hold the pixels
  // made for "Hi".
  ASSERT_TRUE(department.draw_text_glow(target->get_graphics(), "Other", r, nullptr, 0, 0xFF000000u, glow, 1.0));
  EXPECT_EQ(dib_pixels(kept.get()), first);
  glow.halo = nullptr;
  // Starts with every pixel zero, so a single nonzero one proves that the call drew without a halo
  // from the caller.
  auto once = make_dib(80, 40, 0);
  ASSERT_TRUE(department.draw_text_glow(once->get_graphics(), "Hi", r, font.get(), 0, 0xFF000000u, glow, 1.0));
  bool lit = false;
  for (const uint32 p : dib_pixels(once.get())) lit |= p != 0;
  EXPECT_TRUE(lit);
}

}  // namespace
