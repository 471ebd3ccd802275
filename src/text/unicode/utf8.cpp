// UTF-8 stepping, decoding and encoding, and the UTF-8 <-> UTF-16 conversions.
#include "text/unicode/utf8.h"

#include <cstring>

#include "object_model/exception/exception.h"
#include "text/string.h"

namespace str {

namespace {

// Converts between UTF-8, UTF-16 and single code points in raw buffers that the callers supply.
// Forward stepping trusts the lead byte and looks at later bytes just for a NUL, while utf8_decode
// tests each byte against its allowed range and puts U+FFFD in place of what is ill-formed. The
// plain conversions run through decode_units and encode_units, which take a null output to
// measure, so a length and the matching write come from the same loop. The two system conversions
// have loops of their own, which check capacity and take a NUL as data.
inline unsigned char at(const char* p, int k) { return static_cast<unsigned char>(p[k]); }

inline bool in(unsigned char b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; }

// One UTF-16 character (a unit or a pair) read for encoding.
struct unit_read {
  uint32 code_point;
  int units;
};

// Reads the character at u; more = units available after u[0] (a pair needs one).
inline unit_read read_units(const char16_t* u, strsize more) {
  const uint32 c = u[0];
  if (is_high_surrogate(c)) {
    // An incomplete pair consumes one unit, so the unit after a lone high surrogate is read again
    // by itself: D800 0041 gives U+FFFD, then U+0041.
    if (more > 0 && is_low_surrogate(u[1])) return {from_surrogates(u[0], u[1]), 2};
    return {0xFFFD, 1};
  }
  if (is_low_surrogate(c)) return {0xFFFD, 1};
  return {c, 1};
}

// Must agree with put for each range: encode_units measures with this and writes with put, so a
// mismatch would give buffers of the wrong size.
inline int encoded_length(uint32 c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// Writes a code point already known to be valid (no surrogate, at most U+10FFFF).
inline int put(char* out, uint32 c) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    // U+20AC splits into 4, 6 and 6 bits: 0x2, 0x02 and 0x2C become E2 82 AC.
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

// Encodes units [u, u + n) (stopping at a NUL unit when stop_at_nul); out may be null to measure.
strsize encode_units(char* out, const char16_t* u, strsize n, bool stop_at_nul) {
  strsize bytes = 0;
  strsize i = 0;
  while (i < n) {
    if (stop_at_nul && u[i] == 0) break;
    // Passing the number of units after u[i] keeps the read inside the input: a high surrogate in
    // the last place becomes U+FFFD instead of pairing with whatever follows.
    const unit_read r = read_units(u + i, n - i - 1);
    if (out)
      bytes += put(out + bytes, r.code_point);
    else
      bytes += encoded_length(r.code_point);
    i += r.units;
  }
  return bytes;
}

strsize text_units(const char16_t* t) {
  strsize n = 0;
  while (t[n]) ++n;
  return n;
}

// Decodes bytes into units; out may be null to measure. end null: up to the NUL.
strsize decode_units(const char* p, const char* end, char16_t* out) {
  strsize n = 0;
  for (;;) {
    const utf8_decoded d = utf8_decode(p, end);
    if (d.length == 0) break;
    p += d.length;
    if (d.code_point >= 0x10000) {
      if (out) to_surrogates(d.code_point, out + n);
      n += 2;
    } else {
      if (out) out[n] = static_cast<char16_t>(d.code_point);
      ++n;
    }
  }
  return n;
}

// Cuts the range at the first NUL, because utf8_decode with an explicit end takes a NUL byte as an
// ordinary character. count must not be negative, as the cast to size_t would make it huge.
const char* bounded_end(const char* text, int count) {
  const void* nul = std::memchr(text, 0, static_cast<size_t>(count));
  return nul ? static_cast<const char*>(nul) : text + count;
}

}  // namespace

// ---- stepping ------------------------------------------------------------------------------

const char* utf8_next(const char* p) {
  const int n = utf8_sequence_length(p);
  return n <= 0 ? nullptr : p + n;
}

const char* utf8_prev(const char* start, const char* pos) {
  if (!start || !pos || pos <= start) return nullptr;
  const unsigned char before = at(pos, -1);
  if (before < 0x80) return pos - 1;
  // The lead byte of a sequence of length d stands d bytes back, with only continuation
  // bytes between it and pos.
  static constexpr unsigned char mask[7] = {0, 0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};
  static constexpr unsigned char lead[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  // After E2 82 AC, d = 2 finds 82, which is no two-byte lead, and d = 3 finds E2, whose top four
  // bits match, so the result is pos - 3. Comparing pos - d with start keeps the scan from reading
  // before the text.
  for (int d = 2; d <= 6 && pos - d >= start; ++d) {
    if ((at(pos, -d + 1) & 0xC0) != 0x80) break;
    if ((at(pos, -d) & mask[d]) == lead[d]) return pos - d;
  }
  // No lead of a fitting length was found, so the byte before pos counts as a character by itself
  // and stepping back still makes progress.
  return pos - 1;
}

const char* utf8_prev_char(const char* start, const char* pos, utf8_char& out) {
  const char* p = utf8_prev(start, pos);
  if (!p) {
    out.bytes[0] = 0;
    out.length = 255;
    return nullptr;
  }
  const auto n = static_cast<int>(pos - p);
  std::memcpy(out.bytes, p, static_cast<size_t>(n));
  out.bytes[n] = 0;
  out.length = static_cast<unsigned char>(n);
  return p;
}

const char* utf8_step_or_throw(const char* p, int& counter) {
  const int n = utf8_sequence_length(p);
  // A length of 0 passes: at the NUL neither position nor counter moves, so a loop over this
  // method must test for the end itself.
  if (n < 0) throw invalid_character(get_thread_app(), "invalid utf8 character");
  counter += n;
  return p + n;
}

const char* utf8_copy_char(char* destination, int& remaining, const char* source) {
  int n = 0;
  // Stepping comes first, so a cut character throws before destination or remaining changes. Up to
  // 6 bytes are then copied, without a terminator.
  const char* next = utf8_step_or_throw(source, n);
  std::memcpy(destination, source, static_cast<size_t>(n));
  remaining -= n;
  return next;
}

string utf8_char_at_offset(const char* start, const char* pos, int offset) {
  if (!pos) return string();
  for (; offset > 0; --offset) {
    // A step past the last character lands on the NUL, which the length test below turns into an
    // empty string; one step more gives null here.
    pos = utf8_next(pos);
    if (!pos) return string();
  }
  for (; offset < 0; ++offset) {
    pos = utf8_prev(start, pos);
    if (!pos) return string();
  }
  const int n = utf8_sequence_length(pos);
  return n <= 0 ? string() : string(pos, n);
}

string utf8_next_char(const char* start, const char* pos, int n) { return utf8_char_at_offset(start, pos, n + 1); }
string utf8_prev_char_at(const char* start, const char* pos, int n) { return utf8_char_at_offset(start, pos, 1 - n); }

int utf8_count(const char* text) { return utf8_count_n(text, -1); }

int utf8_count_n(const char* text, int limit) {
  if (!text) return -1;
  int count = 0;
  while (limit < 0 || count < limit) {
    const int n = utf8_sequence_length(text);
    if (n <= 0) break;
    text += n;
    ++count;
  }
  return count;
}

// ---- one code point ------------------------------------------------------------------------

utf8_decoded utf8_decode(const char* p, const char* end) {
  if (end ? p >= end : *p == 0) return {0, 0, false};
  const unsigned char b0 = at(p, 0);
  if (b0 < 0x80) return {b0, 1, true};
  int need;
  uint32 c;
  unsigned lo = 0x80, hi = 0xBF;  // range of the second byte
  if (in(b0, 0xC2, 0xDF)) {
    need = 1, c = b0 & 0x1F;
  } else if (in(b0, 0xE0, 0xEF)) {
    need = 2, c = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;       // shorter forms are overlong
    else if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (in(b0, 0xF0, 0xF4)) {
    need = 3, c = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    else if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return {0xFFFD, 1, false};
  }
  for (int k = 1; k <= need; ++k) {
    if (end && p + k >= end) return {0xFFFD, k, false};
    const unsigned char b = at(p, k);
    // Just the k bytes accepted so far are consumed, so the byte that broke the sequence is
    // decoded afresh. ED A0 80 fails at k = 1 and ends up as three U+FFFD; E2 82 before a NUL
    // gives one and leaves the NUL to end the input.
    if (k == 1 ? !in(b, lo, hi) : !in(b, 0x80, 0xBF)) return {0xFFFD, k, false};
    c = (c << 6) | (b & 0x3F);
  }
  return {c, need + 1, true};
}

int64 utf8_decode_unchecked(const char* p, int* used) {
  static constexpr int64 offsets[6] = {0, 0x3080, 0xE2080, 0x3C82080, 0xFA082080LL, 0x82082080LL};
  const unsigned char b0 = at(p, 0);
  const int n = b0 < 0xC0 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : b0 < 0xF8 ? 4 : b0 < 0xFC ? 5 : 6;
  int64 value = 0;
  for (int k = 0; k < n; ++k) {
    const unsigned char b = at(p, k);
    if (k > 0 && b == 0) {
      if (used) *used = k;
      return -1;
    }
    value += b;
    if (k + 1 < n) value <<= 6;
  }
  if (used) *used = n;
  // The marker bits are still in the sum, and the offset takes them out in one step: C3 A9 adds up
  // to 0x30C0 + 0xA9 = 0x3169, and less 0x3080 that is 0xE9.
  return value - offsets[n - 1];
}

int utf8_encode_code_point(char* out, uint32 c) {
  if (c > 0x10FFFF) return 0;
  if (is_high_surrogate(c) || is_low_surrogate(c)) c = 0xFFFD;
  return put(out, c);
}

int utf8_encode_code_point_multi(char* out, uint32 c) {
  if (c < 0x80) return 0;
  return utf8_encode_code_point(out, c);
}

bool is_valid_utf8(const char* text, strsize length) {
  if (!text) return false;
  const char* end = length < 0 ? nullptr : text + length;
  for (;;) {
    const utf8_decoded d = utf8_decode(text, end);
    // Reaching the end without a failure is success, so an empty text is valid. With a given
    // length, a NUL byte inside the range passes as a character.
    if (d.length == 0) return true;
    if (!d.valid) return false;
    text += d.length;
  }
}

// ---- UTF-16 -> UTF-8 -----------------------------------------------------------------------

strsize utf8_encode_units(char* out, const char16_t* units, strsize count) {
  if (!out) return 0;
  if (!units) {
    out[0] = 0;
    return 0;
  }
  const strsize n = count < 0 ? text_units(units) : count;
  const strsize bytes = encode_units(out, units, n, true);
  out[bytes] = 0;
  return bytes;
}

strsize utf8_encode_units_all(char* out, const char16_t* units, strsize count) {
  if (!out || !units) return 0;
  // NUL units are data here, so a negative count cannot mean "up to the NUL"; it is taken as 0 and
  // just the terminator is written.
  const strsize bytes = encode_units(out, units, count < 0 ? 0 : count, false);
  out[bytes] = 0;
  return bytes;
}

strsize utf8_encode_text(char* out, const char16_t* text) {
  // Unlike in utf8_encode_units, a null text leaves out untouched, without even a terminator.
  if (!out || !text) return 0;
  return utf8_encode_units(out, text, -1);
}

strsize utf8_length_of_units(const char16_t* units, strsize count) {
  if (!units) return -1;
  return encode_units(nullptr, units, count < 0 ? text_units(units) : count, true);
}

strsize utf8_length_of_text(const char16_t* text) {
  if (!text) return -1;
  return encode_units(nullptr, text, text_units(text), true);
}

// ---- UTF-8 -> UTF-16 -----------------------------------------------------------------------

strsize decode_utf8(const char* text, char16_t* out) {
  if (!out) return 0;
  const strsize n = text ? decode_units(text, nullptr, out) : 0;
  out[n] = 0;
  return n;
}

strsize decode_utf8_n(const char* text, char16_t* out, int count) {
  if (!out) return 0;
  const strsize n = text && count > 0 ? decode_units(text, bounded_end(text, count), out) : 0;
  out[n] = 0;
  return n;
}

strsize utf16_length_of_utf8(const char* text, strsize count) {
  if (!text) return 0;
  if (count < 0) return decode_units(text, nullptr, nullptr);
  return decode_units(text, bounded_end(text, count), nullptr);
}

// ---- code page 65001 -----------------------------------------------------------------------

strsize utf8_to_utf16_system(const char* text, strsize count, char16_t* out, strsize capacity) {
  if (!text || count == 0 || capacity < 0 || (capacity > 0 && !out)) return 0;
  // With count < 0 the NUL is part of the input.
  const char* end = count < 0 ? text + std::strlen(text) + 1 : text + count;
  strsize n = 0;
  const char* p = text;
  while (p < end) {
    const utf8_decoded d = utf8_decode(p, end);
    const int units = d.code_point >= 0x10000 ? 2 : 1;
    // utf8_decode reports the end at a NUL byte; inside the input a NUL is a character.
    const int length = d.length == 0 ? 1 : d.length;
    if (capacity > 0) {
      // Tested for the whole character before it is written, so a surrogate pair is not split at
      // the end of the buffer. Units written earlier stay there although the result is 0.
      if (n + units > capacity) return 0;
      if (units == 2)
        to_surrogates(d.code_point, out + n);
      else
        out[n] = static_cast<char16_t>(d.code_point);
    }
    n += units;
    p += length;
  }
  return n;
}

strsize utf16_to_utf8_system(const char16_t* text, strsize count, char* out, strsize capacity) {
  if (!text || count == 0 || capacity < 0 || (capacity > 0 && !out)) return 0;
  // The extra unit brings the NUL into the input. With an explicit count no terminator is added,
  // so the output ends in a NUL only if the input does.
  const strsize n = count < 0 ? text_units(text) + 1 : count;
  strsize bytes = 0;
  strsize i = 0;
  char buffer[4];
  while (i < n) {
    const unit_read r = read_units(text + i, n - i - 1);
    const int len = put(buffer, r.code_point);
    if (capacity > 0) {
      if (bytes + len > capacity) return 0;
      std::memcpy(out + bytes, buffer, static_cast<size_t>(len));
    }
    bytes += len;
    i += r.units;
  }
  return bytes;
}

}  // namespace str
