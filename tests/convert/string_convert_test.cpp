// Tests of the string conversions: UTF-16/UTF-32 round trips and repair, BSTRs, code pages,
// environment, message formatting and locale-independent printf formatting.
#include "text/string_convert.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "object_model/exception/exception.h"
#include "text/unicode/wstring.h"

namespace {

// Takes the length from the string instead of searching for a terminator, so embedded NUL
// characters take part in the comparisons.
std::string bytes(const string& s) { return std::string(s.c_str(), static_cast<std::size_t>(s.get_length())); }
std::u16string units(BSTR b) { return std::u16string(b, SysStringLen(b)); }

// Frees whatever b holds when the scope ends, so a conversion may replace the pointer in between
// without a leak.
struct bstr_holder {
  BSTR b = nullptr;
  ~bstr_holder() { SysFreeString(b); }
};

// ---- UTF-16 ----

TEST(Utf16Conversion, RoundTripsThroughUtf8KeepingSurrogatePairs) {
  // The cases cover UTF-8 sequences of one to four bytes, up to the last code point. Some literals
  // are split because a hex escape would otherwise swallow a following digit or a letter such as
  // b.
  const std::vector<std::pair<std::u16string, std::string>> cases = {
      {u"plain", "plain"},
      {u"\u00e9t\u00e9", "\xC3\xA9t\xC3\xA9"},
      {u"\u20ac5", "\xE2\x82\xAC" "5"},
      {u"a\U0001F600b", "a\xF0\x9F\x98\x80" "b"},
      {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& [wide, utf8] : cases) {
    string s;
    str::assign_utf16(s, wide.c_str());
    EXPECT_EQ(bytes(s), utf8);
    bstr_holder back;
    // The return value is the same pointer that was stored through the argument, not a second
    // string to free.
    EXPECT_EQ(str::to_bstr(s, &back.b), back.b);
    EXPECT_EQ(units(back.b), wide);
    EXPECT_EQ(bytes(str::from_utf16_count(wide.data(), static_cast<strsize>(wide.size()))), utf8);
    EXPECT_EQ(bytes(str::from_utf16_framework(wide.data(), static_cast<strsize>(wide.size()))), utf8);
    EXPECT_EQ(str::utf8_length_of_utf16(wide.c_str()), static_cast<strsize>(utf8.size()));
  }
}

TEST(Utf16Conversion, LoneAndMisorderedSurrogatesBecomeReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  const std::vector<std::pair<std::u16string, std::string>> cases = {
      {std::u16string{u'a', char16_t(0xD800), u'b'}, "a" + fffd + "b"},
      {std::u16string{char16_t(0xDC00)}, fffd},
      {std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, fffd + fffd},
      {std::u16string{char16_t(0xD83D)}, fffd},  // cut at the end of the text
  };
  for (const auto& [wide, utf8] : cases) {
    string s;
    str::assign_utf16(s, wide.c_str());
    EXPECT_EQ(bytes(s), utf8);
    EXPECT_EQ(bytes(str::from_utf16_count(wide.data(), static_cast<strsize>(wide.size()))), utf8);
  }
  EXPECT_EQ(bytes(str::from_utf16_unit(0xD800)), fffd);
}

TEST(Utf16Conversion, EmptyNullAndCountedForms) {
  string s("old");
  str::assign_utf16(s, u"");
  EXPECT_TRUE(s.is_empty());
  // Emptying must lead back to the nil data, not merely to a length of zero.
  EXPECT_TRUE(s.get_data()->is_nil());
  str::assign_utf16(s, nullptr);
  EXPECT_TRUE(s.get_data()->is_nil());

  string t("x");
  str::append_utf16(t, u"\u00e9");
  // Appending null leaves the text alone, while assigning null, as above, clears it.
  str::append_utf16(t, nullptr);
  EXPECT_EQ(bytes(t), "x\xC3\xA9");

  // A zero unit is a character here, not an end: the result has length 1 and holds a NUL.
  const string nul = str::from_utf16_unit(0);
  EXPECT_EQ(nul.get_length(), 1);
  EXPECT_EQ(nul.c_str()[0], 0);
  EXPECT_EQ(bytes(str::from_utf16_unit(u'A')), "A");

  // The counted system form keeps NUL units; the framework form stops at them.
  const char16_t with_nul[] = {u'a', 0, u'b'};
  EXPECT_EQ(bytes(str::from_utf16_count(with_nul, 3)), std::string("a\0b", 3));
  EXPECT_EQ(bytes(str::from_utf16_framework(with_nul, 3)), "a");
  EXPECT_TRUE(str::from_utf16_count(nullptr, 0).is_empty());
  // A negative count gives an empty string even with a valid pointer. A null pointer is accepted
  // with count 0 but throws with a positive count.
  EXPECT_TRUE(str::from_utf16_count(u"abc", -1).is_empty());
  EXPECT_THROW(str::from_utf16_count(nullptr, 2), invalid_argument_exception);
  EXPECT_THROW(str::from_utf16_framework(nullptr, 2), invalid_argument_exception);
}

// Text from outside never decodes leniently: an overlong "/" must not become "/".
TEST(Utf16Conversion, IllFormedUtf8BecomesReplacementUnits) {
  // The number of U+FFFD matters. A sequence that is merely cut short gives one for its whole
  // valid start (E2 82), while a byte that can't follow its lead byte is replaced separately:
  // after E0 the byte 80 is not allowed, so E0 80 AF gives three.
  const std::vector<std::pair<std::string, std::u16string>> cases = {
      {"\xC0\xAF", u"\uFFFD\uFFFD"},        // overlong "/"
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},  // three-byte overlong "/"
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"a\xE2\x82", u"a\uFFFD"},             // cut sequence
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
  };
  for (const auto& [utf8, wide] : cases) {
    bstr_holder b;
    b.b = str::alloc_bstr(utf8.data(), static_cast<strsize>(utf8.size()));
    ASSERT_NE(b.b, nullptr);
    EXPECT_EQ(units(b.b), wide) << utf8;
    // A lenient decoder would turn C0 AF into 0x2F, the slash, by joining the payload bits without
    // checking for the shortest form.
    EXPECT_EQ(units(b.b).find(u'/'), std::u16string::npos);
  }
}

