// The saver's application, characters and views on the headless display with the shipped
// archive and catalogue, and a scripted random source where the spawning rules are checked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "draw2d/dib.h"
#include "draw2d/graphics.h"
#include "draw2d_gdiplus/factory_exchange.h"
#include "object_model/exception/exception.h"
#include "object_model/memory/memory.h"
#include "platform/debug/debug.h"
#include "platform/resources/resources.h"
#include "platform/user/user.h"
#include "platform/user/window.h"
#include "skiplets/app.h"
#include "skiplets/character.h"
#include "skiplets/saver_math.h"
#include "skiplets/music.h"
#include "skiplets/preference.h"
#include "skiplets/view.h"
#include "streams/memory_file.h"
#include "visual/dib_sp.h"
#include "platform/scrnsave/scrnsave.h"
#include "zorth/dorv.h"
#include "skiplets_test_home.h"

namespace {

const bool headless_display = (::setenv("ZELQ_DISPLAY", "headless", 1), true);
const char moon[] = "\xE6\x9C\x88";

// Random words handed out in order; 0 once they run out.
std::deque<uint64> g_script;
bool scripted(void* buffer, std::size_t length) {
  uint64 word = 0;
  if (!g_script.empty()) {
    word = g_script.front();
    g_script.pop_front();
  }
  std::memset(buffer, 0, length);
  std::memcpy(buffer, &word, std::min(length, sizeof word));
  return true;
}

// An application with the drawing classes registered, nothing started.
// The preference file read is the test's own (a private home).
struct saver_fixture : skiplets_test::private_home {
  smart_pointer<app> a{adopt_new(new app())};
  saver_fixture() {
    draw2d_gdiplus::factory_exchange exchange(a.get());
    saver_math(a.get()).set_random_source(scripted);
    g_script.clear();
  }
  ~saver_fixture() override { saver_math(a.get()).set_random_source(nullptr); }

  smart_pointer<draw2d::dib> solid(int cx, int cy, uint32 pixel) {
    smart_pointer<draw2d::dib> d;
    d.alloc(a.get());
    d->create(cx, cy);
    for (int y = 0; y < cy; ++y) {
      for (int x = 0; x < cx; ++x) d->get_data()[y * (d->m_scan / 4) + x] = pixel;
    }
    return d;
  }
  void give_frames(int number, int count, int cx, int cy) {
    for (int i = 0; i < count; ++i) a->frames_of(::size(0, 0), number).add(solid(cx, cy, 0xFFFFFFFFu));
  }
  smart_pointer<character> prototype(int number, const char* name, const char* direction) {
    smart_pointer<character> c(adopt_new(new character(a.get())));
    property_set entry;
    entry["Name"] = name;
    entry["Prefix"] = (std::string("character") + std::to_string(number) + "_").c_str();
    entry["Direction"] = direction;
    c->load(entry);
    c->bind_frames();
    return c;
  }
};

TEST(SaverPixels, CopyPixels32BlockRowsAndDefaultStride) {
  std::vector<uint32> source(4 * 3), target(6 * 3, 0);
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint32>(i + 1);
  // Equal strides: one block, padding bytes included.
  std::vector<uint32> same(source.size(), 0);
  copy_pixels32(3, 3, same.data(), 16, source.data(), 16);
  EXPECT_EQ(same, source);
  // A source stride of 0 is width × 4; rows land at the destination's own stride.
  copy_pixels32(4, 3, target.data(), 24, source.data(), 0);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 6; ++x) EXPECT_EQ(target[y * 6 + x], x < 4 ? source[y * 4 + x] : 0u) << x << "," << y;
  }
  std::vector<uint32> untouched(4, 7);
  copy_pixels32(4, 0, untouched.data(), 20, source.data(), 16);
  EXPECT_EQ(untouched, std::vector<uint32>(4, 7));
}

TEST(SaverArchive, FramePathsAndTheirNumbers) {
  struct row {
    const char* path;
    bool frame;
    int number, index;
  };
  const row rows[] = {
      {"CHARACTERS/3/Character3_07.PNG", true, 3, 7},
      {"characters\\3\\character3_07.png", true, 3, 7},
      {"characters/12/pop_tart_03.png", true, 12, 0},
      {"characters/0/x_00.png", false, 0, 0},
      {"characters/abc/x_00.png", false, 0, 0},
      {"characters/5/nounderscore.png", false, 0, 0},
      {"characters/5/x_01", false, 0, 0},
      {"characters/5", false, 0, 0},
      {"characters/5/x_-3.png", false, 0, 0},
      {"music/song.mp3", false, 0, 0},
  };
  for (const row& r : rows) {
    int number = 0, index = 0;
    EXPECT_EQ(parse_frame_path(r.path, number, index), r.frame) << r.path;
    if (r.frame) {
      EXPECT_EQ(number, r.number) << r.path;
      EXPECT_EQ(index, r.index) << r.path;
    }
  }
}

