// Tests of var_array: adding, set operators, searches, removal and joining.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "object_model/exception/exception.h"
#include "values/property_set.h"
#include "values/var_array.h"

namespace {

var_array ints(std::initializer_list<int> values) {
  var_array a;
  for (int v : values) a.add(var(v));
  return a;
}

string text_of(const var_array& a) { return a.implode(","); }

TEST(var_array, skip_vars_are_never_stored) {
  var skip;
  skip.set_type(var::type_skip, false);
  var_array a;
  EXPECT_EQ(a.add(skip), -1);
  EXPECT_EQ(a.get_size(), 0);
  var_array b = ints({1});
  b.add(skip);
  b.add(var(2));
  var_array with_skip;
  with_skip.add(var(3));
  EXPECT_EQ(a.append(b), 2);
  EXPECT_STREQ(text_of(a), "1,2");
}

TEST(var_array, set_operators) {
  EXPECT_STREQ(text_of(ints({1, 2}) + ints({2, 3})), "1,2,2,3");
  EXPECT_STREQ(text_of(ints({1, 2, 2, 3}) - ints({2})), "1,3");
  var_array x = ints({1, 2});
  EXPECT_STREQ(text_of(x - x), "");
  EXPECT_STREQ(text_of(x + x), "1,2,1,2");
  x += var(5);
  x -= var(1);
  EXPECT_STREQ(text_of(x), "2,5");
  var_array y = ints({1, 2});
  EXPECT_EQ(y.add_unique(ints({2, 3})), 1);
  EXPECT_STREQ(text_of(y), "1,2,3");
  EXPECT_EQ(y.append(y), 6);  // an array appended to itself doubles
}

TEST(var_array, searches_with_negative_start) {
  var_array a = ints({7, 8, 7});
  EXPECT_EQ(a.find(var(7), -1), 2);
  EXPECT_EQ(a.find(var(8), -1), -1);
  EXPECT_THROW(a.find(var(7), -4), index_out_of_bounds);
  EXPECT_EQ(a.find("8"), 1);
  var_array t;
  t.add(var("Ab"));
  EXPECT_EQ(t.find("ab"), -1);
  EXPECT_EQ(t.find_ci("ab"), 0);
}

TEST(var_array, contains_needs_count_occurrences) {
  var_array a = ints({1, 2, 1});
  EXPECT_TRUE(a.contains(var(2)));
  EXPECT_FALSE(a.contains(var(3)));
  EXPECT_TRUE(a.contains(var(1), 0, -1, 2));
  EXPECT_FALSE(a.contains(var(2), 0, -1, 2));  // one occurrence is not two
  EXPECT_FALSE(a.contains(var(1), 0, -1, 3));
  EXPECT_TRUE(a.contains("1", 0, -1, 2));
  EXPECT_FALSE(a.contains("2", 0, -1, 2));
}

TEST(var_array, removal) {
  var_array a = ints({1, 2, 1, 3, 1});
  EXPECT_EQ(a.remove(var(1)), 3);
  EXPECT_STREQ(text_of(a), "2,3");
  var_array b = ints({1, 2, 3, 2});
  EXPECT_EQ(b.remove_first(var(2), 2), 3);
  EXPECT_EQ(b.remove_first("9"), -1);
  EXPECT_EQ(b.remove(b), 3);
  EXPECT_EQ(b.get_size(), 0);
  var_array c;
  c.add(var("X"));
  c.add(var("x"));
  c.add(var("x"));
  EXPECT_EQ(c.remove_ci("x", 0, 4, -1), 0);  // fewer than the minimum: nothing removed
  EXPECT_EQ(c.remove_ci("x", 0, 2, 2), 2);
  EXPECT_STREQ(text_of(c), "x");
  // An element removed by value that is itself an element of the array.
  var_array d = ints({4, 4});
  EXPECT_EQ(d.remove(d.get_data()[0]), 2);
}

TEST(var_array, construction_and_implode) {
  numeric_array<int> n;
  n.add(4);
  n.add(5);
  EXPECT_STREQ(text_of(var_array(n)), "4,5");
  string_array<> s{"p", "q"};
  var_array from_strings(s);
  EXPECT_EQ(from_strings.get_data()[0].get_type(), var::type_string);
  var_array mixed;
  mixed.add(var("a"));
  mixed.add(var(1));
  mixed.add(var(true));
  EXPECT_STREQ(mixed.implode(", "), "a, 1, 1");
  EXPECT_STREQ(var_array().implode(","), "");
  var_array copy(mixed);
  copy = copy;
  EXPECT_EQ(copy.get_size(), 3);
}

}  // namespace

