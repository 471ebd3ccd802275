// Renders one score of assets/songs/ to a 44.1 kHz 16-bit stereo WAV file, which lame then encodes.
//
//   song_gen SCORE OUT.wav
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>

#include "score.h"
#include "synth.h"

namespace {

// Turns a score file into a WAV file: main reads the score, checks the loop's length, renders it
// and hands the samples to write_wav. The two put helpers write the low byte first by shifting, so
// the file is the same whatever the machine's byte order.
void put32(std::ofstream& out, std::uint32_t v) {
  const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  out.write(b, 4);
}
void put16(std::ofstream& out, std::uint16_t v) {
  const char b[2] = {char(v), char(v >> 8)};
  out.write(b, 2);
}

void write_wav(const std::string& path, const std::vector<std::int16_t>& pcm) {
  std::ofstream out(path, std::ios::binary);
  if (!out) throw std::runtime_error(path + ": cannot be written");
  const std::uint32_t bytes = static_cast<std::uint32_t>(pcm.size() * 2);
  out.write("RIFF", 4);
  // Counts what follows this field: 4 bytes of "WAVE", 24 of format chunk and 8 of data header,
  // then the samples.
  put32(out, 36 + bytes);
  out.write("WAVEfmt ", 8);
  put32(out, 16);
  put16(out, 1);  // PCM
  put16(out, 2);
  put32(out, songs::sample_rate);
  put32(out, songs::sample_rate * 4);
  put16(out, 4);
  put16(out, 16);
  out.write("data", 4);
  put32(out, bytes);
  for (std::int16_t s : pcm) put16(out, static_cast<std::uint16_t>(s));
  if (!out) throw std::runtime_error(path + ": cannot be written");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: song_gen SCORE OUT.wav\n");
    return 2;
  }
  try {
    const songs::score s = songs::read_score(argv[1]);
    if (s.seconds() < 30 || s.seconds() > 90)
      throw std::runtime_error(std::string(argv[1]) + ": the loop lasts " + std::to_string(s.seconds()) +
                               " s; songs loop every 30 to 90 s");
    // render finishes before write_wav opens the output, so a score that fails to render leaves an
    // existing file untouched.
    write_wav(argv[2], songs::render(s));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "song_gen: %s\n", e.what());
    return 1;
  }
  return 0;
}
