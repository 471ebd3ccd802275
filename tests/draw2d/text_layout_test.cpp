// The base's text layout on a device with fixed metrics (every byte 10 wide, lines 20 high):
// alignment, tabs, single lines, line splitting, mnemonics, end ellipsis and word wrap.
#include <algorithm>
#include <string>
#include <vector>

#include "draw2d/font.h"
#include "draw2d/graphics.h"
#include "draw2d_fixture.h"

namespace {

struct drawn {
  double x, y;
  std::string text;
  bool bold;
};

class fixed_device : public draw2d::graphics {
public:
  bool text_out_raw(double x, double y, const char* text, int32 count) override {
    out.push_back({x, y, std::string(text, static_cast<std::size_t>(count)), m_font.is_set() && m_font->m_weight == 700});
    return true;
  }
  sized get_text_extent(const char*, int32 count) override { return sized(10.0 * count, 20); }
  sized get_text_extent(const char*, int32, int32 upto) override { return sized(10.0 * upto, 20); }
  bool get_text_metrics(draw2d::text_metric& m) override {
    m.tmHeight = 20;
    return true;
  }
  std::vector<drawn> out;
};

TEST(draw_text, alignment_offsets_for_the_whole_block) {
  const struct {
    int format;
    double x, y;
  } cases[] = {
      {0, 0, 0},
      {draw2d::graphics::format_center, 30, 0},  // (100 − 40) / 2
      {draw2d::graphics::format_right | draw2d::graphics::format_center, 60, 0},
      {draw2d::graphics::format_vcenter, 0, 40},  // (100 − 20) / 2
      {draw2d::graphics::format_bottom | draw2d::graphics::format_vcenter, 0, 80},
  };
  for (const auto& c : cases) {
    fixed_device d;
    EXPECT_EQ(d.draw_text(string("abcd"), rectd(0, 0, 100, 100), c.format | draw2d::graphics::format_single_line), 1);
    ASSERT_EQ(d.out.size(), 1u);
    EXPECT_DOUBLE_EQ(d.out[0].x, c.x) << c.format;
    EXPECT_DOUBLE_EQ(d.out[0].y, c.y) << c.format;
  }
}

TEST(draw_text, tabs_single_line_and_line_breaks) {
  fixed_device tabs;
  tabs.draw_text(string("a\tb"), rectd(0, 0, 100, 100), 0);
  tabs.draw_text(string("a\tb"), rectd(0, 0, 100, 100), draw2d::graphics::format_expand_tabs);
  ASSERT_EQ(tabs.out.size(), 2u);
  EXPECT_EQ(tabs.out[0].text, "ab");
  EXPECT_EQ(tabs.out[1].text, "a        b");
  fixed_device joined;
  joined.draw_text(string("one\r\ntwo"), rectd(0, 0, 100, 100), draw2d::graphics::format_single_line);
  ASSERT_EQ(joined.out.size(), 1u);
  EXPECT_EQ(joined.out[0].text, "onetwo");
  fixed_device lines;
  // The block of three lines (measured as one text, 20 high) is centred; each line steps by 20.
  lines.draw_text(string("x\ny\r\rz"), rectd(0, 0, 100, 100), draw2d::graphics::format_vcenter);
  ASSERT_EQ(lines.out.size(), 4u);
  const double top = (100 - 20) / 2.0;
  const char* texts[] = {"x", "y", "", "z"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(lines.out[static_cast<std::size_t>(i)].text, texts[i]);
    EXPECT_DOUBLE_EQ(lines.out[static_cast<std::size_t>(i)].y, top + 20 * i);
    EXPECT_DOUBLE_EQ(lines.out[static_cast<std::size_t>(i)].x, 0);
  }
}

TEST(draw_text_ellipsis, mnemonic_marker_rules) {
  draw2d_fixture::context();
  const struct {
    const char* text;
    std::vector<std::string> pieces;
    int bold_piece;
  } cases[] = {
      {"&File", {"", "F", "ile"}, 1},
      {"a&&b", {"a&b"}, -1},
      {"end&", {"end&"}, -1},
  };
  for (const auto& c : cases) {
    fixed_device d;
    smart_pointer<draw2d::font> f = draw2d_fixture::make<draw2d::font>();
    d.select_font(f);
    EXPECT_EQ(d.draw_text_ellipsis(string(c.text), rect(0, 0, 200, 20), 0), 1);
    ASSERT_EQ(d.out.size(), c.pieces.size()) << c.text;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      EXPECT_EQ(d.out[i].text, c.pieces[i]) << c.text;
      EXPECT_EQ(d.out[i].bold, static_cast<int>(i) == c.bold_piece) << c.text;
    }
    // The font of the caller is current again.
    EXPECT_EQ(d.m_font.get(), f.get());
  }
}

