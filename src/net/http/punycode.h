// RFC 3492 Punycode of single labels, and domain names converted label by label between their
// Unicode form and the ASCII form with "xn--" labels (no name preparation, no normalisation).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "text/string.h"

namespace punycode {

// The Punycode form of the code points (lower-case letters); nothing when a code point is not a
// Unicode scalar value or the result would overflow.
std::optional<std::string> encode(std::u32string_view code_points);
// The code points of a Punycode text; nothing for a character outside the alphabet, a truncated
// or overflowing number, or a non-ASCII basic part.
std::optional<std::u32string> decode(std::string_view text);

// UTF-8 to code points and back; nothing for malformed UTF-8 (over-long forms, surrogates,
// values past U+10FFFF, truncated sequences).
std::optional<std::u32string> utf8_to_code_points(std::string_view text);
std::string code_points_to_utf8(std::u32string_view code_points);

}  // namespace punycode

// Each label with a non-ASCII character becomes "xn--" and its Punycode; ASCII labels stay. The
// empty string for malformed UTF-8 or for a label longer than 63 bytes once converted.
string idn_to_ascii(const char* text);
// Each label that starts with "xn--" (any case) is decoded; the result is UTF-8. The empty string
// when a label does not decode.
string idn_to_unicode(const char* text);
