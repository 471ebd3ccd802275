// Tests of the HTML department (escaping, entities, colours, tag kinds) and the tag reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "values/var.h"
#include "xml/html/html.h"
#include "xml/html/lite_html_reader.h"
#include "tests/xml/xml_test.h"

namespace {

html::html& dept() { return html::get_html(); }

TEST(html_department, encode_and_escape) {
  EXPECT_EQ(text_of(dept().encode_entities("a<b & \"c\"")), "a&lt;b &amp; &quot;c&quot;");
  EXPECT_EQ(text_of(dept().encode_entities("'\xC3\xA9")), "&#039;&#233;");
  // Four-byte sequences are one code point; a broken sequence is its bytes, one by one.
  EXPECT_EQ(text_of(dept().encode_entities("\xF0\x9F\x99\x82")), "&#128578;");
  EXPECT_EQ(text_of(dept().encode_entities("\xC3x")), "\xC3x");
  EXPECT_EQ(text_of(dept().encode_entities(nullptr)), "");
  EXPECT_EQ(text_of(dept().escape_special_chars("&lt; 'x' \xC3\xA9")), "&amp;lt; &#039;x&#039; \xC3\xA9");
  EXPECT_EQ(text_of(dept().escape_special_chars(nullptr)), "");
}

TEST(html_department, resolve_entity) {
  struct row {
    const char* text;
    int consumed;
    const char* out;
  };
  const row rows[] = {
      {"&#65;", 5, "A"},         {"&#x41;", 6, "A"},           {"&#X41;", 6, "A"},
      {"&#;", 0, ""},            {"&x;", 0, ""},               {"&#a;", 0, ""},
      {"&Agrave;", 8, "\xC3\x80"}, {"&agrave;", 8, "\xC3\xA0"}, {"&AMP;", 5, "&"},
      {"&oslash;", 8, "\xC3\xB8"}, {"&OSLASH;", 8, "\xC3\x98"}, {"&THORN;", 7, "\xC3\x9E"},
      {"&Eth;", 5, "\xC3\x90"},  {"&AElig;", 7, "\xC3\x86"},   {"  &lt;x", 6, "<"},
      {"&nosuch;", 0, ""},       {"&amp", 0, ""},
      // Beyond two bytes the character is written in four, and what is no character stays text.
      {"&#128578;", 9, "\xF0\x9F\x99\x82"}, {"&#x10FFFF;", 10, "\xF4\x8F\xBF\xBF"},
      {"&#x110000;", 0, ""},     {"&#xD800;", 0, ""},          {"&#0;", 0, ""},
      {"&#99999999999999999999;", 0, ""},
  };
  for (const row& r : rows) {
    string out;
    EXPECT_EQ(dept().resolve_entity(r.text, out), r.consumed) << r.text;
    if (r.consumed > 0) {
      EXPECT_EQ(text_of(out), r.out) << r.text;
    }
  }
}

TEST(html_department, decode_reads_each_reference_once) {
  EXPECT_EQ(text_of(dept().decode_entities(string("&lt;b&gt; &amp;amp;"))), "<b> &amp;");
  // A reference that decoding made is not decoded again, wherever it stands.
  EXPECT_EQ(text_of(dept().decode_entities(string("&amp;lt; &lt;"))), "&lt; <");
  EXPECT_EQ(text_of(dept().decode_entities(string("a & b &unknown; &#169;"))), "a & b &unknown; \xC2\xA9");
}

TEST(html_department, entity_table_holds_the_latin1_names) {
  // The five markup characters and the 96 Latin-1 entities.
  EXPECT_EQ(dept().entities().get_count(), 101);
  const std::pair<const char*, const char*> some[] = {
      {"&nbsp;", "\xC2\xA0"}, {"&yuml;", "\xC3\xBF"}, {"&times;", "\xC3\x97"}, {"&shy;", "\xC2\xAD"}, {"&apos;", "'"}};
  for (const auto& [ref, out] : some) {
    string s;
    EXPECT_GT(dept().resolve_entity(ref, s), 0) << ref;
    EXPECT_EQ(text_of(s), out) << ref;
  }
}

TEST(html_department, tag_kinds_and_display) {
  EXPECT_EQ(dept().tag_kind(id("td")), 22);
  EXPECT_EQ(dept().tag_kind(id("TD")), 1);  // ids compare with case
  EXPECT_EQ(dept().tag_kind(id("strong")), 33);
  EXPECT_EQ(dept().tag_kind(id("blink")), 1);
  EXPECT_EQ(dept().tag_kind(id("")), 0);
  EXPECT_EQ(dept().tag_kind(id()), 0);
  EXPECT_EQ(dept().default_display(1), html::display_inline);
  EXPECT_EQ(dept().default_display(21), html::display_table_row);
  EXPECT_EQ(dept().default_display(10), html::display_none);
  EXPECT_EQ(dept().display_of(var("Block"), 12), html::display_block);
  EXPECT_EQ(dept().display_of(var("flex"), 13), html::display_inline);
  EXPECT_EQ(dept().display_of(var("flex"), 9), html::display_none);
  EXPECT_EQ(dept().display_of(var(), 19), html::display_table);
  EXPECT_EQ(dept().display_of(var("TABLE-CELL"), 1), html::display_table_cell);
  EXPECT_FALSE(dept().is_displayed_kind(20));
  EXPECT_TRUE(dept().is_displayed_kind(21));
  EXPECT_EQ(dept().compose_property(id("margin"), id("-left")), id("margin-left"));
  EXPECT_EQ(dept().compose_property(id("border"), id("-top-color")), id("border-top-color"));
}

HTMLElemAttr attr(const char* value) { return HTMLElemAttr(string("c"), string(value)); }

TEST(html_colours, keywords_and_hex_agree_on_byte_order) {
  uint32 v = 0;
  EXPECT_TRUE(dept().find_colour(string("red"), v));
  EXPECT_EQ(v, 0x000000FFu);
  EXPECT_TRUE(dept().find_colour(string("gray"), v));
  EXPECT_EQ(v, 0x00808080u);
  EXPECT_TRUE(dept().find_colour(string("rebeccapurple"), v) == false);
  EXPECT_FALSE(dept().find_colour(string("grey"), v));  // the "grey" spellings are left out
  EXPECT_FALSE(dept().find_colour(string("cyan"), v));
  EXPECT_TRUE(dept().find_colour(string("lightgoldenrodyellow"), v));
  EXPECT_EQ(v, 0x00D2FAFAu);

  // A keyword and the hex text of the same colour give one value, and the hex text of a
  // keyword reads back as that colour.
  EXPECT_EQ(attr("Red").colour_value(), 0x000000FFu);
  EXPECT_EQ(attr("#ff0000").colour_value(), 0x000000FFu);
  EXPECT_EQ(attr("#f00").colour_value(), 0x000000FFu);
  EXPECT_EQ(text_of(attr("red").colour_hex_text()), "#ff0000");
  EXPECT_EQ(text_of(attr("navy").colour_hex_text()), "#000080");
  EXPECT_EQ(text_of(attr("#ff0000").colour_hex_text()), "ff0000");
  EXPECT_EQ(attr("nothing").colour_value(), 0xFFFFFFFFu);
  EXPECT_EQ(text_of(attr("#zz").colour_hex_text()), "");
  EXPECT_FALSE(attr("#").is_hex_colour());
  EXPECT_TRUE(attr("#1").is_hex_colour());
  EXPECT_TRUE(attr("WINDOW").is_system_colour());
  EXPECT_TRUE(attr("window").is_named_colour());
  EXPECT_FALSE(attr("white").is_system_colour());
  EXPECT_FALSE(attr("9red").is_named_colour());
  EXPECT_EQ(attr("window").colour_value(), html::html::system_colour(5));
}

// Records every event as one line.
class recorder : public IHTMLReaderEvents {
public:
  void on_parse_begin(uint64, bool& abort) override {
    lines.push_back("begin");
    abort = false;
  }
  void on_tag_start(const lite_html_tag& tag, uint64, bool& abort) override {
    std::string line = "start " + text_of(tag.name());
    if (const HTMLAttributes* a = tag.attributes())
      for (int i = 0; i < a->count(); ++i)
        line += " " + text_of(a->attribute_at(i).m_name) + "=" + text_of(a->attribute_at(i).m_value);
    lines.push_back(line);
    abort = abort_at_start;
  }
  void on_tag_end(const lite_html_tag& tag, uint64, bool& abort) override {
    lines.push_back("end " + text_of(tag.name()));
    abort = false;
  }
  void on_text(const string& text, uint64, bool& abort) override {
    if (text.trimmed().is_empty() && skip_blank_text) ++blank_texts;
    else lines.push_back("text " + text_of(text));
    abort = false;
  }
  void on_comment(const string& text, uint64, bool& abort) override {
    lines.push_back("comment " + text_of(text));
    abort = false;
  }
  void on_parse_end(uint64, bool aborted) override { lines.push_back(aborted ? "end aborted" : "finish"); }

