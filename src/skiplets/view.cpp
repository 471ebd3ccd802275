// The saver's view: spawning rules and per-frame drawing.
#include "skiplets/view.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "containers/sort.h"
#include "draw2d/dib.h"
#include "draw2d/graphics.h"
#include "draw2d/pixel_rows.h"
#include "skiplets/app.h"
#include "skiplets/character.h"
#include "skiplets/preference.h"
#include "skiplets/saver_math.h"

namespace {

// Ascending zorder with the framework's quick sort: lower drawn first, equal keys in no
// particular order.
template <class Key, class Swap>
void zorder_sort(int count, Key key, Swap swap) {
  sorting::quick_sort(
      count, [&](int a, int b) { return key(a) > key(b) ? 1 : key(a) < key(b) ? -1 : 0; }, swap);
}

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
  // The factor counts in whole steps, except for the slow names: theirs (0 .. 0.1) would all be
  // cut to 0 and their speed setting would change nothing.
  float factor = p->velocity_factor(chosen);
  if (chosen != "Stars" && chosen != "Galaxy") factor = std::trunc(factor);
  c->speed_factor = factor * 0.1f + 0.5f;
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
  advance(nullptr);
  draw(graphics);
}

void view::advance(std::vector<::rect>* changed) {
  for (int i = characters.get_count() - 1; i >= 0; --i) {
    smart_pointer<character>& slot = characters.element_at(i);
    if (slot.is_set() && slot->active) continue;
    // Without a replacement the finished character keeps its slot until a later frame finds one.
    smart_pointer<character> next = new_character();
    if (next.is_set()) slot = next;
  }
  // The slots hold their characters for the whole step: plain pointers do for the order.
  drawing_order.clear();
  for (int i = 0; i < characters.get_count(); ++i) {
    if (character* c = characters.element_at(i).get()) drawing_order.push_back(c);
  }
  const int count = static_cast<int>(drawing_order.size());
  zorder_sort(
      count, [&](int i) { return drawing_order[static_cast<std::size_t>(i)]->zorder; },
      [&](int a, int b) { std::swap(drawing_order[static_cast<std::size_t>(a)], drawing_order[static_cast<std::size_t>(b)]); });
  places_before.swap(places);
  places.clear();
  for (character* c : drawing_order) {
    c->update();
    draw2d::dib* frame = c->frame_to_draw();
    if (frame == nullptr) continue;
    const frame_layout& layout = layout_of(frame);
    // What a blit of the sprite size takes from a frame: no more than the picture holds.
    const int32 w = std::min(c->sprite_size.cx, layout.whole.cx), h = std::min(c->sprite_size.cy, layout.whole.cy);
    if (w <= 0 || h <= 0) continue;
    const int32 x = static_cast<int32>(c->x), y = static_cast<int32>(c->y);
    const ::rect box(x, y, x + w, y + h);
    const ::rect& bounds = layout.content;
    const ::rect content = ::rect(bounds.left + x, bounds.top + y, bounds.right + x, bounds.bottom + y) & box;
    places.push_back({c, frame, box, content, layout.left, layout.top});
  }
  if (changed != nullptr) collect_changes(*changed);
}

void view::collect_changes(std::vector<::rect>& changed) {
  const ::rect bounds(0, 0, rect.width(), rect.height());
  auto mark = [&](const ::rect& r) {
    const ::rect c = r & bounds;
    if (!c.is_empty()) changed.push_back(::rect(c.left + rect.left, c.top + rect.top, c.right + rect.left, c.bottom + rect.top));
  };
  // A character that kept its frame and its place changes nothing by itself; one that moved,
  // turned to another frame, came or went changes where it was and where it is. Its neighbours
  // are repainted wherever those rectangles reach them.
  before_index.clear();
  for (const place& p : places) {
    std::size_t j = 0;
    while (j < places_before.size() && places_before[j].who != p.who) ++j;
    if (j == places_before.size()) {
      mark(p.content);
      before_index.push_back(j);
      continue;
    }
    before_index.push_back(j);
    place& before = places_before[j];
    if (before.frame != p.frame || before.box != p.box) {
      mark(before.content);
      mark(p.content);
    }
  }
  // Characters of equal zorder may come out of the sort in another order: where two that both
  // stayed overlap, the picture changes although neither moved. (Where one of them moved, both
  // its places are marked already.)
  const std::size_t gone = places_before.size();
  for (std::size_t a = 0; a < places.size(); ++a) {
    if (before_index[a] == gone) continue;
    for (std::size_t b = a + 1; b < places.size(); ++b) {
      if (before_index[b] == gone || before_index[b] > before_index[a]) continue;
      const ::rect overlap = places[a].content & places[b].content;
      if (!overlap.is_empty()) mark(overlap);
    }
  }
  for (std::size_t a = 0; a < places.size(); ++a) {
    if (before_index[a] != gone) places_before[before_index[a]].who = nullptr;
  }
  for (const place& q : places_before) {
    if (q.who != nullptr) mark(q.content);
  }
}

