// The synthesiser that plays a score: a few instruments of our own, a small stereo reverb, and a
// loop-safe master (quiet at both ends so the join never clicks).
#pragma once

#include <cstdint>
#include <vector>

#include "score.h"

namespace songs {

constexpr int sample_rate = 44100;

// Interleaved stereo, 16-bit, exactly the loop's length. Throws std::runtime_error when the mix is silent.
std::vector<std::int16_t> render(const score& s);

}  // namespace songs
