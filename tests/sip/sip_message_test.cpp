// SIP messages: header accessors that find received headers whatever their letter case, the
// content length's reading and storing, the server variables from the request line, headers and
// body, and clearing and copying.
#include <gtest/gtest.h>

#include <string>

#include "net/sip/message.h"

namespace sip_message_fixture {

TEST(SipMessage, NamedAccessorsFindHeadersWhateverTheirCase) {
  sip::request r;
  // As the parser stores them: lower-case names.
  r.headers["host"] = "example.org";
  r.headers["user-agent"] = "sipp";
  EXPECT_STREQ(r.host().c_str(), "example.org");
  EXPECT_STREQ(r.user_agent().c_str(), "sipp");
  r.set_host("other.org");
  EXPECT_STREQ(r.headers["host"].get_string().c_str(), "other.org");
  EXPECT_EQ(r.headers.find("Host"), nullptr);
  // A missing header is added unset under the accessor's spelling, and reads empty.
  EXPECT_STREQ(r.referer().c_str(), "");
  ASSERT_NE(r.headers.find("Referer"), nullptr);
  EXPECT_TRUE(r.headers.find("Referer")->is_new());
  r.set_accept("application/sdp");
  EXPECT_STREQ(r.headers["accept"].get_string().c_str(), "application/sdp");
}

TEST(SipMessage, ContentLengthReadsLikeTheCLibraryAndStoresSixtyFourBits) {
  sip::response r;
  r.set_content_length(-1);
  EXPECT_EQ(r.headers["content-length"].get_value().int64(), -1);
  EXPECT_EQ(r.content_length(), -1);
  r.headers["content-length"] = "12abc";
  EXPECT_EQ(r.content_length(), 12);
  r.headers["content-length"] = "x";
  EXPECT_EQ(r.content_length(), 0);
}

TEST(SipMessage, ServerVariablesComeFromTheRequestLineHeadersAndBody) {
  sip::request r;
  r.attributes["request_uri"] = "/a?x=1&y";
  r.headers["host"] = "h:5060";
  r.analyse_server_variables();
  EXPECT_STREQ(r.attributes["query_string"].get_string().c_str(), "x=1&y");
  EXPECT_STREQ(r.form.query_set["x"].get_string().c_str(), "1");
  ASSERT_NE(r.form.query_set.find("y"), nullptr);
  EXPECT_STREQ(r.form.query_set["y"].get_string().c_str(), "");
  EXPECT_STREQ(r.attributes["http_host"].get_string().c_str(), "h:5060");
  EXPECT_STREQ(r.attributes["http_referer"].get_string().c_str(), "");
  // No body: no posted variables, and the request variables are the query's.
  EXPECT_EQ(r.form.body_set.get_count(), 0);
  EXPECT_TRUE(r.form.combined_set.matches(r.form.query_set));

  sip::request posted;
  posted.attributes["request_uri"] = "sip:x@h";
  posted.headers["content-type"] = "application/x-www-form-urlencoded";
  posted.body.write("a=2&b=%41", 9);
  posted.analyse_server_variables();
  EXPECT_STREQ(posted.attributes["query_string"].get_string().c_str(), "");
  EXPECT_STREQ(posted.form.body_set["b"].get_string().c_str(), "A");
  EXPECT_STREQ(posted.form.combined_set["a"].get_string().c_str(), "2");
}

TEST(SipMessage, ClearEmptiesEverythingAndCopiesKeepTheBodyNotTheForm) {
  sip::request r;
  r.headers["via"] = "SIP/2.0/UDP h";
  r.attributes["http_method"] = "INVITE";
  r.cookies.parse_cookie_header("a=1; b=2");
  r.body.write("v=0", 3);
  r.form.query_set["q"] = "1";
  const sip::request copy(r);
  EXPECT_EQ(copy.body.get_size(), 3u);
  EXPECT_EQ(copy.form.query_set.get_count(), 0);
  EXPECT_EQ(copy.cookies.get_size(), 2);
  r.clear();
  EXPECT_EQ(r.headers.get_count(), 0);
  EXPECT_EQ(r.attributes.get_count(), 0);
  EXPECT_EQ(r.cookies.get_size(), 0);
  EXPECT_EQ(r.body.get_size(), 0u);
  EXPECT_EQ(r.form.query_set.get_count(), 0);

  sip::response a;
  a.headers["to"] = "<sip:b@h>";
  a.body.write("xy", 2);
  sip::response b;
  b = a;
  EXPECT_STREQ(b.headers["to"].get_string().c_str(), "<sip:b@h>");
  EXPECT_EQ(b.body.get_size(), 2u);
  b.clear();
  EXPECT_EQ(b.body.get_size(), 0u);
  EXPECT_EQ(a.body.get_size(), 2u);
}

}  // namespace sip_message_fixture
