// Loading by content through the FreeImage adapter: every format to premultiplied top-down
// pixels (ImageMagick as the oracle), EXIF orientations, short reads, the PNG writer's straight
// alpha, and the raw pixel cache.
#include "visual/freeimage.h"

#include <cstring>
#include <stdexcept>

#include "draw2d/bitmap.h"
#include "draw2d/graphics.h"
#include "streams/memory_file.h"
#include "values/var.h"
#include "visual/dib_sp.h"
#include "visual/freeimage_io.h"
#include "visual_fixture.h"

using namespace visual_fixture;

namespace {

// A 7 × 5 picture whose every pixel differs, with clear, half and opaque alpha.
void write_pattern(const std::string& path, bool with_alpha) {
  std::string rgba;
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) {
      const int a = !with_alpha ? 255 : (x + y) % 3 == 0 ? 255 : (x + y) % 3 == 1 ? 128 : 0;
      rgba += static_cast<char>(30 * x + 20);
      rgba += static_cast<char>(40 * y + 10);
      rgba += static_cast<char>(200 - 10 * x - 5 * y);
      rgba += static_cast<char>(a);
    }
  std::ofstream(path + ".rgba", std::ios::binary) << rgba;
}

void expect_matches_oracle(draw2d::dib* d, const std::string& image, int tolerance) {
  int w = 0, h = 0;
  const auto rgba = oracle_rgba(image, w, h);
  ASSERT_EQ(rgba.size(), static_cast<std::size_t>(w) * h * 4) << image;
  ASSERT_EQ(d->m_cx, w) << image;
  ASSERT_EQ(d->m_cy, h) << image;
  int worst = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32 want = premultiplied(&rgba[(static_cast<std::size_t>(y) * w + x) * 4]), got = px(d, x, y);
      for (int k = 0; k < 32; k += 8) worst = std::max(worst, std::abs(int(want >> k & 0xFF) - int(got >> k & 0xFF)));
    }
  EXPECT_LE(worst, tolerance) << image;
}

TEST(imaging_load, every_format_loads_by_content_to_premultiplied_top_down_pixels) {
  scratch dir;
  write_pattern(dir / "alpha", true);
  write_pattern(dir / "opaque", false);
  const struct {
    const char* name;
    const char* source;
    const char* options;
    int tolerance;
  } cases[] = {
      {"a.png", "alpha", "", 0},          {"b.png", "opaque", "-define png:color-type=2", 0},
      // FreeImage reads the classic BMP header, not the V4/V5 one ImageMagick writes by default.
      {"c.bmp", "opaque", "-define bmp:format=bmp3", 0},
      {"e.gif", "opaque", "", 0},         {"f.ico", "alpha", "", 0},
      {"h.jpg", "opaque", "-quality 95", 10},  // two JPEG decoders: a few levels apart
      {"j.ppm", "opaque", "", 0},
  };
  auto service = make_imaging();
  for (const auto& c : cases) {
    const std::string image = dir / c.name;
    const std::string prefix = std::string(c.name).ends_with(".bmp") ? "BMP3:" : "";
    ASSERT_EQ(run(std::string("convert -size 7x5 -depth 8 'rgba:") + (dir / c.source) + ".rgba' " + c.options + " '" + prefix + image + "'"), 0)
        << c.name;
    auto d = make_dib();
    // No name travels with the bytes: the format comes from the content alone.
    ASSERT_TRUE(load_memory(*service, d, read_bytes(image))) << c.name;
    expect_matches_oracle(d, image, c.tolerance);
  }
}

TEST(imaging_load, partly_transparent_pixels_are_premultiplied_in_256ths_and_clear_ones_zeroed) {
  scratch dir;
  // Red 200 at alpha 128, and a clear pixel that still carries a colour.
  std::ofstream(dir / "p.rgba", std::ios::binary) << std::string("\xC8\x00\x00\x80\x11\x22\x33\x00", 8);
  ASSERT_EQ(run("convert -size 2x1 -depth 8 rgba:" + (dir / "p.rgba") + " PNG32:" + (dir / "p.png")), 0);
  auto service = make_imaging();
  auto d = make_dib();
  ASSERT_TRUE(service->load_dib(d, var(string((dir / "p.png").c_str()))));
  EXPECT_EQ(px(d, 0, 0), bgra(0, 0, 100, 128));
  EXPECT_EQ(px(d, 1, 0), 0u);
}