// The start decodes a folder when a character first needs it and the rest in the background:
// once all are in, every list holds what decoding everything at once gives, pixel for pixel;
// an application deleted while its background decoder runs stops it first.
TEST_F(saver_fixture, FramesDecodedOnDemandAndInTheBackgroundEqualThoseDecodedAtOnce) {
  a->open_archive();
  a->list_songs();
  a->list_frames();
  smart_pointer<app> lazy(adopt_new(new app()));
  { draw2d_gdiplus::factory_exchange exchange(lazy.get()); }
  lazy->open_archive();
  lazy->list_songs();
  lazy->index_frames();
  ASSERT_FALSE(lazy->frame_folders.empty());
  // The lists stand (with their lengths) before anything is decoded; one folder on demand.
  EXPECT_EQ(lazy->frames_of(::size(0, 0), 25).get_count(), 48);
  EXPECT_TRUE(lazy->frames_of(::size(0, 0), 25).element_at(0).is_null());
  lazy->ensure_frames(1);
  EXPECT_TRUE(lazy->frames_of(::size(0, 0), 1).element_at(11).is_set());
  lazy->load_frames_in_background();
  lazy->wait_for_frames();
  int folders = 0;
  for (const app::frame_folder& folder : lazy->frame_folders) {
    ++folders;
    app::frame_list& eager = a->frames_of(::size(0, 0), folder.number);
    app::frame_list& late = lazy->frames_of(::size(0, 0), folder.number);
    ASSERT_EQ(late.get_count(), eager.get_count()) << folder.number;
    for (int i = 0; i < eager.get_count(); ++i) {
      draw2d::dib* e = eager.element_at(i).get();
      draw2d::dib* l = late.element_at(i).get();
      ASSERT_EQ(e == nullptr, l == nullptr) << folder.number << " " << i;
      if (e == nullptr) continue;
      ASSERT_EQ(l->get_size(), e->get_size());
      for (int y = 0; y < e->m_cy; ++y)
        ASSERT_EQ(std::memcmp(l->pixel_row(y), e->pixel_row(y), static_cast<std::size_t>(e->m_cx) * 4), 0)
            << folder.number << " " << i << " row " << y;
    }
  }
  EXPECT_EQ(folders, 30);

  smart_pointer<app> busy(adopt_new(new app()));
  { draw2d_gdiplus::factory_exchange exchange(busy.get()); }
  busy->open_archive();
  busy->index_frames();
  busy->load_frames_in_background();
  busy.release();
}

// What nothing can draw is not decoded: the background takes the folders of the characters
// switched on (MoonCow is off by default) and the patrol car's; another decodes when its
// character is first laid out.
TEST_F(saver_fixture, TheBackgroundDecodesOnlyTheFoldersOfCharactersSwitchedOn) {
  a->init();
  auto state_of = [&](int number) {
    for (const app::frame_folder& f : a->frame_folders) {
      if (f.number == number) return f.now;
    }
    return app::frame_folder::state::waiting;
  };
  a->load_frames_in_background();
  ASSERT_TRUE(a->frame_loader.is_set());
  a->frame_loader->wait();
  EXPECT_EQ(state_of(1), app::frame_folder::state::done);
  EXPECT_EQ(state_of(6), app::frame_folder::state::done) << "the patrol car";
  EXPECT_EQ(state_of(21), app::frame_folder::state::waiting) << "MoonCow is off";
  EXPECT_TRUE(a->frames_of(::size(0, 0), 21).element_at(0).is_null());
  a->ensure_frames(21);
  EXPECT_EQ(state_of(21), app::frame_folder::state::done);
  EXPECT_TRUE(a->frames_of(::size(0, 0), 21).element_at(0).is_set());
}

TEST_F(saver_fixture, ArchiveListsSongsDecodesFramesAndRefusesUnknownEntries) {
  a->open_archive();
  a->list_songs();
  platform::debug_recorder trace;
  a->list_frames();
  // Loading the frames traces nothing (ZELQ_DEBUG_OUTPUT shows only lines that say something).
  EXPECT_EQ(trace.text(), "");
  ASSERT_EQ(a->song_paths.get_count(), 4);
  EXPECT_TRUE(a->song_names.contains("song.mp3"));
  EXPECT_TRUE(a->song_names.contains("flapping.mp3"));
  // Folder 25: 48 frames of 240 × 160; folder 1: 12 frames of 81 × 81.
  app::frame_list& big = a->frames_of(::size(0, 0), 25);
  ASSERT_EQ(big.get_count(), 48);
  EXPECT_EQ(a->geometry_of(big.element_at(47).get()).whole, ::size(240, 160));
  EXPECT_EQ(a->frames_of(::size(0, 0), 1).get_count(), 12);
  // Some pixel of a frame is transparent and some opaque: decoded with alpha.
  const smart_pointer<draw2d::dib> whole = a->whole_frame(a->frames_of(::size(0, 0), 1).element_at(0).get());
  ASSERT_TRUE(whole.is_set());
  ASSERT_EQ(whole->get_size(), ::size(81, 81));
  const draw2d::dib* f = whole.get();
  bool clear = false, opaque = false;
  for (int i = 0; i < 81 * 81; ++i) {
    const uint32 p = f->get_data()[(i / 81) * (f->m_scan / 4) + i % 81];
    clear = clear || (p >> 24) == 0;
    opaque = opaque || (p >> 24) == 0xFF;
  }
  EXPECT_TRUE(clear && opaque);

  memory block(a.get());
  ASSERT_TRUE(a->read_archive_entry(block, a->song_paths.element_at(0)));
  EXPECT_GT(block.get_size(), 10000u);
  // An entry that is not there reads nothing (not the entry opened before).
  EXPECT_FALSE(a->read_archive_entry(block, "music/missing.mp3"));
  EXPECT_EQ(block.get_size(), 0u);
}

// The cache keeps each frame's pixels that are not clear and no more: put back into a picture
// of the decoded size at their place, they give the decoded frame pixel for pixel, and the
// shipped frames take well under their decoded size.
TEST_F(saver_fixture, FramesAreKeptCroppedAndComeBackWholePixelForPixel) {
  a->open_archive();
  int64 kept = 0, decoded = 0, cropped = 0;
  for (const auto& item : a->archive_listing.items) {
    int number = 0, index = 0;
    if (item.folder || !parse_frame_path(item.path, number, index)) continue;
    memory bytes(a.get());
    ASSERT_TRUE(a->read_archive_entry(bytes, item.path));
    smart_pointer<memory_file> entry(adopt_new(new memory_file(a.get(), &bytes)));
    visual::dib_sp plain(a.get());
    ASSERT_TRUE(plain.load_from_file(var(static_cast<::object*>(entry.get())), false, false)) << item.path.c_str();
    const smart_pointer<draw2d::dib> frame = a->decode_frame(item.path);
    ASSERT_TRUE(frame.is_set());
    const app::frame_geometry g = a->geometry_of(frame.get());
    ASSERT_EQ(g.whole, plain->get_size()) << item.path.c_str();
    cropped += frame->get_size() != g.whole;
    const smart_pointer<draw2d::dib> back = a->whole_frame(frame.get());
    ASSERT_EQ(back->get_size(), g.whole);
    for (int y = 0; y < g.whole.cy; ++y)
      ASSERT_EQ(std::memcmp(back->pixel_row(y), plain->pixel_row(y), static_cast<std::size_t>(g.whole.cx) * 4), 0)
          << item.path.c_str() << " row " << y;
    kept += int64{frame->m_cx} * frame->m_cy;
    decoded += int64{g.whole.cx} * g.whole.cy;
  }
  EXPECT_GT(cropped, 300);
  EXPECT_LT(kept * 10, decoded * 6) << kept << " of " << decoded << " pixels kept";
}

