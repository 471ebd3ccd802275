// Tests of XML nodes and documents: lookups, attributes, copies and the root.
#include <gtest/gtest.h>

#include <string>

#include "object_model/exception/exception.h"
#include "streams/byte_stream.h"
#include "streams/file_types.h"
#include "streams/memory_file.h"
#include "values/property_set.h"
#include "xml/document.h"
#include "xml/entity_array.h"
#include "xml/node.h"
#include "tests/xml/xml_test.h"

namespace {

using xml::document;
using xml::node;
using xml::node_kind;

// The declaration and the comment count as children of the document too, so the root is child 2 of
// 3. The root is the first element, not the first child.
TEST(document_root, first_element_after_misc_items) {
  auto d = make_document();
  ASSERT_TRUE(d->load("<?xml version=\"1.0\"?><!-- c --><r/>"));
  ASSERT_EQ(d->get_children_count(), 3);
  EXPECT_EQ(text_of(d->get_root()->name()), "r");
  EXPECT_EQ(d->get_root(), d->child_at(2));
}

TEST(nodes, lookups_by_name_and_position) {
  auto d = make_document();
  ASSERT_TRUE(d->load("<r><a/><b/><a/><a k=\"1\"/></r>"));
  node* r = d->get_root();
  EXPECT_EQ(r->find_child_index("a", 0), 0);
  // The second argument is the position the search starts from, not a count of matches. From 1 it
  // passes b and stops at 2, from 3 it finds the last a, and 4 lies past the end.
  EXPECT_EQ(r->find_child_index("a", 1), 2);
  EXPECT_EQ(r->find_child_index("a", 3), 3);
  EXPECT_EQ(r->find_child_index("a", 4), -1);
  // Names compare with regard to case.
  EXPECT_EQ(r->find_child_index("A", 0), -1);
  property_set k;
  k["k"] = "1";
  // The children at 0 and 2 match by name but carry no k, so the search goes on to 3. With k set
  // to 2 nothing matches and the result is -1.
  EXPECT_EQ(r->find_child_with_attributes("a", k, 0), 3);
  k["k"] = "2";
  EXPECT_EQ(r->find_child_with_attributes("a", k, 0), -1);
  // A position outside the children, on either side, gives null rather than an exception.
  EXPECT_EQ(r->child_at(4), nullptr);
  EXPECT_EQ(r->child_at(-1), nullptr);
  EXPECT_EQ(r->first_child()->next_sibling(), r->child_at(1));
  EXPECT_EQ(r->child_at(3)->next_sibling(), nullptr);
  EXPECT_EQ(r->get_child_index(r->child_at(2)), 2);

  // This node is given r as its parent but never enters the children of r, so it has no position
  // to step on from. The exception is a plain C string, which is why it is caught by that type and
  // its text compared.
  smart_pointer<node> stray(adopt_new(new node(r)));
  try {
    stray->next_sibling();
    FAIL() << "no exception";
  } catch (const char* text) {
    EXPECT_STREQ(text, "strange: this is not child of this->parent");
  }
}

TEST(nodes, attributes) {
  smart_pointer<node> n(adopt_new(new node()));
  n->set_kind(node_kind::element);
  n->set_name("n");
  // Asking for a missing name adds an attribute without a value, so this read changes the node:
  // the next two lines find it and see it written as an empty string.
  EXPECT_TRUE(n->attribute("missing").is_new());
  ASSERT_NE(n->find_attribute("missing"), nullptr);
  EXPECT_EQ(text_of(n->get_xml()), "\r\n<n missing=\"\" />");
  n->set_attribute("i", var(42));
  n->set_attribute_value("s", var("yes"));
  int32 i = 0;
  bool b = false;
  string s;
  EXPECT_TRUE(n->get_attribute("i", i));
  EXPECT_EQ(i, 42);
  // The text "yes" converts to true when a bool is asked for.
  EXPECT_TRUE(n->get_attribute("s", b));
  EXPECT_TRUE(b);
  // The result is false both for an attribute that is there without a value and for one that is
  // absent.
  EXPECT_FALSE(n->get_attribute("missing", s));
  EXPECT_FALSE(n->get_attribute("none", s));
  // Positions count from 1, and 0 gives the first attribute as well. With missing, i and s in that
  // order, 3 is s and 4 is out of range and throws.
  EXPECT_EQ(text_of(n->attribute_at(0).m_element1.to_string()), "missing");
  EXPECT_EQ(text_of(n->attribute_at(1).m_element1.to_string()), "missing");
  EXPECT_EQ(text_of(n->attribute_at(3).m_element1.to_string()), "s");
  EXPECT_THROW(n->attribute_at(4), invalid_argument_exception);
  EXPECT_TRUE(n->remove_attribute("missing"));
  EXPECT_FALSE(n->remove_attribute("missing"));
}

TEST(nodes, deep_copy_points_into_the_copy) {
  auto d = make_document();
  ASSERT_TRUE(d->load("<r><a x=\"1\" y=\"2\"><b>t</b></a></r>"));
  node* a = d->get_root()->child_at(0);
  auto other = make_document();
  // An empty document makes its root when asked for it, so the copy has a parent to go under.
  node* copy = other->get_root()->add_copy(a);
  ASSERT_EQ(copy->get_children_count(), 1);
  EXPECT_EQ(copy->parent(), other->get_root());
  EXPECT_EQ(copy->child_at(0)->parent(), copy);
  // Parent and document must be set anew all the way down. A copied child that still pointed at
  // the source tree would fail here.
  EXPECT_EQ(copy->child_at(0)->get_document(), static_cast<document*>(other));
  EXPECT_NE(copy->child_at(0), a->child_at(0));
  EXPECT_EQ(text_of(copy->get_xml()), text_of(a->get_xml()));
  // Copying a node into one of its own descendants reads the source as it stood.
  node* b = a->child_at(0);
  b->copy_from(a);
  EXPECT_EQ(text_of(b->name()), "a");
  ASSERT_EQ(b->get_children_count(), 1);
  EXPECT_EQ(text_of(b->child_at(0)->name()), "b");
  // The inner b is the one from before the copy, which held only the text t. Had the copy read a
  // while b was already changing, this node would have children of its own.
  EXPECT_EQ(b->child_at(0)->get_children_count(), 0);
}

// The reader keeps texts and attributes packed until a caller asks for strings or properties;
// every way of reading them gives the same as before, and they outlive their document.
TEST(nodes, parsed_texts_read_alike_packed_or_not) {
  const std::string long_value(5000, 'v');
  std::string many;
  // Gives m0="0" to m13="13", so the value expected of an attribute can be read off its name.
  for (int i = 0; i < 14; ++i) many += " m" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  const std::string text = "<r><a k=\"1\" k=\"2\" u n=\"7\" t=\"true\">one</a><b" + many + ">" + long_value +
                           "</b><c>x &amp; y</c><e>a longer text</e></r>";
  // Both are declared outside the block below so that they outlive the document made in it.
  smart_pointer<node> kept;
  smart_pointer<node> copy(adopt_new(new node()));
  {
    auto d = make_document();
    ASSERT_TRUE(d->load(text.c_str()));
    node* r = d->get_root();
    node* a = r->child_at(0);
    // Read without properties first.
    string s;
    int32 n = 0;
    bool t = false;
    EXPECT_TRUE(a->get_attribute("k", s));
    EXPECT_EQ(text_of(s), "2");
    EXPECT_FALSE(a->get_attribute("u", s));
    EXPECT_TRUE(a->get_attribute("n", n));
    EXPECT_EQ(n, 7);
    EXPECT_TRUE(a->get_attribute("t", t));
    EXPECT_TRUE(t);
    // Five attributes are written but k appears twice. The repeated name keeps one entry with the
    // last value, which leaves k, u, n and t.
    EXPECT_EQ(a->attributes().get_count(), 4);
    // An attribute without a value matches a search for the empty string, although get_attribute
    // reports false for it.
    EXPECT_EQ(r->find_child_by_attribute("a", "u", ""), a);
    EXPECT_EQ(r->find_child_by_attribute_value("a", "n", var("7")), a);
    EXPECT_EQ(text_of(r->child_value("c")), "x & y");
    const std::string written = text_of(r->get_xml());
    EXPECT_NE(written.find("<a k=\"2\" u=\"\" n=\"7\" t=\"true\" >one</a>"), std::string::npos);
    // Taken before a is set to "two" further down, so the copy must still say "one" at the end.
    copy->copy_from(r);
    // Then as strings and properties: the same, and the text written stays the same.
    EXPECT_EQ(text_of(a->value()), "one");
    ASSERT_NE(a->find_attribute("u"), nullptr);
    EXPECT_TRUE(a->find_attribute("u")->is_new());
    EXPECT_EQ(text_of(a->attribute_at(1).m_element1.to_string()), "k");
    node* b = r->child_at(1);
    EXPECT_EQ(b->attributes().get_count(), 14);
    EXPECT_EQ(text_of(b->attribute("m13").get_string()), "13");
    EXPECT_EQ(text_of(b->value()), long_value);
    // Building strings and properties for the reads above must not change what the writer gives.
    EXPECT_EQ(text_of(r->get_xml()), written);
    a->set_value("two");
    EXPECT_EQ(text_of(a->value()), "two");
    kept = r;
  }
  // The document is gone; the nodes still held keep their texts.
  EXPECT_EQ(text_of(kept->child_at(0)->value()), "two");
  EXPECT_EQ(text_of(kept->child_at(2)->value()), "x & y");
  EXPECT_EQ(text_of(kept->child_at(3)->value()), "a longer text");
  EXPECT_EQ(text_of(copy->child_at(3)->get_xml()), "\r\n<e>a longer text</e>");
  EXPECT_EQ(text_of(copy->child_at(0)->value()), "one");
  string s;
  EXPECT_TRUE(copy->child_at(0)->get_attribute("k", s));
  EXPECT_EQ(text_of(s), "2");
  EXPECT_EQ(text_of(copy->child_at(1)->value()), long_value);
}

TEST(nodes, text_of_a_subtree) {
  auto d = make_document();
  ASSERT_TRUE(d->load("<r>tail<a>x</a><![CDATA[<c>]]></r>"));
  // The text of the children comes first and the node's own value last, so "tail" ends the result
  // although it opens the element. The CDATA content is taken as it stands.
  EXPECT_EQ(text_of(d->get_root()->get_text()), "x<c>tail");
}

TEST(stream_form, node_and_document_are_their_xml_text) {
  auto d = make_document();
  ASSERT_TRUE(d->load("<?xml version=\"1.0\"?><r a=\"1\"><c>t</c><!-- n --></r>"));
  node* c = d->get_root()->child_at(0);
  file::byte_stream_memory_file s;
  s.write(*c);
  s.write(*d);
  s.seek_to_begin();
  string text;
  // A node is stored as one string, so it can be read back as a plain string equal to its XML
  // text.
  s >> text;
  EXPECT_EQ(text_of(text), text_of(c->get_xml()));

  s.seek_to_begin();
  smart_pointer<node> n(adopt_new(new node()));
  n->read(s);
  EXPECT_EQ(text_of(n->name()), "c");
  EXPECT_EQ(text_of(n->value()), "t");
  auto back = make_document();
  // The node's read must consume exactly its own record, or this one would start in the wrong
  // place.
  back->read(s);
  EXPECT_FALSE(s.fail());
  EXPECT_EQ(text_of(back->get_xml()), text_of(d->get_xml()));
  EXPECT_EQ(text_of(back->get_root()->name()), "r");

  // Nothing left to read: the node is cleared and keeps nothing half-read.
  n->add_child("x");
  // Both records are used up by now. The child x added above would still be there if a failed read
  // left the node as it was.
  n->read(s);
  EXPECT_TRUE(s.fail());
  EXPECT_EQ(n->get_children_count(), 0);
}

// A stored text that does not parse is a failed read, not a half-built node read as a
// success; an empty document still reads back as one.
TEST(stream_form, a_text_that_does_not_parse_fails_the_read) {
  // Each text is stored as a plain string, the form a node or document is written in, and tried on
  // both kinds of reader.
  for (const char* broken : {"<a/b>", "<a b", "no element", "<r><a></b></r>"}) {
    file::byte_stream_memory_file for_node;
    for_node << string(broken);
    for_node.seek_to_begin();
    smart_pointer<node> n(adopt_new(new node()));
    n->read(for_node);
    EXPECT_TRUE(for_node.fail()) << broken;
    file::byte_stream_memory_file for_document;
    for_document << string(broken);
    for_document.seek_to_begin();
    auto d = make_document();
    d->read(for_document);
    EXPECT_TRUE(for_document.fail()) << broken;
  }
  auto empty = make_document();
  file::byte_stream_memory_file s;
  s.write(*empty);
  s.seek_to_begin();
  auto back = make_document();
  back->read(s);
  EXPECT_FALSE(s.fail());
}

// The text handed to a load may belong to the nodes that the load releases first.
TEST(nodes, load_from_own_text) {
  auto d = make_document();
  ASSERT_TRUE(d->load("<r><c>&lt;x a=&quot;1&quot;/&gt;</c></r>"));
  // Once decoded, the value of c is <x a="1"/>, a document in its own right.
  ASSERT_TRUE(d->load(d->get_root()->child_at(0)->value()));
  EXPECT_EQ(text_of(d->get_root()->name()), "x");
  // A failed parse keeps its working text, and a load of that text reads it before it goes.
  EXPECT_FALSE(d->load("<x><y></x>"));
  EXPECT_FALSE(d->load(d->get_working_text()));
  EXPECT_EQ(text_of(d->get_working_text()), "<x><y></x>");
  smart_pointer<node> n(adopt_new(new node()));
  ASSERT_TRUE(n->load("<r><c>&lt;y/&gt;</c></r>"));
  ASSERT_TRUE(n->load(n->child_at(0)->value()));
  EXPECT_EQ(text_of(n->name()), "y");
}

TEST(entities, table_operations) {
  xml::entity_array t;
  // The leading ampersand is optional and is not stored: this entry has length 4, for "amp;", and
  // the next one is given without it.
  t.add('&', "&amp;");
  t.add('<', "lt;");
  ASSERT_NE(t.find_by_char('<'), nullptr);
  EXPECT_EQ(text_of(t.find_by_char('<')->reference), "lt;");
  EXPECT_EQ(t.find_by_char('&')->length, 4);
  // A reference is matched at the start of the text, so what follows the semicolon does not
  // matter.
  EXPECT_EQ(t.find_by_reference("lt;x"), t.find_by_char('<'));
  EXPECT_EQ(t.find_by_reference("gt;"), nullptr);
  // A reference that is not in the table, here gt;, and a lone ampersand stay as written.
  EXPECT_EQ(text_of(t.decode(string("a&lt;b&amp;c&gt;&"))), "a<b&c&gt;&");
  const string plain("plain");
  // Compares pointers, not characters: a text with nothing to escape comes back sharing its
  // buffer.
  EXPECT_EQ(t.escape(plain).c_str(), plain.c_str());
  EXPECT_EQ(text_of(t.escape(string("a<&"))), "a&lt;&amp;");
}

}  // namespace

namespace {

TEST(document_load, from_a_framework_file_and_node_copies) {
  const std::string text = "<r a=\"1\"><c>t</c><c/></r>";
  memory_file f;
  f.write(text.data(), text.size());
  // Writing leaves the position behind the text, so the file is rewound before the document reads
  // it.
  f.seek(0, ::file::seek_begin);
  auto d = make_document();
  ASSERT_TRUE(d->load(f));
  EXPECT_EQ(d->get_root()->get_children_count("c"), 2);
  // A copy takes name, value and attributes and shares the children.
  const node copy(*d->get_root());
  EXPECT_EQ(text_of(copy.name()), "r");
  // The same child pointer on both sides, unlike add_copy, which makes new children.
  EXPECT_EQ(copy.child_at(0), d->get_root()->child_at(0));
  EXPECT_EQ(copy.parent(), nullptr);
  EXPECT_EQ(text_of(copy.find_attribute("a")->get_string()), "1");
}

}  // namespace