TEST(Utf16Conversion, NarrowBufferWritesItsTextIntoTheWideString) {
  wstring target(u"previous text");
  {
    // The conversion into target happens when the buffer is destroyed, hence the inner scope:
    // target may be checked only after it ends. The text written needs seven bytes and a
    // terminator, which fits the 16 asked for.
    str::wstring_narrow_buffer buffer(&target, 16);
    EXPECT_EQ(buffer.text().get_length(), 16);
    std::strcpy(buffer.data(), "h\xC3\xA9\xF0\x9F\x98\x80");
  }
  EXPECT_EQ(std::u16string(target.c_str()), u"h\u00e9\U0001F600");
  // Counted in UTF-16 units: one for h, one for the accented letter and two for the surrogate
  // pair.
  EXPECT_EQ(target.get_length(), 4);
  {
    str::wstring_narrow_buffer overlong(&target, 4);
    std::strcpy(overlong.data(), "\xC0\xAF");  // an overlong "/" from a writer
  }
  EXPECT_EQ(std::u16string(target.c_str()), u"\uFFFD\uFFFD");
  { str::wstring_narrow_buffer unbound(nullptr, 8); }  // converts nothing, leaks nothing
}

// ---- UTF-32 ----

TEST(Utf32Conversion, CodePointsRoundTripAndInvalidValuesAreHandled) {
  const int text[] = {'a', 0xE9, 0x20AC, 0x1F600, 0};
  const string s = str::from_utf32(text);
  EXPECT_EQ(bytes(s), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  // The UTF-32 count of -1 means "up to the terminator" and leaves it out: 1 + 2 + 3 + 4 = 10
  // bytes. The UTF-16 function does count the terminator for -1, see the traits test below.
  EXPECT_EQ(str::utf8_length_of_utf32(text, -1), s.get_length());
  EXPECT_EQ(bytes(str::from_utf32(text, 2)), "a\xC3\xA9");

  // A surrogate value is replaced and the conversion goes on, but a value above 0x10FFFF or below
  // zero ends the text at that point, so the b after it is lost.
  const int surrogate[] = {0xD800, 'x', 0};
  EXPECT_EQ(bytes(str::from_utf32(surrogate)), "\xEF\xBF\xBDx");
  const int too_big[] = {'a', 0x110000, 'b', 0};
  EXPECT_EQ(bytes(str::from_utf32(too_big)), "a");
  const int negative[] = {'a', -5, 'b', 0};
  EXPECT_EQ(bytes(str::from_utf32(negative)), "a");

  string t("old");
  str::assign_utf32(t, nullptr);
  EXPECT_TRUE(t.get_data()->is_nil());
  EXPECT_TRUE(str::from_utf32(nullptr, 0).is_empty());
  EXPECT_THROW(str::from_utf32(nullptr, 3), invalid_argument_exception);
}

// ---- BSTR ----

TEST(Bstr, ReallocatesTheGivenStringAndKeepsTheLengthPrefix) {
  bstr_holder b;
  // The target already owns a longer string, so neither its old length nor its old tail may show
  // in the result.
  b.b = SysAllocString(u"a much longer previous value");
  str::to_bstr(string("h\xC3\xA9"), &b.b);
  EXPECT_EQ(units(b.b), u"h\u00e9");
  // A BSTR keeps its length in bytes, without the terminator, in the four bytes before the text:
  // two units of two bytes give 4.
  EXPECT_EQ(reinterpret_cast<const uint32*>(b.b)[-1], 4u);  // byte length before the text
  EXPECT_EQ(b.b[2], 0);
  str::to_bstr(string(), &b.b);
  EXPECT_EQ(SysStringLen(b.b), 0u);
  // A null destination is reported as false and not thrown. The count in the next call limits the
  // source, so only xy of xyz arrives.
  EXPECT_FALSE(str::to_bstr(nullptr, "x", 1));
  EXPECT_TRUE(str::to_bstr(&b.b, "xyz", 2));
  EXPECT_EQ(units(b.b), u"xy");
}

// ---- OEM, ANSI, environment ----

TEST(CodePages, OemAndAnsiAreTheSameUtf8PageHere) {
  string s("caf\xC3\xA9");
  // A copy made before the in-place conversions, which must not change the text another string
  // holds.
  const string shared = s;
  str::oem_to_ansi(s);
  str::ansi_to_oem(s);
  EXPECT_EQ(bytes(s), "caf\xC3\xA9");
  EXPECT_EQ(bytes(shared), "caf\xC3\xA9");
  char buffer[] = "abc";
  // The count of 4 takes in the terminator of abc; the call after it passes no count.
  str::oem_to_ansi(buffer, 4);
  str::ansi_to_oem(buffer);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_THROW(str::oem_to_ansi(nullptr, 3), last_error_exception);
}

TEST(Environment, ReadsSetVariablesRepairsBytesAndClearsOnMissing) {
  ::setenv("QUELM_CONVERT_TEST", "value \xC3\xA9", 1);
  string s("old");
  EXPECT_TRUE(str::get_environment_variable(s, "QUELM_CONVERT_TEST"));
  EXPECT_EQ(bytes(s), "value \xC3\xA9");

  ::setenv("QUELM_CONVERT_TEST", "", 1);
  // A variable that is set but empty still answers true; false is kept for a missing one, though
  // the string ends up empty in both cases.
  EXPECT_TRUE(str::get_environment_variable(s, "QUELM_CONVERT_TEST"));
  EXPECT_TRUE(s.is_empty());

  ::setenv("QUELM_CONVERT_TEST", "a\xC0\xAF" "b", 1);
  EXPECT_TRUE(str::get_environment_variable(s, "QUELM_CONVERT_TEST"));
  EXPECT_EQ(bytes(s), "a\xEF\xBF\xBD\xEF\xBF\xBD" "b");

  char small[3];
  // The buffer form reports the raw size: four bytes and a terminator make 5. The repaired text
  // would need more, as each of the two bad bytes grows to three.
  EXPECT_EQ(str::get_environment_variable(small, "QUELM_CONVERT_TEST", 3), 5);  // size needed

  ::unsetenv("QUELM_CONVERT_TEST");
  // Given a value again, so that the clearing on a missing variable can be seen.
  s = "old";
  EXPECT_FALSE(str::get_environment_variable(s, "QUELM_CONVERT_TEST"));
  EXPECT_TRUE(s.is_empty());
  EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
}

// ---- message formatting ----

TEST(FormatMessage, InsertsEscapesAndFailures) {
  string s;
  // Inserts are numbered from 1 and are strings unless a printf type stands between exclamation
  // marks, so 255 with 04x gives 00ff. %n becomes a CR LF pair, %% a percent sign and %. a plain
  // full stop.
  str::format_message(s, "%1 has %2!d! items (%3!04x!)%n100%% done%.", "disk", 3, 255);
  EXPECT_EQ(bytes(s), "disk has 3 items (00ff)\r\n100% done.");
  str::format_message(s, "%2 before %1", "one", "two");
  EXPECT_EQ(bytes(s), "two before one");
  // %0 ends the message at once, and the text after it is dropped.
  str::format_message(s, "kept%0 dropped");
  EXPECT_EQ(bytes(s), "kept");
  EXPECT_THROW(str::format_message(s, "%1!q!", 1), memory_exception);
  EXPECT_THROW(str::format_message(s, ""), memory_exception);  // nothing formatted is a failure
}

// ---- printf-style formatting ----

TEST(Format, ProducesLongTextsAndAppends) {
  string s;
  str::format(s, "%s", std::string(3000, 'x').c_str());
  EXPECT_EQ(s.get_length(), 3000);
  // The width pads with 2999 spaces, which puts the digit at the last index, 2999.
  str::format(s, "%3000d", 7);
  EXPECT_EQ(s.get_length(), 3000);
  EXPECT_EQ(s[2999], '7');
  str::format(s, "%d-", 1);
  // Adds to the "1-" left by the format before it. 2.25 is exact in binary, so one decimal is a
  // tie and goes to the even digit, 2.2.
  str::append_format(s, "%s|%5.1f|%-3c|", "ab", 2.25, 'z');
  EXPECT_EQ(bytes(s), "1-ab|  2.2|z  |");
  str::format(s, "%s", "");
  EXPECT_TRUE(s.get_data()->is_nil());
}

TEST(Format, RunTimeSizePrefixesAndWideArguments) {
  const std::vector<std::pair<std::string, string>> cases = {
      {"-9000000000", str::formatted("%I64d", -9000000000LL)},
      {"18446744073709551615", str::formatted("%I64u", ~0ULL)},
      {"7", str::formatted("%I32d", 7)},
      {"123456789012", str::formatted("%Iu", std::size_t{123456789012})},
      {"ff|FF|17", str::formatted("%llx|%X|%o", 255ULL, 255u, 15u)},
      {"h\xC3\xA9\xF0\x9F\x98\x80", str::formatted("%S", u"h\u00e9\U0001F600")},
      {"[ \xC3\xA9]", str::formatted("[%3ls]", u"\u00e9")},  // width in bytes, as for %s
      {"ab", str::formatted("%.2ws", u"abc")},
      {"a", str::formatted("%.2ls", u"a\U0001F600")},  // a pair is never cut in half
      {"\xE2\x82\xAC", str::formatted("%C", int{0x20AC})},
      {"(null)|(null)", str::formatted("%s|%S", static_cast<const char*>(nullptr), static_cast<const char16_t*>(nullptr))},
      {"  42|42  ", str::formatted("%*d|%-*d", 4, 42, 4, 42)},
      {"%", str::formatted("%%")},
  };
  for (const auto& [expected, got] : cases) EXPECT_EQ(bytes(got), expected);
}

TEST(Format, RefusesNullFormatsPercentNAndCutSpecifiers) {
  string s("kept");
  int count = 0;
  EXPECT_THROW(str::format(s, nullptr), invalid_argument_exception);
  // %n would store a number through the pointer. It is refused before anything is written, so
  // count stays 0, and a failed call leaves the old text in s.
  EXPECT_THROW(str::format(s, "%n", &count), invalid_argument_exception);
  EXPECT_THROW(str::format(s, "abc%"), invalid_argument_exception);
  EXPECT_EQ(bytes(s), "kept");
  EXPECT_EQ(count, 0);
}

TEST(Format, NumbersDoNotFollowTheProcessLocale) {
  // Copied into a std::string because a later setlocale call may overwrite the storage behind the
  // returned pointer.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  if (!std::setlocale(LC_ALL, "de_DE.utf8")) GTEST_SKIP() << "no de_DE locale installed";
  char probe[32];
  std::snprintf(probe, sizeof probe, "%.2f", 1.5);
  // Proves that the C library really prints a decimal comma now; without that, the plain results
  // below would prove nothing.
  const bool comma = std::string(probe) == "1,50";
  // The ' flag asks for digit grouping, which a locale would supply, so 1234567 must come out
  // without separators.
  const string plain = str::formatted("%.2f|%g|%'d|%e", 1.5, 0.25, 1234567, 1e10);
  string message;
  str::format_message(message, "%1!d!", 1234567);
  // The locale belongs to the whole process, so it is put back before the results are checked.
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_TRUE(comma) << "the locale should have changed the C library's decimal point";
  EXPECT_EQ(bytes(plain), "1.50|0.25|1234567|1.000000e+10");
  EXPECT_EQ(bytes(message), "1234567");
}

// ---- UTF-8 validity ----

TEST(Utf8Validity, WellFormedTextOnly) {
  // The bad cases sit at the edges of the format: ED may be followed by at most 9F, E0 by at least
  // A0 and F4 by at most 8F. The last case passes its length, so the bytes after the NUL are
  // checked too.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},
      {"\xC3\xA9", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xED\x9F\xBF", true},   // U+D7FF, just below the surrogates
      {"\xED\xA0\x80", false},  // a surrogate
      {"\xC0\xAF", false},      // overlong "/": rejected, unlike a bare lead-byte walk
      {"\xE0\x80\x80", false},
      {"\xF4\x90\x80\x80", false},
      {"\xE2\x82", false},
      {"\x80", false},
      {std::string("a\0b", 3), true},
  };
  for (const auto& [text, valid] : cases)
    EXPECT_EQ(str::is_valid_utf8(string(text.data(), static_cast<strsize>(text.size()))), valid) << text;
}

TEST(Utf8Validity, RepairKeepsValidTextAndConvertsTheRest) {
  const string valid("ok \xC3\xA9");
  const string same = str::to_valid_utf8(valid);
  EXPECT_EQ(same.c_str(), valid.c_str());  // the same block, not a copy
  // The page is used only for text that isn't valid UTF-8: in 1252 the byte E9 is an accented e
  // and 80 is the euro sign. Without a page, as two lines below, the bad byte becomes U+FFFD.
  EXPECT_EQ(bytes(str::to_valid_utf8(string("\xE9"), 1252)), "\xC3\xA9");
  EXPECT_EQ(bytes(str::to_valid_utf8(string("\x80"), 1252)), "\xE2\x82\xAC");
  EXPECT_EQ(bytes(str::to_valid_utf8(string("a\xE9" "b"))), "a\xEF\xBF\xBD" "b");
  EXPECT_TRUE(str::to_valid_utf8(string("\xE9"), 437).is_empty());  // a page not served here
}

// ---- traits ----

TEST(CharacterTraits, SmallFunctions) {
  EXPECT_EQ(str::length(static_cast<const char*>(nullptr)), 0);
  EXPECT_EQ(str::length("abc"), 3);
  EXPECT_EQ(str::length(static_cast<const char16_t*>(nullptr)), 0);
  EXPECT_EQ(str::length(u"ab"), 2);
  // With a count of -1 the terminator is included: two bytes for the letter and one for the NUL.
  EXPECT_EQ(str::utf8_length_of_utf16(u"\u00e9", -1), 3);  // terminator counted
  EXPECT_EQ(str::utf8_length_of_utf16(nullptr), 0);
  char out[8];
  EXPECT_EQ(str::utf16_to_utf8(out, 8, u"\u20ac", 1), 3);
  // The euro sign needs three bytes, so a buffer of two gives 0 rather than part of a character.
  EXPECT_EQ(str::utf16_to_utf8(out, 2, u"\u20ac", 1), 0);
  const int cps[] = {0x41, 0x20AC, 0};
  // The count of 4 leaves out the terminator, which is written all the same, as the next
  // comparison needs it.
  EXPECT_EQ(str::utf32_to_utf8(out, cps, -1), 4);
  EXPECT_STREQ(out, "A\xE2\x82\xAC");

  char target[4] = "xyz";
  str::copy_chars(target, 4, "ab", -1);
  EXPECT_STREQ(target, "ab");
  // Four characters and a terminator don't fit in four bytes. The call throws and leaves the
  // target empty, not cut short.
  EXPECT_THROW(str::copy_chars(target, 4, "abcd", -1), invalid_argument_exception);
  EXPECT_EQ(target[0], 0);
  // Only three characters are compared, since the fill is not asked to add a terminator.
  str::fill_chars(target, 'q', 3);
  EXPECT_EQ(std::string(target, 3), "qqq");

  EXPECT_EQ(str::is_space_char("\xE3\x80\x80"), 1);  // ideographic space
  EXPECT_EQ(str::is_space_char("a"), 0);
  EXPECT_EQ(str::is_digit_char("7"), 1);
  const char* text = "\xC3\xA9x";
  EXPECT_EQ(str::next_char(text), text + 2);
  EXPECT_EQ(str::one(), 1);
  EXPECT_EQ(str::identity(-4), -4);
}

}  // namespace
