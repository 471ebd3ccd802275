// PlaySound under its Windows name for what this system plays with it: a 16-bit PCM WAV file,
// played to its end through wave-out (the null device where ZELQ_AUDIO=null asks for it).
#pragma once

#include <cstddef>

#include "platform/wave/wave.h"

constexpr DWORD SND_SYNC = 0x0000;
constexpr DWORD SND_ASYNC = 0x0001;
constexpr DWORD SND_NODEFAULT = 0x0002;
constexpr DWORD SND_FILENAME = 0x00020000;

// Only SND_FILENAME with a synchronous play is taken: FALSE for anything else, for a file that
// cannot be read or is not a 16-bit PCM WAV, and for a device that does not open. A null or empty
// name plays nothing and is FALSE too. The call returns once every sample was played.
BOOL PlaySoundW(LPCWSTR sound, HMODULE module, DWORD flags);

namespace platform {
// The PCM format and where the samples lie in a RIFF WAVE image: the "fmt " chunk (at least 16
// bytes) and the "data" chunk, each inside the bytes given (a data chunk that claims more than
// is there is cut to what is there, in whole blocks). False for anything else.
struct wave_image {
  WAVEFORMATEX format{};
  std::size_t data_offset = 0;
  std::size_t data_length = 0;
};
bool parse_wave_image(const void* bytes, std::size_t size, wave_image& image);
}  // namespace platform
