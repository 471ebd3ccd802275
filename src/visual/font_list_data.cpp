// The font chooser's items: built by several threads (each with its own measuring graphics, each
// item under the list's lock), laid out in wrapping rows, hit-tested and drawn from the boxes'
// cached images. A new update stops and joins the builders of the previous one before it drops
// the items they store into.
#include "visual/font_list_data.h"

#include <algorithm>

#include "draw2d/graphics.h"
#include "object_model/module.h"
#include "os/windows/font_enumeration.h"
#include "text/str.h"
#include "visual/font_department.h"
#include "visual/font_enumeration.h"

namespace visual {

namespace {

// One point size for each box, indexed like e_box, so the hover and selected renderings are larger
// than the normal one.
constexpr double box_points[3] = {18, 24, 30};

// The sides are cut to whole units first, so an extent of 0.9 by 20 has area 0 and counts as
// showing nothing.
int64 text_area(const sized& s) {
  const auto w = static_cast<int64>(s.cx), h = static_cast<int64>(s.cy);
  return w * h;
}

// The first character of a UTF-8 text.
string first_character(const string& text) {
  if (text.is_empty()) return {};
  const auto lead = static_cast<unsigned char>(text.c_str()[0]);
  // The lead byte gives the sequence length: 0xC3 means 2 bytes, 0xE3 means 3. A stray
  // continuation byte counts as 1, and the min below keeps a truncated sequence inside the text.
  strsize length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return text.mid(0, std::min(length, text.get_length()));
}

}  // namespace

font_list_data::font_list_data(quelm::application* app) : object(app) { defer_create_mutex(); }

// The builders run on this object, so they must be joined before its members go away.
font_list_data::~font_list_data() { stop_builders(); }

// Call it without m_lock held: build_item takes that lock, so joining under it could wait forever.
// The flag is lowered again after the join, or the next builders would quit at once.
void font_list_data::stop_builders() {
  m_stopping = true;
  m_builders.wait();
  m_stopping = false;
}

void font_list_data::wait_for_builders() { m_builders.wait(); }

// A null department also clears the enumeration, after which update does nothing.
void font_list_data::set_font_department(font_department* department) {
  m_font_department = department;
  m_enumeration = department != nullptr ? department->get_font_enumeration() : nullptr;
}

void font_list_data::update() {
  if (m_enumeration == nullptr) return;
  {
    // Lock order is the list first, then the enumeration; code that needs both has to keep it.
    std::lock_guard list_lock(m_lock);
    std::lock_guard enumeration_lock(m_enumeration->lock);
    std::vector<string> names, display_names;
    for (const std::string& n : m_enumeration->names) names.emplace_back(n.c_str());
    for (const std::string& n : m_enumeration->display_names) display_names.emplace_back(n.c_str());
    // Equal lists leave items and running builders alone, so a change of m_sample_text alone does
    // not rebuild anything.
    if (names == m_names && display_names == m_display_names && m_enumeration->charsets == m_charsets) return;
    m_names = std::move(names);
    m_display_names = std::move(display_names);
    m_charsets = m_enumeration->charsets;
  }
  // Builders of an earlier update still store into the items: they finish first.
  stop_builders();
  {
    std::lock_guard list_lock(m_lock);
    m_items.clear();
    // Every slot starts null and stays so until its builder stores an item; the methods that walk
    // the list skip null slots.
    m_items.resize(m_display_names.size());
  }
  debug_output("Middle");
  const auto count = static_cast<int32>(m_items.size());
  // One builder per processor of a fork count, each with its own measuring graphics: builder t
  // of n takes items t, t + n, t + 2n ...
  m_builders = fork_count_group();
  if (count > 0) {
    const int32 builders = fork_count_threads(count);
    // The builder count is captured by value because the threads go on after update has returned.
    m_builders = fork_count_joinable(get_app(), builders, [this, builders](int32 t) { run_builder(t, builders); });
  }
  debug_output("End");
}

void font_list_data::run_builder(int32 first, int32 step) {
  smart_pointer<draw2d::dib> canvas;
  canvas.alloc(this);
  // Without a canvas this builder gives up, and its share of the slots stays null.
  if (canvas.is_null() || !canvas->create(1, 1)) return;
  draw2d::graphics* measure = canvas->get_graphics();
  // The stop flag is looked at between items, so a stop waits at most for the item each builder
  // has in hand.
  for (int32 i = first; i < static_cast<int32>(m_items.size()) && !m_stopping; i += step) build_item(i, measure);
}

void font_list_data::build_item(int32 index, draw2d::graphics* measure) {
  std::lock_guard hold(m_lock);
  if (index < 0 || static_cast<std::size_t>(index) >= m_items.size() || static_cast<std::size_t>(index) >= m_display_names.size())
    return;
  // The item is filled in privately and moved into its slot as the last step, so a slot holds
  // either nothing or a finished item.
  auto made = std::make_unique<item>();
  item& it = *made;
  it.name = static_cast<std::size_t>(index) < m_names.size() ? m_names[static_cast<std::size_t>(index)] : string();
  it.face = m_display_names[static_cast<std::size_t>(index)];
  const int32 charset = static_cast<std::size_t>(index) < m_charsets.size() ? m_charsets[static_cast<std::size_t>(index)] : 1;
  for (int32 k = 0; k < 3; ++k) {
    box& b = it.boxes[k];
    b.image.alloc(this);
    b.font.alloc(this);
    // The skipped box keeps width and height 0, and render_box refuses it.
    if (b.image.is_null() || b.font.is_null()) continue;
    if (str::compare_ci(it.face.c_str(), "GOUDY STOUT") == 0) debug_output("test");
    b.font->create_point_font(it.face.c_str(), box_points[k], 400);
    b.font->m_character_set = k == 0 ? static_cast<draw2d::font::e_cs>(charset) : it.boxes[0].font.is_set() ? it.boxes[0].font->m_character_set : draw2d::font::cs_none;
    measure->select_font(b.font.get());
    sized extent{};
    // The normal box comes first because it settles the text; the two larger boxes only measure
    // that same text.
    if (k == 0) {
      string text = m_sample_text;
      // The list's own sample serves only character sets 1 and 2; the others take the platform's
      // sample for their set, and the font's name stands in if that is empty.
      if (text.is_empty() || (charset != 1 && charset != 2))
        text = windows::sample_text(static_cast<draw2d::font::e_cs>(charset));
      if (text.is_empty()) text = it.name;
      extent = measure->get_text_extent(text);
      // A text that measures to nothing in this font is replaced by the list's sample, then by the
      // first character of the name. If neither has an area, the text stays as it was.
      if (text.has_char() && text_area(extent) < 1) {
        const sized own = m_sample_text.has_char() ? measure->get_text_extent(m_sample_text) : sized{};
        if (m_sample_text.has_char() && text_area(own) >= 1) {
          text = m_sample_text;
          extent = own;
        } else {
          const string one = first_character(it.name);
          const sized single = one.has_char() ? measure->get_text_extent(one) : sized{};
          if (text_area(single) > 0) {
            text = one;
            extent = single;
          }
        }
      }
      it.text = text;
    } else {
      extent = measure->get_text_extent(it.text);
    }
    // With margins of 5, a text of 100 by 20 gives a box of 110 by 30.
    b.width = static_cast<int32>(extent.cx) + m_margins.left + m_margins.right;
    b.height = static_cast<int32>(extent.cy) + m_margins.top + m_margins.bottom;
    // Only the size is known here; the image is made by render_box at the first draw.
    b.rendered = false;
  }
  m_items[static_cast<std::size_t>(index)] = std::move(made);
}

// A font whose item is not built yet is not found either, so -1 can be a passing answer.
int32 font_list_data::find(const string& name) {
  std::lock_guard hold(m_lock);
  for (std::size_t i = 0; i < m_items.size(); ++i)
    if (m_items[i] && str::compare_ci(m_items[i]->name.c_str(), name.c_str()) == 0) return static_cast<int32>(i);
  return -1;
}

// Only normal boxes take up room in the rows. Unbuilt items are passed over, so run it again once
// the builders have finished.
void font_list_data::layout() {
  std::lock_guard hold(m_lock);
  const int32 client_width = m_client.right - m_client.left;
  int32 x = 0, y = 0, row_height = 0;
  for (auto& entry : m_items) {
    if (!entry) continue;
    box& first = entry->boxes[0];
    // Touching the right edge already wraps: at client width 330, the third box of width 110
    // starts a new row. If the very first box is too wide, row_height is still 0 and it stays at
    // the top.
    if (x + first.width >= client_width) {
      x = 0;
      y += row_height;
      row_height = 0;
    }
    first.placement = ::rect(x, y, x + first.width, y + first.height);
    x += first.width;
    row_height = std::max(row_height, first.height);
    for (int32 k = 1; k < 3; ++k) {
      box& b = entry->boxes[k];
      // Centres the larger box on the normal one: a normal box 100 wide at left 200 puts a 140
      // wide box at 180. It may overlap its neighbours or start below 0.
      const int32 left = first.placement.left - (b.width - first.width) / 2;
      const int32 top = first.placement.top - (b.height - first.height) / 2;
      b.placement = ::rect(left, top, left + b.width, top + b.height);
    }
  }
}

int32 font_list_data::hit_test(POINT point) {
  std::lock_guard hold(m_lock);
  for (std::size_t i = 0; i < m_items.size(); ++i) {
    if (!m_items[i]) continue;
    const auto index = static_cast<int32>(i);
    // Hover outranks selected, as in draw, so the box tested is the one shown.
    const box& b = m_items[i]->boxes[index == m_hover ? 1 : index == m_selected ? 2 : 0];
    const ::rect& r = b.placement;
    // Right and bottom are exclusive, so a point on the shared edge of two neighbours belongs to
    // one of them.
    if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom) return index;
  }
  return -1;
}