TEST(imaging_load, empty_damaged_and_foreign_bytes_load_nothing) {
  auto service = make_imaging();
  scratch dir;
  ASSERT_EQ(run("convert -size 40x30 gradient:red-blue " + (dir / "g.png")), 0);
  const auto png = read_bytes(dir / "g.png");
  const std::vector<std::vector<unsigned char>> inputs = {
      {},
      {'h', 'e', 'l', 'l', 'o'},
      std::vector<unsigned char>(png.begin(), png.begin() + 40),  // header and part of IHDR
  };
  for (const auto& bytes : inputs) {
    auto d = make_dib();
    EXPECT_FALSE(load_memory(*service, d, bytes)) << bytes.size();
    smart_pointer<memory_file> file(adopt_new(new memory_file(nullptr, bytes.data(), static_cast<memsize>(bytes.size()))));
    EXPECT_EQ(service->load_fibitmap(file), nullptr) << bytes.size();
  }
  auto d = make_dib();
  EXPECT_FALSE(service->load_dib(d, var(string((dir / "missing.png").c_str()))));
  EXPECT_EQ(service->load_fibitmap(nullptr), nullptr);
}

TEST(imaging_load, formats_whose_readers_need_further_libraries_are_refused) {
  // FreeImage on this system reads these too; the layer offers only the self-contained readers.
  auto service = make_imaging();
  scratch dir;
  for (const char* name : {"t.tif", "t.jp2"}) {
    const std::string image = dir / name;
    ASSERT_EQ(run("convert -size 4x3 xc:red " + image), 0) << name;
    auto d = make_dib();
    EXPECT_FALSE(service->load_dib(d, var(string(image.c_str())))) << name;
    smart_pointer<visual::dib_sp::array> frames(adopt_new(new visual::dib_sp::array(nullptr)));
    EXPECT_TRUE(service->load_gif(frames, var(string(image.c_str())))) << name;
    EXPECT_EQ(frames->get_count(), 0) << name;
  }
}

// A file that hands out at most a few bytes a call, as a pipe or an archive stream may.
class trickle_file : public memory_file {
public:
  trickle_file(const void* data, memsize count) : memory_file(nullptr, data, count) {}
  memsize read(void* data, memsize count) override { return memory_file::read(data, std::min<memsize>(count, 3)); }
};

TEST(imaging_load, read_callback_reports_the_items_really_read) {
  const char bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  trickle_file trickle(bytes, sizeof bytes);
  // FreeImage hands back the handle it was given: the file::file part of the object.
  file::file* file = &trickle;
  unsigned char buffer[16] = {};
  // Pieces of 3 bytes are gathered into the whole request.
  EXPECT_EQ(visual::freeimage_read(buffer, 4, 2, file), 2u);
  EXPECT_EQ(std::memcmp(buffer, bytes, 8), 0);
  // Two bytes are left: no whole item of 4, so nothing is reported, not the count asked.
  EXPECT_EQ(visual::freeimage_read(buffer, 4, 1, file), 0u);
  EXPECT_EQ(visual::freeimage_seek(file, 1, SEEK_SET), 0);
  EXPECT_EQ(visual::freeimage_tell(file), 1);
  EXPECT_EQ(visual::freeimage_read(buffer, 1, 16, file), 9u);
  // A whole image arriving in pieces still loads.
  scratch dir;
  ASSERT_EQ(run("convert -size 9x4 gradient:white-black " + (dir / "t.png")), 0);
  const auto png = read_bytes(dir / "t.png");
  smart_pointer<trickle_file> slow(adopt_new(new trickle_file(png.data(), static_cast<memsize>(png.size()))));
  auto service = make_imaging();
  auto d = make_dib();
  ASSERT_TRUE(service->load_dib(d, var(static_cast<::object*>(slow.get()))));
  expect_matches_oracle(d, dir / "t.png", 0);
}