TEST(draw_text_ellipsis, end_ellipsis_cut_and_word_wrap) {
  fixed_device ellipsis;
  ellipsis.draw_text_ellipsis(string("abcdefghij"), rect(0, 0, 55, 100), draw2d::graphics::format_end_ellipsis | draw2d::graphics::format_no_prefix);
  ASSERT_EQ(ellipsis.out.size(), 1u);
  EXPECT_EQ(ellipsis.out[0].text, "ab...");  // 50 wide: the widest that fits in 55
  fixed_device cut;
  cut.draw_text_ellipsis(string("abcdefghij"), rect(0, 0, 55, 100), draw2d::graphics::format_no_prefix);
  ASSERT_EQ(cut.out.size(), 1u);
  EXPECT_EQ(cut.out[0].text, "abcde");
  fixed_device wrap;
  wrap.draw_text_ellipsis(string("aa bb ccccccccc dd"), rect(0, 0, 60, 200), draw2d::graphics::format_word_break | draw2d::graphics::format_no_prefix);
  ASSERT_GE(wrap.out.size(), 3u);
  EXPECT_EQ(wrap.out[0].text, "aa bb");
  EXPECT_EQ(wrap.out[1].text, "cccccc");  // one word wider than the box breaks between characters
  EXPECT_DOUBLE_EQ(wrap.out[1].y, 20);
  fixed_device last;
  // Room for one line only: the rest is shortened with "...".
  last.draw_text_ellipsis(string("aa bb cc dd"), rect(0, 0, 60, 30), draw2d::graphics::format_word_break | draw2d::graphics::format_no_prefix);
  ASSERT_EQ(last.out.size(), 1u);
  EXPECT_EQ(last.out[0].text.substr(last.out[0].text.size() - 3), "...");
  EXPECT_LT(10.0 * static_cast<double>(last.out[0].text.size()), 60.0);
  fixed_device empty_box;
  EXPECT_EQ(empty_box.draw_text_ellipsis(string("x"), rect(0, 0, 0, 10), 0), 0);
}

TEST(character_positions, one_entry_per_character_from_the_first) {
  fixed_device d;
  std::vector<::size> positions;
  EXPECT_EQ(d.get_character_positions(positions, string("abc"), 0, -1), 3);
  ASSERT_EQ(positions.size(), 3u);
  EXPECT_EQ(positions[0].cx, 0);
  EXPECT_EQ(positions[2].cx, 20);
  // Multi-byte characters count once: "é" is two bytes.
  EXPECT_EQ(d.get_character_positions(positions, string("\xC3\xA9z"), 0, -1), 2);
  EXPECT_EQ(positions[1].cx, 20);
}

}  // namespace

namespace {

using namespace draw2d_fixture;

// The box of the pixels the text inked, right and bottom exclusive; empty when nothing was.
rect ink_box(draw2d::dib* d) {
  rect box(d->m_cx, d->m_cy, 0, 0);
  for (int32 y = 0; y < d->m_cy; ++y)
    for (int32 x = 0; x < d->m_cx; ++x)
      if (px(d, x, y) != 0xFFFFFFFFu)
        box = rect(std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1), std::max(box.bottom, y + 1));
  return box;
}

