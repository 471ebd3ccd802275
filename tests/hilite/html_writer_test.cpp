// The coloured line writers.
#include <gtest/gtest.h>

#include "hilite/html_writer.h"
#include "hilite/scheme.h"

using namespace hilite;

namespace {

struct two_streams : line_writer {
  std::string all;
  void write_markup(const char* t, strsize n) override { all += "[" + std::string(t, static_cast<std::size_t>(n)) + "]"; }
  void write_text(const char* t, strsize n) override { all.append(t, static_cast<std::size_t>(n)); }
  using line_writer::write_markup;
};

struct named_scheme : scheme {
  string get_name() const override { return "c:Function"; }
  file_type* get_file_type() const override { return nullptr; }
};

}  // namespace

TEST(HiliteHtmlWriter, StyledLineWritesColoursAndValidCss) {
  StyledRegion green(true, false, 0x00FF00, 0, StyledRegion::style_bold | StyledRegion::style_strikeout);
  StyledRegion plain(false, false, 0, 0, StyledRegion::style_bold);
  LineRegion second{nullptr, &plain, 4, 5, nullptr, false, nullptr};
  LineRegion first{nullptr, &green, 1, 3, nullptr, false, &second};
  two_streams out;
  write_styled_html_line(out, {}, string("abcdef"), &first);
  EXPECT_EQ(out.all, "a[<span style='][color:#00ff00; font-weight:bold; text-decoration:line-through; ]['>]bc[</span>]def");
}

TEST(HiliteHtmlWriter, LinksPreferTheSchemeKeyAndAreEscaped) {
  StyledRegion red(true, false, 0xFF0000, 0, 0);
  named_scheme function_scheme;
  LineRegion token{nullptr, &red, 0, 6, &function_scheme, false, nullptr};
  const link_map links{{"printf--c:Function", string("f.html?a='1'")}, {"printf", string("p.html")}};
  two_streams out;
  write_styled_html_line(out, links, string("printf"), &token);
  EXPECT_EQ(out.all.substr(0, 35), "[<a href='f.html?a=&#39;1&#39;'>][<");
  token.scheme = nullptr;
  two_streams other;
  write_styled_html_line(other, links, string("printf"), &token);
  EXPECT_EQ(other.all.substr(0, 20), "[<a href='p.html'>][");
}

TEST(HiliteHtmlWriter, ClassNamesWalkTheParentsAndSpecialOrEmptyStretchesAreSkipped) {
  region base("def:String", nullptr, nullptr, 0);
  region own("c:String.x'y", nullptr, &base, 1);
  LineRegion special{&own, nullptr, 0, 1, nullptr, true, nullptr};
  LineRegion to_end{&own, nullptr, 2, -1, nullptr, false, nullptr};
  special.next = &to_end;
  html_string_writer out;
  write_class_html_line(out, string("a<b>"), &special);
  EXPECT_EQ(out.out, "a&lt;<span class='c-String-x&#39;y def-String'>b&gt;</span>");

  html_string_writer none;
  write_class_html_line(none, string("x & y"), nullptr);
  EXPECT_EQ(none.out, "x &amp; y");
}

TEST(HiliteHtmlWriter, TextLineFramesWithTheTextRegionTexts) {
  TextRegion frame("<b>", "</b>", "{", "}");
  LineRegion r{nullptr, &frame, 0, 2, nullptr, false, nullptr};
  two_streams out;
  write_text_line(out, string("hey"), &r);
  EXPECT_EQ(out.all, "[{][<b>]he[</b>][}]y");
}
