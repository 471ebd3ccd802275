// The type-checked formatter: the argument's type decides the printer; mismatches raise.
#include "text/string_format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "object_model/exception/exception.h"

namespace {

// The length is passed along, so a zero character inside the text would be kept and compared too.
std::string s(const string& text) { return std::string(text.c_str(), text.get_length()); }

// The message a formatting failure carries, or "" when the call succeeded.
template <class... Args>
std::string failure_of(const char* text, const Args&... args) {
  // Only the formatter's own exception is turned into text; anything else escapes and fails the
  // test that called.
  try {
    format(text, args...);
  } catch (simple_exception& e) {
    const std::string message = s(e.get_message());
    // The message ends with the formatter's own text, after the captured call stack.
    const auto last = message.find_last_of('\n', message.size() > 1 ? message.size() - 2 : 0);
    std::string tail = last == std::string::npos ? message : message.substr(last + 1);
    while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r')) tail.pop_back();
    return tail;
  }
  return "";
}

}  // namespace

TEST(StringFormat, IntegersByTypeAndFlags) {
  EXPECT_EQ(s(format("%d%%", 5)), "5%");
  EXPECT_EQ(s(format("%05d", 42)), "00042");
  EXPECT_EQ(s(format("%5d", 42)), "   42");
  // The sign counts towards the width and stands before the zeros: a minus and four digits fill
  // the five places.
  EXPECT_EQ(s(format("%05d", -42)), "-0042");
  EXPECT_EQ(s(format("%x", 255)), "ff");
  EXPECT_EQ(s(format("%X", 255)), "FF");
  // A negative int prints as its 32 bits, hence eight digits, while the int64 further down keeps
  // its full width with no size prefix in the format.
  EXPECT_EQ(s(format("%x", -1)), "ffffffff");
  EXPECT_EQ(s(format("%08X", 0xBEEFu)), "0000BEEF");
  EXPECT_EQ(s(format("%u", 4000000000u)), "4000000000");
  EXPECT_EQ(s(format("%I64d", int64{-9000000000})), "-9000000000");
  // "I64" is read as a size prefix and "d" ends the specifier, so the "n" behind it is ordinary
  // text.
  EXPECT_EQ(s(format("%I64dn", int64{7})), "7n");
  EXPECT_EQ(s(format("%x", int64{0x1234567890ab})), "1234567890ab");
  EXPECT_EQ(s(format("%d", static_cast<unsigned short>(65535))), "65535");
  EXPECT_EQ(s(format("%03d", static_cast<short>(7))), "007");
}

TEST(StringFormat, TheArgumentTypeDecidesNotTheLetter) {
  // The letter does not choose how the bytes are read, so a number under %s is printed as a number
  // and is never followed as a pointer.
  EXPECT_EQ(s(format("%s", 12)), "12");
  EXPECT_EQ(s(format("%d", "text")), "text");
  EXPECT_EQ(s(format("%s-%s", string("a"), "b")), "a-b");
  // A null text prints as nothing, so callers need not test for it first.
  EXPECT_EQ(s(format("[%s]", static_cast<const char*>(nullptr))), "[]");
}

TEST(StringFormat, Characters) {
  EXPECT_EQ(s(format("%c", 'A')), "A");
  // A plain char in hexadecimal gets two digits, "0a", while an unsigned char prints like a
  // number, so 0x0F is a single "f".
  EXPECT_EQ(s(format("%x", '\n')), "0a");
  // Where char is signed this value is negative; it must still print as its own two digits and not
  // be widened to "FFFFFFAB".
  EXPECT_EQ(s(format("%X", static_cast<char>(0xAB))), "AB");
  EXPECT_EQ(s(format("%x", static_cast<unsigned char>(0x0F))), "f");
  EXPECT_EQ(s(format("%c", static_cast<unsigned char>('z'))), "z");
}

