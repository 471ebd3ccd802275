// The device's GDI operations on a device context of its own: text output and layout in the
// current font, the font queries against the font file's own tables, drawn edges, frame controls
// and states, object and font enumeration, the GDI world transform and colour adjustment, SVG
// pictures, and the hooks.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "draw2d/brush.h"
#include "draw2d/font.h"
#include "draw2d/svg_image.h"
#include "draw2d_fixture.h"
#include "object_model/exception/exception.h"
#include "platform/gdi/gdi.h"
#include "platform/gdiplus/gdiplus.h"
#include "platform/kernel/kernel.h"
#include "tests/support/shell_output.h"
#include "text/unicode/wstring.h"

using namespace draw2d_fixture;

namespace {

// A white canvas: a DIB section in a memory DC that a drawing device is attached to.
class gdi_canvas {
public:
  gdi_canvas(int32 cx, int32 cy) : m_cx(cx), m_cy(cy) {
    m_dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader = BITMAPINFOHEADER{40, cx, -cy, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    m_bitmap = CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    m_pixels = static_cast<uint32*>(bits);
    SelectObject(m_dc, m_bitmap);
    clear();
    g = make<draw2d::graphics>();
    EXPECT_TRUE(g->attach_hdc(m_dc));
  }
  ~gdi_canvas() {
    g.release();
    DeleteDC(m_dc);
    DeleteObject(m_bitmap);
  }
  gdi_canvas(const gdi_canvas&) = delete;
  gdi_canvas& operator=(const gdi_canvas&) = delete;

  void clear(uint32 color = 0xFFFFFFFFu) { std::fill(m_pixels, m_pixels + m_cx * m_cy, color); }
  uint32 at(int32 x, int32 y) const { return m_pixels[y * m_cx + x]; }
  // The bounds of the pixels that are not white; empty when there are none.
  rect ink() const {
    rect box(m_cx, m_cy, 0, 0);
    for (int32 y = 0; y < m_cy; ++y)
      for (int32 x = 0; x < m_cx; ++x)
        if (at(x, y) != 0xFFFFFFFFu) {
          box.left = std::min(box.left, x), box.top = std::min(box.top, y);
          box.right = std::max(box.right, x + 1), box.bottom = std::max(box.bottom, y + 1);
        }
    return box.right > box.left ? box : rect(0, 0, 0, 0);
  }
  HDC dc() const { return m_dc; }
  uint32* pixels() const { return m_pixels; }
  int32 width() const { return m_cx; }
  int32 height() const { return m_cy; }
  void use_font(const char* face, double pixels) {
    font = make<draw2d::font>();
    font->create_pixel_font(face, pixels);
    g->select_font(font);
  }

  smart_pointer<draw2d::graphics> g;
  smart_pointer<draw2d::font> font;

private:
  int32 m_cx, m_cy;
  HDC m_dc = nullptr;
  HBITMAP m_bitmap = nullptr;
  uint32* m_pixels = nullptr;
};

uint32 gdi_big_endian(const unsigned char* p, int bytes) {
  uint32 v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

constexpr uint32 gdi_tag(const char (&name)[5]) {
  return static_cast<uint32>(static_cast<unsigned char>(name[0])) | static_cast<uint32>(static_cast<unsigned char>(name[1])) << 8 |
         static_cast<uint32>(static_cast<unsigned char>(name[2])) << 16 | static_cast<uint32>(static_cast<unsigned char>(name[3])) << 24;
}

std::string gdi_fc_match(const char* pattern, const char* format) {
  const std::string command = std::string("fc-match -f '") + format + "' '" + pattern + "'";
  return test_support::shell_output(command);
}

TEST(gdi_font_queries, metrics_widths_and_tables_agree_with_the_font_file) {
  gdi_canvas c(64, 32);
  c.use_font("DejaVu Sans", 20);
  draw2d::graphics* g = c.g;
  // The font file's own tables, read through the device, are the oracle.
  std::vector<unsigned char> head(54), os2(78);
  ASSERT_EQ(g->get_font_data(gdi_tag("head"), 0, head.data(), 54), 54u);
  EXPECT_EQ(gdi_big_endian(&head[12], 4), 0x5F0F3CF5u);  // the head table's magic number
  const uint32 units_per_em = gdi_big_endian(&head[18], 2);
  ASSERT_EQ(g->get_font_data(gdi_tag("OS/2"), 0, os2.data(), 78), 78u);
  const uint32 win_ascent = gdi_big_endian(&os2[74], 2), win_descent = gdi_big_endian(&os2[76], 2);
  EXPECT_EQ(g->get_font_data(gdi_tag("head"), 50, nullptr, 0), 4u);  // what is left after the offset
  EXPECT_EQ(g->get_font_data(gdi_tag("head"), 60, nullptr, 0), 0xFFFFFFFFu);
  EXPECT_EQ(g->get_font_data(gdi_tag("none"), 0, nullptr, 0), 0xFFFFFFFFu);
  // The whole file is table 0.
  const std::string file = gdi_fc_match("DejaVu Sans", "%{file}");
  FILE* f = std::fopen(file.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::fseek(f, 0, SEEK_END);
  EXPECT_EQ(g->get_font_data(0, 0, nullptr, 0), static_cast<uint32>(std::ftell(f)));
  std::fclose(f);

  // Em 20 pixels: ascent and descent are the window metrics scaled, rounded (1901 and 483 of
  // 2048 units in this face).
  const uint32 needed = g->get_outline_text_metrics(0, nullptr);
  ASSERT_GT(needed, sizeof(OUTLINETEXTMETRICW));
  std::vector<unsigned char> buffer(needed);
  auto* otm = reinterpret_cast<OUTLINETEXTMETRICW*>(buffer.data());
  ASSERT_EQ(g->get_outline_text_metrics(needed, otm), needed);
  EXPECT_EQ(otm->otmEMSquare, units_per_em);
  const TEXTMETRICW& tm = otm->otmTextMetrics;
  EXPECT_EQ(tm.tmAscent, static_cast<LONG>(win_ascent * 20.0 / units_per_em + 0.5));
  EXPECT_EQ(tm.tmDescent, static_cast<LONG>(win_descent * 20.0 / units_per_em + 0.5));
  EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
  EXPECT_EQ(tm.tmInternalLeading, tm.tmHeight - 20);
  const auto* family = reinterpret_cast<const char16_t*>(buffer.data() + reinterpret_cast<std::uintptr_t>(otm->otmpFamilyName));
  EXPECT_EQ(std::u16string(family), u"DejaVu Sans");

  // Widths: whole pixels, the unrounded ones beside them, and A + B + C is the advance.
  int32 widths[3] = {};
  float exact[3] = {};
  ABC abc[3] = {};
  ABCFLOAT abc_exact[3] = {};
  ASSERT_TRUE(g->get_char_width('A', 'C', widths));
  ASSERT_TRUE(g->get_char_width_float('A', 'C', exact));
  ASSERT_TRUE(g->get_char_abc_widths('A', 'C', abc));
  ASSERT_TRUE(g->get_char_abc_widths_float('A', 'C', abc_exact));
  for (int i = 0; i < 3; ++i) {
    EXPECT_GT(widths[i], 8) << i;
    EXPECT_NEAR(widths[i], exact[i], 1.0) << i;
    EXPECT_EQ(abc[i].abcA + static_cast<int32>(abc[i].abcB) + abc[i].abcC, widths[i]) << i;
    EXPECT_NEAR(abc_exact[i].abcfA + abc_exact[i].abcfB + abc_exact[i].abcfC, exact[i], 0.01) << i;
  }
  EXPECT_FALSE(g->get_char_width('C', 'A', widths));
  // Glyph metrics agree with the widths; the gray bitmap's levels run 0 to 64 in rows of four bytes.
  const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  GLYPHMETRICS gm{};
  EXPECT_NE(g->get_glyph_outline('A', GGO_METRICS, &gm, 0, nullptr, &identity), 0xFFFFFFFFu);
  EXPECT_EQ(gm.gmCellIncX, widths[0]);
  const uint32 size = g->get_glyph_outline('A', GGO_GRAY8_BITMAP, &gm, 0, nullptr, &identity);
  ASSERT_EQ(size, ((gm.gmBlackBoxX + 3) / 4 * 4) * gm.gmBlackBoxY);
  std::vector<unsigned char> glyph(size);
  ASSERT_EQ(g->get_glyph_outline('A', GGO_GRAY8_BITMAP, &gm, size, glyph.data(), &identity), size);
  EXPECT_EQ(*std::max_element(glyph.begin(), glyph.end()), 64);
  EXPECT_GT(g->get_glyph_outline('A', GGO_NATIVE, &gm, 0, nullptr, &identity), 0u);
  // Glyph indices measure the same as the characters they stand for.
  WORD index[1] = {0};
  ASSERT_EQ(GetGlyphOutlineA(c.dc(), 'A', GGO_METRICS, &gm, 0, nullptr, &identity), 1u);
  ::size measured;
  int32 by_index[1] = {};
  index[0] = 36;  // "A" in this face
  ASSERT_TRUE(g->get_char_width_i(0, 1, index, by_index));
  EXPECT_EQ(by_index[0], widths[0]);
  ASSERT_TRUE(g->get_text_extent_point_i(index, 1, &measured));
  EXPECT_EQ(measured, ::size(widths[0], tm.tmHeight));

  // Kerning: the count, then the pairs; A before V draws closer in this face.
  const uint32 pairs = g->get_kerning_pairs(0, nullptr);
  ASSERT_GT(pairs, 0u);
  std::vector<KERNINGPAIR> kerning(pairs);
  EXPECT_EQ(g->get_kerning_pairs(static_cast<int32>(pairs), kerning.data()), pairs);
  bool av = false;
  for (const KERNINGPAIR& p : kerning)
    if (p.wFirst == 'A' && p.wSecond == 'V') av = p.iKernAmount < 0;
  EXPECT_TRUE(av);
  EXPECT_EQ(g->get_kerning_pairs(3, kerning.data()), 3u);
  EXPECT_EQ(g->get_font_language_info(), GCP_USEKERNING);

  // Placement: advances and caret positions add up to the extent; kerning pulls A and V
  // together; a maximum extent stops at the characters that fit.
  int32 dx[2] = {}, carets[2] = {};
  GCP_RESULTSW results{sizeof(GCP_RESULTSW), nullptr, nullptr, dx, carets, nullptr, nullptr, 2, 0};
  const uint32 plain = g->get_character_placement(string("AV"), 0, &results, 0);
  EXPECT_EQ(plain >> 16, static_cast<uint32>(tm.tmHeight));
  EXPECT_EQ(static_cast<int32>(plain & 0xFFFF), dx[0] + dx[1]);
  EXPECT_EQ(carets[1], dx[0]);
  EXPECT_EQ(dx[0], widths[0]);
  results.nGlyphs = 2;
  const uint32 kerned = g->get_character_placement(string("AV"), 0, &results, GCP_USEKERNING);
  EXPECT_LT(kerned & 0xFFFF, plain & 0xFFFF);
  results.nGlyphs = 2;
  g->get_character_placement(string("AV"), widths[0], &results, GCP_MAXEXTENT);
  EXPECT_EQ(results.nMaxFit, 1);
}

TEST(gdi_font_queries, faces_this_machine_lacks_resolve_to_their_substitute) {
  gdi_canvas c(16, 16);
  for (const char* face : {"Tahoma", "Times New Roman", "MS Sans Serif", "Calibri"}) {
    c.use_font(face, 14);
    const uint32 needed = c.g->get_outline_text_metrics(0, nullptr);
    ASSERT_GT(needed, 0u) << face;
    std::vector<unsigned char> buffer(needed);
    auto* otm = reinterpret_cast<OUTLINETEXTMETRICW*>(buffer.data());
    ASSERT_EQ(c.g->get_outline_text_metrics(needed, otm), needed) << face;
    const auto* family = reinterpret_cast<const char16_t*>(buffer.data() + reinterpret_cast<std::uintptr_t>(otm->otmpFamilyName));
    std::string narrow;
    for (const char16_t* p = family; *p != 0; ++p) narrow += static_cast<char>(*p);
    EXPECT_EQ(narrow, gdi_fc_match(face, "%{family[0]}")) << face;
    char name[64] = {};
    EXPECT_EQ(c.g->get_text_face(64, name), static_cast<int32>(std::strlen(face)) + 1);
    EXPECT_STREQ(name, face);  // the face asked for, as GDI answers it
  }
}

TEST(gdi_text, output_lands_in_the_brush_colour_where_the_alignment_says) {
  gdi_canvas c(200, 60);
  c.use_font("DejaVu Sans", 20);
  draw2d::graphics* g = c.g;
  g->select_solid_brush(0xFF0000FFu);  // red in the framework's colour order
  const ::size extent = g->get_output_text_extent(string("Hello"));
  EXPECT_GT(extent.cx, 40);
  EXPECT_EQ(extent.cy, 24);
  ASSERT_TRUE(g->ext_text_out(10, 5, 0, nullptr, string("Hello"), nullptr));
  rect ink = c.ink();
  EXPECT_GE(ink.left, 10);
  EXPECT_LE(ink.right, 10 + extent.cx + 1);
  EXPECT_GE(ink.top, 5);
  EXPECT_LE(ink.bottom, 5 + extent.cy);
  bool red = false;
  for (int32 x = ink.left; x < ink.right; ++x)
    for (int32 y = ink.top; y < ink.bottom; ++y) red = red || c.at(x, y) == 0xFFFF0000u;
  EXPECT_TRUE(red);
  // Opaque rectangle in the background colour, and clipping to it.
  c.clear();
  SetBkColor(c.dc(), 0x0000FF00);
  const rect box(0, 0, 30, 30);
  ASSERT_TRUE(g->ext_text_out(10, 5, ETO_OPAQUE | ETO_CLIPPED, &box, string("Hello"), nullptr));
  EXPECT_EQ(c.at(1, 1), 0xFF00FF00u);
  ink = c.ink();
  EXPECT_EQ(ink.right, 30);
  // Right alignment ends the text at x; the current position moves on by the width.
  c.clear();
  SetTextAlign(c.dc(), TA_RIGHT);
  ASSERT_TRUE(g->ext_text_out(150, 5, 0, nullptr, string("Hello"), nullptr));
  EXPECT_LE(c.ink().right, 151);
  EXPECT_GE(c.ink().left, 150 - extent.cx - 1);
  SetTextAlign(c.dc(), TA_UPDATECP);
  MoveToEx(c.dc(), 3, 3, nullptr);
  ASSERT_TRUE(g->ext_text_out(0, 0, 0, nullptr, string("Hello"), nullptr));
  POINT now{};
  GetCurrentPositionEx(c.dc(), &now);
  EXPECT_EQ(now.x, 3 + extent.cx);
  SetTextAlign(c.dc(), 0);
  // Widths given per character place each one.
  c.clear();
  const int32 spaced[] = {40, 40};
  ASSERT_TRUE(g->ext_text_out(0, 0, 0, nullptr, string("ii"), spaced));
  EXPECT_GT(c.ink().right, 40);
  // Japanese text draws in a face that has it.
  c.clear();
  c.use_font("Noto Sans CJK JP", 20);
  ASSERT_TRUE(g->ext_text_out(0, 0, 0, nullptr, string("日本語"), nullptr));
  EXPECT_GT(c.ink().right - c.ink().left, 40);
  EXPECT_GT(g->get_output_text_extent(string("日本語")).cx, 50);
}

TEST(gdi_text, tabs_stop_at_the_positions_given) {
  gdi_canvas c(200, 40);
  c.use_font("DejaVu Sans", 16);
  draw2d::graphics* g = c.g;
  const int32 b_width = g->get_output_text_extent(string("b")).cx;
  const int32 stops[] = {60, 120};
  const struct {
    int32 tab_count;
    const int32* tabs;
    int32 width;
  } rows[] = {
      {2, stops, 60 + b_width},         // the first position
      {1, stops, 60 + b_width},         // multiples of one position
  };
  for (const auto& row : rows) {
    EXPECT_EQ(g->get_tabbed_text_extent(string("a\tb"), row.tab_count, row.tabs).cx, row.width);
    c.clear();
    EXPECT_EQ(g->tabbed_text_out(0, 0, string("a\tb"), row.tab_count, row.tabs, 0).cx, row.width);
    EXPECT_GE(c.ink().right, 60);
  }
  // Two tabs with one position step by it; without positions the stops are eight average
  // characters apart.
  EXPECT_EQ(g->get_tabbed_text_extent(string("\t\tb"), 1, stops).cx, 120 + b_width);
  EXPECT_EQ(g->get_tabbed_text_extent(string("\tb"), 2, stops).cx, 60 + b_width);
  EXPECT_GT(g->get_tabbed_text_extent(string("\tb"), 0, nullptr).cx, b_width);
}

TEST(gdi_text, draw_text_ex_boxes_as_measured) {
  gdi_canvas c(200, 120);
  c.use_font("DejaVu Sans", 16);
  draw2d::graphics* g = c.g;
  const int32 hello = g->get_output_text_extent(string("Hello")).cx;
  const int32 world = g->get_output_text_extent(string("world")).cx;
  const int32 line = g->get_output_text_extent(string("H")).cy;
  const struct {
    const char* text;
    uint32 format;
    rect box;
    rect calculated;
    int32 height;
  } rows[] = {
      {"Hello", DT_SINGLELINE, {0, 0, 200, 100}, {0, 0, hello, line}, line},
      {"Hello\nworld", 0, {0, 0, 200, 100}, {0, 0, std::max(hello, world), 2 * line}, 2 * line},
      {"Hello\r\nworld", DT_SINGLELINE, {0, 0, 200, 100}, {0, 0, g->get_output_text_extent(string("Helloworld")).cx, line}, line},
      {"Hello world", DT_WORDBREAK, {0, 0, hello + 5, 100}, {0, 0, std::max(hello, world), 2 * line}, 2 * line},
      {"&Hello", 0, {0, 0, 200, 100}, {0, 0, hello, line}, line},
      {"&Hello", DT_NOPREFIX, {0, 0, 200, 100}, {0, 0, g->get_output_text_extent(string("&Hello")).cx, line}, line},
  };
  for (const auto& row : rows) {
    rect r = row.box;
    DRAWTEXTPARAMS params{sizeof(DRAWTEXTPARAMS), 0, 0, 0, 0};
    // The measuring form writes the box back through the platform call.
    RECT calc{r.left, r.top, r.right, r.bottom};
    std::u16string wide;
    for (const char* p = row.text; *p != 0; ++p) wide += static_cast<char16_t>(*p);
    EXPECT_EQ(DrawTextExW(c.dc(), wide.data(), -1, &calc, row.format | DT_CALCRECT, &params), row.height) << row.text;
    EXPECT_EQ(rect(calc.left, calc.top, calc.right, calc.bottom), row.calculated) << row.text;
    EXPECT_EQ(params.uiLengthDrawn, wide.size()) << row.text;
    c.clear();
    EXPECT_EQ(g->draw_text_ex(string(row.text), r, static_cast<int32>(row.format), nullptr), row.height) << row.text;
    EXPECT_LE(c.ink().bottom, row.height) << row.text;
  }
  // Alignment: right and bottom in a single line answer the offset to the text's bottom.
  c.clear();
  EXPECT_EQ(g->draw_text_ex(string("Hello"), rect(0, 0, 150, 100), DT_SINGLELINE | DT_RIGHT | DT_BOTTOM, nullptr), 100);
  EXPECT_LE(c.ink().right, 150);
  EXPECT_GE(c.ink().left, 150 - hello - 1);
  EXPECT_GE(c.ink().top, 100 - line);
  c.clear();
  EXPECT_EQ(g->draw_text_ex(string("Hello"), rect(0, 0, 150, 100), DT_SINGLELINE | DT_VCENTER | DT_CENTER, nullptr),
            (100 - line) / 2 + line);
  EXPECT_GE(c.ink().left, (150 - hello) / 2);
  // A line too wide ends in "..." inside the box; without the flag it is clipped to the box.
  c.clear();
  EXPECT_EQ(g->draw_text_ex(string("Hello world and more"), rect(0, 0, 80, 40), DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOCLIP,
                            nullptr),
            line);
  EXPECT_LE(c.ink().right, 80);
  c.clear();
  g->draw_text_ex(string("Hello world and more"), rect(0, 0, 80, 40), DT_SINGLELINE, nullptr);
  EXPECT_EQ(c.ink().right, 80);
  // Margins move the text in.
  c.clear();
  DRAWTEXTPARAMS margins{sizeof(DRAWTEXTPARAMS), 0, 30, 0, 0};
  g->draw_text_ex(string("Hello"), rect(0, 0, 200, 40), DT_SINGLELINE, &margins);
  EXPECT_GE(c.ink().left, 30);
}

TEST(gdi_text, grayed_strings_cover_half_the_pixels_in_the_brush_colour) {
  gdi_canvas c(120, 40);
  c.use_font("DejaVu Sans", 24);
  auto brush = make<draw2d::brush>();
  brush->create_solid(0xFF0000FFu);
  const char text[] = "Gray";
  ASSERT_TRUE(c.g->gray_string(brush, nullptr, reinterpret_cast<LPARAM>(text), 4, 4, 4, 0, 0));
  int inked = 0;
  for (int32 y = 0; y < 40; ++y)
    for (int32 x = 0; x < 120; ++x) {
      if (c.at(x, y) == 0xFFFFFFFFu) continue;
      ++inked;
      EXPECT_EQ((x - 4 + y - 4) & 1, 0) << x << "," << y;
      EXPECT_EQ(c.at(x, y), 0xFFFF0000u);
    }
  EXPECT_GT(inked, 20);
  // The caller's drawing is grayed the same way; a drawing that fails fails the call.
  c.clear();
  const auto fill = [](HDC dc, LPARAM, int) -> BOOL { return BitBlt(dc, 0, 0, 8, 8, nullptr, 0, 0, BLACKNESS); };
  ASSERT_TRUE(c.g->gray_string(nullptr, fill, 0, 0, 10, 10, 8, 8));
  EXPECT_EQ(c.at(10, 10), 0xFF808080u);
  EXPECT_EQ(c.at(11, 10), 0xFFFFFFFFu);
  const auto refuse = [](HDC, LPARAM, int) -> BOOL { return FALSE; };
  EXPECT_FALSE(c.g->gray_string(nullptr, refuse, 0, 0, 10, 10, 8, 8));
}

TEST(gdi_controls, edges_in_the_three_dimensional_colours) {
  gdi_canvas c(8, 8);
  const uint32 light = 0xFFDFDFDFu, highlight = 0xFFFFFFFFu, shadow = 0xFF808080u, dark = 0xFF000000u, face = 0xFFC0C0C0u;
  const struct {
    uint32 edge;
    uint32 outer_top_left, outer_bottom_right, inner_top_left, inner_bottom_right;
  } rows[] = {
      {EDGE_RAISED, light, dark, highlight, shadow},
      {EDGE_SUNKEN, shadow, highlight, dark, light},
      {BDR_RAISEDOUTER | BDR_SUNKENINNER, light, dark, dark, light},
  };
  for (const auto& row : rows) {
    c.clear(0xFF123456u);
    ASSERT_TRUE(c.g->draw_edge(rect(0, 0, 6, 6), row.edge, BF_RECT | BF_MIDDLE));
    EXPECT_EQ(c.at(0, 2), row.outer_top_left) << row.edge;
    EXPECT_EQ(c.at(2, 0), row.outer_top_left) << row.edge;
    EXPECT_EQ(c.at(5, 2), row.outer_bottom_right) << row.edge;
    EXPECT_EQ(c.at(2, 5), row.outer_bottom_right) << row.edge;
    EXPECT_EQ(c.at(1, 2), row.inner_top_left) << row.edge;
    EXPECT_EQ(c.at(4, 2), row.inner_bottom_right) << row.edge;
    EXPECT_EQ(c.at(2, 2), face) << row.edge;
    EXPECT_EQ(c.at(6, 6), 0xFF123456u) << row.edge;
  }
  // Only the sides asked for, and the rectangle left inside them.
  c.clear();
  RECT r{0, 0, 6, 6};
  ASSERT_TRUE(DrawEdge(c.dc(), &r, EDGE_RAISED, BF_LEFT | BF_TOP | BF_ADJUST));
  EXPECT_EQ(r.left, 2);
  EXPECT_EQ(r.top, 2);
  EXPECT_EQ(r.right, 6);
  EXPECT_EQ(c.at(5, 3), 0xFFFFFFFFu);
  EXPECT_FALSE(c.g->draw_edge(rect(0, 0, 6, 6), EDGE_RAISED, BF_DIAGONAL | BF_TOP));
}

TEST(gdi_controls, frame_controls_are_buttons_of_edges) {
  gdi_canvas c(16, 16);
  gdi_canvas edge(16, 16);
  const struct {
    uint32 state;
    uint32 edge;
  } buttons[] = {{DFCS_BUTTONPUSH, EDGE_RAISED}, {DFCS_BUTTONPUSH | DFCS_PUSHED, EDGE_SUNKEN}};
  for (const auto& b : buttons) {
    ASSERT_TRUE(c.g->draw_frame_control(rect(0, 0, 16, 16), DFC_BUTTON, b.state));
    ASSERT_TRUE(edge.g->draw_edge(rect(0, 0, 16, 16), b.edge, BF_RECT | BF_MIDDLE | BF_SOFT));
    for (int32 i = 0; i < 16; ++i) EXPECT_EQ(c.at(i, i), edge.at(i, i)) << b.state << " " << i;
  }
  // A checked box carries a mark in the text colour; an unchecked one is white inside.
  const auto darkest = [&c] {
    uint32 least = 0xFFFFFFFFu;
    for (int32 y = 3; y < 13; ++y)
      for (int32 x = 3; x < 13; ++x) least = std::min(least, c.at(x, y) & 0xFFu);
    return least;
  };
  c.clear();
  ASSERT_TRUE(c.g->draw_frame_control(rect(0, 0, 16, 16), DFC_BUTTON, DFCS_BUTTONCHECK));
  EXPECT_EQ(darkest(), 0xFFu);
  ASSERT_TRUE(c.g->draw_frame_control(rect(0, 0, 16, 16), DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_CHECKED));
  EXPECT_LT(darkest(), 0x40u);
  c.clear();
  ASSERT_TRUE(c.g->draw_frame_control(rect(0, 0, 16, 16), DFC_BUTTON, DFCS_BUTTONRADIO | DFCS_CHECKED));
  EXPECT_EQ(c.at(8, 8), 0xFF000000u);
  ASSERT_TRUE(c.g->draw_frame_control(rect(0, 0, 16, 16), DFC_SCROLL, DFCS_SCROLLDOWN));
  EXPECT_EQ(c.at(8, 8), 0xFF000000u);  // the arrow's middle
  ASSERT_TRUE(c.g->draw_frame_control(rect(0, 0, 16, 16), DFC_CAPTION, DFCS_CAPTIONCLOSE));
  EXPECT_FALSE(c.g->draw_frame_control(rect(0, 0, 16, 16), DFC_MENU, 0));
}

TEST(gdi_controls, states_draw_the_source_in_the_state_colours) {
  gdi_canvas c(40, 40);
  draw2d::graphics* g = c.g;
  const auto square = [](HDC dc, LPARAM, WPARAM, int cx, int cy) -> BOOL { return BitBlt(dc, 0, 0, cx, cy, nullptr, 0, 0, BLACKNESS); };
  HBRUSH none = nullptr;
  ASSERT_TRUE(g->draw_state(point(2, 2), ::size(8, 8), square, 0, DSS_NORMAL, none));
  EXPECT_EQ(c.at(2, 2), 0xFF000000u);
  EXPECT_EQ(c.at(9, 9), 0xFF000000u);
  EXPECT_EQ(c.at(10, 10), 0xFFFFFFFFu);
  // Disabled: embossed, the shadow over the highlight moved one pixel down and right.
  c.clear();
  ASSERT_TRUE(g->draw_state(point(2, 2), ::size(8, 8), square, 0, DSS_DISABLED, none));
  EXPECT_EQ(c.at(2, 2), 0xFF808080u);
  EXPECT_EQ(c.at(10, 10), 0xFFFFFFFFu);  // the highlight, on white
  c.clear(0xFF000000u);
  ASSERT_TRUE(g->draw_state(point(2, 2), ::size(8, 8), square, 0, DSS_DISABLED, none));
  EXPECT_EQ(c.at(10, 10), 0xFFFFFFFFu);
  EXPECT_EQ(c.at(9, 9), 0xFF808080u);
  // Mono in the brush's colour; the union state every other pixel.
  c.clear();
  auto red = make<draw2d::brush>();
  red->create_solid(0xFF0000FFu);
  ASSERT_TRUE(g->draw_state(point(2, 2), ::size(8, 8), square, 0, DSS_MONO, red.get()));
  EXPECT_EQ(c.at(5, 5), 0xFFFF0000u);
  c.clear();
  ASSERT_TRUE(g->draw_state(point(2, 2), ::size(8, 8), square, 0, DSS_UNION, none));
  EXPECT_EQ(c.at(2, 2), 0xFF000000u);
  EXPECT_EQ(c.at(3, 2), 0xFFFFFFFFu);
  // Text, with its own size and its mnemonic underlined; disabled text has no black pixel.
  c.clear();
  c.use_font("DejaVu Sans", 16);
  ASSERT_TRUE(g->draw_state(point(0, 0), ::size(0, 0), string("&File"), DSS_DISABLED, true, 0, nullptr));
  const rect ink = c.ink();
  EXPECT_GT(ink.right, 10);
  for (int32 y = ink.top; y < ink.bottom; ++y)
    for (int32 x = ink.left; x < ink.right; ++x) EXPECT_NE(c.at(x, y), 0xFF000000u) << x << "," << y;
  const auto refuse = [](HDC, LPARAM, WPARAM, int, int) -> BOOL { return FALSE; };
  EXPECT_FALSE(g->draw_state(point(0, 0), ::size(4, 4), refuse, 0, DSS_NORMAL, none));
  EXPECT_FALSE(g->draw_state(point(0, 0), ::size(0, 0), refuse, 0, DSS_NORMAL, none));
  // A drawing that throws leaves through the call with nothing of the work image left behind
  // (the leak check at exit would name it) and nothing drawn.
  c.clear();
  const auto throws = [](HDC, LPARAM, WPARAM, int, int) -> BOOL { throw std::runtime_error("drawing failed"); };
  EXPECT_THROW(g->draw_state(point(0, 0), ::size(4, 4), throws, 0, DSS_NORMAL, none), std::runtime_error);
  EXPECT_EQ(c.ink(), rect(0, 0, 0, 0));
  const auto gray_throws = [](HDC, LPARAM, int) -> BOOL { throw std::runtime_error("drawing failed"); };
  EXPECT_THROW(g->gray_string(nullptr, gray_throws, 0, 0, 0, 0, 4, 4), std::runtime_error);
}

// The canvas against its golden picture (draw2d_fixture.h).
int gdi_golden_difference(const gdi_canvas& c, const std::string& name, int fuzz) {
  return golden_difference(c.pixels(), c.width(), c.height(), name, fuzz);
}

TEST(gdi_golden, controls_states_and_text_drawn_by_gdi) {
  gdi_canvas c(128, 96);
  draw2d::graphics* g = c.g;
  g->fill_solid_rect(0, 0, 128, 96, 0xFFC0C0C0u);
  g->draw_edge(rect(2, 2, 40, 20), EDGE_RAISED, BF_RECT | BF_MIDDLE);
  g->draw_edge(rect(44, 2, 82, 20), EDGE_SUNKEN, BF_RECT);
  g->draw_edge(rect(86, 2, 124, 20), EDGE_RAISED, BF_RECT | BF_FLAT);
  g->draw_frame_control(rect(2, 24, 18, 40), DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_CHECKED);
  g->draw_frame_control(rect(22, 24, 38, 40), DFC_BUTTON, DFCS_BUTTONRADIO | DFCS_CHECKED);
  g->draw_frame_control(rect(42, 24, 58, 40), DFC_SCROLL, DFCS_SCROLLUP);
  g->draw_frame_control(rect(62, 24, 78, 40), DFC_SCROLL, DFCS_SCROLLRIGHT | DFCS_PUSHED);
  g->draw_frame_control(rect(82, 24, 98, 40), DFC_CAPTION, DFCS_CAPTIONCLOSE);
  g->draw_frame_control(rect(102, 24, 124, 40), DFC_BUTTON, DFCS_BUTTONPUSH);
  c.use_font("DejaVu Sans", 13);
  g->draw_state(point(4, 44), ::size(0, 0), string("&Disabled"), DSS_DISABLED, true, 0, static_cast<draw2d::brush*>(nullptr));
  g->select_solid_brush(0xFF800000u);
  g->ext_text_out(70, 44, 0, nullptr, string("Text"), nullptr);
  g->draw_text_ex(string("Centred &box"), rect(4, 62, 124, 78), DT_SINGLELINE | DT_CENTER | DT_VCENTER, nullptr);
  c.use_font("Noto Sans CJK JP", 14);
  g->ext_text_out(4, 78, 0, nullptr, string("日本語"), nullptr);
  EXPECT_EQ(gdi_golden_difference(c, "gdi_controls", 8), 0);
}

// A DejaVu Sans of the pixel size selected into the canvas's own DC (the device selects its fonts
// only around its own calls).
HFONT gdi_select_font(gdi_canvas& c, LONG pixels) {
  LOGFONTW logical{};
  logical.lfHeight = -pixels;
  const char16_t face[] = u"DejaVu Sans";
  std::memcpy(logical.lfFaceName, face, sizeof face);
  HFONT font = CreateFontIndirectW(&logical);
  SelectObject(c.dc(), font);
  return font;
}

// Glyph ids drawn through cairo land where the same characters drawn as text do, in the same
// whole-pixel advances; the narrow call takes 16-bit ids too.
TEST(gdi_glyph_text, glyph_ids_draw_the_characters) {
  gdi_canvas by_text(160, 48), by_id(160, 48), by_narrow(160, 48);
  HFONT fonts[3] = {gdi_select_font(by_text, 28), gdi_select_font(by_id, 28), gdi_select_font(by_narrow, 28)};
  WORD ids[3] = {};
  const char16_t text[] = u"Hgé";
  ASSERT_EQ(GetGlyphIndicesW(by_id.dc(), reinterpret_cast<LPCWSTR>(text), 3, ids, 0), 3u);
  ASSERT_TRUE(ExtTextOutW(by_text.dc(), 10, 6, 0, nullptr, reinterpret_cast<LPCWSTR>(text), 3, nullptr));
  SetTextAlign(by_id.dc(), TA_UPDATECP);
  MoveToEx(by_id.dc(), 10, 6, nullptr);
  ASSERT_TRUE(ExtTextOutW(by_id.dc(), 0, 0, ETO_GLYPH_INDEX, nullptr, reinterpret_cast<LPCWSTR>(ids), 3, nullptr));
  ASSERT_TRUE(ExtTextOutA(by_narrow.dc(), 10, 6, ETO_GLYPH_INDEX, nullptr, reinterpret_cast<LPCSTR>(ids), 3, nullptr));
  // The pen moved by the text's own extent.
  SIZE extent{};
  ASSERT_TRUE(GetTextExtentPoint32W(by_text.dc(), reinterpret_cast<LPCWSTR>(text), 3, &extent));
  POINT now{};
  GetCurrentPositionEx(by_id.dc(), &now);
  EXPECT_EQ(now.x, 10 + extent.cx);
  const rect expected = by_text.ink();
  ASSERT_GT(expected.width(), 30);
  for (const gdi_canvas* c : {&by_id, &by_narrow}) {
    const rect got = c->ink();
    EXPECT_NEAR(got.left, expected.left, 1);
    EXPECT_NEAR(got.right, expected.right, 1);
    EXPECT_NEAR(got.top, expected.top, 2);  // the accent's hinting may differ by a pixel or two
    EXPECT_NEAR(got.bottom, expected.bottom, 1);
  }
  EXPECT_TRUE(std::equal(by_id.pixels(), by_id.pixels() + 160 * 48, by_narrow.pixels()));
  // Explicit advances place each glyph: the second glyph starts 60 pixels on.
  gdi_canvas spaced(160, 48);
  HFONT spaced_font = gdi_select_font(spaced, 28);
  const INT dx[2] = {60, 10};
  ASSERT_TRUE(ExtTextOutW(spaced.dc(), 10, 6, ETO_GLYPH_INDEX, nullptr, reinterpret_cast<LPCWSTR>(ids), 2, dx));
  bool gap = true;
  for (int32 x = 45; x < 68; ++x)
    for (int32 y = 0; y < 48; ++y) gap = gap && spaced.at(x, y) == 0xFFFFFFFFu;
  EXPECT_TRUE(gap);
  SelectObject(spaced.dc(), GetStockObject(13 /* the system font */));
  DeleteObject(spaced_font);
  for (int i = 0; i < 3; ++i) {
    SelectObject((i == 0 ? by_text : i == 1 ? by_id : by_narrow).dc(), GetStockObject(13 /* the system font */));
    DeleteObject(fonts[i]);
  }
}

// Text inside a path bracket paints nothing; the path it leaves fills with the DC brush and
// strokes with the DC pen, and is used up by that.
TEST(gdi_path_text, text_outlines_fill_and_stroke) {
  gdi_canvas c(128, 64);
  HFONT font = gdi_select_font(c, 40);
  HDC dc = c.dc();
  SetLastError(0);
  EXPECT_FALSE(EndPath(dc));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(FillPath(dc));
  ASSERT_TRUE(BeginPath(dc));
  ASSERT_TRUE(TextOutW(dc, 8, 8, reinterpret_cast<LPCWSTR>(u"Ox"), 2));
  EXPECT_FALSE(StrokePath(dc));  // still open
  ASSERT_TRUE(EndPath(dc));
  EXPECT_EQ(c.ink(), rect(0, 0, 0, 0));
  SetDCBrushColor(dc, 0x000000C0);  // red
  ASSERT_TRUE(FillPath(dc));
  EXPECT_FALSE(FillPath(dc));  // the path went with the fill
  // The filled outline covers what the text draws: the "O" has a hole the fill leaves white.
  gdi_canvas drawn(128, 64);
  HFONT drawn_font = gdi_select_font(drawn, 40);
  ASSERT_TRUE(TextOutW(drawn.dc(), 8, 8, reinterpret_cast<LPCWSTR>(u"Ox"), 2));
  const rect filled = c.ink(), text = drawn.ink();
  EXPECT_NEAR(filled.left, text.left, 1);
  EXPECT_NEAR(filled.right, text.right, 1);
  EXPECT_NEAR(filled.top, text.top, 1);
  EXPECT_NEAR(filled.bottom, text.bottom, 1);
  const int32 middle_y = (text.top + text.bottom) / 2;
  int32 red = 0, white_inside = 0;
  for (int32 x = text.left; x < text.left + 26; ++x) {
    if (c.at(x, middle_y) == 0xFFC00000u) ++red;
    if (c.at(x, middle_y) == 0xFFFFFFFFu) ++white_inside;
  }
  EXPECT_GE(red, 4);
  EXPECT_GE(white_inside, 6);
  // Stroked with a green DC pen, and both at once; a fresh bracket replaces the figures.
  c.clear();
  BeginPath(dc);
  TextOutW(dc, 8, 8, reinterpret_cast<LPCWSTR>(u"Ox"), 2);
  EndPath(dc);
  SetDCPenColor(dc, 0x0000A000);
  ASSERT_TRUE(StrokePath(dc));
  int32 green = 0;
  for (int32 i = 0; i < 128 * 64; ++i) {
    const uint32 p = c.pixels()[i];
    green += ((p >> 8) & 0xFF) > ((p >> 16) & 0xFF) + 40;  // the one-pixel stroke is antialiased
  }
  EXPECT_GT(green, 20);
  BeginPath(dc);
  TextOutW(dc, 8, 8, reinterpret_cast<LPCWSTR>(u"x"), 1);
  ASSERT_TRUE(AbortPath(dc));
  EXPECT_FALSE(EndPath(dc));
  // The scene as a picture: filled and stroked outline text over the glyph-index run.
  gdi_canvas scene(128, 64);
  HFONT big = gdi_select_font(scene, 40);
  HDC s = scene.dc();
  SetDCBrushColor(s, 0x00FFD040);
  SetDCPenColor(s, 0x00800000);
  BeginPath(s);
  TextOutW(s, 6, 2, reinterpret_cast<LPCWSTR>(u"Path"), 4);
  EndPath(s);
  ASSERT_TRUE(StrokeAndFillPath(s));
  HFONT small = gdi_select_font(scene, 14);
  WORD ids[6] = {};
  GetGlyphIndicesW(s, reinterpret_cast<LPCWSTR>(u"glyphs"), 6, ids, 0);
  ExtTextOutW(s, 6, 46, ETO_GLYPH_INDEX, nullptr, reinterpret_cast<LPCWSTR>(ids), 6, nullptr);
  EXPECT_EQ(gdi_golden_difference(scene, "gdi_path_text", 8), 0);
  for (HDC each : {dc, drawn.dc(), s}) SelectObject(each, GetStockObject(13 /* the system font */));
  for (HFONT each : {font, drawn_font, big, small}) DeleteObject(each);
}

// Halftone stretching adjusts the copied colours as the DC's colour adjustment says, hand
// computed per channel; other stretch modes copy them as they are.
TEST(gdi_halftone, colour_adjustment_applies_to_halftone_stretching) {
  struct adjustment_case {
    const char* name;
    std::function<void(COLORADJUSTMENT&)> set;
    uint32 source;
    uint32 expected;
  };
  const adjustment_case cases[] = {
      {"neutral", [](COLORADJUSTMENT&) {}, 0xFF204080u, 0xFF204080u},
      {"negative", [](COLORADJUSTMENT& a) { a.caFlags = CA_NEGATIVE; }, 0xFF204080u, 0xFFDFBF7Fu},
      // (v - 0.5) * 0 + 0.5 = 127.5 rounds up.
      {"flat contrast", [](COLORADJUSTMENT& a) { a.caContrast = -100; }, 0xFF10E020u, 0xFF808080u},
      // +0.25 of the range: 100 -> 163.75, 0 -> 63.75, 250 -> 255.
      {"brightness", [](COLORADJUSTMENT& a) { a.caBrightness = 50; }, 0xFF6400FAu, 0xFFA440FFu},
      // Red gamma 2.0: (64/255)^0.5 * 255 = 127.75.
      {"red gamma", [](COLORADJUSTMENT& a) { a.caRedGamma = 20000; }, 0xFF404040u, 0xFF804040u},
      // White at 0.8: 100 -> 125, 204 and above -> 255.
      {"reference white", [](COLORADJUSTMENT& a) { a.caReferenceWhite = 8000; }, 0xFF64CCF0u, 0xFF7DFFFFu},
      // No colour: red's luma 0.299 * 255 = 76.2 in every channel.
      {"gray", [](COLORADJUSTMENT& a) { a.caColorfulness = -100; }, 0xFFFF0000u, 0xFF4C4C4Cu},
      // Tint 40: red up and green down by 0.04 of the range (10.2).
      {"tint", [](COLORADJUSTMENT& a) { a.caRedGreenTint = 40; }, 0xFF646464u, 0xFF6E5A64u},
  };
  gdi_canvas source(4, 4);
  for (const adjustment_case& t : cases) {
    SCOPED_TRACE(t.name);
    source.clear(t.source);
    gdi_canvas target(8, 8);
    COLORADJUSTMENT a{};
    ASSERT_TRUE(GetColorAdjustment(target.dc(), &a));
    t.set(a);
    ASSERT_TRUE(SetColorAdjustment(target.dc(), &a));
    ASSERT_EQ(SetStretchBltMode(target.dc(), HALFTONE), BLACKONWHITE);
    ASSERT_TRUE(StretchBlt(target.dc(), 2, 2, 4, 4, source.dc(), 0, 0, 4, 4, SRCCOPY));
    EXPECT_EQ(target.at(3, 3), t.expected) << std::hex << target.at(3, 3);
    EXPECT_EQ(target.at(1, 1), 0xFFFFFFFFu);  // outside the destination: untouched
    // A plain copy is no stretch, whatever the mode; other modes copy as they are.
    ASSERT_TRUE(BitBlt(target.dc(), 2, 2, 4, 4, source.dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(target.at(3, 3), t.source);
    target.clear();
    SetStretchBltMode(target.dc(), COLORONCOLOR);
    ASSERT_TRUE(StretchBlt(target.dc(), 2, 2, 4, 4, source.dc(), 0, 0, 4, 4, SRCCOPY));
    EXPECT_EQ(target.at(3, 3), t.source);
  }
  // Stretched: a uniform source stays uniform through the resampling, then is adjusted.
  source.clear(0xFF204080u);
  gdi_canvas wide(32, 16);
  COLORADJUSTMENT a{};
  GetColorAdjustment(wide.dc(), &a);
  a.caFlags = CA_NEGATIVE;
  SetColorAdjustment(wide.dc(), &a);
  SetStretchBltMode(wide.dc(), HALFTONE);
  ASSERT_TRUE(StretchBlt(wide.dc(), 0, 0, 32, 16, source.dc(), 0, 0, 4, 4, SRCCOPY));
  EXPECT_EQ(wide.at(16, 8), 0xFFDFBF7Fu);
  EXPECT_EQ(wide.at(0, 0), 0xFFDFBF7Fu);
}

TEST(gdi_enumeration, pens_brushes_and_font_faces) {
  gdi_canvas c(4, 4);
  struct seen_objects {
    std::vector<COLORREF> colors;
    int stop_after = 100;
  };
  const auto pens = [](LPVOID object, LPARAM data) -> int {
    auto* seen = reinterpret_cast<seen_objects*>(data);
    seen->colors.push_back(static_cast<LOGPEN*>(object)->lopnColor);
    return static_cast<int>(seen->colors.size()) < seen->stop_after ? 1 : 0;
  };
  seen_objects all;
  EXPECT_EQ(c.g->enum_objects(OBJ_PEN, pens, reinterpret_cast<LPARAM>(&all)), 1);
  ASSERT_EQ(all.colors.size(), 16u);
  EXPECT_EQ(all.colors.front(), 0x000000u);
  EXPECT_EQ(all.colors.back(), 0xFFFFFFu);
  seen_objects first;
  first.stop_after = 1;
  EXPECT_EQ(c.g->enum_objects(OBJ_PEN, pens, reinterpret_cast<LPARAM>(&first)), 0);
  EXPECT_EQ(first.colors.size(), 1u);
  const auto brushes = [](LPVOID object, LPARAM data) -> int {
    ++*reinterpret_cast<int*>(data);
    return static_cast<LOGBRUSH*>(object)->lbStyle == 0 ? 1 : 0;
  };
  int count = 0;
  EXPECT_EQ(c.g->enum_objects(OBJ_BRUSH, brushes, reinterpret_cast<LPARAM>(&count)), 1);
  EXPECT_EQ(count, 16);
  EXPECT_EQ(c.g->enum_objects(OBJ_FONT, brushes, reinterpret_cast<LPARAM>(&count)), 0);

  string_array<> names, work;
  array<draw2d::font::e_cs> sets;
  c.g->enum_fonts(names, work, sets);
  ASSERT_GT(names.get_size(), 0);
  EXPECT_EQ(names.get_size(), work.get_size());
  EXPECT_EQ(sets.get_size(), work.get_size());
  bool dejavu = false;
  for (int i = 0; i < names.get_size(); ++i) {
    dejavu = dejavu || names[i] == "DejaVu Sans";
    if (i > 0) {
      EXPECT_LE(std::strcmp(names[i - 1].c_str(), names[i].c_str()), 0);
    }
  }
  EXPECT_TRUE(dejavu);
}

TEST(gdi_transform, world_transform_and_colour_adjustment_of_the_device_context) {
  gdi_canvas c(120, 40);
  draw2d::graphics* g = c.g;
  const XFORM right{1, 0, 0, 1, 20, 0};
  const XFORM twice{2, 0, 0, 2, 0, 0};
  EXPECT_FALSE(g->modify_world_transform(right, MWT_LEFTMULTIPLY));  // compatible mode refuses
  ASSERT_EQ(g->set_graphics_mode(GM_ADVANCED), GM_COMPATIBLE);
  const struct {
    uint32 mode;
    float dx;
  } rows[] = {{MWT_LEFTMULTIPLY, 20}, {MWT_RIGHTMULTIPLY, 40}};  // the shift scaled, or shifted after scaling
  for (const auto& row : rows) {
    ASSERT_TRUE(g->modify_world_transform(right, MWT_IDENTITY));
    ASSERT_TRUE(g->modify_world_transform(twice, MWT_LEFTMULTIPLY));
    ASSERT_TRUE(g->modify_world_transform(right, row.mode));
    XFORM now{};
    ASSERT_TRUE(GetWorldTransform(c.dc(), &now));
    EXPECT_EQ(now.eM11, 2);
    EXPECT_EQ(now.eDx, row.mode == MWT_LEFTMULTIPLY ? 40 : 20) << row.mode;
  }
  // GDI drawing follows it; compatible mode comes back only with it undone.
  ASSERT_TRUE(g->modify_world_transform(right, MWT_IDENTITY));
  ASSERT_TRUE(g->modify_world_transform(right, MWT_LEFTMULTIPLY));
  ASSERT_TRUE(g->draw_edge(rect(0, 0, 4, 4), EDGE_RAISED, BF_RECT));
  EXPECT_EQ(c.at(0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(c.at(20, 0), 0xFFDFDFDFu);
  EXPECT_EQ(g->set_graphics_mode(GM_COMPATIBLE), 0);
  ASSERT_TRUE(g->modify_world_transform(right, MWT_IDENTITY));
  EXPECT_EQ(g->set_graphics_mode(GM_COMPATIBLE), GM_ADVANCED);

  COLORADJUSTMENT adjustment{};
  ASSERT_TRUE(g->get_color_adjustment(adjustment));
  EXPECT_EQ(adjustment.caSize, sizeof(COLORADJUSTMENT));
  EXPECT_EQ(adjustment.caRedGamma, 10000);
  EXPECT_EQ(adjustment.caReferenceWhite, 10000);
  COLORADJUSTMENT brighter = adjustment;
  brighter.caBrightness = 50;
  ASSERT_TRUE(g->set_color_adjustment(brighter));
  const struct {
    const char* what;
    void (*spoil)(COLORADJUSTMENT&);
  } invalid[] = {
      {"gamma", [](COLORADJUSTMENT& a) { a.caRedGamma = 100; }},
      {"white", [](COLORADJUSTMENT& a) { a.caReferenceWhite = 5000; }},
      {"contrast", [](COLORADJUSTMENT& a) { a.caContrast = 101; }},
      {"size", [](COLORADJUSTMENT& a) { a.caSize = 0; }},
  };
  for (const auto& row : invalid) {
    COLORADJUSTMENT spoilt = brighter;
    row.spoil(spoilt);
    EXPECT_FALSE(g->set_color_adjustment(spoilt)) << row.what;
  }
  ASSERT_TRUE(g->get_color_adjustment(adjustment));
  EXPECT_EQ(adjustment.caBrightness, 50);
}

TEST(gdi_device, without_a_device_context_the_failure_values_and_the_hooks) {
  auto target = make_dib(8, 8, 0xFFFFFFFFu);
  draw2d::graphics* g = target->get_graphics();
  // A dib's device draws through GDI+ alone: GDI's operations have no device context to run on.
  EXPECT_FALSE(g->ext_text_out(0, 0, 0, nullptr, string("a"), nullptr));
  EXPECT_EQ(g->draw_text_ex(string("a"), rect(0, 0, 8, 8), 0, nullptr), -1);
  EXPECT_FALSE(g->draw_edge(rect(0, 0, 8, 8), EDGE_RAISED, BF_RECT));
  EXPECT_EQ(g->get_font_data(0, 0, nullptr, 0), 0xFFFFFFFFu);
  EXPECT_EQ(g->enum_objects(OBJ_PEN, [](LPVOID, LPARAM) { return 1; }, 0), 0);
  EXPECT_EQ(px(target, 4, 4), 0xFFFFFFFFu);
  EXPECT_FALSE(g->ui_hook_a(1, 2, 3, 4, 5, 6));
  EXPECT_THROW(g->text_hook_a(1, 2, 3, 4), interface_only_exception);
  EXPECT_THROW(g->path_hook_b(1), not_implemented);
  draw2d::text_metric metrics;
  EXPECT_THROW(g->get_output_text_metrics(metrics), not_implemented);
  draw2d::graphics base;
  EXPECT_THROW(base.device_hook_b(1), interface_only_exception);
  EXPECT_THROW(base.text_hook_b(1), interface_only_exception);
  EXPECT_THROW(base.text_hook_c(1), interface_only_exception);
  EXPECT_THROW(base.path_hook_a(1), interface_only_exception);
  EXPECT_THROW(base.draw_edge(rect(), 0, 0), interface_only_exception);
  string_array<> names;
  array<draw2d::font::e_cs> sets;
  EXPECT_THROW(base.enum_fonts(names, names, sets), not_implemented);
}

TEST(svg_pictures, parsed_once_drawn_where_asked_within_the_block) {
  auto canvas = make_dib(40, 40, 0xFFFFFFFFu);
  draw2d::graphics* g = canvas->get_graphics();
  const draw2d::svg_image picture(string(
      "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='10'><rect width='20' height='10' fill='#ff0000'/></svg>"));
  ASSERT_TRUE(picture.is_set());
  EXPECT_EQ(picture.width(), 20);
  EXPECT_EQ(picture.height(), 10);
  ASSERT_TRUE(g->draw_svg_image(picture, 5, 5, 20, 10));
  ASSERT_TRUE(g->draw_svg_image(picture, 5, 25, 8, 10));  // the block cuts the picture
  const struct {
    int32 x, y;
    uint32 color;
  } rows[] = {{5, 5, 0xFFFF0000u},   {24, 14, 0xFFFF0000u}, {4, 5, 0xFFFFFFFFu},  {25, 5, 0xFFFFFFFFu},
              {5, 15, 0xFFFFFFFFu},  {12, 30, 0xFFFF0000u}, {13, 30, 0xFFFFFFFFu}};
  for (const auto& row : rows) EXPECT_EQ(px(canvas, row.x, row.y), row.color) << row.x << "," << row.y;
  // The picture drawn again in the same run is the same picture.
  ASSERT_TRUE(g->draw_svg_image(picture, 30, 30, 20, 10));
  EXPECT_EQ(px(canvas, 35, 35), 0xFFFF0000u);
  // Text that is no SVG parses to nothing and draws nothing.
  const draw2d::svg_image broken(string("not svg at all"));
  EXPECT_FALSE(broken.is_set());
  EXPECT_FALSE(g->draw_svg_image(broken, 0, 0, 10, 10));
  EXPECT_FALSE(g->draw_svg(string("not svg at all"), 0, 0, 10, 10));
  EXPECT_EQ(px(canvas, 0, 0), 0xFFFFFFFFu);
}

}  // namespace
