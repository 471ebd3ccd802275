// Background music: a player that decodes a whole MP3 into 16-bit PCM and loops it through the
// wave-out device, one that loops it as it decodes, and the music thread that plays one song of
// the archive until it is stopped.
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

// Loops a song as it decodes, a few blocks ahead of the device, its last block joined to its
// first: the song is never held as PCM whole (a minute of it is 10 MB) and the join leaves no
// gap. The MP3 bytes stay the caller's and must outlive the player.
class streaming_wave_player {
public:
  static constexpr int buffer_count = 4;
  // About 0.37 s of 44.1 kHz stereo each: with 100 ms between checks the device always holds
  // more than a second.
  static constexpr std::uint32_t buffer_bytes = 64 * 1024;

  streaming_wave_player() = default;
  streaming_wave_player(const streaming_wave_player&) = delete;
  streaming_wave_player& operator=(const streaming_wave_player&) = delete;
  ~streaming_wave_player() { close(); }

  // Reads the song's duration and format and opens its decoder: S_OK, or E_FAIL as load_mp3
  // fails (the same diagnostics).
  HRESULT open(const void* bytes, std::uint32_t count);
  // Opens the device and queues the first blocks; nothing when the song did not open.
  void play();
  // One check: every block the device has played is decoded anew and queued again.
  void pump();
  // Stops and closes the device and the decoder.
  void close();
  bool is_open() const { return acm != nullptr; }
  // Bytes of PCM the player holds for decoding and playing (its blocks and the decoder's output
  // block).
  std::size_t held_bytes() const;

  double duration = 0;
  WAVEFORMATEX pcm_format{};
  HWAVEOUT wave_out = nullptr;
  // Times the song started again after its last block.
  int rounds = 0;

private:
  bool open_decoder();
  void close_decoder();
  // Fills a block with the next PCM of the song; false when nothing more comes.
  bool fill(int index);

  const unsigned char* mp3 = nullptr;
  std::uint32_t mp3_length = 0;
  std::uint32_t mp3_read = 0;
  MPEGLAYER3WAVEFORMAT input{};
  HACMSTREAM acm = nullptr;
  ACMSTREAMHEADER acm_header{};
  std::vector<BYTE> source;
  std::vector<BYTE> destination;
  // The part of the decoder's last output no block took yet.
  std::uint32_t carry_from = 0;
  std::uint32_t carry_to = 0;
  // PCM bytes the current round of the song has given so far.
  std::uint64_t round_bytes = 0;
  WAVEHDR headers[buffer_count]{};
  std::vector<unsigned char> blocks[buffer_count];
};

// Waits the milliseconds, or less when a message is posted to the calling thread: a request to
// quit comes as one, so a thread asked to end ends at once, not at the end of its step.
void rest_unless_asked(std::uint32_t milliseconds);

// Plays the song while keep_playing() answers true, checking every 100 ms (and when a message is
// posted to the thread) and looping it as it decodes (streaming_wave_player); a song that does
// not decode plays nothing and just waits.
void play_until_stopped(const void* mp3, std::uint32_t count, bool (*keep_playing)());

// The music thread for a display position: takes the song out of the application's archive and
// plays it until the thread is asked to quit. Null when the thread could not start.
smart_pointer<thread> fork_music_thread(app* owner, int position);
void music_thread_body(app* owner, int position);
