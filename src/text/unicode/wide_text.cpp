// UTF-16 text routines.
#include "text/unicode/wide_text.h"

#include "text/parse/c_string.h"

namespace wstr {

namespace {

// Digits of a magnitude, least significant first, then reversed.
char16_t* digits(uint64 magnitude, bool negative, char16_t* buffer, uint32 radix) {
  // Measures, reverses, pads, joins and searches NUL-terminated UTF-16 text and turns integers
  // into text. itoa and utoa share one digit writer, which relies on reverse, and reverse in turn
  // on len. No capacity is passed anywhere, so the caller must provide enough room. A radix
  // outside 2 to 36 gives an empty text before any division by it.
  if (radix < 2 || radix > 36) {
    buffer[0] = 0;
    return buffer;
  }
  strsize n = 0;
  // Running the body once before the test gives "0" for zero. For -255 in radix 16 the buffer
  // holds "ff-" before the reversal and "-ff" after it.
  do {
    const auto d = static_cast<unsigned>(magnitude % radix);
    buffer[n++] = static_cast<char16_t>(d < 10 ? u'0' + d : u'a' + d - 10);
    magnitude /= radix;
  } while (magnitude);
  if (negative) buffer[n++] = u'-';
  buffer[n] = 0;
  return reverse(buffer);
}

}  // namespace

strsize len(const char16_t* text) {
  strsize n = 0;
  if (text)
    while (text[n]) ++n;
  return n;
}

char16_t* reverse(char16_t* text) {
  if (!text) return text;
  for (strsize i = 0, j = len(text) - 1; i < j; ++i, --j) {
    const char16_t t = text[i];
    text[i] = text[j];
    text[j] = t;
  }
  return text;
}

void zero_pad(char16_t* text, strsize width) {
  const strsize n = len(text);
  if (!text || n >= width) return;
  // Moves from the end, since source and destination overlap. "42" at width 5 shifts by 3, then
  // three zeros make "00042"; the buffer needs width + 1 units.
  for (strsize i = n - 1; i >= 0; --i) text[i + width - n] = text[i];
  for (strsize i = 0; i < width - n; ++i) text[i] = u'0';
  text[width] = 0;
}

char16_t* itoa(int value, char16_t* buffer, int radix) {
  // The magnitude in 64 bits, so the most negative value keeps its digits.
  const int64 v = value;
  return digits(static_cast<uint64>(v < 0 ? -v : v), v < 0, buffer, static_cast<uint32>(radix));
}

char16_t* utoa(uint32 value, char16_t* buffer, uint32 radix) { return digits(value, false, buffer, radix); }

char16_t* cat(char16_t* target, const char16_t* source) {
  if (!target || !source) return target;
  char16_t* p = target + len(target);
  while ((*p++ = *source++)) {
  }
  return target;
}

const char16_t* chr(const char16_t* text, char16_t unit) {
  if (!text) return nullptr;
  for (;; ++text) {
    // Tested before the end check, so searching for 0 finds the terminator.
    if (*text == unit) return text;
    if (!*text) return nullptr;
  }
}

void split_command_line(const char16_t* line, char16_t** argv, char16_t* buffer, int& argument_count,
                        int& character_count) {
  str::split_command_line(line, argv, buffer, argument_count, character_count);
}

}  // namespace wstr
