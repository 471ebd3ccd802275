// E-mail addresses taken apart and checked, and the texts the mail protocols put on the wire:
// encoded words, dot-stuffed lines, header blocks, host texts and reply lines.
#include <gtest/gtest.h>

#include <string>

#include "net/mail/email.h"
#include "net/mail/email_address.h"
#include "net/mail/mail_wire.h"
#include "text/unicode/base64.h"

namespace {

// Compares literal inputs with the exact text expected from the address parser and from the
// functions that build or read mail protocol text, with no server involved. Tables hold many of
// the cases, and a failing row prints its input. decoded_words reverses the encoder, so a long
// text can be checked by round trip without fixing where its words break. The last test joins both
// halves: a mail record writes its own From and To lines.
TEST(MailAddress, AddressTextsSplitIntoNameDomainAndItsLastLabels) {
  struct row {
    const char* text;
    const char* name;
    const char* domain;
    const char* top;
    const char* sub;
  };
  // The first at sign splits the text, so first@second@third keeps second@third as its domain;
  // having no dot, that is also top, and sub stays empty. With dots, b.c.d gives d and c.d. Text
  // outside the angle brackets is dropped.
  const row rows[] = {
      {"Jo Smith <jo@b.c.d>", "jo", "b.c.d", "d", "c.d"},
      {"a@b", "a", "b", "b", ""},
      {"no at sign", "", "", "", ""},
      {"<  x @ y.z  > trailing", "x", "y.z", "z", "y.z"},
      {"first@second@third", "first", "second@third", "second@third", ""},
      {"", "", "", "", ""},
  };
  for (const row& r : rows) {
    const net::email_address a(r.text);
    EXPECT_STREQ(a.name, r.name) << r.text;
    EXPECT_STREQ(a.domain, r.domain) << r.text;
    EXPECT_STREQ(a.top, r.top) << r.text;
    EXPECT_STREQ(a.sub, r.sub) << r.text;
  }
  const net::email_address a("jo@b.c");
  EXPECT_STREQ(a.to_string(), "jo@b.c");
  EXPECT_STREQ(a.get_domain(), "b.c");
  EXPECT_STREQ(a.get_name(), "jo");
}

TEST(MailAddress, ValidityNeedsAnAtSignNeitherFirstNorLastAfterTrimming) {
  // The text "  x@  " ends in spaces, so its at sign counts as last only once they are trimmed.
  for (const char* text : {"@x", "x@", "", "  x@  ", "nothing"}) EXPECT_FALSE(net::email_address::is_valid(text)) << text;
  for (const char* text : {"x@y", " \tx@y\n"}) EXPECT_TRUE(net::email_address::is_valid(text)) << text;
  EXPECT_FALSE(net::email_address::is_valid(nullptr));
}

TEST(MailAddress, OnlyAddressesThatCannotSplitACommandOrHeaderAreSendable) {
  EXPECT_TRUE(net::email_address("a@b.c").is_sendable());
  // A line break would begin a second command or header line, and a space or tab would split an
  // argument. a@b@c is refused although the constructor takes it apart.
  for (const char* text : {"a\r\nRCPT TO:x@y", "a@b\r\nBcc: x@y", "a b@c", "@b", "a@", "a@b@c", "a@b\tc"})
    EXPECT_FALSE(net::email_address(text).is_sendable()) << text;
}

std::string decoded_words(const std::string& words) {
  std::string out;
  std::size_t at = 0;
  while ((at = words.find("=?utf-8?B?", at)) != std::string::npos) {
    // Base64 has no question mark, so the first ?= after the ten-character prefix closes the word.
    // For =?utf-8?B?SGk=?= end is 14, the payload is the four characters from 10, and the search
    // resumes at 16.
    const std::size_t end = words.find("?=", at + 10);
    out += str::base64().decode(words.substr(at + 10, end - at - 10).c_str()).c_str();
    at = end + 2;
  }
  return out;
}

TEST(MailWire, LongTextsBecomeSeveralEncodedWordsThatNeverCutACharacter) {
  EXPECT_EQ(mail::encoded_words("Hi"), "=?utf-8?B?SGk=?=");
  EXPECT_EQ(mail::encoded_words(""), "");
  std::string text;
  for (int i = 0; i < 40; ++i) text += "Grüße ";
  const std::string words = mail::encoded_words(text);
  EXPECT_EQ(decoded_words(words), text);
  std::size_t at = 0;
  while (at < words.size()) {
    std::size_t end = words.find("\r\n ", at);
    if (end == std::string::npos) end = words.size();
    const std::string word = words.substr(at, end - at);
    EXPECT_LE(word.size(), 75u);
    // Each word decodes to whole UTF-8 characters by itself.
    const std::string bytes = decoded_words(word);
    // front() needs a non-empty string, so the test must stop here if a word decodes to nothing.
    ASSERT_FALSE(bytes.empty());
    // Bytes of the form 10xxxxxx continue a UTF-8 character; a character cut by the encoder would
    // leave one at the start of the next word.
    EXPECT_NE(static_cast<unsigned char>(bytes.front()) & 0xC0, 0x80);
    at = end + 3;
  }
}

TEST(MailWire, MessageLinesEndInCrLfAndLinesStartingWithADotGetAnother) {
  struct row {
    const char* text;
    const char* wire;
  };
  // Only a dot at the start of a line is doubled, so "x." stays as it is. A missing final line end
  // is added, but empty text stays empty.
  const row rows[] = {
      {"a\nb", "a\r\nb\r\n"},
      {"a\r\nb\r\n", "a\r\nb\r\n"},
      {".\n.x\nx.", "..\r\n..x\r\nx.\r\n"},
      {"a\n\nb\n", "a\r\n\r\nb\r\n"},
      // A lone CR ends a line too: "\r.\r" never reaches a server as a bare ".".
      {"a\r.\rb", "a\r\n..\r\nb\r\n"},
      {"", ""},
      {"\n", "\r\n"},
  };
  for (const row& r : rows) {
    std::string out;
    mail::append_dot_stuffed(out, r.text);
    EXPECT_EQ(out, r.wire) << r.text;
  }
}

TEST(MailWire, CallersHeaderLinesAreTakenOnlyAsHeaderLines) {
  std::string out;
  EXPECT_TRUE(mail::append_header_block(out, "X-One: 1\nX-Two: 2\r\n\tfolded\r\n"));
  EXPECT_EQ(out, "X-One: 1\r\nX-Two: 2\r\n\tfolded\r\n");
  out.clear();
  EXPECT_TRUE(mail::append_header_block(out, ""));
  EXPECT_EQ(out, "");
  for (const char* bad : {"X: 1\r\n\r\nbody text", "X: 1\rY: 2", "no colon here", " leading continuation",
                          ": empty name", "Bad Name: x"}) {
    out.clear();
    EXPECT_FALSE(mail::append_header_block(out, bad)) << bad;
    // Nothing may be left behind on refusal, even where the first line, such as "X: 1", was good
    // by itself.
    EXPECT_EQ(out, "");
  }
}

TEST(MailWire, HostTextsNameAnOptionalPort) {
  struct row {
    const char* text;
    bool ok;
    const char* host;
    int port;
  };
  const row rows[] = {
      {"mail.example", true, "mail.example", 25},  {"mail.example:2525", true, "mail.example", 2525},
      {"[::1]:587", true, "::1", 587},             {"::1", true, "::1", 25},
      {" 127.0.0.1 \n", true, "127.0.0.1", 25},   {"host:", false, "", 25},
      {"host:99999", false, "", 25},               {"host:0", false, "", 25},
      {"", false, "", 25},                         {"[::1]x", false, "", 25},
  };
  for (const row& r : rows) {
    string host;
    // Rows without a port expect this 25 back, so the preset value serves as the default.
    std::uint16_t port = 25;
    EXPECT_EQ(mail::split_host_port(r.text, host, port), r.ok) << r.text;
    // For refused texts only the result counts; the host and port in their rows are not compared.
    if (!r.ok) continue;
    EXPECT_STREQ(host, r.host) << r.text;
    EXPECT_EQ(port, r.port) << r.text;
  }
}

TEST(MailWire, ReplyLinesGiveTheirCodeAndWhetherMoreFollow) {
  const auto a = mail::parse_smtp_reply("250-AUTH LOGIN PLAIN");
  EXPECT_EQ(a.code, 250);
  EXPECT_FALSE(a.last);
  EXPECT_EQ(a.text, "AUTH LOGIN PLAIN");
  // A bare code with no text after it is a complete last line, whereas the hyphen in 250-
  // announces more.
  const auto b = mail::parse_smtp_reply("221");
  EXPECT_EQ(b.code, 221);
  EXPECT_TRUE(b.last);
  for (const char* bad : {"25", "2x0 ok", "2500", "abc", ""}) EXPECT_EQ(mail::parse_smtp_reply(bad).code, -1) << bad;
  EXPECT_TRUE(mail::parse_smtp_reply("550 no").refusal());
  EXPECT_TRUE(mail::parse_smtp_reply("354 go").positive());
}

TEST(MailRecord, FromAndToLinesCarryEncodedNamesAndBracketedAddresses) {
  net::email mail;
  mail.sender_name = "Jö";
  mail.sender = net::email_address("jo@a.example");
  mail.recipient = net::email_address("bo@b.example");
  mail.header_text = "X-Tag: 1\r\n";
  // The caller's header text is kept and From and To are added after it. The recipient has no
  // display name, so only the bracketed address follows To.
  mail.prepare_headers();
  EXPECT_STREQ(mail.header_text, "X-Tag: 1\r\nFrom: =?utf-8?B?SsO2?= <jo@a.example>\r\nTo: <bo@b.example>\r\n");
  net::email copy;
  // Assigning to an existing record exercises the assignment operator, not the copy constructor.
  copy = mail;
  EXPECT_STREQ(copy.header_text, mail.header_text);
  EXPECT_STREQ(copy.recipient.domain, "b.example");
}

}  // namespace
