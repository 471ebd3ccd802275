// Code-page conversions: UTF-8 (also for the ANSI code page), ISO 8859-1 and Windows-1252.
#include "text/unicode/code_page.h"

#include <cstdlib>
#include <cstring>

#include "text/string.h"
#include "text/unicode/utf8.h"

namespace str {

namespace {

// Windows-1252 bytes 0x80-0x9F; the five bytes it leaves undefined map to the C1 controls, as
// the system's table does.
constexpr char16_t cp1252_high[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Code page 0 counts as UTF-8 here, so both numbers take the UTF-8 branches below and never reach
// the single-byte tables.
bool is_utf8_page(uint32 cp) { return cp == cp_utf8 || cp == cp_acp; }

// Outside 0x80-0x9F a byte is its own code point in both single-byte pages. In 1252, byte 0x80
// reads cp1252_high[0] and gives U+20AC.
char16_t single_byte_to_unit(uint32 cp, unsigned char b) {
  if (cp == cp_windows_1252 && b >= 0x80 && b <= 0x9F) return cp1252_high[b - 0x80];
  return b;
}

// The reverse of single_byte_to_unit. The table is searched in order, so in 1252 U+0178 is found
// at index 31 and gives byte 0x9F, while U+0100 is not found and falls through to "?".
char unit_to_single_byte(uint32 cp, uint32 c) {
  if (cp == cp_windows_1252) {
    if (c >= 0x80 && c <= 0x9F) {
      // C1 controls exist in 1252 only where the table leaves a byte undefined.
      return cp1252_high[c - 0x80] == c ? static_cast<char>(c) : '?';
    }
    if (c > 0xFF)
      for (int i = 0; i < 32; ++i)
        if (cp1252_high[i] == c) return static_cast<char>(0x80 + i);
  }
  return c <= 0xFF ? static_cast<char>(c) : '?';
}

// Counts units up to the NUL, without it; the caller adds 1 when the terminator has to be
// converted too.
strsize text_length(const char16_t* t) {
  strsize n = 0;
  while (t[n]) ++n;
  return n;
}

}  // namespace

bool is_supported_code_page(uint32 cp) {
  return is_utf8_page(cp) || cp == cp_latin1 || cp == cp_windows_1252;
}

strsize multibyte_to_wide(uint32 cp, const char* text, strsize count, char16_t* out, strsize capacity) {
  if (is_utf8_page(cp)) return utf8_to_utf16_system(text, count, out, capacity);
  // A null output is accepted only with capacity 0, the length query.
  if (!is_supported_code_page(cp) || !text || count == 0 || capacity < 0 || (capacity > 0 && !out)) return 0;
  // A negative count takes in the terminator, so "abc" gives 4 units and the output is terminated
  // without a further step.
  const strsize n = count < 0 ? static_cast<strsize>(std::strlen(text)) + 1 : count;
  if (capacity == 0) return n;
  // Each byte gives exactly one unit, so the size is known up front and a short buffer is refused
  // before anything is written.
  if (capacity < n) return 0;
  for (strsize i = 0; i < n; ++i) out[i] = single_byte_to_unit(cp, static_cast<unsigned char>(text[i]));
  return n;
}

strsize wide_to_multibyte(uint32 cp, const char16_t* text, strsize count, char* out, strsize capacity) {
  if (is_utf8_page(cp)) return utf16_to_utf8_system(text, count, out, capacity);
  if (!is_supported_code_page(cp) || !text || count == 0 || capacity < 0 || (capacity > 0 && !out)) return 0;
  const strsize units = count < 0 ? text_length(text) + 1 : count;
  strsize bytes = 0;
  // The body advances i by one or two units while the loop header counts one byte per character.
  // "A" followed by the pair D83D DE00 is three units and gives two bytes, "A?".
  for (strsize i = 0; i < units; ++bytes) {
    // The test of i against units after this read keeps a high surrogate at the end of the input
    // from being paired with a unit beyond it. The substitute 0xFFFD is in neither single-byte
    // page, which is what makes it a "?".
    uint32 c = text[i++];
    // A surrogate pair is one character and becomes one "?".
    if (is_high_surrogate(c) && i < units && is_low_surrogate(text[i])) ++i, c = 0xFFFD;
    if (capacity > 0) {
      // Unlike in multibyte_to_wide, the shortage shows only on the way, so the buffer already
      // holds the first capacity bytes when 0 is returned.
      if (bytes >= capacity) return 0;
      out[bytes] = unit_to_single_byte(cp, c);
    }
  }
  return bytes;
}

// ---- lengths ----

strsize utf16_length(const string& text) { return utf16_length(text.c_str(), text.get_length()); }

strsize utf16_length(const char* text, strsize bytes) {
  // A negative count would mean NUL-terminated to the conversion, so it is answered with 0 here
  // instead of being passed on.
  return bytes <= 0 ? 0 : utf8_to_utf16_system(text, bytes, nullptr, 0);
}

strsize utf16_length(uint32 cp, const char* text, strsize count) {
  return multibyte_to_wide(cp, text, count, nullptr, 0);
}

strsize multibyte_length(uint32 cp, const char16_t* text, strsize count) {
  if (!text) return 0;
  if (is_utf8_page(cp)) return count < 0 ? utf8_length_of_text(text) : utf8_length_of_units(text, count);
  const strsize n = wide_to_multibyte(cp, text, count, nullptr, 0);
  // The conversion counted the terminator for a negative count; it is taken off again, and a
  // failure stays 0.
  return count < 0 && n > 0 ? n - 1 : n;
}

strsize round_trip_length(uint32 cp, const char* text) {
  // The count of -1 includes the terminator, so the wide copy ends in a NUL and can be measured
  // with -1 below.
  const strsize units = utf16_length(cp, text, -1);
  if (units <= 0) return 0;
  auto* wide = static_cast<char16_t*>(std::malloc(static_cast<size_t>(units) * sizeof(char16_t)));
  if (!wide) return 0;
  strsize n = 0;
  if (multibyte_to_wide(cp, text, -1, wide, units) == units) n = multibyte_length(cp, wide, -1);
  std::free(wide);
  return n;
}

// ---- into caller buffers ----

bool to_utf16_buffer(char16_t* buffer, strsize capacity, const char* text) {
  // Without a buffer the call succeeds only when there is nothing to store: no room claimed and no
  // text given.
  if (!buffer) return capacity < 1 && !text;
  if (!text) {
    if (capacity > 0) buffer[0] = 0;
    return capacity > 0;
  }
  return multibyte_to_wide(cp_utf8, text, -1, buffer, capacity) > 0;
}

bool to_utf16_buffer(uint32 cp, char16_t* buffer, strsize capacity, const char* text, strsize count) {
  if (!buffer) return capacity <= 0 && !text && count <= 0;
  return multibyte_to_wide(cp, text, count, buffer, capacity) > 0;
}

bool to_utf16_path_buffer(char16_t* buffer, const char* text) {
  // The terminator is among the 260 units, which leaves 259 for the path itself.
  return buffer && to_utf16_buffer(buffer, 260, text);
}

bool to_multibyte_buffer(uint32 cp, char* buffer, strsize capacity, const char16_t* text, strsize count) {
  // Capacity 0 has to be refused here, because wide_to_multibyte would take it as a length query
  // and its positive answer would look like success.
  if (!buffer || !text || capacity <= 0) return false;
  if (is_utf8_page(cp)) {
    // The framework's encoder: stops at a NUL unit, always terminates.
    const strsize n = count < 0 ? utf8_length_of_text(text) : utf8_length_of_units(text, count);
    // The length leaves out the terminator, hence the extra byte: U+00E9 takes two bytes in UTF-8
    // and needs a capacity of 3.
    if (n + 1 > capacity) return false;
    utf8_encode_units(buffer, text, count);
    return true;
  }
  // With a negative count the terminator is converted along with the text, so none is added.
  if (count < 0) return wide_to_multibyte(cp, text, -1, buffer, capacity) > 0;
  if (count == 0) {
    buffer[0] = 0;
    return true;
  }
  // With capacity 1 the call below would get capacity 0, a length query that writes nothing yet
  // returns a positive count.
  if (capacity < 2) return false;
  // Room for the terminator after a counted text.
  const strsize n = wide_to_multibyte(cp, text, count, buffer, capacity - 1);
  if (n <= 0) return false;
  buffer[n] = 0;
  return true;
}

bool to_utf8_buffer(char* buffer, strsize capacity, uint32 cp, const char* text) {
  if (!buffer || !text || capacity <= 0) return false;
  // The terminator is part of units and goes through both conversions, so the result in buffer is
  // terminated. The capacity must cover it.
  const strsize units = utf16_length(cp, text, -1);
  if (units <= 0) return false;
  auto* wide = static_cast<char16_t*>(std::malloc(static_cast<size_t>(units) * sizeof(char16_t)));
  if (!wide) return false;
  const bool ok = multibyte_to_wide(cp, text, -1, wide, units) == units &&
                  utf16_to_utf8_system(wide, units, buffer, capacity) > 0;
  std::free(wide);
  return ok;
}

// The source is read completely into wide_bytes before buffer is changed, so text may point into
// buffer itself.
bool transcode(string& buffer, uint32 target_cp, uint32 source_cp, const char* text, strsize count) {
  string wide_bytes;
  const strsize units = utf16_length(source_cp, text, count);
  if (units <= 0 || !is_supported_code_page(target_cp)) {
    buffer.clear();
    return false;
  }
  // The string serves only as scratch storage for 16-bit units: two bytes each and two to spare.
  auto* wide = reinterpret_cast<char16_t*>(wide_bytes.get_buffer(units * 2 + 2));
  if (multibyte_to_wide(source_cp, text, count, wide, units) != units) {
    buffer.clear();
    return false;
  }
  // For a negative count units includes the terminator, which must not become part of the string.
  // An empty text gives units 1 and passes 0 on, which empties buffer and succeeds; an explicit
  // count of 0 has already failed above.
  return assign_wide(buffer, target_cp, wide, count < 0 ? units - 1 : units);
}

// ---- into strings ----

bool assign_wide(string& target, uint32 cp, const char16_t* text, strsize count) {
  // Tested before the code page, so an empty text succeeds even for an unsupported page.
  if (!text || count == 0 || (count < 0 && !*text)) {
    target.clear();
    return true;
  }
  if (!is_supported_code_page(cp)) {
    target.clear();
    return false;
  }
  const strsize n = multibyte_length(cp, text, count);
  if (n <= 0) {
    target.clear();
    return false;
  }
  // n leaves out the terminator; the conversion is told n + 1 and so relies on get_buffer
  // providing that extra byte.
  char* p = target.get_buffer(n);
  if (!to_multibyte_buffer(cp, p, n + 1, text, count)) {
    target.clear();
    return false;
  }
  target.release_buffer(n);
  return true;
}

bool from_code_page(string& out, uint32 cp, const char* text, strsize count) {
  // This shortcut neither checks nor repairs the bytes. Code page 0 does not take it and goes
  // through UTF-16 like the other pages.
  if (cp == cp_utf8 && count < 0) {
    out = text ? text : "";
    return true;
  }
  if (!text || count == 0 || (count < 0 && !*text)) {
    out.clear();
    return true;
  }
  // Here the terminator is left out from the start, so units is the exact text length and needs no
  // correction before assign_wide.
  const strsize n = count < 0 ? static_cast<strsize>(std::strlen(text)) : count;
  const strsize units = utf16_length(cp, text, n);
  if (units <= 0) {
    out.clear();
    return false;
  }
  string wide_bytes;
  auto* wide = reinterpret_cast<char16_t*>(wide_bytes.get_buffer(units * 2 + 2));
  if (multibyte_to_wide(cp, text, n, wide, units) != units) {
    out.clear();
    return false;
  }
  return assign_wide(out, cp_utf8, wide, units);
}

string from_code_page(const char* ansi_text) {
  string out;
  if (!from_code_page(out, cp_acp, ansi_text, -1)) out.clear();
  return out;
}

string from_utf16(uint32 cp, const char16_t* text) {
  string out;
  assign_wide(out, cp, text, -1);
  return out;
}

string from_utf16(const char16_t* text, strsize count) {
  string out;
  if (!text) return out;
  const strsize n = utf8_length_of_units(text, count);
  if (n <= 0) return out;
  char* p = out.get_buffer(n);
  // The string's length comes from what the encoder reports as written, not from the measured n.
  out.release_buffer(utf8_encode_units(p, text, count));
  return out;
}

// A null result means either a null text or a failed allocation.
char16_t* utf8_to_wide_dup(const char* text) {
  if (!text) return nullptr;
  const strsize n = utf16_length_of_utf8(text, -1);
  auto* out = static_cast<char16_t*>(std::malloc((static_cast<size_t>(n) + 1) * sizeof(char16_t)));
  if (out) decode_utf8(text, out);
  return out;
}

char* wide_to_utf8_dup(const char16_t* text) {
  if (!text) return nullptr;
  const strsize n = utf8_length_of_text(text);
  auto* out = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
  if (out) utf8_encode_text(out, text);
  return out;
}

}  // namespace str
