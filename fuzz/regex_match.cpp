// Fuzz target: a pattern and a subject, split at the first NUL byte of the input (the first
// byte picks the mode and the start). The matcher with its shortcuts must give the answers of
// the plain walk, also when it is tried anchored at one place after another after the start; every
// bound it reports lies inside the subject.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "text/regex/cregexp.h"

namespace {

// Whether the two answers agree, where neither stopped at its limit; every bound lies inside the subject.
bool same(const cregexp& fast, const cregexp& plain, bool found_fast, bool found_plain, const regexp_matches& a,
          const regexp_matches& b, const string& subject) {
  if (fast.hit_limit() || plain.hit_limit()) return true;
  if (found_fast != found_plain) return false;
  if (!found_fast) return true;
  if (a.count != b.count) return false;
  for (int i = 0; i < a.count; ++i) {
    if (a.start[i] != b.start[i] || a.end[i] != b.end[i]) return false;
    if (a.end[i] > subject.get_length() || a.start[i] < -1) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  const auto* rest = reinterpret_cast<const char*>(data + 1);
  const size_t rest_size = size - 1;
  const void* nul = std::memchr(rest, 0, rest_size);
  if (nul == nullptr) return 0;
  const auto pattern_size = static_cast<size_t>(static_cast<const char*>(nul) - rest);
  const string pattern(rest, static_cast<strsize>(pattern_size));
  const string subject(rest + pattern_size + 1, static_cast<strsize>(rest_size - pattern_size - 1));

  cregexp fast;
  cregexp plain;
  plain.set_shortcuts(false);
  const bool compiled = fast.set_pattern(pattern);
  if (compiled != plain.set_pattern(pattern)) __builtin_trap();
  if (!compiled) return 0;
  fast.set_step_limit(20'000);
  plain.set_step_limit(20'000);
  const int moves = mode & 1;
  const strsize start = subject.get_length() == 0 ? 0 : (mode >> 1) % (subject.get_length() + 1);
  regexp_matches a{};
  regexp_matches b{};
  const bool found_fast = fast.parse(subject, start, -1, &a, nullptr, 0, moves);
  const bool found_plain = plain.parse(subject, start, -1, &b, nullptr, 0, moves);
  if (!same(fast, plain, found_fast, found_plain, a, b, subject)) __builtin_trap();
  // Anchored: a dozen places after the start in turn, as a caller that walks a text tries them (the
  // first byte moves the start). Each attempt may take its budget of steps per byte to the end, so
  // every place of a long subject would cost the square of its length.
  const strsize last = std::min<strsize>(subject.get_length(), start + 12);
  for (strsize p = start + 1; moves == 0 && p <= last; ++p) {
    a = regexp_matches{};
    b = regexp_matches{};
    const bool at_fast = fast.parse(subject, p, -1, &a, nullptr, 0, 0);
    const bool at_plain = plain.parse(subject, p, -1, &b, nullptr, 0, 0);
    if (!same(fast, plain, at_fast, at_plain, a, b, subject)) __builtin_trap();
  }
  return 0;
}
