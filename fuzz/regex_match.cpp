// Fuzz target: a pattern and a subject, split at the first NUL byte of the input (the first
// byte picks the mode and the start). The matcher with its shortcuts must give the answers of
// the plain walk; every bound it reports lies inside the subject.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "text/regex/cregexp.h"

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
  if (fast.hit_limit() || plain.hit_limit()) return 0;
  if (found_fast != found_plain) __builtin_trap();
  if (!found_fast) return 0;
  if (a.count != b.count) __builtin_trap();
  for (int i = 0; i < a.count; ++i) {
    if (a.start[i] != b.start[i] || a.end[i] != b.end[i]) __builtin_trap();
    if (a.end[i] > subject.get_length() || a.start[i] < -1) __builtin_trap();
  }
  return 0;
}
