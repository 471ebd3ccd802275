// Flattening the parser's events into one list of stretches per line.
#include "hilite/line_region.h"

#include <algorithm>
#include <utility>

namespace hilite {

// Two stores turn parser events into stretches of lines. The flat one records where the painted
// region changes along the current line, and finish_line makes stretches without overlap from that
// once the next clear_line or end_parsing arrives. The ring store links stretches into the line's
// list as the events come, with flow_region pointing at the block stretch that still runs on; its
// compact form changes only the insertion, cutting what a new stretch covers. Both keep a stack of
// open blocks, so they need enter and leave events even for lines they do not keep.
LineRegion::LineRegion(const LineRegion& other)
    : region(other.region), start(other.start), end(other.end), scheme(other.scheme), special(other.special) {
  if (other.style != nullptr) own_style(std::unique_ptr<RegionDefine>(other.style->clone()));
}

LineRegion& LineRegion::operator=(const LineRegion& other) {
  if (this == &other) return *this;
  // The clone is made before this stretch changes, so a throw leaves it as it was. The move then
  // also brings the copy's null links, which takes this stretch out of any chain it held.
  LineRegion copy(other);
  *this = std::move(copy);
  return *this;
}

// Being noexcept lets a growing vector move its stretches instead of cloning their styles. The
// links are carried over, but neighbours still point at the old address, so lists inside vectors
// are linked after the last growth.
LineRegion::LineRegion(LineRegion&& other) noexcept
    : region(other.region), style(other.style), start(other.start), end(other.end), scheme(other.scheme),
      next(other.next), prev(other.prev), special(other.special), owns_style(other.owns_style) {
  other.style = nullptr;
  // Without this both stretches would delete the same style.
  other.owns_style = false;
}

LineRegion& LineRegion::operator=(LineRegion&& other) noexcept {
  if (this == &other) return *this;
  drop_style();
  region = other.region;
  style = other.style;
  start = other.start;
  end = other.end;
  scheme = other.scheme;
  next = other.next;
  prev = other.prev;
  special = other.special;
  owns_style = other.owns_style;
  other.style = nullptr;
  other.owns_style = false;
  return *this;
}

void flat_line_regions::start_parsing(int32) {
  // Blocks left open by an earlier parse must not colour this one. A line still unfinished is
  // dropped, while lines already kept stay until they are parsed again.
  open_blocks.clear();
  paints.clear();
  current_line = -1;
}

// No clear_line follows the last line, so it is finished here.
void flat_line_regions::end_parsing(int32) { finish_line(); }

const region* flat_line_regions::background() const {
  for (auto it = open_blocks.rbegin(); it != open_blocks.rend(); ++it) {
    // A block entered without a region is on the stack as null and shows the region of the block
    // around it.
    if (*it != nullptr) return *it;
  }
  return nullptr;
}

void flat_line_regions::clear_line(int32 line_no, const string& line) {
  finish_line();
  if (line_no < 0) return;
  current_line = line_no;
  current_length = static_cast<int32>(line.get_length());
  paints.clear();
  // A block that began on an earlier line colours this one from its first character.
  paints.push_back({0, background()});
}

void flat_line_regions::paint(int32 start, int32 end, const region* r) {
  if (current_line < 0) return;
  if (end < 0 || end > current_length) end = current_length;
  if (start < 0) start = 0;
  if (start >= end) return;
  // Every boundary from start to end goes; start takes r, and end (inside the line) the region
  // that was in force there. The first boundary, at 0, stays before any later one.
  const auto at_end = std::upper_bound(paints.begin(), paints.end(), end,
                                       [](int32 position, const boundary& b) { return position < b.position; });
  // A boundary lies at 0 and end is greater than 0, so there is one before at_end. A boundary
  // exactly at end is among those replaced and is put back with its own region.
  const region* after = std::prev(at_end)->r;
  const auto from = std::lower_bound(paints.begin(), at_end, start,
                                     [](const boundary& b, int32 position) { return b.position < position; });
  const boundary added[2] = {{start, r}, {end, after}};
  // A stretch up to the end of the line needs no closing boundary. With length 10 and A over 2 to
  // 6, the boundaries are 0 plain, 2 A, 6 plain; painting B over 4 to 8 replaces the one at 6 and
  // leaves 0 plain, 2 A, 4 B, 8 plain.
  const std::size_t count = end < current_length ? 2 : 1;
  const auto i = static_cast<std::size_t>(from - paints.begin());
  const auto j = static_cast<std::size_t>(at_end - paints.begin());
  // New boundaries overwrite old ones in place, so the tail of the vector shifts at most once.
  if (j - i >= count) {
    std::copy(added, added + count, paints.begin() + static_cast<std::ptrdiff_t>(i));
    paints.erase(paints.begin() + static_cast<std::ptrdiff_t>(i + count), paints.begin() + static_cast<std::ptrdiff_t>(j));
  } else {
    const std::size_t kept = j - i;
    std::copy(added, added + kept, paints.begin() + static_cast<std::ptrdiff_t>(i));
    paints.insert(paints.begin() + static_cast<std::ptrdiff_t>(j), added + kept, added + count);
  }
}

void flat_line_regions::add_region(int32 line_no, const string&, int32 start, int32 end, const region* r) {
  if (line_no != current_line || r == nullptr) return;
  paint(start, end, r);
}

void flat_line_regions::enter_scheme(int32 line_no, const string&, int32 start, int32 end, const region* r,
                                     const scheme*) {
  // Pushed even without a region or for another line, because leave_scheme pops without looking at
  // either.
  open_blocks.push_back(r);
  if (line_no != current_line || r == nullptr) return;
  paint(start, end, r);
  // The block is already on the stack, so background gives r here and the block's colour runs on
  // to the end of the line.
  paint(end, current_length, background());
}

void flat_line_regions::leave_scheme(int32 line_no, const string&, int32 start, int32 end, const region* r,
                                     const scheme*) {
  if (!open_blocks.empty()) open_blocks.pop_back();
  if (line_no != current_line) return;
  if (r != nullptr) {
    paint(start, end, r);
    // The pop came first, so the rest of the line gets the region of the enclosing block, or plain
    // text when there is none. The closing text itself keeps r.
    paint(end, current_length, background());
  }
}

flat_line_regions::kept_stretch* flat_line_regions::take_stretches(std::size_t count) {
  // Chunks small enough for the heap's pools, so that a store made again reuses warm memory.
  constexpr std::size_t chunk_stretches = 2048;
  // A line's stretches must lie side by side, so a chunk with too little room left is given up and
  // its tail stays unused. More than 2048 stretches get a chunk of exactly their size.
  if (chunks.empty() || chunk_size - chunk_used < count) {
    chunk_size = std::max(count, chunk_stretches);
    chunks.emplace_back(new kept_stretch[chunk_size]);
    chunk_used = 0;
  }
  // Growing the vector of chunks moves only the pointers, so stretches handed out earlier stay
  // where they are. The room is not initialised; the caller fills it.
  kept_stretch* const room = chunks.back().get() + chunk_used;
  chunk_used += count;
  stored += count;
  return room;
}

void flat_line_regions::compact() {
  std::vector<std::unique_ptr<kept_stretch[]>> old;
  // The old chunks live until this function returns, since the kept lines still point into them
  // while they are copied. The counters are reset first because take_stretches counts the
  // survivors afresh.
  old.swap(chunks);
  chunk_used = chunk_size = stored = replaced = 0;
  for (kept_line& line : lines) {
    if (line.count == 0) continue;
    kept_stretch* const room = take_stretches(line.count);
    std::copy(line.first, line.first + line.count, room);
    line.first = room;
  }
}

LineRegion* flat_line_regions::make_view(const kept_line& line) {
  // Resized before linking, because growth would move the stretches away from the addresses in
  // next. The styles are set without ownership, so reusing the view deletes none of them.
  view.resize(line.count);
  for (std::size_t k = 0; k < line.count; ++k) {
    LineRegion& r = view[k];
    r.region = line.first[k].r;
    r.style = line.first[k].style;
    r.start = line.first[k].start;
    r.end = line.first[k].end;
    r.next = k + 1 < line.count ? &view[k + 1] : nullptr;
  }
  return view.empty() ? nullptr : view.data();
}

void flat_line_regions::finish_line() {
  if (current_line < 0) return;
  scratch.clear();
  for (std::size_t i = 0; i < paints.size(); ++i) {
    const int32 position = paints[i].position;
    const int32 end = i + 1 < paints.size() ? paints[i + 1].position : current_length;
    const region* r = paints[i].r;
    // A plain part makes no stretch; the gap it leaves tells the writers to write plain text.
    if (r == nullptr || position >= end) continue;
    // Neighbouring parts of one region become one stretch, such as a block's opening text and what
    // follows it: boundaries 2 A and 5 A in a line of 9 give a single stretch 2 to 9.
    if (!scratch.empty() && scratch.back().region == r && scratch.back().end == position) {
      scratch.back().end = end;
      continue;
    }
    LineRegion& made = scratch.emplace_back();
    made.region = r;
    made.start = position;
    made.end = end;
    if (mapper != nullptr) made.style = mapper->get_region_define(r);
  }
  const auto line_no = static_cast<std::size_t>(current_line);
  // With no current line, a further finish_line does nothing and the line is reported once.
  current_line = -1;
  paints.clear();
  for (std::size_t i = 0; i + 1 < scratch.size(); ++i) scratch[i].next = &scratch[i + 1];
  if (keep_lines) {
    if (line_no >= lines.size()) lines.resize(line_no + 1);
    // A line parsed again replaces its list; the old stretches stay in their chunk until the
    // replaced ones outnumber the rest.
    kept_line& line = lines[line_no];
    const std::size_t count = scratch.size();
    // A list that is no longer than the old one reuses its room: 3 stretches over 5 leave 2
    // replaced. A longer one takes new room: 7 over 5 leave all 5 replaced.
    if (count > 0 && count <= line.count) {
      replaced += line.count - count;
    } else {
      replaced += line.count;
      line.first = count > 0 ? take_stretches(count) : nullptr;
    }
    line.count = count;
    for (std::size_t k = 0; k < count; ++k) {
      line.first[k] = {scratch[k].region, scratch[k].style, scratch[k].start, scratch[k].end};
    }
    // Runs only after the new stretches are filled in, because compacting copies them. The two
    // limits keep small stores from compacting and spread its cost over many replaced stretches.
    if (replaced > 4096 && replaced > stored / 2) compact();
  }
  line_finished(static_cast<int32>(line_no), scratch.empty() ? nullptr : scratch.data());
}

LineRegion* flat_line_regions::get_line_regions(int32 line_no) {
  if (line_no < 0 || static_cast<std::size_t>(line_no) >= lines.size()) return nullptr;
  return make_view(lines[static_cast<std::size_t>(line_no)]);
}

}  // namespace hilite

