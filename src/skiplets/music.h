// Background music: a player that decodes a whole MP3 into 16-bit PCM and loops it through the
// wave-out device, and the music thread that plays one song of the archive until it is stopped.
#pragma once

#include <cstdint>
#include <vector>

#include "containers/smart_pointer.h"
#include "platform/wave/wave.h"

class app;
class thread;

class simple_wave_player {
public:
  simple_wave_player() = default;
  simple_wave_player(const simple_wave_player&) = delete;
  simple_wave_player& operator=(const simple_wave_player&) = delete;
  ~simple_wave_player() { close(); }

  // Decodes the whole song into pcm: S_OK, or E_FAIL when it is not MPEG layer III audio or no
  // decoder opens (the diagnostic goes to the debug output). The buffer grows when the decoder
  // yields more than the duration promised.
  HRESULT load_mp3(const void* bytes, std::uint32_t count);
  // (Re)opens the device and writes the whole buffer; nothing when no PCM was decoded.
  void play();
  // Bytes played since the last play.
  std::uint32_t position();
  // Stops and closes the device and frees the PCM.
  void close();
  bool has_pcm() const { return pcm_length > 0; }
  // One check of the loop: when the device has played the whole buffer, play it again (true).
  bool replay_when_ended();

  HWAVEOUT wave_out = nullptr;
  std::uint32_t pcm_capacity = 0;
  double duration = 0;
  std::vector<unsigned char> pcm;
  std::uint32_t pcm_length = 0;
  WAVEFORMATEX pcm_format{};
  WAVEHDR header{};

private:
  void close_device();
  bool append_pcm(const unsigned char* bytes, std::uint32_t count);
};

// Waits the milliseconds, or less when a message is posted to the calling thread: a request to
// quit comes as one, so a thread asked to end ends at once, not at the end of its step.
void rest_unless_asked(std::uint32_t milliseconds);

// Plays the song while keep_playing() answers true, checking every 100 ms (and when a message is
// posted to the thread) and replaying it each time it has played to its end; a song that does not
// decode plays nothing and just waits.
void play_until_stopped(const void* mp3, std::uint32_t count, bool (*keep_playing)());

// The music thread for a display position: takes the song out of the application's archive and
// plays it until the thread is asked to quit. Null when the thread could not start.
smart_pointer<thread> fork_music_thread(app* owner, int position);
void music_thread_body(app* owner, int position);
