// The GIF block walk: header, logical screen and global colour table, then image descriptors and
// extensions with their sub-blocks, up to the trailer.
#include "platform/imaging/gif_bounds.h"

#include <algorithm>
#include <cstring>

namespace platform::imaging {

namespace {

constexpr std::uint64_t max_side = 32768;

std::size_t colour_table_bytes(unsigned char flags) { return (flags & 0x80) != 0 ? std::size_t{3} << ((flags & 7) + 1) : 0; }

// The end of the sub-blocks starting at `at` (past their zero terminator) and the bytes they
// carry; false when the file ends first.
bool skip_sub_blocks(const unsigned char* bytes, std::size_t size, std::size_t& at, std::uint64_t* carried) {
  std::uint64_t total = 0;
  while (at < size) {
    const std::size_t length = bytes[at];
    ++at;
    if (length == 0) {
      if (carried != nullptr) *carried = total;
      return true;
    }
    if (size - at < length) return false;
    at += length;
    total += length;
  }
  return false;
}

}  // namespace

std::uint64_t gif_frame_budget(std::size_t size) {
  return std::clamp<std::uint64_t>(std::uint64_t{128} * size, std::uint64_t{1} << 24, std::uint64_t{1} << 28);
}

std::uint64_t gif_lzw_pixel_bound(unsigned min_code_size, std::uint64_t bits) {
  if (min_code_size < 1 || min_code_size > 11) return 0;
  // Codes grow a bit wider each time the table doubles; growing them one code late only makes the
  // bound larger, so the encoders' and decoders' off-by-one does not matter.
  std::uint64_t table = (std::uint64_t{1} << min_code_size) + 2, width = min_code_size + 1, total = 0;
  for (std::uint64_t code = 1; bits >= width; ++code) {
    bits -= width;
    total += std::min<std::uint64_t>(code, 4096);
    if (code > 1 && table < 4096 && ++table > (std::uint64_t{1} << width) && width < 12) ++width;
  }
  return total;
}

gif_frames gif_sound_frames(const unsigned char* bytes, std::size_t size) {
  gif_frames out;
  if (bytes == nullptr || size < 13 || (std::memcmp(bytes, "GIF87a", 6) != 0 && std::memcmp(bytes, "GIF89a", 6) != 0)) return out;
  const std::uint64_t screen_w = bytes[6] | bytes[7] << 8, screen_h = bytes[8] | bytes[9] << 8;
  const std::uint64_t screen = screen_w * screen_h;
  if (screen == 0 || screen_w > max_side || screen_h > max_side) return out;
  std::size_t at = 13 + colour_table_bytes(bytes[10]);
  if (at > size) return out;
  out.length = at;
  while (at < size) {
    if (bytes[at] == 0x3B) break;  // the trailer
    if (bytes[at] == 0x21) {
      at += 2;
      if (at > size || !skip_sub_blocks(bytes, size, at, nullptr)) return out;
      continue;
    }
    if (bytes[at] != 0x2C || size - at < 10) return out;
    const std::uint64_t left = bytes[at + 1] | bytes[at + 2] << 8, top = bytes[at + 3] | bytes[at + 4] << 8;
    const std::uint64_t w = bytes[at + 5] | bytes[at + 6] << 8, h = bytes[at + 7] | bytes[at + 8] << 8;
    at += 10 + colour_table_bytes(bytes[at + 9]);
    if (at >= size) return out;
    const unsigned code_size = bytes[at++];
    std::uint64_t data = 0;
    if (!skip_sub_blocks(bytes, size, at, &data)) return out;
    // The budget grows with the bytes read so far, so a cut copy keeps the same frames.
    const std::uint64_t pixels = w * h, budget = gif_frame_budget(at);
    const bool on_screen = w > 0 && h > 0 && left < screen_w && top < screen_h;
    if (!on_screen || out.frames >= gif_max_frames || (out.frames + 1) * screen > budget || pixels > budget ||
        gif_lzw_pixel_bound(code_size, data * 8) < pixels)
      return out;
    ++out.frames;
    out.length = at;
  }
  out.whole = true;
  return out;
}

std::vector<unsigned char> gif_sound_copy(const unsigned char* bytes, std::size_t size) {
  const gif_frames sound = gif_sound_frames(bytes, size);
  if (sound.frames == 0) return {};
  std::vector<unsigned char> copy(bytes, bytes + sound.length);
  copy.push_back(0x3B);
  return copy;
}

}  // namespace platform::imaging
