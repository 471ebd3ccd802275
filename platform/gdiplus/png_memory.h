// Decoding of PNG bytes held in memory (what the image loader reads out of an archive).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

struct decoded_image {
  int width = 0;
  int height = 0;
  // Premultiplied 0xAARRGGBB, rows top-down, width pixels per row.
  std::vector<std::uint32_t> pixels;
};

// False (and an empty image) when the bytes are not a PNG or are damaged.
bool decode_png_memory(const void* data, std::size_t length, decoded_image& image);

}  // namespace platform
