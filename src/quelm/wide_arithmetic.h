// Integer arithmetic wider than a machine word (exact multiply-divide, 128-bit products and
// quotients), the run-time library's random number generator, and stopwatch and clock readings
// on the nanosecond counter.
#pragma once

#include "object_model/types.h"

namespace quelm {

// The low 64 bits of a × b, shifted right arithmetically by `shift` (0 to 63).
int64 mul_shr64(int64 a, int64 b, int shift);
// floor(value × multiplier / divisor), exact; 0 for a divisor of 0. A quotient that does not fit
// in 64 bits answers UINT64_MAX rather than a wrapped value.
uint64 muldiv64(uint64 value, uint64 multiplier, uint64 divisor);
// The full 128-bit product as two halves.
void mul64x64_to_128(uint64 a, uint64 b, uint64& high, uint64& low);
void mul64x64_to_128(int64 a, int64 b, int64& high, uint64& low);
// The 128-bit dividend (high, low) by the divisor. A divisor of 0, or a quotient that does not
// fit in 64 bits, answers UINT64_MAX with the remainder set to UINT64_MAX: the caller's range is
// exceeded and no wrapped quotient is handed out. Otherwise the quotient with the remainder.
uint64 div128_by_64(uint64 high, uint64 low, uint64 divisor, uint64& remainder);
// The same on magnitudes: the quotient is negative when the signs differ; the remainder is the
// unsigned division's. A quotient outside int64 answers INT64_MIN with remainder UINT64_MAX.
int64 div128_by_64(int64 high, uint64 low, int64 divisor, uint64& remainder);

// The run-time library's generator: seed × 214013 + 2531011, answering bits 16 to 30.
int random_next();
void random_seed(unsigned seed);

double abs_double(double value);
int abs_int(int value);

struct stopwatch {
  int32 stopped = 0;
  uint64 start = 0;
  uint64 stop = 0;
};

void stopwatch_init(stopwatch& watch);
void stopwatch_start(stopwatch& watch);
void stopwatch_stop(stopwatch& watch);
// From the start to the stop, or to now while the watch runs.
double stopwatch_elapsed_micros(stopwatch& watch);
double stopwatch_elapsed_millis(stopwatch& watch);
double stopwatch_elapsed_seconds(stopwatch& watch);

double clock_seconds();
double clock_millis();
double clock_micros();

}  // namespace quelm