TEST(StringFormat, Doubles) {
  struct row { const char* format; double value; const char* expected; } const rows[] = {
      {"%f", 2.5, "2.5"},     {"%.2f", 2.5, "2.50"}, {"%f", 0.0, "0.0"},   {"%.0f", -3.0, "-3"},
      {"%+f", 7.0, "+7"},     {"%f", -0.125, "-0.125"}, {"%.3f", 0.05, "0.050"}, {"%f", 1234567.0, "1234567"},
      {"%.1f", 0.04, "0.0"},  {"%f", 1e20, "1e+20"},
  };
  // Without a precision a double gets as many digits as it needs: 2.5 stays "2.5", 7.0 loses its
  // fraction, but zero prints as "0.0". With a precision the number of decimals is fixed, so 0.04
  // at one place becomes "0.0".
  for (const auto& r : rows) EXPECT_EQ(s(format(r.format, r.value)), r.expected) << r.format << " " << r.value;
  // A float takes a different path from a double and gets six decimals when no precision is given.
  EXPECT_EQ(s(format("%f", 2.5f)), "2.500000");
}

TEST(StringFormat, NumbersIgnoreTheProcessLocale) {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // Copied at once, because a later setlocale call may overwrite the text its pointer leads to.
  const std::string saved = previous == nullptr ? "C" : previous;
  // A German locale writes a decimal comma, which would show up in the results below. If it is not
  // installed the call changes nothing, so skipping here leaves no locale to restore.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE locale here";
  EXPECT_EQ(s(format("%.2f", 2.5)), "2.50");
  EXPECT_EQ(s(format("%f", 2.5f)), "2.500000");
  // The locale belongs to the whole process, so it is put back for the tests that run afterwards.
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(StringFormat, MismatchesRaiseTheirTexts) {
  // Too many arguments are an error just as too few are. "%%" uses up no argument, so even one
  // argument beside it is too many.
  EXPECT_EQ(failure_of("%d", 1, 2), "extra arguments provided to format");
  EXPECT_EQ(failure_of("%d %d", 1), "invalid format string: missing arguments");
  EXPECT_EQ(failure_of("%*d", 1), "width should plain int32_t");
  EXPECT_EQ(failure_of("%.*d", "x"), "width should plain int32_t");
  EXPECT_EQ(failure_of("%q", 1), "unfineshed format specifier");
  // The "ll" prefix is not accepted; 64-bit numbers are written with "I64" or without a prefix.
  EXPECT_EQ(failure_of("%lld", 1), "unfineshed format specifier");
  EXPECT_EQ(failure_of("abc%", 1), "unfineshed argument specifier");
  EXPECT_EQ(failure_of("%%", 1), "extra arguments provided to format");
  EXPECT_EQ(failure_of("%s-%s", "a", "b", "c"), "extra arguments provided to format");
  EXPECT_EQ(failure_of("%s %s", "a"), "invalid format string: missing arguments");
  // An empty result means that nothing was raised: a precision on an integer is accepted.
  EXPECT_EQ(failure_of("%5.1d", 3), "");
  EXPECT_EQ(failure_of("%I64d", int64{3}), "");
}

TEST(StringFormat, NoArgumentsCopiesTheFormat) {
  // Even without arguments the text is parsed, so "%%" shrinks to one sign and a real specifier
  // fails for want of an argument.
  EXPECT_EQ(s(format("100%% sure")), "100% sure");
  EXPECT_EQ(failure_of("left %d"), "invalid format string: missing arguments");
}

TEST(StringFormat, LongOutputGrowsPastOneStep) {
  const std::string long_text(3000, 'y');
  const string out = format("<%s|%s>", long_text.c_str(), long_text.c_str());
  // Twice 3000 letters and the three marks around them make 6003.
  EXPECT_EQ(out.get_length(), 6003);
  // The first text fills positions 1 to 3000 and the bar stands at 3001, so six characters from
  // 2998 on show that the join is whole.
  EXPECT_EQ(s(out).substr(2998, 6), "yyy|yy");
}
