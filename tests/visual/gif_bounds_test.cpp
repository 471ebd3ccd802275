// GIF frames whose descriptors claim more than the file can back: refused before any reader
// allocates for them, the frames before them kept. Files are written with giflib's encoder, and
// giflib's decoder tells what a cut copy still holds.
#include <gif_lib.h>

#include <cstring>

#include "platform/imaging/gif_bounds.h"
#include "visual/dib_sp.h"
#include "visual/wic_codec.h"
#include "visual_fixture.h"

using namespace visual_fixture;

namespace {

struct frame_spec {
  int left, top, width, height;
};

// A GIF of the screen with the frames (each filled with a pattern of four colours), and where each
// frame's image descriptor starts.
struct written_gif {
  std::vector<unsigned char> bytes;
  std::vector<std::size_t> descriptors;
};

int append(GifFileType* gif, const GifByteType* data, int count) {
  auto* out = static_cast<std::vector<unsigned char>*>(gif->UserData);
  out->insert(out->end(), data, data + count);
  return count;
}

written_gif write_gif(int screen_w, int screen_h, const std::vector<frame_spec>& frames) {
  written_gif out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out.bytes, append, &error);
  EXPECT_NE(gif, nullptr);
  const GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  EXPECT_EQ(EGifPutScreenDesc(gif, screen_w, screen_h, 2, 0, map), GIF_OK);
  for (const frame_spec& f : frames) {
    out.descriptors.push_back(out.bytes.size());
    EXPECT_EQ(EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, false, nullptr), GIF_OK);
    std::vector<GifPixelType> line(static_cast<std::size_t>(f.width));
    for (int y = 0; y < f.height; ++y) {
      for (int x = 0; x < f.width; ++x) line[static_cast<std::size_t>(x)] = static_cast<GifPixelType>((x + y) % 4);
      EXPECT_EQ(EGifPutLine(gif, line.data(), f.width), GIF_OK);
    }
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

void put16(std::vector<unsigned char>& bytes, std::size_t at, int value) {
  bytes[at] = static_cast<unsigned char>(value & 0xFF);
  bytes[at + 1] = static_cast<unsigned char>(value >> 8 & 0xFF);
}

struct reader {
  const std::vector<unsigned char>* bytes;
  std::size_t at = 0;
};

int take(GifFileType* gif, GifByteType* data, int count) {
  auto* in = static_cast<reader*>(gif->UserData);
  const std::size_t n = std::min(static_cast<std::size_t>(count), in->bytes->size() - in->at);
  std::memcpy(data, in->bytes->data() + in->at, n);
  in->at += n;
  return static_cast<int>(n);
}

// The frames giflib decodes from the bytes, -1 when it cannot read them whole.
int giflib_frames(const std::vector<unsigned char>& bytes) {
  reader in{&bytes};
  int error = 0;
  GifFileType* gif = DGifOpen(&in, take, &error);
  if (gif == nullptr) return -1;
  const int count = DGifSlurp(gif) == GIF_OK ? gif->ImageCount : -1;
  DGifCloseFile(gif, &error);
  return count;
}

TEST(gif_bounds, frames_stop_at_the_first_the_file_cannot_back) {
  const written_gif three = write_gif(8, 6, {{0, 0, 8, 6}, {1, 1, 4, 3}, {4, 3, 3, 2}});
  ASSERT_EQ(giflib_frames(three.bytes), 3);
  struct edit {
    const char* what;
    int frame;  // whose descriptor changes
    int field;  // byte offset in the descriptor: 1 left, 3 top, 5 width, 7 height
    int value;
    std::size_t kept;
  } edits[] = {
      {"sound", 0, 0, 0, 3},
      {"second frame right of the screen", 1, 1, 8, 1},
      {"second frame below the screen", 1, 3, 6, 1},
      {"second frame of no pixels", 1, 5, 0, 1},
      // The claims of the slow input: tens of millions of pixels from a few bytes of data.
      {"first frame claiming 65535 x 65533", 0, 5, 65535, 0},
      {"third frame claiming 3000 rows", 2, 7, 3000, 2},
  };
  for (const edit& e : edits) {
    std::vector<unsigned char> bytes = three.bytes;
    if (e.field != 0) put16(bytes, three.descriptors[static_cast<std::size_t>(e.frame)] + static_cast<std::size_t>(e.field), e.value);
    const platform::imaging::gif_frames sound = platform::imaging::gif_sound_frames(bytes.data(), bytes.size());
    EXPECT_EQ(sound.frames, e.kept) << e.what;
    EXPECT_EQ(sound.whole, e.kept == 3) << e.what;
    const std::vector<unsigned char> copy = platform::imaging::gif_sound_copy(bytes.data(), bytes.size());
    if (e.kept == 0) {
      EXPECT_TRUE(copy.empty()) << e.what;
    } else {
      EXPECT_EQ(giflib_frames(copy), static_cast<int>(e.kept)) << e.what;
    }
  }
  // A file cut inside a frame's data keeps the frames before it; a bad LZW code size ends there.
  std::vector<unsigned char> cut(three.bytes.begin(), three.bytes.begin() + static_cast<std::ptrdiff_t>(three.descriptors[2] + 14));
  EXPECT_EQ(platform::imaging::gif_sound_frames(cut.data(), cut.size()).frames, 2u);
  std::vector<unsigned char> bad_code = three.bytes;
  bad_code[three.descriptors[1] + 10] = 45;
  EXPECT_EQ(platform::imaging::gif_sound_frames(bad_code.data(), bad_code.size()).frames, 1u);
  // Screens: empty, wider than a dib, or more pixels than a small file may compose.
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{0, 6}, {40000, 1}, {8000, 8000}}) {
    std::vector<unsigned char> bytes = three.bytes;
    put16(bytes, 6, w);
    put16(bytes, 8, h);
    EXPECT_EQ(platform::imaging::gif_sound_frames(bytes.data(), bytes.size()).frames, 0u) << w << "x" << h;
  }
}

