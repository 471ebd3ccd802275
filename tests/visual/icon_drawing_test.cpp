// Icons on a drawing context: the image of the size copied where asked, the mask alone, and the
// grey map of an icon's opacity built from them, against ImageMagick's reading of the icon file.
#include "platform/imaging/icon.h"
#include "text/unicode/wstring.h"
#include "visual/icon.h"
#include "visual_fixture.h"

using namespace visual_fixture;

namespace {

// 16 × 16: clear ground, an opaque red square, an opaque white corner and a half-covering blue band.
struct icon_file {
  scratch dir;
  std::string path = dir / "shapes.ico";
  std::vector<unsigned char> oracle;
  icon_file() {
    EXPECT_EQ(run("convert -size 16x16 xc:none -fill red -draw 'rectangle 4,4 11,11' -fill white -draw 'rectangle 12,0 15,3' "
                  "-fill 'rgba(0,0,255,0.5)' -draw 'rectangle 0,12 15,15' " + path),
              0);
    int w = 0, h = 0;
    oracle = oracle_rgba(path, w, h);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 16);
  }
  const unsigned char* at(int x, int y) const { return &oracle[(static_cast<std::size_t>(y) * 16 + x) * 4]; }
};

TEST(icon_drawing, an_icon_lands_at_its_place_as_the_file_holds_it) {
  icon_file file;
  visual::icon icon(nullptr);
  ASSERT_TRUE(icon.load_file(file.path.c_str()));
  auto target = make_dib(24, 24, bgra(9, 9, 9, 255));
  draw2d::graphics* g = target->get_graphics();
  ASSERT_TRUE(g->draw_icon(2, 3, &icon, 16, 16, 0, nullptr, DI_NORMAL));
  for (int32 y = 0; y < 24; ++y)
    for (int32 x = 0; x < 24; ++x) {
      const bool inside = x >= 2 && x < 18 && y >= 3 && y < 19;
      const uint32 want = inside ? premultiplied(file.at(x - 2, y - 3)) : bgra(9, 9, 9, 255);
      const uint32 got = px(target, x, y);
      // The blue band is half covered: ImageMagick and the icon reader may round it one apart.
      for (int k = 0; k < 32; k += 8) ASSERT_NEAR(int(got >> k & 0xFF), int(want >> k & 0xFF), 1) << x << "," << y;
    }
  EXPECT_FALSE(g->draw_icon(0, 0, nullptr, 16, 16, 0, nullptr, DI_NORMAL));
  // The mask alone: white where the icon is clear, black where it covers.
  auto mask = make_dib(16, 16);
  ASSERT_TRUE(mask->get_graphics()->draw_icon(0, 0, &icon, 16, 16, 0, nullptr, DI_MASK));
  EXPECT_EQ(px(mask, 0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(px(mask, 5, 5), 0xFF000000u);
  EXPECT_EQ(px(mask, 13, 1), 0xFF000000u);
}

TEST(icon_drawing, the_alpha_map_is_the_icons_opacity_in_grey) {
  icon_file file;
  visual::icon icon(nullptr);
  ASSERT_TRUE(icon.load_file(file.path.c_str()));
  auto map = make_dib();
  ASSERT_TRUE(map->create_icon_alpha_map(&icon, 16, 16));
  ASSERT_EQ(map->m_cx, 16);
  for (int32 y = 0; y < 16; ++y)
    for (int32 x = 0; x < 16; ++x) {
      const uint32 got = px(map, x, y);
      const int alpha = file.at(x, y)[3];
      ASSERT_NEAR(int(got & 0xFF), alpha, 1) << x << "," << y;
      ASSERT_EQ(got >> 8 & 0xFF, got & 0xFF) << x << "," << y;
      ASSERT_EQ(got >> 24, 255u) << x << "," << y;
    }
  // Opaque white is opaque, not taken for the ground it matches.
  EXPECT_EQ(px(map, 13, 1) & 0xFF, 255u);
  EXPECT_EQ(px(map, 0, 0) & 0xFF, 0u);
  EXPECT_FALSE(map->create_icon_alpha_map(&icon, 0, 16));
}

}  // namespace
