// Wave-out under its Windows names over ALSA's default PCM, or a null device with its own clock when
// no PCM opens or ZELQ_AUDIO=null asks for it. The position in bytes is what was written less what
// the device still holds, and reaches exactly the written length once the device has drained.
#pragma once

#include <cstdint>

#include "platform/media/media.h"

using HWAVEOUT = struct wave_out_tag*;

constexpr UINT WAVE_MAPPER = static_cast<UINT>(-1);
constexpr DWORD CALLBACK_NULL = 0x00000000;
constexpr DWORD WHDR_DONE = 0x00000001;
constexpr DWORD WHDR_PREPARED = 0x00000002;
constexpr DWORD WHDR_INQUEUE = 0x00000010;
constexpr UINT TIME_MS = 0x0001;
constexpr UINT TIME_SAMPLES = 0x0002;
constexpr UINT TIME_BYTES = 0x0004;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT WAVERR_STILLPLAYING = 33;
constexpr MMRESULT WAVERR_UNPREPARED = 34;

struct WAVEHDR {
  LPSTR lpData;
  DWORD dwBufferLength;
  DWORD dwBytesRecorded;
  DWORD_PTR dwUser;
  DWORD dwFlags;
  DWORD dwLoops;
  WAVEHDR* lpNext;
  DWORD_PTR reserved;
};
using LPWAVEHDR = WAVEHDR*;

struct MMTIME {
  UINT wType;
  union {
    DWORD ms;
    DWORD sample;
    DWORD cb;
    DWORD ticks;
  } u;
};
using LPMMTIME = MMTIME*;

// 16-bit PCM only (WAVERR_BADFORMAT otherwise); callbacks other than CALLBACK_NULL are refused.
MMRESULT waveOutOpen(HWAVEOUT* device, UINT id, const WAVEFORMATEX* format, DWORD_PTR callback, DWORD_PTR instance,
                     DWORD flags);
MMRESULT waveOutPrepareHeader(HWAVEOUT device, LPWAVEHDR header, UINT size);
MMRESULT waveOutUnprepareHeader(HWAVEOUT device, LPWAVEHDR header, UINT size);
// Queues the header's bytes; a writer thread plays the queue in order.
MMRESULT waveOutWrite(HWAVEOUT device, LPWAVEHDR header, UINT size);
// Bytes (TIME_BYTES), samples (TIME_SAMPLES) or milliseconds (TIME_MS) played since the open or
// the last reset.
MMRESULT waveOutGetPosition(HWAVEOUT device, LPMMTIME time, UINT size);
// Stops at once: every queued header is marked done and the position goes back to 0.
MMRESULT waveOutReset(HWAVEOUT device);
MMRESULT waveOutClose(HWAVEOUT device);

namespace platform {
// The null device's clock in milliseconds (a steady clock by default); null restores it.
void set_null_audio_clock(std::uint64_t (*clock_ms)());
// Whether the last waveOutOpen got the null device.
bool wave_out_is_null();
// The null device also writes what it plays to this WAV file (ZELQ_AUDIO_WAV sets it too); empty
// for none. The file is complete when the device closes.
void set_null_audio_recording(const char* wav_path);
}  // namespace platform
