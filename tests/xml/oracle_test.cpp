// The XML reader and writer beside libxml2 (the parser of xmllint): well-formed documents give
// the same element tree, attributes and entity-expanded text; what the writer gives is
// well-formed for libxml2 and reads back into the same tree.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "containers/smart_pointer.h"
#include "xml/department.h"
#include "xml/document.h"
#include "xml/parse_options.h"
#include "tests/xml/xml_test.h"

namespace {

std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// One line per element: its path, attributes in order and its text. Elements with children
// hold only layout white space around them, which both sides drop.
void describe_ours(const xml::node& n, const std::string& path, std::string& out) {
  if (n.kind() != xml::node_kind::element) return;
  const std::string here = path + "/" + text_of(n.name());
  out += here;
  n.attributes().for_each([&](property& p) { out += " @" + text_of(p.m_element1.to_string()) + "=" + text_of(p.get_string()); });
  const bool children = n.get_children_count() > 0;
  out += " [" + (children ? trimmed(text_of(n.value())) : text_of(n.value())) + "]\n";
  for (const xml::node* c : n.children()) {
    if (c->kind() == xml::node_kind::cdata) out += here + " cdata[" + text_of(c->value()) + "]\n";
    if (c->kind() == xml::node_kind::comment) out += here + " comment[" + text_of(c->value()) + "]\n";
    describe_ours(*c, here, out);
  }
}

std::string chars(const xmlChar* s) { return s != nullptr ? reinterpret_cast<const char*>(s) : ""; }

// The name as written, with its prefix.
std::string qualified(const xmlNs* ns, const xmlChar* name) {
  return ns != nullptr && ns->prefix != nullptr ? chars(ns->prefix) + ":" + chars(name) : chars(name);
}

void describe_libxml2(const xmlNode* n, const std::string& path, std::string& out) {
  const std::string here = path + "/" + qualified(n->ns, n->name);
  out += here;
  for (const xmlNs* ns = n->nsDef; ns != nullptr; ns = ns->next)
    out += " @xmlns" + (ns->prefix != nullptr ? ":" + chars(ns->prefix) : std::string()) + "=" + chars(ns->href);
  for (const xmlAttr* a = n->properties; a != nullptr; a = a->next) {
    xmlChar* v = xmlNodeListGetString(n->doc, a->children, 1);
    out += " @" + qualified(a->ns, a->name) + "=" + chars(v);
    xmlFree(v);
  }
  std::string text;
  bool children = false;
  for (const xmlNode* c = n->children; c != nullptr; c = c->next) {
    if (c->type == XML_TEXT_NODE) text += chars(c->content);
    else children = true;
  }
  out += " [" + (children ? trimmed(text) : text) + "]\n";
  for (const xmlNode* c = n->children; c != nullptr; c = c->next) {
    if (c->type == XML_CDATA_SECTION_NODE) out += here + " cdata[" + chars(c->content) + "]\n";
    if (c->type == XML_COMMENT_NODE) out += here + " comment[" + chars(c->content) + "]\n";
    if (c->type == XML_ELEMENT_NODE) describe_libxml2(c, here, out);
  }
}

// The tree as libxml2 reads it, entities substituted; "" when it is not well-formed.
std::string libxml2_tree(const std::string& text) {
  xmlDocPtr d = xmlReadMemory(text.data(), static_cast<int>(text.size()), "oracle.xml", nullptr,
                              XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (d == nullptr) return "";
  std::string out;
  if (const xmlNode* root = xmlDocGetRootElement(d)) describe_libxml2(root, "", out);
  xmlFreeDoc(d);
  return out;
}

std::string our_tree(xml::document& d) {
  std::string out;
  describe_ours(*d.get_root(), "", out);
  return out;
}

// Well-formed documents whose elements carry at most one run of text each: the shape the
// reader keeps whole.
const char* const documents[] = {
    "<r/>",
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r a=\"1\" b='two words'>text</r>",
    "<r>\n  <a>x</a>\n  <b k=\"v\"/>\n  <c><d>deep</d></c>\n</r>\n",
    "<r><a>&lt;tag&gt; &amp; &quot;q&quot; &apos;s&apos;</a><b v=\"&lt;&amp;&gt;\"/></r>",
    "<!-- before --><r><!--inside--><a>x</a></r><!-- after -->",
    "<r><![CDATA[<not> &a; markup]]></r>",
    "<!DOCTYPE r [ <!ENTITY who \"world\"> <!ENTITY co \"Skiplets Inc\"> ]>\n<r><a>hello &who;</a><b>&co;</b></r>",
    "<!DOCTYPE r [<!ENTITY a \"v\"><!-- last in the subset -->]><r>&a;</r>",
    "<!DOCTYPE r [<!ENTITY a \"x\"><!ENTITY b \"&a;&a;\"><!ENTITY c \"[&b;|&amp;|&b;]\">]><r><a>&b;</a><c>&c;</c></r>",
    "<r xmlns:s=\"urn:s\"><s:a s:k=\"1\">ns</s:a></r>",
    "<r><a>caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x99\x82</a></r>",
    "<catalog><item id=\"1\"><name>Toast</name></item><item id=\"2\"><price>2.25</price></item></catalog>",
    "<r\n  a = \"spaced\"\n  b='x'\n>v</r>",
    "<r><a></a><b>  padded  </b></r>",
};

class oracle : public ::testing::TestWithParam<const char*> {};

TEST_P(oracle, same_tree_as_libxml2) {
  const std::string text = GetParam();
  const std::string expected = libxml2_tree(text);
  ASSERT_FALSE(expected.empty()) << "not well-formed for libxml2: " << text;
  xml::parse_options options(*xml::get_department().get_parse_options());
  smart_pointer<xml::document> d(adopt_new(new xml::document(nullptr, &options)));
  ASSERT_TRUE(d->load(text.c_str())) << text_of(options.error_message);
  EXPECT_EQ(our_tree(*d), expected);
}

TEST_P(oracle, written_text_is_well_formed_and_reads_back) {
  smart_pointer<xml::document> d(adopt_new(new xml::document()));
  ASSERT_TRUE(d->load(GetParam()));
  const std::string written = text_of(d->get_xml());
  const std::string expected = libxml2_tree(written);
  ASSERT_FALSE(expected.empty()) << "not well-formed for libxml2: " << written;
  smart_pointer<xml::document> again(adopt_new(new xml::document()));
  ASSERT_TRUE(again->load(written.c_str()));
  EXPECT_EQ(our_tree(*again), our_tree(*d));
  // The entities written back are those libxml2 reads: the same texts on both sides, apart
  // from the layout white space the writer adds around element children.
  EXPECT_EQ(our_tree(*again), expected);
}

INSTANTIATE_TEST_SUITE_P(documents, oracle, ::testing::ValuesIn(documents));

// Where the reader is forgiving or keeps its own rules, each with the rule that accepts it.
struct forgiving_case {
  const char* text;
  const char* tree;  // our tree; libxml2 rejects the text or reads it otherwise
  const char* rule;
};

const forgiving_case forgiving[] = {
    {"<r><a>x", "/r []\n/r/a [x]\n", "missing end tags at the end of the text"},
    {"<R>x</R>", "/R [x]\n", "names compare with case (libxml2 agrees): kept as a control"},
    {"<r b a=1>v</r>", "/r @b= @a=1 [v]\n", "unquoted values and bare attribute names"},
    {"<r>C:\\dir\\\\x</r>", "/r [C:dir\\x]\n", "the backslash escapes the next character"},
    {"<r>&#65;</r>", "/r [&#65;]\n", "character references stay as written"},
    {"<r>x<b/>y</r>", "/r [x]\n/r/b []\n", "one text value per element: the first non-blank run"},
    {"<r><![cdata[lower]]></r>", "/r []\n/r cdata[lower]\n", "markers are recognised without regard to case"},
    {"<r a=\"1\" a=\"2\"/>", "/r @a=2 []\n", "a repeated attribute keeps the last value"},
};

TEST(oracle, forgiving_cases_and_their_rules) {
  for (const forgiving_case& c : forgiving) {
    xml::parse_options options(*xml::get_department().get_parse_options());
    smart_pointer<xml::document> d(adopt_new(new xml::document(nullptr, &options)));
    ASSERT_TRUE(d->load(c.text)) << c.rule;
    EXPECT_EQ(our_tree(*d), c.tree) << c.rule;
    if (std::string(c.rule).find("control") != std::string::npos) EXPECT_EQ(libxml2_tree(c.text), c.tree);
    else EXPECT_NE(libxml2_tree(c.text), c.tree) << c.rule;
  }
}

// xmllint itself, run as a user runs it with entities substituted: the text of the root element,
// without the line end it prints, or nothing with its exit status when it refuses the document.
std::string xmllint_root_text(const std::string& document, int& status) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("oracle_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".xml");
  std::ofstream(file, std::ios::binary) << document;
  const std::string command = "xmllint --noent --nonet --xpath 'string(/r)' '" + file.string() + "' 2>/dev/null";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    status = pclose(pipe);
  }
  std::filesystem::remove(file);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(oracle, nested_entities_give_the_text_xmllint_gives_and_amplification_is_refused_by_both) {
  const std::string nested =
      "<!DOCTYPE r [<!ENTITY a \"x\"><!ENTITY b \"&a;&a;\"><!ENTITY c \"&b;-&b;\">]><r>&b;|&c;</r>";
  int status = -1;
  const std::string expected = xmllint_root_text(nested, status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(expected, "xx|xx-xx");
  xml::parse_options options(*xml::get_department().get_parse_options());
  smart_pointer<xml::document> d(adopt_new(new xml::document(nullptr, &options)));
  ASSERT_TRUE(d->load(nested.c_str())) << text_of(options.error_message);
  EXPECT_EQ(text_of(d->get_root()->value()), expected);

  std::string laughs = "<!DOCTYPE r [<!ENTITY l0 \"lol\">";
  for (int i = 1; i < 10; ++i) {
    laughs += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) laughs += "&l" + std::to_string(i - 1) + ";";
    laughs += "\">";
  }
  laughs += "]><r>&l9;</r>";
  xmllint_root_text(laughs, status);
  EXPECT_NE(status, 0);
  xml::parse_options refused(*xml::get_department().get_parse_options());
  smart_pointer<xml::document> e(adopt_new(new xml::document(nullptr, &refused)));
  EXPECT_FALSE(e->load(laughs.c_str()));
  EXPECT_EQ(refused.error_code, xml::parse_error::entity_limit);
  EXPECT_EQ(text_of(refused.error_message), "Entity references expand to more than 8388608 bytes.");
}

}  // namespace
