// The saver's view: spawning rules and per-frame drawing.
#include "skiplets/view.h"

#include <utility>
#include <vector>

#include "draw2d/graphics.h"
#include "skiplets/app.h"
#include "skiplets/character.h"
#include "skiplets/preference.h"
#include "skiplets/saver_math.h"

namespace {

const char moon_name[] = "\xE6\x9C\x88";  // 月

preference* prefs_of(quelm::application* owner) {
  app* a = dynamic_cast<app*>(owner);
  return a != nullptr ? a->prefs.get() : nullptr;
}

}  // namespace

view::view(quelm::application* owner)
    : object(owner),
      rare_names{"Patrol", "Sneeze",  "Swim",   "Loop",  "Speedy", "teddy",        "Poptart", "Goose", "Hula", "Duck",
                 "MoonCow", "Future", "Stars", "Loop2", "BagelPlinket", "InSlot", "Wheat", "Star3", "Baby"} {
  if (preference* p = prefs_of(owner)) enabled_characters = p->active_characters();
}

view::~view() {
  rare_names.remove_all();
  enabled_characters.remove_all();
  characters.remove_all();
}

smart_pointer<character> view::new_character() {
  bool speedy_active = false, patrol_active = false, moon_active = false;
  for (int i = 0; i < characters.get_count(); ++i) {
    const character* c = characters.element_at(i).get();
    if (c == nullptr) continue;
    if (c->name == "Speedy") speedy_active = c->active;
    if (c->name == "Patrol") patrol_active = c->active;
    if (c->name == moon_name) moon_active = c->active;
  }
  ::math::math& random = saver_math(get_app());
  string chosen;
  if (speedy_active && !patrol_active) {
    chosen = "Patrol";
  } else {
    string_array<> names;
    for (int i = 0; i < enabled_characters.get_count(); ++i) {
      const character* c = enabled_characters.element_at(i).get();
      if (c == nullptr) continue;
      if (moon_active && c->name == moon_name) continue;
      names.add(c->name);
    }
    string_array<> rare;
    for (int i = 0; i < rare_names.get_count(); ++i) {
      if (names.contains(rare_names.element_at(i))) rare.add(rare_names.element_at(i));
    }
    if (rare.get_count() > 0 && random.random_int64(0, 20) == 20) {
      chosen = rare.element_at(static_cast<int>(random.random_int64(0, rare.get_count() - 1)));
    }
    if (chosen.is_empty()) {
      if (names.get_count() == 0) return {};
      string_array<> common;
      for (int i = 0; i < names.get_count(); ++i) {
        if (!rare_names.contains(names.element_at(i))) common.add(names.element_at(i));
      }
      if (common.get_count() > 0) names = common;
      chosen = names.element_at(static_cast<int>(random.random_int64(0, names.get_count() - 1)));
    }
  }
  preference* p = prefs_of(get_app());
  if (p == nullptr) return {};
  smart_pointer<character> c = p->create_character(chosen);
  if (c.is_null()) return {};
  // The factor is kept whole: cut to an integer, the slow names' factors (Stars 0 .. 0.1) would
  // all be 0 and their speed setting would change nothing.
  c->speed_factor = p->velocity_factor(chosen) * 0.1f + 0.5f;
  c->speed_factor = static_cast<float>(c->speed_factor + random.random_double(0.0, 0.4) * static_cast<double>(0.1f));
  if (chosen == moon_name) {
    c->speed_factor *= 0.01f;
  } else if (chosen == "Galaxy" || chosen == "Stars") {
    c->speed_factor *= 0.1f;
  } else if (chosen == "Patrol") {
    c->speed_factor *= 2.0f;
  } else if (chosen == "MoonCow" || chosen == "Star3") {
    c->speed_factor *= 0.5f;
  }
  c->layout(rect.width(), rect.height());
  return c;
}

void view::on_draw(draw2d::graphics* graphics) {
  graphics->fill_solid_rect(0, 0, rect.width(), rect.height(), 0xFF000000u);
  for (int i = characters.get_count() - 1; i >= 0; --i) {
    smart_pointer<character>& slot = characters.element_at(i);
    if (slot.is_set() && slot->active) continue;
    // Without a replacement the finished character keeps its slot until a later frame finds one.
    smart_pointer<character> next = new_character();
    if (next.is_set()) slot = next;
  }
  graphics->set_alpha_mode(draw2d::graphics::alpha_mode_blend);
  smart_pointer_array<character> sorted(characters);
  sort_by_zorder(sorted);
  for (int i = 0; i < sorted.get_count(); ++i) {
    character* c = sorted.element_at(i).get();
    if (c == nullptr) continue;
    c->update();
    if (c->active) c->draw(graphics);
  }
}

void sort_by_zorder(smart_pointer_array<character>& list) {
  const int count = list.get_count();
  if (count < 2) return;
  auto key = [&](int i) { return list.element_at(i)->zorder; };
  auto swap = [&](int a, int b) {
    smart_pointer<character> t = list.element_at(a);
    list.element_at(a) = list.element_at(b);
    list.element_at(b) = t;
  };
  std::vector<std::pair<int, int>> ranges{{0, count - 1}};
  while (!ranges.empty()) {
    const auto [lo, hi] = ranges.back();
    ranges.pop_back();
    int p = lo, i = lo, j = hi;
    for (;;) {
      while (j != p && !(key(j) < key(p))) --j;
      if (j == p) break;
      swap(p, j);
      p = j;
      while (i != p && !(key(p) < key(i))) ++i;
      if (i == p) break;
      swap(i, p);
      p = i;
    }
    if (lo < p - 1) ranges.emplace_back(lo, p - 1);
    if (p + 1 < hi) ranges.emplace_back(p + 1, hi);
  }
}
