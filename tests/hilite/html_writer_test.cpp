// The coloured line writers.
#include <gtest/gtest.h>

#include "hilite/html_writer.h"
#include "hilite/scheme.h"
#include "hilite/text_parser.h"

using namespace hilite;

namespace {

// Feeds hand-built chains of LineRegion to the line writers and compares the exact output. Regions
// are linked through next in ascending order of position, and the writers send tags and line text
// through separate calls. two_streams puts each markup call in brackets and leaves text bare,
// which makes that split visible, while html_string_writer gives the finished, escaped HTML. The
// last test runs a whole page through a scripted parser.
struct two_streams : line_writer {
  std::string all;
  void write_markup(const char* t, strsize n) override { all += "[" + std::string(t, static_cast<std::size_t>(n)) + "]"; }
  void write_text(const char* t, strsize n) override { all.append(t, static_cast<std::size_t>(n)); }
  using line_writer::write_markup;
};

// Only the name matters here: it supplies the second half of the link key "printf--c:Function".
struct named_scheme : scheme {
  string get_name() const override { return "c:Function"; }
  file_type* get_file_type() const override { return nullptr; }
};

}  // namespace

TEST(HiliteHtmlWriter, StyledLineWritesColoursAndValidCss) {
  StyledRegion green(true, false, 0x00FF00, 0, StyledRegion::style_bold | StyledRegion::style_strikeout);
  StyledRegion plain(false, false, 0, 0, StyledRegion::style_bold);
  // The chain is built from its tail, because first needs the address of second for its next
  // pointer.
  LineRegion second{nullptr, &plain, 4, 5, nullptr, false, nullptr};
  LineRegion first{nullptr, &green, 1, 3, nullptr, false, &second};
  two_streams out;
  write_styled_html_line(out, {}, string("abcdef"), &first);
  // Positions 1 to 3 give "bc", since the end is exclusive. The region at 4 to 5 is bold, but both
  // of its leading flags are false, so it gets no span and "def" stays plain.
  EXPECT_EQ(out.all, "a[<span style='][color:#00ff00; font-weight:bold; text-decoration:line-through; ]['>]bc[</span>]def");
}

TEST(HiliteHtmlWriter, LinksPreferTheSchemeKeyAndAreEscaped) {
  StyledRegion red(true, false, 0xFF0000, 0, 0);
  named_scheme function_scheme;
  LineRegion token{nullptr, &red, 0, 6, &function_scheme, false, nullptr};
  // The key made of token text, "--" and scheme name is tried before the bare text. Once the token
  // has no scheme, the same word finds "p.html".
  const link_map links{{"printf--c:Function", string("f.html?a='1'")}, {"printf", string("p.html")}};
  two_streams out;
  write_styled_html_line(out, links, string("printf"), &token);
  // The href stands in single quotes, so an apostrophe in the address must become &#39; or it
  // would end the attribute. The 35 characters cover the anchor and the start of the next tag.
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
  // An end of -1 means up to the end of the line, here positions 2 and 3 of "a<b>".
  LineRegion to_end{&own, nullptr, 2, -1, nullptr, false, nullptr};
  special.next = &to_end;
  html_string_writer out;
  write_class_html_line(out, string("a<b>"), &special);
  // The region's own class comes first, then its parent's, with ":" and "." turned into "-". The
  // special region leaves "a" without a span.
  EXPECT_EQ(out.out, "a&lt;<span class='c-String-x&#39;y def-String'>b&gt;</span>");

  html_string_writer none;
  // With no regions at all the line is still written in full and escaped.
  write_class_html_line(none, string("x & y"), nullptr);
  EXPECT_EQ(none.out, "x &amp; y");
}

TEST(HiliteHtmlWriter, TextLineFramesWithTheTextRegionTexts) {
  TextRegion frame("<b>", "</b>", "{", "}");
  LineRegion r{nullptr, &frame, 0, 2, nullptr, false, nullptr};
  two_streams out;
  write_text_line(out, string("hey"), &r);
  // The third and fourth texts stand outside the first and second: "{" opens before "<b>" and "}"
  // closes after "</b>".
  EXPECT_EQ(out.all, "[{][<b>]he[</b>][}]y");
}

namespace {

// A parser that reports line 0, line 1, then line 0 once more with other stretches.
class returning_parser : public text_parser {
public:
  explicit returning_parser(const region* r) : r(r) {}
  void set_file_type(file_type*) override {}
  void set_line_source(line_source* s) override { source = s; }
  void set_region_handler(RegionHandler* h) override { handler = h; }
  // Both setters must have run, since the source and handler start as null. The range arguments
  // don't limit the scripted calls.
  int32 parse(int32 from, int32, int32) override {
    handler->start_parsing(from);
    handler->clear_line(0, source->get_line(0));
    handler->add_region(0, source->get_line(0), 0, 1, r);
    handler->clear_line(1, source->get_line(1));
    handler->add_region(1, source->get_line(1), 1, 2, r);
    handler->clear_line(0, source->get_line(0));
    handler->add_region(0, source->get_line(0), 2, 3, r);
    handler->end_parsing(0);
    return 0;
  }
  void break_parse() override {}
  void clear_cache() override {}

private:
  const region* r;
  line_source* source = nullptr;
  RegionHandler* handler = nullptr;
};

}  // namespace

// The page shows the stretches a line was given last, also when the parser comes back to it.
TEST(HiliteHtmlWriter, APageShowsTheLastStretchesOfALineTheParserCameBackTo) {
  const region key("c:Key", "", nullptr, 1);
  returning_parser parser(&key);
  const string page = write_html_document(nullptr, &parser, {string("a<c"), string("xyz"), string("")}, "t");
  const std::string html = page.c_str();
  EXPECT_NE(html.find("<pre>a&lt;<span class='c-Key'>c</span>\nx<span class='c-Key'>y</span>z\n\n</pre>"), std::string::npos)
      << html;
}
