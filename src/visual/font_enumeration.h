// visual::font_enumeration: the installed font families as three parallel lists (names, display
// names, character sets), read from fontconfig.
#pragma once

#include <string>
#include <vector>

#include "object_model/types.h"

namespace visual {

// The drawing layer's character-set codes this list uses.
enum font_charset : int32 {
  charset_ansi = 1,
  charset_symbol = 3,
  charset_shift_jis = 4,
  charset_hangul = 6,
  charset_gb2312 = 7,
  charset_hebrew = 10,
  charset_arabic = 11,
  charset_greek = 12,
  charset_thai = 15,
  charset_russian = 17,
};

class font_enumeration {
public:
  // Fills the lists again, families in name order, each family once.
  bool update();

  std::vector<std::string> names;
  std::vector<std::string> display_names;
  std::vector<int32> charsets;
};

// The sample text a font of that character set shows; empty for sets without one.
std::string sample_text(int32 charset);

}  // namespace visual
