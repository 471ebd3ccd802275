// Tests of the XML reader and writer: round trips, the writer's layout, the reader's rules and
// errors, and the limits that keep hostile input bounded.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "object_model/exception/exception.h"
#include "xml/department.h"
#include "xml/xml_text.h"
#include "xml/document.h"
#include "xml/node.h"
#include "xml/output_options.h"
#include "xml/parse_options.h"
#include "tests/xml/xml_test.h"
#include "tests/support/planted_fifo.h"

namespace {

using xml::document;
using xml::node;
using xml::node_kind;

// A record of its own per test, so errors of one parse never hide those of another.
struct own_options {
  xml::parse_options parse;
  xml::output_options output;
  own_options() {
    // The reader and the writer share the department's table, so each character the writer escapes
    // through it is one the reader can decode.
    parse.entities = &xml::get_department().entities();
    output.entities = &xml::get_department().entities();
  }
};

// ---- round trips ----------------------------------------------------------------------------

struct round_trip_case {
  // Also becomes the name of the test case, so two entries must still differ once their
  // punctuation is replaced.
  const char* name;
  const char* text;
};

// Each document is written in the writer's own layout, so reading and writing it again gives
// the same text.
const round_trip_case round_trips[] = {
    {"empty element", "\r\n\r\n<r/>"},
    {"text", "\r\n\r\n<r>hello world</r>"},
    {"attributes in order", "\r\n\r\n<r b=\"2\" a=\"1\" c=\"\" />"},
    {"nested", "\r\n\r\n<r>\r\n\t<a>\r\n\t\t<b x=\"1\" />\r\n\t</a>\r\n\t<c>t</c>\r\n</r>"},
    {"entities", "\r\n\r\n<r q=\"&quot;&apos;&lt;&gt;&amp;\" >a &lt; b &amp;&amp; c &gt; d</r>"},
    {"comment and cdata", "\r\n\r\n<r>\r\n\t<!-- note -->\r\n\t<![CDATA[<raw> & text]]>\r\n</r>"},
    // The declaration opens the text: other readers take it only as the first bytes.
    {"processing instruction first", "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<r/>"},
    {"top-level comment", "\r\n\r\n<!-- head -->\r\n<r/>\r\n<!-- tail -->"},
    {"utf-8", "\r\n\r\n<r name=\"Zürich ☃\" >日本語のテキスト</r>"},
    {"attribute escapes", "\r\n\r\n<r path=\"C:\\\\dir\\\\file\" lines=\"a\\nb\\tc\\rd\" />"},
    {"text with backslash", "\r\n\r\n<r>C:\\\\dir</r>"},
};

class round_trip : public ::testing::TestWithParam<round_trip_case> {};

TEST_P(round_trip, parse_then_write_gives_the_same_text) {
  own_options o;
  auto d = make_document(&o.parse);
  ASSERT_TRUE(d->load(GetParam().text));
  // A result of true is not the whole check: the record must be free of errors as well.
  EXPECT_FALSE(o.parse.error_occurred.load()) << text_of(o.parse.error_message);
  const string written = d->get_xml(&o.output);
  EXPECT_EQ(text_of(written), GetParam().text);
  // The second pass starts from the written text, which shows that the output is stable and does
  // not grow or shift with each round.
  auto again = make_document(&o.parse);
  ASSERT_TRUE(again->load(written));
  EXPECT_EQ(text_of(again->get_xml(&o.output)), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(documents, round_trip, ::testing::ValuesIn(round_trips),
                         [](const auto& info) {
                           // GoogleTest takes only letters, digits and underscores in a case name,
                           // so "empty element" becomes empty_element and "utf-8" becomes utf_8.
                           // The cast is needed because isalnum is undefined for a negative char,
                           // which bytes beyond ASCII can be.
                           std::string n = info.param.name;
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

TEST(round_trip, values_that_need_escapes_survive_write_and_read) {
  own_options o;
  auto d = make_document(&o.parse);
  node* r = d->get_root();
  r->set_name("r");
  r->set_attribute("v", var("line1\nline2\ttab\rcr \\ \" ' < & >"));
  // The path has backslashes before t and n. If the writer left them single, the reader would take
  // each as an escape and the path would not come back.
  r->add_child("t")->set_value("C:\\temp\\new <a & b> \"q\" 'a'");
  // The value is x, two backslashes and y. The writer doubles them to four and the reader halves
  // them again.
  r->add_child("c")->set_value("x\\\\y");
  auto back = make_document(&o.parse);
  ASSERT_TRUE(back->load(d->get_xml(&o.output)));
  node* br = back->get_root();
  EXPECT_EQ(text_of(br->attribute("v").get_string()), "line1\nline2\ttab\rcr \\ \" ' < & >");
  ASSERT_EQ(br->get_children_count(), 2);
  EXPECT_EQ(text_of(br->child_at(0)->value()), "C:\\temp\\new <a & b> \"q\" 'a'");
  EXPECT_EQ(text_of(br->child_at(1)->value()), "x\\\\y");
}

// ---- the writer's layout --------------------------------------------------------------------

TEST(writer, fixed_layout) {
  own_options o;
  auto d = make_document(&o.parse);
  node* r = d->get_root();
  r->set_name("r");
  // A document without a declaration opens with two line breaks, while the text of a single node,
  // as below, opens with one.
  EXPECT_EQ(text_of(d->get_xml(&o.output)), "\r\n\r\n<r/>");

  r->add_child("c");
  EXPECT_EQ(text_of(d->get_xml(&o.output)), "\r\n\r\n<r>\r\n\t<c/>\r\n</r>");

  r->set_value("a<b");
  // With children present the value goes after them, on a line of its own at their indentation,
  // and is escaped as usual.
  EXPECT_EQ(text_of(r->get_xml(&o.output)), "\r\n<r>\r\n\t<c/>\r\n\ta&lt;b\r\n</r>");

  // Clearing removes the child but keeps the name and the value, so the text moves back between
  // the tags on one line.
  r->clear();
  EXPECT_EQ(text_of(r->get_xml(&o.output)), "\r\n<r>a&lt;b</r>");

  // A value of blanks only is written as nothing, yet it still gives a start and an end tag. Only
  // an empty value gives the short form.
  r->set_value(" \t ");
  EXPECT_EQ(text_of(r->get_xml(&o.output)), "\r\n<r></r>");

  r->set_value("");
  // The value holds one backslash, which is written as two. The line break in b is written as a
  // backslash and an n, so an attribute stays on one line.
  r->set_attribute("a", var("x\\y"));
  r->set_attribute("b", var("1\n2"));
  EXPECT_EQ(text_of(r->get_xml(&o.output)), "\r\n<r a=\"x\\\\y\" b=\"1\\n2\" />");

  // Without entity escapes a double quote is still protected, by a backslash, and the line break
  // in b keeps its form. Setting a again replaces its value in place, so it stays ahead of b.
  o.output.escape_values = false;
  r->set_attribute("a", var("say \"hi\""));
  EXPECT_EQ(text_of(r->get_xml(&o.output)), "\r\n<r a=\"say \\\"hi\\\"\" b=\"1\\n2\" />");
}

TEST(writer, one_line_without_new_line_and_depth_left_as_found) {
  own_options o;
  o.output.new_line = false;
  auto d = make_document(&o.parse);
  ASSERT_TRUE(d->load("<r><a><b/></a><!--c--><?p x=\"1\"?></r>"));
  const std::string text = text_of(d->get_xml(&o.output));
  // The instruction was read inside r as its last child but is written ahead of the root, with a
  // blank before its closing mark.
  EXPECT_EQ(text, "<?p x=\"1\" ?><r><a><b/></a><!--c--></r>");
  EXPECT_EQ(o.output.indent_depth, 0);
  o.output.new_line = true;
  // The writer starts from the depth it is given: two tabs for a, three for its child b. It must
  // put the depth back afterwards, since the caller's record is reused for later calls.
  o.output.indent_depth = 2;
  EXPECT_EQ(text_of(d->get_root()->child_at(0)->get_xml(&o.output)), "\r\n\t\t<a>\r\n\t\t\t<b/>\r\n\t\t</a>");
  EXPECT_EQ(o.output.indent_depth, 2);
}

TEST(writer, nameless_root_of_an_empty_document) {
  own_options o;
  auto d = make_document(&o.parse);
  node* root = d->get_root();
  // Asking an empty document for its root creates one. The second call must give the same node,
  // and the document must not collect another child.
  EXPECT_EQ(d->get_root(), root);
  EXPECT_EQ(d->get_children_count(), 1);
  // This is the short form of an element with an empty name.
  EXPECT_EQ(text_of(d->get_xml(&o.output)), "\r\n\r\n</>");
}

TEST(writer, html_text_escape_is_a_fixed_chain) {
  // The ampersand has to be replaced first: done later, it would turn the &lt; already produced
  // into &amp;lt;. A single quote becomes &#039; here, not the &apos; that the XML writer gives.
  EXPECT_EQ(text_of(xml::escape_html_text(string("<a href=\"x\">'&'</a>"))),
            "&lt;a href=&quot;x&quot;&gt;&#039;&amp;&#039;&lt;/a&gt;");
}

// ---- the reader's rules ---------------------------------------------------------------------

TEST(reader, one_text_value_per_element) {
  own_options o;
  auto d = make_document(&o.parse);
  // The first run of text is kept, and y, which comes after the child, is dropped.
  ASSERT_TRUE(d->load("<a>x<b/>y</a>"));
  EXPECT_EQ(text_of(d->get_root()->value()), "x");
  EXPECT_EQ(d->get_root()->get_children_count(), 1);
  // A blank run does not count as the first, so the value is still free when y is reached. The
  // second load also replaces what the first one left in the document.
  ASSERT_TRUE(d->load("<a> <b/>y</a>"));
  EXPECT_EQ(text_of(d->get_root()->value()), "y");
}

TEST(reader, escape_character_and_entities) {
  own_options o;
  auto d = make_document(&o.parse);
  ASSERT_TRUE(d->load("<a p=\"&amp;lt;\">C:\\dir \\\\ &amp;lt; &#65;</a>"));
  // The reader drops the single backslash before dir and turns the doubled one into one. In text,
  // &amp;lt; ends up as <, while the same characters in attribute p are decoded once and stay
  // &lt;. The character reference is left as written.
  EXPECT_EQ(text_of(d->get_root()->value()), "C:dir \\ < &#65;");
  EXPECT_EQ(text_of(d->get_root()->attribute("p").get_string()), "&lt;");
}

TEST(reader, attribute_forms) {
  own_options o;
  auto d = make_document(&o.parse);
  ASSERT_TRUE(d->load("<a b c='x y' d=1/>"));
  node* a = d->get_root();
  EXPECT_TRUE(a->find_attribute("b") != nullptr && a->find_attribute("b")->is_new());
  EXPECT_EQ(text_of(a->attribute("c").get_string()), "x y");
  // An unquoted value runs up to the closing bracket and takes the slash with it. The element is
  // therefore not closed by its own tag but by the end of the text, which the reader accepts.
  EXPECT_EQ(text_of(a->attribute("d").get_string()), "1/");
  string s;
  EXPECT_FALSE(a->get_attribute("b", s));
}

TEST(reader, misc_items_and_their_places) {
  own_options o;
  auto d = make_document(&o.parse);
  ASSERT_TRUE(d->load("<?xml version=\"1.0\"?>\n<!-- c --><r><![cdata[<x>]]></r>"));
  // The declaration, the comment and the root are all children of the document, in the order of
  // the text.
  ASSERT_EQ(d->get_children_count(), 3);
  node* pi = d->child_at(0);
  EXPECT_EQ(pi->kind(), node_kind::processing_instruction);
  EXPECT_EQ(text_of(pi->name()), "xml");
  EXPECT_EQ(text_of(pi->attribute("version").get_string()), "1.0");
  EXPECT_EQ(d->child_at(1)->kind(), node_kind::comment);
  EXPECT_EQ(text_of(d->child_at(1)->value()), " c ");
  node* r = d->get_root();
  EXPECT_EQ(text_of(r->name()), "r");
  // A CDATA section becomes a child node with its raw content and does not turn into the value of
  // r.
  ASSERT_EQ(r->get_children_count(), 1);
  EXPECT_EQ(r->child_at(0)->kind(), node_kind::cdata);
  EXPECT_EQ(text_of(r->child_at(0)->value()), "<x>");
}

TEST(reader, unclosed_elements_at_the_end_and_blank_before_end_tag) {
  own_options o;
  auto d = make_document(&o.parse);
  // The end of the text closes the elements still open, without an error.
  ASSERT_TRUE(d->load("<a><b>"));
  EXPECT_EQ(d->get_root()->get_children_count(), 1);
  EXPECT_FALSE(o.parse.error_occurred.load());
  ASSERT_TRUE(d->load("<r><a></a >x</r>"));
  // The end tag of a is over at the blank, so the bracket after it is read as the first character
  // of r's text.
  EXPECT_EQ(text_of(d->get_root()->value()), ">x");
}

TEST(reader, doctype_entities) {
  own_options o;
  auto d = make_document(&o.parse);
  // The comment inside the declaration block is passed over and does not disturb the entity
  // declared before it.
  ASSERT_TRUE(d->load("<!DOCTYPE r [ <!ENTITY who \"world\"> <!-- c --> ]>\n<r>hello &who;</r>"));
  EXPECT_EQ(text_of(d->get_root()->value()), "hello world");
  // An undeclared name fails the parse with an error of its own; nothing is thrown.
  own_options u;
  auto undefined = make_document(&u.parse);
  EXPECT_FALSE(undefined->load("<r>&nobody;</r>"));
  EXPECT_EQ(u.parse.error_code, xml::parse_error::undefined_entity);
  EXPECT_EQ(text_of(u.parse.error_message), "Undefined Entity Reference");
  // The recorded position is a pointer into the document's working text, so its start is
  // subtracted. Offset 3 is the ampersand, right after <r>.
  EXPECT_EQ(u.parse.error_position - undefined->get_working_text().c_str(), 3);
  // Not a reference at all: a name that runs into a blank or markup before its ";".
  ASSERT_TRUE(undefined->load("<r>a & b; &x<y/>;</r>"));
  EXPECT_EQ(text_of(undefined->get_root()->value()), "a & b; &x");
}

TEST(reader, force_parse_skips_a_mismatched_end_tag) {
  own_options o;
  // Without this flag the same kind of text fails as not nested. With it the end tag that does not
  // match b is skipped, and the end of the text closes both elements.
  o.parse.force_parse = true;
  auto d = make_document(&o.parse);
  ASSERT_TRUE(d->load("<a><b></a>"));
  EXPECT_EQ(d->get_root()->get_children_count(), 1);
  EXPECT_FALSE(o.parse.error_occurred.load());
}

TEST(reader, node_without_document_keeps_references) {
  own_options o;
  smart_pointer<node> n(adopt_new(new node()));
  ASSERT_TRUE(n->load("<a>x &amp; &who;</a>", &o.parse));
  EXPECT_EQ(text_of(n->name()), "a");
  // The predefined entity comes from the table in the options. With no document to hold
  // declarations, &who; stays as written, where a document would fail with an undefined entity.
  EXPECT_EQ(text_of(n->value()), "x & &who;");
}

// ---- errors ---------------------------------------------------------------------------------

struct error_case {
  const char* text;
  xml::parse_error code;
  const char* message;
  int position;  // offset of the recorded position in the text
};

// Positions are counted from 0. In the first row 3 is the blank after the slash, in the second 5
// is the name in the unfinished end tag, in the third 10 is just past the last character, and in
// the fourth 3 is the bare b. Messages are compared character for character.
const error_case errors[] = {
    {"<a/ >", xml::parse_error::element_not_closed, "Element must be closed.", 3},
    {"<a></a", xml::parse_error::not_closed, "it must be closed with </a>", 5},
    {"<a><b></a>", xml::parse_error::not_nested, "'<b> ... </a>' is not wel-formed.", 10},
    {"<a b/>", xml::parse_error::attribute_error, "<a> attr has error ", 3},
};

class reader_error : public ::testing::TestWithParam<error_case> {};

TEST_P(reader_error, is_recorded_and_fails_the_parse) {
  own_options o;
  auto d = make_document(&o.parse);
  EXPECT_FALSE(d->load(GetParam().text));
  EXPECT_TRUE(o.parse.error_occurred.load());
  EXPECT_EQ(o.parse.error_code, GetParam().code);
  EXPECT_EQ(text_of(o.parse.error_message), GetParam().message);
  EXPECT_EQ(o.parse.error_position - d->get_working_text().c_str(), GetParam().position);
}

INSTANTIATE_TEST_SUITE_P(table, reader_error, ::testing::ValuesIn(errors));

TEST(reader_error, first_error_stays) {
  own_options o;
  auto d = make_document(&o.parse);
  EXPECT_FALSE(d->load("<a b/>"));
  // On a fresh record this text would give element_not_closed. The record passed in by the caller
  // is not reset between loads, so the earlier error stays with its message.
  EXPECT_FALSE(d->load("<a/ >"));
  EXPECT_EQ(o.parse.error_code, xml::parse_error::attribute_error);
  EXPECT_EQ(text_of(o.parse.error_message), "<a> attr has error ");
}

TEST(reader_error, failures_without_an_error) {
  own_options o;
  auto d = make_document(&o.parse);
  // These four fail through the return value alone: text without markup, a tag cut off, a tag cut
  // off inside an unquoted value and an instruction without its closing mark. A caller who looks
  // only at the error record would miss them.
  EXPECT_FALSE(d->load("no markup"));
  EXPECT_FALSE(d->load("<a"));
  EXPECT_FALSE(d->load("<a b=1"));
  EXPECT_FALSE(d->load("<?xml version=\"1.0\" <r/>"));
  EXPECT_FALSE(o.parse.error_occurred.load());
  // A quoted value without its quote ends the element, with success.
  EXPECT_TRUE(d->load("<a b=\"open"));
  EXPECT_EQ(text_of(d->get_root()->attribute("b").get_string()), "open");
}

// Every prefix of a document with every construct: the reader never reads past the text and
// never fails other than by its result, an error record within the text or the DOCTYPE
// reader's parsing_exception.
TEST(reader_error, every_prefix_is_read_safely) {
  const std::string full =
      "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e \"v\"><!-- c -->]><!-- top -->"
      "<r a=\"1\" b='2' c=3 d><x>t &e; &amp; &#1;</x><![CDATA[cd]]><!-- in --><y/></r  ><!--end-->";
  // The bounds include 0 and the full size, so the empty text and the complete document are tried
  // too.
  for (std::size_t n = 0; n <= full.size(); ++n) {
    // A new record for each prefix is needed, because the first error stays and would hide the
    // later ones.
    own_options o;
    auto d = make_document(&o.parse);
    const std::string prefix = full.substr(0, n);
    bool loaded = false;
    std::string thrown;
    // Only parsing_exception is expected here. An exception of another type leaves the test and
    // fails it.
    try {
      loaded = d->load(prefix.c_str());
    } catch (const parsing_exception& e) {
      thrown = e.get_message_text();
    }
    if (o.parse.error_occurred.load()) {
      const string& text = d->get_working_text();
      EXPECT_GE(o.parse.error_position, text.c_str()) << n;
      // The position may equal the end of the text, as it does for an error found only when the
      // input runs out.
      EXPECT_LE(o.parse.error_position, text.c_str() + text.get_length()) << n;
      EXPECT_FALSE(o.parse.error_message.is_empty()) << n;
    }
    // Whether a shorter prefix loads is left open, since the reader accepts some cut texts. Only
    // the complete document must load without an error.
    if (n == full.size()) {
      EXPECT_TRUE(loaded) << thrown;
      EXPECT_FALSE(o.parse.error_occurred.load());
      EXPECT_EQ(text_of(d->get_root()->name()), "r");
    }
    smart_pointer<node> free_node(adopt_new(new node()));
    // The same prefix goes through a node without a document, read between two pointers. The
    // result is null or the place where reading stopped, which has to lie within them. The record
    // may already hold the document's error, so it is not checked again.
    const char* end = free_node->load(prefix.c_str(), prefix.c_str() + prefix.size(), &o.parse);
    if (end != nullptr) {
      EXPECT_GE(end, prefix.c_str()) << n;
      EXPECT_LE(end, prefix.c_str() + prefix.size()) << n;
    }
  }
}

// ---- limits ---------------------------------------------------------------------------------

TEST(reader_limits, nesting_depth_is_bounded) {
  own_options o;
  std::string deep;
  // Start tags alone are enough, because missing end tags are accepted. Depth is then the only
  // reason left for the load to fail.
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  auto d = make_document(&o.parse);
  EXPECT_FALSE(d->load(deep.c_str()));
  EXPECT_EQ(o.parse.error_code, xml::parse_error::nested_too_deep);

  own_options fits;
  std::string ok;
  // Exactly max_depth open elements still load, so the limit itself is allowed and only a deeper
  // element is refused.
  for (int i = 0; i < fits.parse.max_depth; ++i) ok += "<a>";
  auto e = make_document(&fits.parse);
  EXPECT_TRUE(e->load(ok.c_str()));
  EXPECT_FALSE(fits.parse.error_occurred.load());
}

TEST(reader_limits, entity_expansion_is_bounded) {
  own_options o;
  // One reference gives 65536 bytes, so 128 of them reach the bound of 8388608 bytes that the
  // error message names. The thousand written here go far beyond it.
  std::string text = "<!DOCTYPE r [<!ENTITY big \"" + std::string(64 * 1024, 'x') + "\">]><r>";
  for (int i = 0; i < 1000; ++i) text += "&big;";
  text += "</r>";
  auto d = make_document(&o.parse);
  EXPECT_FALSE(d->load(text.c_str()));
  EXPECT_EQ(o.parse.error_code, xml::parse_error::entity_limit);

  own_options small;
  // The same number of references to a short entity loads and gives 3000 characters, which shows
  // that the bound is on the size produced and not on the number of references.
  std::string fits = "<!DOCTYPE r [<!ENTITY a \"abc\">]><r>";
  for (int i = 0; i < 1000; ++i) fits += "&a;";
  fits += "</r>";
  auto e = make_document(&small.parse);
  ASSERT_TRUE(e->load(fits.c_str()));
  EXPECT_EQ(e->get_root()->value().get_length(), 3000);
}

// Ampersands without a ";" after them are text; each one must not rescan the rest.
TEST(reader_limits, ampersands_without_semicolon_stay_text) {
  own_options o;
  // Scanning from each ampersand to the end of the text would take about 45 billion steps for this
  // input.
  const std::string text = "<r>" + std::string(300000, '&') + "</r>";
  auto d = make_document(&o.parse);
  ASSERT_TRUE(d->load(text.c_str()));
  EXPECT_EQ(d->get_root()->value().get_length(), 300000);
}

// Entity values refer to further entities: each is expanded in turn, as XML reads them, within
// bounds on the size they give, on how deep they nest, and without loops.
std::string laughs(int levels, int copies) {
  // Each level refers to the one before it the given number of times, so the text grows to 3 *
  // copies^(levels - 1) characters: 300 for 3 levels of 10, and three billion for 10 levels of 10.
  std::string text = "<!DOCTYPE r [<!ENTITY l0 \"lol\">";
  for (int i = 1; i < levels; ++i) {
    text += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int k = 0; k < copies; ++k) text += "&l" + std::to_string(i - 1) + ";";
    text += "\">";
  }
  return text + "]><r>&l" + std::to_string(levels - 1) + ";</r>";
}

std::string chain(int links, const std::string& body) {
  // Each entity refers to the one before it, down to e0, so a chain of 39 links has 40 levels. The
  // body decides which of them the root uses, and in what order.
  std::string text = "<!DOCTYPE r [<!ENTITY e0 \"x\">";
  for (int i = 1; i <= links; ++i) text += "<!ENTITY e" + std::to_string(i) + " \"&e" + std::to_string(i - 1) + ";\">";
  return text + "]><r>" + body + "</r>";
}

TEST(reader_limits, nested_entity_values_expand_within_bounds) {
  struct nested_case {
    const char* rule;
    std::string text;
    const char* value;  // null: the load fails with `code`
    xml::parse_error code;
  };
  std::string tail_first;  // the chain's lower links met first: their depth still counts
  // The references run from e1 up to e45, so each one meets a link whose inner part has been
  // expanded already. A count of only the newly expanded steps would stay small and let the chain
  // through.
  for (int i = 1; i <= 45; ++i) tail_first += "&e" + std::to_string(i) + ";";
  // An entity is looked up when it is used, so one declared after its user works. The limit allows
  // forty levels, e0 to e39, and e40 is one too many. A loop has an error code of its own, apart
  // from the one for size and depth.
  const nested_case cases[] = {
      {"two levels", "<!DOCTYPE r [<!ENTITY a \"x\"><!ENTITY b \"&a;&a;\">]><r>&b;</r>", "xx", {}},
      {"declared after its user", "<!DOCTYPE r [<!ENTITY b \"[&a;]\"><!ENTITY a \"x\">]><r>&b;-&a;</r>", "[x]-x", {}},
      {"predefined inside a value", "<!DOCTYPE r [<!ENTITY b \"1&amp;2\">]><r>&b;</r>", "1&2", {}},
      {"character references stay", "<!DOCTYPE r [<!ENTITY b \"&#65;\">]><r>&b;</r>", "&#65;", {}},
      {"forty levels", chain(39, "&e39;"), "x", {}},
      {"one level more", chain(40, "&e40;"), nullptr, xml::parse_error::entity_limit},
      {"depth measured tail first", chain(45, tail_first), nullptr, xml::parse_error::entity_limit},
      {"itself", "<!DOCTYPE r [<!ENTITY a \"-&a;-\">]><r>&a;</r>", nullptr, xml::parse_error::entity_loop},
      {"a loop of two", "<!DOCTYPE r [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]><r>&a;</r>", nullptr,
       xml::parse_error::entity_loop},
      {"undeclared inside", "<!DOCTYPE r [<!ENTITY a \"&nope;\">]><r>&a;</r>", nullptr, xml::parse_error::undefined_entity},
      {"a billion laughs", laughs(10, 10), nullptr, xml::parse_error::entity_limit},
  };
  for (const nested_case& c : cases) {
    own_options o;
    auto d = make_document(&o.parse);
    const bool loaded = d->load(c.text.c_str());
    if (c.value == nullptr) {
      EXPECT_FALSE(loaded) << c.rule;
      EXPECT_EQ(o.parse.error_code, c.code) << c.rule << ": " << text_of(o.parse.error_message);
      EXPECT_FALSE(o.parse.error_message.is_empty()) << c.rule;
    } else {
      ASSERT_TRUE(loaded) << c.rule << ": " << text_of(o.parse.error_message);
      EXPECT_EQ(text_of(d->get_root()->value()), c.value) << c.rule;
    }
  }
  // The same construction in a small size loads, so nested references as such are not refused.
  own_options few;
  auto d = make_document(&few.parse);
  ASSERT_TRUE(d->load(laughs(3, 10).c_str()));
  EXPECT_EQ(d->get_root()->value().get_length(), 300);
}

struct temp_folder {
  std::filesystem::path path;
  temp_folder() {
    path = std::filesystem::temp_directory_path() / ("xml_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The seed can repeat from one run to the next, so a folder left behind by an earlier run is
    // removed before this one starts.
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path / "sub");
  }
  ~temp_folder() { std::filesystem::remove_all(path); }
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before a document loads it. A subfolder in the name has to exist already.
  void write(const std::string& name, const std::string& text) const { std::ofstream(path / name, std::ios::binary) << text; }
};

TEST(reader_limits, file_entities_stay_beside_the_document_and_are_bounded) {
  temp_folder folder;
  folder.write("part.xml", "<p>inside</p>");
  folder.write("secret.txt", "SECRET");
  // The file entity again.txt refers to itself in its own text, so reading it would go on without
  // end.
  folder.write("sub/loop.xml", "<!DOCTYPE r [<!ENTITY again SYSTEM \"again.txt\">]><r>&again;</r>");
  folder.write("sub/again.txt", "x&again;");
  folder.write("main.xml",
               "<!DOCTYPE r [<!ENTITY part SYSTEM \"part.xml\"><!ENTITY up SYSTEM \"../main.xml\">"
               "<!ENTITY abs SYSTEM \"/etc/hostname\">]><r>&part;[&up;][&abs;]</r>");
  // Unless the caller asks, file entities are not read: the references stay as written.
  auto plain = make_document();
  ASSERT_TRUE(plain->load_file((folder.path / "main.xml").c_str()));
  EXPECT_EQ(text_of(plain->get_root()->value()), "&part;[&up;][&abs;]");

  own_options o;
  o.parse.load_external_entities = true;
  auto d = make_document(&o.parse);
  ASSERT_TRUE(d->load_file((folder.path / "main.xml").c_str()));
  node* r = d->get_root();
  // The content of part.xml is parsed as markup and becomes a child element, not text in the value
  // of r.
  ASSERT_NE(r->find_child("p"), nullptr);
  EXPECT_EQ(text_of(r->find_child("p")->value()), "inside");
  // The entity above the folder and the one with an absolute path expand to nothing, and the load
  // still succeeds.
  EXPECT_EQ(text_of(r->value()), "[][]");

  own_options l;
  l.parse.load_external_entities = true;
  auto loop = make_document(&l.parse);
  EXPECT_FALSE(loop->load_file((folder.path / "sub" / "loop.xml").c_str()));
  // A file that includes itself is stopped by the expansion limit, not reported as entity_loop
  // like a loop between entities declared in the document.
  EXPECT_EQ(l.parse.error_code, xml::parse_error::entity_limit);
}

// File entities come from regular files below the document's folder only: no link planted there is
// followed (to a file outside, through a chain, or a folder on the way), a FIFO holds nothing up,
// and a file beside the document or below it still loads, as xmllint reads the same document.
TEST(reader_limits, file_entities_follow_no_link_planted_beside_the_document) {
  temp_folder folder;
  namespace fs = std::filesystem;
  // Lies beside the test folder and not below it, so the folder's destructor does not remove it
  // and the last line of the test does.
  const fs::path outside = folder.path.string() + "_outside";
  fs::create_directories(outside);
  std::ofstream(outside / "secret.txt", std::ios::binary) << "SECRET";
  folder.write("good.txt", "beside");
  folder.write("sub/part.txt", "below");
  fs::create_symlink("/etc/passwd", folder.path / "passwd.txt");
  fs::create_symlink(outside / "secret.txt", folder.path / "out.txt");
  fs::create_symlink("chain2.txt", folder.path / "chain.txt");
  fs::create_symlink("/etc/passwd", folder.path / "chain2.txt");
  fs::create_symlink(outside, folder.path / "there");
  // This link points to a file that may be loaded by its own name. It must still give nothing,
  // because the rule is about the link and not about where it leads.
  fs::create_symlink("good.txt", folder.path / "inside.txt");
  test_support::planted_fifo fifo((folder.path / "fifo.txt").string());
  // An empty text marks an entity that must expand to nothing. In the last row the backslash works
  // as a folder separator and reaches the same file as sub/part.txt.
  const struct {
    const char* entity;
    const char* file;
    const char* text;
  } cases[] = {
      {"good", "good.txt", "beside"},       {"part", "sub/part.txt", "below"}, {"passwd", "passwd.txt", ""},
      {"out", "out.txt", ""},               {"chain", "chain.txt", ""},        {"folder", "there/secret.txt", ""},
      {"inside", "inside.txt", ""},         {"fifo", "fifo.txt", ""},          {"back", "sub\\part.txt", "below"},
  };
  std::string declarations, body;
  for (const auto& c : cases) {
    declarations += std::string("  <!ENTITY ") + c.entity + " SYSTEM \"" + c.file + "\">\n";
    // Each entity is used inside an element of its own name, so each result can be looked up
    // separately and a refused one cannot blur the others.
    body += std::string("  <") + c.entity + ">&" + c.entity + ";</" + c.entity + ">\n";
  }
  folder.write("note.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE note [\n" + declarations + "]>\n<note>\n" + body +
                               "</note>\n");
  own_options o;
  o.parse.load_external_entities = true;
  auto d = make_document(&o.parse);
  // The load succeeds although six of the nine entities are refused: a refused file leaves an
  // empty value, not an error.
  ASSERT_TRUE(d->load_file((folder.path / "note.xml").c_str()));
  for (const auto& c : cases) {
    node* element = d->get_root()->find_child(c.entity);
    ASSERT_NE(element, nullptr) << c.entity;
    EXPECT_EQ(text_of(element->value()), c.text) << c.entity;
  }
  EXPECT_FALSE(fifo.released());
  // The friendly part as a second reader of the standard reads it.
  folder.write("friendly.xml", "<!DOCTYPE n [<!ENTITY good SYSTEM \"good.txt\"><!ENTITY part SYSTEM \"sub/part.txt\">]><n>&good;/&part;</n>");
  const std::string command = "xmllint --noent --xpath 'string(/n)' '" + (folder.path / "friendly.xml").string() + "' 2>/dev/null";
  std::string xmllint;
  // The program has to be installed where the test runs. Without it the output stays empty and the
  // last comparison fails.
  if (FILE* out = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, out)) xmllint.append(buffer, got);
    ::pclose(out);
  }
  auto friendly = make_document(&o.parse);
  ASSERT_TRUE(friendly->load_file((folder.path / "friendly.xml").c_str()));
  EXPECT_EQ(text_of(friendly->get_root()->value()), "beside/below");
  while (!xmllint.empty() && xmllint.back() == '\n') xmllint.pop_back();
  EXPECT_EQ(xmllint, "beside/below");
  fs::remove_all(outside);
}

}  // namespace

namespace {

// Without a record of its own a document reports the error of its last load only, and the
// department's defaults, which every document starts from, never collect one.
TEST(reader_error, each_load_of_a_document_without_options_reports_its_own) {
  auto d = make_document();
  EXPECT_FALSE(d->load("<a b/>"));
  EXPECT_EQ(d->get_parse_options()->error_code, xml::parse_error::attribute_error);
  EXPECT_TRUE(d->load("<r/>"));
  // The successful load cleared the error of the one before. A record passed in by the caller
  // would have kept it.
  EXPECT_FALSE(d->get_parse_options()->error_occurred.load());
  EXPECT_FALSE(d->load("<a/ >"));
  EXPECT_EQ(d->get_parse_options()->error_code, xml::parse_error::element_not_closed);
  EXPECT_FALSE(xml::get_department().get_parse_options()->error_occurred.load());
  auto other = make_document();
  EXPECT_FALSE(other->load("<a><b></a>"));
  EXPECT_EQ(other->get_parse_options()->error_code, xml::parse_error::not_nested);
  // The error of the other document must not show up here, so the two cannot be sharing a record.
  EXPECT_EQ(d->get_parse_options()->error_code, xml::parse_error::element_not_closed);
}

}  // namespace
