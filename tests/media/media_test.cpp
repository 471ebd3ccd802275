// The MP3 reader and ACM conversion over libmpg123, and wave-out on the null device with an
// injected clock: a song decodes as the saver decodes it, plays, reaches its length and replays.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/wave/wave.h"

namespace {

// Turns MP3 bytes into PCM through the reader and ACM, then plays PCM on a null device whose time
// the tests move by hand. decode gathers the open result, duration, formats and samples into one
// plain value and releases its COM objects before returning, also when the reader refuses the
// input. The playback tests share g_now, which the fixture resets and installs as the device clock
// before a device is opened. The last test joins both halves and compares the recorded file with
// the decoded size.
std::vector<unsigned char> file_bytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// When open is a failure code the other fields keep their zero or empty defaults, so a test must
// check open before it uses them.
struct decoded {
  HRESULT open = E_FAIL;
  double seconds = 0;
  MPEGLAYER3WAVEFORMAT input{};
  WAVEFORMATEX output{};
  std::vector<unsigned char> pcm;
};

// The saver's road: a global block, a stream over it, the reader's duration and format, then ACM
// in blocks of 522 bytes (a last shorter block is not converted).
decoded decode(const std::vector<unsigned char>& mp3) {
  decoded d;
  HGLOBAL block = GlobalAlloc(GMEM_ZEROINIT, mp3.size());
  // An empty vector may hand out a null data pointer, so the copy is skipped for empty input.
  if (!mp3.empty()) std::memcpy(GlobalLock(block), mp3.data(), mp3.size());
  IStream* stream = nullptr;
  // FALSE leaves the block owned by this function, which is why GlobalFree comes at the end, after
  // the stream over it is released.
  EXPECT_EQ(CreateStreamOnHGlobal(block, FALSE, &stream), S_OK);
  IWMSyncReader* reader = nullptr;
  EXPECT_EQ(WMCreateSyncReader(nullptr, WMT_RIGHT_PLAYBACK, &reader), S_OK);
  d.open = reader->OpenStream(stream);
  if (SUCCEEDED(d.open)) {
    IWMHeaderInfo* header = nullptr;
    EXPECT_EQ(reader->QueryInterface(IWMHeaderInfo::iid, reinterpret_cast<void**>(&header)), S_OK);
    WORD stream_number = 0;
    WMT_ATTR_DATATYPE type{};
    std::uint64_t units = 0;
    // Goes in as the room available, 8 bytes for the 64-bit units.
    WORD length = 8;
    EXPECT_EQ(header->GetAttributeByName(&stream_number, u"Duration", &type, reinterpret_cast<BYTE*>(&units), &length),
              S_OK);
    // The duration counts units of 100 ns: 600000000 units are 60 seconds.
    d.seconds = static_cast<double>(units) * 1e-7;
    header->Release();
    IWMProfile* profile = nullptr;
    EXPECT_EQ(reader->QueryInterface(IWMProfile::iid, reinterpret_cast<void**>(&profile)), S_OK);
    IWMStreamConfig* config = nullptr;
    EXPECT_EQ(profile->GetStream(0, &config), S_OK);
    IWMMediaProps* props = nullptr;
    EXPECT_EQ(config->QueryInterface(IWMMediaProps::iid, reinterpret_cast<void**>(&props)), S_OK);
    DWORD size = 0;
    // The media type varies in length, so the first call only asks for the size and the second
    // fills a buffer of that size.
    EXPECT_EQ(props->GetMediaType(nullptr, &size), S_OK);
    std::vector<unsigned char> buffer(size);
    auto* media = reinterpret_cast<WM_MEDIA_TYPE*>(buffer.data());
    EXPECT_EQ(props->GetMediaType(media, &size), S_OK);
    EXPECT_TRUE(media->majortype == WMMEDIATYPE_Audio);
    // 30 bytes are the 18 of WAVEFORMATEX plus 12 of MP3 fields.
    EXPECT_EQ(media->cbFormat, 30u);
    std::memcpy(&d.input, media->pbFormat, sizeof d.input);
    props->Release();
    config->Release();
    profile->Release();
    // Rate and block size follow from 16-bit samples: 44100 Hz stereo gives 44100 * 2 * 2 = 176400
    // bytes per second in blocks of 4.
    d.output = WAVEFORMATEX{WAVE_FORMAT_PCM, d.input.wfx.nChannels, d.input.wfx.nSamplesPerSec,
                            d.input.wfx.nSamplesPerSec * d.input.wfx.nChannels * 2u,
                            static_cast<WORD>(d.input.wfx.nChannels * 2), 16, 0};
    HACMSTREAM acm = nullptr;
    EXPECT_EQ(acmStreamOpen(&acm, nullptr, &d.input.wfx, &d.output, nullptr, 0, 0, 0), MMSYSERR_NOERROR);
    DWORD destination_size = 0;
    EXPECT_EQ(acmStreamSize(acm, 522, &destination_size, ACM_STREAMSIZEF_SOURCE), MMSYSERR_NOERROR);
    EXPECT_GT(destination_size, 0u);
    std::vector<BYTE> source(522);
    // Sixteen times the suggested size leaves room for a call that yields more than the estimate;
    // the loop checks that the used length stays within it.
    std::vector<BYTE> destination(destination_size * 16);
    ACMSTREAMHEADER h{};
    h.cbStruct = sizeof h;
    h.pbSrc = source.data();
    h.cbSrcLength = 522;
    h.pbDst = destination.data();
    h.cbDstLength = static_cast<DWORD>(destination.size());
    // The header is prepared once and reused for every block, so source and destination must not
    // be resized while the loop runs.
    EXPECT_EQ(acmStreamPrepareHeader(acm, &h, 0), MMSYSERR_NOERROR);
    // The reader worked on this same stream and may have left its position anywhere; conversion
    // has to start at the first byte.
    stream->Seek(LARGE_INTEGER_VALUE{0}, STREAM_SEEK_SET, nullptr);
    ULONG got = 0;
    // A short read ends the loop: 1300 bytes give two converted blocks and leave 256 unconverted.
    while (stream->Read(source.data(), 522, &got) == S_OK && got == 522) {
      EXPECT_EQ(acmStreamConvert(acm, &h, ACM_STREAMCONVERTF_BLOCKALIGN), MMSYSERR_NOERROR);
      EXPECT_LE(h.cbDstLengthUsed, h.cbDstLength);
      // Only the bytes this call produced are taken; the rest of destination may be left from an
      // earlier block.
      d.pcm.insert(d.pcm.end(), destination.begin(), destination.begin() + h.cbDstLengthUsed);
    }
    acmStreamUnprepareHeader(acm, &h, 0);
    acmStreamClose(acm, 0);
  }
  reader->Release();
  stream->Release();
  GlobalFree(block);
  return d;
}

TEST(Media, SongDecodesWholeToSixteenBitPcmOfItsDuration) {
  const decoded d = decode(file_bytes(SONG_PATH));
  ASSERT_EQ(d.open, S_OK);
  EXPECT_EQ(d.input.wfx.wFormatTag, WAVE_FORMAT_MPEGLAYER3);
  EXPECT_EQ(d.input.wfx.nSamplesPerSec, 44100u);
  EXPECT_EQ(d.input.wfx.nChannels, 2);
  EXPECT_GE(d.seconds, 30.0);
  EXPECT_LE(d.seconds, 90.0);
  // The saver's buffer estimate is bytes per second times the duration; decoding reaches it to
  // within the last partial block and the decoder's delay.
  const double estimate = d.output.nAvgBytesPerSec * d.seconds;
  // The slack is 18432 bytes, about a tenth of a second at 176400 bytes per second.
  EXPECT_NEAR(static_cast<double>(d.pcm.size()), estimate, 4 * 4608.0);
  EXPECT_EQ(d.pcm.size() % 4, 0u);
  // Not silence: the song is there.
  int loud = 0;
  // Looks at 20000 samples from the middle of the song. The size is a multiple of 4, so its half
  // is even and each pair starts on a low byte.
  for (std::size_t i = d.pcm.size() / 2; i < d.pcm.size() / 2 + 40000; i += 2) {
    // The cast restores the sign: bytes 0x18 0xFC join to 0xFC18, which is -1000 and just misses
    // the limit.
    const auto sample = static_cast<std::int16_t>(d.pcm[i] | (d.pcm[i + 1] << 8));
    if (sample > 1000 || sample < -1000) ++loud;
  }
  EXPECT_GT(loud, 100);
}

TEST(Media, WhatIsNotLayerThreeIsRefused) {
  std::vector<unsigned char> wav(4096, 0);
  // The count is explicit because the text holds zero bytes that would end it early.
  std::memcpy(wav.data(), "RIFF\0\0\0\0WAVEfmt ", 16);
  std::vector<unsigned char> noise(8192);
  // A fixed seed gives the same noise on every run, so a failure can be repeated.
  unsigned state = 12345;
  for (auto& b : noise) b = static_cast<unsigned char>((state = state * 1103515245u + 12345u) >> 24);
  for (const auto& bytes : {wav, noise, std::vector<unsigned char>{}}) {
    EXPECT_EQ(decode(bytes).open, NS_E_INVALID_INPUT_FORMAT);
  }
  const WAVEFORMATEX pcm{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  HACMSTREAM acm = nullptr;
  // PCM to PCM is no MP3 decoding job; the open is refused and the handle stays null.
  EXPECT_EQ(acmStreamOpen(&acm, nullptr, &pcm, &pcm, nullptr, 0, 0, 0), ACMERR_NOTPOSSIBLE);
  EXPECT_EQ(acm, nullptr);
}

// Milliseconds: in the tests below 500 of them move a 176400 bytes per second device by 88200
// bytes.
std::uint64_t g_now = 0;
std::uint64_t test_clock() { return g_now; }

class NullAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("ZELQ_AUDIO", "null", 1);
    g_now = 1000;
    platform::set_null_audio_clock(test_clock);
  }
  void TearDown() override {
    // Clock and recording are set outside the fixture object, so they are undone here or a later
    // test would inherit them.
    platform::set_null_audio_clock(nullptr);
    platform::set_null_audio_recording(nullptr);
    ::unsetenv("ZELQ_AUDIO");
  }
};

