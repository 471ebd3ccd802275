// Punycode after RFC 3492 section 6, on 32-bit code points with overflow checks.
#include "net/http/punycode.h"

#include <cstdint>

#include "text/unicode/utf32.h"

namespace punycode {

namespace {

// The digit alphabet and the bias rule that encode and decode share. Both must start from the same
// n and bias and call adapt at the same points, since the bias is not written in the text and each
// side has to recompute it.
constexpr std::uint32_t puny_base = 36;
constexpr std::uint32_t puny_tmin = 1;
constexpr std::uint32_t puny_tmax = 26;
constexpr std::uint32_t puny_skew = 38;
constexpr std::uint32_t puny_damp = 700;
constexpr std::uint32_t puny_initial_bias = 72;
constexpr std::uint32_t puny_initial_n = 0x80;
constexpr std::uint32_t puny_max = 0xFFFFFFFFu;

// Gives the bias for the next number from the size of the last one. The first delta is damped
// harder because it also spans the jump from 0x80 to the first code point. For delta 745, 6 points
// and first set: 745 / 700 = 1, 1 + 1 / 6 = 1, then 36 * 1 / 39 = 0, so the bias becomes 0.
std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first) {
  delta = first ? delta / puny_damp : delta / 2;
  delta += delta / points;
  std::uint32_t k = 0;
  while (delta > ((puny_base - puny_tmin) * puny_tmax) / 2) {
    delta /= puny_base - puny_tmin;
    k += puny_base;
  }
  return k + (puny_base - puny_tmin + 1) * delta / (delta + puny_skew);
}

char encode_digit(std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

// Accepts both letter cases, while encode_digit writes lower case; -1 marks a character that is no
// digit.
int decode_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0' + 26;
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  return -1;
}

bool is_scalar(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Smallest digit value that still means "more digits follow" at position k, kept between 1 and 26.
// With bias 72 it is 1 at k 36 and 72, and 26 at k 108. Both loops end a number at the first digit
// below it.
std::uint32_t threshold(std::uint32_t k, std::uint32_t bias) {
  if (k <= bias) return puny_tmin;
  if (k >= bias + puny_tmax) return puny_tmax;
  return k - bias;
}

}  // namespace

std::optional<std::string> encode(std::u32string_view input) {
  std::string out;
  for (const char32_t c : input) {
    if (!is_scalar(c)) return std::nullopt;
    if (c < 0x80) out += static_cast<char>(c);
  }
  const std::uint32_t basic = static_cast<std::uint32_t>(out.size());
  std::uint32_t handled = basic;
  // The separator is written just when there are basic characters; decode splits at the last "-",
  // so hyphens among those characters survive.
  if (basic > 0) out += '-';
  std::uint32_t n = puny_initial_n;
  std::uint32_t delta = 0;
  std::uint32_t bias = puny_initial_bias;
  const std::size_t total = input.size();
  while (handled < total) {
    // Finds the smallest code point not yet written. One exists while handled < total, and
    // puny_max is above any scalar value, so it gets replaced.
    std::uint32_t m = puny_max;
    for (const char32_t c : input)
      if (c >= n && c < m) m = c;
    // Tested by division before the product is formed, so neither the product nor the sum can
    // wrap.
    if (m - n > (puny_max - delta) / (handled + 1)) return std::nullopt;
    delta += (m - n) * (handled + 1);
    n = m;
    for (const char32_t c : input) {
      // Each smaller code point is one more insertion position to skip; a delta that wraps to 0
      // fails the call.
      if (c < n && ++delta == 0) return std::nullopt;
      if (c == n) {
        // Writes delta as a variable-length number, low digit first. For "bücher", delta is 124 *
        // 6 + 1 = 745, which gives digits 10, 21 and 0, so the label ends as "bcher-kva".
        std::uint32_t q = delta;
        for (std::uint32_t k = puny_base;; k += puny_base) {
          const std::uint32_t t = threshold(k, bias);
          if (q < t) break;
          out += encode_digit(t + (q - t) % (puny_base - t));
          q = (q - t) / (puny_base - t);
        }
        out += encode_digit(q);
        bias = adapt(delta, handled + 1, handled == basic);
        delta = 0;
        ++handled;
      }
    }
    // The pass is over, so the state moves to the first position of the next code point value.
    ++delta;
    ++n;
  }
  return out;
}

std::optional<std::u32string> decode(std::string_view input) {
  std::u32string out;
  const std::size_t dash = input.rfind('-');
  std::size_t in = 0;
  if (dash != std::string_view::npos) {
    for (std::size_t i = 0; i < dash; ++i) {
      const auto c = static_cast<unsigned char>(input[i]);
      if (c >= 0x80) return std::nullopt;
      out += static_cast<char32_t>(c);
    }
    in = dash + 1;
  }
  std::uint32_t n = puny_initial_n;
  std::uint32_t i = 0;
  std::uint32_t bias = puny_initial_bias;
  while (in < input.size()) {
    const std::uint32_t old_i = i;
    // w is the weight of the current digit. Reading "kva" after "bcher" gives 10 + 21 * 35 + 0 =
    // 745.
    std::uint32_t w = 1;
    for (std::uint32_t k = puny_base;; k += puny_base) {
      if (in >= input.size()) return std::nullopt;
      const int digit = decode_digit(input[in++]);
      if (digit < 0) return std::nullopt;
      const auto d = static_cast<std::uint32_t>(digit);
      if (d > (puny_max - i) / w) return std::nullopt;
      i += d * w;
      const std::uint32_t t = threshold(k, bias);
      if (d < t) break;
      if (w > puny_max / (puny_base - t)) return std::nullopt;
      w *= puny_base - t;
    }
    const auto count = static_cast<std::uint32_t>(out.size() + 1);
    // old_i is 0 just for the first number, because i is raised after each insertion; this matches
    // the handled == basic test in encode.
    bias = adapt(i - old_i, count, old_i == 0);
    if (i / count > puny_max - n) return std::nullopt;
    // i counts through all positions of all code points, so the quotient advances n and the
    // remainder is the place: 745 / 6 = 124 gives 252, and 745 % 6 = 1 puts it after the "b".
    n += i / count;
    i %= count;
    if (!is_scalar(n) || n < 0x80) return std::nullopt;
    out.insert(out.begin() + i, static_cast<char32_t>(n));
    ++i;
  }
  return out;
}

std::optional<std::u32string> utf8_to_code_points(std::string_view text) {
  std::u32string out;
  std::size_t p = 0;
  while (p < text.size()) {
    const auto lead = static_cast<unsigned char>(text[p]);
    int extra = 0;
    char32_t c = 0;
    // Lowest value that needs this many bytes; a smaller result is an over-long form, such as C0
    // AF for 0x2F.
    char32_t least = 0;
    if (lead < 0x80) {
      c = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1, c = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, c = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, c = lead & 0x07, least = 0x10000;
    } else {
      return std::nullopt;
    }
    // Must come before the loop below, which reads the continuation bytes without a bounds check
    // of its own.
    if (p + static_cast<std::size_t>(extra) >= text.size() && extra > 0) return std::nullopt;
    for (int k = 1; k <= extra; ++k) {
      const auto b = static_cast<unsigned char>(text[p + static_cast<std::size_t>(k)]);
      if ((b & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (b & 0x3F);
    }
    if ((extra > 0 && c < least) || !is_scalar(c)) return std::nullopt;
    out += c;
    p += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

std::string code_points_to_utf8(std::u32string_view code_points) {
  std::string out;
  for (const char32_t c : code_points) {
    if (c == 0) {  // the framework's text would end there
      out += '\0';
      continue;
    }
    const uint32 value = c;
    const string one = str::from_code_point_at(&value);
    out.append(one.view());
  }
  return out;
}

}  // namespace punycode

namespace {

constexpr std::size_t idn_longest_label = 63;

bool has_ace_prefix(std::string_view label) {
  return label.size() >= 4 && (label[0] == 'x' || label[0] == 'X') && (label[1] == 'n' || label[1] == 'N') &&
         label[2] == '-' && label[3] == '-';
}

// Applies the conversion to each "."-separated label; an empty optional from it rejects the name.
template <typename Convert>
string idn_each_label(const char* text, Convert convert) {
  if (text == nullptr) return string();
  const std::string_view name(text);
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = name.find('.', start);
    const std::string_view label = name.substr(start, dot == std::string_view::npos ? dot : dot - start);
    const std::optional<std::string> converted = convert(label);
    if (!converted) return string();
    out += *converted;
    // The test follows the conversion, so the text after the last dot is converted too; "a."
    // passes an empty last label and keeps its dot.
    if (dot == std::string_view::npos) break;
    out += '.';
    start = dot + 1;
  }
  return string(out);
}

}  // namespace

string idn_to_ascii(const char* text) {
  return idn_each_label(text, [](std::string_view label) -> std::optional<std::string> {
    const auto points = punycode::utf8_to_code_points(label);
    if (!points) return std::nullopt;
    bool ascii = true;
    for (const char32_t c : *points) ascii = ascii && c < 0x80;
    std::string out;
    if (ascii) {
      out = label;
    } else {
      const auto encoded = punycode::encode(*points);
      if (!encoded) return std::nullopt;
      out = "xn--" + *encoded;
    }
    // Checked after the prefix is added, so "xn--" counts towards the limit, and plain ASCII
    // labels are held to it as well.
    if (out.size() > idn_longest_label) return std::nullopt;
    return out;
  });
}

string idn_to_unicode(const char* text) {
  return idn_each_label(text, [](std::string_view label) -> std::optional<std::string> {
    if (!has_ace_prefix(label)) {
      // The label is parsed just to reject malformed UTF-8; its bytes are then returned unchanged.
      if (!punycode::utf8_to_code_points(label)) return std::nullopt;
      return std::string(label);
    }
    if (label.size() > idn_longest_label) return std::nullopt;
    const auto points = punycode::decode(label.substr(4));
    if (!points) return std::nullopt;
    return punycode::code_points_to_utf8(*points);
  });
}
