// Protocol, file and number texts read and written the same under any process locale: a dialog
// sets LC_ALL from the environment, after which the C library's tolower leaves 'I' alone in a
// Turkish locale and its number conversions take a German decimal comma.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "filesystem/fs/data.h"
#include "net/http/cookies.h"
#include "net/http/http_server.h"
#include "net/http/http_system.h"
#include "text/parse/msvc_runtime.h"
#include "text/parse/number_text.h"
#include "text/str.h"
#include "values/datetime.h"

namespace {

std::string text(const string& s) { return std::string(s.c_str()); }

// Switches the whole process locale for the test and goes back to "C" afterwards.
class locale_free_texts : public ::testing::TestWithParam<const char*> {
protected:
  void SetUp() override {
    ASSERT_NE(std::setlocale(LC_ALL, GetParam()), nullptr) << GetParam() << ": scripts/setup generates it";
  }
  void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_P(locale_free_texts, CaseFoldsTouchAsciiLettersOnly) {
  EXPECT_TRUE(str::iequals("CONTENT-LENGTH", "content-length"));
  EXPECT_TRUE(str::iequals("Title", "TITLE"));
  EXPECT_FALSE(str::iequals("title", "titl"));
  EXPECT_FALSE(str::iequals("\xC4\xB1", "I"));  // dotless i is not a fold of I
  EXPECT_FALSE(str::iequals("a\xC4", "a\xE4"));  // bytes from 0x80 stay as they are
  EXPECT_TRUE(str::iequals(std::string("A\0B", 3), std::string("a\0b", 3)));
  EXPECT_TRUE(str::istarts_with("FILE://x", "file://"));
  EXPECT_FALSE(str::istarts_with("FIL", "file"));
  EXPECT_TRUE(str::iends_with("INDEX.LNK", ".lnk"));
  EXPECT_TRUE(str::icontains("multipart/MIXED; BOUNDARY=x", "boundary="));
  EXPECT_TRUE(str::icontains("x", ""));
  EXPECT_FALSE(str::icontains("", "x"));
  std::string name = "IMAGES/\xC3\x84I.HTML";
  str::make_lower(name);
  EXPECT_EQ(name, "images/\xC3\x84i.html");
  EXPECT_EQ(str::compare_ci("IRIS", "iris"), 0);
  EXPECT_LT(str::compare_ci("\xE4", "a"), 0);  // signed bytes: 0x80 and above first

  // The listing caches key their folders by this fold: "IMAGES" and "images" are one folder.
  EXPECT_EQ(fs::folded_path_key("uifs://HOST/IMAGES/"), "uifs://host/images");
}

TEST_P(locale_free_texts, NumbersKeepTheirPoint) {
  EXPECT_DOUBLE_EQ(msvc::atof("0.5"), 0.5);
  EXPECT_DOUBLE_EQ(msvc::atof(" -2.25e1"), -22.5);
  EXPECT_EQ(text(str::from(0.5)), "0.500000");
  EXPECT_EQ(text(str::from(1234567)), "1234567");
}

TEST_P(locale_free_texts, HttpDatesStayEnglish) {
  EXPECT_EQ(text(http::cookie_expiry_text(1709510400)), "Monday, 04-Mar-2024 00:00:00 GMT");
  const datetime::time when(1709510400 + 5 * 3600 + 6 * 60 + 7);
  EXPECT_EQ(text(datetime::http_date_text(when, datetime::http_date::imf_fixdate)), "Mon, 04 Mar 2024 05:06:07 GMT");
  EXPECT_EQ(text(sockets::datetime2httpdate("2024-10-31 05:06:07")), "Thu, 31 Oct 2024 05:06:07 GMT");
  // The numeric stamps of logs, upload folders and trash records.
  EXPECT_EQ(text(when.format("%Y-%m-%d %H:%M:%S")), "2024-03-04 05:06:07");
  EXPECT_EQ(text(when.format("%Y/%m/%d/%H/%M/%S")), "2024/03/04/05/06/07");
  EXPECT_EQ(datetime::english_month_of("MAR", 3), 3);
  EXPECT_EQ(datetime::english_weekday_of("mon", 3), 1);
  EXPECT_EQ(http::parse_cookie_date("Mon, 04 Mar 2024 00:00:00 GMT"), 1709510400);
  EXPECT_EQ(http::parse_cookie_date("MONDAY, 04-MAR-2024 00:00:00 GMT"), 1709510400);
}

INSTANTIATE_TEST_SUITE_P(locales, locale_free_texts, ::testing::Values("de_DE.UTF-8", "tr_TR.UTF-8"),
                         [](const auto& info) { return std::string(info.param).substr(0, 5); });

}  // namespace