// Bytes played so far. The count runs on across writes and goes back to 0 on waveOutReset.
DWORD position(HWAVEOUT device) {
  MMTIME t{};
  t.wType = TIME_BYTES;
  EXPECT_EQ(waveOutGetPosition(device, &t, sizeof t), MMSYSERR_NOERROR);
  return t.u.cb;
}

TEST_F(NullAudio, PositionFollowsTheClockAndStopsExactlyAtTheLength) {
  const WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  HWAVEOUT device = nullptr;
  ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  EXPECT_TRUE(platform::wave_out_is_null());
  std::vector<char> pcm(176400);  // one second
  WAVEHDR header{};
  header.lpData = pcm.data();
  header.dwBufferLength = static_cast<DWORD>(pcm.size());
  EXPECT_EQ(waveOutWrite(device, &header, sizeof header), WAVERR_UNPREPARED);
  ASSERT_EQ(waveOutPrepareHeader(device, &header, sizeof header), MMSYSERR_NOERROR);
  g_now = 5000;  // time before the write does not count
  ASSERT_EQ(waveOutWrite(device, &header, sizeof header), MMSYSERR_NOERROR);
  EXPECT_EQ(position(device), 0u);
  EXPECT_EQ(waveOutUnprepareHeader(device, &header, sizeof header), WAVERR_STILLPLAYING);
  g_now = 5500;
  // 500 ms after the write: 176400 * 0.5 = 88200.
  EXPECT_EQ(position(device), 88200u);
  // Four seconds after the write, yet the position stops at the one second that was queued.
  g_now = 9000;
  EXPECT_EQ(position(device), 176400u);
  EXPECT_NE(header.dwFlags & WHDR_DONE, 0u);
  // Played again after it ran dry: the clock starts again from the new write.
  ASSERT_EQ(waveOutWrite(device, &header, sizeof header), MMSYSERR_NOERROR);
  g_now = 9250;
  // The 250 ms since the second write add 44100 bytes to the full first pass.
  EXPECT_EQ(position(device), 176400u + 44100u);
  MMTIME ms{};
  ms.wType = TIME_MS;
  waveOutGetPosition(device, &ms, sizeof ms);
  // The same position in time: 220500 / 176400 = 1.25 seconds.
  EXPECT_EQ(ms.u.ms, 1250u);
  // Reset ends playback with most of the second pass unplayed and marks the header done, which
  // lets the unprepare below succeed.
  EXPECT_EQ(waveOutReset(device), MMSYSERR_NOERROR);
  EXPECT_EQ(position(device), 0u);
  EXPECT_NE(header.dwFlags & WHDR_DONE, 0u);
  EXPECT_EQ(waveOutUnprepareHeader(device, &header, sizeof header), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
}

TEST_F(NullAudio, BadFormatsAndHandles) {
  const WAVEFORMATEX eight_bit{WAVE_FORMAT_PCM, 1, 8000, 8000, 1, 8, 0};
  HWAVEOUT device = nullptr;
  EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &eight_bit, 0, 0, CALLBACK_NULL), WAVERR_BADFORMAT);
  const WAVEFORMATEX good{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
  // The format is acceptable here, so the refusal comes from the flags.
  EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &good, 1, 0, 0x00030000), MMSYSERR_INVALFLAG);
  MMTIME t{};
  EXPECT_EQ(waveOutGetPosition(nullptr, &t, sizeof t), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutClose(nullptr), MMSYSERR_INVALHANDLE);
}

