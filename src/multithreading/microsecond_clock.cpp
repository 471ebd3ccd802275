// The microsecond clock over QueryPerformanceCounter.
#include "multithreading/microsecond_clock.h"

#include "object_model/module.h"
#include "platform/kernel/kernel.h"

uint64 get_nanos() {
  LARGE_INTEGER count{};
  QueryPerformanceCounter(&count);
  int64 frequency = module_performance_frequency();
  if (frequency <= 0) {
    LARGE_INTEGER system{};
    QueryPerformanceFrequency(&system);
    frequency = system.QuadPart > 0 ? system.QuadPart : 1000000000;
  }
  // 128-bit intermediate: the count times 10^9 passes 64 bits after a few seconds at high rates.
  return static_cast<uint64>(static_cast<unsigned __int128>(static_cast<uint64>(count.QuadPart)) * 1000000000u /
                             static_cast<uint64>(frequency));
}

int64 microsecond_clock() { return static_cast<int64>(get_nanos() / 1000); }