TEST_F(saver_fixture, LayoutSizesSpeedsAndFramePeriods) {
  give_frames(1, 12, 81, 81);
  give_frames(25, 48, 240, 160);
  struct row {
    int number, width, height;
    float speed;
    const char* direction;
    int sprite_w, sprite_h;
    float step, period;
  };
  const row rows[] = {
      {1, 1920, 1080, 1.0f, "RIGHT_TO_LEFT", 81, 81, -8.0f, 1.0f / 12},
      {1, 1920, 1080, 1.0f, "LEFT_TO_RIGHT", 81, 81, 8.0f, 1.0f / 12},
      {1, 1366, 768, 1.0f, "right_to_left", 57, 57, 1366.0f / 240, 1.0f / 12},
      {1, 1920, 1080, 0.5f, "RIGHT_TO_LEFT", 81, 81, -4.0f, 1.0f / 6},
      {25, 1920, 1080, 1.0f, "RIGHT_TO_LEFT", 240, 160, -8.0f, 1.0f / 15},
  };
  for (const row& r : rows) {
    smart_pointer<character> c(adopt_new(new character(*prototype(r.number, "x", r.direction))));
    c->speed_factor = r.speed;
    c->layout(r.width, r.height);
    EXPECT_TRUE(c->active);
    EXPECT_EQ(c->sprite_size.cx, r.sprite_w);
    EXPECT_EQ(c->sprite_size.cy, r.sprite_h);
    EXPECT_FLOAT_EQ(c->step, r.step);
    EXPECT_FLOAT_EQ(c->frame_period, r.period);
  }
  // One scaled list per folder and view size, reused by a second layout of that size.
  app::frame_list* scaled = &a->frames_of(::size(1920, 1080), 1);
  EXPECT_EQ(scaled->get_count(), 12);
  smart_pointer<character> again(adopt_new(new character(*prototype(1, "x", "RIGHT_TO_LEFT"))));
  again->layout(1920, 1080);
  EXPECT_EQ(again->frames, scaled);
  EXPECT_EQ(scaled->get_count(), 12);
}

TEST_F(saver_fixture, CharactersWithoutFramesOrWithGapsInTheirNumbers) {
  smart_pointer<character> none(adopt_new(new character(*prototype(7, "x", "RIGHT_TO_LEFT"))));
  none->layout(1920, 1080);
  EXPECT_FALSE(none->active);
  const float before = none->x;
  none->update();
  EXPECT_EQ(none->x, before);
  smart_pointer<draw2d::dib> target = solid(64, 64, 0xFF123456u);
  none->draw(target->get_graphics());
  // A character whose flight is over draws nothing either, though it has frames.
  give_frames(1, 12, 81, 81);
  smart_pointer<character> gone(adopt_new(new character(*prototype(1, "x", "RIGHT_TO_LEFT"))));
  gone->layout(64, 64);
  ASSERT_TRUE(gone->active);
  gone->x = -static_cast<float>(gone->sprite_size.cx) - 1.0f;
  gone->update();
  EXPECT_FALSE(gone->active);
  gone->x = 0.0f;
  gone->y = 0.0f;
  gone->draw(target->get_graphics());
  target->map();
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) ASSERT_EQ(target->pixel_row(y)[x], 0xFF123456u) << x << "," << y;
  }

  // Frames 0 and 2 only: the gap is no frame to scale from or to draw.
  a->frames_of(::size(0, 0), 8).set_at_grow(2, solid(85, 85, 0xFF00FF00u));
  a->frames_of(::size(0, 0), 8).set_at_grow(0, solid(85, 85, 0xFF00FF00u));
  smart_pointer<character> gap(adopt_new(new character(*prototype(8, "x", "RIGHT_TO_LEFT"))));
  gap->layout(1920, 1080);
  ASSERT_TRUE(gap->active);
  EXPECT_EQ(gap->frames->get_count(), 2);
  for (int i = 0; i < gap->frames->get_count(); ++i) EXPECT_TRUE(gap->frames->element_at(i).is_set());
}

TEST_F(saver_fixture, ExitEdgeAndTheMoonsFlight) {
  give_frames(1, 12, 81, 81);
  smart_pointer<character> c(adopt_new(new character(*prototype(1, "x", "RIGHT_TO_LEFT"))));
  c->layout(1920, 1080);
  c->x = -81.0f;
  c->update();
  EXPECT_TRUE(c->active) << "exactly at the edge it is still on its way";
  EXPECT_FLOAT_EQ(c->x, -89.0f);
  c->update();
  EXPECT_FALSE(c->active);
  EXPECT_FLOAT_EQ(c->x, -97.0f) << "the tick that ends it still moves it";

  give_frames(9, 1, 280, 280);
  smart_pointer<character> m(adopt_new(new character(*prototype(9, moon, "LEFT_TO_RIGHT"))));
  m->layout(1920, 1080);
  EXPECT_FLOAT_EQ(m->x, -140.0f);
  EXPECT_FLOAT_EQ(m->y, 50.0f);
  m->update();
  EXPECT_FLOAT_EQ(m->y, 50.0f);
}

uint64 g_now = 0;
uint64 fixed_clock() { return g_now; }

