// Character classes, case mapping and the class scans of texts.
#include "text/unicode/character.h"

#include "text/string.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string utf8(uint32 c) {
  char b[8] = {};
  str::utf8_encode_code_point(b, c);
  return b;
}

TEST(CaseMapping, Table) {
  const struct {
    uint32 c, lower, upper, title;
  } cases[] = {
      {0x41, 0x61, 0x41, 0x41},
      {0x61, 0x61, 0x41, 0x41},
      {0xDF, 0xDF, 0xDF, 0xDF},          // sharp s has no simple upper case
      {0x131, 0x131, 0x49, 0x49},        // dotless i
      {0x130, 0x69, 0x130, 0x130},
      {0x3C2, 0x3C2, 0x3A3, 0x3A3},      // final sigma
      {0x1C4, 0x1C6, 0x1C4, 0x1C5},      // the DZ triple
      {0x1C5, 0x1C6, 0x1C4, 0x1C5},
      {0x1C6, 0x1C6, 0x1C4, 0x1C5},
      {0x10A0, 0x10A0, 0x10A0, 0x10A0},  // Georgian capital: no small form in this table
      {0x1F88, 0x1F80, 0x1F88, 0x1F88},  // a title-case letter outside a triple keeps its upper case
      {0x345, 0x345, 0x399, 0x345},      // ypogegrammeni only has an upper case
      {0x24B6, 0x24D0, 0x24B6, 0x24B6},  // circled letters (So) map one way each
      {0x24D0, 0x24D0, 0x24B6, 0x24D0},
      {0x2160, 0x2170, 0x2160, 0x2160},  // Roman numerals (Nl)
      {0x1F600, 0x1F600, 0x1F600, 0x1F600},  // above the table: unmapped, never empty
      {0x10400, 0x10400, 0x10400, 0x10400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.c));
    EXPECT_EQ(str::ch::to_lower_code(c.c), c.lower);
    EXPECT_EQ(str::ch::to_upper_code(c.c), c.upper);
    EXPECT_EQ(str::ch::to_title_code(c.c), c.title);
    const std::string s = utf8(c.c);
    str::utf8_char out;
    EXPECT_EQ(str::ch::to_lower_case(s.c_str(), out), static_cast<int>(s.size()));
    EXPECT_EQ(std::string(out.bytes), utf8(c.lower));
    str::ch::to_upper_case(s.c_str(), out);
    EXPECT_EQ(std::string(out.bytes), utf8(c.upper));
    if (c.c <= 0xFFFF) {
      EXPECT_EQ(wstr::to_lower(static_cast<char16_t>(c.c)), c.lower);
      EXPECT_EQ(wstr::to_upper(static_cast<char16_t>(c.c)), c.upper);
    }
  }
  EXPECT_EQ(str::ch::to_lower_case(static_cast<int64>(0x1F600)), 0x1F600);
  // Two different astral characters never fold to the same text.
  str::utf8_char a, b;
  str::ch::to_lower_case("\xF0\x9F\x98\x80", a);
  str::ch::to_lower_case("\xF0\x9F\x98\x81", b);
  EXPECT_STRNE(a.bytes, b.bytes);
  // Bytes that are no character are kept, not dropped or decoded.
  EXPECT_EQ(str::ch::to_lower_case("\xC0\xAF", a), 1);
  EXPECT_STREQ(a.bytes, "\xC0");
}

TEST(CharacterClasses, Table) {
  using namespace str::ch;
  EXPECT_TRUE(is_whitespace("\xC2\xA0"));      // U+00A0
  EXPECT_TRUE(is_whitespace("\xE2\x80\xA8"));  // U+2028
  EXPECT_TRUE(is_whitespace("\f"));
  EXPECT_FALSE(is_whitespace("\v"));
  EXPECT_FALSE(is_space_char("\t"));
  EXPECT_EQ(combining_class("\xCC\x81"), 230);  // U+0301
  EXPECT_TRUE(is_digit("\xD9\xA3"));            // U+0663
  EXPECT_TRUE(is_numeric("\xC2\xB2"));          // U+00B2
  EXPECT_FALSE(is_digit("\xC2\xB2"));
  EXPECT_TRUE(is_mirrored("("));
  EXPECT_TRUE(is_title_case("\xC7\x85"));
  EXPECT_TRUE(is_letter("\xE6\x97\xA5"));
  EXPECT_FALSE(is_letter("\xF0\x90\x90\x80"));  // U+10400 is outside the table
  EXPECT_EQ(category("\xF0\x90\x90\x80"), 29);
  EXPECT_EQ(combining_class("\xF0\x90\x90\x80"), 0);
  EXPECT_FALSE(is_defined("\xEE\x80\x80"));  // private use
  EXPECT_STREQ(category_name_text(category("A")), "Lu");
  EXPECT_STREQ(category_name_text(29), "");
  EXPECT_STREQ(bidi_class_names()[18], "WS");
  // An overlong "/" or a stray continuation byte is no character of any class.
  EXPECT_EQ(code_point_at("\xC0\xAF"), -1);
  EXPECT_FALSE(is_mirrored("\xC0\xA8"));
  EXPECT_EQ(category("\x80"), 29);
}

