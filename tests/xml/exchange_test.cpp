// Tests of the XML trees: var and property-set exchange, point arrays at their three widths,
// the string table, and the errors at the top of a tree.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "containers/point_array.h"
#include "object_model/exception/exception.h"
#include "values/property_set.h"
#include "xml/department.h"
#include "xml/document.h"
#include "xml/input_tree.h"
#include "xml/node.h"
#include "xml/output_tree.h"
#include "xml/var_exchange.h"
#include "tests/xml/xml_test.h"

namespace {

using xml::document;
using xml::node;

template <class A>
bool same_points(const A& a, const A& b) {
  if (a.get_size() != b.get_size()) return false;
  for (int i = 0; i < a.get_size(); ++i)
    if (a[i].x != b[i].x || a[i].y != b[i].y) return false;
  return true;
}

// Writes the object into a new document, then reads the document's text back into another,
// so every value goes through the writer and the reader.
template <class E>
smart_pointer<document> export_and_reparse(const char* name, E& exportable) {
  auto out = make_document();
  xml::output_tree tree;
  tree.m_document = out;
  tree.export_node(name, exportable);
  auto back = make_document();
  EXPECT_TRUE(back->load(out->get_xml()));
  return back;
}

template <class I>
void import(document* d, const char* name, I& importable) {
  xml::input_tree tree;
  tree.m_document = d;
  tree.import_node(name, importable);
}

TEST(exchange, property_set_becomes_one_child_per_property) {
  property_set set;
  set["a"] = 5;
  set["b"] = "x";
  xml::property_set_exchange e;
  e.m_set = &set;
  auto d = export_and_reparse("s", e);
  node* s = d->get_root();
  EXPECT_EQ(text_of(s->name()), "s");
  ASSERT_EQ(s->get_children_count(), 2);
  EXPECT_EQ(text_of(s->child_at(0)->name()), "a");
  EXPECT_EQ(text_of(s->child_at(0)->value()), "5");
  EXPECT_EQ(s->child_at(0)->attribute("type").int32(), static_cast<int32>(var::type_int32));
  EXPECT_EQ(text_of(s->child_at(1)->name()), "b");
  EXPECT_EQ(text_of(s->child_at(1)->value()), "x");
  EXPECT_EQ(s->child_at(1)->attribute("type").int32(), static_cast<int32>(var::type_string));

  property_set back;
  back["a"] = 0;
  back["b"] = 0;
  back["c"] = 7;
  xml::property_set_exchange in;
  in.m_set = &back;
  import(d, "s", in);
  EXPECT_EQ(back["a"].get_value().get_type(), var::type_string);
  EXPECT_EQ(text_of(back["a"].get_string()), "5");
  EXPECT_EQ(text_of(back["b"].get_string()), "x");
  EXPECT_EQ(back["c"].int32(), 7);
  EXPECT_EQ(back.find("d"), nullptr);
}

TEST(exchange, var_round_trip_and_top_level_errors) {
  var v("hello <world> & \"you\"");
  xml::var_exchange e;
  e.m_var = &v;
  auto d = export_and_reparse("v", e);
  var back;
  xml::var_exchange in;
  in.m_var = &back;
  import(d, "v", in);
  EXPECT_EQ(text_of(back.get_string()), "hello <world> & \"you\"");

  try {
    import(d, "other", in);
    FAIL() << "no exception";
  } catch (const char* text) {
    EXPECT_STREQ(text, "Node not found");
  }
  xml::output_tree no_document;
  try {
    no_document.export_node("v", e);
    FAIL() << "no exception";
  } catch (const char* text) {
    EXPECT_STREQ(text, "Cannot output to a NULL document");
  }
}

TEST(exchange, attributes_select_the_node) {
  auto d = make_document();
  ASSERT_TRUE(d->load("<r><i k=\"1\">one</i><i k=\"2\">two</i></r>"));
  xml::input_tree tree;
  tree.m_document = d;
  var value;
  property_set want;
  want["k"] = "2";
  struct reader : xml::importable {
    var* target = nullptr;
    bool reached = false;
    void import_from(xml::input_tree& t) override {
      reached = true;
      property_set k;
      k["k"] = "2";
      xml::var_exchange e;
      e.m_var = target;
      t.import_with_attributes("i", k, e);
    }
  } r;
  r.target = &value;
  EXPECT_EQ(tree.import_with_attributes("r", property_set(), r), d->get_root());
  EXPECT_EQ(text_of(value.get_string()), "two");
  xml::input_tree second;
  second.m_document = d;
  r.reached = false;
  EXPECT_EQ(second.import_with_attributes("r", want, r), nullptr);
  EXPECT_FALSE(r.reached);
}

// ---- point arrays ---------------------------------------------------------------------------

TEST(point_arrays, export_writes_count_then_coordinates_in_order) {
  point_array empty;
  auto d = export_and_reparse("p", empty);
  ASSERT_EQ(d->get_root()->get_children_count(), 1);
  EXPECT_EQ(text_of(d->get_root()->child_at(0)->name()), "count");
  EXPECT_EQ(text_of(d->get_root()->child_at(0)->value()), "0");

  point_array three;
  three.add(point(1, 2));
  three.add(point(3, 4));
  three.add(point(5, 6));
  auto t = export_and_reparse("p", three);
  const char* names[] = {"count", "x0", "y0", "x1", "y1", "x2", "y2"};
  const char* values[] = {"3", "1", "2", "3", "4", "5", "6"};
  ASSERT_EQ(t->get_root()->get_children_count(), 7);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(text_of(t->get_root()->child_at(i)->name()), names[i]);
    EXPECT_EQ(text_of(t->get_root()->child_at(i)->value()), values[i]);
  }
}

