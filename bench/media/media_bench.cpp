// Decoding a whole song as the saver does (reader, then ACM in 522-byte blocks) beside the peer a
// user would pick, the mpg123 program decoding the same file to raw PCM; prints the ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <string>
#include <iterator>
#include <vector>

#include "platform/media/media.h"

namespace {

// Measures decoding one MP3 file to PCM, in process and through the mpg123 program. Our path loads
// the file into memory, lets the reader find the format, then feeds the same stream to an ACM
// converter block by block. Two benchmarks time the contenders, and a static object prints their
// ratio at exit.
std::vector<unsigned char> song() {
  std::ifstream in(SONG_PATH, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

std::size_t decode_ours(const std::vector<unsigned char>& mp3) {
  HGLOBAL block = GlobalAlloc(GMEM_ZEROINIT, mp3.size());
  std::memcpy(GlobalLock(block), mp3.data(), mp3.size());
  IStream* stream = nullptr;
  // FALSE leaves ownership of the block here, so GlobalFree must follow the stream's release.
  CreateStreamOnHGlobal(block, FALSE, &stream);
  IWMSyncReader* reader = nullptr;
  WMCreateSyncReader(nullptr, WMT_RIGHT_PLAYBACK, &reader);
  std::size_t total = 0;
  if (reader->OpenStream(stream) == S_OK) {
    IWMProfile* profile = nullptr;
    IWMStreamConfig* config = nullptr;
    IWMMediaProps* props = nullptr;
    reader->QueryInterface(IWMProfile::iid, reinterpret_cast<void**>(&profile));
    profile->GetStream(0, &config);
    config->QueryInterface(IWMMediaProps::iid, reinterpret_cast<void**>(&props));
    DWORD size = 0;
    // The first call, with a null buffer, obtains the size; the second fills a buffer of that
    // size, as the format data makes the structure variable in length.
    props->GetMediaType(nullptr, &size);
    std::vector<unsigned char> buffer(size);
    auto* media = reinterpret_cast<WM_MEDIA_TYPE*>(buffer.data());
    props->GetMediaType(media, &size);
    MPEGLAYER3WAVEFORMAT input{};
    std::memcpy(&input, media->pbFormat, sizeof input);
    props->Release();
    config->Release();
    profile->Release();
    // For 44100 Hz stereo this gives 176400 bytes per second and a block alignment of 4.
    const WAVEFORMATEX output{WAVE_FORMAT_PCM, input.wfx.nChannels, input.wfx.nSamplesPerSec,
                              input.wfx.nSamplesPerSec * input.wfx.nChannels * 2u,
                              static_cast<WORD>(input.wfx.nChannels * 2), 16, 0};
    HACMSTREAM acm = nullptr;
    acmStreamOpen(&acm, nullptr, &input.wfx, &output, nullptr, 0, 0, 0);
    DWORD destination_size = 0;
    acmStreamSize(acm, 522, &destination_size, ACM_STREAMSIZEF_SOURCE);
    std::vector<BYTE> source(522);
    std::vector<BYTE> destination(destination_size * 16);
    // The header keeps raw pointers into both vectors, so neither may be resized until it is
    // unprepared.
    ACMSTREAMHEADER h{};
    h.cbStruct = sizeof h;
    h.pbSrc = source.data();
    h.cbSrcLength = 522;
    h.pbDst = destination.data();
    h.cbDstLength = static_cast<DWORD>(destination.size());
    acmStreamPrepareHeader(acm, &h, 0);
    // The reader has already used this stream, so conversion must first go back to byte 0.
    stream->Seek(LARGE_INTEGER_VALUE{0}, STREAM_SEEK_SET, nullptr);
    ULONG got = 0;
    // A short read ends the loop and its bytes are not converted: a stream of 1000 bytes yields
    // one block and leaves 478.
    while (stream->Read(source.data(), 522, &got) == S_OK && got == 522) {
      acmStreamConvert(acm, &h, ACM_STREAMCONVERTF_BLOCKALIGN);
      total += h.cbDstLengthUsed;
    }
    acmStreamUnprepareHeader(acm, &h, 0);
    acmStreamClose(acm, 0);
  }
  reader->Release();
  stream->Release();
  GlobalFree(block);
  return total;
}

void ours_whole_song(benchmark::State& state) {
  const std::vector<unsigned char> mp3 = song();
  for (auto _ : state) benchmark::DoNotOptimize(decode_ours(mp3));
}
BENCHMARK(ours_whole_song)->Unit(benchmark::kMillisecond)->UseRealTime();

void peer_mpg123_program(benchmark::State& state) {
  const std::string command = std::string("mpg123 -q -s '") + SONG_PATH + "' > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("mpg123 did not run");
  }
}
// Wall time is needed because mpg123 runs in a child process, whose CPU time is not the
// benchmark's own. It also includes starting the shell and the program.
BENCHMARK(peer_mpg123_program)->Unit(benchmark::kMillisecond)->UseRealTime();

// The ratio once, outside the framework's timing: one decode each, best of five.
struct ratio_report {
  // Runs during static destruction, after main has returned, whichever benchmarks were selected.
  ~ratio_report() {
    const std::vector<unsigned char> mp3 = song();
    auto best = [](auto f) {
      double best_ms = 1e30;
      for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        f();
        best_ms = std::min(best_ms, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      }
      return best_ms;
    };
    const double ours = best([&] { benchmark::DoNotOptimize(decode_ours(mp3)); });
    const std::string command = std::string("mpg123 -q -s '") + SONG_PATH + "' > /dev/null";
    const double peer = best([&] { benchmark::DoNotOptimize(std::system(command.c_str())); });
    // A ratio below 1 means ours is faster: 50 ms against 100 ms prints 0.50.
    std::printf("whole-song decode: ours %.1f ms (reader scan + ACM blocks), mpg123 program %.1f ms, ratio %.2f\n", ours,
                peer, ours / peer);
  }
} g_report;

}  // namespace
