// Punycode both ways against python's raw codec and libidn2's idn2, and the split of host names.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "net/http/punycode.h"
#include "net/http/url_domain.h"
#include "object_model/exception/exception.h"
#include "run_command.h"

namespace domain_fixture {

using http_fixture::run_command;

// Compares the Punycode and IDN conversions with outside tools: inputs are sent to python3 or
// idn2, their output is split into lines, and each line is matched with the result of the code
// under test. Encoding and decoding are both checked, so a mistake in one cannot hide behind the
// other. Host name splitting has no such reference and is checked against a table of expected
// parts.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Changes ASCII letters only, whatever the locale, and leaves the bytes of multi-byte UTF-8
// characters as they are.
std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The sample strings of RFC 3492 section 7.1, in their encoded form.
const char* const rfc_samples[] = {
    "egbpdaj6bu4bxfgehfvwxn",
    "ihqwcrb4cv8a8dqg056pqjye",
    "ihqwctvzc91f659drss3x8bo0yb",
    "Proprostnemluvesky-uyb24dma41a",
    "4dbcagdahymbxekheh6e0a7fei0b",
    "i1baa7eci9glrd9b2ae1bj0hfcgg6iyaf8o0a1dig0cd",
    "n8jok5ay5dzabd5bym9f0cm5685rrjetr6pdxa",
    "b1abfaaepdrnnbgefbaDotcwatmq2g4l",
    "PorqunopuedensimplementehablarenEspaol-fmd56a",
    "TisaohkhngthchnitingVit-kjcr8268qyxafd2f1b9g",
    "3B-ww4c5e180e575a65lsy2b",
    "-with-SUPER-MONKEYS-pc58ag80a8qai00g7n9n",
    "Hello-Another-Way--fc4qua05auwb3674vfr0b",
    "2-u9tlzr9756bt3uc0v",
    "MajiKoi5-783gue6qz075azm5e",
    "de-jg4avhby1noc0d",
    "d9juau41awczczp",
    "-> $1.00 <--",
};

TEST(Punycode, RfcSamplesDecodeAsPythonsCodecAndEncodeBack) {
  std::string script = "import sys\nfor l in sys.stdin.read().split('\\n'):\n    if l: print(l.encode().decode('punycode'))\n";
  std::string input;
  for (const char* s : rfc_samples) input += std::string(s) + "\n";
  const std::vector<std::string> expected = lines_of(run_command({"python3", "-c", script}, input));
  // A failed or partial python run gives fewer lines; stopping here keeps expected and the samples
  // paired by index.
  ASSERT_EQ(expected.size(), std::size(rfc_samples));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto decoded = punycode::decode(rfc_samples[i]);
    ASSERT_TRUE(decoded) << rfc_samples[i];
    EXPECT_EQ(punycode::code_points_to_utf8(*decoded), expected[i]) << rfc_samples[i];
    const auto encoded = punycode::encode(*decoded);
    ASSERT_TRUE(encoded);
    // Digits come out in lower case; basic code points keep theirs.
    EXPECT_EQ(lower(*encoded), lower(rfc_samples[i]));
  }
}

TEST(Punycode, RandomLabelsEncodeAsPythonsCodec) {
  // The fixed seed gives the same labels on each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::vector<std::u32string> labels;
  for (int n = 0; n < 200; ++n) {
    std::u32string label;
    // Lengths run from 1 to 12, so no label is empty and each one yields a line of python output.
    const int length = 1 + static_cast<int>(random() % 12);
    for (int k = 0; k < length; ++k) {
      switch (random() % 4) {
        case 0: label += static_cast<char32_t>('a' + random() % 26); break;
        // 0xA0 to 0x59F, which starts just above the control characters.
        case 1: label += static_cast<char32_t>(0xA0 + random() % 0x500); break;
        // 0x3040 to 0x903F, which stays below the surrogates at 0xD800 that UTF-8 cannot carry.
        case 2: label += static_cast<char32_t>(0x3040 + random() % 0x6000); break;
        // 0x10000 to 0x2FFFF, four bytes each in UTF-8, which makes the encoder handle large jumps
        // between code points.
        default: label += static_cast<char32_t>(0x10000 + random() % 0x20000); break;
      }
    }
    labels.push_back(label);
  }
  std::string input;
  for (const auto& l : labels) input += punycode::code_points_to_utf8(l) + "\n";
  // Reads raw bytes and decodes them as UTF-8 itself, so the input does not depend on python's
  // locale settings.
  const std::string script =
      "import sys\nfor l in sys.stdin.buffer.read().decode('utf-8').split('\\n'):\n"
      "    if l: print(l.encode('punycode').decode())\n";
  const std::vector<std::string> expected = lines_of(run_command({"python3", "-c", script}, input));
  ASSERT_EQ(expected.size(), labels.size());
  for (std::size_t i = 0; i < labels.size(); ++i) {
    // No label contains a question mark, so a failed conversion shows up as a mismatch instead of
    // reading an empty optional.
    EXPECT_EQ(punycode::encode(labels[i]).value_or("?"), expected[i]);
    EXPECT_EQ(punycode::decode(expected[i]).value_or(U"?"), labels[i]) << expected[i];
  }
}