TEST(gif_bounds, composed_frames_keep_within_the_budget_of_the_file) {
  // A 4096 x 4096 screen is the whole budget of a small file: its second frame is not composed.
  const written_gif two = write_gif(4096, 4096, {{0, 0, 2, 2}, {2, 2, 2, 2}});
  const platform::imaging::gif_frames sound = platform::imaging::gif_sound_frames(two.bytes.data(), two.bytes.size());
  EXPECT_EQ(sound.frames, 1u);
  EXPECT_FALSE(sound.whole);
  EXPECT_EQ(platform::imaging::gif_frame_budget(100), uint64_t{1} << 24);
  EXPECT_EQ(platform::imaging::gif_frame_budget(std::size_t{1} << 20), uint64_t{1} << 27);
  EXPECT_EQ(platform::imaging::gif_frame_budget(std::size_t{1} << 30), uint64_t{1} << 28);
  // The LZW bound: 3-bit codes of 12 bits give at most 1 + 2 + 3 + 4 pixels.
  EXPECT_EQ(platform::imaging::gif_lzw_pixel_bound(2, 12), 10u);
  EXPECT_EQ(platform::imaging::gif_lzw_pixel_bound(0, 1000), 0u);
}

TEST(gif_bounds, every_reader_refuses_what_the_walk_refuses_and_reads_what_it_keeps) {
  scratch dir;
  // ImageMagick's encoder: one colour over 2000 x 1500 pixels packs into a few kilobytes, and
  // must still load whole.
  ASSERT_EQ(run("convert -size 2000x1500 xc:'#ff0000' " + (dir / "big.gif")), 0);
  const auto big = read_bytes(dir / "big.gif");
  ASSERT_LT(big.size(), 16384u);
  auto service = make_imaging();
  auto d = make_dib();
  ASSERT_TRUE(load_memory(*service, d, big));
  EXPECT_EQ(d->m_cx, 2000);
  EXPECT_EQ(px(d, 1999, 1499), bgra(0, 0, 255, 255));

  // A 4000 x 3000 frame on its screen with the data of a 2 x 2 one; and a sound first frame
  // followed by one off the screen.
  written_gif hollow = write_gif(4000, 3000, {{0, 0, 2, 2}});
  put16(hollow.bytes, hollow.descriptors[0] + 5, 4000);
  put16(hollow.bytes, hollow.descriptors[0] + 7, 3000);
  written_gif off = write_gif(3, 2, {{0, 0, 3, 2}, {0, 0, 1, 1}});
  put16(off.bytes, off.descriptors[1] + 1, 10);
  const struct {
    const char* what;
    const std::vector<unsigned char>* bytes;
    int frames;
  } cases[] = {{"hollow frame", &hollow.bytes, 0}, {"frame off the screen", &off.bytes, 1}};
  for (const auto& c : cases) {
    auto still = make_dib();
    EXPECT_EQ(load_memory(*service, still, *c.bytes), c.frames > 0) << c.what;
    smart_pointer<memory_file> file(adopt_new(new memory_file(nullptr, c.bytes->data(), static_cast<memsize>(c.bytes->size()))));
    smart_pointer<visual::dib_sp::array> frames(adopt_new(new visual::dib_sp::array(nullptr)));
    ASSERT_TRUE(service->load_gif_from_file(frames, file)) << c.what;
    EXPECT_EQ(frames->get_count(), c.frames) << c.what;
    smart_pointer<visual::dib_sp::array> wic(adopt_new(new visual::dib_sp::array(nullptr)));
    file->seek_to_begin();
    visual::load_gif_with_wic(wic, &context(), file);
    EXPECT_EQ(wic->get_count(), c.frames) << c.what;
  }
}

}  // namespace
