// SVG rendering for dibs, over librsvg (the framework's own SVG library is not packaged here).
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::svg {

// The picture's size in pixels at 96 dots per inch; false when the text is not SVG.
bool measure(const char* text, std::size_t length, double* width, double* height);
// Draws the picture at scale 1, from the top-left corner, over premultiplied BGRA pixels;
// false when the text is not SVG (the pixels are then untouched).
bool render(const char* text, std::size_t length, std::uint32_t* pixels, int width, int height, int stride);

// A picture parsed once and drawn as often as wanted.
struct picture;
// Null when the text is not SVG or names no size.
picture* parse(const char* text, std::size_t length);
void release(picture* p);
void picture_size(const picture* p, double* width, double* height);
// Draws the picture at scale 1 with its top-left corner at (x, y) of the pixels.
bool render_picture(const picture* p, std::uint32_t* pixels, int width, int height, int stride, double x, double y);

}  // namespace platform::svg
