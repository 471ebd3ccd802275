// Tests of XML edit transactions: what the node operations record, the replay on a document of
// the same shape, and the stored form of an item.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "object_model/exception/exception.h"
#include "streams/byte_stream.h"
#include "xml/document.h"
#include "xml/edit.h"
#include "tests/xml/xml_test.h"

namespace {

using xml::document;
using xml::edit;
using xml::edit_item;
using xml::node;

const char* const source = "<r><a k='1'>x</a><b><c/></b></r>";

// An edit recording the changes of the document.
smart_pointer<edit> recording(document& d) {
  smart_pointer<edit> e(adopt_new(new edit()));
  e->set_document(&d);
  d.m_current_edit = e;
  return e;
}

TEST(edit, changes_are_recorded_by_kind) {
  auto d = parsed(source);
  auto e = recording(*d);
  node* a = d->get_root()->child_at(0);
  a->set_name("renamed");
  a->set_value("v");
  a->set_attribute("k", var(5));
  a->set_attribute_value("j", var("w"));
  d->m_current_edit = nullptr;
  ASSERT_EQ(e->get_size(), 4);
  const int kinds[] = {edit_item::kind_name, edit_item::kind_value, edit_item::kind_set_attribute,
                       edit_item::kind_attribute_value};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(e->element_at(i)->m_kind, kinds[i]);
  EXPECT_EQ(text_of(e->element_at(0)->m_name), "renamed");
  EXPECT_EQ(text_of(e->element_at(1)->m_value), "v");
  EXPECT_EQ(text_of(e->element_at(2)->m_name), "k");
  EXPECT_EQ(text_of(e->element_at(2)->m_value), "5");
  ASSERT_EQ(e->element_at(0)->m_path.get_size(), 2);
  EXPECT_EQ(e->element_at(0)->m_path.element_at(0), 0);
  EXPECT_EQ(e->element_at(0)->m_path.element_at(1), 0);

  // Replayed on an unchanged copy: the same changes, attributes as strings.
  auto copy = parsed(source);
  e->set_document(copy);
  copy->apply_edit(e);
  EXPECT_EQ(e->m_last_applied, 3);
  EXPECT_EQ(text_of(copy->get_xml()), text_of(d->get_xml()));
  EXPECT_EQ(copy->get_root()->child_at(0)->find_attribute("k")->get_value().get_type(), var(string("s")).get_type());
  // Nothing is left to apply the second time.
  copy->get_root()->child_at(0)->set_name("again");
  copy->apply_edit(e);
  EXPECT_EQ(text_of(copy->get_root()->child_at(0)->name()), "again");
}

TEST(edit, a_missing_node_ends_the_replay) {
  auto d = parsed(source);
  auto e = recording(*d);
  d->get_root()->child_at(1)->child_at(0)->set_name("c2");
  d->get_root()->child_at(0)->set_name("a2");
  d->m_current_edit = nullptr;
  auto copy = parsed(source);
  copy->get_root()->child_at(1)->remove_child(copy->get_root()->child_at(1)->child_at(0));
  e->set_document(copy);
  copy->apply_edit(e);
  EXPECT_EQ(e->m_last_applied, -1);
  EXPECT_EQ(text_of(copy->get_root()->child_at(0)->name()), "a");
}

TEST(edit, mismatched_documents_are_refused) {
  auto d = parsed(source);
  auto other = parsed(source);
  smart_pointer<edit> e(adopt_new(new edit()));
  e->set_document(d);
  other->m_current_edit = e;
  EXPECT_THROW(other->get_root()->set_name("x"), simple_exception);
  other->m_current_edit = nullptr;
  EXPECT_THROW(other->apply_edit(e), simple_exception);
  EXPECT_THROW(other->apply_edit(nullptr), simple_exception);
  // A node of no document records nothing.
  smart_pointer<node> free_node(adopt_new(new node()));
  EXPECT_EQ(text_of(free_node->set_attribute("a", var(1)).get_string()), "1");
  EXPECT_EQ(e->get_size(), 0);
}

TEST(edit, an_item_reads_back_from_its_stored_form) {
  edit_item item;
  item.m_kind = edit_item::kind_set_attribute;
  item.m_path.add(3);
  item.m_path.add(0);
  item.m_name = "k";
  item.m_value = "v w";
  file::byte_stream_memory_file s;
  s.write(item);
  s.seek_to_begin();
  edit_item back;
  back.read(s);
  EXPECT_FALSE(s.fail());
  EXPECT_EQ(back.m_kind, item.m_kind);
  ASSERT_EQ(back.m_path.get_size(), 2);
  EXPECT_EQ(back.m_path.element_at(0), 3);
  EXPECT_EQ(back.m_path.element_at(1), 0);
  EXPECT_EQ(text_of(back.m_value), "v w");
  // A short stream leaves the item as it was.
  edit_item untouched;
  untouched.read(s);
  EXPECT_TRUE(s.fail());
  EXPECT_EQ(untouched.m_path.get_size(), 0);
}

void elements_of(node* n, std::vector<node*>& out) {
  for (node* c : n->children()) {
    out.push_back(c);
    elements_of(c, out);
  }
}

TEST(edit, a_random_sequence_replays_to_the_same_document) {
  const char* text =
      "<r><a><b/><c k='1'>t</c></a><d/><e><f><g/></f></e><h x='y'>u</h><i/><j><k/><l/></j></r>";
  auto d = parsed(text);
  auto e = recording(*d);
  std::vector<node*> nodes;
  elements_of(d->get_root(), nodes);
  std::mt19937 random(20240517);
  const char* const names[] = {"p", "q", "s", "k", "x"};
  for (int step = 0; step < 400; ++step) {
    node* n = nodes[random() % nodes.size()];
    const std::string value = std::to_string(random() % 1000) + (random() % 4 == 0 ? " <&>\"'\\" : "");
    switch (random() % 4) {
      case 0: n->set_name(names[random() % 5]); break;
      case 1: n->set_value(string(value.c_str())); break;
      case 2: n->set_attribute(names[random() % 5], var(value.c_str())); break;
      default: n->set_attribute_value(names[random() % 5], var(value.c_str())); break;
    }
  }
  d->m_current_edit = nullptr;
  ASSERT_EQ(e->get_size(), 400);
  auto copy = parsed(text);
  e->set_document(copy);
  copy->apply_edit(e);
  EXPECT_EQ(e->m_last_applied, 399);
  EXPECT_EQ(text_of(copy->get_xml()), text_of(d->get_xml()));
}

}  // namespace