// With a real face the ink of every placement lies in the box the measured extent gives it.
TEST(draw_text, real_faces_land_where_their_measured_extent_says) {
  auto f = make<draw2d::font>();
  f->create_pixel_font("Tahoma", 16);
  const rect box(10, 5, 190, 75);
  const struct {
    int32 format;
    const char* where;
  } cases[] = {
      {0, "top left"},
      {draw2d::graphics::format_center, "top centre"},
      {draw2d::graphics::format_right, "top right"},
      {draw2d::graphics::format_vcenter | draw2d::graphics::format_center | draw2d::graphics::format_single_line, "middle"},
      {draw2d::graphics::format_bottom | draw2d::graphics::format_right | draw2d::graphics::format_single_line, "bottom right"},
      // Both horizontal bits align right, both vertical bits to the bottom.
      {3, "centre and right bits: right"},
      {12, "vcentre and bottom bits: bottom"},
  };
  for (const auto& c : cases) {
    auto target = make_dib(200, 80, 0xFFFFFFFFu);
    draw2d::graphics* g = target->get_graphics();
    g->select_font(f);
    g->set_text_color(0xFF000000u);
    const sized extent = g->get_text_extent(string("Skiplets"));
    ASSERT_GT(extent.cx, 30) << c.where;
    g->draw_text(string("Skiplets"), box, c.format);
    const double w = extent.cx, h = extent.cy;
    double x = box.left, y = box.top;
    if (c.format & draw2d::graphics::format_right) x = box.right - w;
    else if (c.format & draw2d::graphics::format_center) x = box.left + (box.width() - w) / 2;
    if (c.format & draw2d::graphics::format_bottom) y = box.bottom - h;
    else if (c.format & draw2d::graphics::format_vcenter) y = box.top + (box.height() - h) / 2;
    const rect ink = ink_box(target);
    ASSERT_LT(ink.left, ink.right) << c.where;
    // Side bearings and anti-aliasing let the ink sit a pixel or two inside the extent.
    EXPECT_GE(ink.left, static_cast<int32>(x) - 1) << c.where;
    EXPECT_LE(ink.left, static_cast<int32>(x) + 3) << c.where;
    EXPECT_LE(ink.right, static_cast<int32>(x + w) + 1) << c.where;
    EXPECT_GE(ink.right, static_cast<int32>(x + w) - 3) << c.where;
    EXPECT_GE(ink.top, static_cast<int32>(y)) << c.where;
    EXPECT_LE(ink.bottom, static_cast<int32>(y + h) + 1) << c.where;
  }
}

TEST(draw_text_ellipsis, real_faces_wrap_onto_lines_of_the_measured_height) {
  auto f = make<draw2d::font>();
  f->create_pixel_font("Tahoma", 16);
  auto target = make_dib(120, 100, 0xFFFFFFFFu);
  draw2d::graphics* g = target->get_graphics();
  g->select_font(f);
  g->set_text_color(0xFF000000u);
  const sized line = g->get_text_extent(string("Skiplets"));
  const sized both = g->get_text_extent(string("Skiplets drift"));
  ASSERT_GT(both.cx, 90);  // wider than the box: it wraps after the first word
  EXPECT_EQ(g->draw_text_ellipsis(string("Skiplets drift"), rect(0, 0, 90, 100), draw2d::graphics::format_word_break), 1);
  const rect ink = ink_box(target);
  EXPECT_LE(ink.right, 90);
  EXPECT_GT(ink.bottom, static_cast<int32>(line.cy));  // the second line is below the first
  EXPECT_LE(ink.bottom, static_cast<int32>(2 * line.cy) + 1);
}

}  // namespace