  std::vector<std::string> lines;
  bool abort_at_start = false;
  bool skip_blank_text = false;
  int blank_texts = 0;
};

std::vector<std::string> events(const char* text, bool resolve = true) {
  recorder r;
  lite_html_reader reader;
  reader.set_event_handler(&r);
  reader.set_option(lite_html_reader::option_resolve_entities, resolve);
  reader.read(string(text));
  return r.lines;
}

using lines = std::vector<std::string>;

TEST(tag_reader, events_in_document_order) {
  EXPECT_EQ(events("  Hello <b>world</b>"), (lines{"begin", "text Hello ", "start b", "text world", "end b", "finish"}));
  for (const char* br : {"<br>", "<BR>", "</br>", "<img src=a.png/>"}) {
    const lines got = events(br);
    ASSERT_EQ(got.size(), 4u) << br;
    EXPECT_EQ(got[1].rfind("start ", 0), 0u) << br;
    EXPECT_EQ(got[2].rfind("end ", 0), 0u) << br;
  }
  EXPECT_EQ(events("<img src=a.png/>")[1], "start img src=a.png");
  EXPECT_EQ(events("a</b >c"), (lines{"begin", "text a</b >c", "finish"}));
  EXPECT_EQ(events("<!-- x -->"), (lines{"begin", "comment  x ", "finish"}));
  EXPECT_EQ(events("<!---->"), (lines{"begin", "finish"}));
  EXPECT_EQ(events("<!-- a -- b -->"), (lines{"begin", "text <!-- a -- b -->", "finish"}));
  EXPECT_EQ(events("x<!-- open"), (lines{"begin", "text x", "comment  open", "finish"}));
  EXPECT_EQ(events("a &lt; b"), (lines{"begin", "text a < b", "finish"}));
  EXPECT_EQ(events("a &lt; b", false), (lines{"begin", "text a &lt; b", "finish"}));
  EXPECT_EQ(events(""), (lines{}));
  EXPECT_EQ(events("<>x"), (lines{"begin", "text >x", "finish"}));
}

TEST(tag_reader, attributes) {
  EXPECT_EQ(events("<a href='x' id=y title=&#039;z&#039; disabled>")[1], "start a href=x id=y title=z disabled=");
  EXPECT_EQ(events("<p v=\"a\n\tb\">")[1], "start p v=a b");
  EXPECT_EQ(events("<p v=' &amp;lt; '>")[1], "start p v=&lt;");
  // An unterminated quoted value runs to the end of the text, which ends no tag.
  EXPECT_EQ(events("<p v='open"), (lines{"begin", "text <p v='open", "finish"}));
  // Attributes that cannot be read are dropped; the tag ends at its ">".
  EXPECT_EQ(events("<p =x>t</p><br/>"), (lines{"begin", "start p", "text t", "end p", "start br", "end br", "finish"}));
}

TEST(tag_reader, abort_stops_at_once) {
  recorder r;
  r.abort_at_start = true;
  lite_html_reader reader;
  reader.set_event_handler(&r);
  reader.read(string("<a>x</a>"));
  EXPECT_EQ(r.lines, (lines{"begin", "start a", "end aborted"}));
}

TEST(tag_reader, event_mask_and_settings) {
  recorder r;
  lite_html_reader reader;
  EXPECT_EQ(reader.set_event_handler(&r), nullptr);
  EXPECT_EQ(reader.change_event_mask(0, lite_html_reader::event_text | lite_html_reader::event_parse), 31u);
  reader.read(string("<a>x</a><!--c-->"));
  EXPECT_EQ(r.lines, (lines{"start a", "end a", "comment c"}));
  bool resolve = false;
  EXPECT_TRUE(reader.get_option(0, resolve));
  EXPECT_TRUE(resolve);
  EXPECT_FALSE(reader.set_option(1, true));
  EXPECT_EQ(reader.set_app_data(7), 0u);
  EXPECT_EQ(reader.set_app_data(0), 7u);
  EXPECT_TRUE(reader.buffer.is_empty());
}

std::string read_data(const char* name) {
  std::ifstream in(std::string(TEST_DATA_DIR) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// An open file, read through a view of it.
struct open_file {
  HANDLE handle;
  explicit open_file(const std::string& path)
      : handle(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~open_file() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

TEST(tag_reader, a_page_from_a_file) {
  const std::string page = read_data("page.html");
  ASSERT_FALSE(page.empty());
  open_file f(std::string(TEST_DATA_DIR) + "/page.html");
  ASSERT_NE(f.handle, INVALID_HANDLE_VALUE);
  recorder r;
  r.skip_blank_text = true;
  lite_html_reader reader;
  reader.set_event_handler(&r);
  EXPECT_EQ(reader.read_file(f.handle), static_cast<int>(page.size()));
  const lines expected = {
      "begin",
      "text <!DOCTYPE html>\n",
      "start html lang=en",
      "start head",
      "start title",
      "text Skiplets & friends",
      "end title",
      "comment  the style sheet comes later ",
      "start script type=text/javascript",
      "text \n    if (a < b && c > d) { go(); }\n  ",
      "end script",
      "end head",
      "start body bgcolor=White text=#336699",
      "start p class=intro",
      "text Bagels <3 toast\xC2\xA0\xC3\xA9t\xC3\xA9",
      "end p",
      "start img src=moon.png alt=a moon, a cow",
      "end img",
      "start br",
      "end br",
      "start a href=x.html title=go & see",
      "text link</a >\n",
      "end body",
      "end html",
      "finish",
  };
  EXPECT_EQ(r.lines, expected);
  EXPECT_GT(r.blank_texts, 5);
}

TEST(tag_reader, files_that_cannot_be_viewed_give_nothing) {
  const std::string empty = std::string(testing::TempDir()) + "/empty.html";
  std::ofstream(empty, std::ios::binary).close();
  open_file f(empty);
  ASSERT_NE(f.handle, INVALID_HANDLE_VALUE);
  recorder r;
  lite_html_reader reader;
  reader.set_event_handler(&r);
  EXPECT_EQ(reader.read_file(f.handle), 0);
  EXPECT_EQ(reader.read_file(INVALID_HANDLE_VALUE), 0);
  EXPECT_TRUE(r.lines.empty());
  std::remove(empty.c_str());
}

TEST(tag_reader, unfinished_tags_read_in_one_pass) {
  // Tags that never close and values that never end: each search to the end is made once.
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "<a b='x <p =y ";
  recorder r;
  lite_html_reader reader;
  reader.set_event_handler(&r);
  EXPECT_EQ(reader.read(string(text.data(), static_cast<strsize>(text.size()))), static_cast<int>(text.size()));
  ASSERT_EQ(r.lines.size(), 3u);
}

}  // namespace