TEST_F(saver_fixture, FramesFollowTheClockEvenAfterDaysOfRunning) {
  give_frames(1, 12, 81, 81);
  smart_pointer<character> c(adopt_new(new character(*prototype(1, "x", "RIGHT_TO_LEFT"))));
  c->layout(1920, 1080);
  character::set_clock(fixed_clock);
  // Ten days in, each twelfth of a second still shows the next frame.
  const uint64 ten_days = 864000ull * 1000000000ull;
  int previous = -1;
  for (int k = 0; k < 24; ++k) {
    g_now = ten_days + static_cast<uint64>(k) * 1000000000ull / 12 + 20000000;
    c->update();
    if (previous >= 0) {
      EXPECT_EQ(c->frame_index, (previous + 1) % 12) << k;
    }
    previous = c->frame_index;
  }
  character::set_clock(nullptr);
}

TEST(SaverViews, SortByZorderDrawsLowerFirst) {
  const std::vector<std::vector<int>> cases = {{}, {3}, {0, -30, 0, -5, -20, 0, -3}, {5, 4, 3, 2, 1}, {1, 1, 1}};
  for (const auto& keys : cases) {
    smart_pointer_array<character> list;
    for (int k : keys) {
      smart_pointer<character> c(adopt_new(new character(nullptr)));
      c->zorder = k;
      list.add(c);
    }
    sort_by_zorder(list);
    ASSERT_EQ(list.get_count(), static_cast<int>(keys.size()));
    for (int i = 1; i < list.get_count(); ++i) EXPECT_LE(list.element_at(i - 1)->zorder, list.element_at(i)->zorder);
  }
}

struct view_fixture : saver_fixture {
  void SetUp() override {
    saver_fixture::SetUp();
    a->prefs = smart_pointer<preference>(adopt_new(new preference(a.get())));
  }
  smart_pointer<view> make_view() {
    smart_pointer<view> v(adopt_new(new view(a.get())));
    v->rect = ::rect(0, 0, 1920, 1080);
    return v;
  }
  smart_pointer<character> flying(const char* name) {
    smart_pointer<character> c = a->prefs->create_character(name);
    c->active = true;
    return c;
  }
};

TEST_F(view_fixture, SpeedyIsFollowedByPatrolAndOneMoonAtATime) {
  smart_pointer<view> v = make_view();
  ASSERT_GT(v->enabled_characters.get_count(), 0);
  v->characters.add(flying("Speedy"));
  EXPECT_EQ(v->new_character()->name, "Patrol");
  // Even with the patrol car switched off.
  v->enabled_characters.remove_all();
  EXPECT_EQ(v->new_character()->name, "Patrol");
  // With a patrol car flying the normal rules hold again: nothing is switched on here.
  v->characters.add(flying("Patrol"));
  EXPECT_TRUE(v->new_character().is_null());

  smart_pointer<view> only_moon = make_view();
  only_moon->enabled_characters.remove_all();
  only_moon->enabled_characters.add(a->prefs->create_character(moon));
  EXPECT_EQ(only_moon->new_character()->name, moon);
  only_moon->characters.add(flying(moon));
  EXPECT_TRUE(only_moon->new_character().is_null());
  // Another view is not affected.
  smart_pointer<view> other = make_view();
  other->enabled_characters = only_moon->enabled_characters;
  EXPECT_EQ(other->new_character()->name, moon);
}

TEST_F(view_fixture, RareCharactersOnlyOnTheOneIn21Draw) {
  smart_pointer<view> v = make_view();
  // A draw of 20 picks the first switched-on rare name; anything else a common one.
  g_script = {20, 0};
  EXPECT_EQ(v->new_character()->name, "Patrol");
  for (uint64 draw = 0; draw < 20; ++draw) {
    for (uint64 pick = 0; pick < 8; ++pick) {
      g_script = {draw, pick};
      smart_pointer<character> c = v->new_character();
      ASSERT_TRUE(c.is_set());
      EXPECT_FALSE(v->rare_names.contains(c->name)) << c->name.c_str();
    }
  }
  // With only rare names switched on every spawn is one of them.
  smart_pointer<view> rare_only = make_view();
  rare_only->enabled_characters.remove_all();
  rare_only->enabled_characters.add(a->prefs->create_character("Duck"));
  rare_only->enabled_characters.add(a->prefs->create_character("Goose"));
  g_script = {0, 1};
  EXPECT_EQ(rare_only->new_character()->name, "Goose");
}

TEST_F(view_fixture, SpeedFactorsPerName) {
  smart_pointer<view> v = make_view();
  struct row {
    const char* name;
    int velocity;
    float factor;
  };
  // int(velocity factor) × 0.1 + 0.5, a random addition of 0 here, then the name's multiplier.
  // Only the slow names (velocity × 0.01) keep their fraction, or their setting would do nothing.
  const row rows[] = {
      {"Patrol", 5, 2.0f},
      {"MoonCow", 5, 0.5f},
      {"Star3", 5, 0.5f},
      {"Duck", 5, 1.0f},
      {moon, 5, 0.01f},
      {"Speedy", 5, 1.5f},  // 5 × 2 = 10
      {"プリンケット", 5, 0.7f},   // int(2.5) = 2
      {"プリンケット2", 3, 0.6f},  // int(1.5) = 1
      {"Stars", 7, (0.07f * 0.1f + 0.5f) * 0.1f},
  };
  for (const row& r : rows) {
    a->prefs->set_velocity(r.name, r.velocity);
    v->enabled_characters.remove_all();
    v->enabled_characters.add(a->prefs->create_character(r.name));
    g_script = {0, 0, 0};
    smart_pointer<character> c = v->new_character();
    ASSERT_TRUE(c.is_set()) << r.name;
    EXPECT_NEAR(c->speed_factor, r.factor, 1e-6) << r.name << " at velocity " << r.velocity;
  }
}