// Takes no lock itself; draw calls it holding m_lock. If the image cannot be created, rendered
// stays false and the next draw tries again. Once rendered, later colour changes do not reach the
// cached image.
void font_list_data::render_box(item& it, int32 which) {
  box& b = it.boxes[which];
  if (b.rendered || b.image.is_null()) return;
  if (b.width <= 0 || b.height <= 0 || !b.image->create(b.width, b.height)) return;
  draw2d::graphics* g = b.image->get_graphics();
  g->fill_solid_rect(0, 0, b.width, b.height, m_background[which]);
  if (b.font.is_set()) g->select_font(b.font.get());
  g->set_text_color(m_text_colour[which]);
  g->text_out(m_margins.left, m_margins.top, it.text);
  b.rendered = true;
}

void font_list_data::draw(draw2d::graphics* graphics) {
  if (graphics == nullptr) return;
  std::lock_guard hold(m_lock);
  graphics->set_alpha_mode(draw2d::graphics::alpha_mode_blend);
  const auto copy = [&](item& it, int32 which) {
    render_box(it, which);
    box& b = it.boxes[which];
    if (!b.rendered) return;
    graphics->bit_blt(b.placement.left, b.placement.top, b.placement.right - b.placement.left, b.placement.bottom - b.placement.top,
                      b.image->get_graphics(), 0, 0, SRCCOPY);
  };
  // Normal boxes go first, so the larger hover and selected boxes painted afterwards cover their
  // neighbours.
  for (std::size_t i = 0; i < m_items.size(); ++i) {
    const auto index = static_cast<int32>(i);
    if (m_items[i] && index != m_hover && index != m_selected) copy(*m_items[i], 0);
  }
  // The indices may be -1, left over from a longer list, or point at an unbuilt slot.
  const auto valid = [&](int32 index) { return index >= 0 && static_cast<std::size_t>(index) < m_items.size() && m_items[static_cast<std::size_t>(index)]; };
  if (valid(m_hover)) copy(*m_items[static_cast<std::size_t>(m_hover)], 1);
  if (m_selected != m_hover && valid(m_selected)) copy(*m_items[static_cast<std::size_t>(m_selected)], 2);
}

}  // namespace visual
