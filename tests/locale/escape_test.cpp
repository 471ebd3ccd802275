// Percent coding against python's urllib.parse, its own rules where they differ, markup escaping
// and the XML entity escaper.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "text/escape.h"

namespace {

std::string bytes_of(const string& s) { return std::string(s.c_str(), static_cast<size_t>(s.get_length())); }

// Expected values from python3: urllib.parse.quote_plus(b, safe='') and
// urllib.parse.unquote_plus(s, encoding='latin-1').encode('latin-1').
struct coding_case {
  const char* plain;
  const char* encoded;
};
constexpr coding_case python_encode_cases[] = {
    {"a b&c", "a+b%26c"},
    {"\t", "%09"},
    {"\xC3", "%C3"},
    {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "%C3%A9%E2%82%AC%F0%9F%98%80"},
    {"A-Z_a.z0-9", "A-Z_a.z0-9"},
    {"!*'();:@&=+$,/?#[]", "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%23%5B%5D"},
    {"100%", "100%25"},
    {" ", "+"},
    {"", ""},
    {"\x7F\x80\xFF", "%7F%80%FF"},
    {"\"<>\\^`{|}", "%22%3C%3E%5C%5E%60%7B%7C%7D"},
    {"\x01\x0F\x10", "%01%0F%10"},
};
constexpr coding_case python_decode_cases[] = {
    {"a b&c", "a+b%26c"},
    {"100%", "100%25"},
    {"Ab~~", "%41%62%7e%7E"},
    {"\xC3\xA9t\xC3\xA9", "%C3%A9t%C3%A9"},
    {"a%zzb", "a%zzb"},
    {"%4", "%4"},
    {"%", "%"},
    {"50% off", "50%+off"},
    {"caf\xC3\xA9 +", "caf%c3%a9+%2B"},
    {"%g1%1g", "%g1%1g"},
    {"  ", "++"},
};

TEST(UrlCoding, AgreesWithPythonUrllib) {
  for (const coding_case& c : python_encode_cases) {
    EXPECT_EQ(bytes_of(url_encode(c.plain)), c.encoded) << c.plain;
    EXPECT_EQ(bytes_of(url_decode(c.encoded)), c.plain) << c.encoded;
  }
  for (const coding_case& c : python_decode_cases) EXPECT_EQ(bytes_of(url_decode(c.encoded)), c.plain) << c.encoded;
}

TEST(UrlCoding, OwnRulesWherePythonDiffers) {
  EXPECT_EQ(url_encode("~"), "%7E");       // python keeps "~"
  EXPECT_EQ(url_decode("100%%"), "100%");  // python keeps "%%"
  EXPECT_EQ(url_decode("%%41"), "%41");
  EXPECT_EQ(url_encode(nullptr), "");
  EXPECT_EQ(url_decode(nullptr), "");
}

TEST(UrlCoding, DecodingStopsAtTheLengthAndNeverReadsPastIt) {
  EXPECT_EQ(url_decode("a+b%26c", 3), "a b");
  EXPECT_EQ(url_decode("a+b%26c", 0), "");
  // A "%" whose digits lie beyond the length stays as it is.
  EXPECT_EQ(url_decode("x%41", 3), "x%4");
  EXPECT_EQ(url_decode("x%41", 2), "x%");
  // A buffer with no terminator, read only up to its length.
  const char unterminated[4] = {'a', '%', '4', '1'};
  EXPECT_EQ(url_decode(unterminated, 4), "aA");
  EXPECT_EQ(url_decode(unterminated, 3), "a%4");
  // The NUL ends the input before the length does.
  EXPECT_EQ(url_decode("ab\0cd", 5), "ab");
}

TEST(UrlCoding, EncodedNulIsNotDecodedIntoTheText) {
  const string decoded = url_decode("file.txt%00.jpg");
  EXPECT_EQ(bytes_of(decoded), "file.txt%00.jpg");
  EXPECT_EQ(decoded.get_length(), static_cast<strsize>(std::strlen(decoded.c_str())));
}

// Every byte through every encoder style, against the bytes each caller keeps: forms (url_encode),
// the socket layer's letters and digits, and file URI paths (trash records).
TEST(PercentCoding, EachStyleKeepsItsOwnBytesOfAll256) {
  struct style_case {
    const char* name;
    const percent_style& style;
    const char* kept;  // beside letters and digits
    const char* space;
  };
  const style_case styles[] = {
      {"form", percent_form, "-._", "+"},
      {"rfc1738", percent_rfc1738, "", "+"},
      {"path", percent_path, "-._~/", "%20"},
  };
  for (const style_case& t : styles) {
    for (int b = 0; b < 256; ++b) {
      const char c = static_cast<char>(b);
      std::string expected;
      if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) {
        expected = std::string(1, c);
      } else if (b != 0 && std::strchr(t.kept, b) != nullptr) {
        expected = std::string(1, c);
      } else if (b == ' ') {
        expected = t.space;
      } else {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", b);
        expected = hex;
      }
      EXPECT_EQ(bytes_of(percent_encode(&c, 1, t.style)), expected) << t.name << " byte " << b;
      if (&t.style == &percent_form) {
        EXPECT_EQ(bytes_of(url_encode(&c, 1)), expected) << "url_encode byte " << b;
      }
    }
  }
}

