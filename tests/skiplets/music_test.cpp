// The background music on the null device with an injected clock: a song decodes whole, plays,
// and is replayed once the position reaches its length; a song that does not decode never opens
// the device; a music thread asked to quit while it decodes, or while it loops, ends cleanly.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "multithreading/forking_thread.h"
#include "platform/wave/wave.h"
#include "skiplets/music.h"

namespace {

std::uint64_t g_clock_ms = 0;
std::uint64_t test_clock() { return g_clock_ms; }

std::vector<unsigned char> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

std::vector<unsigned char> song_bytes() { return file_bytes(SONG_PATH); }

class Music : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("ZELQ_AUDIO", "null", 1);
    g_clock_ms = 1000;
    platform::set_null_audio_clock(test_clock);
  }
  void TearDown() override { platform::set_null_audio_clock(nullptr); }
};

TEST_F(Music, ASongDecodesWholePlaysAndReplaysAtItsEnd) {
  const std::vector<unsigned char> mp3 = song_bytes();
  ASSERT_FALSE(mp3.empty());
  simple_wave_player player;
  ASSERT_EQ(player.load_mp3(mp3.data(), static_cast<std::uint32_t>(mp3.size())), S_OK);
  EXPECT_EQ(player.pcm_format.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(player.pcm_format.wBitsPerSample, 16);
  EXPECT_EQ(player.pcm_format.nBlockAlign, player.pcm_format.nChannels * 2);
  EXPECT_EQ(player.pcm_format.nAvgBytesPerSec, player.pcm_format.nSamplesPerSec * player.pcm_format.nBlockAlign);
  ASSERT_GE(player.duration, 30.0);
  // The whole song, to within the decoder's delay and the last partial block; never past the
  // buffer, which grows when the duration promised too little.
  const double estimate = player.pcm_format.nAvgBytesPerSec * player.duration;
  EXPECT_NEAR(static_cast<double>(player.pcm_length), estimate, 4 * 4608.0);
  EXPECT_LE(player.pcm_length, player.pcm.size());
  EXPECT_EQ(player.pcm_capacity, player.pcm.size());

  player.play();
  ASSERT_NE(player.wave_out, nullptr);
  EXPECT_TRUE(platform::wave_out_is_null());
  EXPECT_EQ(player.position(), 0u);
  const auto song_ms = static_cast<std::uint64_t>(player.duration * 1000);
  g_clock_ms += song_ms / 2;
  EXPECT_GT(player.position(), 0u);
  EXPECT_LT(player.position(), player.pcm_length);
  EXPECT_FALSE(player.replay_when_ended());
  g_clock_ms += song_ms;
  EXPECT_EQ(player.position(), player.pcm_length);
  EXPECT_TRUE(player.replay_when_ended());
  EXPECT_EQ(player.position(), 0u) << "playing from the start again";
  g_clock_ms += 100;
  EXPECT_GT(player.position(), 0u);
  player.close();
  EXPECT_EQ(player.wave_out, nullptr);
  EXPECT_TRUE(player.pcm.empty());
}

TEST_F(Music, ASongThatDoesNotDecodeNeverOpensTheDevice) {
  const std::vector<unsigned char> mp3 = song_bytes();
  const std::vector<unsigned char> garbage(4000, 0x5A);
  const std::vector<std::vector<unsigned char>> songs = {
      {}, garbage, std::vector<unsigned char>(mp3.begin(), mp3.begin() + 300)};
  for (const auto& bytes : songs) {
    simple_wave_player player;
    EXPECT_EQ(player.load_mp3(bytes.data(), static_cast<std::uint32_t>(bytes.size())), E_FAIL) << bytes.size();
    EXPECT_FALSE(player.has_pcm());
    player.play();
    EXPECT_EQ(player.wave_out, nullptr) << "an empty song is not played (nor replayed every check)";
    EXPECT_FALSE(player.replay_when_ended());
  }
}

// Only whole 522-byte blocks reach the decoder: a short last block adds nothing.
TEST_F(Music, AShortLastBlockIsNotDecoded) {
  const std::vector<unsigned char> mp3 = song_bytes();
  constexpr std::uint32_t whole = 522 * 200;
  ASSERT_GT(mp3.size(), whole + 521);
  simple_wave_player exact, longer;
  ASSERT_EQ(exact.load_mp3(mp3.data(), whole), S_OK);
  ASSERT_EQ(longer.load_mp3(mp3.data(), whole + 521), S_OK);
  EXPECT_GT(exact.pcm_length, 0u);
  EXPECT_EQ(longer.pcm_length, exact.pcm_length);
  simple_wave_player one_more;
  ASSERT_EQ(one_more.load_mp3(mp3.data(), whole + 522), S_OK);
  EXPECT_GT(one_more.pcm_length, exact.pcm_length);
}

// A 16-bit stereo 44.1 kHz sine of the given length as a WAV file.
void write_sine_wav(const std::string& path, double seconds, double hertz) {
  const std::uint32_t frames = static_cast<std::uint32_t>(seconds * 44100);
  std::vector<std::int16_t> samples(2 * static_cast<std::size_t>(frames));
  for (std::uint32_t i = 0; i < frames; ++i)
    samples[2 * i] = samples[2 * i + 1] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * hertz * i / 44100));
  const std::uint32_t data = static_cast<std::uint32_t>(samples.size() * 2);
  std::ofstream out(path, std::ios::binary);
  const auto put32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  const auto put16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4), put32(36 + data), out.write("WAVEfmt ", 8), put32(16), put16(1), put16(2), put32(44100),
      put32(44100 * 4), put16(4), put16(16), out.write("data", 4), put32(data);
  out.write(reinterpret_cast<const char*>(samples.data()), data);
}

