// The whole-degree cosine and sine tables.
#include "visual/trigonometric_tables.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <numbers>

namespace visual {

namespace {

// Computes both functions once per process into one shared set of arrays, in double, float and
// fixed point. Callers fill first and then read through the returned reference without a lock,
// since nothing here writes after the fill.
trigonometric_tables g_tables{};
std::once_flag g_filled_once;
std::atomic<bool> g_filled{false};

// Rounds to the nearest 1/65536: 0.5 gives 32768, -1.0 gives -65536.
int32_t to_fixed(double value) { return static_cast<int32_t>(std::lround(value * 65536.0)); }

}  // namespace

void fill_trigonometric_tables() {
  std::call_once(g_filled_once, [] {
    for (int degree = 0; degree < 370; ++degree) {
      const int whole = degree % 360;
      // Exact values at the quarter turns, where the library's result is off by a rounding.
      double c = std::cos(whole * std::numbers::pi / 180.0);
      double s = std::sin(whole * std::numbers::pi / 180.0);
      if (whole % 90 == 0) {
        const int quarter = whole / 90;
        c = quarter == 0 ? 1.0 : quarter == 2 ? -1.0 : 0.0;
        s = quarter == 1 ? 1.0 : quarter == 3 ? -1.0 : 0.0;
      }
      // Degrees 360 to 369 go to the fixed-point arrays alone, as the others end at 359.
      if (degree < 360) {
        g_tables.cos_double[degree] = c;
        g_tables.sin_double[degree] = s;
        g_tables.cos_float[degree] = static_cast<float>(c);
        g_tables.sin_float[degree] = static_cast<float>(s);
      }
      g_tables.cos_fixed[degree] = to_fixed(c);
      g_tables.sin_fixed[degree] = to_fixed(s);
    }
    // Stored last with release, so a thread whose acquire load reads true sees complete tables.
    g_filled.store(true, std::memory_order_release);
  });
}

bool trigonometric_tables_filled() { return g_filled.load(std::memory_order_acquire); }

const trigonometric_tables& get_trigonometric_tables() { return g_tables; }

}  // namespace visual
