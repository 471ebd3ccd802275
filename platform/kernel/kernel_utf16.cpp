// UTF-8 decoding into UTF-16 with replacement of malformed input.
#include "platform/kernel/kernel_utf16.h"

namespace platform {

// Decodes UTF-8 one sequence at a time: the lead byte sets the length and the least value allowed,
// the continuation bytes are checked before they are read into the code point, and the result
// becomes one unit or a surrogate pair. Malformed input never stops the conversion.
std::u16string utf16_of_utf8(const char* text, std::size_t length) {
  std::u16string out;
  // No sequence yields more units than it has bytes, so this capacity is enough.
  out.reserve(length);
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  std::size_t i = 0;
  while (i < length) {
    const unsigned char lead = p[i];
    unsigned need = 0;
    char32_t code = 0;
    char32_t least = 0;
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      need = 1, code = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      need = 2, code = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      need = 3, code = lead & 0x07, least = 0x10000;
    } else {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    bool ok = i + need < length;
    for (unsigned k = 1; ok && k <= need; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) ok = false;
    }
    if (ok) {
      for (unsigned k = 1; k <= need; ++k) code = (code << 6) | (p[i + k] & 0x3F);
      // Refuses overlong forms, such as C0 80 for 0, and encoded surrogates.
      if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) ok = false;
    }
    if (!ok) {
      out.push_back(u'\uFFFD');
      // Only the lead byte is skipped, so a truncated E2 82 gives two replacement characters.
      ++i;
      continue;
    }
    if (code >= 0x10000) {
      // U+1F600 leaves 0xF600, giving D83D and DE00.
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    i += need + 1;
  }
  return out;
}

std::u16string utf16_of_utf8(const std::string& text) { return utf16_of_utf8(text.data(), text.size()); }

}  // namespace platform
