// The math department's random numbers and the numeric helpers beside it.
#include "values/math.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

#include "object_model/exception/exception.h"
#include "object_model/module.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_time.h"

namespace math {

namespace {
constexpr int twister_words = 624;

// Keeps its value from call to call and across departments; any interleaving is acceptable.
std::atomic<uint32> g_base36_counter{0};

// The negation is done unsigned, so INT32_MIN comes back as itself instead of overflowing; the
// result can therefore still be negative.
int32 abs32(int32 v) { return v < 0 ? static_cast<int32>(0u - static_cast<uint32>(v)) : v; }
// Wraps around on overflow, which plain signed addition may not be relied on to do.
int32 add32(int32 a, int32 b) { return static_cast<int32>(static_cast<uint32>(a) + static_cast<uint32>(b)); }
int32 sub32(int32 a, int32 b) { return static_cast<int32>(static_cast<uint32>(a) - static_cast<uint32>(b)); }
// The 64-bit division gives 0 for INT32_MIN and -1, where a 32-bit one would overflow. b must not
// be 0, and the result takes the sign of a.
int32 rem32(int32 a, int32 b) { return static_cast<int32>(static_cast<int64>(a) % static_cast<int64>(b)); }
}  // namespace

// ---- twister ---------------------------------------------------------------------------------

twister::twister() {
  // The size must be set before fill, which does nothing on an empty state.
  m_state.set_size(twister_words);
  fill(0);
}

// Each word is made from the one before it and its index, so the order is fixed. Seed 0 gives 0,
// then 1, then 1812433253 + 2 = 1812433255.
void twister::fill(uint32 s) {
  const int n = m_state.get_size();
  if (n == 0) return;
  m_state[0] = s;
  for (int i = 1; i < n; ++i) {
    const uint32 prev = m_state[i - 1];
    m_state[i] = 1812433253u * (prev ^ (prev >> 30)) + static_cast<uint32>(i);
  }
}

void twister::seed(int word_count, uint32 s) {
  // At least 407 words are kept, whatever count is asked for, which is more than the distance of
  // 397 that regenerate reaches ahead.
  m_state.set_size(word_count > 407 ? word_count : 407);
  fill(s);
}

// Works in place, and later steps read words already renewed: with 624 words, step 227 reads word
// (227 + 397) % 624 = 0. Going through the words in another order or into a copy would change the
// sequence.
void twister::regenerate() {
  const int n = m_state.get_size();
  for (int i = 0; i < n; ++i) {
    const uint32 y = (m_state[i] & 0x80000000u) | (m_state[(i + 1) % n] & 0x7FFFFFFFu);
    m_state[i] = m_state[(i + 397) % n] ^ (y >> 1) ^ ((y & 1u) != 0 ? 0x9908B0DFu : 0u);
  }
}

uint32 twister::next() {
  const int n = m_state.get_size();
  if (n == 0) return 0;
  // Brings any position, a negative one included, into the state's range.
  int32 index = m_position % n;
  if (index < 0) index += n;
  const uint32 value = m_state[index];
  ++m_position;
  // The last word has been handed out: the whole state is renewed now, so the next call starts at
  // word 0.
  if (m_position == n) {
    regenerate();
    m_position = 0;
  }
  return value;
}

// ---- department ------------------------------------------------------------------------------

math::math(quelm::application* app) : object(app), m_pi(3.141592653589793), m_mutex(app), m_source(nullptr) {
  // The initialisation vector is made for users of the department; a failing source leaves zeros.
  random_bytes(m_initialization_vector, sizeof m_initialization_vector);
}

math::~math() = default;

// A null source goes back to the platform's.
void math::set_random_source(random_source source) { m_source = source; }

// Failure is only reported in the result; draw is the form that throws.
bool math::random_bytes(void* buffer, std::size_t length) const {
  if (length == 0) return true;
  return m_source != nullptr ? m_source(buffer, length) : platform::random_bytes(buffer, length);
}

void math::draw(void* buffer, std::size_t length) const {
  if (!random_bytes(buffer, length)) throw error_exception(get_app(), "the system random source failed");
}

uint64 math::random_uint64() const {
  byte bytes[8] = {};
  draw(bytes, sizeof bytes);
  uint64 r = 0;
  // The first byte drawn becomes the lowest, whatever the byte order of the machine.
  for (int i = 7; i >= 0; --i) r = (r << 8) | bytes[i];
  return r;
}

// The bounds may come in either order, and both can be returned.
int64 math::random_int64(int64 a, int64 b) const {
  if (a == b) return a;
  const int64 low = a < b ? a : b;
  const int64 high = a < b ? b : a;
  // Unsigned, so the distance cannot overflow: -5 to 5 gives 11, and the full int64 range wraps to
  // 0.
  const uint64 span = static_cast<uint64>(high) - static_cast<uint64>(low) + 1u;
  // Draws at or above the largest multiple of the span are drawn again, so every value is
  // equally likely. A span of 0 (the whole range) takes any draw.
  uint64 r = random_uint64();
  if (span != 0) {
    // The last draw accepted. For a span of 10, 2^64 leaves a remainder of 6, so the six highest
    // draws are refused and the rest divide evenly into tens.
    const uint64 limit = std::numeric_limits<uint64>::max() - (std::numeric_limits<uint64>::max() % span + 1u) % span;
    while (r > limit) r = random_uint64();
    r %= span;
  }
  return static_cast<int64>(static_cast<uint64>(low) + r);
}

double math::random_fraction() const {
  // One more than 10^9, so that the fraction runs from 0 to 1 with both ends included.
  constexpr uint64 steps = 1000000001u;
  constexpr uint64 limit = std::numeric_limits<uint64>::max() - (std::numeric_limits<uint64>::max() % steps + 1u) % steps;
  uint64 r = random_uint64();
  while (r > limit) r = random_uint64();
  return static_cast<double>(r % steps) * 1e-9;
}

double math::random_double(double a, double b) const {
  if (a == b) return a;
  const double low = a < b ? a : b;
  const double high = a < b ? b : a;
  return random_fraction() * (high - low) + low;
}

void math::random_base36_text(char* buffer, std::size_t length) const {
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  // Fills the caller's buffer with raw bytes, which are then turned into digits in place; no
  // terminator is added.
  draw(buffer, length);
  for (std::size_t i = 0; i < length; ++i) {
    // Bytes of 252 and above would favour the first four characters: they are drawn again.
    byte b = static_cast<byte>(buffer[i]);
    while (b >= 252) draw(&b, 1);
    // The counter shifts each digit: byte 40 with counter 5 gives 45 % 36 = 9, the digit '9'.
    // Relaxed order is enough because no other data depends on it.
    const uint32 counter = g_base36_counter.fetch_add(1, std::memory_order_relaxed);
    buffer[i] = digits[(b + counter) % 36u];
  }
}

// Takes its bytes from draw, not from the twister class, and throws when the source fails.
uint32 math::twister_random() {
  uint32 value = 0;
  draw(&value, sizeof value);
  return value;
}

// Returns a value from a towards b, with b itself left out: a = 10, b = 20, r = 37 gives 17, and
// with the bounds swapped 20 - 7 = 13. Each level adds two results of the level below.
int32 math::timing_random(int32 a, int32 b, int32 depth) {
  int32 r;
  int32 span;
  if (depth > 0) {
    // Depth is capped at 3, so at most 2 * 2 * 2 = 8 clock readings are made, each after its own
    // sleep.
    const int32 d = (depth < 3 ? depth : 3) - 1;
    r = abs32(add32(timing_random(a, b, d), timing_random(a, b, d)));
    span = abs32(sub32(b, a));
  } else {
    Sleep(1);
    LARGE_INTEGER count{};
    QueryPerformanceCounter(&count);
    const double micros = std::trunc(static_cast<double>(count.QuadPart) * 0.001);
    // The range is tested first because converting a double that does not fit is undefined.
    const int32 u = micros >= -2147483648.0 && micros <= 2147483647.0 ? static_cast<int32>(micros) : INT32_MIN;
    const int32 t = static_cast<int32>(static_cast<uint32>(platform::time_now()));
    r = abs32(add32(add32(u, 8), t));
    span = sub32(b, a);
  }
  // Equal bounds end here, before a remainder by zero.
  if (span == 0) return a;
  return b > a ? add32(a, rem32(r, span)) : sub32(a, rem32(r, span));
}

// ---- runtime-library seeding -------------------------------------------------------------------

uint32 clock_seed() {
  LARGE_INTEGER count{};
  QueryPerformanceCounter(&count);
  const uint32 ms = static_cast<uint32>(static_cast<uint64>(count.QuadPart) / 1000000u);
  const uint32 f = (ms / 100u) % 5000u;
  const int64 t = platform::time_now();
  // The result is 0 to 999. A count of 123456789000 gives ms 123456 and f 1234; with t % 5000 =
  // 123 the seed is 1357 % 1000 = 357.
  return static_cast<uint32>((static_cast<int64>(f) + t % 5000) % 1000);
}

void randomize() {
  const uint32 seed = clock_seed();
  std::srand(seed);
  // The seed also decides how often the generator is reseeded from its own output and how many
  // values are then thrown away: 357 gives 37 of each. This changes the state shared by every user
  // of std::rand.
  const uint32 k = seed % 64u;
  for (uint32 i = 0; i < k; ++i) std::srand(static_cast<unsigned>(std::rand()));
  for (uint32 i = 0; i < k; ++i) (void)std::rand();
}

// ---- interval and bit functions ---------------------------------------------------------------

double linear_map(double y0, double y1, double x, double x0, double x1) { return y0 + (y1 - y0) / (x1 - x0) * (x - x0); }

int32 linear_map_round(int32 y0, int32 y1, int32 x, int32 x0, int32 x1) {
  const double dy = sub32(y1, y0);
  const double dx = sub32(x1, x0);
  const double d = sub32(x, x0);
  return static_cast<int32>(dy / dx * d + y0 + 0.5);
}

// The step is cut towards zero, so the result leans to a in both directions: t = 0.25 gives 2 from
// 0 to 10, and 8 from 10 to 0.
int32 lerp_int(int32 a, int32 b, double t) { return add32(a, static_cast<int32>(std::trunc(sub32(b, a) * t))); }

double triangle_wave(double x) {
  // Scales one period of 6.283 to about 4. For x from 0 up, the wave then climbs to 1 at v = 1,
  // falls to -1 at v = 3 and returns to 0 at 4.
  const double v = std::fmod(x, 6.283) * 2 * 0.31831927423205475;
  if (v < 1) return v;
  if (v < 3) return 2 - v;
  return v - 4;
}

// Mirrors the lowest n bits and drops those above: 3 with n = 4 gives 12. For n of 0 or less the
// result is 0.
uint32 reverse_bits(uint32 value, int32 n) {
  uint32 result = 0;
  for (int32 i = 0; i < n && i < 32; ++i) {
    const int32 to = n - 1 - i;
    if ((value >> i) & 1u) {
      // With n above 32 the low bits would land past the top, where the shift is undefined, so
      // they are dropped.
      if (to < 32) result |= 1u << to;
    }
  }
  return result;
}

// 1 is not accepted, although it is a power of two.
bool is_power_of_two(uint32 value) { return value >= 2 && (value & (value - 1)) == 0; }

// Division cuts towards zero, so only a positive remainder needs the extra one: 33 gives 2, -33
// gives -1.
int64 ceil_div32(int64 value) { return value / 32 + (value % 32 > 0 ? 1 : 0); }

}  // namespace math

