// Fuzz target: the input is a pattern. It compiles or is refused with a code, and one that
// compiles runs over a short text in both modes without fault.
#include <cstddef>
#include <cstdint>

#include "text/regex/cregexp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const string pattern(reinterpret_cast<const char*>(data), static_cast<strsize>(size));
  cregexp re(pattern);
  const int32 error = re.get_error();
  if (error < 0 || error > 3) __builtin_trap();
  if (!re.is_ok()) return 0;
  re.set_step_limit(100'000);
  const string text = "ab 12 c\xC3\xA9\n-x_Y aab";
  regexp_matches m{};
  re.parse(text, 0, -1, &m, nullptr, 0, 0);
  re.parse(text, 0, -1, &m, nullptr, 0, 1);
  return 0;
}
