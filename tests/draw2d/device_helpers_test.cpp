// The device's further operations: the mapping to hundredths of a millimetre, the fixed answers,
// region fills, the calls that need GDI drawing this platform lacks, the logo rings, the thick
// rounded halves and the dump forms of rectangles, points and sizes.
#include <string>

#include "draw2d/brush.h"
#include "draw2d/geometry_dump.h"
#include "draw2d/memory_graphics.h"
#include "draw2d/pen.h"
#include "draw2d/region.h"
#include "draw2d_fixture.h"
#include "draw2d_gdiplus/graphics.h"
#include "object_model/exception/dump_context.h"
#include "object_model/exception/exception.h"
#include "platform/debug/debug.h"
#include "platform/kernel/kernel.h"

using namespace draw2d_fixture;

namespace {

TEST(device_mapping, himetric_follows_the_resolution_and_the_fixed_map_modes) {
  context();
  draw2d::memory_graphics g(&context());
  ASSERT_TRUE(g.is_set());
  const struct {
    int32 map_mode;
    ::size device, himetric;
  } rows[] = {
      {MM_TEXT, {96, 48}, {2540, 1270}},      // 2540 hundredths of a millimetre per inch of 96 pixels
      {MM_TEXT, {1, 3}, {26, 79}},            // rounded to the nearest
      {MM_HIMETRIC, {96, 48}, {2540, 1270}},  // the map mode's own extents say the same
      {2, {192, 96}, {5080, 2540}},           // any fixed mode is measured under MM_HIMETRIC
  };
  for (const auto& row : rows) {
    g->set_map_mode(row.map_mode);
    ::size s = row.device;
    g->dp_to_himetric(s);
    EXPECT_EQ(s, row.himetric) << row.map_mode;
    g->himetric_to_dp(s);
    EXPECT_EQ(s, row.device) << row.map_mode;
    EXPECT_EQ(g->get_map_mode(), row.map_mode);  // restored after the measuring
  }
  g->set_map_mode(MM_HIMETRIC);
  EXPECT_EQ(g->get_window_ext(), ::size(2540, 2540));
  EXPECT_EQ(g->get_viewport_ext(), ::size(96, -96));
  g->set_map_mode(MM_TEXT);
  EXPECT_EQ(g->get_window_ext(), ::size(1, 1));
  ::size logical(96, 96);
  g->lp_to_himetric(logical);
  EXPECT_EQ(logical, ::size(2540, 2540));
}

TEST(device_answers, fixed_answers_gdi_pass_throughs_and_the_base) {
  auto target = make_dib(8, 8, 0xFFFFFFFFu);
  draw2d::graphics* g = target->get_graphics();
  EXPECT_EQ(g->set_window_ext(5, 5), ::size(0, 0));
  EXPECT_EQ(g->set_viewport_ext(::size(5, 5)), ::size(0, 0));
  EXPECT_EQ(g->scale_viewport_ext(1, 2, 1, 2), ::size(0, 0));
  EXPECT_EQ(g->scale_window_ext(1, 2, 1, 2), ::size(0, 0));
  EXPECT_EQ(g->offset_window_org(3, 3), point(0, 0));
  EXPECT_EQ(g->offset_clip_region(1, 1), 0);
  EXPECT_TRUE(g->select_clip_path(1));
  EXPECT_TRUE(g->device_hook_a(1, 2, 3, 4));
  EXPECT_TRUE(g->device_hook_f());
  EXPECT_EQ(g->query_hook_a(), nullptr);
  EXPECT_EQ(g->select_stock_object(0), nullptr);
  // What GDI refuses: a Bézier run cut short, a flood fill starting on its border colour.
  const point run[] = {{1, 1}, {5, 5}, {1, 5}};
  EXPECT_FALSE(g->poly_bezier_to(run, 2));
  EXPECT_FALSE(g->flood_fill(1, 1, 0x00FFFFFF));
  EXPECT_EQ(px(target, 4, 4), 0xFFFFFFFFu);
  // Measuring by glyph indices refuses a null size before GDI is asked.
  WORD glyphs[] = {1, 2};
  SetLastError(0);
  EXPECT_THROW(g->get_text_extent_point_i(glyphs, 2, nullptr), invalid_argument_exception);
  EXPECT_THROW(g->get_text_extent_ex_point_i(glyphs, 2, 10, nullptr, nullptr, nullptr), invalid_argument_exception);
  EXPECT_EQ(GetLastError(), 0u);
  ::size measured(7, 7);
  EXPECT_FALSE(g->get_text_extent_point_i(glyphs, 2, &measured));
  EXPECT_EQ(measured, ::size(7, 7));
  // The base ends every forwarding form in the interface exception.
  draw2d::graphics base;
  EXPECT_THROW(base.arc_to(rect(0, 0, 1, 1), point(), point()), interface_only_exception);
  EXPECT_THROW(base.pt_visible(point(0, 0)), interface_only_exception);
  EXPECT_THROW(base.set_window_ext(::size(1, 1)), interface_only_exception);
}

TEST(device_regions, fill_and_paint_cover_the_region_only) {
  auto target = make_dib(10, 10, 0xFFFFFFFFu);
  draw2d::graphics* g = target->get_graphics();
  auto r = make<draw2d::region>();
  r->create_rect(2, 2, 6, 6);
  auto b = make<draw2d::brush>();
  b->create_solid(0xFF0000FFu);  // red
  EXPECT_TRUE(g->fill_region(r, b));
  EXPECT_EQ(px(target, 2, 2), 0xFFFF0000u);
  EXPECT_EQ(px(target, 5, 5), 0xFFFF0000u);
  EXPECT_EQ(px(target, 6, 6), 0xFFFFFFFFu);
  EXPECT_FALSE(g->fill_region(nullptr, b));
  r->create_rect(7, 7, 9, 9);
  g->select_solid_brush(0xFF00FF00u);
  EXPECT_TRUE(g->paint_region(r));
  EXPECT_EQ(px(target, 8, 8), 0xFF00FF00u);
  EXPECT_EQ(px(target, 9, 9), 0xFFFFFFFFu);
}

TEST(logo, rings_lie_one_pixel_apart_round_the_logo_square) {
  auto target = make_dib(40, 40, 0xFFFFFFFFu);
  draw2d::graphics* g = target->get_graphics();
  // Logo of unit 1 at (4, 4): pixels 4 to 22; two rings at 3 and 23, then 2 and 24.
  g->draw_logo_ringed(2, 2, 19, 2, 0xFF000000u, 0xFFFFFFFFu, 0xFF00FF00u);
  for (int32 x : {2, 3, 23, 24}) EXPECT_EQ(px(target, x, 10), 0xFF00FF00u) << x;
  for (int32 x : {1, 25}) EXPECT_EQ(px(target, x, 10), 0xFFFFFFFFu) << x;
  EXPECT_EQ(px(target, 4, 4), 0xFF000000u);
  EXPECT_EQ(px(target, 22, 4), 0xFF000000u);
  EXPECT_EQ(px(target, 13, 24), 0xFF00FF00u);
  // A frame: the inner rings first, then the outer ones round them.
  auto framed = make_dib(40, 40, 0xFFFFFFFFu);
  framed->get_graphics()->draw_framed_logo(0, 0, 19, 1, 2, 0xFF000000u, 0xFFFFFFFFu, 0xFF0000FFu, 0xFF00FF00u);
  EXPECT_EQ(px(framed, 3, 10), 0xFF000000u);  // the logo starts at 0 + 1 + 2
  EXPECT_EQ(px(framed, 2, 10), 0xFF00FF00u);
  EXPECT_EQ(px(framed, 1, 10), 0xFF00FF00u);
  EXPECT_EQ(px(framed, 0, 10), 0xFFFF0000u);
  EXPECT_EQ(px(framed, 24, 10), 0xFFFF0000u);
}

TEST(rounded_outlines, thick_halves_stay_on_their_side) {
  auto target = make_dib(60, 50, 0xFFFFFFFFu);
  draw2d::graphics* g = target->get_graphics();
  g->set_smooth_mode(draw2d::graphics::smooth_mode_none);
  EXPECT_TRUE(g->draw_round_top_left(rect(10, 10, 50, 40), 0xFF000000u, 4, 3));
  auto inked = [&](int32 x, int32 y) { return px(target, x, y) != 0xFFFFFFFFu; };
  EXPECT_TRUE(inked(10, 25) && inked(11, 25) && inked(12, 25));  // three pixels wide on the left
  EXPECT_FALSE(inked(14, 25));
  EXPECT_TRUE(inked(30, 10) && inked(30, 12));
  EXPECT_FALSE(inked(49, 25) || inked(30, 39));  // nothing of the other half
  auto other = make_dib(60, 50, 0xFFFFFFFFu);
  other->get_graphics()->set_smooth_mode(draw2d::graphics::smooth_mode_none);
  EXPECT_TRUE(other->get_graphics()->draw_round_bottom_right(rect(10, 10, 50, 40), 0xFF000000u, 4, 2));
  EXPECT_NE(px(other, 30, 40), 0xFFFFFFFFu);
  EXPECT_EQ(px(other, 10, 25), 0xFFFFFFFFu);
  auto pen = draw2d::solid_pen_sp(&context(), 0xFF123456u);
  ASSERT_TRUE(pen.is_set());
  EXPECT_EQ(pen->m_width, 1.0);
  EXPECT_EQ(pen->m_color, 0xFF123456u);
}

// A metafile record with two parameters, laid out as GDI lays them out.
struct two_word_record {
  DWORD rdSize = 5;
  WORD rdFunction;
  WORD rdParm[2];
};

TEST(metafile_records, records_play_on_the_device_and_none_unwinds_through_the_walk) {
  auto target = make_dib(8, 8);
  auto* g = dynamic_cast<draw2d_gdiplus::graphics*>(target->get_graphics());
  ASSERT_NE(g, nullptr);
  const auto data = reinterpret_cast<LPARAM>(g);
  two_word_record origin{5, 0x020D, {3, 5}};  // y first
  EXPECT_EQ(draw2d_gdiplus::graphics::metafile_record_proc(nullptr, nullptr, reinterpret_cast<METARECORD*>(&origin), 0, data), 1);
  EXPECT_EQ(g->get_viewport_org(), point(5, 3));
  two_word_record text_colour{5, 0x0209, {0x00FF, 0x0000}};
  draw2d_gdiplus::graphics::metafile_record_proc(nullptr, nullptr, reinterpret_cast<METARECORD*>(&text_colour), 0, data);
  ASSERT_TRUE(g->m_brush.is_set());
  EXPECT_EQ(g->m_brush->m_color, 0x000000FFu);
  // Selecting a font (or an object GDI cannot tell) has no framework counterpart: the record
  // raises, and the walk skips it instead of letting the exception through GDI.
  HANDLETABLE table{{nullptr}};
  two_word_record select{5, 0x012D, {0, 0}};
  EXPECT_THROW(g->play_metafile_record(&table, reinterpret_cast<METARECORD*>(&select), 1), not_implemented);
  int answer = 0;
  EXPECT_NO_THROW(answer = draw2d_gdiplus::graphics::metafile_record_proc(nullptr, &table, reinterpret_cast<METARECORD*>(&select), 1, data));
  EXPECT_EQ(answer, 1);
  EXPECT_FALSE(g->play_metafile(nullptr));  // no metafile is read here
}

TEST(geometry_dump, rectangles_points_and_sizes) {
  platform::debug_recorder recorder;
  {
    dump_context out;
    out << rect(1, -2, 30, 40) << point(5, -6) << ::size(7, 8);
  }
  EXPECT_NE(recorder.text().find("(L 1, T -2, R 30, B 40)(5, -6)(7 x 8)"), std::string::npos) << recorder.text();
}

}  // namespace