TEST(imaging_load, jpeg_exif_orientations_come_out_as_the_oracle_turns_them) {
  if (run("exiftool -ver") != 0) GTEST_SKIP() << "exiftool is not installed";
  scratch dir;
  // Four quadrants of far-apart colours on a 6 × 4 picture: any wrong turn or mirror shows.
  ASSERT_EQ(run("convert -size 3x2 xc:red -size 3x2 xc:lime +append \\( -size 3x2 xc:blue -size 3x2 xc:white +append \\) "
                "-append -quality 100 -sampling-factor 1x1 " + (dir / "base.jpg")),
            0);
  auto service = make_imaging();
  for (int orientation = 1; orientation <= 8; ++orientation) {
    const std::string image = dir / ("o" + std::to_string(orientation) + ".jpg");
    const std::string upright = dir / ("o" + std::to_string(orientation) + ".png");
    ASSERT_EQ(run("cp " + (dir / "base.jpg") + " " + image), 0);
    ASSERT_EQ(run("exiftool -q -overwrite_original -n -Orientation=" + std::to_string(orientation) + " " + image), 0);
    ASSERT_EQ(run("convert " + image + " -auto-orient " + upright), 0);
    auto d = make_dib();
    ASSERT_TRUE(service->load_dib(d, var(string(image.c_str())))) << orientation;
    // The two JPEG decoders differ by a few levels; a wrong turn or mirror differs by 255.
    expect_matches_oracle(d, upright, 24);
    if (orientation >= 5) {
      EXPECT_EQ(d->m_cx, 4) << orientation;
    }
  }
}

TEST(imaging_save, dib_rows_go_bottom_up_and_saved_png_has_straight_alpha) {
  auto service = make_imaging();
  EXPECT_EQ(service->dib_to_fibitmap(nullptr), nullptr);
  auto empty = make_dib();
  EXPECT_EQ(service->dib_to_fibitmap(empty), nullptr);
  auto d = make_dib(3, 2, bgra(0, 0, 255, 255));
  d->map();
  d->pixel_row(0)[0] = bgra(0, 0, 100, 128);  // straight red 199 at alpha 128
  d->pixel_row(0)[1] = 0;
  d->pixel_row(1)[2] = bgra(10, 20, 30, 255);
  FIBITMAP* bitmap = service->dib_to_fibitmap(d);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(FreeImage_GetBPP(bitmap), 32u);
  // FreeImage's first scan line is the picture's bottom row: the dib's last.
  const auto* bottom = static_cast<const unsigned char*>(FreeImage_GetScanLine(bitmap, 0));
  EXPECT_EQ(bottom[4 * 2 + 0], 10);
  scratch dir;
  ASSERT_TRUE(service->save_png((dir / "s.png").c_str(), bitmap, true));
  int w = 0, h = 0;
  const auto rgba = oracle_rgba(dir / "s.png", w, h);
  ASSERT_EQ(rgba.size(), 24u);
  // Saved premultiplied it would read back as red 100: straight it is 199 (100 × 255 / 128).
  EXPECT_EQ(rgba[0], 199);
  EXPECT_EQ(rgba[3], 128);
  EXPECT_EQ(rgba[4 * 1 + 3], 0);
  EXPECT_EQ(rgba[4 * 5 + 0], 30);
  // And it loads back to the pixels it was saved from.
  auto back = make_dib();
  ASSERT_TRUE(service->load_dib(back, var(string((dir / "s.png").c_str()))));
  EXPECT_EQ(px(back, 0, 0), bgra(0, 0, 99, 128));
  EXPECT_EQ(px(back, 2, 1), bgra(10, 20, 30, 255));
  // A write that cannot happen answers false and still frees the bitmap when asked (ASan tells).
  EXPECT_FALSE(service->save_png("/nonexistent/folder/x.png", service->dib_to_fibitmap(d), true));
}

}  // namespace

// A file whose reads and seeks note how many holders it has, and whose seek can be told to land
// at 0xFFFFFFFF or to throw.
class watched_file : public memory_file {
public:
  watched_file(const void* data, memsize count) : memory_file(nullptr, data, count) {}
  memsize read(void* data, memsize count) override {
    holders_seen = get_ref_count();
    return memory_file::read(data, count);
  }
  filesize seek(filesize offset, ::file::e_seek origin) override {
    holders_seen = get_ref_count();
    if (answer == 1) return 0xFFFFFFFF;
    if (answer == 2) throw std::runtime_error("seek");
    return memory_file::seek(offset, origin);
  }
  int64 holders_seen = 0;
  int answer = 0;
};

