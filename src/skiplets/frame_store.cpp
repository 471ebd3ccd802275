// The frame cache's frames kept cropped to their pixels that are not clear, and their geometry.
#include <algorithm>
#include <cstring>

#include "draw2d/dib.h"
#include "skiplets/app.h"

::rect content_bounds(draw2d::dib* frame) {
  if (frame == nullptr || frame->get_data() == nullptr) return ::rect(0, 0, 0, 0);
  frame->map();
  // The box starts inside out, so the first row with content sets all four sides.
  int32 left = frame->m_cx, top = frame->m_cy, right = 0, bottom = 0;
  for (int32 y = 0; y < frame->m_cy; ++y) {
    const uint32* row = frame->pixel_row(y);
    // A pixel is clear only when all its 32 bits are 0. In a row of 8 with content at 2 and 5,
    // first becomes 2 and last 6: the right side is exclusive, as is the bottom.
    int32 first = 0;
    while (first < frame->m_cx && row[first] == 0) ++first;
    // A wholly clear row must be left here, because the backward scan below relies on meeting a
    // pixel that is not clear.
    if (first == frame->m_cx) continue;
    int32 last = frame->m_cx;
    while (row[last - 1] == 0) --last;
    left = std::min(left, first);
    right = std::max(right, last);
    top = std::min(top, y);
    bottom = y + 1;
  }
  return right > left ? ::rect(left, top, right, bottom) : ::rect(0, 0, 0, 0);
}

app::frame_geometry app::geometry_of(const draw2d::dib* frame) {
  if (frame == nullptr) return {};
  {
    std::lock_guard<std::mutex> lock(frame_geometries_mutex);
    auto known = frame_geometries.find(frame);
    if (known != frame_geometries.end()) return known->second;
  }
  // A frame that never went through keep_frame is taken as uncropped.
  return {frame->get_size(), 0, 0};
}

smart_pointer<draw2d::dib> app::keep_frame(const smart_pointer<draw2d::dib>& frame, bool decoded) {
  if (frame.is_null()) return frame;
  draw2d::dib* whole = frame.get();
  const ::rect bounds = content_bounds(whole);
  smart_pointer<draw2d::dib> kept = frame;
  // A frame with nothing to show, or nothing clear around what it shows, stays as it is.
  if (!bounds.is_empty() && bounds != ::rect(0, 0, whole->m_cx, whole->m_cy)) {
    smart_pointer<draw2d::dib> cropped;
    cropped.alloc(this);
    // If the smaller dib cannot be made, the whole frame is kept, with offsets of 0.
    if (cropped.is_set() && cropped->create(bounds.width(), bounds.height())) {
      cropped->map();
      for (int32 y = 0; y < bounds.height(); ++y)
        std::memcpy(cropped->pixel_row(y), whole->pixel_row(bounds.top + y) + bounds.left,
                    static_cast<std::size_t>(bounds.width()) * 4);
      kept = cropped;
    }
  }
  const bool moved = kept.get() != whole;
  // A 200 by 100 picture with content from (20, 10) to (120, 60) is kept as 100 by 50, with whole
  // size 200 by 100, left 20 and top 10. Layout sizes sprites from the first, draw places them by
  // the offsets.
  const frame_geometry geometry{whole->get_size(), moved ? bounds.left : 0, moved ? bounds.top : 0, decoded};
  std::lock_guard<std::mutex> lock(frame_geometries_mutex);
  // A dib made where a dropped frame was takes that address's entry over.
  frame_geometries[kept.get()] = geometry;
  return kept;
}

smart_pointer<draw2d::dib> app::whole_frame(draw2d::dib* frame) {
  const frame_geometry g = geometry_of(frame);
  if (frame == nullptr || g.whole == frame->get_size()) return smart_pointer<draw2d::dib>(frame);
  smart_pointer<draw2d::dib> whole;
  whole.alloc(this);
  // An empty pointer tells layout to leave this frame out.
  if (whole.is_null() || !whole->create(g.whole.cx, g.whole.cy)) return {};
  whole->map();
  frame->map();
  // The copy below fills only the cropped part, so the margin has to be cleared first.
  for (int32 y = 0; y < g.whole.cy; ++y) std::memset(whole->pixel_row(y), 0, static_cast<std::size_t>(g.whole.cx) * 4);
  for (int32 y = 0; y < frame->m_cy; ++y)
    std::memcpy(whole->pixel_row(g.top + y) + g.left, frame->pixel_row(y), static_cast<std::size_t>(frame->m_cx) * 4);
  return whole;
}