TEST_F(view_fixture, FinishedCharacterWithoutReplacementKeepsItsSlot) {
  smart_pointer<view> v = make_view();
  v->enabled_characters.remove_all();
  smart_pointer<character> done = a->prefs->create_character("Duck");
  done->active = false;
  v->characters.add(done);
  smart_pointer<draw2d::dib> target;
  target.alloc(a.get());
  target->create(1920, 1080);
  v->on_draw(target->get_graphics());
  ASSERT_EQ(v->characters.get_count(), 1);
  EXPECT_TRUE(v->characters.element_at(0).is_set());
}

// A white 10 × 10 character standing still at (x, y) in a view.
smart_pointer<character> still(saver_fixture& f, app::frame_list& frames, float x, float y) {
  smart_pointer<character> c(adopt_new(new character(f.a.get())));
  frames.add(f.solid(10, 10, 0xFFFFFFFFu));
  c->frames = &frames;
  c->sprite_size.cx = c->sprite_size.cy = 10;
  c->x = x;
  c->y = c->intercept = y;
  c->view_size.cx = c->view_size.cy = 1000;
  c->frame_period = 1.0f;
  c->active = true;
  return c;
}

TEST_F(saver_fixture, PaintsHonourTheUpdateRectangleAndEachViewsClip) {
  app::frame_list frames;
  smart_pointer<view> left(adopt_new(new view(a.get())));
  left->rect = ::rect(0, 0, 100, 100);
  // Half of this character lies beyond the left view's right edge.
  left->characters.add(still(*this, frames, 95, 40));
  smart_pointer<view> right(adopt_new(new view(a.get())));
  right->rect = ::rect(100, 0, 200, 100);
  a->views.add(left);
  a->views.add(right);
  // The update rectangle starts at (90, 30): the buffer's (0, 0) is the window's (90, 30).
  a->paint_rect = ::rect(90, 30, 120, 60);
  smart_pointer<draw2d::dib> buffer;
  buffer.alloc(a.get());
  buffer->create(30, 30);
  a->draw(buffer->get_graphics());
  const uint32* px = buffer->get_data();
  const int row = buffer->m_scan / 4;
  auto at = [&](int wx, int wy) { return px[(wy - 30) * row + (wx - 90)] & 0x00FFFFFFu; };
  EXPECT_EQ(at(96, 45), 0xFFFFFFu) << "inside the left view";
  EXPECT_EQ(at(99, 45), 0xFFFFFFu);
  EXPECT_EQ(at(100, 45), 0u) << "clipped at the right view";
  EXPECT_EQ(at(103, 45), 0u);
  EXPECT_EQ(at(92, 35), 0u);
}

// A drawing context that records its state changes and fails the fill a view starts with.
struct failing_view_graphics : draw2d::graphics {
  using draw2d::graphics::fill_solid_rect;
  using draw2d::graphics::intersect_clip_rect;
  using draw2d::graphics::set_viewport_org;
  std::vector<std::string> calls;
  int fills = 0;
  int32 save_dc() override {
    calls.push_back("save");
    return 7;
  }
  bool restore_dc(int32 state) override {
    calls.push_back("restore " + std::to_string(state));
    return true;
  }
  ::point set_viewport_org(int32 x, int32 y) override {
    calls.push_back("origin " + std::to_string(x) + "," + std::to_string(y));
    return {};
  }
  int32 intersect_clip_rect(int32, int32, int32 right, int32 bottom) override {
    calls.push_back("clip " + std::to_string(right) + "x" + std::to_string(bottom));
    return 1;
  }
  void set_alpha_mode(draw2d::graphics::e_alpha_mode) override {}
  void fill_solid_rect(int32, int32, int32, int32, uint32) override {
    if (++fills == 2) throw simple_exception(nullptr, "no fill");
  }
};

TEST_F(saver_fixture, AViewThatFailsToDrawLeavesTheContextAsItWas) {
  smart_pointer<view> v(adopt_new(new view(a.get())));
  v->rect = ::rect(10, 20, 110, 70);
  a->views.add(v);
  a->paint_rect = ::rect(0, 0, 200, 100);
  failing_view_graphics g;
  EXPECT_THROW(a->draw_frame(&g), simple_exception);
  const std::vector<std::string> expected = {"save", "origin 10,20", "clip 100x50", "restore 7"};
  EXPECT_EQ(g.calls, expected);
}

HBITMAP no_section(uint32** bits, int*, int, int) {
  if (bits != nullptr) *bits = nullptr;
  return nullptr;
}

// A fixed random source: the same spawns and flights on every run.
uint64 g_seed = 0;
bool seeded(void* buffer, std::size_t length) {
  auto* out = static_cast<unsigned char*>(buffer);
  for (std::size_t i = 0; i < length; i += 8) {
    uint64 z = (g_seed += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    std::memcpy(out + i, &z, std::min<std::size_t>(8, length - i));
  }
  return true;
}
uint64 g_tick_nanos = 0;
uint64 tick_clock() { return g_tick_nanos; }

app* g_painting = nullptr;
LRESULT painting_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message != WM_PAINT) return DefWindowProcW(window, message, w, l);
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(window, &paint);
  if (dc != nullptr && g_painting != nullptr) g_painting->on_paint(dc, paint.rcPaint);
  EndPaint(window, &paint);
  return 0;
}

