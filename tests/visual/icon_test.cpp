// Icons over native handles: the natural size, images per size drawn through DrawIconEx with alpha
// kept or made, monochrome icons, and the sizes an icon file gives through LoadImageW.
#include <string>
#include <vector>

#include "object_model/module.h"
#include "platform/imaging/icon.h"
#include "text/unicode/wstring.h"
#include "visual/icon.h"
#include "visual_fixture.h"

using namespace visual_fixture;

namespace {

// An icon of the GDI stand-in from raw pixels: a colour bitmap (none for a monochrome icon) and a
// mask where white is clear.
HICON icon_of(const std::vector<uint32>* colour, const std::vector<uint32>& mask, int32 cx, int32 cy, int32 mask_cy) {
  HBITMAP c = colour != nullptr ? CreateBitmap(cx, cy, 1, 32, colour->data()) : nullptr;
  HBITMAP m = CreateBitmap(cx, mask_cy, 1, 32, mask.data());
  ICONINFO info{TRUE, 0, 0, m, c};
  HICON made = CreateIconIndirect(&info);
  DeleteObject(m);
  if (c != nullptr) DeleteObject(c);
  return made;
}

TEST(icon, an_icon_without_alpha_gets_it_on_its_drawn_pixels_and_keeps_the_callers_handle) {
  // 16 × 16, alpha 0 everywhere: the left half drawn in one colour, the right half clear.
  std::vector<uint32> colour(16 * 16, 0), mask(16 * 16, 0xFFFFFFFFu);
  for (int32 y = 0; y < 16; ++y)
    for (int32 x = 0; x < 8; ++x) colour[y * 16 + x] = 0x00102030u, mask[y * 16 + x] = 0xFF000000u;
  HICON handle = icon_of(&colour, mask, 16, 16, 16);
  ASSERT_NE(handle, nullptr);
  const visual::icon_metrics metrics = visual::get_icon_size(handle);
  EXPECT_EQ(metrics.cx, 16);
  EXPECT_EQ(metrics.cy, 16);
  EXPECT_EQ(metrics.bits, 32);
  {
    visual::icon i(nullptr, handle);
    EXPECT_EQ(i.get_size(), ::size(16, 16));
    EXPECT_EQ(i.get_hicon(), handle);
    draw2d::dib* image = i.get_image(16, 16);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(px(image, 0, 0), 0xFF102030u);
    EXPECT_EQ(px(image, 7, 15), 0xFF102030u);
    EXPECT_EQ(px(image, 8, 0), 0u);
    // Drawn once: a second request answers the same image as it was left.
    image->pixel_row(0)[15] = 0x12345678u;
    EXPECT_EQ(i.get_image(16, 16), image);
    EXPECT_EQ(px(image, 15, 0), 0x12345678u);
    // Another size is drawn scaled.
    draw2d::dib* large = i.get_image(32, 32);
    EXPECT_EQ(px(large, 15, 31), 0xFF102030u);
    EXPECT_EQ(px(large, 16, 0), 0u);
  }
  // The icon over a caller's handle leaves it alive.
  ICONINFO still{};
  EXPECT_TRUE(GetIconInfo(handle, &still));
  DeleteObject(still.hbmColor);
  DeleteObject(still.hbmMask);
  EXPECT_TRUE(DestroyIcon(handle));
}

TEST(icon, a_monochrome_icon_is_its_mask_halves_at_half_the_mask_height) {
  // 32 × 64 mask: AND half above, XOR half below. Pixel (1, 1) is white ink, (2, 2) inverts
  // (clear AND, set XOR), everything else is clear.
  std::vector<uint32> mask(32 * 64, 0xFFFFFFFFu);
  for (int32 y = 32; y < 64; ++y)
    for (int32 x = 0; x < 32; ++x) mask[y * 32 + x] = 0xFF000000u;
  mask[1 * 32 + 1] = 0xFF000000u, mask[33 * 32 + 1] = 0xFFFFFFFFu;
  mask[34 * 32 + 2] = 0xFFFFFFFFu;
  HICON handle = icon_of(nullptr, mask, 32, 32, 64);
  ASSERT_NE(handle, nullptr);
  const visual::icon_metrics metrics = visual::get_icon_size(handle);
  EXPECT_EQ(metrics.cx, 32);
  EXPECT_EQ(metrics.cy, 32);
  EXPECT_EQ(metrics.bits, 1);
  {
    visual::icon i(nullptr, handle);
    EXPECT_EQ(i.get_size(), ::size(32, 32));
    draw2d::dib* image = i.get_image(32, 32);
    EXPECT_EQ(px(image, 1, 1), 0xFFFFFFFFu);
    // Inverting a clear pixel gives white too.
    EXPECT_EQ(px(image, 2, 2), 0xFFFFFFFFu);
    EXPECT_EQ(px(image, 5, 5), 0u);
  }
  DestroyIcon(handle);
  EXPECT_EQ(visual::get_icon_size(nullptr).cx, 0);
}

TEST(icon, images_drawn_without_alpha_get_it_on_their_drawn_pixels) {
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

std::vector<std::string>* g_debug_lines = nullptr;

TEST(icon, without_an_icon_the_image_stays_empty_and_says_nok) {
  std::vector<std::string> lines;
  g_debug_lines = &lines;
  const debug_output_function previous = get_debug_output_hook();
  set_debug_output_hook([](const char* text) { g_debug_lines->emplace_back(text); });
  visual::icon i(nullptr);
  i.on_update_icon();
  EXPECT_EQ(i.get_size(), ::size(0, 0));
  draw2d::dib* image = i.get_image(8, 8);
  set_debug_output_hook(previous);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(px(image, 3, 3), 0u);
  EXPECT_EQ(lines, std::vector<std::string>{"nok"});
}

TEST(icon, files_give_a_handle_for_each_square_size_they_hold_the_largest_current) {
  scratch dir;
  const std::string only48 = dir / "only48.ico", many = dir / "many.ico";
  // A half-transparent blue disc on clear ground.
  const std::string disc = "convert -size 256x256 xc:none -fill 'rgba(0,0,255,0.5)' -draw 'circle 128,128 128,24' ";
  ASSERT_EQ(run(disc + "-resize 48x48 " + only48), 0);
  ASSERT_EQ(run(disc + "-define icon:auto-resize=256,48,32,16 " + many), 0);
  {
    visual::icon i(nullptr);
    ASSERT_TRUE(i.load_file(only48.c_str()));
    ASSERT_EQ(i.m_icons.size(), 1u);
    ASSERT_EQ(i.m_icons.count({48, 48}), 1u);
    EXPECT_EQ(i.get_hicon(), (i.m_icons[{48, 48}]));
    EXPECT_EQ(i.get_size(), ::size(48, 48));
    // The alpha of the file is kept, the colour premultiplied.
    draw2d::dib* image = i.get_image(48, 48);
    const uint32 centre = px(image, 24, 24);
    EXPECT_NEAR(static_cast<int>(centre >> 24), 128, 2);
    EXPECT_NEAR(static_cast<int>(centre & 0xFF), 128, 2);
    EXPECT_EQ(centre & 0xFFFF00u, 0u);
    EXPECT_EQ(px(image, 0, 0), 0u);
  }
  {
    visual::icon i(nullptr);
    ASSERT_TRUE(i.load_file(many.c_str()));
    std::vector<int32> sides;
    for (const auto& [key, handle] : i.m_icons) sides.push_back(key.first);
    EXPECT_EQ(sides, (std::vector<int32>{16, 32, 48, 256}));
    EXPECT_EQ(i.get_hicon(), (i.m_icons[{256, 256}]));
    EXPECT_EQ(i.get_size(), ::size(256, 256));
    EXPECT_NEAR(static_cast<int>(px(i.get_image(16, 16), 8, 8) >> 24), 128, 3);
  }
  visual::icon none(nullptr);
  EXPECT_FALSE(none.load_file((dir / "missing.ico").c_str()));
  EXPECT_TRUE(none.m_icons.empty());
}

TEST(icon, load_image_answers_why_no_icon_came) {
  scratch dir;
  ASSERT_EQ(run("convert -size 4x4 xc:red " + (dir / "red.png")), 0);
  ASSERT_EQ(run("convert -size 16x16 xc:red " + (dir / "red.ico")), 0);
  auto load = [](const std::string& path, int cx, UINT type = IMAGE_ICON, UINT flags = LR_LOADFROMFILE) {
    const wstring wide(path.c_str());
    SetLastError(0);
    return LoadImageW(nullptr, wide.c_str(), type, cx, cx, flags);
  };
  const struct {
    std::string file;
    int cx;
    UINT type, flags;
    DWORD error;
  } cases[] = {
      {"missing.ico", 16, IMAGE_ICON, LR_LOADFROMFILE, ERROR_FILE_NOT_FOUND},
      {"red.png", 16, IMAGE_ICON, LR_LOADFROMFILE, ERROR_RESOURCE_DATA_NOT_FOUND},
      {"red.ico", 32, IMAGE_ICON, LR_LOADFROMFILE, ERROR_RESOURCE_TYPE_NOT_FOUND},
      {"red.ico", 16, IMAGE_CURSOR, LR_LOADFROMFILE, ERROR_NOT_SUPPORTED},
      {"red.ico", 16, IMAGE_ICON, 0, ERROR_NOT_SUPPORTED},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(load(dir / c.file, c.cx, c.type, c.flags), nullptr) << c.file;
    EXPECT_EQ(GetLastError(), c.error) << c.file;
  }
  // Size 0 is the file's first image: a red square without alpha in the file, opaque here.
  HICON red = static_cast<HICON>(load(dir / "red.ico", 0));
  ASSERT_NE(red, nullptr);
  visual::icon i(nullptr, red);
  EXPECT_EQ(i.get_size(), ::size(16, 16));
  EXPECT_EQ(px(i.get_image(16, 16), 5, 5), 0xFFFF0000u);
  DestroyIcon(red);
}

TEST(icon, a_four_bit_icon_takes_its_transparency_from_the_and_mask) {
  // 8 × 8 at 4 bits a pixel: red left, green right, the top row masked out.
  const std::string file = std::string(TEST_DATA_DIR) + "/mask8.ico";
  int width = 0, height = 0;
  const auto oracle = oracle_rgba(file, width, height);
  ASSERT_EQ(oracle.size(), 8u * 8u * 4u);
  const wstring wide(file.c_str());
  HICON handle = static_cast<HICON>(LoadImageW(nullptr, wide.c_str(), IMAGE_ICON, 8, 8, LR_LOADFROMFILE));
  ASSERT_NE(handle, nullptr);
  {
    visual::icon i(nullptr, handle);
    draw2d::dib* image = i.get_image(8, 8);
    for (int32 y = 0; y < 8; ++y)
      for (int32 x = 0; x < 8; ++x) EXPECT_EQ(px(image, x, y), premultiplied(&oracle[(y * 8 + x) * 4])) << x << "," << y;
    EXPECT_EQ(px(image, 1, 1), 0xFFFF0000u);
    EXPECT_EQ(px(image, 6, 0), 0u);
  }
  DestroyIcon(handle);
}

}  // namespace