namespace hilite {

LineRegionsSupport::~LineRegionsSupport() {
  clear();
  // Entry 0 is the background member and must not be deleted; the entries above it belong to the
  // stack.
  for (std::size_t i = 1; i < scheme_stack.size(); ++i) destroy(scheme_stack[i]);
}

// Being static, this cannot reset flow_region, so callers do that when the list may hold it.
void LineRegionsSupport::delete_list(LineRegion* first) {
  while (first != nullptr) {
    LineRegion* next = first->next;
    std::unique_ptr<LineRegion> gone(first);
    first = next;
  }
}

void LineRegionsSupport::destroy(LineRegion* stretch) {
  if (stretch == flow_region) flow_region = nullptr;
  std::unique_ptr<LineRegion> gone(stretch);
}

void LineRegionsSupport::resize(int32 count) {
  if (count < 0) count = 0;
  for (std::size_t i = static_cast<std::size_t>(count); i < line_regions.size(); ++i) {
    for (LineRegion* r = line_regions[i]; r != nullptr; r = r->next) {
      if (r == flow_region) flow_region = nullptr;
    }
    delete_list(line_regions[i]);
  }
  line_regions.resize(static_cast<std::size_t>(count), nullptr);
  line_count = count;
}

void LineRegionsSupport::clear() {
  for (LineRegion*& first : line_regions) {
    delete_list(first);
    first = nullptr;
  }
  flow_region = nullptr;
}

int32 LineRegionsSupport::slot_of(int32 line_no) const {
  const int64 n = static_cast<int64>(line_no) - first_line + first_line % line_count;
  // The remainder of a negative number can be negative, so line_count is added: -3 with 5 slots
  // gives 2.
  return static_cast<int32>(((n % line_count) + line_count) % line_count);
}

LineRegion* LineRegionsSupport::get_line_regions(int32 line_no) {
  if (!checkLine(line_no)) return nullptr;
  return line_regions[static_cast<std::size_t>(slot_of(line_no))];
}

// Takes ownership of the define. Lines already parsed hold clones of the old one, so the new
// background shows as lines are parsed again.
void LineRegionsSupport::set_background(RegionDefine* define) { background.own_style(std::unique_ptr<RegionDefine>(define)); }

std::unique_ptr<RegionDefine> LineRegionsSupport::style_for(const region* r) const {
  if (region_mapper == nullptr) return nullptr;
  const RegionDefine* enclosing = top()->style;
  const RegionDefine* mapped = r != nullptr ? region_mapper->get_region_define(r) : nullptr;
  // A region without a define of its own looks like the block around it.
  if (mapped == nullptr) mapped = enclosing;
  if (mapped == nullptr) return nullptr;
  // A clone, because filling it in from the enclosing style must not change the mapper's define.
  std::unique_ptr<RegionDefine> style(mapped->clone());
  if (enclosing != nullptr) style->fill_from_parent(enclosing);
  return style;
}

void LineRegionsSupport::start_parsing(int32) {
  for (std::size_t i = 1; i < scheme_stack.size(); ++i) destroy(scheme_stack[i]);
  scheme_stack.clear();
  scheme_stack.push_back(&background);
}

void LineRegionsSupport::clear_line(int32 line_no, const string&) {
  if (!checkLine(line_no)) return;
  LineRegion*& first = line_regions[static_cast<std::size_t>(slot_of(line_no))];
  for (LineRegion* r = first; r != nullptr; r = r->next) {
    if (r == flow_region) flow_region = nullptr;
  }
  delete_list(first);
  // The line opens with a copy of the innermost block's stretch, so a block from an earlier line
  // goes on here. It runs to the end until an enter or leave cuts it.
  auto line_start = std::make_unique<LineRegion>(*top());
  line_start->start = 0;
  line_start->end = -1;
  // The only stretch is also the last, and add_line_region finds the end of the list through
  // first->prev.
  line_start->prev = line_start.get();
  first = line_start.release();
  flow_region = first;
}

void LineRegionsSupport::add_region(int32 line_no, const string&, int32 start, int32 end, const region* r) {
  if (!checkLine(line_no)) return;
  auto stretch = std::make_unique<LineRegion>();
  stretch->region = r;
  stretch->start = start;
  stretch->end = end;
  stretch->scheme = top()->scheme;
  stretch->special = r != nullptr && special_region != nullptr && r->descends_from(special_region);
  stretch->own_style(style_for(r));
  add_line_region(line_no, stretch.release());
}

void LineRegionsSupport::enter_scheme(int32 line_no, const string&, int32 start, int32, const region* r,
                                      const scheme* s) {
  auto entry = std::make_unique<LineRegion>();
  entry->region = r;
  entry->start = start;
  entry->end = -1;
  entry->scheme = s;
  // Made before the push, while top is still the enclosing scheme that the style is filled in
  // from.
  entry->own_style(style_for(r));
  LineRegion* pushed = entry.release();
  if (scheme_stack.empty()) scheme_stack.push_back(&background);
  scheme_stack.push_back(pushed);
  if (!checkLine(line_no) || r == nullptr) return;
  // The stack and the line's list each own and delete their stretch, so the list gets a copy.
  auto flow = std::make_unique<LineRegion>(*pushed);
  // The flow so far stops where the block begins: 0 to the end, entered at 4, becomes 0 to 4
  // followed by 4 to the end.
  if (flow_region != nullptr) flow_region->end = flow->start;
  flow_region = flow.get();
  add_line_region(line_no, flow.release());
}

void LineRegionsSupport::leave_scheme(int32 line_no, const string&, int32, int32 end, const region*, const scheme*) {
  // The bottom entry stays: a leave without its enter must not pop the background.
  if (scheme_stack.size() < 2) return;
  std::unique_ptr<LineRegion> popped(scheme_stack.back());
  scheme_stack.pop_back();
  // A scheme without a region opened no flow on entry, so there is none to close. The pop above
  // happens for lines outside the window too, which keeps the nesting right when the window is
  // reached.
  if (!checkLine(line_no) || popped->region == nullptr) return;
  auto flow = std::make_unique<LineRegion>(*top());
  flow->start = end;
  flow->end = -1;
  // The closing text stays with the block being left: a leave with end 11 cuts its flow at 11, and
  // the enclosing flow goes on from there.
  if (flow_region != nullptr) flow_region->end = end;
  flow_region = flow.get();
  add_line_region(line_no, flow.release());
}

void LineRegionsSupport::add_line_region(int32 line_no, LineRegion* stretch) {
  std::unique_ptr<LineRegion> owned(stretch);
  if (!checkLine(line_no)) {
    // The stretch is deleted on return, so the flow pointer must let go of it.
    if (stretch == flow_region) flow_region = nullptr;
    return;
  }
  LineRegion*& first = line_regions[static_cast<std::size_t>(slot_of(line_no))];
  stretch->next = nullptr;
  if (first == nullptr) {
    stretch->prev = stretch;
    first = owned.release();
    return;
  }
  // Appending through first->prev saves walking the list and keeps the stretches in event order.
  LineRegion* last = first->prev;
  last->next = stretch;
  stretch->prev = last;
  first->prev = stretch;
  owned.release();
}

namespace {

// List edits that keep first->prev pointing at the last stretch.
void link_before(LineRegion*& first, LineRegion* at, LineRegion* s) {
  s->next = at;
  if (at == first) {
    // The new first takes over the pointer to the last stretch. In a list of one, that is the old
    // first itself.
    s->prev = first->prev;
    first->prev = s;
    first = s;
    return;
  }
  s->prev = at->prev;
  at->prev->next = s;
  at->prev = s;
}

void link_after(LineRegion*& first, LineRegion* at, LineRegion* s) {
  s->next = at->next;
  s->prev = at;
  if (at->next != nullptr) {
    at->next->prev = s;
  } else {
    first->prev = s;
  }
  at->next = s;
}

void unlink(LineRegion*& first, LineRegion* s) {
  if (s == first) {
    first = s->next;
    // The pointer to the last stretch moves to the new first. If two were linked, the one left
    // then points to itself.
    if (first != nullptr) first->prev = s->prev;
  } else {
    s->prev->next = s->next;
    if (s->next != nullptr) {
      s->next->prev = s->prev;
    } else {
      first->prev = s->prev;
    }
  }
  s->next = nullptr;
  s->prev = nullptr;
}

bool reaches_past(int32 end, int32 position) { return end == -1 || end > position; }

}  // namespace

void LineRegionsCompactSupport::add_line_region(int32 line_no, LineRegion* stretch) {
  if (!checkLine(line_no)) {
    LineRegionsSupport::add_line_region(line_no, stretch);
    return;
  }
  LineRegion*& first = line_regions[static_cast<std::size_t>(slot_of(line_no))];
  // Special stretches skip the cutting and go to the end of the list, where they may overlap the
  // others.
  if (first == nullptr || stretch->special) {
    LineRegionsSupport::add_line_region(line_no, stretch);
    return;
  }
  LineRegion* const s = stretch;
  if (first->start >= s->start) {
    link_before(first, first, s);
  } else {
    for (LineRegion* c = first;; c = c->next) {
      // Placed before a stretch with the same start, so that the loop at the end trims or removes
      // the older one.
      if (c->start == s->start) {
        link_before(first, c, s);
        break;
      }
      if (c->next == nullptr || c->next->start > s->start || c->next->special) {
        link_after(first, c, s);
        break;
      }
    }
  }
  // The prev of the first stretch is the last one of the list, not a neighbour to cut.
  if (s != first) {
    LineRegion* p = s->prev;
    if (reaches_past(p->end, s->start)) {
      // A stretch to the end of the line is never outrun by its predecessor.
      if (s->end != -1 && reaches_past(p->end, s->end)) {
        // The new stretch lies inside p, which is split around it: 3 to 6 over a flow from 0 to
        // the end gives 0 to 3, 3 to 6, and 6 to the end.
        auto rest = std::make_unique<LineRegion>(*p);
        rest->start = s->end;
        rest->end = p->end;
        // The part behind is the one still running, so a later enter or leave must cut that one.
        if (p == flow_region) flow_region = rest.get();
        link_after(first, s, rest.release());
      }
      p->end = s->start;
      if (p->end == p->start) {
        unlink(first, p);
        destroy(p);
      }
    }
  }
  for (LineRegion* t = s->next; t != nullptr;) {
    // Read before t may be destroyed.
    LineRegion* next = t->next;
    if (!t->special) {
      // A stretch covered only at its front keeps its tail: 0 to 4 laid over 0 to 9 leaves 4 to 9.
      // One that is covered whole is removed, and one that starts at or after the new end stays as
      // it is.
      if (s->end != -1 && reaches_past(t->end, s->end) && t->start < s->end) {
        t->start = s->end;
      } else if (s->end == -1 || (t->end != -1 && t->end <= s->end)) {
        unlink(first, t);
        destroy(t);
      }
    }
    t = next;
  }
}

}  // namespace hilite