// ---- range-checked conversions -------------------------------------------------------------------

void throw_cast_overflow() { throw "cast overflow"; }

// The overflow is thrown as a string literal, so a handler must catch const char*.
int64 checked_int64(uint64 value) {
  if (value > static_cast<uint64>(std::numeric_limits<int64>::max())) throw_cast_overflow();
  return static_cast<int64>(value);
}

int32 checked_int(uint32 value) {
  if (value > static_cast<uint32>(std::numeric_limits<int32>::max())) throw_cast_overflow();
  return static_cast<int32>(value);
}

// ---- clocks ------------------------------------------------------------------------------------

int64 get_start_nanos() { return module_start_time_ns(); }

double get_start_millis() { return static_cast<double>(get_start_nanos()) * 1e-6; }

double get_millis_double() {
  const int64 f = module_performance_frequency();
  // Without a usable frequency the count is taken as nanoseconds, which also avoids dividing by
  // zero.
  const int64 frequency = f > 0 ? f : int64{1000000000};
  LARGE_INTEGER count{};
  QueryPerformanceCounter(&count);
  // The product is taken in 128 bits: in 64 bits it would wrap after seconds of uptime.
  const __int128 nanos = static_cast<__int128>(count.QuadPart) * 1000000000 / frequency;
  return static_cast<double>(static_cast<int64>(nanos)) * 1e-6;
}

// Seconds, positive east of Greenwich. The UTC fields are read back as if local: two hours ahead
// of UTC, 12:00 is taken for 10:00 UTC, and the difference is 7200.
int32 get_local_utc_offset() {
  const int64 t = platform::time_now();
  std::tm fields{};
  if (!platform::gmtime64(t, &fields)) return 0;
  // Lets mktime decide whether daylight saving applies.
  fields.tm_isdst = -1;
  const int64 local = platform::mktime64(&fields);
  if (local == -1) return 0;
  return static_cast<int32>(t - local);
}
