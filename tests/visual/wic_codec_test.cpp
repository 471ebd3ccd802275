// The codec over the imaging component: stills decoded with straight colours, every save type
// written whole (or, on failure, not at all), and animated GIF files read through the metadata
// paths, with edge pixels against the matte turned partly transparent.
#include <gif_lib.h>

#include <cstdlib>
#include <random>

#include "visual/dib_sp.h"
#include "visual/wic_codec.h"
#include "visual_fixture.h"

using namespace visual_fixture;

namespace {

// Exercises the codec on in-memory files: memory_of wraps bytes for reading and bytes_of takes out
// what was written, so the disk serves only to exchange fixtures and results with ImageMagick. The
// still tests build dibs or ImageMagick images, pass them through read_dib_with_wic and
// write_dib_with_wic, and compare pixels. The GIF tests describe a file as a gif_file with its
// gif_frame entries, let make_gif encode it into a byte vector, and check the screen fields and
// composed frames that load_gif_with_wic puts in a dib_sp_array.
smart_pointer<::file::file> memory_of(const std::vector<unsigned char>& bytes) {
  return smart_pointer<::file::file>(adopt_new(new memory_file(nullptr, bytes.data(), static_cast<memsize>(bytes.size()))));
}

// The file must be a memory_file, since the cast gives null for any other kind. The bytes are
// copied, so the result outlives the file.
std::vector<unsigned char> bytes_of(::file::file* file) {
  auto* memory = dynamic_cast<memory_file*>(file);
  return std::vector<unsigned char>(memory->get_data(), memory->get_data() + memory->get_size());
}

TEST(wic_codec, stills_decode_to_straight_bgra_through_a_converter_where_needed) {
  scratch dir;
  ASSERT_EQ(run("convert -size 5x3 xc:'#3060c0' -quality 95 " + dir / "a.jpg"), 0);
  // PNG32 forces an alpha channel into the file, so the half-transparent colour arrives as RGBA.
  ASSERT_EQ(run("convert -size 2x1 xc:'rgba(200,100,50,0.5)' PNG32:" + dir / "b.png"), 0);
  auto jpeg = make_dib();
  ASSERT_TRUE(visual::read_dib_with_wic(jpeg.get(), nullptr, memory_of(read_bytes(dir / "a.jpg"))));
  ASSERT_EQ(jpeg->m_cx, 5);
  ASSERT_EQ(jpeg->m_cy, 3);
  // The last pixel of the last row, which also shows that the rows are laid out correctly for an
  // odd width. JPEG is lossy, hence the tolerance of 4 on the channels.
  const uint32 p = px(jpeg.get(), 4, 2);
  EXPECT_EQ(p >> 24, 255u);
  EXPECT_NEAR(static_cast<int>(p >> 16 & 0xFF), 0x30, 4);
  EXPECT_NEAR(static_cast<int>(p & 0xFF), 0xc0, 4);
  auto png = make_dib();
  ASSERT_TRUE(visual::read_dib_with_wic(png.get(), nullptr, memory_of(read_bytes(dir / "b.png"))));
  const uint32 half = px(png.get(), 1, 0);
  EXPECT_EQ(half & 0xFFFFFFu, bgra(50, 100, 200, 0));  // not premultiplied
  // 0.5 × 255 is 127.5, so either rounding is accepted. Premultiplied colours would have come back
  // near half of 50, 100 and 200.
  EXPECT_NEAR(static_cast<int>(half >> 24), 128, 1);
  auto none = make_dib();
  EXPECT_FALSE(visual::read_dib_with_wic(none.get(), nullptr, memory_of({'n', 'o', 'p', 'e'})));
  EXPECT_FALSE(visual::read_dib_with_wic(none.get(), nullptr, memory_of({})));
}

// Checks each save type twice: ImageMagick names the format and size, then the codec's own reader
// gives back the pixels of the lossless ones.
TEST(wic_codec, every_type_writes_what_imagemagick_reads_back_and_failures_write_nothing) {
  scratch dir;
  auto picture = make_dib(6, 4, bgra(0, 0, 255, 255));
  picture->map();
  // Blue on the left half of row 1 only, the rest red. The picture has no symmetry, so an image
  // flipped either way would show red at (0, 1).
  for (int32 x = 0; x < 3; ++x) picture->pixel_row(1)[x] = bgra(255, 0, 0, 255);
  const struct {
    int32 type;
    int32 quality;
    // The qualities 150 and -5 lie outside 0 to 100 and must still produce a valid JPEG.
    const char* format;
  } cases[] = {{0, 100, "PNG"}, {1, 100, "BMP3"}, {2, 100, "GIF"}, {3, 100, "JPEG"}, {3, 150, "JPEG"}, {3, -5, "JPEG"}};
  for (const auto& c : cases) {
    smart_pointer<::file::file> out(adopt_new(new memory_file(nullptr)));
    const visual::image_save_options options{c.type, c.quality};
    ASSERT_TRUE(visual::write_dib_with_wic(picture.get(), &options, out, nullptr)) << c.format << c.quality;
    const auto bytes = bytes_of(out.get());
    // The name has no extension, so identify has to judge the format by the content.
    const std::string path = dir / ("out" + std::to_string(c.type));
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before identify opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    EXPECT_EQ(capture("identify -format '%m %w %h' " + path), std::string(c.format) + " 6 4") << c.quality;
    if (c.type != 3) {
      // The lossless types (GIF through its converter's palette) keep the two colours exactly.
      auto back = make_dib();
      ASSERT_TRUE(visual::read_dib_with_wic(back.get(), nullptr, memory_of(bytes)));
      EXPECT_EQ(px(back.get(), 0, 1), bgra(255, 0, 0, 255)) << c.format;
      EXPECT_EQ(px(back.get(), 5, 3), bgra(0, 0, 255, 255)) << c.format;
    }
  }
  // A lower quality gives a smaller file of the same picture.
  auto noise = make_dib(64, 64);
  // A fixed seed gives the same noise on each run. Noise compresses badly, so the quality setting
  // has a large effect on the size.
  std::mt19937 random(7);
  noise->map();
  for (int32 y = 0; y < 64; ++y)
    for (int32 x = 0; x < 64; ++x) noise->pixel_row(y)[x] = 0xFF000000u | (random() & 0xFFFFFFu);
  std::size_t sizes[2];
  for (int i = 0; i < 2; ++i) {
    smart_pointer<::file::file> out(adopt_new(new memory_file(nullptr)));
    const visual::image_save_options options{3, i == 0 ? 100 : 10};
    ASSERT_TRUE(visual::write_dib_with_wic(noise.get(), &options, out, nullptr));
    sizes[i] = bytes_of(out.get()).size();
  }
  EXPECT_GT(sizes[0], sizes[1] * 2);

  // Both failing calls share this file, so the final check covers them together: neither an
  // unknown type nor a dib without pixels may leave a byte behind.
  smart_pointer<::file::file> out(adopt_new(new memory_file(nullptr)));
  const visual::image_save_options unknown{7, 100};
  EXPECT_FALSE(visual::write_dib_with_wic(picture.get(), &unknown, out, nullptr));
  auto empty = make_dib();
  EXPECT_FALSE(visual::write_dib_with_wic(empty.get(), nullptr, out, nullptr));
  EXPECT_TRUE(bytes_of(out.get()).empty());
}

// Null options are used here, and the exact comparison at the end requires that default to be
// lossless.
TEST(wic_codec, an_encoding_past_the_copy_buffer_reaches_the_file_whole) {
  auto noise = make_dib(768, 768);
  std::mt19937 random(11);
  noise->map();
  for (int32 y = 0; y < 768; ++y)
    for (int32 x = 0; x < 768; ++x) noise->pixel_row(y)[x] = static_cast<uint32>(random()) | 0xFF000000u;
  smart_pointer<::file::file> out(adopt_new(new memory_file(nullptr)));
  ASSERT_TRUE(visual::write_dib_with_wic(noise.get(), nullptr, out, nullptr));
  const auto bytes = bytes_of(out.get());
  // The random colours hold 768 × 768 × 3 = 1769472 bytes that hardly compress, while the constant
  // alpha almost vanishes. The bound is 1572864, so a truncated encoding fails here.
  EXPECT_GT(bytes.size(), 1048576u * 3 / 2);
  auto back = make_dib();
  ASSERT_TRUE(visual::read_dib_with_wic(back.get(), nullptr, memory_of(bytes)));
  back->map();
  // Compares whole buffers, which counts on four bytes a pixel and no padding between rows.
  EXPECT_EQ(std::memcmp(back->get_data(), noise->get_data(), static_cast<std::size_t>(768) * 768 * 4), 0);
}

// ---- GIF fixtures written with giflib, so every block is the test's own -----------------------

struct gif_frame {
  int left, top, width, height;
  // Palette indices row by row from the top; make_gif needs width × height of them.
  std::vector<GifPixelType> indices;
  int disposal = 0;
  int delay = 0;  // hundredths
  // -1 means no transparent index.
  int transparent = -1;
  // When false, no graphics control block is written, and disposal, delay and transparent have no
  // effect.
  bool control = true;
};

struct gif_file {
  int width, height;
  // The global palette, used by each frame. Its size must be a power of two, or GifMakeMapObject
  // returns null.
  std::vector<GifColorType> palette;
  std::vector<gif_frame> frames;
  int background = 0;
  // The raw aspect byte of the screen descriptor: 0 gives no ratio, otherwise the pixel ratio is
  // (aspect + 15) / 64.
  int aspect = 0;
  std::vector<GifByteType> loop;  // the NETSCAPE2.0 sub-block, when set
};

// Output callback for giflib: UserData is the vector given to EGifOpen, and returning less than
// count would signal a write error.
int gif_write(GifFileType* gif, const GifByteType* data, int count) {
  auto* out = static_cast<std::vector<unsigned char>*>(gif->UserData);
  out->insert(out->end(), data, data + count);
  return count;
}

// Writes the blocks in the order the format requires: screen, loop extension, then each frame's
// control block directly before the image it applies to.
std::vector<unsigned char> make_gif(const gif_file& f) {
  std::vector<unsigned char> bytes;
  int error = 0;
  GifFileType* gif = EGifOpen(&bytes, gif_write, &error);
  // Must come before EGifPutScreenDesc, which writes the signature; the extensions need GIF89a.
  EGifSetGifVersion(gif, true);
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(f.palette.size()), f.palette.data());
  EGifPutScreenDesc(gif, f.width, f.height, 8, f.background, map);
  if (!f.loop.empty()) {
    EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
    EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0");
    EGifPutExtensionBlock(gif, static_cast<int>(f.loop.size()), f.loop.data());
    EGifPutExtensionTrailer(gif);
  }
  for (const gif_frame& frame : f.frames) {
    if (frame.control) {
      GraphicsControlBlock block{frame.disposal, false, frame.delay, frame.transparent};
      GifByteType extension[4];
      const auto length = EGifGCBToExtension(&block, extension);
      EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension);
    }
    EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, false, nullptr);
    // EGifPutLine takes a non-const pointer and may mask the indices in place, so it gets a copy.
    std::vector<GifPixelType> line = frame.indices;
    for (int y = 0; y < frame.height; ++y) EGifPutLine(gif, line.data() + y * frame.width, frame.width);
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  // EGifPutScreenDesc has no aspect parameter, so the byte is patched afterwards: it follows 6
  // signature bytes, 4 of size, the flags and the background index.
  bytes[12] = static_cast<unsigned char>(f.aspect);
  return bytes;
}

