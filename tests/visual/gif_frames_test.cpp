// Animated GIF pages composed on the logical screen, checked frame by frame against what
// ImageMagick's coalescing makes of the same file; disposals 2 and 3, delays, loop count.
#include "visual/dib_sp.h"
#include "visual_fixture.h"

using namespace visual_fixture;

namespace {

void expect_frame_matches(draw2d::dib* d, const std::string& png, int frame) {
  int w = 0, h = 0;
  const auto rgba = oracle_rgba(png, w, h);
  ASSERT_EQ(d->m_cx, w) << frame;
  ASSERT_EQ(d->m_cy, h) << frame;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      ASSERT_EQ(px(d, x, y), premultiplied(&rgba[(static_cast<std::size_t>(y) * w + x) * 4]))
          << "frame " << frame << " at " << x << "," << y;
}

TEST(gif_frames, pages_compose_with_every_disposal_as_coalescing_does) {
  scratch dir;
  const std::string gif = dir / "anim.gif";
  // Frame 0 keeps (1), frame 1 goes back to the background (2), frame 2 to what was before it
  // (3); frame 0 has a transparent part.
  ASSERT_EQ(run("convert -loop 3 -dispose None -delay 10 \\( -size 8x6 xc:none -fill red -draw 'rectangle 0,0 5,5' \\) "
                "-dispose Background -delay 20 \\( -size 4x3 xc:blue -repage 8x6+1+1 \\) "
                "-dispose Previous -delay 30 \\( -size 3x2 xc:lime -repage 8x6+4+3 \\) "
                "-dispose None -delay 40 \\( -size 2x2 xc:yellow -repage 8x6+0+4 \\) " + gif),
            0);
  ASSERT_EQ(run("convert " + gif + " -coalesce " + (dir / "frame_%d.png")), 0);
  auto service = make_imaging();
  smart_pointer<visual::dib_sp::array> frames(adopt_new(new visual::dib_sp::array(nullptr)));
  ASSERT_TRUE(service->load_gif(frames, var(string(gif.c_str()))));
  ASSERT_EQ(frames->get_count(), 4);
  EXPECT_EQ(frames->display_cx, 8);
  EXPECT_EQ(frames->display_cy, 6);
  EXPECT_EQ(frames->loop_limit, 3u);
  EXPECT_EQ(frames->duration_ms, 1000u);
  const int disposals[] = {1, 2, 3, 1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ((*frames)[i]->disposal, disposals[i]) << i;
    EXPECT_EQ((*frames)[i]->delay_ms, 100u * (i + 1)) << i;
    expect_frame_matches((*frames)[i]->image, dir / ("frame_" + std::to_string(i) + ".png"), i);
  }
  EXPECT_EQ((*frames)[1]->rect.left, 1);
  EXPECT_EQ((*frames)[1]->rect.right, 5);
  // Frame 0's edge pixels are red on a transparent ground: neither light nor dark.
  EXPECT_EQ(frames->edge_colour, 0xFF7F7F7Fu);
}

TEST(gif_frames, holders_load_animations_by_name_and_fail_cleanly) {
  scratch dir;
  const std::string gif = dir / "two.GIF";
  ASSERT_EQ(run("convert -delay 5 -size 3x2 xc:white xc:black " + gif), 0);
  visual::dib_sp holder(&context());
  ASSERT_TRUE(holder.load_from_file(var(string(gif.c_str())), false, true));
  EXPECT_EQ(holder.load_status, 3);
  ASSERT_TRUE(holder.frames.is_set());
  EXPECT_EQ(holder.frames->get_count(), 2);
  EXPECT_EQ(holder->m_cx, 3);
  EXPECT_EQ(px((*holder.frames)[1]->image, 2, 1), bgra(0, 0, 0, 255));
  // A "GIF" that is not one: no frames, status 2.
  std::ofstream(dir / "bad.gif") << "not a picture";
  visual::dib_sp bad(&context());
  EXPECT_FALSE(bad.load_from_file(var(string((dir / "bad.gif").c_str())), false, false));
  EXPECT_EQ(bad.load_status, 2);
  EXPECT_TRUE(bad.frames.is_null());
  visual::dib_sp empty(&context());
  EXPECT_FALSE(empty.load_from_file(var(), false, false));
  EXPECT_EQ(empty.load_status, 2);
}

TEST(gif_frames, true_colour_pages_are_turned_top_down_and_premultiplied) {
  scratch dir;
  const std::string ico = dir / "pages.ico";
  // A two-page icon with alpha: top row red at half alpha, bottom row opaque blue.
  ASSERT_EQ(run("convert \\( -size 2x1 xc:'rgba(200,0,0,0.50196)' -size 2x1 xc:blue -append \\) \\( -size 2x2 xc:lime \\) "
                "-depth 8 " + ico),
            0);
  auto service = make_imaging();
  smart_pointer<visual::dib_sp::array> frames(adopt_new(new visual::dib_sp::array(nullptr)));
  ASSERT_TRUE(service->load_gif(frames, var(string(ico.c_str()))));
  ASSERT_EQ(frames->get_count(), 2);
  draw2d::dib* first = (*frames)[0]->image;
  ASSERT_EQ(first->m_cy, 2);
  EXPECT_EQ(px(first, 0, 0), bgra(0, 0, 100, 128));
  EXPECT_EQ(px(first, 1, 1), bgra(255, 0, 0, 255));
}

}  // namespace
