/*
 * Plays a 16-bit PCM WAV file and returns when it has ended. PlaySoundW reads the whole file into
 * memory, has parse_wave_image check the RIFF chunks and locate the samples, and queues them on a
 * wave-out device as a single header. It then polls the playing position until that reaches the
 * queued length, and releases header and device. The device reads straight from the file's bytes,
 * so they and the header must outlive the playing.
 */
#include "platform/wave/play_sound.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/kernel/kernel_text.h"

namespace {

// Built byte by byte, lowest first, so neither alignment nor the machine's byte order matters: 10
// 00 00 00 (hex) gives 16.
std::uint32_t riff_u32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t riff_u16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

}  // namespace

namespace platform {

bool parse_wave_image(const void* bytes, std::size_t size, wave_image& image) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  if (p == nullptr || size < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0) return false;
  bool have_format = false;
  std::size_t at = 12;
  // The subtraction cannot wrap: at starts at 12 with size at least 12, and a step beyond the
  // bytes left is refused below.
  while (size - at >= 8) {
    const unsigned char* chunk = p + at;
    const std::size_t left = size - at - 8;
    const std::size_t claimed = riff_u32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (claimed < 16 || claimed > left) return false;
      const unsigned char* f = chunk + 8;
      image.format = WAVEFORMATEX{};
      image.format.wFormatTag = riff_u16(f);
      image.format.nChannels = riff_u16(f + 2);
      image.format.nSamplesPerSec = riff_u32(f + 4);
      image.format.nAvgBytesPerSec = riff_u32(f + 8);
      image.format.nBlockAlign = riff_u16(f + 12);
      image.format.wBitsPerSample = riff_u16(f + 14);
      have_format = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      // The format must come first, since the data length is cut by its block size.
      if (!have_format) return false;
      const WAVEFORMATEX& f = image.format;
      if (f.wFormatTag != WAVE_FORMAT_PCM || f.wBitsPerSample != 16 || f.nChannels == 0 || f.nChannels > 8 ||
          f.nSamplesPerSec == 0 || f.nSamplesPerSec > 384000 || f.nBlockAlign != f.nChannels * 2) {
        return false;
      }
      std::size_t length = claimed < left ? claimed : left;
      // With 16-bit stereo (blocks of 4 bytes), 403 bytes become 400. The checks above guarantee a
      // block size of at least 2, so this never divides by zero.
      length -= length % f.nBlockAlign;
      image.data_offset = at + 8;
      image.data_length = length;
      return true;
    }
    // Chunks are padded to an even length.
    const std::size_t step = claimed + (claimed & 1);
    if (step > left) return false;
    // A chunk claiming 5 bytes moves at by 14: 8 of chunk header, 5 of content, 1 of padding.
    at += 8 + step;
  }
  return false;
}

}  // namespace platform

BOOL PlaySoundW(LPCWSTR sound, HMODULE, DWORD flags) {
  if (sound == nullptr || (flags & SND_FILENAME) == 0 || (flags & SND_ASYNC) != 0) return FALSE;
  const std::string path = platform::utf8_of_utf16(sound);
  if (path.empty()) return FALSE;
  std::ifstream in(path, std::ios::binary);
  if (!in) return FALSE;
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  platform::wave_image image;
  if (!platform::parse_wave_image(bytes.data(), bytes.size(), image)) return FALSE;
  if (image.data_length == 0) return TRUE;
  HWAVEOUT device = nullptr;
  if (waveOutOpen(&device, WAVE_MAPPER, &image.format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) return FALSE;
  WAVEHDR header{};
  header.lpData = const_cast<char*>(bytes.data() + image.data_offset);
  header.dwBufferLength = static_cast<DWORD>(image.data_length);
  bool played = waveOutPrepareHeader(device, &header, sizeof header) == MMSYSERR_NOERROR &&
                waveOutWrite(device, &header, sizeof header) == MMSYSERR_NOERROR;
  // The position reaches the length written once the device has drained; it is asked under the
  // device's lock, where the header's flags change on the writer thread.
  while (played) {
    MMTIME position{};
    position.wType = TIME_BYTES;
    if (waveOutGetPosition(device, &position, sizeof position) != MMSYSERR_NOERROR) {
      played = false;
    } else if (position.u.cb >= header.dwBufferLength) {
      break;
    } else {
      Sleep(5);
    }
  }
  // After a failure the header may still be queued; the reset takes it off, as unprepare and close
  // refuse while it is there.
  if (!played) waveOutReset(device);
  waveOutUnprepareHeader(device, &header, sizeof header);
  waveOutClose(device);
  return played ? TRUE : FALSE;
}
