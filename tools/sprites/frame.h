// One frame being drawn: the cairo context in character units, which frame of how many, and the
// character's parameters and palette. Every template draws through this.
#pragma once

#include <cairo.h>

#include <functional>
#include <map>
#include <string>

#include "character_spec.h"
#include "paint.h"

namespace sprites {

struct frame {
  cairo_t* cr;
  int index;
  int count;
  // Drawing space: 100 units across the frame, height in proportion. Frames of one character drawn
  // at a second pixel size keep the same units, so they match once the saver scales them alike.
  double w;
  double h;
  const character_spec& spec;
  const palette& colours;

  // Where this frame lies in the cycle, 0 inclusive to 1 exclusive.
  double phase() const { return static_cast<double>(index) / count; }
  rgba colour(const std::string& key) const { return colours[key]; }
  double num(const std::string& key, double fallback) const { return spec.num(key, fallback); }
};

using pattern = std::function<void(const frame&)>;
using pattern_table = std::map<std::string, pattern>;

// Each family of templates adds its own entries.
void add_plinket_patterns(pattern_table& table);
void add_costume_patterns(pattern_table& table);
void add_food_patterns(pattern_table& table);
void add_sky_patterns(pattern_table& table);
void add_animal_patterns(pattern_table& table);

}  // namespace sprites