// The shipped characters on two small monitors, so that they cross, overlap, leave and are
// replaced within a few hundred ticks; every tick the back buffer and the window's content are
// compared with the whole frame drawn through the drawing context.
TEST_F(saver_fixture, PartialRepaintsEqualWholeFramesByteForByte) {
  ASSERT_TRUE(headless_display);
  ::setenv("ZELQ_HEADLESS_MONITORS", "480x270+0+0,480x270+480+0", 1);
  a->init();
  g_seed = 12345;
  saver_math(a.get()).set_random_source(seeded);
  character::set_clock(tick_clock);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = painting_procedure;
  wc.lpszClassName = u"saver_partial_test";
  RegisterClassExW(&wc);
  HWND window = CreateWindowExW(0, u"saver_partial_test", u"t", WS_POPUP | WS_VISIBLE, 0, 0, 960, 270, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  g_painting = a.get();
  a->on_create(window);
  ASSERT_EQ(a->views.get_count(), 2);
  smart_pointer<draw2d::dib> whole;
  whole.alloc(a.get());
  ASSERT_TRUE(whole->create(960, 270));
  const int64 full_area = 960 * 270;
  int partial = 0, replaced = 0;
  const character* first_slot = nullptr;
  for (int tick = 0; tick < 700; ++tick) {
    g_tick_nanos += 23'000'000;
    a->on_tick(window);
    if (tick > 0) {
      int64 area = 0;
      for (const ::rect& r : a->changed_rects) area += r.area();
      if (area < full_area / 2) ++partial;
    }
    const character* now = a->views.element_at(0)->characters.element_at(0).get();
    if (now != first_slot) ++replaced, first_slot = now;
    // An expose of the window in between shows the same frame and moves nothing.
    if (tick % 97 == 50) {
      InvalidateRect(window, nullptr, FALSE);
      UpdateWindow(window);
    }
    a->paint_rect = ::rect(0, 0, 960, 270);
    a->draw_frame(whole->get_graphics());
    const uint32* back = a->back_buffer->get_data();
    const platform::frame shown = platform::headless_frame(window);
    ASSERT_EQ(shown.width, 960);
    std::vector<uint32> opaque(960);
    for (int y = 0; y < 270; ++y) {
      const uint32* expected = whole->pixel_row(y);
      ASSERT_EQ(std::memcmp(back + y * (a->back_buffer->m_scan / 4), expected, 960 * 4), 0)
          << "back buffer row " << y << ", tick " << tick;
      // The screen shows every pixel opaque.
      for (int x = 0; x < 960; ++x) opaque[static_cast<std::size_t>(x)] = expected[x] | 0xFF000000u;
      ASSERT_EQ(std::memcmp(shown.pixels.data() + static_cast<std::size_t>(y) * 960, opaque.data(), 960 * 4), 0)
          << "window row " << y << ", tick " << tick;
    }
  }
  EXPECT_GT(partial, 600) << "most ticks repaint a small part only";
  // Drawn straight into the window's paint pixels: no frame of its own, nothing copied.
  EXPECT_NE(a->in_place_bits, nullptr);
  EXPECT_EQ(a->back_buffer->get_data(), a->in_place_bits);
  EXPECT_EQ(a->dib_section, nullptr);
  EXPECT_GT(replaced, 1) << "characters left and were replaced";
  character::set_clock(nullptr);
  g_painting = nullptr;
  DestroyWindow(window);
  ::unsetenv("ZELQ_HEADLESS_MONITORS");
}

// Views built for a window over the headless monitors.
struct window_fixture : saver_fixture {
  HWND window = nullptr;
  void open(const char* monitors, int width, int height) {
    ::setenv("ZELQ_HEADLESS_MONITORS", monitors, 1);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"saver_test";
    RegisterClassExW(&wc);
    window = CreateWindowExW(0, u"saver_test", u"t", WS_POPUP, 0, 0, width, height, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    a->prefs = smart_pointer<preference>(adopt_new(new preference(a.get())));
    a->on_create(window);
  }
  ~window_fixture() override {
    if (window != nullptr) DestroyWindow(window);
    ::unsetenv("ZELQ_HEADLESS_MONITORS");
  }
  ::rect view_rect(int i) { return a->views.element_at(i)->rect; }
};

TEST_F(window_fixture, MonitorsLeftOfAndAboveThePrimaryShiftIntoTheWindow) {
  ASSERT_TRUE(headless_display);
  open("1920x1080+0+0,1920x1080-1920+0,1920x1080+0-1080", 3840, 2160);
  ASSERT_EQ(a->views.get_count(), 3);
  EXPECT_EQ(view_rect(0), ::rect(1920, 1080, 3840, 2160));
  EXPECT_EQ(view_rect(1), ::rect(0, 1080, 1920, 2160));
  EXPECT_EQ(view_rect(2), ::rect(1920, 0, 3840, 1080));
  EXPECT_EQ(a->views.element_at(0)->characters.get_count(), 20);
}

// An X screen keeps its own monitor beside the ones a user sets on it, and mirrored outputs
// repeat one area: one view per screen a person looks at, none drawing over another.
TEST_F(window_fixture, AMonitorOthersCoverWhollyOrRepeatGetsNoViewOfItsOwn) {
  struct {
    const char* monitors;
    std::vector<::rect> views;
  } cases[] = {
      {"3840x1080+0+0,1920x1080+0+0,1920x1080+1920+0", {::rect(0, 0, 1920, 1080), ::rect(1920, 0, 3840, 1080)}},
      {"1920x1080+0+0,1920x1080+1920+0,3840x1080+0+0", {::rect(0, 0, 1920, 1080), ::rect(1920, 0, 3840, 1080)}},
      {"1920x1080+0+0,1920x1080+0+0,1920x1080+1920+0", {::rect(0, 0, 1920, 1080), ::rect(1920, 0, 3840, 1080)}},
      // A monitor only partly covered by the others inside it is a screen of its own.
      {"3840x1080+0+0,1920x1080+0+0,1000x1080+1920+0",
       {::rect(0, 0, 3840, 1080), ::rect(0, 0, 1920, 1080), ::rect(1920, 0, 2920, 1080)}},
  };
  for (const auto& c : cases) {
    open(c.monitors, 3840, 1080);
    ASSERT_EQ(a->views.get_count(), static_cast<int>(c.views.size())) << c.monitors;
    for (std::size_t i = 0; i < c.views.size(); ++i) EXPECT_EQ(view_rect(static_cast<int>(i)), c.views[i]) << c.monitors;
    a->views.remove_all();
    DestroyWindow(window);
    window = nullptr;
  }
}

TEST_F(window_fixture, APreviewGetsOneViewOverItsClientArea) {
  open("1920x1080+0+0,1920x1080+1920+0", 152, 112);
  ASSERT_EQ(a->views.get_count(), 1);
  EXPECT_EQ(view_rect(0), ::rect(0, 0, 152, 112));
}

// A preview's host changed size: the view is made again for the new size, its characters laid
// out for it, and the frames scaled for the old size go with the characters that used them.
TEST_F(window_fixture, AResizedPreviewIsBuiltAgainForItsNewSize) {
  ASSERT_TRUE(headless_display);
  a->init();
  open("1920x1080+0+0,1920x1080+1920+0", 152, 112);
  ASSERT_EQ(a->views.get_count(), 1);
  ASSERT_TRUE(a->frame_cache.contains(::size(152, 112)));
  const view* before = a->views.element_at(0).get();
  a->on_size(window);
  EXPECT_EQ(a->views.element_at(0).get(), before) << "the same size builds nothing";
  SetWindowPos(window, nullptr, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER);
  a->on_size(window);
  ASSERT_EQ(a->views.get_count(), 1);
  EXPECT_EQ(view_rect(0), ::rect(0, 0, 400, 300));
  const view& now = *a->views.element_at(0);
  ASSERT_EQ(now.characters.get_count(), 20);
  for (int i = 0; i < now.characters.get_count(); ++i) EXPECT_EQ(now.characters[i]->view_size, ::size(400, 300));
  EXPECT_TRUE(a->frame_cache.contains(::size(400, 300)));
  EXPECT_FALSE(a->frame_cache.contains(::size(152, 112)));
  EXPECT_TRUE(a->frame_cache.contains(::size(0, 0)));
  // The tick asks for the whole frame; its paint draws it at the new size.
  a->on_tick(window);
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(window, &paint);
  ASSERT_NE(dc, nullptr);
  a->on_paint(dc, paint.rcPaint);
  EndPaint(window, &paint);
  EXPECT_EQ(a->back_buffer->m_cx, 400);
  EXPECT_EQ(a->back_buffer->m_cy, 300);
  EXPECT_TRUE(a->frame_whole);
}

// What would only be copies is not held twice: the archive is read where the resource lies, and
// a view as wide as the artwork (1920 pixels) draws the decoded frames themselves; a view of
// another width draws frames scaled for it.
TEST_F(window_fixture, NeitherTheArchiveNorFramesAtTheArtworksSizeAreCopied) {
  ASSERT_TRUE(headless_display);
  a->init();
  HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(121), "ZIP");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(a->archive_file->get_memory_data(), LockResource(LoadResource(nullptr, found)));
  EXPECT_EQ(a->archive_file->get_memory_size(), SizeofResource(nullptr, found));
  open("1920x1080+0+0,1280x1024+1920+0", 3200, 1080);
  ASSERT_EQ(a->views.get_count(), 2);
  int shared = 0, scaled = 0;
  for (int v = 0; v < 2; ++v) {
    const view& w = *a->views.element_at(v);
    for (int i = 0; i < w.characters.get_count(); ++i) {
      const character& c = *w.characters[i];
      if (c.frames == nullptr || c.source_frames == nullptr) continue;
      std::vector<const draw2d::dib*> decoded;
      for (int k = 0; k < c.source_frames->get_count(); ++k) {
        if (const draw2d::dib* d = c.source_frames->element_at(k).get(); d != nullptr && d->get_size().cx > 0) decoded.push_back(d);
      }
      ASSERT_EQ(static_cast<std::size_t>(c.frames->get_count()), decoded.size());
      for (int k = 0; k < c.frames->get_count(); ++k) {
        const draw2d::dib* f = c.frames->element_at(k).get();
        if (v == 0) {
          EXPECT_EQ(f, decoded[static_cast<std::size_t>(k)]) << c.name.c_str() << " frame " << k;
          ++shared;
        } else {
          EXPECT_NE(f, decoded[static_cast<std::size_t>(k)]) << c.name.c_str() << " frame " << k;
          EXPECT_EQ(a->geometry_of(f).whole, c.sprite_size);
          ++scaled;
        }
      }
    }
  }
  EXPECT_GT(shared, 0);
  EXPECT_GT(scaled, 0);
}

TEST_F(window_fixture, AWindowOfExactlyHalfTheUnionIsNoPreview) {
  open("1920x1080+0+0,1920x1080+1920+0", 1920, 1080);
  EXPECT_EQ(a->views.get_count(), 2);
}

// Without a bitmap section to copy into, a paint is dropped and the next one tries again.
TEST_F(saver_fixture, APaintWithoutABitmapSectionIsDroppedAndTheNextTriesAgain) {
  ASSERT_TRUE(headless_display);
  ::setenv("ZELQ_HEADLESS_MONITORS", "64x48+0+0", 1);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = painting_procedure;
  wc.lpszClassName = u"saver_section_test";
  RegisterClassExW(&wc);
  HWND window = CreateWindowExW(0, u"saver_section_test", u"t", WS_POPUP | WS_VISIBLE, 0, 0, 64, 48, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  g_painting = a.get();
  a->prefs = smart_pointer<preference>(adopt_new(new preference(a.get())));
  a->on_create(window);
  ASSERT_EQ(a->views.get_count(), 1);
  app::frame_list frames;
  a->views.element_at(0)->characters.remove_all();
  a->views.element_at(0)->characters.add(still(*this, frames, 10, 20));
  auto white_pixels = [&] {
    int n = 0;
    for (uint32 pixel : platform::headless_frame(window).pixels) n += pixel == 0xFFFFFFFFu;
    return n;
  };
  // The section path, as where the paint DC's pixels cannot be reached.
  a->paint_in_place = false;
  a->make_section = no_section;
  a->on_tick(window);
  EXPECT_EQ(a->dib_section, nullptr);
  EXPECT_EQ(a->dib_bits, nullptr);
  EXPECT_EQ(white_pixels(), 0) << "nothing was shown";
  a->make_section = &create_dib_section_32bpp;
  a->on_tick(window);
  EXPECT_NE(a->dib_section, nullptr);
  EXPECT_EQ(white_pixels(), 100) << "the sprite, once there is a section";
  g_painting = nullptr;
  DestroyWindow(window);
  ::unsetenv("ZELQ_HEADLESS_MONITORS");
}

}  // namespace

namespace {

// The whole life of a process's application: the music plays from the start, and deleting the
// application ends the music thread and its own idle thread before anything they read goes.
struct lifetime : skiplets_test::private_home {};

TEST_F(lifetime, DeletingTheApplicationEndsItsThreadsFirst) {
  ::setenv("ZELQ_AUDIO", "null", 1);
  create_app();
  ASSERT_NE(g_app, nullptr);
  create_app();  // a second call changes nothing
  smart_pointer<app> held(g_app);
  smart_pointer<::thread> music = g_app->music_thread;
  ASSERT_TRUE(music.is_set()) << "the default preferences switch the music on";
  delete_app();
  EXPECT_EQ(g_app, nullptr);
  EXPECT_TRUE(music->has_ended());
  EXPECT_TRUE(held->has_ended()) << "the idle framework thread";
  dorv::term_dorv();
}

// Each song change leaves the old music thread to wind down; once it has ended, the next change
// lets it go instead of keeping every thread of the session.
TEST_F(lifetime, EndedMusicThreadsAreNotKeptFromSongToSong) {
  ::setenv("ZELQ_AUDIO", "null", 1);
  smart_pointer<app> a(adopt_new(new app()));
  { draw2d_gdiplus::factory_exchange exchange(a.get()); }
  a->init();
  a->play_music(0);
  smart_pointer<::thread> first = a->music_thread;
  a->play_music(1);
  ASSERT_EQ(a->retired_music.get_count(), 1);
  ASSERT_TRUE(first->wait(duration::milliseconds(20000)).signaled());
  for (int song = 2; song < 6; ++song) {
    smart_pointer<::thread> before = a->music_thread;
    a->play_music(song % 4);
    ASSERT_TRUE(before->wait(duration::milliseconds(20000)).signaled());
  }
  a->play_music(0);
  EXPECT_EQ(a->retired_music.get_count(), 1) << "only the thread asked to quit last";
  a->stop_threads();
}

// The saver window as the screen-saver library makes it, with the window procedure of the saver.
HWND saver_window(const char16_t* class_name) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = ScreenSaverProc;
  wc.lpszClassName = class_name;
  RegisterClassExW(&wc);
  return CreateWindowExW(0, class_name, u"saver", WS_POPUP | WS_VISIBLE, 0, 0, 320, 200, nullptr, nullptr, nullptr,
                         nullptr);
}

// The quit message the procedure posted, with its code; -1 when none is waiting.
int posted_quit() {
  MSG msg{};
  int code = -1;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) code = static_cast<int>(msg.wParam);
  }
  return code;
}

