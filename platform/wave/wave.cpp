// Wave-out: a writer thread per device feeds ALSA from the queued headers; the null device keeps
// time with its clock instead and may record what it plays into a WAV file.
#include "platform/wave/wave.h"

#include "platform/debug/debug.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::uint64_t steady_ms() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

std::uint64_t (*g_null_clock)() = steady_ms;
std::mutex g_settings_lock;
std::string g_recording;
bool g_last_null = false;

// A WAV file written as the null device plays; the header's sizes are set when it closes.
class wav_writer {
 public:
  wav_writer(const std::string& path, const WAVEFORMATEX& format) : file_(std::fopen(path.c_str(), "wb")) {
    if (file_ == nullptr) return;
    header(format, 0);
    format_ = format;
  }
  ~wav_writer() {
    if (file_ == nullptr) return;
    std::fseek(file_, 0, SEEK_SET);
    header(format_, bytes_);
    std::fclose(file_);
  }
  void write(const void* data, std::size_t size) {
    if (file_ == nullptr) return;
    bytes_ += std::fwrite(data, 1, size, file_);
  }

 private:
  void put32(std::uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    std::fwrite(b, 1, 4, file_);
  }
  void put16(std::uint16_t v) {
    const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    std::fwrite(b, 1, 2, file_);
  }
  void header(const WAVEFORMATEX& f, std::uint64_t bytes) {
    const auto data = static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, 0xFFFFFFFFu - 36));
    std::fwrite("RIFF", 1, 4, file_);
    put32(36 + data);
    std::fwrite("WAVEfmt ", 1, 8, file_);
    put32(16);
    put16(WAVE_FORMAT_PCM);
    put16(f.nChannels);
    put32(f.nSamplesPerSec);
    put32(f.nAvgBytesPerSec);
    put16(f.nBlockAlign);
    put16(f.wBitsPerSample);
    std::fwrite("data", 1, 4, file_);
    put32(data);
  }
  std::FILE* file_;
  WAVEFORMATEX format_{};
  std::uint64_t bytes_ = 0;
};

// ALSA reports what it cannot find on stderr through its own error handler: a machine without a
// sound card would print a screenful each time a PCM is tried. Its messages are dropped; what
// counts is said once, on the debug output, by the caller.
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

// Opens the default PCM for the format; null (after one line on the debug output, the first
// time) when there is none or it refuses the format.
snd_pcm_t* open_default_pcm(const WAVEFORMATEX& format) {
  static std::once_flag silenced;
  std::call_once(silenced, [] { snd_lib_error_set_handler(quiet_alsa); });
  snd_pcm_t* pcm = nullptr;
  int error = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0);
  if (error == 0) {
    error = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, format.nChannels,
                               format.nSamplesPerSec, 1, 100000);
    if (error == 0) return pcm;
    snd_pcm_close(pcm);
  }
  static std::atomic<bool> told{false};
  if (!told.exchange(true)) {
    const std::string line = std::string("wave: no sound device (") + snd_strerror(error) + "), playing silently\n";
    OutputDebugStringA(line.c_str());
  }
  return nullptr;
}

}  // namespace

struct wave_out_tag {
  WAVEFORMATEX format{};
  snd_pcm_t* pcm = nullptr;  // null: the null device
  std::mutex lock;
  std::condition_variable work;
  std::deque<WAVEHDR*> queue;
  std::uint64_t generation = 0;  // a reset starts a new one: the writer drops what it was doing
  bool closing = false;
  std::uint64_t written = 0;  // bytes handed to the PCM (ALSA) or queued (null) since open or reset
  bool drained = true;        // everything written has been played
  std::thread writer;
  std::mutex pcm_lock;  // ALSA calls of the writer and of the position query
  // The null device: the bytes played before the current stretch, and when that stretch began.
  std::uint64_t null_played = 0;
  std::uint64_t null_since = 0;
  std::unique_ptr<wav_writer> recording;

  std::uint32_t bytes_per_second() const { return format.nSamplesPerSec * format.nChannels * 2; }