TEST(Punycode, DomainNamesConvertAsIdn2ForLabelsIdnaAccepts) {
  // Lower-case, normalised labels that IDNA2008 takes as they are: there raw Punycode and idn2 agree.
  const char* const names[] = {"bücher.example", "münchen.de", "例え.テスト", "ελληνικά.gr", "plain.ascii.org",
                               "москва.рф"};
  for (const char* name : names) {
    // The double dash ends idn2's options, so the name is taken as an argument.
    std::string expected = run_command({"idn2", "--quiet", "--", name});
    while (!expected.empty() && expected.back() == '\n') expected.pop_back();
    ASSERT_FALSE(expected.empty()) << name;
    EXPECT_STREQ(idn_to_ascii(name).c_str(), expected.c_str());
    EXPECT_STREQ(idn_to_unicode(expected.c_str()).c_str(), name);
  }
}

TEST(Punycode, RejectedInputGivesTheEmptyString) {
  struct row {
    const char* text;
    bool to_ascii;
  };
  // One more than the 63 bytes that DNS allows in a label. The rows keep pointers into this string
  // and the next, so both must outlive them.
  const std::string long_label(64, 'a');
  // 61 characters as typed, but "xn--", sixty letters, a hyphen and the digits already exceed 63.
  const std::string long_unicode = std::string(60, 'a') + "ü";
  const row rows[] = {
      {"xn--a!b.com", false},        // outside the alphabet
      {"xn--99999999999999", false},  // overflow
      {"xn--ü.com", false},           // non-ASCII digits
      {"\xC3.com", true},             // truncated UTF-8
      {"\xC0\xAF.com", true},         // over-long form
      {"\xED\xA0\x80.com", true},     // surrogate
      {long_label.c_str(), true},
      {long_unicode.c_str(), true},   // fits in Unicode, not once encoded
  };
  for (const row& r : rows) {
    // The empty string is the only sign of failure a caller gets from either conversion.
    EXPECT_STREQ((r.to_ascii ? idn_to_ascii(r.text) : idn_to_unicode(r.text)).c_str(), "") << r.text;
  }
  // The prefix is recognised in any case, and ASCII labels pass unchanged.
  EXPECT_STREQ(idn_to_unicode("XN--bcher-kva.Example").c_str(), "bücher.Example");
  EXPECT_STREQ(idn_to_ascii("Mixed.Case").c_str(), "Mixed.Case");
}

