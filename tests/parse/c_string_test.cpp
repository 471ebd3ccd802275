// Searches, tests and in-place changes on NUL-terminated texts; the bounded formatted print.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "text/parse/c_string.h"
#include "text/parse/msvc_runtime.h"

namespace {

// Checks the C string helpers mostly by comparing returned pointers with offsets into the same
// text, so a hit is proved by its position and a miss by null. The tests that change text work on
// writable arrays, because the helpers write into the caller's memory. The print tests compare
// both the text and the returned count, which leaves out the terminator, and use filled buffers to
// show where writing stops.
TEST(c_string, searches) {
  const char* t = "Hello World";
  EXPECT_EQ(str::find_c(t, "World"), t + 6);
  EXPECT_EQ(str::find_c(t, ""), t);
  // An empty needle is found at the start of a text that has characters, but an empty text gives
  // null even for an empty needle.
  EXPECT_EQ(str::find_c("", ""), nullptr);
  EXPECT_EQ(str::find_c(nullptr, "a"), nullptr);
  EXPECT_EQ(str::find_c(t, "Worlds"), nullptr);
  EXPECT_EQ(str::find_c_ci(t, "wORLD"), t + 6);
  EXPECT_EQ(str::find_n(t, 5, "World", 5), nullptr);  // outside the given length
  EXPECT_EQ(str::find_n(t, 11, "World", 5), t + 6);
  EXPECT_EQ(str::find_n("ab", 2, "abc", 3), nullptr);  // needle longer than the text
  EXPECT_EQ(str::find_n(t, 11, "x", 0), t);
  // A null needle acts like an empty one and gives the start, whatever its count says; a null text
  // gives null.
  EXPECT_EQ(str::find_n(t, 11, nullptr, 3), t);
  EXPECT_EQ(str::find_n(nullptr, 3, "a", 1), nullptr);
  EXPECT_EQ(str::find_any(t, "xyzW"), t + 6);
  EXPECT_EQ(str::find_any(t, "xyz"), nullptr);
  EXPECT_EQ(str::find_char(t, 'o'), t + 4);
  EXPECT_EQ(str::find_char(t, 'q'), nullptr);
  EXPECT_EQ(str::find_char(nullptr, 'q'), nullptr);
  EXPECT_EQ(str::find_last_char(t, 'o'), t + 7);
  EXPECT_EQ(str::find_last_char("", 'o'), nullptr);
  EXPECT_EQ(str::after_prefix(t, "Hel"), t + 3);
  EXPECT_EQ(str::after_prefix(t, "World"), nullptr);
  EXPECT_EQ(str::after_prefix(t, nullptr), t);
}

TEST(c_string, cut_at_splits_in_place) {
  char text[] = "key=value";
  // The separator is overwritten with a NUL and the result points into the same array, so rest is
  // valid only as long as text. The later search for '#' sees just "key".
  char* rest = str::cut_at(text, '=');
  EXPECT_STREQ(text, "key");
  EXPECT_STREQ(rest, "value");
  EXPECT_EQ(str::cut_at(text, '#'), nullptr);
}

TEST(c_string, tests) {
  EXPECT_TRUE(str::ends_with_c("file.txt", ".txt"));
  EXPECT_FALSE(str::ends_with_c("file.txt", ".TXT"));
  EXPECT_TRUE(str::ends_with_c_ci("file.txt", ".TXT"));
  EXPECT_FALSE(str::ends_with_c("txt", "a.txt"));
  EXPECT_FALSE(str::ends_with_c("txt", nullptr));
  EXPECT_TRUE(str::is_zero_text("0"));
  EXPECT_FALSE(str::is_zero_text("00"));
  EXPECT_FALSE(str::is_zero_text(nullptr));
  // Reaching the end of the shorter text counts as equal here, where strncmp would give a negative
  // result.
  EXPECT_EQ(str::compare_prefix("abc", "abcdef", 6), 0);
  EXPECT_EQ(str::compare_prefix("abd", "abc", 3), 1);
  // As signed bytes 0x80 is -128 and sorts below 0x7f, which is 127; an unsigned comparison would
  // turn the order round.
  EXPECT_LT(str::compare_prefix("a\x80", "a\x7f", 2), 0);  // signed bytes
  EXPECT_EQ(str::compare_prefix(nullptr, "a", 1), -1);
  EXPECT_EQ(str::compare_prefix("a", nullptr, 1), 1);
  EXPECT_EQ(str::compare_prefix("x", "y", 0), 0);
}

TEST(c_string, in_place_changes) {
  char t[] = "Ab-z\xc3\xa9";
  // Only the ASCII letters change; the two bytes of the accented letter must come through both
  // calls untouched.
  EXPECT_STREQ(str::make_upper(t), "AB-Z\xc3\xa9");
  EXPECT_STREQ(str::make_lower(t), "ab-z\xc3\xa9");
  char r[] = "abcd";
  EXPECT_STREQ(str::reverse(r), "dcba");
  char16_t* copy = str::wide_dup(u"wide");
  EXPECT_EQ(std::u16string(copy), u"wide");
  // The copy belongs to the caller and is released with free, not delete.
  std::free(copy);
}

int print_n(char* buffer, strsize length, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = str::vprint_to_n(buffer, length, format, args);
  va_end(args);
  return n;
}

TEST(formatted_print, specifiers) {
  char b[1100];
  auto text = [&](int n) {
    // The print has already filled b when this body runs, because its result is the argument n.
    EXPECT_EQ(n, static_cast<int>(std::string(b).size()));
    return std::string(b);
  };
  EXPECT_EQ(text(str::print_to(b, "%d|%5d|%-5d|%05d|%i", -42, 7, 7, 7, 3)), "-42|    7|7    |00007|3");
  EXPECT_EQ(text(str::print_to(b, "%u %x %X %#x %.3d", 4000000000u, 255, 255, 255, 5)), "4000000000 ff FF 0xff 005");
  EXPECT_EQ(text(str::print_to(b, "%s|%.2s|%6s|%-4s|%c|%%", "abc", "abc", "abc", "ab", 'z')), "abc|ab|   abc|ab  |z|%");
  EXPECT_EQ(text(str::print_to(b, "%S|%ls", u"w\u00e9", u"x")), "w\xc3\xa9|x");
  EXPECT_EQ(text(str::print_to(b, "%I64d %I64u", -5000000000LL, 18446744073709551615ULL)),
            "-5000000000 18446744073709551615");
  // The h size keeps the low 16 bits: 65535 is 0xFFFF, which reads as -1 when signed.
  EXPECT_EQ(text(str::print_to(b, "%hd %s", 65535, static_cast<const char*>(nullptr))), "-1 (null)");
  // no floating point in this print: the type letter is copied
  EXPECT_EQ(text(str::print_to(b, "%f")), "f");
  char16_t w[64];
  // In the wide form %s takes wide text and %S narrow text, the reverse of the narrow form. The
  // two UTF-8 bytes become one unit, hence 6.
  EXPECT_EQ(str::print_to(w, u"%s=%S %d", u"k", "v\xc3\xa9", 3), 6);
  EXPECT_EQ(std::u16string(w), u"k=v\u00e9 3");
}

TEST(formatted_print, never_writes_past_its_limit) {
  // The forms without a length stop at 1024 characters, terminator included.
  std::string big(3000, 'x');
  char b[1100];
  // The filler makes a stray write visible: 1023 characters and the NUL take indexes 0 to 1023, so
  // index 1024 must still hold '#'.
  std::fill(std::begin(b), std::end(b), '#');
  EXPECT_EQ(str::print_to(b, "%s", big.c_str()), 1023);
  EXPECT_EQ(b[1023], 0);
  EXPECT_EQ(b[1024], '#');
  // Width beyond the limit is cut the same way.
  EXPECT_EQ(str::print_to(b, "%5000d", 1), 1023);
  char small[8] = "#######";
  EXPECT_EQ(print_n(small, 4, "%s", "abcdef"), 3);
  EXPECT_STREQ(small, "abc");
  EXPECT_EQ(small[4], '#');
  EXPECT_EQ(print_n(small, 0, "%s", "abcdef"), 0);
}

}  // namespace