TEST(point_arrays, every_width_comes_back_whole) {
  point_array ints;
  ints.add(point(INT32_MIN, INT32_MAX));
  ints.add(point(-7, 0));
  pointd_array reals;
  reals.add(pointd(1.5, -2.75));
  reals.add(pointd(-0.125, 1e6 + 0.5));
  point64_array wide;
  wide.add(point64(5, -7));
  wide.add(point64(INT64_MAX, INT64_MIN));
  wide.add(point64(int64{1} << 40, -(int64{1} << 35)));

  point_array ints_back;
  ints_back.add(point(9, 9));
  import(export_and_reparse("p", ints), "p", ints_back);
  EXPECT_TRUE(same_points(ints_back, ints));

  pointd_array reals_back;
  import(export_and_reparse("p", reals), "p", reals_back);
  ASSERT_EQ(reals_back.get_size(), 2);
  EXPECT_DOUBLE_EQ(reals_back[0].x, 1.5);
  EXPECT_DOUBLE_EQ(reals_back[0].y, -2.75);
  EXPECT_DOUBLE_EQ(reals_back[1].x, -0.125);
  EXPECT_DOUBLE_EQ(reals_back[1].y, 1e6 + 0.5);

  point64_array wide_back;
  import(export_and_reparse("p", wide), "p", wide_back);
  ASSERT_EQ(wide_back.get_size(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(wide_back[i].x, wide[i].x) << i;
    EXPECT_EQ(wide_back[i].y, wide[i].y) << i;
  }
}

struct missing_case {
  const char* text;
  int count;  // points read
  int x1;
  int y1;
};

TEST(point_arrays, missing_counts_and_coordinates) {
  const missing_case cases[] = {
      {"<p><x0>1</x0><y0>2</y0></p>", 0, 0, 0},
      {"<p><count>-3</count><x0>1</x0><y0>2</y0></p>", 0, 0, 0},
      {"<p><count>2</count><x0>1</x0><y0>2</y0><y1>4</y1></p>", 2, 0, 4},
      {"<p><count>2</count><x0>1</x0><y0>2</y0><x1>3</x1></p>", 2, 3, 0},
      // A count far beyond the points present ends with the points present.
      {"<p><count>2147483647</count><x0>1</x0><y0>2</y0></p>", 1, 0, 0},
  };
  for (const missing_case& c : cases) {
    auto d = make_document();
    ASSERT_TRUE(d->load(c.text)) << c.text;
    point_array a;
    a.add(point(8, 8));
    a.add(point(9, 9));
    import(d, "p", a);
    ASSERT_EQ(a.get_size(), c.count) << c.text;
    if (c.count == 2) {
      EXPECT_EQ(a[1].x, c.x1) << c.text;
      EXPECT_EQ(a[1].y, c.y1) << c.text;
    }
  }
}

TEST(point_arrays, inside_a_larger_export) {
  struct shape : xml::exportable, xml::importable {
    point_array outline;
    void export_to(xml::output_tree& t) override {
      t.write_value("name", var("tri"));
      t.export_node("outline", outline);
    }
    void import_from(xml::input_tree& t) override { t.import_node("outline", outline); }
  } s, back;
  s.outline.add(point(0, 0));
  s.outline.add(point(10, -10));
  import(export_and_reparse("shape", s), "shape", back);
  EXPECT_TRUE(same_points(back.outline, s.outline));
}

// ---- string table ---------------------------------------------------------------------------

TEST(string_table, round_trip_and_empty_table) {
  xml::string_table table;
  table.set_size(2);
  table[0].add("a");
  table[0].add("");
  table[0].add(" spaced \r\n");
  table[1].add("<b & \"c\">");
  smart_pointer<node> n(adopt_new(new node()));
  n->set_kind(xml::node_kind::element);
  ASSERT_TRUE(n->export_table(table));
  smart_pointer<node> back(adopt_new(new node()));
  ASSERT_TRUE(back->load(n->get_xml()));
  xml::string_table read;
  ASSERT_TRUE(back->import_table(read));
  ASSERT_EQ(read.get_size(), 2);
  ASSERT_EQ(read[0].get_size(), 3);
  EXPECT_EQ(text_of(read[0][2]), " spaced \r\n");
  ASSERT_EQ(read[1].get_size(), 1);
  EXPECT_EQ(text_of(read[1][0]), "<b & \"c\">");

  xml::string_table none;
  ASSERT_TRUE(n->export_table(none));
  EXPECT_EQ(text_of(n->name()), "row_column_v2");
  EXPECT_EQ(n->attribute("column_count").int32(-1), 0);
  EXPECT_EQ(n->get_children_count(), 0);
  EXPECT_TRUE(n->import_table(read));
  EXPECT_EQ(read.get_size(), 0);

  smart_pointer<node> other(adopt_new(new node()));
  other->set_name("other");
  EXPECT_FALSE(other->import_table(read));
}

TEST(string_table, claimed_counts_do_not_size_the_table) {
  smart_pointer<node> n(adopt_new(new node()));
  ASSERT_TRUE(n->load("<row_column_v2 column_count=\"1\"><ozk row_count=\"2000000000\"><c v=\"x\"/></ozk></row_column_v2>"));
  xml::string_table t;
  ASSERT_TRUE(n->import_table(t));
  ASSERT_EQ(t.get_size(), 1);
  EXPECT_EQ(t[0].get_size(), 1);
  ASSERT_TRUE(n->load("<row_column_v2 column_count=\"2000000000\"><ozk row_count=\"0\"/></row_column_v2>"));
  EXPECT_THROW(n->import_table(t), index_out_of_bounds);
}

}  // namespace