const view::frame_layout& view::layout_of(draw2d::dib* frame) {
  auto known = frame_layouts.find(frame);
  if (known != frame_layouts.end()) return known->second;
  app* owner = dynamic_cast<app*>(get_app());
  const app::frame_geometry g = owner != nullptr ? owner->geometry_of(frame) : app::frame_geometry{frame->get_size(), 0, 0};
  // Outside these bounds every pixel is 0, which composes to nothing.
  ::rect content = content_bounds(frame);
  if (!content.is_empty()) content = ::rect(content.left + g.left, content.top + g.top, content.right + g.left, content.bottom + g.top);
  return frame_layouts.emplace(frame, frame_layout{g.whole, g.left, g.top, content}).first->second;
}

void view::draw(draw2d::graphics* graphics) {
  graphics->fill_solid_rect(0, 0, rect.width(), rect.height(), 0xFF000000u);
  graphics->set_alpha_mode(draw2d::graphics::alpha_mode_blend);
  for (const place& p : places) {
    // The frame's kept pixels only: around them it is clear.
    const int32 w = std::min(p.frame->m_cx, p.box.width() - p.left), h = std::min(p.frame->m_cy, p.box.height() - p.top);
    if (w <= 0 || h <= 0) continue;
    graphics->bit_blt(p.box.left + p.left, p.box.top + p.top, w, h, p.frame->get_graphics(), 0, 0, SRCCOPY);
  }
}

void view::paint(draw2d::dib* target, const ::rect& area) const {
  const ::rect clip = area & rect & ::rect(0, 0, target->m_cx, target->m_cy);
  if (clip.is_empty()) return;
  target->map();
  // Each place's pixels within the clip, in drawing order. A part no earlier part overlaps is
  // composed over the black background, which it writes itself in the same pass: black goes
  // only where no such part lies.
  paint_parts.clear();
  for (const place& p : places) {
    const ::rect content(p.content.left + rect.left, p.content.top + rect.top, p.content.right + rect.left,
                         p.content.bottom + rect.top);
    const ::rect r = content & clip;
    if (r.is_empty()) continue;
    bool alone = true;
    for (const paint_part& q : paint_parts) alone = alone && (q.area & r).is_empty();
    paint_parts.push_back({&p, r, alone});
  }
  // Those alone never overlap one another: on any row their spans follow one another by left edge.
  alone_parts.clear();
  for (const paint_part& q : paint_parts) {
    if (q.alone) alone_parts.push_back(&q);
  }
  std::sort(alone_parts.begin(), alone_parts.end(), [](const paint_part* a, const paint_part* b) { return a->area.left < b->area.left; });
  for (int32 y = clip.top; y < clip.bottom; ++y) {
    uint32* row = target->pixel_row(y);
    int32 x = clip.left;
    for (const paint_part* q : alone_parts) {
      if (y < q->area.top || y >= q->area.bottom) continue;
      if (q->area.left > x) draw2d::fill_pixels(row + x, q->area.left - x, 0xFF000000u);
      x = std::max(x, q->area.right);
    }
    if (x < clip.right) draw2d::fill_pixels(row + x, clip.right - x, 0xFF000000u);
  }
  for (const paint_part& q : paint_parts) {
    const place& p = *q.who;
    const ::rect& r = q.area;
    p.frame->map();
    const int32 sx = r.left - (p.box.left + rect.left) - p.left, sy = r.top - (p.box.top + rect.top) - p.top;
    for (int32 y = r.top; y < r.bottom; ++y) {
      uint32* to = target->pixel_row(y) + r.left;
      const uint32* from = p.frame->pixel_row(sy + y - r.top) + sx;
      if (q.alone) {
        draw2d::compose_over_black_row(to, from, r.width());
      } else {
        draw2d::compose_over_row(to, from, r.width());
      }
    }
  }
}

void sort_by_zorder(smart_pointer_array<character>& list) {
  zorder_sort(
      list.get_count(), [&](int i) { return list.element_at(i)->zorder; },
      [&](int a, int b) {
        smart_pointer<character> t = list.element_at(a);
        list.element_at(a) = list.element_at(b);
        list.element_at(b) = t;
      });
}