// Two songs made by lame, joined end to end, and joined with a zeroed hole between them longer
// than the decoder's resynchronisation reach (a damaged download). The reader counts the frames
// it can walk: all of them for the plain join, only the first song's for the damaged one, whose
// declared duration then falls short of what decodes, and the PCM buffer has to grow. Either way
// both songs play whole.
TEST_F(Music, JoinedSongsDecodeWholeAndTheBufferGrowsPastAShortDeclaredDuration) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("skiplets-joined-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::vector<unsigned char> parts[2];
  simple_wave_player alone[2];
  const double seconds[2] = {2.0, 3.0};
  for (int i = 0; i < 2; ++i) {
    const std::string wav = (folder / ("part" + std::to_string(i) + ".wav")).string();
    const std::string mp3 = (folder / ("part" + std::to_string(i) + ".mp3")).string();
    write_sine_wav(wav, seconds[i], 440.0 * (i + 1));
    ASSERT_EQ(std::system(("lame --quiet -b 128 '" + wav + "' '" + mp3 + "'").c_str()), 0) << "lame";
    parts[i] = file_bytes(mp3);
    ASSERT_EQ(alone[i].load_mp3(parts[i].data(), static_cast<std::uint32_t>(parts[i].size())), S_OK);
  }
  std::filesystem::remove_all(folder);
  const double both_pcm = static_cast<double>(alone[0].pcm_length) + alone[1].pcm_length;
  for (const std::size_t hole : {std::size_t{0}, std::size_t{4096}}) {
    std::vector<unsigned char> joined = parts[0];
    joined.resize(joined.size() + hole, 0);
    joined.insert(joined.end(), parts[1].begin(), parts[1].end());
    simple_wave_player player;
    ASSERT_EQ(player.load_mp3(joined.data(), static_cast<std::uint32_t>(joined.size())), S_OK) << hole;
    // Both songs, to within the decoder's delay and the 522-byte blocks: nothing of the second cut.
    EXPECT_NEAR(static_cast<double>(player.pcm_length), both_pcm, 4 * 4608.0) << hole;
    EXPECT_LE(player.pcm_length, player.pcm.size()) << hole;
    EXPECT_EQ(player.pcm_capacity, player.pcm.size()) << hole;
    const double promised = player.pcm_format.nAvgBytesPerSec * player.duration;
    if (hole == 0) {
      EXPECT_NEAR(player.duration, alone[0].duration + alone[1].duration, 0.1);
    } else {
      EXPECT_NEAR(player.duration, alone[0].duration, 0.1);
      EXPECT_GT(player.pcm_length, promised + 0.5 * alone[1].pcm_length) << "the buffer grew past the duration";
    }
  }
}

// Streamed, the song reaches the device as decoding it whole gives it, its last block followed at
// once by its first, while the player holds a few blocks rather than the song.
TEST_F(Music, AStreamedSongPlaysAsDecodedWholeLoopsWithoutAGapAndHoldsAFewBlocks) {
  const std::vector<unsigned char> mp3 = song_bytes();
  const auto count = static_cast<std::uint32_t>(mp3.size());
  simple_wave_player whole;
  ASSERT_EQ(whole.load_mp3(mp3.data(), count), S_OK);
  const std::string wav = (std::filesystem::temp_directory_path() / ("streamed_" + std::to_string(::getpid()) + ".wav")).string();
  platform::set_null_audio_recording(wav.c_str());
  {
    streaming_wave_player player;
    ASSERT_EQ(player.open(mp3.data(), count), S_OK);
    EXPECT_EQ(player.duration, whole.duration);
    EXPECT_EQ(std::memcmp(&player.pcm_format, &whole.pcm_format, sizeof whole.pcm_format), 0);
    player.play();
    ASSERT_NE(player.wave_out, nullptr);
    // Into the second round, a few blocks on.
    for (int i = 0, after = 0; i < 1000 && after < 3; ++i) {
      g_clock_ms += 1000;
      player.pump();
      ASSERT_LT(player.held_bytes(), std::size_t{600} * 1024);
      if (player.rounds > 0) ++after;
    }
    EXPECT_EQ(player.rounds, 1);
    player.close();
  }
  platform::set_null_audio_recording(nullptr);
  const std::vector<unsigned char> played = file_bytes(wav);
  std::filesystem::remove(wav);
  const std::size_t song = whole.pcm_length;
  ASSERT_GT(played.size(), 44 + song + streaming_wave_player::buffer_bytes);
  const unsigned char* pcm = played.data() + 44;
  EXPECT_EQ(std::memcmp(pcm, whole.pcm.data(), song), 0) << "the first round";
  EXPECT_EQ(std::memcmp(pcm + song, whole.pcm.data(), played.size() - 44 - song), 0) << "the second, right after the first";
}

// A music thread as the application forks one: the song's bytes and the thread's run flag.
struct song_closure {
  std::shared_ptr<const std::vector<unsigned char>> mp3;
  void operator()() const {
    play_until_stopped(mp3->data(), static_cast<std::uint32_t>(mp3->size()), thread_get_run);
  }
};

TEST_F(Music, AThreadAskedToQuitWhileDecodingOrLoopingEndsCleanly) {
  const auto mp3 = std::make_shared<const std::vector<unsigned char>>(song_bytes());
  for (const int wait_ms : {0, 1500}) {
    auto music = fork(nullptr, song_closure{mp3});
    ASSERT_TRUE(music.is_set());
    if (wait_ms > 0) Sleep(static_cast<DWORD>(wait_ms));
    EXPECT_TRUE(music->post_quit());
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(music->wait(duration::milliseconds(20000)).signaled()) << "ended after " << wait_ms << " ms";
    if (wait_ms > 0) {
      // Looping, it notices at its next check.
      EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(1000));
    }
  }
}

}  // namespace
