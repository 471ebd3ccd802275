// Process-wide cosine and sine tables of the whole degrees, for drawing code that turns by whole
// degrees without calling the maths library.
#pragma once

#include <cstdint>

namespace visual {

struct trigonometric_tables {
  // Degrees 0 to 359.
  double cos_double[360];
  double sin_double[360];
  float cos_float[360];
  float sin_float[360];
  // 16.16 fixed point, degrees 0 to 369: the ten entries past a full turn repeat degrees 0 to 9, so
  // that a step a little past 359 needs no wrap.
  int32_t cos_fixed[370];
  int32_t sin_fixed[370];
};

// Fills the tables; a second call finds them filled and changes nothing.
void fill_trigonometric_tables();
bool trigonometric_tables_filled();
// The tables (all zero until they are filled).
const trigonometric_tables& get_trigonometric_tables();

}  // namespace visual