TEST(PercentCoding, DecodingStylesDifferInPairsAndNul) {
  // Forms: "%%" is one "%", and "%00" stays (or goes) so no NUL enters a C text.
  EXPECT_EQ(bytes_of(url_decode("%%41")), "%41");
  EXPECT_EQ(bytes_of(url_decode("a%00b", -1, url_nul::drop)), "ab");
  // Counted texts: "%%" is no pair, "%00" and NULs of the input are bytes like any other.
  const char input[] = "%%41+%00\0%4";
  const string decoded = percent_decode(input, sizeof input - 1, percent_rfc1738_decoding);
  EXPECT_EQ(bytes_of(decoded), std::string("%A \0\0%4", 7));
}

// Every byte through the presets of request targets, file names made of URLs and quoted header
// parameters, and their own rules: escapes already there, parts of dots alone, only three bytes.
TEST(PercentCoding, TargetNameAndParameterPresetsOfAll256) {
  const auto alnum = [](int b) { return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); };
  const auto escaped = [](int b) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", b);
    return std::string(hex);
  };
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const std::string plain(1, c);
    const bool target_kept = alnum(b) || (b != 0 && std::strchr("-._~!$&'()*+,;=:@/?", b) != nullptr);
    EXPECT_EQ(bytes_of(percent_encode(&c, 1, percent_request_target)), target_kept ? plain : escaped(b)) << "target " << b;
    // A single "." is a part of dots alone.
    const bool name_kept = alnum(b) || (b != 0 && std::strchr("-_~", b) != nullptr);
    EXPECT_EQ(bytes_of(percent_encode(&c, 1, percent_name_part)), name_kept ? plain : escaped(b)) << "name " << b;
    const bool parameter_kept = b != '"' && b != '\r' && b != '\n';
    EXPECT_EQ(bytes_of(percent_encode(&c, 1, percent_quoted_parameter)), parameter_kept ? plain : escaped(b))
        << "parameter " << b;
  }
  struct row {
    const percent_style& style;
    const char* text;
    const char* encoded;
  };
  const row rows[] = {
      {percent_request_target, "/a%2fb%41?q=%7e", "/a%2fb%41?q=%7e"},
      {percent_request_target, "/100%/%4/%zz/%", "/100%25/%254/%25zz/%25"},
      {percent_request_target, "/a b/\xC3\xA9#x", "/a%20b/%C3%A9%23x"},
      {percent_name_part, "..", "%2E%2E"},
      {percent_name_part, "a..b.", "a..b."},
      {percent_name_part, "x%41 y", "x%2541%20y"},
      {percent_quoted_parameter, "a \"b\"\r\n%41+.txt", "a %22b%22%0D%0A%41+.txt"},
  };
  for (const row& r : rows) EXPECT_EQ(bytes_of(percent_encode(string(r.text), r.style)), r.encoded) << r.text;
}

