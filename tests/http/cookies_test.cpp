// Cookie header parsing and the set-cookie text.
#include <gtest/gtest.h>

#include <string>

#include "net/http/cookies.h"

namespace cookies_fixture {

// Checks how the cookie list is filled and written out. A Cookie header appends each pair, even
// when a name repeats, while a Set-Cookie line replaces the entry of the same name. Entries are
// shared between copied lists.
TEST(Cookies, CookieHeaderAppendsEveryPairInOrder) {
  http::cookies list;
  list.parse_cookie_header("a=1; b; c=3;  A=4");
  ASSERT_EQ(list.get_size(), 4);
  EXPECT_STREQ(list[0]->name.c_str(), "a");
  EXPECT_STREQ(list[0]->value.get_string().c_str(), "1");
  EXPECT_STREQ(list[1]->name.c_str(), "b");
  EXPECT_STREQ(list[1]->value.get_string().c_str(), "");
  EXPECT_STREQ(list[2]->name.c_str(), "c");
  EXPECT_STREQ(list[3]->name_low.c_str(), "a");
  // Both "a" and "A" match, and the first wins. find_low compares with the lowered name, so its
  // argument must already be lower case: "A" finds nothing.
  EXPECT_EQ(list.find("a"), 0);
  EXPECT_EQ(list.find_low("a"), 0);
  EXPECT_EQ(list.find_low("A"), -1);
  EXPECT_STREQ(list.get_cookie_header().c_str(), "a=1;b=;c=3;A=4;");
  list.parse_cookie_header(nullptr);
  EXPECT_EQ(list.get_size(), 4);
}

TEST(Cookies, SetCookieParsesAttributesAndReplacesByName) {
  http::cookies list;
  // The first part has no equals sign, so no cookie is added.
  list.parse_set_cookie("nothing; path=/");
  EXPECT_EQ(list.get_size(), 0);
  // Attribute names in any case (RFC 6265 5.2; the Part had them exact): the jar's matching rests
  // on "Secure", "Domain" and "Expires" as servers write them.
  list.parse_set_cookie("sid=abc; Path=/x; Domain=h.example;SECURE; eXpires=Thu, 01-Jan-1970 00:00:01 GMT; Paths=/y");
  ASSERT_EQ(list.get_size(), 1);
  // "Paths=/y" comes later and must not be taken for Path.
  EXPECT_STREQ(list[0]->path.c_str(), "/x");
  EXPECT_STREQ(list[0]->domain.c_str(), "h.example");
  EXPECT_TRUE(list[0]->secure);
  EXPECT_STREQ(list[0]->expires.c_str(), "Thu, 01-Jan-1970 00:00:01 GMT");
  // The entry is replaced whole, not merged: domain, expiry and secure from the first line are
  // absent from the text below.
  list.parse_set_cookie("sid=def; path=/");
  ASSERT_EQ(list.get_size(), 1);
  EXPECT_STREQ(list[0]->value.get_string().c_str(), "def");
  EXPECT_STREQ(list[0]->path.c_str(), "/");
  EXPECT_STREQ(list[0]->get_cookie_string().c_str(), "sid=def; path=/");
}

TEST(Cookies, SetCookieTextAndExpiryDates) {
  http::cookies list;
  // An expiry of 0 leaves the date out.
  EXPECT_STREQ(list.set_cookie("a", "1", 0, "", "", false).c_str(), "a=1; ;");
  EXPECT_STREQ(list[0]->expires.c_str(), "");
  EXPECT_STREQ(list.set_cookie("b", "2", 1, "/", "h", true).c_str(),
               "b=2; expires=Thursday, 01-Jan-1970 00:00:01 GMT; path=/; domain=h; secure;");
  EXPECT_STREQ(http::cookie_expiry_text(1709210096).c_str(), "Thursday, 29-Feb-2024 12:34:56 GMT");
  EXPECT_STREQ(http::cookie_expiry_text(2147483647).c_str(), "Tuesday, 19-Jan-2038 03:14:07 GMT");
  // A negative expiry stands for now: the date is today's.
  list.set_cookie("c", "3", -1, "", "", false);
  EXPECT_FALSE(list[2]->expires.is_empty());
  EXPECT_EQ(list.value_length("b"), 1);
  EXPECT_EQ(list.value_length("missing"), 0);
  // Only a, b and c were set, yet four entries are expected, so the size cannot be assumed
  // unchanged after value_length is asked for an absent name.
  EXPECT_EQ(list.get_size(), 4);
}

TEST(Cookies, CopiedListsShareTheCookies) {
  http::cookies a;
  a.parse_cookie_header("x=1");
  http::cookies b;
  b = a;
  // Assignment copied the list but not the cookie behind it, so a write through b shows in a.
  b[0]->value = "2";
  EXPECT_STREQ(a[0]->value.get_string().c_str(), "2");
}

}  // namespace cookies_fixture
