// draw2d::svg_image: an SVG picture parsed once, drawn by the drawing device as often as wanted.
#pragma once

#include "text/string.h"

namespace platform::svg {
struct picture;
}

namespace draw2d {

class svg_image {
public:
  svg_image() = default;
  explicit svg_image(const string& text) { parse(text); }
  svg_image(const svg_image&) = delete;
  svg_image& operator=(const svg_image&) = delete;
  ~svg_image();

  // False, and no picture, when the text is not SVG or names no size.
  bool parse(const string& text);
  bool is_set() const { return m_picture != nullptr; }
  // The picture's own size in pixels at 96 dots per inch.
  double width() const;
  double height() const;
  const platform::svg::picture* picture() const { return m_picture; }

private:
  void release();
  platform::svg::picture* m_picture = nullptr;
};

}  // namespace draw2d
