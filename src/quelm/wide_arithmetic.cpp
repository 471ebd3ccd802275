// Wide arithmetic on two 64-bit halves, the run-time library's generator and the stopwatch.
#include "quelm/wide_arithmetic.h"

#include <atomic>
#include <limits>

#include "multithreading/microsecond_clock.h"

namespace quelm {

namespace {

constexpr uint64 wide_all_ones = std::numeric_limits<uint64>::max();

// Magnitude of a signed 64-bit value, 2^63 included.
uint64 wide_magnitude(int64 value) {
  return value < 0 ? uint64{0} - static_cast<uint64>(value) : static_cast<uint64>(value);
}

void wide_negate(uint64& high, uint64& low) {
  low = ~low + 1;
  high = ~high + (low == 0 ? 1 : 0);
}

std::atomic<uint32> g_random_seed{1};

}  // namespace

int64 mul_shr64(int64 a, int64 b, int shift) {
  const uint64 product = static_cast<uint64>(a) * static_cast<uint64>(b);
  return static_cast<int64>(product) >> (shift & 63);
}

void mul64x64_to_128(uint64 a, uint64 b, uint64& high, uint64& low) {
  const uint64 a_low = a & 0xFFFFFFFFu, a_high = a >> 32;
  const uint64 b_low = b & 0xFFFFFFFFu, b_high = b >> 32;
  const uint64 ll = a_low * b_low;
  const uint64 lh = a_low * b_high;
  const uint64 hl = a_high * b_low;
  const uint64 hh = a_high * b_high;
  const uint64 middle = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
  low = (middle << 32) | (ll & 0xFFFFFFFFu);
  high = hh + (lh >> 32) + (hl >> 32) + (middle >> 32);
}

void mul64x64_to_128(int64 a, int64 b, int64& high, uint64& low) {
  uint64 h = 0;
  mul64x64_to_128(wide_magnitude(a), wide_magnitude(b), h, low);
  if ((a < 0) != (b < 0)) wide_negate(h, low);
  high = static_cast<int64>(h);
}

uint64 div128_by_64(uint64 high, uint64 low, uint64 divisor, uint64& remainder) {
  // The quotient fits in 64 bits exactly when the high half is below the divisor.
  if (divisor == 0 || high >= divisor) {
    remainder = wide_all_ones;
    return wide_all_ones;
  }
  uint64 rest = high;
  uint64 quotient = 0;
  for (int round = 0; round < 64; ++round) {
    const bool carry = (rest >> 63) != 0;
    rest = (rest << 1) | (low >> 63);
    low <<= 1;
    quotient <<= 1;
    if (carry || rest >= divisor) {
      rest -= divisor;
      quotient |= 1;
    }
  }
  remainder = rest;
  return quotient;
}

int64 div128_by_64(int64 high, uint64 low, int64 divisor, uint64& remainder) {
  uint64 h = static_cast<uint64>(high);
  const bool negative_dividend = high < 0;
  if (negative_dividend) wide_negate(h, low);
  const bool negative = negative_dividend != (divisor < 0);
  const uint64 quotient = div128_by_64(h, low, wide_magnitude(divisor), remainder);
  const uint64 limit = negative ? uint64{1} << 63 : (uint64{1} << 63) - 1;
  if (divisor == 0 || h >= wide_magnitude(divisor) || quotient > limit) {
    remainder = wide_all_ones;
    return std::numeric_limits<int64>::min();
  }
  return negative ? static_cast<int64>(uint64{0} - quotient) : static_cast<int64>(quotient);
}

uint64 muldiv64(uint64 value, uint64 multiplier, uint64 divisor) {
  if (divisor == 0) return 0;
  uint64 high = 0, low = 0;
  mul64x64_to_128(value, multiplier, high, low);
  uint64 remainder = 0;
  return div128_by_64(high, low, divisor, remainder);
}

int random_next() {
  uint32 seed = g_random_seed.load(std::memory_order_relaxed);
  uint32 next = 0;
  do {
    next = seed * 214013u + 2531011u;
  } while (!g_random_seed.compare_exchange_weak(seed, next, std::memory_order_relaxed));
  return static_cast<int>((next >> 16) & 0x7FFF);
}

void random_seed(unsigned seed) { g_random_seed.store(seed, std::memory_order_relaxed); }

double abs_double(double value) { return value < 0 ? -value : value; }
// The most negative value has no positive counterpart and stays as it is.
int abs_int(int value) { return value < 0 ? static_cast<int>(0u - static_cast<unsigned>(value)) : value; }

void stopwatch_init(stopwatch& watch) { watch = stopwatch{}; }

void stopwatch_start(stopwatch& watch) {
  watch.stopped = 0;
  watch.start = get_nanos();
}

void stopwatch_stop(stopwatch& watch) {
  watch.stopped = 1;
  watch.stop = get_nanos();
}

double stopwatch_elapsed_micros(stopwatch& watch) {
  if (watch.stopped == 0) watch.stop = get_nanos();
  return static_cast<double>(watch.stop - watch.start) * 0.001;
}

double stopwatch_elapsed_millis(stopwatch& watch) { return stopwatch_elapsed_micros(watch) * 0.001; }
double stopwatch_elapsed_seconds(stopwatch& watch) { return stopwatch_elapsed_micros(watch) * 1e-6; }

double clock_seconds() { return static_cast<double>(get_nanos()) * 1e-9; }
double clock_millis() { return static_cast<double>(get_nanos()) * 1e-6; }
double clock_micros() { return static_cast<double>(get_nanos()) * 0.001; }

}  // namespace quelm
