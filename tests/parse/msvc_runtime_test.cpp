// The run-time behaviours kept as data: "%f" texts, _stricmp, strtoll, atol and sscanf "%x".
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "text/parse/msvc_runtime.h"

namespace {

// Checks the conversions of the msvc namespace against fixed expected values: doubles to "%f"
// text, comparison without regard to case, and text to integers and doubles. fixed() formats into
// a buffer of the documented capacity and compares the returned count with the length of the text,
// so the tests that format through it check the return value as well. The locale tests change the
// locale of the whole process, so they put the saved one back for the tests that run after them.
std::string fixed(double v, int precision = 6) {
  char b[msvc::fixed_text_capacity];
  const int n = msvc::print_fixed(b, sizeof b, v, precision);
  EXPECT_EQ(n, static_cast<int>(std::string(b).size()));
  return b;
}

TEST(msvc_runtime, fixed_text) {
  EXPECT_EQ(fixed(1.5), "1.500000");
  EXPECT_EQ(fixed(-0.0000004), "-0.000000");
  EXPECT_EQ(fixed(2.5, 0), "2");  // round half to even, as printf does
  EXPECT_EQ(fixed(static_cast<double>(0.1f)), "0.100000");
  EXPECT_EQ(fixed(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(fixed(-std::numeric_limits<double>::infinity()), "-inf");
  EXPECT_EQ(fixed(std::nan("")), "nan");
  // The largest finite value fits the documented capacity.
  const std::string max = fixed(-std::numeric_limits<double>::max());
  // One sign, 309 integer digits for about 1.8e308, and seven more for the point and six decimals
  // make 317 characters. The next check adds one for the terminating NUL.
  EXPECT_EQ(max.size(), 1u + 309u + 7u);
  EXPECT_LT(max.size() + 1, msvc::fixed_text_capacity);
  char small[8];
  // The text would be "10000000000.000000", 18 characters for an 8-byte buffer. The result is -1
  // and an empty string, not a number cut short.
  EXPECT_EQ(msvc::print_fixed(small, sizeof small, 1e10), -1);
  EXPECT_STREQ(small, "");
}

TEST(msvc_runtime, fixed_text_ignores_the_process_locale) {
  // The text setlocale returns may be overwritten by its next call, so it is copied before the
  // switch.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE locale installed";
  EXPECT_EQ(fixed(1234.5), "1234.500000");  // never "1234,500000"
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(msvc_runtime, conversions) {
  EXPECT_EQ(msvc::stricmp("Yes", "yES"), 0);
  EXPECT_LT(msvc::stricmp("a", "b"), 0);
  EXPECT_LT(msvc::stricmp("_", "A"), 0);  // compared after lower-casing: '_' < 'a'
  bool overflow = false;
  const char* end = nullptr;
  const char* t = " -0x1Fg";
  EXPECT_EQ(msvc::strtoi64(t, &end, 0, overflow), -31);
  // The blank, the minus, "0x", "1" and "F" are six characters; "g" is no hexadecimal digit and
  // stops the scan.
  EXPECT_EQ(end, t + 6);
  t = "0x";
  EXPECT_EQ(msvc::strtoi64(t, &end, 16, overflow), 0);
  EXPECT_EQ(end, t + 1);  // the 0 is converted, the x is not a prefix
  EXPECT_EQ(msvc::strtoi64("99999999999999999999", nullptr, 10, overflow), INT64_MAX);
  EXPECT_TRUE(overflow);
  EXPECT_EQ(msvc::atol(" 12ab"), 12);
  EXPECT_EQ(msvc::atol("-99999999999"), INT32_MIN);
  EXPECT_EQ(msvc::atoi("x1"), 0);
  uint32 v = 7;
  EXPECT_EQ(msvc::scan_hex("  1f", v), 1);
  EXPECT_EQ(v, 0x1Fu);
  EXPECT_EQ(msvc::scan_hex("0XAB", v), 1);
  EXPECT_EQ(v, 0xABu);
  // A fresh value shows that neither failure writes to v: 0 means that no digit matched, -1 that
  // the input ended before a conversion, as with sscanf.
  v = 7;
  EXPECT_EQ(msvc::scan_hex("zz", v), 0);
  EXPECT_EQ(msvc::scan_hex("  ", v), -1);
  EXPECT_EQ(v, 7u);
}

}  // namespace

TEST(Atof, ReadsTheLongestNumberLikeTheRunTime) {
  struct row { const char* text; double expected; } const rows[] = {
      {"1.5", 1.5}, {"  -2.25x", -2.25}, {"+3", 3.0}, {"1e3", 1000.0}, {"abc", 0.0}, {"", 0.0},
      {"+-1", 0.0}, {"1e-999", 0.0}, {".5", 0.5},
  };
  for (const auto& r : rows) EXPECT_EQ(msvc::atof(r.text), r.expected) << r.text;
  EXPECT_EQ(msvc::atof(nullptr), 0.0);
  EXPECT_TRUE(std::isinf(msvc::atof("1e999")) && msvc::atof("1e999") > 0);
  EXPECT_TRUE(std::isinf(msvc::atof("-1e999")) && msvc::atof("-1e999") < 0);
}

TEST(Atof, IgnoresTheProcessLocale) {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = previous == nullptr ? "C" : previous;
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE locale here";
  const double value = msvc::atof("1.5");
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(value, 1.5);
}
