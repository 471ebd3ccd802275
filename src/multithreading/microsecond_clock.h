// Microseconds of the monotonic performance counter.
#pragma once

#include "object_model/types.h"

// The performance counter scaled to nanoseconds with the frequency cached at module start (the
// system's own when the module has not started), divided by 1,000.
int64 microsecond_clock();

// Nanoseconds of the monotonic performance counter (the count × 10^9 / the cached frequency,
// without intermediate overflow).
uint64 get_nanos();