TEST_F(lifetime, TheWindowProcedureCreatesOnceAndEndsEverythingOnDestroy) {
  ::setenv("ZELQ_DISPLAY", "headless", 1);
  ::setenv("ZELQ_AUDIO", "null", 1);
  ::setenv("ZELQ_HEADLESS_MONITORS", "160x100+0+0,160x100+160+0", 1);
  const int users = dorv::dorv_user_count();
  HWND window = saver_window(u"saver_proc_test");
  ASSERT_NE(window, nullptr);
  ASSERT_NE(g_app, nullptr) << "WM_CREATE made the application";
  smart_pointer<app> held(g_app);
  EXPECT_EQ(dorv::dorv_user_count(), users + 1);
  ASSERT_EQ(held->views.get_count(), 2);
  const int characters = held->views.element_at(0)->characters.get_count();
  // A second WM_CREATE finds the application: no views, no second start.
  EXPECT_EQ(SendMessageW(window, WM_CREATE, 0, 0), 0);
  EXPECT_EQ(g_app, held.get());
  EXPECT_EQ(held->views.get_count(), 2);
  EXPECT_EQ(held->views.element_at(0)->characters.get_count(), characters);
  EXPECT_EQ(dorv::dorv_user_count(), users + 1);
  // A tick shows a frame; erasing the background answers 0 and leaves it as it is.
  EXPECT_EQ(SendMessageW(window, WM_TIMER, saver_timer_id, 0), 0);
  const platform::frame before = platform::headless_frame(window);
  ASSERT_EQ(before.pixels.size(), 320u * 200u);
  EXPECT_EQ(SendMessageW(window, WM_ERASEBKGND, 0, 0), 0);
  EXPECT_EQ(platform::headless_frame(window).pixels, before.pixels);
  smart_pointer<::thread> music = held->music_thread;
  ASSERT_TRUE(music.is_set());
  DestroyWindow(window);
  EXPECT_EQ(g_app, nullptr);
  EXPECT_TRUE(music->has_ended());
  EXPECT_TRUE(held->has_ended());
  EXPECT_EQ(dorv::dorv_user_count(), users);
  EXPECT_EQ(posted_quit(), 0);
  ::unsetenv("ZELQ_HEADLESS_MONITORS");
}

bool imaging_fails() { return false; }

TEST_F(lifetime, AFrameworkThatDoesNotStartMakesNoApplicationAndQuits) {
  ::setenv("ZELQ_DISPLAY", "headless", 1);
  const int users = dorv::dorv_user_count();
  dorv::set_imaging_hooks(imaging_fails, nullptr);
  HWND window = saver_window(u"saver_failed_start_test");
  dorv::set_imaging_hooks(nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(g_app, nullptr);
  EXPECT_EQ(dorv::dorv_user_count(), users);
  EXPECT_EQ(posted_quit(), 0);
  // Nothing to paint and nothing to end: the window goes as it came.
  EXPECT_EQ(SendMessageW(window, WM_TIMER, saver_timer_id, 0), 0);
  DestroyWindow(window);
  EXPECT_EQ(dorv::dorv_user_count(), users);
  EXPECT_EQ(posted_quit(), 0);
}

}  // namespace
