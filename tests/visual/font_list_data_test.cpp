// The font chooser's model: sample texts chosen by character set, items rebuilt only when the
// fonts change (and never while an earlier update's builders still write), wrapping rows, hit
// tests on the current box and drawing from the boxes' images.
#include "draw2d/graphics.h"
#include "object_model/module.h"
#include "visual/font_enumeration.h"
#include "visual/font_list_data.h"
#include "visual_fixture.h"

using namespace visual_fixture;

namespace {

// Replaces the fonts as an update would. The three lists run in parallel, so they change together
// under the lock, and a reader that takes it never sees lists of different lengths. Every display
// name is DejaVu Sans, which lets items with invented names be drawn in a real face.
void set_fonts(visual::font_enumeration& e, std::vector<std::string> names, std::vector<int32> charsets) {
  std::lock_guard hold(e.lock);
  e.names = names;
  e.display_names.assign(names.size(), "DejaVu Sans");
  e.charsets = std::move(charsets);
}

TEST(font_list_data, items_show_the_sample_text_their_character_set_calls_for) {
  visual::font_enumeration fonts;
  // Sets 4 and 17 have sample texts of their own. Set 1 takes the list's sample text, or the
  // font's name when that is empty. Set 3 shows the name in either case.
  set_fonts(fonts, {"Alpha", "Japanese", "Symbol", "Cyrillic"}, {1, 4, 3, 17});
  for (const char* sample : {"Hello", ""}) {
    visual::font_list_data list(context().get_app());
    list.m_sample_text = sample;
    list.set_enumeration(&fonts);
    list.update();
    list.wait_for_builders();
    ASSERT_EQ(list.m_items.size(), 4u);
    for (const auto& it : list.m_items) ASSERT_TRUE(it);
    EXPECT_STREQ(list.m_items[0]->text.c_str(), *sample != 0 ? sample : "Alpha");
    EXPECT_STREQ(list.m_items[1]->text.c_str(), "サンプルテキスト");
    EXPECT_STREQ(list.m_items[2]->text.c_str(), "Symbol");
    EXPECT_STREQ(list.m_items[3]->text.c_str(), "Образец текста");
    // The face comes from the display names, not from the name the item is listed under.
    EXPECT_STREQ(list.m_items[1]->face.c_str(), "DejaVu Sans");
    // Larger point sizes make larger boxes, margins included.
    EXPECT_GT(list.m_items[0]->boxes[0].width, 10);
    EXPECT_GT(list.m_items[0]->boxes[2].height, list.m_items[0]->boxes[0].height);
    // Case is ignored, but the whole name must match: a prefix finds nothing.
    EXPECT_EQ(list.find("cyrillic"), 3);
    EXPECT_EQ(list.find("Cyril"), -1);
  }
}

TEST(font_list_data, unchanged_fonts_keep_the_items_and_a_second_update_waits_for_the_first) {
  visual::font_enumeration fonts;
  std::vector<std::string> many;
  for (int i = 0; i < 24; ++i) many.push_back("Font " + std::to_string(i));
  set_fonts(fonts, many, std::vector<int32>(24, 1));
  visual::font_list_data list(context().get_app());
  list.set_enumeration(&fonts);
  list.update();
  // The builders are still at work when the fonts change and the next update drops the items.
  set_fonts(fonts, {"Only", "Two"}, {1, 1});
  // This update has to let the first one's builders finish before it drops their items. The list
  // shrinks from 24 to 2, so a builder still writing item 23 would write outside it.
  list.update();
  list.wait_for_builders();
  ASSERT_EQ(list.m_items.size(), 2u);
  ASSERT_TRUE(list.m_items[0] && list.m_items[1]);
  EXPECT_STREQ(list.m_items[1]->name.c_str(), "Two");
  const visual::font_list_data::item* kept = list.m_items[0].get();
  list.update();
  list.wait_for_builders();
  // The same address shows that the item was kept and not rebuilt with equal content.
  EXPECT_EQ(list.m_items[0].get(), kept);
}

TEST(font_list_data, one_builder_off_the_framework_threads_and_one_per_processor_on_them) {
  visual::font_enumeration fonts;
  std::vector<std::string> names;
  for (int i = 0; i < 24; ++i) names.push_back("Font " + std::to_string(i));
  set_fonts(fonts, names, std::vector<int32>(24, 1));
  visual::font_list_data list(context().get_app());
  list.set_enumeration(&fonts);
  list.update();
  list.wait_for_builders();
  // The update ran on the test's own thread, which the framework did not start, so a single
  // builder made all 24 items.
  EXPECT_EQ(list.builder_count(), 1);
  for (const auto& it : list.m_items) EXPECT_TRUE(it);

  // One more name makes the fonts differ from the last update; with equal fonts the items would be
  // kept and there would be nothing to build.
  names.push_back("Font 24");
  set_fonts(fonts, names, std::vector<int32>(25, 1));
  auto updater = fork(nullptr, [&list] { list.update(); });
  ASSERT_TRUE(updater.is_set());
  // The thread uses the list by reference, so it must have ended before the test goes on. Its
  // builders may still be running then, hence the separate wait below.
  ASSERT_EQ(updater->wait(duration::milliseconds(60000)).code(), 0);
  list.wait_for_builders();
  // There are no more builders than items and at least one: 8 processors give 8 builders, 64 give
  // 25.
  EXPECT_EQ(list.builder_count(), std::min(25, std::max(1, get_process_affinity_count())));
  ASSERT_EQ(list.m_items.size(), 25u);
  for (const auto& it : list.m_items) EXPECT_TRUE(it);
}

// Items with box sizes of the test's choosing.
void add_item(visual::font_list_data& list, int32 width, int32 height) {
  auto it = std::make_unique<visual::font_list_data::item>();
  // Box 0 is the plain look, 1 the hovered and 2 the selected one, each larger than the one
  // before.
  const int32 grow[3] = {0, 10, 20};
  for (int32 k = 0; k < 3; ++k) {
    it->boxes[k].width = width + grow[k];
    it->boxes[k].height = height + grow[k];
    it->boxes[k].image.alloc(&context());
  }
  it->text = "";
  list.m_items.push_back(std::move(it));
}

TEST(font_list_data, rows_wrap_at_the_client_width_and_hits_use_the_current_box) {
  // Two boxes of 100 need 200 pixels. At 150 the second wraps to x 0, below the first row's height
  // of 20; at 201 it stays beside the first at x 100.
  for (int32 width : {150, 201}) {
    visual::font_list_data list(context().get_app());
    add_item(list, 100, 20);
    add_item(list, 100, 30);
    list.m_items.emplace_back();  // still being built: skipped
    list.m_client = ::rect(0, 0, width, 300);
    list.layout();
    const ::rect& second = list.m_items[1]->boxes[0].placement;
    EXPECT_EQ(second.left, width == 150 ? 0 : 100) << width;
    EXPECT_EQ(second.top, width == 150 ? 20 : 0) << width;
    // The larger boxes are centred on the plain one: 110 x 30 over 100 x 20 sticks out 5 pixels on
    // each side, giving left -5 and bottom 25.
    const ::rect& hover = list.m_items[0]->boxes[1].placement;
    EXPECT_EQ(hover.left, -5);
    EXPECT_EQ(hover.bottom, 25);
  }
  visual::font_list_data list(context().get_app());
  add_item(list, 50, 20);
  add_item(list, 50, 20);
  list.m_client = ::rect(0, 0, 500, 100);
  list.layout();
  // The plain boxes cover x 0 to 50 and 50 to 100, so x 55 falls in the second.
  EXPECT_EQ(list.hit_test(POINT{55, 5}), 1);
  EXPECT_EQ(list.hit_test(POINT{50, 20}), -1);  // right and bottom edges are outside
  EXPECT_EQ(list.hit_test(POINT{-3, 5}), -1);
  list.m_hover = 0;  // box 1 reaches 5 pixels further out
  EXPECT_EQ(list.hit_test(POINT{-3, 5}), 0);
}

TEST(font_list_data, the_hovered_and_selected_item_draws_once_in_its_hover_look) {
  visual::font_list_data list(context().get_app());
  add_item(list, 10, 10);
  add_item(list, 10, 10);
  list.m_client = ::rect(0, 0, 100, 100);
  list.layout();
  // With one item both hovered and selected, the hover look wins. Boxes are rendered only when
  // drawn, so the rendered flags tell which look was used.
  list.m_hover = list.m_selected = 1;
  auto target = make_dib(40, 30, 0);
  list.draw(target->get_graphics());
  EXPECT_TRUE(list.m_items[1]->boxes[1].rendered);
  EXPECT_FALSE(list.m_items[1]->boxes[2].rendered);
  EXPECT_FALSE(list.m_items[1]->boxes[0].rendered);
  EXPECT_TRUE(list.m_items[0]->boxes[0].rendered);
  // The expected colour goes through the same fill into a dib, so the comparison does not depend
  // on how a colour is stored as a pixel.
  auto hover_look = make_dib(1, 1, 0);
  hover_look->get_graphics()->fill_solid_rect(0, 0, 1, 1, 0xFF98C880u);
  // The hover box of item 1 spans x 5 to 25 and y -5 to 15, so this is its centre; the item's text
  // is empty and covers nothing there.
  EXPECT_EQ(px(target.get(), 15, 5), px(hover_look.get(), 0, 0));
}

}  // namespace