TEST(imaging_load, held_callbacks_hold_the_file_and_fail_seeks_that_land_nowhere) {
  const char bytes[6] = {1, 2, 3, 4, 5, 6};
  smart_pointer<watched_file> file(adopt_new(new watched_file(bytes, sizeof bytes)));
  void* handle = static_cast<file::file*>(file.get());
  const int64 before = file->get_ref_count();
  unsigned char buffer[4] = {};
  EXPECT_EQ(visual::freeimage_read_held(buffer, 2, 2, handle), 2u);
  EXPECT_EQ(file->holders_seen, before + 1);
  EXPECT_EQ(visual::freeimage_seek_held(handle, 1, SEEK_SET), 0);
  EXPECT_EQ(visual::freeimage_tell_held(handle), 1);
  file->answer = 1;
  EXPECT_EQ(visual::freeimage_seek_held(handle, 0, SEEK_END), -1);
  file->answer = 2;
  EXPECT_EQ(visual::freeimage_seek_held(handle, 0, SEEK_SET), -1);
  EXPECT_EQ(file->get_ref_count(), before);
}

// The pixels a drawing bitmap holds, read by drawing it into a dib.
std::vector<uint32> bitmap_pixels(draw2d::bitmap* bitmap, int32 cx, int32 cy) {
  smart_pointer<draw2d::graphics> holder;
  holder.alloc(&context());
  holder->create_compatible_dc(nullptr);
  holder->select_bitmap(bitmap);
  auto d = make_dib(cx, cy, 0x01020304u);
  draw2d::graphics* g = d->get_graphics();
  g->set_alpha_mode(draw2d::graphics::alpha_mode_set);
  EXPECT_TRUE(g->bit_blt(0, 0, cx, cy, holder, 0, 0, SRCCOPY));
  std::vector<uint32> out;
  for (int32 y = 0; y < cy; ++y)
    for (int32 x = 0; x < cx; ++x) out.push_back(px(d, x, y));
  return out;
}

TEST(imaging_convert, fibitmaps_become_drawing_bitmaps_top_down_and_premultiplied) {
  context();
  // Made with FreeImage itself: 3 × 2, 32 bits; its row 1 is the picture's top row.
  FIBITMAP* source = FreeImage_Allocate(3, 2, 32, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK);
  ASSERT_NE(source, nullptr);
  const RGBQUAD top[3] = {{0, 0, 200, 128}, {255, 0, 0, 255}, {9, 9, 9, 0}}, bottom = {0, 255, 0, 255};
  for (unsigned x = 0; x < 3; ++x) {
    RGBQUAD t = top[x], b = bottom;
    FreeImage_SetPixelColor(source, x, 1, &t);
    FreeImage_SetPixelColor(source, x, 0, &b);
  }
  const std::vector<uint32> want = {bgra(0, 0, 100, 128), bgra(255, 0, 0, 255), 0u,
                                    bgra(0, 255, 0, 255), bgra(0, 255, 0, 255), bgra(0, 255, 0, 255)};
  auto service = make_imaging();
  smart_pointer<draw2d::graphics> graphics;
  graphics.alloc(&context());
  graphics->create_compatible_dc(nullptr);
  smart_pointer<draw2d::bitmap> made;
  ASSERT_TRUE(service->fibitmap_to_bitmap(made, graphics, source));
  EXPECT_EQ(bitmap_pixels(made, 3, 2), want);
  ASSERT_TRUE(service->fibitmap_to_new_bitmap(made, source));
  EXPECT_EQ(bitmap_pixels(made, 3, 2), want);
  ASSERT_TRUE(service->fibitmap_to_device_bitmap(made, graphics, source));
  EXPECT_EQ(bitmap_pixels(made, 3, 2), want);
  EXPECT_EQ(made->get_size(), ::size(3, 2));
  // Nothing to convert: no bitmap.
  EXPECT_FALSE(service->fibitmap_to_new_bitmap(made, nullptr));
  EXPECT_TRUE(made.is_null());
  EXPECT_FALSE(service->fibitmap_to_device_bitmap(made, graphics, nullptr));
  EXPECT_FALSE(service->fibitmap_to_bitmap(made, graphics, nullptr));
  // A 24-bit bitmap comes out opaque.
  FIBITMAP* rgb = FreeImage_ConvertTo24Bits(source);
  ASSERT_TRUE(service->fibitmap_to_device_bitmap(made, graphics, rgb));
  EXPECT_EQ(bitmap_pixels(made, 3, 2)[1], bgra(255, 0, 0, 255));
  FreeImage_Unload(rgb);
  FreeImage_Unload(source);
}
