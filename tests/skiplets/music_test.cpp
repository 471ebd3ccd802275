// The background music on the null device with an injected clock: a song decodes whole, plays,
// and is replayed once the position reaches its length; a song that does not decode never opens
// the device; a music thread asked to quit while it decodes, or while it loops, ends cleanly.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "multithreading/forking_thread.h"
#include "skiplets/music.h"

namespace {

std::uint64_t g_clock_ms = 0;
std::uint64_t test_clock() { return g_clock_ms; }

std::vector<unsigned char> song_bytes() {
  std::ifstream in(SONG_PATH, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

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
