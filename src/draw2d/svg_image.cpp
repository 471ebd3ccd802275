// draw2d::svg_image over the platform's SVG pictures.
#include "draw2d/svg_image.h"

#include "platform/gdiplus/svg.h"

namespace draw2d {

// Owns at most one parsed picture, which parse replaces and the destructor releases.
svg_image::~svg_image() { release(); }

void svg_image::release() {
  platform::svg::release(m_picture);
  // Cleared so that a later parse or the destructor cannot release the same picture twice.
  m_picture = nullptr;
}

bool svg_image::parse(const string& text) {
  // The old picture goes first, so a failed parse leaves none.
  release();
  m_picture = platform::svg::parse(text.c_str(), static_cast<std::size_t>(text.get_length()));
  return m_picture != nullptr;
}

double svg_image::width() const {
  double w = 0, h = 0;
  platform::svg::picture_size(m_picture, &w, &h);
  return w;
}

double svg_image::height() const {
  double w = 0, h = 0;
  platform::svg::picture_size(m_picture, &w, &h);
  return h;
}

}  // namespace draw2d
