// Doubles to decimal digits and to their short general text, from the exact binary value.
#include "text/parse/number_digits.h"

#include <cmath>
#include <cstring>

#include "object_model/types.h"

namespace {

// An unsigned integer of up to 40 32-bit words (1280 bits), enough for every finite double's
// integer part and for its fraction numerator times ten.
struct big {
  // Least significant word first. Words from n upwards are zero.
  uint32 w[40] = {};
  int n = 0;  // words in use; the top one is non-zero unless n == 0

  bool is_zero() const { return n == 0; }
  void trim() {
    while (n > 0 && w[n - 1] == 0) --n;
  }
  // this = value << shift
  void set_shifted(uint64 value, int shift) {
    std::memset(w, 0, sizeof w);
    const int word = shift / 32;
    const int bit = shift % 32;
    // A 64-bit value moved by at most 31 bits takes up to 95 bits, hence three words. The largest
    // double needs a shift of 971, which ends in word 32 of the 40.
    const unsigned __int128 v = static_cast<unsigned __int128>(value) << bit;
    for (int i = 0; i < 3; ++i) w[word + i] = static_cast<uint32>(v >> (32 * i));
    n = word + 3;
    trim();
  }
  // this /= divisor; returns the remainder
  uint32 divide_by(uint32 divisor) {
    uint64 rest = 0;
    // Long division from the top word down. rest is below divisor, so each quotient fits one word.
    for (int i = n - 1; i >= 0; --i) {
      const uint64 cur = (rest << 32) | w[i];
      w[i] = static_cast<uint32>(cur / divisor);
      rest = cur % divisor;
    }
    trim();
    return static_cast<uint32>(rest);
  }
  void multiply_by_10() {
    uint64 carry = 0;
    for (int i = 0; i < n; ++i) {
      const uint64 cur = static_cast<uint64>(w[i]) * 10 + carry;
      w[i] = static_cast<uint32>(cur);
      carry = cur >> 32;
    }
    // The smallest double has a fraction scaled by 2^1126; ten times that stays within 36 words,
    // so the append has room.
    if (carry != 0) w[n++] = static_cast<uint32>(carry);
  }
  // Removes and returns the bits at and above bit k (a value below 16 here).
  uint32 take_above(int k) {
    const int word = k / 32;
    const int bit = k % 32;
    uint32 top = 0;
    for (int i = n - 1; i >= word; --i) {
      const uint32 part = i == word ? w[i] >> bit : w[i];
      // Position of this word's bits in the result. For k = 52 the split falls at bit 20 of word
      // 1: its upper 12 bits land at 0 and word 2 lands at 12.
      const int at = (i - word) * 32 - (i == word ? 0 : bit);
      // The shift must stay below 32 to be defined. Parts further up are zero as long as the
      // result is small.
      if (part != 0 && at < 32) top |= part << at;
    }
    if (word < n) {
      w[word] &= bit == 0 ? 0u : ((1u << bit) - 1u);
      for (int i = word + 1; i < n; ++i) w[i] = 0;
    }
    trim();
    return top;
  }
};

// The exact decimal digits of a non-negative finite double: the integer digits first, then the
// fraction digits, then zeros for ever.
class digit_stream {
public:
  explicit digit_stream(double v) {
    int e = 0;
    const double m = std::frexp(v, &e);  // v = m × 2^e, 0.5 <= m < 1
    uint64 mantissa = 0;
    int exponent = 0;  // v = mantissa × 2^exponent
    if (v != 0) {
      // A double has 53 significant bits, so scaling by 2^53 gives an exact integer.
      mantissa = static_cast<uint64>(std::ldexp(m, 53));
      exponent = e - 53;
    }
    if (exponent >= 0) {
      m_integer.set_shifted(mantissa, exponent);
    } else {
      m_fraction_bits = -exponent;
      // Below 64 fraction bits the mantissa can hold both parts. For 2.5 there are 51 fraction
      // bits: the shift leaves 2 and the mask leaves 2^50, which is half of 2^51. From 64 bits on,
      // the integer part is 0.
      if (m_fraction_bits < 64) {
        m_integer.set_shifted(mantissa >> m_fraction_bits, 0);
        m_fraction.set_shifted(mantissa & ((uint64{1} << m_fraction_bits) - 1u), 0);
      } else {
        m_fraction.set_shifted(mantissa, 0);
      }
    }
    // Integer digits, least significant first, into the reversed store.
    big ip = m_integer;
    // Nine digits per division; the leading zeros of the last group are dropped.
    while (!ip.is_zero()) {
      uint32 group = ip.divide_by(1000000000u);
      // Lower groups must keep all nine digits. 1000000005 splits into 5, stored as a 5 and eight
      // zeros, and then 1, stored alone.
      const bool last = ip.is_zero();
      for (int i = 0; i < 9 && !(last && group == 0); ++i) {
        m_integer_digits[m_integer_count++] = static_cast<char>('0' + group % 10);
        group /= 10;
      }
    }
  }

