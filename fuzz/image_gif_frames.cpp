// The GIF block walk that decides which frames the readers are given: what it keeps lies inside
// the input and within the frame limits, and its cut copy is a file giflib reads up to its end.
#include <gif_lib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/imaging/gif_bounds.h"

namespace {

struct reader {
  const std::vector<unsigned char>* bytes;
  std::size_t at;
};

int take(GifFileType* gif, GifByteType* data, int count) {
  auto* in = static_cast<reader*>(gif->UserData);
  const std::size_t n = std::min(static_cast<std::size_t>(count), in->bytes->size() - in->at);
  std::memcpy(data, in->bytes->data() + in->at, n);
  in->at += n;
  return static_cast<int>(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const platform::imaging::gif_frames sound = platform::imaging::gif_sound_frames(data, size);
  if (sound.length > size || sound.frames > platform::imaging::gif_max_frames) __builtin_trap();
  const std::vector<unsigned char> copy = platform::imaging::gif_sound_copy(data, size);
  if (copy.empty() != (sound.frames == 0)) __builtin_trap();
  if (copy.empty()) return 0;
  // The copy walks to the same frames, whole.
  const platform::imaging::gif_frames again = platform::imaging::gif_sound_frames(copy.data(), copy.size());
  if (again.frames != sound.frames || !again.whole) __builtin_trap();
  reader in{&copy, 0};
  int error = 0;
  if (GifFileType* gif = DGifOpen(&in, take, &error)) {
    DGifSlurp(gif);
    DGifCloseFile(gif, &error);
  }
  return 0;
}
