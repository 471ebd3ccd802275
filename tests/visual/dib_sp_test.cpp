// Image holders: the load by type for memory files and names, and the encoder's formats,
// quality flags and straight alpha.
#include "draw2d/graphics.h"
#include "filesystem/dir_system.h"
#include "object_model/exception/exception.h"
#include "quelm/application.h"
#include "visual/buffered_graphics.h"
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

namespace {

TEST(dib_sp, svg_text_that_is_not_svg_fails_the_load) {
  scratch dir;
  std::ofstream(dir / "bad.svg") << "not svg";
  std::ofstream(dir / "good.SVG") << "<svg xmlns='http://www.w3.org/2000/svg' width='32' height='32'>"
                                     "<rect width='32' height='32' fill='#0000ff'/></svg>";
  visual::dib_sp bad(&context());
  EXPECT_FALSE(bad.load_from_file(var(string((dir / "bad.svg").c_str())), false, false));
  EXPECT_EQ(bad.load_status, 2);
  visual::dib_sp good(&context());
  ASSERT_TRUE(good.load_from_file(var(string((dir / "good.SVG").c_str())), false, true));
  EXPECT_EQ(good.load_status, 3);
  EXPECT_EQ(good->m_cx, 32);
  EXPECT_EQ(px(good, 16, 16) >> 24, 255u);
}

// Three frames of 100, 200 and 300 ms, each a 1 x 1 picture of its own.
smart_pointer<visual::dib_sp::array> three_frames() {
  smart_pointer<visual::dib_sp::array> a(adopt_new(new visual::dib_sp::array(nullptr)));
  for (uint32 i = 0; i < 3; ++i) {
    smart_pointer<visual::dib_sp::pointer> f(adopt_new(new visual::dib_sp::pointer(nullptr)));
    f->image = make_dib(1, 1, bgra(static_cast<int>(i), 0, 0, 255));
    f->delay_ms = 100 * (i + 1);
    a->frames.push_back(f);
    a->duration_ms += f->delay_ms;
  }
  return a;
}

TEST(dib_sp, the_player_shows_the_frame_of_the_clock) {
  const struct {
    uint32 elapsed;  // ms since the first update
    double speed;
    uint32 loop_limit;
    int32 frame;
  } cases[] = {{50, 1.0, 0, 0},  {150, 1.0, 0, 1}, {250, 1.0, 0, 1}, {350, 1.0, 0, 2},  {650, 1.0, 0, 0},
               {750, 1.0, 0, 1}, {650, 1.0, 1, 0}, {750, 1.0, 1, 0}, {5000, 1.0, 1, 0}, {80, 2.0, 0, 1}};
  for (const auto& c : cases) {
    visual::dib_sp holder(&context());
    draw2d::dib* own = holder.get();
    holder.frames = three_frames();
    holder.frames->loop_limit = c.loop_limit;
    holder.speed = c.speed;
    holder.update_frame();
    ASSERT_TRUE(holder.frames->started);
    EXPECT_EQ(holder.get(), (*holder.frames)[0]->image.get());
    // As if the first update was that long ago (the clock only moves on between the two calls).
    holder.frames->start_ms -= c.elapsed;
    holder.update_frame();
    EXPECT_EQ(holder.frames->current_frame, c.frame) << c.elapsed << " ms at " << c.speed;
    EXPECT_EQ(holder.get(), (*holder.frames)[c.frame]->image.get()) << c.elapsed;
    // A load while a frame shows goes to the holder's own dib, not into the frame.
    if (c.elapsed == 150) {
      scratch dir;
      ASSERT_EQ(run("convert -size 2x2 xc:lime PNG32:" + (dir / "g.png")), 0);
      ASSERT_TRUE(holder.load_from_file(var(string((dir / "g.png").c_str())), false, false));
      EXPECT_EQ(holder.get(), own);
      EXPECT_EQ((*holder.frames)[1]->image->m_cx, 1);
    }
  }
  // No frames, or no duration: nothing moves.
  visual::dib_sp still(&context());
  draw2d::dib* own = still.get();
  still.update_frame();
  still.frames = three_frames();
  still.frames->duration_ms = 0;
  still.update_frame();
  EXPECT_EQ(still.get(), own);
  EXPECT_FALSE(still.frames->started);
}

TEST(dib_sp, disposal_prepares_the_composition_and_frames_render_into_the_holders_own_dib) {
  visual::dib_sp holder(&context());
  ASSERT_TRUE(holder->create(4, 2));
  smart_pointer<visual::dib_sp::array> a(adopt_new(new visual::dib_sp::array(nullptr)));
  a->display_cx = 4, a->display_cy = 2;
  a->background_colour = 0xFF0000FFu;  // opaque blue
  const struct {
    RECT rect;
    uint32 colour;
    int32 disposal;
  } specs[] = {{{0, 0, 2, 2}, bgra(0, 0, 255, 255), 2}, {{2, 0, 4, 2}, bgra(0, 255, 0, 255), 7}};
  for (const auto& spec : specs) {
    smart_pointer<visual::dib_sp::pointer> f(adopt_new(new visual::dib_sp::pointer(nullptr)));
    f->rect = spec.rect;
    f->image = make_dib(2, 2, spec.colour);
    f->disposal = spec.disposal;
    a->frames.push_back(f);
  }
  holder.frames = a;
  // Before any frame: the background, and false.
  EXPECT_FALSE(holder.dispose_current_frame());
  ASSERT_TRUE(a->composition.is_set());
  EXPECT_EQ(px(a->composition, 3, 1), 0xFF0000FFu);
  // Frame 0 over it, shown whole in the holder's dib.
  ASSERT_TRUE(holder.render_frame(0));
  EXPECT_EQ(px(holder, 1, 1), bgra(0, 0, 255, 255));
  EXPECT_EQ(px(holder, 3, 0), 0xFF0000FFu);
  // Its disposal 2 puts the background back where it was; an unknown disposal answers false.
  a->current_frame = 0;
  EXPECT_TRUE(holder.dispose_current_frame());
  EXPECT_EQ(px(a->composition, 0, 0), 0xFF0000FFu);
  a->current_frame = 1;
  EXPECT_FALSE(holder.dispose_current_frame());
  a->current_frame = 2;
  EXPECT_THROW(holder.dispose_current_frame(), index_out_of_bounds);
  EXPECT_THROW(holder.render_frame(2), index_out_of_bounds);
  EXPECT_THROW(holder.render_frame(-1), index_out_of_bounds);
}

// Finds every matter name in one folder.
class folder_matter : public file::dir::system {
public:
  explicit folder_matter(std::string where) : folder(std::move(where)) {}
  file::path matter_locate_file(const string& name, quelm::application*) override {
    const std::string path = folder + "/" + name.c_str();
    return std::ifstream(path).good() ? file::path(string(path.c_str())) : file::path();
  }
  std::string folder;
};

TEST(dib_sp, matter_thumbnails_and_saves_reach_their_files) {
  scratch dir;
  ASSERT_EQ(run("convert -size 6x4 xc:'#ff0000' PNG32:" + (dir / "red.png")), 0);
  quelm::system owner;
  owner.m_pdir_system = smart_pointer<file::dir::system>(adopt_new(new folder_matter(dir.path())));
  {
    visual::dib_sp holder(&context());
    holder->set_app(&owner);
    ASSERT_TRUE(holder.load_from_matter("red.png", false, true));
    EXPECT_EQ(holder.load_status, 3);
    EXPECT_EQ(holder->m_cx, 6);
    EXPECT_EQ(px(holder, 5, 3), bgra(0, 0, 255, 255));
    EXPECT_FALSE(holder.load_from_matter("none.png", false, false));
    EXPECT_EQ(holder.load_status, 2);
    holder->set_app(nullptr);
  }
  owner.m_pdir_system.release();

  // A thumbnail is the picture scaled into the size asked; the status stays.
  visual::dib_sp thumb(&context());
  ASSERT_TRUE(thumb.load_sized_thumbnail(var(string((dir / "red.png").c_str())), 3, 2));
  EXPECT_EQ(thumb->m_cx, 3);
  EXPECT_EQ(px(thumb, 2, 1), bgra(0, 0, 255, 255));
  EXPECT_EQ(thumb.load_status, 0);
  EXPECT_FALSE(thumb.load_sized_thumbnail(var(string((dir / "red.png").c_str())), 0, 2));

  // Saved into folders made on the way, in the type asked; ImageMagick reads it back.
  const std::string target = dir / "made/on/the/way/out.bmp";
  visual::image_save_options bmp;
  bmp.type = 1;
  ASSERT_TRUE(thumb.save_to_file(var(string(target.c_str())), &bmp));
  EXPECT_EQ(capture("identify -format '%m %wx%h' '" + target + "'"), "BMP3 3x2");
  // An unknown type leaves an existing file as it was.
  visual::image_save_options bad;
  bad.type = 9;
  EXPECT_FALSE(thumb.save_to_file(var(string(target.c_str())), &bad));
  EXPECT_EQ(capture("identify -format '%m' '" + target + "'"), "BMP3");
}

TEST(buffered_graphics, update_places_the_origin_and_sizes_both_bitmaps) {
  auto d = make_dib(8, 8, 0);
  visual::buffered_graphics buffer;
  EXPECT_FALSE(buffer.update(::rect(0, 0, 4, 4)));
  buffer = d->get_graphics();
  ASSERT_TRUE(buffer.update(::rect(2, 3, 7, 9)));
  EXPECT_EQ(buffer->get_viewport_org(), point(2, 3));
  EXPECT_EQ(buffer.m_compatible->get_size(), ::size(5, 6));
  EXPECT_EQ(buffer.m_bitmap32->get_size(), ::size(5, 6));
}

}  // namespace
