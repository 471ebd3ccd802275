// Tests of node queries and paths, and of the child lookups by attribute values.
#include <gtest/gtest.h>

#include <string>

#include "containers/smart_pointer.h"
#include "xml/document.h"
#include "tests/xml/xml_test.h"

namespace {

using xml::document;
using xml::node;

// Keeps the order of the list, because the lookups below pair names and values by position: entry
// i of one array belongs to entry i of the other.
string_array<> strings(std::initializer_list<const char*> texts) {
  string_array<> a;
  for (const char* t : texts) a.add(string(t));
  return a;
}

TEST(queries, children_by_name_and_attribute) {
  auto d = parsed("<r><a k='1'>x</a><b/><a k='2' j='J'><i>deep</i></a><c k='2'/></r>");
  node* r = d->get_root();
  EXPECT_EQ(r->children_named("a").get_size(), 2);
  EXPECT_EQ(r->get_children_count("a"), 2);
  EXPECT_EQ(text_of(r->child_value("a")), "x");
  EXPECT_EQ(text_of(r->child_value("none")), "");
  EXPECT_EQ(text_of(r->child_text("a")), "x");
  EXPECT_EQ(text_of(r->child_attribute_string("c", "k")), "2");
  EXPECT_EQ(r->child_attribute("b", "k"), nullptr);
  EXPECT_EQ(r->find_child_by_attribute("a", "k", "2"), r->child_at(2));
  // One matching pair is enough here: no element has an x, but j='J' matches the third child.
  EXPECT_EQ(r->find_child_by_attributes("a", strings({"x", "j"}), strings({"1", "J"})), r->child_at(2));
  EXPECT_EQ(r->find_child_by_attribute_value("a", "k", var(2), 0), r->child_at(2));
  // The only a with k='1' is child 0, and a last argument of 1 keeps it from being returned.
  EXPECT_EQ(r->find_child_by_attribute_value("a", "k", var(1), 1), nullptr);
  // The search position is passed in and moved on by each hit. After the final miss it is 3, one
  // past the match at index 2, not the child count of 4.
  int i = 0;
  EXPECT_EQ(r->find_next_child("a", i), r->child_at(0));
  EXPECT_EQ(r->find_next_child("a", i), r->child_at(2));
  EXPECT_EQ(r->find_next_child("a", i), nullptr);
  EXPECT_EQ(i, 3);
}

TEST(queries, child_with_attribute_values_ignores_value_case_only) {
  auto d = parsed("<r><Item n='A'/><item n='A'/><item m='b' n='X'/><item m='B' n='x'/></r>");
  node* r = d->get_root();
  // Element names compare with case, so Item at index 0 is passed over, while the value a matches
  // 'A' at index 1.
  EXPECT_EQ(r->get_child_with_attributes("item", strings({"n"}), strings({"a"})), r->child_at(1));
  EXPECT_EQ(r->get_child_with_attributes("item", strings({"m", "n"}), strings({"b", "X"})), r->child_at(2));
  // A candidate without one of the named attributes is passed over.
  EXPECT_EQ(r->get_child_with_attributes("item", strings({"m"}), strings({"B"})), r->child_at(2));
  // With no pairs to check, the name alone decides and the first item is returned.
  EXPECT_EQ(r->get_child_with_attributes("item", string_array<>(), string_array<>()), r->child_at(1));
  EXPECT_EQ(r->get_child_with_attributes("ITEM", string_array<>(), string_array<>()), nullptr);
  EXPECT_EQ(r->get_child_with_attributes("item", strings({"z"}), strings({""})), nullptr);
  node* empty = r->add_child(static_cast<const char*>(nullptr));
  EXPECT_EQ(text_of(empty->name()), "");
  EXPECT_EQ(empty->parent(), r);
}

TEST(queries, searches_over_depth) {
  auto d = parsed("<r><a><x/><b><x n='1'/></b></a><x n='2'/><c><x n='3'/></c></r>");
  node* r = d->get_root();
  // Direct children first.
  EXPECT_EQ(r->find_descendant("x", -1), r->child_at(1));
  // Depth counts levels below the direct children here: b is a grandchild, so 0 misses it and 1
  // reaches it.
  EXPECT_EQ(r->find_descendant("b", 0), nullptr);
  EXPECT_EQ(r->find_descendant("b", 1), r->child_at(0)->child_at(1));
  // In document order.
  EXPECT_EQ(r->find_nth_descendant("x", 0), r->child_at(0)->child_at(0));
  EXPECT_EQ(text_of(r->find_nth_descendant("x", 1)->attribute("n").get_string()), "1");
  EXPECT_EQ(text_of(r->find_nth_descendant("x", 2)->attribute("n").get_string()), "2");
  // Here a depth of 1 means direct children only, so the x elements inside a are not counted and
  // number 0 is child 1.
  EXPECT_EQ(r->find_nth_descendant("x", 0, 1), r->child_at(1));
  EXPECT_EQ(r->find_nth_descendant("x", -1), nullptr);
  EXPECT_EQ(r->find_nth_descendant("x", 9), nullptr);
  EXPECT_EQ(r->count_descendants("x", -1), 4);
  EXPECT_EQ(r->count_descendants("x", 1), 1);
  EXPECT_EQ(r->count_descendants("", 1), r->get_children_count());
  // A null name counts every element, and 0 sets no depth limit in this call: a, its x, b, b's x,
  // the second child x, c and c's x make 7.
  EXPECT_EQ(r->count_descendants(nullptr, 0), 7);
  string_array<> values;
  // Four x elements are visited, but the first has no n and adds nothing, leaving 1, 2, 3 in
  // document order.
  EXPECT_EQ(r->collect_attribute_values(values, "x", "n", -1), 3);
  ASSERT_EQ(values.get_size(), 3);
  EXPECT_EQ(text_of(values.element_at(0)), "1");
  EXPECT_EQ(text_of(values.element_at(2)), "3");
}

TEST(queries, remove_children_skips_then_removes) {
  auto d = parsed("<r><m k='1'/><m k='2'/><m k='3'/><m/></r>");
  node* r = d->get_root();
  // The numbers are matches to skip, then the most to remove: k='1' is skipped, k='2' goes, and
  // the limit keeps k='3'. The m without k is no match.
  EXPECT_EQ(r->remove_children("m", "k", 1, 1, -1), 1);
  ASSERT_EQ(r->get_children_count(), 3);
  EXPECT_EQ(text_of(r->child_at(0)->attribute("k").get_string()), "1");
  EXPECT_EQ(text_of(r->child_at(1)->attribute("k").get_string()), "3");
  auto nested = parsed("<r><m k='1'><m k='2'/></m><m k='3'/></r>");
  // The inner m goes along with its parent and is not counted, so the result is 2, not 3.
  EXPECT_EQ(nested->get_root()->remove_children("m", "k", 0, 5, -1), 2);
  EXPECT_EQ(nested->get_root()->get_children_count(), 0);
}

TEST(paths, index_name_and_attribute_paths) {
  auto d = parsed("<?xml version='1.0'?><r><a id='p'><b id='q'/><b id='s'><c/></b></a></r>");
  node* r = d->get_root();
  node* c = r->node_at_path("a/b");
  ASSERT_NE(c, nullptr);
  // From here on c is the element under the second b; the expected paths below all depend on that
  // position.
  c = r->child_at(0)->child_at(1)->child_at(0);
  EXPECT_EQ(r->node_at_path(""), r);
  EXPECT_EQ(r->node_at_path("a/x"), nullptr);
  EXPECT_EQ(r->node_at_path("a//c"), nullptr);
  EXPECT_EQ(text_of(r->name_path_to(c)), "a/b/c");
  EXPECT_EQ(text_of(r->name_path_to(r)), "");
  EXPECT_EQ(text_of(c->name_path_to(r)), "");
  // The full path starts with the root element's own name, whereas name_path_to leaves out the
  // node it starts from.
  EXPECT_EQ(text_of(c->name_path()), "r/a/b/c");
  const numeric_array<int> path = c->index_path();
  ASSERT_EQ(path.get_size(), 4);  // the declaration comes first in the top level
  EXPECT_EQ(path.element_at(0), 1);
  EXPECT_EQ(path.element_at(3), 0);
  // Index paths start at the document, not at the root element. The steps 1, 0, 1, 0 lead past the
  // declaration to r, a, the second b and c.
  EXPECT_EQ(static_cast<node*>(d)->node_at_index_path(path), c);
  numeric_array<int> outside = path;
  outside.element_at(3) = 5;
  EXPECT_EQ(static_cast<node*>(d)->node_at_index_path(outside), nullptr);
  EXPECT_EQ(r->child_at(0)->index_in_parent(), 0);
  // Each step looks only at direct children with the given name. The child of r is an a, so
  // neither q nor p/s can be resolved from r, while s can be from a.
  EXPECT_EQ(r->node_at_attribute_path("q", "b", "id"), nullptr);
  EXPECT_EQ(r->node_at_attribute_path("p/s", "b", "id"), nullptr);
  EXPECT_EQ(r->child_at(0)->node_at_attribute_path("s", "b", "id"), r->child_at(0)->child_at(1));
  // Reading the path gives the nodes on the way the attribute, unset.
  EXPECT_EQ(text_of(r->attribute_path_to(c, "id")), "p/s/");
  // The source gives c no id, so this check and the next hold only after the attribute_path_to
  // call above.
  EXPECT_NE(c->find_attribute("id"), nullptr);
  EXPECT_TRUE(c->find_attribute("id")->is_new());
}

}  // namespace
