// The frames of a GIF file as its blocks claim them, read without decoding: which of them a
// decoder may be given. GIF readers (FreeImage's, giflib's callers) allocate a frame at the size its
// descriptor claims before any of its data is read, and the animation loaders compose every frame
// on a picture of the logical screen, so a few bytes could otherwise ask for gigabytes and
// minutes. A decoder is given the file cut after the last frame that passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::imaging {

// More frames than any animation shows.
constexpr std::size_t gif_max_frames = 4096;

// The screen pixels the frames in the first `size` bytes of a file may compose, frames × screen
// area: 128 a byte, at least 2^24 and at most 2^28 (what one dib of the largest size holds).
std::uint64_t gif_frame_budget(std::size_t size);

// The most pixels an LZW stream of `bits` bits with the given minimum code size can decode to: each
// code adds at most one pixel to the longest string known, and strings end at 4096 pixels.
std::uint64_t gif_lzw_pixel_bound(unsigned min_code_size, std::uint64_t bits);

struct gif_frames {
  // Bytes from the start of the file to the end of the last frame that passes.
  std::size_t length = 0;
  std::size_t frames = 0;
  // Every frame of the file passed (the walk reached the trailer or the end of the bytes).
  bool whole = false;
};

// Walks the blocks of a GIF file. A frame passes when it has at least one pixel, lies at least
// partly on the logical screen, has a complete data stream that can hold its pixels, and keeps the
// frames within gif_max_frames and the budget of the bytes up to its end. The walk stops at the
// first frame that does not; frames before it still pass. No frame passes for a file that is not
// GIF or whose screen is empty or wider or higher than a dib may be.
gif_frames gif_sound_frames(const unsigned char* bytes, std::size_t size);

// The file cut after its last frame that passes, with a trailer; empty when no frame passes.
std::vector<unsigned char> gif_sound_copy(const unsigned char* bytes, std::size_t size);

}  // namespace platform::imaging