  // Null device, under lock: what the clock says has been played, and the headers it finished.
  std::uint64_t null_position() {
    const std::uint64_t now = g_null_clock();
    const std::uint64_t elapsed = now >= null_since ? now - null_since : 0;
    const std::uint64_t played = std::min(written, null_played + elapsed * bytes_per_second() / 1000);
    if (played >= written && !queue.empty()) {
      for (WAVEHDR* h : queue) h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
      queue.clear();
    }
    return played;
  }

  void run_writer() {
    std::unique_lock guard(lock);
    for (;;) {
      work.wait(guard, [&] { return closing || !queue.empty(); });
      if (closing) return;
      WAVEHDR* header = queue.front();
      const std::uint64_t mine = generation;
      const std::size_t frame_bytes = static_cast<std::size_t>(format.nChannels) * 2;
      std::size_t offset = 0;
      drained = false;
      while (offset + frame_bytes <= header->dwBufferLength && generation == mine && !closing) {
        const std::size_t frames = std::min<std::size_t>(1024, (header->dwBufferLength - offset) / frame_bytes);
        guard.unlock();
        snd_pcm_sframes_t done;
        {
          std::lock_guard pcm_guard(pcm_lock);
          done = snd_pcm_writei(pcm, header->lpData + offset, frames);
          if (done < 0) done = snd_pcm_recover(pcm, static_cast<int>(done), 1) == 0 ? 0 : done;
        }
        guard.lock();
        if (done < 0) break;  // the device failed: the header ends here
        if (generation != mine) break;
        offset += static_cast<std::size_t>(done) * frame_bytes;
        written += static_cast<std::uint64_t>(done) * frame_bytes;
      }
      if (generation != mine) continue;  // reset: the header was already given back
      // Played out: wait until the device holds nothing more, so the position reaches the length.
      while (queue.size() == 1 && generation == mine && !closing) {
        snd_pcm_sframes_t delay = 0;
        bool empty;
        {
          std::lock_guard pcm_guard(pcm_lock);
          empty = snd_pcm_delay(pcm, &delay) != 0 || delay <= 0;
        }
        if (empty) break;
        work.wait_for(guard, std::chrono::milliseconds(10));
      }
      if (generation != mine || closing) continue;
      header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
      queue.pop_front();
      if (queue.empty()) drained = true;
    }
  }
};

