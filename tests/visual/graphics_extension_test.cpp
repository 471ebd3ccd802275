// The drawing helpers: fills by the opaque text background, extents truncated to whole pixels,
// prefix widths measured on the device, the UTF-8 text calls against their UTF-16 forms, and the
// guard that puts a context's state back.
#include <stdexcept>
#include <vector>

#include "draw2d/font.h"
#include "draw2d/graphics.h"
#include "visual/graphics_extension.h"
#include "visual/save_context.h"
#include "visual_fixture.h"

using namespace visual_fixture;

namespace {

// Red sits in the lowest byte here, while a 32-bit section pixel keeps blue there. So
// colorref(255, 0, 0) is 0x0000FF but reads back through section_dc::at as 0xFF0000.
constexpr COLORREF colorref(int red, int green, int blue) { return static_cast<COLORREF>(red | green << 8 | blue << 16); }

// A memory DC over a top-down 32-bit section of w × h, cleared.
struct section_dc {
  HDC dc = CreateCompatibleDC(nullptr);
  void* bits = nullptr;
  HBITMAP section = nullptr;
  HGDIOBJ old = nullptr;
  int w, h;
  section_dc(int width, int height) : w(width), h(height) {
    BITMAPINFO info{};
    // The negative height puts row 0 first in memory, so pixel (x, y) is at index y * w + x. Rows
    // of 32-bit pixels need no padding, which lets at and lit use w as the stride.
    info.bmiHeader = BITMAPINFOHEADER{40, w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    section = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    old = SelectObject(dc, section);
  }
  ~section_dc() {
    // A bitmap cannot be deleted while a context holds it, so the context's first bitmap goes back
    // in before the section is deleted.
    if (old != nullptr) SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(section);
  }
  // The top byte is masked off so that only the colour is compared. The coordinates are not
  // checked: callers stay inside w × h.
  uint32 at(int x, int y) const { return static_cast<const uint32*>(bits)[y * w + x] & 0xFFFFFFu; }
  int lit() const {
    int count = 0;
    for (int i = 0; i < w * h; ++i) count += (static_cast<const uint32*>(bits)[i] & 0xFFFFFFu) != 0;
    return count;
  }
};

TEST(graphics_extension, solid_fills_paint_the_background_colour_over_the_rectangle) {
  visual::graphics_extension helper;
  section_dc target(10, 6);
  const COLORREF red = colorref(255, 0, 0), green = colorref(0, 255, 0);
  // Given as x, y, width, height: columns 1 to 3 and rows 1 to 2. The pixels (4, 1) and (1, 3) are
  // the first ones outside on the right and below.
  ASSERT_TRUE(helper.fill_solid_rect(target.dc, 1, 1, 3, 2, red));
  EXPECT_EQ(target.at(1, 1), 0xFF0000u);
  EXPECT_EQ(target.at(3, 2), 0xFF0000u);
  EXPECT_EQ(target.at(4, 1), 0u);
  EXPECT_EQ(target.at(1, 3), 0u);
  EXPECT_EQ(GetBkColor(target.dc), red);  // the context keeps the colour
  // Right and bottom are exclusive: this covers columns 5 and 6 of row 0.
  ASSERT_TRUE(helper.fill_solid_rect(target.dc, RECT{5, 0, 7, 1}, green));
  EXPECT_EQ(target.at(6, 0), 0x00FF00u);
  ASSERT_TRUE(helper.fill_solid_rect(target.dc, rect64{8, 4, 10, 6}, red));
  EXPECT_EQ(target.at(9, 5), 0xFF0000u);
  // Beyond 32 bits: nothing is drawn, the colour is still set.
  const int before = target.lit();
  // A width of 2^33 has no 32-bit form; cut to its low 32 bits it would be 0.
  EXPECT_FALSE(helper.fill_solid_rect(target.dc, rect64{0, 0, int64{1} << 33, 6}, green));
  EXPECT_EQ(target.lit(), before);
  EXPECT_EQ(GetBkColor(target.dc), green);
}

TEST(graphics_extension, text_is_measured_in_whole_pixels_and_by_prefixes_on_the_device) {
  visual::graphics_extension helper;
  auto d = make_dib(200, 40, 0);
  draw2d::graphics* g = d->get_graphics();
  ::size whole, counted;
  helper.get_text_extent(g, "abc", whole);
  const sized exact = g->get_text_extent(string("abc"));
  EXPECT_EQ(whole, ::size(static_cast<int32>(exact.cx), static_cast<int32>(exact.cy)));
  EXPECT_GT(whole.cx, 0);
  // The count limits the measure to the first three characters, so the rest of the string must not
  // add to the extent.
  helper.get_text_extent(g, "abcdef", 3, counted);
  EXPECT_EQ(counted, whole);
  std::vector<::size> positions;
  // Entry i is the extent of the first i characters: nothing, "a", "ab". The width of the whole
  // text is not in the list.
  helper.get_char_positions(g, "abc", positions);
  ASSERT_EQ(positions.size(), 3u);
  EXPECT_EQ(positions[0], ::size(0, 0));
  HDC dc = static_cast<HDC>(g->get_os_data_ex(1));
  ASSERT_NE(dc, nullptr);
  SIZE a{}, ab{};
  GetTextExtentPoint32W(dc, u"a", 1, &a);
  GetTextExtentPoint32W(dc, u"ab", 2, &ab);
  g->release_os_data_ex(1, dc);
  EXPECT_EQ(positions[1], ::size(a.cx, a.cy));
  EXPECT_EQ(positions[2], ::size(ab.cx, ab.cy));
  EXPECT_GT(positions[2].cx, positions[1].cx);
  // The vector still holds three entries from the call above, so an empty result shows that the
  // call replaces its contents.
  helper.get_char_positions(g, "", positions);
  EXPECT_TRUE(positions.empty());
  // Drawn after measuring: the answer is the drawing's.
  ::size measured;
  // The dib starts as all zeros, so the search below can take a nonzero pixel as ink.
  g->set_text_color(0xFFFFFFFFu);
  EXPECT_TRUE(helper.text_out_and_measure(g, 2, 2, "abc", 3, measured));
  EXPECT_EQ(measured, whole);
  d->map();
  bool inked = false;
  for (int32 y = 0; y < 40 && !inked; ++y)
    for (int32 x = 0; x < 200 && !inked; ++x) inked = d->pixel_row(y)[x] != 0;
  EXPECT_TRUE(inked);
  // With a font: the font is the context's afterwards.
  smart_pointer<draw2d::font> font;
  font.alloc(&context());
  font->create_point_font("DejaVu Sans", 12);
  const int32 drawn = helper.draw_text_with_font(g, font, "abc", ::rect(0, 0, 100, 30), 0);
  EXPECT_EQ(g->get_current_font().get(), font.get());
  EXPECT_GT(drawn, 0);
}

TEST(graphics_extension, utf8_text_calls_answer_what_their_utf16_forms_answer) {
  section_dc target(120, 30);
  const char* text = "h\xC3\xA9llo";  // "héllo"
  SIZE narrow{}, wide{};
  // The length counts bytes in the UTF-8 call and UTF-16 units in the other: é takes two bytes but
  // one unit, hence 6 against 5.
  ASSERT_TRUE(visual::get_text_extent_utf8(target.dc, text, 6, &narrow));
  ASSERT_TRUE(GetTextExtentPoint32W(target.dc, u"h\u00E9llo", 5, &wide));
  EXPECT_EQ(narrow.cx, wide.cx);
  EXPECT_EQ(narrow.cy, wide.cy);
  SetTextColor(target.dc, colorref(255, 255, 255));
  // With the default opaque mode the white text background would be painted too, and lit() would
  // count it as ink.
  SetBkMode(target.dc, TRANSPARENT);
  ASSERT_TRUE(visual::text_out_utf8(target.dc, 2, 2, text, 6));
  const int after_out = target.lit();
  EXPECT_GT(after_out, 0);
  // The lower half of the section gives the second drawing fresh rows, so the lit count has to
  // grow.
  RECT box{0, 15, 120, 30};
  EXPECT_TRUE(visual::draw_text_utf8(target.dc, text, 6, &box, 0));
  EXPECT_GT(target.lit(), after_out);
}

TEST(save_context, the_state_comes_back_on_every_way_out_and_a_null_context_is_left_alone) {
  auto d = make_dib(20, 20, 0);
  draw2d::graphics* g = d->get_graphics();
  // An origin other than (0, 0) tells a real restore from a plain reset.
  g->set_viewport_org(1, 2);
  {
    const draw2d::save_context saved(g);
    g->set_viewport_org(7, 9);
    EXPECT_EQ(g->get_viewport_org(), point(7, 9));
  }
  EXPECT_EQ(g->get_viewport_org(), point(1, 2));
  try {
    const draw2d::save_context saved(g);
    g->set_viewport_org(5, 5);
    // Unwinding destroys the guard before the handler is entered, so the origin is already back
    // when the catch block runs.
    throw std::runtime_error("drawing failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(g->get_viewport_org(), point(1, 2));
  { const draw2d::save_context none(nullptr); }
}

}  // namespace
