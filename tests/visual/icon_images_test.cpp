// Icon files through FreeImage's ICO reader: one dib per size, alpha kept where the image has it
// and made where it has none.
#include "streams/memory_file.h"
#include "visual/icon_images.h"
#include "visual_fixture.h"

using namespace visual_fixture;

namespace {

TEST(icon_images, every_size_of_the_file_becomes_a_premultiplied_dib) {
  scratch dir;
  const std::string ico = dir / "app.ico";
  // A half-transparent red disc on clear ground, at three sizes.
  ASSERT_EQ(run("convert -size 48x48 xc:none -fill 'rgba(255,0,0,0.5)' -draw 'circle 24,24 24,4' "
                "-define icon:auto-resize=48,32,16 " + ico),
            0);
  const auto bytes = read_bytes(ico);
  smart_pointer<memory_file> file(adopt_new(new memory_file(nullptr, bytes.data(), static_cast<memsize>(bytes.size()))));
  visual::icon_sizes images;
  ASSERT_TRUE(visual::load_icon_images(file, &context(), images));
  ASSERT_EQ(images.size(), 3u);
  for (const int side : {16, 32, 48}) {
    auto found = images.find({side, side});
    ASSERT_NE(found, images.end()) << side;
    draw2d::dib* d = found->second;
    EXPECT_EQ(px(d, 0, 0), 0u) << side;
    const uint32 centre = px(d, side / 2, side / 2);
    EXPECT_NEAR(static_cast<int>(centre >> 24), 128, 1) << side;
    EXPECT_NEAR(static_cast<int>(centre >> 16 & 0xFF), 127, 2) << side;
  }
  // A PNG is no icon file.
  ASSERT_EQ(run("convert -size 4x4 xc:red " + (dir / "x.png")), 0);
  const auto png = read_bytes(dir / "x.png");
  smart_pointer<memory_file> other(adopt_new(new memory_file(nullptr, png.data(), static_cast<memsize>(png.size()))));
  visual::icon_sizes none;
  EXPECT_FALSE(visual::load_icon_images(other, &context(), none));
}

TEST(icon_images, images_without_alpha_get_it_on_their_drawn_pixels) {
  auto plain = make_dib(2, 1);
  plain->map();
  plain->pixel_row(0)[0] = 0x00102030u;
  visual::fix_icon_alpha(plain);
  EXPECT_EQ(px(plain, 0, 0), 0xFF102030u);
  EXPECT_EQ(px(plain, 1, 0), 0u);
  auto with_alpha = make_dib(2, 1);
  with_alpha->map();
  with_alpha->pixel_row(0)[0] = 0x00102030u;
  with_alpha->pixel_row(0)[1] = 0x40000000u;
  visual::fix_icon_alpha(with_alpha);
  EXPECT_EQ(px(with_alpha, 0, 0), 0x00102030u);
}

}  // namespace
