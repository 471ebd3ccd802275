// The microsecond clock over QueryPerformanceCounter.
#include "multithreading/microsecond_clock.h"

#include "object_model/module.h"
#include "platform/kernel/kernel.h"

int64 microsecond_clock() {
  LARGE_INTEGER count{};
  QueryPerformanceCounter(&count);
  int64 frequency = module_performance_frequency();
  if (frequency <= 0) {
    LARGE_INTEGER system{};
    QueryPerformanceFrequency(&system);
    frequency = system.QuadPart > 0 ? system.QuadPart : 1000000000;
  }
  // 128-bit intermediate: the count times 10^9 passes 64 bits after a few seconds at high rates.
  const auto nanos = static_cast<int64>(static_cast<__int128>(count.QuadPart) * 1000000000 / frequency);
  return nanos / 1000;
}
