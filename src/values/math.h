// The math department (the framework's one source of random numbers) and its numeric helpers:
// range-checked conversions, interval and bit functions and clock readings. Doubles to decimal
// digits (number_to_digits, fcvt_s, gcvt_text, gcvt_s) are in text/parse/number_digits.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "containers/array.h"
#include "multithreading/mutex.h"
#include "object_model/object.h"
#include "object_model/types.h"

namespace math {

// A 32-bit Mersenne-Twister-style word generator, handing out its state words untempered.
class twister {
public:
  twister();
  // Resizes the state to the larger of the word count and 407 words and fills it from the seed;
  // the position keeps its value.
  void seed(int word_count, uint32 seed);
  uint32 next();

  int32 m_position = 0;
  array<uint32> m_state;

private:
  void fill(uint32 seed);
  void regenerate();
};

// The department. Every draw reads the system random source (or the source a test injects);
// a failing source throws error_exception rather than handing out a predictable value.
class math : virtual public object {
public:
  // Fills the buffer; true on success.
  using random_source = bool (*)(void* buffer, std::size_t length);

  explicit math(quelm::application* app = nullptr);
  ~math() override;

  // Replaces the random source (null restores the system source); for tests.
  void set_random_source(random_source source);

  // Returns the source's success flag; never throws.
  bool random_bytes(void* buffer, std::size_t length) const;
  // The members below throw error_exception when the source fails.
  uint64 random_uint64() const;
  // Uniform between a and b, both included, bounds in either order; the bounds may not span the
  // whole signed 64-bit range.
  int64 random_int64(int64 a, int64 b) const;
  // f × (high − low) + low with f uniform among 0, 1e-9, ..., 1.
  double random_double(double a, double b) const;
  // The fraction f of random_double, for callers that apply their own factor.
  double random_fraction() const;
  // Overwrites length bytes with "0"-"9" and "a"-"z".
  void random_base36_text(char* buffer, std::size_t length) const;
  // A 32-bit value for key texts and other unpredictable uses, from the random source.
  uint32 twister_random();
  // A value between a and b (which must differ) from clock jitter; sleeps 2^depth milliseconds.
  static int32 timing_random(int32 a, int32 b, int32 depth);
  double get_pi() const { return m_pi; }

  double m_pi;
  uint32 m_mode = 2;
  byte m_initialization_vector[8] = {};
  twister m_twister;
  mutex m_mutex;

private:
  void draw(void* buffer, std::size_t length) const;
  random_source m_source;
};

// Seeding of the runtime library's generator (srand/rand).
uint32 clock_seed();
void randomize();

// Interval and bit functions.
double linear_map(double y0, double y1, double x, double x0, double x1);
int32 linear_map_round(int32 y0, int32 y1, int32 x, int32 x0, int32 x1);
int32 lerp_int(int32 a, int32 b, double t);
double triangle_wave(double x);
uint32 reverse_bits(uint32 value, int32 n);
bool is_power_of_two(uint32 value);
int64 ceil_div32(int64 value);

}  // namespace math

// Range-checked conversions; the checked ones throw the text "cast overflow" (a const char*).
inline int64 natural(int64 value) { return value < 0 ? 0 : value; }
inline int natural(int value) { return value < 0 ? 0 : value; }
[[noreturn]] void throw_cast_overflow();
int64 checked_int64(uint64 value);
int32 checked_int(uint32 value);

// Clocks: the monotonic reading at module start, and now, as nanoseconds or milliseconds.
int64 get_start_nanos();
double get_start_millis();
double get_millis_double();
// Seconds east of Greenwich of the local zone now.
int32 get_local_utc_offset();

