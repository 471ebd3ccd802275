// UTF-32 conversions.
#include "text/unicode/utf32.h"

#include "object_model/exception/exception.h"
#include "text/string.h"
#include "text/unicode/text_block.h"
#include "text/unicode/utf8.h"
#include "text/unicode/wstring.h"

namespace str {

namespace {

// The count is tested before the element is read, so a counted array needs no terminator. A zero
// value ends the walk in either case.
inline bool more(const uint32* v, strsize i, strsize count) { return (count < 0 || i < count) && v[i] != 0; }

inline bool is_surrogate(uint32 c) { return c >= 0xD800 && c <= 0xDFFF; }

// Room for count values and a terminating 0; the 48 bytes are the 28 of the header, 4 for the
// terminator and 16 spare.
uint32* utf32_array(strsize count) {
  return static_cast<uint32*>(heap_block(count * 4 + 4, count * 4 + 48));
}

// Walks UTF-16 units as code points; calls put for each; throws for a lone surrogate.
template <typename Put>
strsize walk_utf16(const char16_t* u, strsize count, Put put) {
  strsize n = 0;
  // With a count, zero units are passed on as characters, unlike in more(), where a zero always
  // ends the input. n counts code points, not units.
  for (strsize i = 0; count < 0 ? u[i] != 0 : i < count; ++n) {
    const uint32 c = u[i];
    if (!is_surrogate(c)) {
      put(c);
      ++i;
      continue;
    }
    // In NUL-terminated text u[i + 1] is at worst the terminator, which is no low surrogate; in
    // counted text the bound prevents a read past the end.
    const bool pair = is_high_surrogate(c) && (count < 0 || i + 1 < count) && is_low_surrogate(u[i + 1]);
    if (!pair) throw simple_exception(get_thread_app(), "utf16_to_utf32_len");
    // For D83D DE00 this is 0x3D * 0x400 + 0x200 + 0x10000 = 0x1F600.
    put((c - 0xD800) * 0x400 + (u[i + 1] - 0xDC00u) + 0x10000);
    i += 2;
  }
  return n;
}

}  // namespace

strsize utf32_to_utf16_len(const uint32* values, strsize count) {
  if (!values) return 0;
  strsize n = 0;
  for (strsize i = 0; more(values, i, count); ++i) {
    if (values[i] > 0x10FFFF)
      throw simple_exception(get_thread_app(), "utf32_to_utf16_len :: invalid code_point, do something ! ");
    // A surrogate value counts as one unit, which matches the single U+FFFD that utf32_to_utf16
    // writes for it.
    n += values[i] >= 0x10000 ? 2 : 1;
  }
  return n;
}

// Writes no terminator. Where utf32_to_utf16_len throws for a value above U+10FFFF, this writes
// U+FFFD and goes on.
strsize utf32_to_utf16(char16_t* out, const uint32* values, strsize count) {
  if (!out || !values) return 0;
  strsize n = 0;
  for (strsize i = 0; more(values, i, count); ++i) {
    const uint32 v = values[i];
    if (v >= 0x10000 && v <= 0x10FFFF) {
      to_surrogates(v, out + n);
      n += 2;
    } else {
      out[n++] = static_cast<char16_t>(v > 0x10FFFF || is_surrogate(v) ? 0xFFFD : v);
    }
  }
  return n;
}

wstring utf32_to_wide(const uint32* values, strsize count) {
  // Measuring first also rejects values above U+10FFFF by exception, before any buffer exists.
  const strsize n = utf32_to_utf16_len(values, count);
  if (n <= 0) return wstring();
  wstring out;
  char16_t* p = out.alloc(n);
  utf32_to_utf16(p, values, count);
  p[n] = 0;
  out.release_buffer();
  return out;
}

strsize utf32_to_utf8_len(const uint32* values, strsize count) {
  if (!values) return -1;
  strsize n = 0;
  // The walk ends quietly at the first value above U+10FFFF. utf32_to_utf8 has the same condition,
  // so both cover the same values; its buffer needs one more byte for the terminator.
  for (strsize i = 0; more(values, i, count) && values[i] <= 0x10FFFF; ++i) {
    const uint32 v = values[i];
    n += v < 0x80 ? 1 : v < 0x800 ? 2 : v < 0x10000 ? 3 : 4;
  }
  return n;
}

strsize utf32_to_utf8(char* out, const uint32* values, strsize count) {
  if (!out) return 0;
  strsize n = 0;
  if (values)
    for (strsize i = 0; more(values, i, count) && values[i] <= 0x10FFFF; ++i)
      n += utf8_encode_code_point(out + n, values[i]);
  out[n] = 0;
  return n;
}

string from_code_point_at(const uint32* value) {
  // Four bytes for the longest character and one that stays zero as terminator.
  char b[5] = {};
  if (value) utf8_encode_code_point(b, *value);
  return string(b);
}

// n counts characters and the result counts bytes; the walk ends early where the decoder reports
// length 0.
strsize utf8_char_bytes(const char* text, strsize n) {
  if (!text) return 0;
  strsize bytes = 0;
  for (strsize k = 0; k < n; ++k) {
    const utf8_decoded d = utf8_decode(text + bytes);
    if (d.length == 0) break;
    bytes += d.length;
  }
  return bytes;
}

// count is in bytes. Each character uses at least one, so count + 1 entries are enough for out,
// including the final 0.
strsize utf8_to_utf32(strsize count, uint32* out, const char* text) {
  if (!out) return 0;
  strsize n = 0;
  if (text && count > 0) {
    const char* end = text + count;
    for (const char* p = text; p < end;) {
      // The bound keeps a character from reaching past the bytes given.
      const utf8_decoded d = utf8_decode(p, end);
      if (d.length == 0 || *p == 0) break;
      out[n++] = d.code_point;
      p += d.length;
    }
  }
  out[n] = 0;
  return n;
}

uint32* utf8_to_utf32_array(const char* text, strsize n) {
  const strsize bytes = utf8_char_bytes(text, n);
  strsize characters = 0;
  // A second pass over the same bytes counts the characters, so the array can be allocated at its
  // exact size.
  for (strsize used = 0; used < bytes; ++characters) used += utf8_decode(text + used).length;
  uint32* out = utf32_array(characters);
  const strsize written = utf8_to_utf32(bytes, out, text);
  out[written] = 0;
  return out;
}

strsize utf16_to_utf32_len(const char16_t* units, strsize count) {
  if (!units) return 0;
  // The empty callback makes this a pure count that follows the same rules, and throws for the
  // same input, as the conversion.
  return walk_utf16(units, count, [](uint32) {});
}

strsize utf16_to_utf32(uint32* out, const char16_t* units, strsize count) {
  if (!out || !units) return 0;
  strsize n = 0;
  // No terminator is written. A lone surrogate throws after the values before it have already been
  // stored.
  return walk_utf16(units, count, [&](uint32 c) { out[n++] = c; });
}

uint32* utf16_to_utf32_array(const char16_t* units, strsize count) {
  // A lone surrogate throws here, before the array is allocated, so no block is lost. Null units
  // give 0 and an array holding just the terminator.
  const strsize n = utf16_to_utf32_len(units, count);
  uint32* out = utf32_array(n);
  if (units) utf16_to_utf32(out, units, count);
  out[n] = 0;
  return out;
}

// The arrays come from heap_block, so the pointer has to go back through heap_free, which ignores
// null.
void utf32_array_free(uint32* values) { heap_free(values); }

}  // namespace str
