// Code-page conversions, checked against iconv for the single-byte pages.
#include "text/unicode/code_page.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "text/string.h"

namespace {

// Asks iconv for the reference answer for one byte. iconv lowers dst_left by the bytes it writes,
// so 8 bytes of room with 6 left over means one UTF-16 unit. Naming the byte order in "UTF-16LE"
// keeps a byte order mark out of the output.
std::u16string iconv_single_byte(const char* page, unsigned char b, bool& ok) {
  iconv_t cd = iconv_open("UTF-16LE", page);
  char in = static_cast<char>(b);
  char16_t out[4] = {};
  char* src = &in;
  size_t src_left = 1;
  char* dst = reinterpret_cast<char*>(out);
  size_t dst_left = sizeof out;
  // iconv returns -1 for a byte the page does not define, and the caller then expects a different
  // result instead of comparing with iconv.
  ok = iconv(cd, &src, &src_left, &dst, &dst_left) != static_cast<size_t>(-1);
  iconv_close(cd);
  return std::u16string(out, (sizeof out - dst_left) / 2);
}

TEST(CodePage, SingleBytePagesMatchIconv) {
  const struct {
    uint32 cp;
    const char* name;
  } pages[] = {{28591, "ISO-8859-1"}, {1252, "CP1252"}};
  for (const auto& page : pages) {
    for (int b = 1; b < 256; ++b) {
      bool ok = false;
      const std::u16string expected = iconv_single_byte(page.name, static_cast<unsigned char>(b), ok);
      const char in = static_cast<char>(b);
      char16_t unit = 0;
      ASSERT_EQ(str::multibyte_to_wide(page.cp, &in, 1, &unit, 1), 1);
      if (ok) {
        EXPECT_EQ(std::u16string(1, unit), expected) << page.name << " " << b;
      } else {
        EXPECT_EQ(unit, b) << "bytes the page leaves undefined become the C1 controls";
      }
      char back = 0;
      // Undefined bytes must survive the way back too: in 1252, 0x81 becomes U+0081 and then 0x81
      // again.
      ASSERT_EQ(str::wide_to_multibyte(page.cp, &unit, 1, &back, 1), 1);
      EXPECT_EQ(static_cast<unsigned char>(back), b) << page.name << " round trip";
    }
  }
  char out[4] = {};
  // U+20AC has no place in ISO-8859-1, so a question mark stands in for it.
  EXPECT_EQ(str::wide_to_multibyte(28591, u"\x20AC", 1, out, 4), 1);
  EXPECT_EQ(out[0], '?');
  // The two units of a surrogate pair count as one character and give one byte, not two.
  EXPECT_EQ(str::wide_to_multibyte(1252, u"\xD83D\xDE00", 2, out, 4), 1);
  // A page the converter does not handle gives 0.
  EXPECT_EQ(str::multibyte_to_wide(932, "a", 1, nullptr, 0), 0);
}

TEST(CodePage, Lengths) {
  // One unit for the letter and a surrogate pair for U+1F600.
  EXPECT_EQ(str::utf16_length(string("a\xF0\x9F\x98\x80")), 3);
  EXPECT_EQ(str::utf16_length(0, "ab", -1), 3);  // the terminator counts
  EXPECT_EQ(str::utf16_length(28591, "ab", 2), 2);
  // U+00E9 takes two bytes in UTF-8. Here the terminator is not counted.
  EXPECT_EQ(str::multibyte_length(65001, u"\xE9"), 2);
  EXPECT_EQ(str::multibyte_length(28591, u"\xE9\xE9"), 2);
  // The length is measured in the source page: these two characters would take 3 + 1 = 4 bytes in
  // UTF-8, yet the answer is 2.
  EXPECT_EQ(str::round_trip_length(1252, "\x80x"), 2);
  EXPECT_EQ(str::round_trip_length(65001, "\xE2\x82\xAC"), 3);
}

TEST(CodePage, Buffers) {
  char16_t w[8];
  EXPECT_TRUE(str::to_utf16_buffer(w, 8, "\xC3\xA9"));
  EXPECT_EQ(std::u16string(w), u"\xE9");
  EXPECT_FALSE(str::to_utf16_buffer(w, 1, "ab"));
  // A null destination is accepted only together with a size of 0.
  EXPECT_TRUE(str::to_utf16_buffer(nullptr, 0, nullptr));
  EXPECT_FALSE(str::to_utf16_buffer(nullptr, 5, nullptr));
  EXPECT_TRUE(str::to_utf16_buffer(28591, w, 8, "\xE9", 1));
  EXPECT_EQ(w[0], 0xE9);
  EXPECT_FALSE(str::to_utf16_path_buffer(nullptr, "x"));

  char b[8];
  EXPECT_TRUE(str::to_multibyte_buffer(65001, b, 8, u"\xE9"));
  EXPECT_STREQ(b, "\xC3\xA9");
  // Two bytes of text and the terminator need three, so a buffer of two is refused.
  EXPECT_FALSE(str::to_multibyte_buffer(65001, b, 2, u"\xE9"));
  EXPECT_TRUE(str::to_multibyte_buffer(1252, b, 8, u"\x20AC!", 2));
  EXPECT_STREQ(b, "\x80!");
  EXPECT_TRUE(str::to_utf8_buffer(b, 8, 1252, "\x80"));
  EXPECT_STREQ(b, "\xE2\x82\xAC");

  string t;
  // The target page comes before the source page. Five UTF-8 bytes become three ISO-8859-1 bytes.
  EXPECT_TRUE(str::transcode(t, 28591, 65001, "\xC3\xA9t\xC3\xA9"));
  EXPECT_EQ(t.get_length(), 3);
  EXPECT_STREQ(t.c_str(), "\xE9t\xE9");
}

TEST(CodePage, Strings) {
  string s("old");
  EXPECT_TRUE(str::assign_wide(s, 65001, u"\xD83D\xDE00"));
  EXPECT_STREQ(s.c_str(), "\xF0\x9F\x98\x80");
  // A failed conversion does not leave the old text behind: the string is emptied.
  EXPECT_FALSE(str::assign_wide(s, 932, u"x"));
  EXPECT_TRUE(s.is_empty());
  EXPECT_TRUE(str::assign_wide(s, 65001, u"abc", 0));
  EXPECT_TRUE(s.is_empty());
  EXPECT_TRUE(str::assign_wide(s, 28591, u"\xE9\xE9\xE9", 2));
  EXPECT_STREQ(s.c_str(), "\xE9\xE9");

  // 65001 without a count is a plain copy; through another page the text is converted.
  string out;
  EXPECT_TRUE(str::from_code_page(out, 65001, "\xC0\xAF"));
  EXPECT_STREQ(out.c_str(), "\xC0\xAF");
  // With a count the bytes are really decoded, and neither 0xC0 nor 0xAF is valid here, so each
  // becomes U+FFFD.
  EXPECT_TRUE(str::from_code_page(out, 65001, "\xC0\xAF", 2));
  EXPECT_STREQ(out.c_str(), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_TRUE(str::from_code_page(out, 28591, "\xC0\xAF"));
  EXPECT_STREQ(out.c_str(), "\xC3\x80\xC2\xAF");
  EXPECT_FALSE(str::from_code_page(out, 932, "x"));
  EXPECT_STREQ(str::from_code_page("ansi \xC3\xA9").c_str(), "ansi \xC3\xA9");
  EXPECT_STREQ(str::from_utf16(1252, u"\x20AC").c_str(), "\x80");
  EXPECT_STREQ(str::from_utf16(u"abc", 2).c_str(), "ab");

  char16_t* w = str::utf8_to_wide_dup("\xF0\x9F\x98\x80");
  EXPECT_EQ(std::u16string(w), u"\xD83D\xDE00");
  // The caller owns the duplicates and releases them with free.
  free(w);
  char* n = str::wide_to_utf8_dup(u"\xE9");
  EXPECT_STREQ(n, "\xC3\xA9");
  free(n);
  EXPECT_EQ(str::utf8_to_wide_dup(nullptr), nullptr);
}

}  // namespace
