// Flattening the parser's events into one list of stretches per line.
#include "hilite/line_region.h"

namespace hilite {

void flat_line_regions::start_parsing(int32) {
  open_blocks.clear();
  paints.clear();
  current_line = -1;
}

void flat_line_regions::end_parsing(int32) { finish_line(); }

const region* flat_line_regions::background() const {
  for (auto it = open_blocks.rbegin(); it != open_blocks.rend(); ++it) {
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
  paints[0] = background();
}

void flat_line_regions::paint(int32 start, int32 end, const region* r) {
  if (current_line < 0) return;
  if (end < 0 || end > current_length) end = current_length;
  if (start < 0) start = 0;
  if (start >= end) return;
  // The interval map keeps one entry per change of region, so painting is logarithmic however
  // many stretches a long line holds.
  auto at_end = paints.upper_bound(end);
  const region* after = std::prev(at_end)->second;
  paints.erase(paints.lower_bound(start), at_end);
  paints[start] = r;
  if (end < current_length && !paints.contains(end)) paints[end] = after;
}

void flat_line_regions::add_region(int32 line_no, const string&, int32 start, int32 end, const region* r) {
  if (line_no != current_line || r == nullptr) return;
  paint(start, end, r);
}

void flat_line_regions::enter_scheme(int32 line_no, const string&, int32 start, int32 end, const region* r,
                                     const scheme*) {
  open_blocks.push_back(r);
  if (line_no != current_line || r == nullptr) return;
  paint(start, end, r);
  paint(end, current_length, background());
}

void flat_line_regions::leave_scheme(int32 line_no, const string&, int32 start, int32 end, const region* r,
                                     const scheme*) {
  if (!open_blocks.empty()) open_blocks.pop_back();
  if (line_no != current_line) return;
  if (r != nullptr) {
    paint(start, end, r);
    paint(end, current_length, background());
  }
}

void flat_line_regions::finish_line() {
  if (current_line < 0) return;
  if (static_cast<std::size_t>(current_line) >= lines.size()) lines.resize(static_cast<std::size_t>(current_line) + 1);
  std::vector<LineRegion>& out = lines[static_cast<std::size_t>(current_line)];
  out.clear();
  for (auto it = paints.begin(); it != paints.end(); ++it) {
    auto next = std::next(it);
    const int32 end = next == paints.end() ? current_length : next->first;
    if (it->second == nullptr || it->first >= end) continue;
    if (!out.empty() && out.back().region == it->second && out.back().end == it->first) {
      out.back().end = end;
      continue;
    }
    LineRegion r;
    r.region = it->second;
    r.start = it->first;
    r.end = end;
    if (mapper != nullptr) r.style = mapper->get_region_define(r.region);
    out.push_back(r);
  }
  for (std::size_t i = 0; i + 1 < out.size(); ++i) out[i].next = &out[i + 1];
  current_line = -1;
  paints.clear();
}

LineRegion* flat_line_regions::get_line_regions(int32 line_no) {
  if (line_no < 0 || static_cast<std::size_t>(line_no) >= lines.size()) return nullptr;
  auto& list = lines[static_cast<std::size_t>(line_no)];
  return list.empty() ? nullptr : &list[0];
}

}  // namespace hilite