  int integer_digit_count() const { return m_integer_count; }
  bool fraction_is_zero() const { return m_fraction.is_zero(); }

  // Skips the leading zeros of a fraction below 1 (the integer part must be 0); returns how many.
  int skip_leading_fraction_zeros() {
    int zeros = 0;
    if (m_fraction.is_zero()) return 0;
    for (;;) {
      // Works on a copy, so the fraction stays just before its first non-zero digit and next()
      // returns that digit. 0.03125 skips one zero and then yields 3.
      big probe = m_fraction;
      probe.multiply_by_10();
      if (probe.take_above(m_fraction_bits) != 0) return zeros;
      m_fraction = probe;
      ++zeros;
    }
  }

  char next() {
    if (m_taken < m_integer_count) return m_integer_digits[m_integer_count - 1 - m_taken++];
    if (m_fraction.is_zero()) return '0';
    m_fraction.multiply_by_10();
    // The fraction is below 2^m_fraction_bits, so ten times it has a single decimal digit above
    // that bit; the remainder stays for the next call.
    return static_cast<char>('0' + m_fraction.take_above(m_fraction_bits));
  }

private:
  big m_integer;
  big m_fraction;
  // The fraction's value is m_fraction / 2^m_fraction_bits.
  int m_fraction_bits = 0;
  // The largest finite double has 309 integer digits.
  char m_integer_digits[320] = {};
  int m_integer_count = 0;
  int m_taken = 0;
};

}  // namespace

// The digits read as 0.DDD times 10^position: 2.5 gives "25" with position 1, and 0.03125 gives
// "3125" with position -1. The sign is reported apart from the digits.
const char* number_to_digits(double value, int count, digits_mode mode, int* decimal_position, int* negative,
                             char* buffer) {
  constexpr int capacity = static_cast<int>(number_digits_buffer_size) - 1;  // 625 digits
  if (count < 0) count = 0;
  if (count > 624) count = 624;
  int neg = 0;
  if (value < 0) {
    neg = 1;
    value = -value;
  }
  if (negative != nullptr) *negative = neg;
  int position = 0;
  if (!std::isfinite(value)) {
    if (decimal_position != nullptr) *decimal_position = 0;
    std::strcpy(buffer, std::isnan(value) ? "nan" : "inf");
    return buffer;
  }
  digit_stream digits(value);
  if (digits.integer_digit_count() > 0)
    position = digits.integer_digit_count();
  else
    position = -digits.skip_leading_fraction_zeros();

  // Index of the first digit not kept. Fixed mode counts digits after the point, so the integer
  // digits are added: 1234.5 with count 2 keeps 6.
  const int last = mode == digits_mode::significant ? count : count + position;
  // The value is below a tenth of the last kept place and rounds to nothing. 0.0003125 with count
  // 2 has position -3, so last is -1.
  if (last < 0) {
    buffer[0] = '\0';
    if (decimal_position != nullptr) *decimal_position = position;
    return buffer;
  }
  // Reached in fixed mode with a large count and a large value. The buffer is filled with plain
  // digits, without rounding.
  if (last >= capacity) {
    for (int i = 0; i < capacity; ++i) buffer[i] = digits.next();
    buffer[capacity] = '\0';
    if (decimal_position != nullptr) *decimal_position = position;
    return buffer;
  }
  for (int i = 0; i <= last; ++i) buffer[i] = digits.next();
  // Round half up at the last position, carrying leftwards.
  int length = last;
  // Adding 5 pushes a digit of 5 or more past '9', which starts the carry. 2.75 to two significant
  // digits goes from "275" to "28".
  buffer[last] = static_cast<char>(buffer[last] + 5);
  int i = last;
  while (i > 0 && buffer[i] > '9') {
    buffer[i] = '0';
    --i;
    ++buffer[i];
  }
  // The carry ran out of the first digit. 9.75 to one significant digit becomes "1" with position
  // 2; fixed mode with count 0 keeps one digit more and gives "10".
  if (buffer[0] > '9') {
    buffer[0] = '1';
    for (int j = 1; j <= last; ++j) buffer[j] = '0';
    ++position;
    if (mode == digits_mode::fixed) ++length;
  }
  // Cuts off the extra digit that was generated for rounding.
  buffer[length] = '\0';
  if (decimal_position != nullptr) *decimal_position = position;
  return buffer;
}

