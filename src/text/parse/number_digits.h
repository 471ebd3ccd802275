// Doubles to decimal digits and to their short general text, from the exact binary value: the
// digits of the MSVC run-time stand-ins (fcvt, gcvt) and of the framework's number texts.
#pragma once

#include <cstddef>

// Double to decimal digits. The digits are the exact decimal expansion of the double, rounded
// half up at the last position.
enum class digits_mode { significant, fixed };
constexpr std::size_t number_digits_buffer_size = 626;
constexpr std::size_t fcvt_buffer_size = 349;
constexpr std::size_t gcvt_text_buffer_size = 649;
constexpr std::size_t gcvt_buffer_size = 32;
constexpr int conversion_range_error = 22;

// Writes the digits (at most 625 and a terminator) into buffer, which holds
// number_digits_buffer_size characters; returns buffer. Infinities and NaN give "inf" and "nan".
const char* number_to_digits(double value, int count, digits_mode mode, int* decimal_position, int* negative,
                             char* buffer);
// Copies the digits into the destination; 22 (nothing copied) when they do not fit, else 0.
int number_to_digits_s(int count, int* decimal_position, int* negative, digits_mode mode, double value,
                       char* destination, std::size_t destination_size);
// Fixed mode into a destination of fcvt_buffer_size characters.
int fcvt_s(char* destination, double value, int count, int* decimal_position, int* negative);
// The general text of a double ("100", ".5", "1.e+20", "-2.25"); destination holds
// gcvt_text_buffer_size characters. Returns the length.
int gcvt_text(double value, int precision, char* destination);
// gcvt_text into a destination of destination_size characters; 22 (nothing copied) when it does
// not fit, else 0.
int gcvt_s(char* destination, int precision, double value, std::size_t destination_size = gcvt_buffer_size);