TEST(UrlDomain, SplitsHostNamesByTheSuffixTable) {
  struct row {
    const char* host;
    const char* name;
    const char* suffix;
    // Name and suffix joined by a dot, or the name alone when there is no suffix, as for
    // localhost.
    const char* domain;
    // Labels left of the domain, such as "a.b" in a.b.example.com.br; a leading lower-case "www"
    // is not counted.
    const char* prefix;
    // Normally the last label, "uk" for co.uk, but the north.am and south.am rows expect both
    // labels.
    const char* top_level;
    const char* whole;
  };
  // Neighbouring rows mark the limits of the rules. In x.ab.com the two-letter label joins the
  // suffix and x is the name, but in x.abc.com the name is abc and x the prefix. In uk.com nothing
  // is left of uk, so uk is itself the name. Under nom.br the name takes two labels, john.smith,
  // which leaves x as the prefix.
  const row rows[] = {
      {"api.sample.cc", "sample", "cc", "sample.cc", "api", "cc", "api.sample.cc"},
      {"mail.example.co.uk", "example", "co.uk", "example.co.uk", "mail", "uk", "mail.example.co.uk"},
      {"example.co.uk", "example", "co.uk", "example.co.uk", "", "uk", "example.co.uk"},
      {"www.example.co.uk", "example", "co.uk", "example.co.uk", "", "uk", "example.co.uk"},
      {"www.example.com", "example", "com", "example.com", "", "com", "example.com"},
      {"a.b.example.com.br", "example", "com.br", "example.com.br", "a.b", "br", "a.b.example.com.br"},
      {"x.john.smith.nom.br", "john.smith", "nom.br", "john.smith.nom.br", "x", "br", "x.john.smith.nom.br"},
      {"shop.north.am", "shop", "north.am", "shop.north.am", "", "north.am", "shop.north.am"},
      {"a.shop.south.am", "shop", "south.am", "shop.south.am", "a", "south.am", "a.shop.south.am"},
      {"localhost", "localhost", "", "localhost", "", "", "localhost"},
      {"www.localhost", "localhost", "", "localhost", "", "", "localhost"},
      {"uk.com", "uk", "com", "uk.com", "", "com", "uk.com"},
      {"WWW.example.com", "example", "com", "example.com", "WWW", "com", "WWW.example.com"},
      {"x.ab.com", "x", "ab.com", "x.ab.com", "", "com", "x.ab.com"},
      {"x.abc.com", "abc", "com", "abc.com", "x", "com", "x.abc.com"},
      {"a.b.zelq.example.org", "example", "org", "example.org", "a.b.zelq", "org", "a.b.zelq.example.org"},
      {"shop.firm.in", "shop", "firm.in", "shop.firm.in", "", "in", "shop.firm.in"},
      {"shop.any.abcdefghij", "shop", "any.abcdefghij", "shop.any.abcdefghij", "", "abcdefghij",
       "shop.any.abcdefghij"},
      {"shop.any.xn--fiqs8s", "any", "xn--fiqs8s", "any.xn--fiqs8s", "shop", "xn--fiqs8s", "shop.any.xn--fiqs8s"},
  };
  for (const row& r : rows) {
    url_domain d;
    d.create(r.host);
    EXPECT_STREQ(d.name.c_str(), r.name) << r.host;
    EXPECT_STREQ(d.suffix.c_str(), r.suffix) << r.host;
    EXPECT_STREQ(d.domain.c_str(), r.domain) << r.host;
    EXPECT_STREQ(d.prefix.c_str(), r.prefix) << r.host;
    EXPECT_STREQ(d.top_level.c_str(), r.top_level) << r.host;
    EXPECT_STREQ(d.host.c_str(), r.whole) << r.host;
  }
  url_domain localhost;
  localhost.parse("www.localhost");
  EXPECT_EQ(localhost.name_view.length, 9);
  // With no suffix the view does not exist at all, which a comparison of strings could not tell
  // from an empty one.
  EXPECT_FALSE(localhost.top_level_view.exists());
  EXPECT_STREQ(url_domain::get_host_without_www("www.zelq.com").c_str(), "zelq.com");
  url_domain idn;
  idn.create("shop.xn--bcher-kva.de");
  EXPECT_STREQ(idn.name_unicode.c_str(), "bücher");
}

TEST(UrlDomain, EmptySecondLevelLabelThrowsNotExpected) {
  url_domain d;
  try {
    // The middle label, where the second level would be, is empty.
    d.parse("a..b");
    // Without this line a parse that returned normally would let the test pass.
    FAIL() << "no exception";
  } catch (const simple_exception& e) {
    string text;
    e.get_error_message(text);
    // The message ends with the text, after the call stack.
    const std::string message = text.c_str();
    // Takes what follows the last line break. If there is none, npos + 1 wraps to 0 and the whole
    // message is compared.
    EXPECT_EQ(message.substr(message.rfind('\n') + 1), "not_expected");
  }
}

}  // namespace domain_fixture
