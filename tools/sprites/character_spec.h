// What the generator knows of one character (its archive folder, frames, template and parameters)
// and of the named palettes, read from the block files in assets/sprites/.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "paint.h"

namespace sprites {

// One "[name]" block of "key = value" lines.
struct block {
  std::string name;
  std::map<std::string, std::string> values;
  int line = 0;
};

// Reads a block file; a line whose first character is '#' is a comment. Throws std::runtime_error naming the file and line.
std::vector<block> read_blocks(const std::string& path);

struct palette {
  std::string name;
  std::map<std::string, rgba> colours;
  rgba operator[](const std::string& key) const;  // throws when the palette lacks the key
};

struct character_spec {
  int folder = 0;
  std::string label;     // English name, for the contact sheet
  std::string pattern;   // the drawing template
  std::string palette;
  int frames = 1;
  int width = 0, height = 0;          // pixel size of the frames
  int alt_width = 0, alt_height = 0;  // a second size some folders use for some frames
  int alt_first = -1, alt_last = -1;  // frames (inclusive) drawn at the second size
  std::map<std::string, std::string> params;

  double num(const std::string& key, double fallback) const;
  std::string text(const std::string& key, const std::string& fallback) const;
  // Pixel size of frame i.
  int frame_width(int i) const { return in_alt(i) ? alt_width : width; }
  int frame_height(int i) const { return in_alt(i) ? alt_height : height; }
  bool in_alt(int i) const { return alt_width > 0 && i >= alt_first && i <= alt_last; }
};

std::vector<character_spec> read_characters(const std::string& path);
std::map<std::string, palette> read_palettes(const std::string& path);

}  // namespace sprites