int number_to_digits_s(int count, int* decimal_position, int* negative, digits_mode mode, double value,
                       char* destination, std::size_t destination_size) {
  // The digits go to a scratch buffer first, so a failure leaves the destination and both outputs
  // untouched.
  char work[number_digits_buffer_size];
  int position = 0;
  int neg = 0;
  number_to_digits(value, count, mode, &position, &neg, work);
  const std::size_t size = std::strlen(work) + 1;
  if (destination == nullptr || size > destination_size) return conversion_range_error;
  std::memcpy(destination, work, size);
  if (decimal_position != nullptr) *decimal_position = position;
  if (negative != nullptr) *negative = neg;
  return 0;
}

int fcvt_s(char* destination, double value, int count, int* decimal_position, int* negative) {
  return number_to_digits_s(count, decimal_position, negative, digits_mode::fixed, value, destination,
                            fcvt_buffer_size);
}

int gcvt_text(double value, int precision, char* destination) {
  char out[gcvt_text_buffer_size];
  int o = 0;
  if (std::isnan(value)) {
    std::strcpy(destination, "nan");
    return 3;
  }
  if (std::isinf(value)) {
    std::strcpy(destination, value < 0 ? "-inf" : "inf");
    return value < 0 ? 4 : 3;
  }
  char digits[number_digits_buffer_size];
  int p = 0;
  int neg = 0;
  number_to_digits(value, precision, digits_mode::significant, &p, &neg, digits);
  if (neg) out[o++] = '-';
  int n = static_cast<int>(std::strlen(digits));
  while (n > 1 && digits[n - 1] == '0') --n;
  if (n == 0) {
    // No digits asked for: the value shows as zero.
    digits[0] = '0';
    n = 1;
    p = 0;
  }
  // The exponent form is used below 0.0001 or when more than four zeros would have to be appended:
  // 10000 stays "10000", but 100000 becomes "1.e+05".
  if (p < -3 || (p >= 0 && p - n > 4)) {
    out[o++] = digits[0];
    out[o++] = '.';
    for (int i = 1; i < n; ++i) out[o++] = digits[i];
    out[o++] = 'e';
    int exp = p - 1;
    out[o++] = exp < 0 ? '-' : '+';
    if (exp < 0) exp = -exp;
    char rev[8];
    int r = 0;
    do {
      rev[r++] = static_cast<char>('0' + exp % 10);
      exp /= 10;
    } while (exp != 0);
    // The exponent has at least two digits.
    if (r < 2) rev[r++] = '0';
    while (r > 0) out[o++] = rev[--r];
  } else {
    if (p <= 0) {
      // Zero itself has no leading point and prints as "0".
      if (digits[0] != '0') out[o++] = '.';
      for (int i = 0; i < -p; ++i) out[o++] = '0';
    }
    for (int i = 0; i < n; ++i) {
      out[o++] = digits[i];
      if (i + 1 == p) out[o++] = '.';
    }
    if (n < p) {
      for (int i = 0; i < p - n; ++i) out[o++] = '0';
      out[o++] = '.';
    }
  }
  // Whole numbers end in a point here and lose it. In the exponent form the point is followed by
  // more text and stays.
  if (o > 0 && out[o - 1] == '.') --o;
  out[o] = '\0';
  std::memcpy(destination, out, static_cast<std::size_t>(o) + 1);
  return o;
}

int gcvt_s(char* destination, int precision, double value, std::size_t destination_size) {
  char text[gcvt_text_buffer_size];
  const int length = gcvt_text(value, precision, text);
  if (destination == nullptr || static_cast<std::size_t>(length) + 1 > destination_size) return conversion_range_error;
  std::memcpy(destination, text, static_cast<std::size_t>(length) + 1);
  return 0;
}
