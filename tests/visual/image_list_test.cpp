// Image lists: the strip grows by its step keeping earlier images, slots are cut out, copied
// between lists and drawn whole, in part or translucent; copies share nothing but pixels.
#include "draw2d/graphics.h"
#include "platform/imaging/icon.h"
#include "values/var.h"
#include "visual/icon.h"
#include "visual/image_list.h"
#include "visual/image_operations.h"
#include "visual/image_regions.h"
#include "visual_fixture.h"

using namespace visual_fixture;

namespace {

// Checks image_list by reading back the pixels of its strip, where slot i starts at column i *
// m_cx. Most tests start from list_fixture, which attaches an imaging service to the list and
// makes one-colour PNGs with ImageMagick. A test calls create to set the slot size, adds pictures
// by path, dib, icon or other list, then compares strip or target pixels at slot edges, where a
// wrong offset shows first. A returned slot index of -1 means nothing was added.
struct list_fixture {
  // Members are destroyed in reverse order, so the list goes before the service it holds by raw
  // pointer, and the service before the folder with its cache.
  scratch dir;
  smart_pointer<::imaging> service = make_imaging();
  image_list list{context().get_app()};
  list_fixture() {
    service->set_cache_folder(::file::path((dir / "cache").c_str()));
    list.set_imaging(service.get());
  }
  // An opaque PNG of one colour ("#rrggbb"), w × h.
  var png(const std::string& name, const char* colour, int w, int h) {
    const std::string path = dir / name;
    // PNG32 keeps ImageMagick from storing a one-colour picture as a palette or 24-bit file. The
    // check is EXPECT because gtest's ASSERT forms cannot be used in a function that returns a
    // value.
    EXPECT_EQ(run("convert -size " + std::to_string(w) + "x" + std::to_string(h) + " xc:'" + colour + "' PNG32:" + path), 0);
    return var(string(path.c_str()));
  }
};

TEST(image_list, create_fixes_the_height_and_the_strict_form_also_the_width) {
  image_list list(context().get_app());
  EXPECT_FALSE(list.create(16, 0));
  EXPECT_TRUE(list.create(0, 16));
  EXPECT_EQ(list.m_strip->m_cx, 0);  // the strip is re-made 0 wide
  EXPECT_EQ(list.m_count, 0);
  EXPECT_EQ(list.m_grow, 1);
  EXPECT_EQ(list.get_capacity(), 0);
  EXPECT_FALSE(list.create_nonempty(0, 16));
  EXPECT_TRUE(list.create_nonempty(4, 2));
  EXPECT_EQ(list.m_cx, 4);
}

TEST(image_list, added_images_grow_the_strip_slot_by_slot_and_keep_their_place) {
  list_fixture f;
  ASSERT_TRUE(f.list.create(16, 16));
  EXPECT_EQ(f.list.add_dib(f.png("red.png", "#ff0000", 16, 16)), 0);
  EXPECT_EQ(f.list.m_strip->m_cx, 16);
  // A 20 x 20 picture still takes one 16 x 16 slot, so the strip widens from 16 to 32, not to 36.
  EXPECT_EQ(f.list.add_dib(f.png("blue.png", "#0000ff", 20, 20)), 1);
  EXPECT_EQ(f.list.m_strip->m_cx, 32);
  EXPECT_EQ(f.list.m_strip->m_cy, 16);
  EXPECT_EQ(px(f.list.m_strip.get(), 15, 15), bgra(0, 0, 255, 255));
  EXPECT_EQ(px(f.list.m_strip.get(), 16, 0), bgra(255, 0, 0, 255));
  EXPECT_EQ(f.list.add_dib(var(string((f.dir / "missing.png").c_str()))), -1);
  EXPECT_EQ(f.list.m_count, 2);

  image_list::info info;
  // Valid indexes run from 0 to m_count - 1; with two images, 2 is the first one refused.
  EXPECT_FALSE(f.list.get_item_rect(2, &info));
  EXPECT_FALSE(f.list.get_item_rect(-1, &info));
  ASSERT_TRUE(f.list.get_item_rect(1, &info));
  EXPECT_EQ(info.rect.left, 16);
  EXPECT_EQ(info.rect.right, 32);
  EXPECT_EQ(info.rect.bottom, 16);
  // The info refers to the strip itself, not a copy, which is why its rectangle is in strip
  // coordinates.
  EXPECT_EQ(info.dib, f.list.m_strip.get());

  smart_pointer<draw2d::dib> item;
  ASSERT_TRUE(f.list.get_item_dib(item, 1));
  EXPECT_EQ(item->m_cx, 16);
  EXPECT_EQ(px(item.get(), 0, 0), bgra(255, 0, 0, 255));

  // Taken from another list and from a dib: the slot is cleared, then the source blended on.
  image_list other(context().get_app());
  ASSERT_TRUE(other.create(16, 16));
  // The result is the slot in the receiving list, 0, not the source index 1.
  EXPECT_EQ(other.add_from_list(&f.list, 1), 0);
  EXPECT_EQ(px(other.m_strip.get(), 3, 3), bgra(255, 0, 0, 255));
  auto sheet = make_dib(40, 16, 0);
  sheet->fill_rect_argb(24, 0, 16, 16, 128, 0, 128, 0);
  // The second argument is a pixel column, not a slot index: columns 24 to 39 are the filled part
  // of the sheet.
  EXPECT_EQ(other.add_from_dib_at(sheet.get(), 24), 1);
  EXPECT_EQ(px(other.m_strip.get(), 16, 0), bgra(0, 128, 0, 128));
  other.remove_all();
  EXPECT_EQ(other.m_count, 0);
  // Removing everything resets the count but keeps the strip's width, so the next image goes into
  // slot 0 again.
  EXPECT_EQ(other.m_strip->m_cx, 32);
  EXPECT_EQ(other.add_from_dib_at(sheet.get(), 0), 0);
  // Columns 0 to 15 of the sheet are clear. Blending them over the old blue pixels would change
  // nothing, so 0 here proves the slot was cleared first.
  EXPECT_EQ(px(other.m_strip.get(), 0, 0), 0u);
}

TEST(image_list, copies_take_pixels_and_sizes_but_keep_their_own_work_dibs) {
  list_fixture f;
  ASSERT_TRUE(f.list.create(8, 8));
  f.list.add_dib(f.png("green.png", "#00ff00", 8, 8));
  // Set after the first add, so the strip still has exactly one slot and the next add to the copy
  // must grow it.
  f.list.m_grow = 3;
  ASSERT_TRUE(f.list.m_work1->create(2, 2));
  image_list copy(f.list);
  EXPECT_EQ(copy.m_count, 1);
  EXPECT_EQ(copy.m_grow, 3);
  EXPECT_NE(copy.m_strip.get(), f.list.m_strip.get());
  EXPECT_EQ(px(copy.m_strip.get(), 7, 7), bgra(0, 255, 0, 255));
  EXPECT_EQ(copy.m_work1->m_cx, 0);
  EXPECT_NE(copy.get_mutex(), nullptr);
  // Self-assignment must not empty the strip before reading from it.
  copy = copy;
  EXPECT_EQ(copy.m_count, 1);
  EXPECT_EQ(px(copy.m_strip.get(), 0, 0), bgra(0, 255, 0, 255));
  // Growing by three keeps the first image.
  copy.add_dib(f.png("red.png", "#ff0000", 8, 8));
  // One full slot plus a step of three is 4 * 8 = 32, though only two slots are used.
  EXPECT_EQ(copy.m_strip->m_cx, 32);
  EXPECT_EQ(px(copy.m_strip.get(), 0, 0), bgra(0, 255, 0, 255));
}

TEST(image_list, items_draw_whole_in_part_and_translucent) {
  list_fixture f;
  ASSERT_TRUE(f.list.create(32, 4));
  f.list.add_dib(f.png("red.png", "#ff0000", 32, 4));
  f.list.add_dib(f.png("blue.png", "#0000ff", 32, 4));
  auto target = make_dib(40, 4, 0);
  draw2d::graphics* g = target->get_graphics();
  g->set_alpha_mode(draw2d::graphics::alpha_mode_set);
  ASSERT_TRUE(f.list.draw_item(g, 1, 0, 0));
  EXPECT_EQ(px(target.get(), 31, 3), bgra(255, 0, 0, 255));
  EXPECT_EQ(px(target.get(), 32, 0), 0u);
  // An offset past the width is limited to it: slot 0 + 32 is slot 1's first column.
  target->fill(0);
  ASSERT_TRUE(f.list.draw_item_part(g, 0, 0, 0, 100, 2, 40, 0));
  EXPECT_EQ(px(target.get(), 0, 0), bgra(255, 0, 0, 255));
  // The offset skips two of the slot's four rows, so nothing is left for target row 2.
  EXPECT_EQ(px(target.get(), 0, 2), 0u);
  EXPECT_EQ(px(target.get(), 32, 0), 0u);
  target->fill(0);
  g->set_alpha_mode(draw2d::graphics::alpha_mode_blend);
  ASSERT_TRUE(f.list.draw_item_with_opacity(g, 0, 0, 0, 128));
  EXPECT_NEAR(static_cast<int>(px(target.get(), 5, 1) >> 24), 128, 1);
  // At full opacity the blue covers the half-transparent red beneath it completely, even in blend
  // mode.
  ASSERT_TRUE(f.list.draw_item_with_opacity(g, 1, 0, 0, 255));
  EXPECT_EQ(px(target.get(), 5, 1), bgra(255, 0, 0, 255));
}

TEST(image_list, icon_files_give_the_image_of_the_smaller_side) {
  list_fixture f;
  const std::string ico = f.dir / "app.ico";
  // A blue 32 x 32 image first, a red 16 x 16 one second.
  ASSERT_EQ(run("convert \\( -size 32x32 xc:'#0000ff' \\) \\( -size 16x16 xc:'#ff0000' \\) " + ico), 0);
  // The smaller side of the slot is 16, so the second, red image must be chosen although the first
  // one matches the width.
  ASSERT_TRUE(f.list.create(32, 16));
  // The 16 x 16 image, drawn over the whole 32 x 16 slot.
  EXPECT_EQ(f.list.add_icon_path(ico.c_str()), 0);
  // Stretched, its edges stay as opaque as the image.
  EXPECT_EQ(px(f.list.m_strip.get(), 0, 0), bgra(0, 0, 255, 255));
  EXPECT_EQ(px(f.list.m_strip.get(), 31, 15), bgra(0, 0, 255, 255));
  EXPECT_EQ(f.list.add_icon_path((f.dir / "none.ico").c_str()), -1);
  EXPECT_EQ(f.list.m_count, 1);
  // Creating again empties the list, so the next add returns 0 rather than 1.
  ASSERT_TRUE(f.list.create(24, 24));
  EXPECT_EQ(f.list.add_icon_path(ico.c_str()), 0);  // none of 24: the file's first image, scaled
  EXPECT_EQ(px(f.list.m_strip.get(), 23, 23), bgra(255, 0, 0, 255));
}

TEST(image_list, icons_draw_into_cleared_slots_and_the_callers_handle_stays) {
  list_fixture f;
  ASSERT_TRUE(f.list.create(8, 8));
  // Left half green at half cover, right half clear; the slot held something before.
  std::vector<uint32> colour(64, 0), mask(64, 0xFFFFFFFFu);
  // The colour is premultiplied: alpha 128 with green 64. In the mask, black marks the painted
  // columns 0 to 3 and white the clear ones.
  for (int32 y = 0; y < 8; ++y)
    for (int32 x = 0; x < 4; ++x) colour[y * 8 + x] = 0x80004000u, mask[y * 8 + x] = 0xFF000000u;
  HBITMAP c = CreateBitmap(8, 8, 1, 32, colour.data()), m = CreateBitmap(8, 8, 1, 32, mask.data());
  ICONINFO info{TRUE, 0, 0, m, c};
  HICON handle = CreateIconIndirect(&info);
  // CreateIconIndirect copies both bitmaps, so they can be deleted while the icon lives on.
  DeleteObject(c);
  DeleteObject(m);
  ASSERT_NE(handle, nullptr);
  ASSERT_TRUE(f.list.m_strip->create(16, 8));
  // The strip already has room for two slots and is opaque white; an uncleared slot would show
  // white through the translucent green.
  f.list.m_strip->fill(0xFFFFFFFFu);
  EXPECT_EQ(f.list.add_hicon(handle), 0);
  {
    // The wrapper is destroyed at the end of this block, before the handle is tested, so it must
    // not destroy the icon with it.
    visual::icon wrapped(nullptr, handle);
    EXPECT_EQ(f.list.add_icon(&wrapped), 1);
  }
  for (const int32 slot : {0, 1}) {
    EXPECT_EQ(px(f.list.m_strip.get(), slot * 8 + 1, 2), 0x80004000u) << slot;
    EXPECT_EQ(px(f.list.m_strip.get(), slot * 8 + 6, 5), 0u) << slot;
  }
  EXPECT_EQ(f.list.m_count, 2);
  ICONINFO still{};
  ASSERT_TRUE(GetIconInfo(handle, &still));
  // GetIconInfo creates new bitmaps for its caller, who has to delete them.
  DeleteObject(still.hbmColor);
  DeleteObject(still.hbmMask);
  EXPECT_TRUE(DestroyIcon(handle));
}

TEST(image_list, filled_and_tinted_copies_leave_the_source_list_as_it_was) {
  list_fixture f;
  ASSERT_TRUE(f.list.create(8, 8));
  f.list.add_dib(f.png("green.png", "#00ff00", 8, 8));
  image_list filled(nullptr);
  ASSERT_TRUE(visual::fill_image_list(&filled, &f.list, 0x000000FFu, 255));
  EXPECT_EQ(filled.m_count, 1);
  EXPECT_EQ(filled.m_strip->m_cx, f.list.m_strip->m_cx);
  EXPECT_EQ(px(filled.m_strip.get(), 3, 3) >> 24, 255u);
  EXPECT_NE(px(filled.m_strip.get(), 3, 3), bgra(0, 255, 0, 255));
  EXPECT_EQ(px(f.list.m_strip.get(), 3, 3), bgra(0, 255, 0, 255));

  // The tint is the colourisation of a copy of the source's strip.
  image_list tinted(nullptr);
  ASSERT_TRUE(visual::tint_image_list(&tinted, &f.list, static_cast<COLORREF>(200 | 100 << 8 | 50 << 16), 0.5));
  auto expected = make_dib(1, 1);
  // The copy takes the strip's size as well, since pixel (5, 2) lies outside the initial 1 x 1
  // dib.
  expected->copy_from(f.list.m_strip.get());
  visual::colorize(expected, 0.5, static_cast<COLORREF>(200 | 100 << 8 | 50 << 16));
  EXPECT_EQ(px(tinted.m_strip.get(), 5, 2), px(expected, 5, 2));
  EXPECT_NE(px(tinted.m_strip.get(), 5, 2), bgra(0, 255, 0, 255));
  EXPECT_EQ(px(f.list.m_strip.get(), 5, 2), bgra(0, 255, 0, 255));
}

}  // namespace
