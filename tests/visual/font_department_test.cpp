// The font department: the standard fonts, the visual fonts and their series with the faces,
// sizes and widths the user interface asks for, made once until reset; the installed families
// it lists are fontconfig's, and a font chooser follows them through the department.
#include <set>
#include <sstream>

#include "draw2d/font.h"
#include "visual/font_department.h"
#include "visual/font_enumeration.h"
#include "visual/font_list_data.h"
#include "visual_fixture.h"

using namespace visual_fixture;

namespace {

// What one font must report; width is a scale factor, with 1 as the face's normal width.
struct expected_font {
  const char* face;
  double points;
  int32 weight;
  double width;
};

// The null check is fatal because the lines after it dereference the font. It ends only this
// helper, so the calling test goes on to its next font, and the label tells which one failed.
void expect_font(const draw2d::font* f, const expected_font& e, const std::string& which) {
  ASSERT_NE(f, nullptr) << which;
  EXPECT_STREQ(f->m_face_name.c_str(), e.face) << which;
  EXPECT_EQ(f->m_size, e.points) << which;
  EXPECT_EQ(f->m_unit, draw2d::font::unit_point) << which;
  EXPECT_EQ(f->m_weight, e.weight) << which;
  // Widths are compared with a tolerance of a few units in the last place, since repeated
  // multiplication by 0.9 need not land exactly on a literal such as 0.729.
  EXPECT_DOUBLE_EQ(f->m_width_scale, e.width) << which;
  EXPECT_FALSE(f->m_italic || f->m_underline || f->m_strikeout) << which;
}

TEST(font_department, standard_and_visual_fonts_are_made_once_until_reset) {
  // Called for its effect alone: the fixture's context is brought up before the department is
  // made.
  context();
  smart_pointer<visual::font_department> fonts(adopt_new(new visual::font_department(nullptr)));
  EXPECT_FALSE(fonts->is_created());
  EXPECT_FALSE(visual::font_department::is_created(nullptr));
  // The seven standard fonts are there from construction and are numbered from 1, so 0 and 8
  // answer null. The visual fonts count from 0 and stay null until create_standard_fonts has run.
  for (int32 n = 1; n <= 7; ++n) EXPECT_NE(fonts->get_standard_font(n), nullptr) << n;
  EXPECT_EQ(fonts->get_standard_font(0), nullptr);
  EXPECT_EQ(fonts->get_standard_font(8), nullptr);
  for (int32 i = 0; i < 5; ++i) EXPECT_EQ(fonts->get_visual_font(i), nullptr) << i;
  EXPECT_EQ(fonts->get_large_font(), nullptr);

  ASSERT_TRUE(fonts->create_standard_fonts());
  EXPECT_TRUE(visual::font_department::is_created(fonts.get()));
  const expected_font standard[] = {{"Arial Unicode", 11, 400, 1}, {"Arial Unicode", 9, 400, 1}, {"Arial Unicode", 8, 400, 1},
                                    {"Arial Unicode", 11, 700, 1}, {"Arial Unicode", 9, 400, 1}, {"Arial Unicode", 9, 400, 1},
                                    {"Arial Unicode", 9, 400, 1}};
  for (int32 n = 1; n <= 7; ++n) expect_font(fonts->get_standard_font(n), standard[n - 1], "standard " + std::to_string(n));
  const expected_font visual_fonts[] = {{"Arial Unicode", 12, 700, 1}, {"Arial Unicode", 12, 700, 1}, {"Arial Unicode", 54, 700, 1},
                                        {"Tahoma", 12, 700, 1}, {"Arial Unicode", 10, 400, 1}};
  for (int32 i = 0; i < 5; ++i) {
    visual::font* f = fonts->get_visual_font(i);
    ASSERT_NE(f, nullptr) << i;
    expect_font(f->get_font(), visual_fonts[i], std::string("visual ") + static_cast<char>('A' + i));
    // Each font's metrics were read when it was made: fontconfig stands a face in for the name.
    EXPECT_GT(f->m_line_height, 0) << i;
    // The line height leaves out the leading; get_line_spacing, checked in the next test, is the
    // value that adds it.
    EXPECT_EQ(f->m_line_height, f->m_text_metrics.tmAscent + f->m_text_metrics.tmDescent) << i;
  }
  // Both use the same face and weight, at 54 and 12 points, so the heights differ only if each
  // font measured itself.
  EXPECT_GT(fonts->get_visual_font(2)->m_line_height, fonts->get_visual_font(0)->m_line_height);
  // In the large and medium series the first entry has its own face at full width. Each later one
  // keeps its size and narrows by 0.9: 0.9, 0.81, 0.729, 0.6561. The small series has a single
  // font.
  const struct {
    const smart_pointer_array<visual::font>& series;
    std::vector<expected_font> fonts;
  } series[] = {
      {fonts->get_large_series(),
       {{"Tahoma", 56, 700, 1}, {"Arial Unicode", 48, 700, 0.9}, {"Arial Unicode", 48, 700, 0.81}, {"Arial Unicode", 48, 700, 0.729},
        {"Arial Unicode", 48, 700, 0.6561}}},
      {fonts->get_medium_series(),
       {{"Tahoma", 24, 400, 1}, {"Arial Unicode", 24, 400, 0.9}, {"Arial Unicode", 24, 400, 0.81}, {"Arial Unicode", 24, 400, 0.729},
        {"Arial Unicode", 24, 400, 0.6561}}},
      {fonts->get_small_series(), {{"Tahoma", 12, 400, 1}}},
  };
  for (const auto& s : series) {
    // The sizes must agree before the loop indexes both lists with the same i.
    ASSERT_EQ(s.series.get_size(), static_cast<int>(s.fonts.size()));
    for (int i = 0; i < s.series.get_size(); ++i) expect_font(s.series.get_data()[i]->get_font(), s.fonts[i], "series " + std::to_string(i));
  }
  // The large and small fonts are the first entries of their series, the same objects and not
  // copies.
  EXPECT_EQ(fonts->get_large_font(), fonts->get_large_series().get_data()[0].get());
  EXPECT_EQ(fonts->get_small_font(), fonts->get_small_series().get_data()[0].get());

  // Made once; reset answers whether they were and lets the next call make new ones.
  visual::font* first_a = fonts->get_visual_font(0);
  EXPECT_FALSE(fonts->create_standard_fonts());
  EXPECT_EQ(fonts->get_visual_font(0), first_a);
  EXPECT_TRUE(fonts->reset());
  EXPECT_FALSE(fonts->reset());
  EXPECT_FALSE(fonts->is_created());
  ASSERT_TRUE(fonts->create_standard_fonts());
  EXPECT_NE(fonts->get_visual_font(0), first_a);
  // Five again and not ten: reset also empties the series, so creating the fonts a second time
  // does not append to the old entries.
  EXPECT_EQ(fonts->get_large_series().get_size(), 5);
}

TEST(font_department, a_visual_font_draws_plain_or_outlined_and_gives_the_graphics_back_as_it_was) {
  context();
  visual::font f(nullptr);
  // The font has to be chosen before update_metrics, which measures the face selected here.
  ASSERT_TRUE(f.get_font()->create_pixel_font("DejaVu Sans", 16));
  ASSERT_TRUE(f.update_metrics());
  EXPECT_EQ(f.get_line_spacing(),
            f.m_text_metrics.tmHeight + f.m_text_metrics.tmInternalLeading + f.m_text_metrics.tmExternalLeading);
  auto target = make_dib(40, 24, 0);
  draw2d::graphics* g = target->get_graphics();
  smart_pointer<draw2d::font> before;
  before.alloc(&context());
  ASSERT_TRUE(before->create_pixel_font("DejaVu Serif", 9));
  // The graphics gets a font and a map mode the test knows, so that text_out can be seen to put
  // both back after selecting its own.
  g->select_font(before.get());
  g->set_text_color(0xFFFFFFFFu);
  const int32 map_mode = g->get_map_mode();
  EXPECT_TRUE(f.text_out(g, POINT{2, 2}, "Hg", visual::font::text_out_plain));
  EXPECT_EQ(g->get_current_font().get(), before.get());
  EXPECT_EQ(g->get_map_mode(), map_mode);
  // The font holds the graphics and the saved font only for the length of a call; keeping either
  // would tie it to a target that may be gone by the next one.
  EXPECT_EQ(f.m_graphics, nullptr);
  EXPECT_TRUE(f.m_saved_font.is_null());
  uint32 lit = 0;
  target->map();
  // The pixels are combined with OR, so the result is non-zero as soon as one of the 960 was drawn
  // on.
  for (int32 i = 0; i < 40 * 24; ++i) lit |= target->get_data()[i];
  EXPECT_NE(lit, 0u);
  // Other modes draw nothing.
  auto blank = make_dib(40, 24, 0);
  EXPECT_FALSE(f.text_out(blank->get_graphics(), POINT{2, 2}, "Hg", 7));
  blank->map();
  for (int32 i = 0; i < 40 * 24; ++i) ASSERT_EQ(blank->get_data()[i], 0u);
  // Bytes above 127 are signed characters.
  visual::glyph high;
  // As a signed char, 0xE9 is -23, which widens to 0xFFFFFFE9. The char lookup therefore finds
  // this glyph, while the plain number 0xE9 (233) is a different code and finds none.
  high.code = 0xFFFFFFE9u;
  f.m_glyphs.add(high);
  EXPECT_NE(f.get_glyph('\xE9'), nullptr);
  EXPECT_EQ(f.get_glyph(static_cast<uint32>(0xE9)), nullptr);
  f.clear_glyphs();
  EXPECT_EQ(f.get_glyph('\xE9'), nullptr);
}

// The first family name of each scalable font file. The set folds the several files of one family,
// such as its regular and bold faces, into one entry.
std::set<std::string> fc_list_families() {
  std::set<std::string> oracle;
  std::istringstream lines(capture("fc-list --format '%{family[0]}\\n' :scalable=true"));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) oracle.insert(line);
  return oracle;
}

