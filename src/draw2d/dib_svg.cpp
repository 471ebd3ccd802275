// draw2d::dib: SVG text turned into pixels at 96 dots per inch.
#include <cmath>
#include <cstdio>

#include "draw2d/dib.h"
#include "platform/gdiplus/svg.h"

namespace draw2d {

void dib::load_svg(string text) {
  double w = 0, h = 0;
  if (!platform::svg::measure(text.c_str(), static_cast<std::size_t>(text.get_length()), &w, &h)) {
    std::fputs("Could not open SVG image.\n", stdout);
    return;
  }
  // Whole pixels, without the last bit of unit conversion (2.54 cm is 96 pixels, not 95).
  create(static_cast<int32>(std::floor(w + 1e-4)), static_cast<int32>(std::floor(h + 1e-4)));
  map();
  rasterize_svg(text);
}

void dib::render_svg(string text) {
  double w = 0, h = 0;
  if (!platform::svg::measure(text.c_str(), static_cast<std::size_t>(text.get_length()), &w, &h)) {
    std::fputs("Could not open SVG image.\n", stdout);
    return;
  }
  rasterize_svg(text);
}

void dib::rasterize_svg(const string& text) {
  if (m_data == nullptr) return;
  fill(0);
  platform::svg::render(text.c_str(), static_cast<std::size_t>(text.get_length()), m_data, m_cx, m_cy, m_scan);
}

}  // namespace draw2d