MMRESULT waveOutOpen(HWAVEOUT* device, UINT, const WAVEFORMATEX* format, DWORD_PTR, DWORD_PTR, DWORD flags) {
  if (device == nullptr || format == nullptr) return MMSYSERR_INVALPARAM;
  if (flags != CALLBACK_NULL) return MMSYSERR_INVALFLAG;
  if (format->wFormatTag != WAVE_FORMAT_PCM || format->wBitsPerSample != 16 || format->nChannels == 0 ||
      format->nChannels > 8 || format->nSamplesPerSec == 0) {
    return WAVERR_BADFORMAT;
  }
  auto d = std::make_unique<wave_out_tag>();
  d->format = *format;
  const char* wanted = std::getenv("ZELQ_AUDIO");
  if (wanted == nullptr || std::strcmp(wanted, "null") != 0) d->pcm = open_default_pcm(*format);
  if (d->pcm == nullptr) {
    std::string path;
    {
      std::lock_guard guard(g_settings_lock);
      path = g_recording;
    }
    if (path.empty()) {
      if (const char* from_environment = std::getenv("ZELQ_AUDIO_WAV")) path = from_environment;
    }
    if (!path.empty()) d->recording = std::make_unique<wav_writer>(path, *format);
    d->null_since = g_null_clock();
  } else {
    wave_out_tag* raw = d.get();
    d->writer = std::thread([raw] { raw->run_writer(); });
  }
  {
    std::lock_guard guard(g_settings_lock);
    g_last_null = d->pcm == nullptr;
  }
  *device = d.release();
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT device, LPWAVEHDR header, UINT size) {
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  if (header == nullptr || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT device, LPWAVEHDR header, UINT size) {
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  if (header == nullptr || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  std::lock_guard guard(device->lock);
  if (device->pcm == nullptr) device->null_position();
  if ((header->dwFlags & WHDR_INQUEUE) != 0) return WAVERR_STILLPLAYING;
  header->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT device, LPWAVEHDR header, UINT size) {
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  if (header == nullptr || size < sizeof(WAVEHDR) || (header->lpData == nullptr && header->dwBufferLength > 0)) {
    return MMSYSERR_INVALPARAM;
  }
  if ((header->dwFlags & WHDR_PREPARED) == 0) return WAVERR_UNPREPARED;
  std::lock_guard guard(device->lock);
  header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
  if (device->pcm == nullptr) {
    // A stretch that starts after the device ran dry starts the clock again.
    const std::uint64_t played = device->null_position();
    if (played >= device->written) {
      device->null_played = played;
      device->null_since = g_null_clock();
    }
    const std::size_t frame_bytes = static_cast<std::size_t>(device->format.nChannels) * 2;
    const std::size_t whole = header->dwBufferLength / frame_bytes * frame_bytes;
    device->written += whole;
    device->queue.push_back(header);
    if (device->recording) device->recording->write(header->lpData, whole);
    if (whole == 0) device->null_position();
    return MMSYSERR_NOERROR;
  }
  device->queue.push_back(header);
  device->work.notify_all();
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutGetPosition(HWAVEOUT device, LPMMTIME time, UINT size) {
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  if (time == nullptr || size < sizeof(MMTIME)) return MMSYSERR_INVALPARAM;
  std::uint64_t bytes;
  {
    std::lock_guard guard(device->lock);
    if (device->pcm == nullptr) {
      bytes = device->null_position();
    } else if (device->drained) {
      bytes = device->written;
    } else {
      snd_pcm_sframes_t delay = 0;
      {
        std::lock_guard pcm_guard(device->pcm_lock);
        if (snd_pcm_delay(device->pcm, &delay) != 0 || delay < 0) delay = 0;
      }
      const std::uint64_t held = static_cast<std::uint64_t>(delay) * device->format.nChannels * 2;
      bytes = held >= device->written ? 0 : device->written - held;
    }
  }
  const std::uint64_t frame_bytes = static_cast<std::uint64_t>(device->format.nChannels) * 2;
  switch (time->wType) {
    case TIME_SAMPLES:
      time->u.sample = static_cast<DWORD>(bytes / frame_bytes);
      break;
    case TIME_MS:
      time->u.ms = static_cast<DWORD>(bytes * 1000 / device->bytes_per_second());
      break;
    default:
      time->wType = TIME_BYTES;
      time->u.cb = static_cast<DWORD>(bytes);
      break;
  }
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutReset(HWAVEOUT device) {
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  std::lock_guard guard(device->lock);
  ++device->generation;
  for (WAVEHDR* h : device->queue) h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
  device->queue.clear();
  device->written = 0;
  device->drained = true;
  device->null_played = 0;
  device->null_since = g_null_clock();
  if (device->pcm != nullptr) {
    std::lock_guard pcm_guard(device->pcm_lock);
    snd_pcm_drop(device->pcm);
    snd_pcm_prepare(device->pcm);
  }
  device->work.notify_all();
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT device) {
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  {
    std::lock_guard guard(device->lock);
    if (device->pcm == nullptr) device->null_position();
    if (!device->queue.empty()) return WAVERR_STILLPLAYING;
    device->closing = true;
    device->work.notify_all();
  }
  if (device->writer.joinable()) device->writer.join();
  if (device->pcm != nullptr) {
    snd_pcm_drop(device->pcm);
    snd_pcm_close(device->pcm);
  }
  std::unique_ptr<wave_out_tag> owned(device);
  return MMSYSERR_NOERROR;
}

namespace platform {

void set_null_audio_clock(std::uint64_t (*clock_ms)()) { g_null_clock = clock_ms != nullptr ? clock_ms : steady_ms; }

bool wave_out_is_null() {
  std::lock_guard guard(g_settings_lock);
  return g_last_null;
}

void set_null_audio_recording(const char* wav_path) {
  std::lock_guard guard(g_settings_lock);
  g_recording = wav_path != nullptr ? wav_path : "";
}

}  // namespace platform