const std::vector<GifColorType> four_colours = {{255, 255, 255}, {200, 200, 200}, {255, 0, 0}, {0, 0, 255}};

// The display size shrinks one side and never enlarges the other: aspect 113 gives (113 + 15) / 64
// = 2, so the height halves to 50, and aspect 1 gives 0.25, so the width drops to 25. The loop
// count is little-endian after the leading 1: {1, 2, 1} is 2 + 256 = 258.
TEST(wic_codec, gif_screen_display_size_and_loop_count_come_from_the_metadata_paths) {
  const struct {
    int aspect;
    std::vector<GifByteType> loop;
    int32 display_cx, display_cy;
    uint32 loop_limit;
  } cases[] = {
      {0, {1, 5, 0}, 100, 100, 5},
      {49, {1, 0, 0}, 100, 100, 0},
      {113, {1, 2, 1}, 100, 50, 258},
      {1, {}, 25, 100, 0},
  };
  for (const auto& c : cases) {
    gif_file f{100, 100, four_colours, {}, 3, c.aspect, c.loop};
    f.frames.push_back({0, 0, 100, 100, std::vector<GifPixelType>(10000, 2), 0, 7, -1});
    // Index 1 is declared transparent though no pixel uses it; it must still be reported, as
    // opaque 0xFFC8C8C8. The bottom edge is exclusive: 20 + 3 = 23.
    f.frames.push_back({10, 20, 2, 3, std::vector<GifPixelType>(6, 3), 2, 0, 1});
    smart_pointer<visual::dib_sp_array> frames(adopt_new(new visual::dib_sp_array(nullptr)));
    ASSERT_TRUE(visual::load_gif_with_wic(frames.get(), &context(), memory_of(make_gif(f)))) << c.aspect;
    EXPECT_EQ(frames->screen_cx, 100);
    EXPECT_EQ(frames->display_cx, c.display_cx) << c.aspect;
    EXPECT_EQ(frames->display_cy, c.display_cy) << c.aspect;
    EXPECT_EQ(frames->loop_limit, c.loop_limit) << c.aspect;
    EXPECT_EQ(frames->background_index, 3);
    EXPECT_EQ(frames->background_colour, 0xFF0000FFu);
    ASSERT_EQ(frames->get_count(), 2);
    EXPECT_EQ(frames->palette.size(), 4u);
    const visual::dib_sp_frame* second = (*frames)[1];
    EXPECT_EQ(second->rect.left, 10);
    EXPECT_EQ(second->rect.bottom, 23);
    EXPECT_EQ(second->delay_ms, 0u);
    EXPECT_EQ(second->disposal, 2);
    EXPECT_TRUE(second->has_transparency);
    EXPECT_EQ(second->transparent_colour, 0xFFC8C8C8u);
    EXPECT_EQ((*frames)[0]->delay_ms, 70u);
    EXPECT_FALSE((*frames)[0]->has_transparency);
    // 7 hundredths make 70 ms, and the second frame's zero delay adds nothing.
    EXPECT_EQ(frames->duration_ms, 70u);
  }
  smart_pointer<visual::dib_sp_array> frames(adopt_new(new visual::dib_sp_array(nullptr)));
  EXPECT_FALSE(visual::load_gif_with_wic(frames.get(), &context(), memory_of({'G', 'I', 'F', '8', '9', 'a'})));
}