namespace gdiplus_text_test {

using namespace draw2d_fixture;

// Measuring on the GDI+ back end with a real face: the metrics, the prefix positions of every
// character (past one batch of measurable ranges), the offset of a character and the width scale.
TEST(gdiplus_text, metrics_positions_offsets_and_width_scale_follow_the_measured_text) {
  auto f = make<draw2d::font>();
  f->create_pixel_font("Tahoma", 16);
  auto target = make_dib(300, 40, 0xFFFFFFFFu);
  draw2d::graphics* g = target->get_graphics();
  g->select_font(f);

  sized sample(0, 0);
  ASSERT_TRUE(g->get_text_extent(sample, string("123AWZwmc123AWZwmcpQ\xC3\xA7g")));
  ASSERT_GT(sample.cx, 100);
  draw2d::text_metric metrics{};
  ASSERT_TRUE(g->get_text_metrics(metrics));
  EXPECT_EQ(metrics.tmAveCharWidth, static_cast<int32>(sample.cx / 22));

  // Forty characters: two batches of ranges. Each entry is the right edge of its character.
  const string text("Skiplets drift over every monitor tonight");
  ASSERT_EQ(text.get_length(), 41);
  std::vector<::size> positions;
  ASSERT_EQ(g->get_character_positions(positions, text, 0, -1), 41);
  EXPECT_GT(positions[0].cx, 3);  // "S" itself, not the empty prefix before it
  for (std::size_t i = 1; i < positions.size(); ++i) EXPECT_GE(positions[i].cx, positions[i - 1].cx) << i;
  EXPECT_GT(positions[33].cx, positions[31].cx);
  const sized whole = g->get_text_extent(text);
  EXPECT_NEAR(positions.back().cx, whole.cx, 1.5);
  // From byte 9 ("drift") for five characters.
  ASSERT_EQ(g->get_character_positions(positions, text, 9, 5), 5);
  const sized up_to_drift = g->get_text_extent(text.c_str(), 41, 14);
  EXPECT_NEAR(positions[4].cx, up_to_drift.cx, 1.5);

  sized offset(0, 0);
  ASSERT_TRUE(g->get_text_offset(offset, "Skiplets", 8, 4));
  const sized skip = g->get_text_extent("Skiplets", 8, 4);
  EXPECT_NEAR(offset.cx, skip.cx, 1.5);
  EXPECT_GT(offset.cy, 10);
  ASSERT_TRUE(g->get_text_offset(offset, "Skiplets", 8, 8));
  EXPECT_NEAR(offset.cx, g->get_text_extent(string("Skiplets")).cx, 1.5);
  EXPECT_FALSE(g->get_text_offset(offset, "Skiplets", 8, 9));

  // Twice as wide: every measure doubles, the heights stay.
  const sized plain = g->get_text_extent(string("Skiplets"));
  f->m_width_scale = 2.0;
  const sized wide = g->get_text_extent(string("Skiplets"));
  EXPECT_NEAR(wide.cx, 2 * plain.cx, 0.01);
  EXPECT_EQ(wide.cy, plain.cy);
  ASSERT_TRUE(g->get_text_metrics(metrics));
  EXPECT_EQ(metrics.tmAveCharWidth, static_cast<int32>(2 * sample.cx / 22));
}

// Text drawn twice as wide starts where it is put and covers twice the measured width of the plain text,
// through both the text output and the formatted drawing.
TEST(gdiplus_text, wide_text_is_drawn_where_it_is_put_and_as_wide_as_measured) {
  auto f = make<draw2d::font>();
  f->create_pixel_font("Tahoma", 16);
  for (int road = 0; road < 2; ++road) {
    auto target = make_dib(300, 40, 0xFFFFFFFFu);
    draw2d::graphics* g = target->get_graphics();
    g->select_font(f);
    g->set_text_color(0xFF000000u);
    f->m_width_scale = 1.0;
    const sized plain = g->get_text_extent(string("Skiplets"));
    ASSERT_GT(plain.cx, 40);
    f->m_width_scale = 2.0;
    if (road == 0) ASSERT_TRUE(g->text_out(40, 5, string("Skiplets")));
    else g->draw_text(string("Skiplets"), rect(40, 5, 300, 40), draw2d::graphics::format_single_line);
    const rect ink = ink_box(target);
    EXPECT_GE(ink.left, 39) << road;
    EXPECT_LE(ink.left, 40 + 6) << road;
    EXPECT_GE(ink.right, static_cast<int32>(40 + 2 * plain.cx) - 8) << road;
    EXPECT_LE(ink.right, static_cast<int32>(40 + 2 * plain.cx) + 2) << road;
  }
  f->m_width_scale = 1.0;
}

}  // namespace gdiplus_text_test