#include "draw2d/bitmap.h"
#include "draw2d/box_painter.h"
#include "draw2d/dibmap.h"
#include "values/geometry.h"

namespace device_helpers_more {

using namespace draw2d_fixture;

TEST(dibmap, one_dib_per_size_the_second_get_finds_it) {
  (void)context();  // the back end's classes registered
  draw2d::dibmap map(nullptr);
  bool existed = true;
  smart_pointer<draw2d::dib>& first = map.get(12, 7, existed);
  EXPECT_FALSE(existed);
  ASSERT_TRUE(first.is_set());
  EXPECT_EQ(first->m_cx, 12);
  EXPECT_EQ(first->m_cy, 7);
  draw2d::dib* made = first.get();
  EXPECT_EQ(map.get(12, 7, existed).get(), made);
  EXPECT_TRUE(existed);
  EXPECT_NE(map.get(7, 12).get(), made);
  EXPECT_EQ(map.m_map.size(), 2u);
}

// Each glyph kind inks inside its box with the pen and brush as they were; kind 8 inks nothing.
TEST(draw_glyph, every_kind_draws_in_its_box_and_leaves_the_pen_as_it_was) {
  for (int32 kind = 1; kind <= 9; ++kind) {
    auto target = make_dib(40, 40, 0xFFFFFFFFu);
    draw2d::graphics* g = target->get_graphics();
    auto pen = make<draw2d::pen>();
    pen->create_solid(3, 0xFF000000u);
    g->select_pen(pen);
    g->select_solid_brush(0xFF000000u);
    ASSERT_TRUE(g->draw_glyph(rect(5, 5, 35, 35), kind)) << kind;
    EXPECT_DOUBLE_EQ(g->get_current_pen()->m_width, 3) << kind;
    EXPECT_EQ(g->get_current_pen()->m_start_cap, draw2d::pen::cap_flat) << kind;
    int inked = 0, outside = 0;
    for (int32 y = 0; y < 40; ++y)
      for (int32 x = 0; x < 40; ++x) {
        if (px(target, x, y) == 0xFFFFFFFFu) continue;
        ++inked;
        // A three-pixel pen reaches two pixels past the box.
        if (x < 3 || y < 3 || x > 36 || y > 36) ++outside;
      }
    if (kind == 8)
      EXPECT_EQ(inked, 0);
    else
      EXPECT_GT(inked, 10) << kind;
    EXPECT_EQ(outside, 0) << kind;
  }
  auto target = make_dib(8, 8);
  EXPECT_THROW(target->get_graphics()->draw_glyph(rect(0, 0, 8, 8), 10), not_implemented);
  EXPECT_THROW(target->get_graphics()->draw_glyph(rect(0, 0, 8, 8), 0), not_implemented);
}

TEST(graphics_state_guard, restores_once_what_it_saved) {
  auto target = make_dib(8, 8);
  draw2d::graphics* g = target->get_graphics();
  graphics_state_guard none(nullptr);
  EXPECT_FALSE(none.restore());
  g->set_alpha_mode(draw2d::graphics::alpha_mode_blend);
  graphics_state_guard guard(g);
  g->set_alpha_mode(draw2d::graphics::alpha_mode_set);
  EXPECT_TRUE(guard.restore());
  EXPECT_EQ(g->m_alpha_mode, draw2d::graphics::alpha_mode_blend);
  EXPECT_FALSE(guard.restore());  // nothing saved any more
  const int32 again = guard.restore_and_save();
  EXPECT_NE(again, 0);
  EXPECT_TRUE(guard.restore());
}

// A box seen face-on (every corner at one depth) draws everything at depth 0; opacity 0 draws
// every element fully transparent, and the lists are filled all the same.
TEST(box_painter, face_on_boxes_draw_at_depth_zero_and_opacity_zero_inks_nothing) {
  box3d box;
  box.x = 50, box.y = 50, box.extent_x = box.extent_y = 60, box.extent_z = 0;
  {
    auto target = make_dib(120, 120, 0xFF000000u);
    draw2d::box_painter painter(target->get_graphics());
    painter.m_clock_ms = [] { return 1000u; };
    EXPECT_FALSE(painter.draw_edges(box, false, 255, false).empty());
    auto pen = target->get_graphics()->get_current_pen();
    ASSERT_TRUE(pen.is_set());
    EXPECT_DOUBLE_EQ(pen->m_width, 10.5);
    EXPECT_EQ(pen->m_color >> 24, 255u);
    auto paint = make_dib(16, 16);
    EXPECT_FALSE(painter.draw_faces(box, false, 255, false, paint).empty());
    EXPECT_EQ(px(paint, 0, 0) >> 24, 184u);
  }
  auto target = make_dib(120, 120, 0xFF000000u);
  draw2d::box_painter painter(target->get_graphics());
  painter.m_clock_ms = [] { return 1000u; };
  box.angle_x = 0.4, box.angle_y = 0.7, box.extent_z = 60;
  const std::vector<int> far = painter.draw_edges(box, false, 0, true);
  const std::vector<int> near = painter.draw_edges(box, false, 0, false);
  EXPECT_FALSE(far.empty());
  EXPECT_FALSE(near.empty());
  EXPECT_EQ(target->get_graphics()->get_current_pen()->m_color >> 24, 0u);
  for (int32 y = 0; y < 120; ++y)
    for (int32 x = 0; x < 120; ++x) ASSERT_EQ(px(target, x, y), 0xFF000000u) << x << "," << y;
}

// A handle that could not be made is not cached: the next request tries again, and a made one
// is kept.
class flaky_bitmap : public draw2d::bitmap {
public:
  HBITMAP create_hbitmap() override {
    ++attempts;
    if (attempts == 1) return nullptr;
    return CreateBitmap(2, 2, 1, 32, nullptr);
  }
  int attempts = 0;
};

TEST(bitmap_handle, a_failed_creation_is_retried_and_a_made_handle_kept) {
  flaky_bitmap b;
  EXPECT_EQ(b.get_hbitmap(), nullptr);
  HBITMAP made = b.get_hbitmap();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(b.get_hbitmap(), made);
  EXPECT_EQ(b.attempts, 2);
  b.release_hbitmap(made);
  EXPECT_EQ(b.m_hbitmap, nullptr);
}

}  // namespace device_helpers_more