namespace {

// An element whose end is counted.
class counted_element : public object {
public:
  explicit counted_element(int& ends) : m_ends(ends) {}
  ~counted_element() override { ++m_ends; }

private:
  int& m_ends;
};

}  // namespace

// Freeing a tree lets go of each value once: what is shared with a holder outside stays whole,
// the rest ends. Small sets, a set of more values than a small one holds and a long array take
// their own ways through the teardown.
// Short arrays and long ones end their elements on two paths; each kind that holds something
// (a number that kept its text for c_str, a text, an id, an element, a nested array) must let it
// go once, and the bare numbers in between must not be taken for one of them.
TEST(var_array, ending_an_array_lets_go_of_what_each_kind_of_element_holds) {
  for (const int count : {3, 5, 8, 9, 40}) {
    int ends = 0;
    int made = 0;
    {
      var_array a;
      for (int i = 0; i < count; ++i) {
        var v;
        switch (i % 6) {
          case 0:
            v = 0.5 + i;
            EXPECT_STREQ(v.c_str(), std::to_string(0.5 + i).c_str());
            break;
          case 1: v = string("text ") + string(std::to_string(i).c_str()); break;
          case 2: v = id("kind"); break;
          case 3:
            v = static_cast<object*>(adopt_new(new counted_element(ends)));
            ++made;
            break;
          case 4:
            v.vara().add(var(static_cast<object*>(adopt_new(new counted_element(ends)))));
            ++made;
            break;
          default: v = i; break;
        }
        a.add(v);
      }
      EXPECT_EQ(ends, 0) << count;
    }
    EXPECT_EQ(ends, made) << count;
  }
}

TEST(var_array, freeing_a_tree_leaves_values_shared_outside_whole) {
  int ends = 0;
  var shared_text, shared_set, shared_array, shared_element;
  {
    var_array records;
    for (int i = 0; i < 100; ++i) {
      var record;
      property_set& set = record.propset();
      set["name"] = string("record ") + string(std::to_string(i).c_str());
      set["address"].propset()["city"] = "Oslo";
      set["tags"].vara().add(var("red"));
      set["tags"].vara().add(var(i));
      set["element"] = static_cast<object*>(adopt_new(new counted_element(ends)));
      if (i == 7) {
        shared_text = set["name"].get_value();
        shared_set = set["address"].get_value();
        shared_array = set["tags"].get_value();
        shared_element = set["element"].get_value();
      }
      records.add(record);
    }
    var large;
    for (int k = 0; k < 300; ++k) large.propset()[k] = string("value ") + string(std::to_string(k).c_str());
    large.propset()["element"] = shared_element;
    records.add(large);
    shared_set.propset()["inner"].propset()["large"] = large;
  }
  // Every element but the one held here has ended, each once.
  EXPECT_EQ(ends, 99);
  EXPECT_STREQ(shared_text.get_string(), "record 7");
  EXPECT_STREQ(shared_set.propset()["city"].get_string(), "Oslo");
  EXPECT_EQ(shared_set.propset()["inner"].propset()["large"].propset().get_count(), 301);
  EXPECT_STREQ(shared_set.propset()["inner"].propset()["large"].propset()[299].get_string(), "value 299");
  EXPECT_STREQ(shared_array.implode(","), "red,7");
  shared_element.unset();
  EXPECT_EQ(ends, 99);  // the large set still holds it
  shared_set.unset();
  EXPECT_EQ(ends, 100);
}