TEST(wic_codec, edge_pixels_against_the_matte_turn_partly_transparent) {
  // A row: transparent, light grey against a white matte, red, transparent. The grey keeps
  // alpha 255 − its brightest channel; against a black matte a dark grey keeps its darkest.
  const struct {
    GifColorType matte, edge;
    int alpha;
  } cases[] = {
      {{255, 255, 255}, {200, 200, 200}, 55},
      {{0, 0, 0}, {60, 70, 80}, 60},
  };
  for (const auto& c : cases) {
    gif_file f{4, 1, {c.matte, c.edge, {255, 0, 0}, {0, 0, 255}}, {}, 0, 0, {}};
    f.frames.push_back({0, 0, 4, 1, {0, 1, 2, 0}, 0, 5, 0});
    smart_pointer<visual::dib_sp_array> frames(adopt_new(new visual::dib_sp_array(nullptr)));
    ASSERT_TRUE(visual::load_gif_with_wic(frames.get(), &context(), memory_of(make_gif(f))));
    EXPECT_EQ(frames->edge_known, 1);
    EXPECT_EQ(frames->transparent_index, 0);
    draw2d::dib* image = (*frames)[0]->image.get();
    ASSERT_EQ(image->m_cx, 4);
    EXPECT_EQ(px(image, 0, 0) >> 24, 0u);
    EXPECT_EQ(static_cast<int>(px(image, 1, 0) >> 24), c.alpha);
    // The colour is premultiplied: 200 × 55 / 255 is about 43, and the tolerance allows for a
    // different rounding.
    EXPECT_NEAR(static_cast<int>(px(image, 1, 0) >> 16 & 0xFF), c.edge.Red * c.alpha / 255, 1);
    // Red also touches a transparent pixel but stays fully opaque, so being a neighbour is not
    // enough to be softened.
    EXPECT_EQ(px(image, 2, 0), bgra(0, 0, 255, 255));
    EXPECT_EQ(px(image, 3, 0) >> 24, 0u);
  }
}

