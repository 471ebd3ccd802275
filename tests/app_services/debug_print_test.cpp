// Debug output formats numbers the same in every process locale.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "object_model/exception/debug_print.h"
#include "platform/debug/debug.h"

namespace {

TEST(DebugPrint, NumbersUseThePointUnderACommaDecimalLocale) {
  // The name is copied because later setlocale calls may overwrite the text behind the returned
  // pointer.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  const char* comma_locale = nullptr;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
    if (std::setlocale(LC_NUMERIC, name) != nullptr) {
      comma_locale = name;
      break;
    }
  }
  if (comma_locale == nullptr) GTEST_SKIP() << "no comma-decimal locale is installed";
  std::string text;
  {
    platform::debug_recorder recorder;
    // These values are exact in binary, so only the decimal sign could differ: under the comma
    // locale an unprotected format would give "1,25|0,5|2,000000e+00".
    debug_print("%.2f|%g|%e", 1.25, 0.5, 2.0);
    text = recorder.text();
  }
  std::setlocale(LC_ALL, before.c_str());
  EXPECT_EQ(text, "1.25|0.5|2.000000e+00");
}

}  // namespace
