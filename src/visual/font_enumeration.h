// visual::font_enumeration: the installed font families as three parallel lists (names, display
// names, character sets), read from fontconfig.
#pragma once

#include <mutex>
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
  charset_big5 = 8,
  charset_johab = 9,
  charset_hebrew = 10,
  charset_arabic = 11,
  charset_greek = 12,
  charset_turkish = 13,
  charset_vietnamese = 14,
  charset_thai = 15,
  charset_east_europe = 16,
  charset_russian = 17,
};

class font_enumeration {
public:
  // Fills the lists again, families in name order, each family once.
  bool update();

  std::vector<std::string> names;
  std::vector<std::string> display_names;
  std::vector<int32> charsets;
  // Held by update and by readers that copy the lists while another thread may update them.
  mutable std::mutex lock;
};

// The sample text a font of that character set shows; empty for sets without one.
std::string sample_text(int32 charset);

}  // namespace visual