TEST(wic_codec, frames_compose_on_the_canvas_and_a_frame_larger_than_it_is_clipped) {
  // Frame 0 covers the 2 × 2 screen with its top corners sharing index 0 (no control block), so
  // 0 becomes the transparent index; frame 1 is larger than the screen.
  gif_file f{2, 2, four_colours, {}, 3, 0, {}};
  f.frames.push_back({0, 0, 2, 2, {0, 0, 2, 2}, 0, 0, -1, false});
  f.frames.push_back({0, 0, 4, 4, std::vector<GifPixelType>(16, 3), 1, 4, 0});
  // Only the top-left pixel of frame 1 is transparent, so there the canvas left by frame 0 shows
  // through, itself transparent; the other visible pixels become blue.
  f.frames[1].indices[0] = 0;
  smart_pointer<visual::dib_sp_array> frames(adopt_new(new visual::dib_sp_array(nullptr)));
  ASSERT_TRUE(visual::load_gif_with_wic(frames.get(), &context(), memory_of(make_gif(f))));
  EXPECT_EQ(frames->transparent_index, 0);
  draw2d::dib* first = (*frames)[0]->image.get();
  ASSERT_EQ(first->m_cx, 2);
  EXPECT_EQ(px(first, 0, 0) >> 24, 0u);
  EXPECT_EQ(px(first, 1, 1), bgra(0, 0, 255, 255));
  draw2d::dib* second = (*frames)[1]->image.get();
  ASSERT_EQ(second->m_cx, 2);  // the canvas, not the frame
  ASSERT_EQ(second->m_cy, 2);
  EXPECT_EQ(px(second, 0, 0) >> 24, 0u);
  EXPECT_EQ(px(second, 1, 0), bgra(255, 0, 0, 255));
  EXPECT_EQ(px(second, 0, 1), bgra(255, 0, 0, 255));
  EXPECT_EQ((*frames)[1]->delay_ms, 40u);
}

}  // namespace