TEST(CharacterClasses, BoundedDecodingAndCopy) {
  const char* t = "\xE2\x80\xA8";
  EXPECT_EQ(str::ch::decode_bounded(t, t + 3), 0x2028);
  EXPECT_EQ(str::ch::decode_bounded(t, t + 2), -1);
  EXPECT_EQ(str::ch::decode_bounded("", t), -1);
  EXPECT_TRUE(str::ch::is_whitespace(t, t + 3));
  EXPECT_FALSE(str::ch::is_whitespace(t, t + 2));

  str::utf8_char c;
  EXPECT_EQ(str::ch::copy_char(c, "\xC3\xA9z"), 2);
  EXPECT_STREQ(c.bytes, "\xC3\xA9");
  EXPECT_EQ(str::ch::copy_char(c, "\xE2\x80"), -1);
  EXPECT_EQ(c.length, 255);
}

TEST(WideCompare, OrderAndCase) {
  EXPECT_LT(wstr::compare(u"ab", u"abc"), 0);
  EXPECT_GT(wstr::compare(u"b", u"abc"), 0);
  EXPECT_EQ(wstr::compare(u"abc", u"abc"), 0);
  EXPECT_EQ(wstr::compare(nullptr, nullptr), 0);
  EXPECT_EQ(wstr::compare(nullptr, u""), -1);
  EXPECT_EQ(wstr::compare(u"", nullptr), 1);
  EXPECT_EQ(wstr::compare_ci(u"AbC", u"abc"), 0);
  EXPECT_EQ(wstr::compare_ci(u"\x0130", u"i"), 0);
  char16_t text[] = u"ABC\x00C9";
  wstr::make_lower(text, 2);
  EXPECT_EQ(std::u16string(text), u"abC\x00C9");
  wstr::make_lower(text, -1);
  EXPECT_EQ(std::u16string(text), u"abc\x00E9");
}

TEST(TextClasses, ScansAndNaturalNumbers) {
  EXPECT_TRUE(str::has_upper_lower_digit("1aB"));
  EXPECT_TRUE(str::has_upper_lower_digit("\xC3\x89x\xD9\xA3"));  // É, x, Arabic-Indic three
  EXPECT_FALSE(str::has_upper_lower_digit("ab1"));
  EXPECT_FALSE(str::has_upper_lower_digit("1a\xF0\x90\x90\x80"));  // an astral capital counts as none
  EXPECT_TRUE(str::has_upper_or_lower_or_digit("--7"));
  EXPECT_FALSE(str::has_upper_or_lower_or_digit("--"));
  EXPECT_TRUE(str::has_digit("x9"));
  EXPECT_TRUE(str::has_lower("Ab"));
  EXPECT_FALSE(str::has_upper("ab"));

  const struct {
    const char* text;
    strsize count;
    bool natural;
  } cases[] = {
      {"12ab", 2, true}, {"1a2", 2, false}, {"  123 ", -1, true}, {"12 3", -1, false},
      {"", 0, false},    {"   ", 0, false}, {"x", 0, true},      {"12", 5, true},
      {"\xD9\xA3\xD9\xA4", -1, true},
  };
  for (const auto& c : cases) EXPECT_EQ(str::is_natural(c.text, c.count), c.natural) << c.text << " " << c.count;
}

}  // namespace

namespace {

TEST(CaseMapping, StringForms) {
  EXPECT_STREQ(str::ch::to_lower_case("A").c_str(), "a");
  EXPECT_STREQ(str::ch::to_upper_case("\xCF\x82").c_str(), "\xCE\xA3");  // U+03C2 -> U+03A3
  EXPECT_STREQ(str::ch::to_title_case("\xC7\x84").c_str(), "\xC7\x85");  // U+01C4 -> U+01C5
  EXPECT_STREQ(str::ch::to_lower_case("\xF0\x90\x90\x80").c_str(), "\xF0\x90\x90\x80");
  EXPECT_STREQ(str::ch::category_name("\xD9\xA3").c_str(), "Nd");
  EXPECT_STREQ(str::ch::category_name("\xF0\x9F\x98\x80").c_str(), "");
}

}  // namespace