TEST(font_department, the_installed_fonts_are_fc_lists_and_a_font_chooser_follows_them) {
  context();
  smart_pointer<visual::font_department> fonts(adopt_new(new visual::font_department(nullptr)));
  // The enumeration belongs to the department and is handed out as the same object each time. It
  // starts empty, and update() fills it.
  visual::font_enumeration* installed = fonts->get_font_enumeration();
  ASSERT_NE(installed, nullptr);
  EXPECT_EQ(fonts->get_font_enumeration(), installed);
  EXPECT_TRUE(installed->names.empty());
  ASSERT_TRUE(installed->update());
  const std::set<std::string> oracle = fc_list_families();
  // With an empty oracle, an enumeration that found nothing would pass the comparison.
  ASSERT_FALSE(oracle.empty());
  // Compared as sets because a family may be listed more than once, once for each character set.
  EXPECT_EQ(std::set<std::string>(installed->names.begin(), installed->names.end()), oracle);

  visual::font_list_data list(nullptr);
  list.set_font_department(fonts.get());
  // The chooser keeps the department: giving it back leaves the list's fonts in place.
  visual::font_enumeration* kept = installed;
  fonts.release();
  list.update();
  // The items are filled in by builder threads, so they may be read only after this wait.
  list.wait_for_builders();
  ASSERT_EQ(list.m_items.size(), kept->names.size());
  // Items stand in the order of the names, one for each entry, so one index serves both lists.
  for (std::size_t i = 0; i < list.m_items.size(); ++i) {
    ASSERT_TRUE(list.m_items[i]) << i;
    EXPECT_STREQ(list.m_items[i]->name.c_str(), kept->names[i].c_str());
  }
  // Checked only where this family is installed. The lookup ignores case, and a negative answer
  // means not found.
  if (oracle.count("DejaVu Sans") != 0) {
    const int32 found = list.find("dejavu sans");
    ASSERT_GE(found, 0);
    EXPECT_STREQ(list.m_items[static_cast<std::size_t>(found)]->name.c_str(), "DejaVu Sans");
  }
}

}  // namespace
