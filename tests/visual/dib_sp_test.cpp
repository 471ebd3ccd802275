// Image holders: the load by type for memory files and names, and the encoder's formats,
// quality flags and straight alpha.
#include "visual/dib_sp.h"
#include "visual/freeimage.h"
#include "visual_fixture.h"

using namespace visual_fixture;

namespace {

TEST(dib_sp, jpeg_quality_maps_to_freeimage_flags) {
  const struct {
    int quality, flags;
  } cases[] = {{100, 0x80}, {81, 0x80}, {80, 0x100}, {68, 0x100}, {67, 0x200}, {34, 0x200}, {33, 0x400}, {16, 0x400}, {15, 0x800}, {-5, 0x800}};
  for (const auto& c : cases) EXPECT_EQ(visual::jpeg_quality_flags(c.quality), c.flags) << c.quality;
}

TEST(dib_sp, writes_each_type_that_reads_back_and_refuses_others) {
  visual::dib_sp holder(&context());
  ASSERT_TRUE(holder->create(4, 2));
  holder->fill(bgra(0, 0, 255, 255));
  holder->map();
  holder->pixel_row(0)[0] = bgra(0, 0, 100, 128);
  scratch dir;
  const struct {
    int type;
    const char* name;
    const char* magic;
  } cases[] = {{0, "w.png", "PNG"}, {1, "w.bmp", "BMP3"}, {2, "w.gif", "GIF"}, {3, "w.jpg", "JPEG"}};
  for (const auto& c : cases) {
    smart_pointer<memory_file> out(adopt_new(new memory_file(nullptr)));
    visual::image_save_options options;
    options.type = c.type;
    ASSERT_TRUE(holder.write_to_file(out.get(), &options)) << c.name;
    std::ofstream(dir / c.name, std::ios::binary).write(reinterpret_cast<const char*>(out->get_data()), out->get_size());
    EXPECT_EQ(capture("identify -format '%m' '" + (dir / c.name) + "'"), c.magic) << c.name;
  }
  // PNG keeps straight alpha: red 100 at alpha 128 is red 199 in the file.
  int w = 0, h = 0;
  const auto rgba = oracle_rgba(dir / "w.png", w, h);
  ASSERT_EQ(rgba.size(), 32u);
  EXPECT_EQ(rgba[0], 199);
  EXPECT_EQ(rgba[3], 128);
  // A null options pointer writes a PNG; an unknown type writes nothing.
  smart_pointer<memory_file> plain(adopt_new(new memory_file(nullptr)));
  ASSERT_TRUE(holder.write_to_file(plain.get(), nullptr));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(plain->get_data()) + 1, 3), "PNG");
  visual::image_save_options bad;
  bad.type = 4;
  smart_pointer<memory_file> untouched(adopt_new(new memory_file(nullptr)));
  EXPECT_FALSE(holder.write_to_file(untouched.get(), &bad));
  EXPECT_EQ(untouched->get_size(), 0u);
}

TEST(dib_sp, memory_files_load_through_the_general_decoder) {
  scratch dir;
  ASSERT_EQ(run("convert -size 3x2 xc:'rgba(200,0,0,0.50196)' PNG32:" + (dir / "m.png")), 0);
  const auto bytes = read_bytes(dir / "m.png");
  smart_pointer<memory_file> file(adopt_new(new memory_file(nullptr, bytes.data(), static_cast<memsize>(bytes.size()))));
  visual::dib_sp holder(&context());
  ASSERT_TRUE(holder.load_from_file(var(static_cast<::object*>(file.get())), false, false));
  EXPECT_EQ(holder.load_status, 3);
  EXPECT_EQ(px(holder, 2, 1), bgra(0, 0, 100, 128));
  EXPECT_TRUE(holder.frames.is_null());
  // x.tar.svg has the extensions tar.svg: not SVG, so the general decoder refuses the text.
  std::ofstream(dir / "x.tar.svg") << "<svg xmlns='http://www.w3.org/2000/svg' width='2' height='2'/>";
  visual::dib_sp svg(&context());
  EXPECT_FALSE(svg.load_from_file(var(string((dir / "x.tar.svg").c_str())), false, false));
  EXPECT_EQ(svg.load_status, 2);
}

}  // namespace

namespace {

// A GIF's page may claim any size in a few bytes: a page beyond a dib is refused from its image
// descriptor, on the general decoder's road too, before the reader allocates it.
TEST(dib_sp, a_gif_page_claiming_more_than_a_dib_is_refused_before_it_is_read) {
  const unsigned char gif[] = {'G', 'I', 'F', '8', '9', 'a', 3, 0, 2, 0, 0, 0, 0,
                               0x2C, 0, 0, 0, 0, 0x84, 0x84, 0x84, 0x84, 0,  // a page of 33924 x 33924
                               2, 2, 0x4C, 0x01, 0, 0x3B};
  smart_pointer<memory_file> file(adopt_new(new memory_file(nullptr, gif, static_cast<memsize>(sizeof gif))));
  visual::dib_sp holder(&context());
  EXPECT_FALSE(holder.load_from_file(var(static_cast<::object*>(file.get())), false, false));
}

}  // namespace