// The strict decoding of a request path: every escape but "%00" is its byte, "+" stays, and a
// "%" without two digits or an escaped NUL is no path at all.
TEST(PercentCoding, RequestPathDecodingIsStrict) {
  for (int b = 0; b < 256; ++b) {
    for (const char* format : {"/%%%02X/", "/%%%02x/"}) {
      char text[8];
      std::snprintf(text, sizeof text, format, b);
      string out("left over");
      const bool ok = percent_decode(text, 5, percent_request_path, out);
      EXPECT_EQ(ok, b != 0) << text;
      EXPECT_EQ(bytes_of(out), b != 0 ? "/" + std::string(1, static_cast<char>(b)) + "/" : "") << text;
    }
  }
  struct row {
    const char* text;
    bool ok;
    const char* decoded;
  };
  const row rows[] = {{"/a+b%2B", true, "/a+b+"}, {"/%%41", false, ""}, {"/%", false, ""},   {"/%4", false, ""},
                      {"/%zz", false, ""},        {"/%4g", false, ""},  {"/%41%", false, ""}, {"", true, ""}};
  for (const row& r : rows) {
    string out;
    EXPECT_EQ(percent_decode(r.text, static_cast<strsize>(std::strlen(r.text)), percent_request_path, out), r.ok) << r.text;
    EXPECT_EQ(bytes_of(out), r.decoded) << r.text;
  }
}

// Every byte through every markup style, against what each writer's readers and stored pages hold:
// HTTP answer pages, XML attribute values, HTML (&#039;), coloured pages (&#39;) and XML (&apos;).
TEST(MarkupEscape, EachStyleReplacesItsOwnCharactersOfAll256) {
  struct style_case {
    const char* name;
    const markup_style& style;
    const char* quote;       // '"'
    const char* apostrophe;  // "'"
  };
  const style_case styles[] = {
      {"text", markup_text, "\"", "'"},
      {"attribute", markup_attribute, "&quot;", "'"},
      {"html", markup_html, "&quot;", "&#039;"},
      {"html_short", markup_html_short, "&quot;", "&#39;"},
      {"xml", markup_xml, "&quot;", "&apos;"},
  };
  for (const style_case& t : styles) {
    for (int b = 0; b < 256; ++b) {
      const char c = static_cast<char>(b);
      const std::string expected = c == '&'    ? "&amp;"
                                   : c == '<'  ? "&lt;"
                                   : c == '>'  ? "&gt;"
                                   : c == '"'  ? t.quote
                                   : c == '\'' ? t.apostrophe
                                                : std::string(1, c);
      EXPECT_EQ(bytes_of(markup_escape(&c, 1, t.style)), expected) << t.name << " byte " << b;
    }
  }
  // One pass: a reference already in the text is escaped once, runs between go in whole.
  EXPECT_EQ(bytes_of(markup_escape("&lt; a\"b", markup_html)), "&amp;lt; a&quot;b");
  EXPECT_EQ(bytes_of(markup_escape(nullptr, markup_xml)), "");
  // The XML table's defaults are the xml style.
  EXPECT_EQ(xml::entities::xml_entities().escape("<'&\">"), markup_escape("<'&\">", markup_xml));
}

TEST(EntityEscape, ReplacesEachCharacterThatHasAReference) {
  const xml::entities& table = xml::entities::xml_entities();
  EXPECT_EQ(table.escape("plain text"), "plain text");
  EXPECT_EQ(table.escape("a<b & \"c\" 'd'>"), "a&lt;b &amp; &quot;c&quot; &apos;d&apos;&gt;");
  EXPECT_EQ(table.count("<&>"), 3);
  EXPECT_EQ(table.escape(nullptr), "");
}

TEST(EntityEscape, LongReferencesGetRoomForEveryByte) {
  // References far longer than ten bytes over the character they replace.
  xml::entities table;
  table.set("\xC3\xA9", "&LATIN-SMALL-LETTER-E-WITH-ACUTE;");
  table.set("x", "&a-reference-of-forty-bytes-for-one-x;;");
  std::string expected;
  std::string text;
  for (int i = 0; i < 50; ++i) {
    text += "\xC3\xA9x";
    expected += "&LATIN-SMALL-LETTER-E-WITH-ACUTE;&a-reference-of-forty-bytes-for-one-x;;";
  }
  const string escaped = table.escape(text.c_str());
  EXPECT_EQ(bytes_of(escaped), expected);
  EXPECT_EQ(table.escaped_length(text.c_str()), static_cast<strsize>(expected.size()));
  // A buffer too small is never overrun: whole references only, then the terminator.
  char small[40];
  std::memset(small, '#', sizeof small);
  const strsize written = table.write(text.c_str(), small, 36);
  EXPECT_EQ(written, 33);
  EXPECT_EQ(small[33], '\0');
  EXPECT_EQ(small[36], '#');
}

}  // namespace