TEST_F(NullAudio, SongPlaysToTheNullDeviceIntoAWavFile) {
  const decoded d = decode(file_bytes(SONG_PATH));
  ASSERT_EQ(d.open, S_OK);
  // media_wav_sox names the file it measures; a plain run writes beside it, so the two never race.
  const char* named = std::getenv("MEDIA_RENDERED_WAV");
  const std::string rendered = named != nullptr ? named : std::string(RENDERED_WAV) + ".run";
  // Set before the device is opened, so the whole playback is recorded.
  platform::set_null_audio_recording(rendered.c_str());
  HWAVEOUT device = nullptr;
  ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &d.output, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  WAVEHDR header{};
  // WAVEHDR takes a non-const pointer. The samples belong to d, which has to live until the header
  // is unprepared.
  header.lpData = const_cast<char*>(reinterpret_cast<const char*>(d.pcm.data()));
  header.dwBufferLength = static_cast<DWORD>(d.pcm.size());
  waveOutPrepareHeader(device, &header, sizeof header);
  waveOutWrite(device, &header, sizeof header);
  // One second beyond the duration, so the queue runs dry even if the PCM is slightly longer than
  // the stated duration.
  g_now += static_cast<std::uint64_t>(d.seconds * 1000) + 1000;
  EXPECT_EQ(position(device), d.pcm.size());
  waveOutReset(device);
  waveOutUnprepareHeader(device, &header, sizeof header);
  EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
  // Read only after the close; the 44 extra bytes are a plain PCM WAV header.
  EXPECT_EQ(file_bytes(rendered.c_str()).size(), d.pcm.size() + 44);
}

}  // namespace
