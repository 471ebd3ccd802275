// Texts of values: truth of a text, decimal, signed, "%f" and hexadecimal texts, zero
// padding, the default 64-bit integer format and the backslash-escape test. Number texts never
// depend on the process locale.
#pragma once

#include <string_view>

#include "object_model/types.h"

namespace str {

bool to_bool(string text);

string from(int value);
string from(uint32 value);
string from(int64 value);
string from(const uint64& value);
string from(const double& value);
string from(const float& value);
// long long literals (1LL, 1ULL) are other types than int64 / uint64 on Linux.
string from(long long value);
string from(unsigned long long value);
// "+7", "-7", "0"; "+1.500000", "-1.500000", "0.0" (also for NaN).
string signed_text(int value);
string signed_text(double value);
string zero_pad(const string& text, strsize width);

inline constexpr const char* int64_format = "%lli";

// Two digits a byte, in byte order, upper or lower case; the empty text for no bytes.
string hex_text(const void* bytes, strsize size, bool upper);
string hex_text(std::string_view bytes, bool upper);
string to_hex(uint32 value);
string to_lower_hex(uint32 value);
string to_hex(uint64 value);
string to_lower_hex(uint64 value);
string to_hex(unsigned long long value);
string to_lower_hex(unsigned long long value);
// Index (31..0) of the highest set bit; -1 for 0.
int highest_bit(uint32 value);

// True when the byte at index is preceded by an odd number of consecutive backslashes.
bool is_escaped(const char* text, strsize index);

}  // namespace str
