// Property and property set: naming rule, order, lookup without insertion, removal, merge,
// nesting through var and the sets that objects own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "object_model/exception/exception.h"
#include "object_model/object.h"
#include "platform/debug/debug.h"
#include "values/property_set.h"
#include "values/relation_set.h"
#include "values/var_array.h"

namespace {

// Walks the set with its own iterators, so the result is the iteration order that the tests
// compare. A name that is not text, such as the number key 0, is written as "#", so two number
// keys look alike here.
std::vector<std::string> keys(const property_set& set) {
  std::vector<std::string> out;
  for (const property* p : set) out.emplace_back(p->name().is_text() ? p->name().c_str() : "#");
  return out;
}

using names = std::vector<std::string>;

}  // namespace

TEST(Property, AssignmentKeepsANameAndNamesAnUnnamedOne) {
  property a(id("a"), var(1));
  const property b(id("b"), var(2));
  // Assignment takes the value only: a already has a name, so it stays "a" while its value goes
  // from 1 to 2.
  a = b;
  EXPECT_STREQ(a.name().c_str(), "a");
  EXPECT_EQ(a.get_value().int32(), 2);

  // The recorder has to exist before the unnamed target is assigned, since that assignment writes
  // the debug text checked below.
  platform::debug_recorder recorder;
  property unnamed;
  unnamed = b;
  EXPECT_STREQ(unnamed.name().c_str(), "b");
  EXPECT_EQ(unnamed.get_value().int32(), 2);
  EXPECT_NE(recorder.text().find("HI!! Shouldn't you use a reference"), std::string::npos);
}

TEST(Property, AtAndCaseInsensitiveSelections) {
  const property text(id("t"), var("abc"));
  // A single value answers for whichever index is asked, so 0 and 7 give the same text. An unset
  // property has nothing to give: at() throws and the count is -1.
  EXPECT_STREQ(text.at(0).get_string(), "abc");
  EXPECT_STREQ(text.at(7).get_string(), "abc");
  const property unset(id("u"));
  // The thrown type is a plain C string pointer, so a handler for an exception class would not
  // catch it.
  EXPECT_THROW(unset.at(0), const char*);
  EXPECT_EQ(unset.array_get_count(), -1);

  const property yes(id("y"), var("yes"));
  EXPECT_EQ(yes.value_if_ci("YES", var(5)).int32(), 5);
  // Without a match value_if_ci gives an unset var, while select_ci below falls back to its second
  // value: "yes" is not "no", so 2 comes out.
  EXPECT_TRUE(yes.value_if_ci("no", var(5)).is_new());
  EXPECT_EQ(yes.select_ci("no", var(1), var(2)).int32(), 2);

  const property list(id("l"), var("a,b,,c"));
  // The flag decides about empty pieces: "a,b,,c" gives a, b, c without them and four pieces with
  // them.
  EXPECT_EQ(list.explode(",", false).get_count(), 3);
  EXPECT_EQ(list.explode(",", true).get_count(), 4);
}

TEST(PropertySet, IterationIsNewestFirstAndCopiesReverse) {
  property_set set;
  set["a"] = 1;
  set["b"] = 2;
  set["c"] = 3;
  EXPECT_EQ(keys(set), (names{"c", "b", "a"}));
  // Writing to a key that is already there changes the value in place; the entry does not move to
  // the front.
  set["a"] = 10;
  EXPECT_EQ(keys(set), (names{"c", "b", "a"}));
  EXPECT_TRUE(set.remove("b"));
  EXPECT_FALSE(set.remove("b"));
  EXPECT_EQ(keys(set), (names{"c", "a"}));

  set["b"] = 2;  // a, c, b from oldest: walks b, c, a
  property_set copy(set);
  EXPECT_EQ(keys(copy), (names{"a", "c", "b"}));
  // Each copy turns the walk around, so a copy of the copy walks like the first set again: b, c,
  // a.
  property_set copy2;
  copy2 = copy;
  EXPECT_EQ(keys(copy2), (names{"b", "c", "a"}));
  EXPECT_EQ(copy2["a"].int32(), 10);
}

TEST(PropertySet, KeysAreCaseSensitiveAndNumberKeysDiffer) {
  property_set set;
  set["Key"] = 1;
  set["key"] = 2;
  set[0] = 3;
  set["0"] = 4;
  // Four writes make four entries: "Key" and "key" differ in case, and the number 0 is another key
  // than the text "0".
  EXPECT_EQ(set.get_count(), 4);
  EXPECT_EQ(set["Key"].int32(), 1);
  EXPECT_EQ(set[0].int32(), 3);
}

TEST(PropertySet, ProbesDoNotAddButIndexingDoes) {
  property_set set;
  EXPECT_EQ(set.find("missing"), nullptr);
  EXPECT_FALSE(set.has("missing"));
  EXPECT_TRUE(set.is_new(id("missing")));
  EXPECT_TRUE(set.is_empty(id("missing")));
  var out;
  EXPECT_FALSE(set.lookup(id("missing"), out));
  EXPECT_EQ(set.get_count(), 0);

  property_set filled;  // many keys share buckets: the text probe walks the chain
  for (int i = 0; i < 100; ++i) filled[std::to_string(i).c_str()] = i;
  EXPECT_EQ(filled.find("57")->int32(), 57);
  EXPECT_TRUE(filled.remove("57"));
  EXPECT_FALSE(filled.has("57"));
  const int interned = id_space::get().count();
  EXPECT_FALSE(filled.has("never-interned-probe"));
  EXPECT_EQ(filled.find("never-interned-probe-2"), nullptr);
  EXPECT_EQ(id_space::get().count(), interned);  // probes intern nothing

  // The key now exists with an unset value. find() reports the entry and so is not null, while
  // has() asks for a set value and stays false.
  EXPECT_EQ(set["missing"].int32(), 0);  // indexing adds the key, unset
  EXPECT_EQ(set.get_count(), 1);
  EXPECT_NE(set.find("missing"), nullptr);
  EXPECT_FALSE(set.has("missing"));

  set.set(id("n"), var());
  set["n"].get_value() = var::result(0);
  set.set_at(id("z"), var("v"));
  EXPECT_TRUE(set.has("z"));
  EXPECT_TRUE(set.lookup(id("z"), out));
  EXPECT_STREQ(out.get_string(), "v");
}

// Enough keys that lookups go through the slots, where a wrong hash would miss.
TEST(PropertySet, AHashedIdFindsWhatItsIdFinds) {
  property_set set;
  std::vector<std::string> texts;
  for (int i = 0; i < 40; ++i) texts.push_back("key-" + std::to_string(i * 7));
  for (int i = 0; i < 40; ++i) set[texts[i].c_str()] = i;
  for (int i = 0; i < 40; ++i) {
    const hashed_id key(texts[i].c_str());
    // The const reference selects the const find(), so both overloads are checked against the same
    // entry.
    const property_set& read = set;
    // Addresses are compared, not values: a hashed key and a plain id must reach the very same
    // entry.
    EXPECT_EQ(set.find(key), set.find(id(texts[i].c_str()))) << texts[i];
    EXPECT_EQ(read.find(key), set.find(id(texts[i].c_str()))) << texts[i];
    EXPECT_TRUE(set.has(key)) << texts[i];
    // Indexing with a hashed key that is present must return the existing entry. The count of 40
    // after the loop shows that nothing was added.
    EXPECT_EQ(&set[key], set.find(id(texts[i].c_str()))) << texts[i];
  }
  EXPECT_EQ(set.get_count(), 40);
  const hashed_id missing("key-missing");
  EXPECT_EQ(set.find(missing), nullptr);
  EXPECT_FALSE(set.has(missing));
  // Here the hashed key does the inserting. Finding the entry afterwards by text and by plain id
  // shows that it was stored where those lookups search.
  set[missing] = 99;
  EXPECT_EQ(set.get_count(), 41);
  EXPECT_EQ(set.find("key-missing")->int32(), 99);
  EXPECT_EQ(set[id("key-missing")].int32(), 99);
}

TEST(PropertySet, LastRemovalReleasesTheTable) {
  property_set set;
  set["a"] = 1;
  EXPECT_TRUE(set.has_hash_table());
  EXPECT_TRUE(set.remove("a"));
  // The table lives only as long as there are entries: the last removal frees it and the next
  // insertion makes a new one, so the set stays usable.
  EXPECT_FALSE(set.has_hash_table());
  EXPECT_FALSE(set.has_properties());
  set["b"] = 2;
  EXPECT_TRUE(set.has_hash_table());
  EXPECT_EQ(keys(set), (names{"b"}));
}

TEST(PropertySet, SearchesAndRemovalsByValue) {
  property_set set;
  set["a"] = "x";
  set["b"] = "Y";
  set["c"] = "x";
  set["d"] = 7;
  // The plain search respects case, so "y" misses the stored "Y"; the _ci form finds it and
  // returns the property with its original text.
  EXPECT_EQ(set.find_value("y"), nullptr);
  ASSERT_NE(set.find_value_ci("y"), nullptr);
  EXPECT_STREQ(set.find_value_ci("y")->get_string(), "Y");
  ASSERT_NE(set.find_value(var(7)), nullptr);
  EXPECT_STREQ(set.find_value(var(7))->name().c_str(), "d");

  EXPECT_EQ(set.remove_values(var("x"), 0, 0), 0);  // a limit of 0 or more removes nothing
  // With -1 as the limit both "x" values go, under a and c, and the rest keeps its order: d, b.
  EXPECT_EQ(set.remove_values(var("x"), 0, -1), 2);
  EXPECT_EQ(keys(set), (names{"d", "b"}));
  EXPECT_EQ(set.remove_values("none", 0, -1), 0);
  EXPECT_TRUE(set.remove_value_ci("y"));
  EXPECT_EQ(keys(set), (names{"d"}));
  // Presence looks at the values: after the removals only 7 is left.
  EXPECT_TRUE(set.contains_value("7", 0, -1));
  EXPECT_FALSE(set.contains_value("x", 0, -1));
  // One 7 is held, stored as a number and found by its text. The bounds 0 and -1 report it, 0 and
  // 3 do not.
  EXPECT_FALSE(set.contains_value("7", 0, 3));
  set["e"] = "Mixed";
  EXPECT_FALSE(set.contains_value("mixed"));
  EXPECT_TRUE(set.contains_value_ci("mixed"));
  EXPECT_TRUE(set.contains_value(var(7)));
  EXPECT_FALSE(set.contains_value(var(8)));
  EXPECT_TRUE(set.contains_value_ci(var("MIXED")));
  EXPECT_TRUE(var(set).contains("Mixed"));
  EXPECT_FALSE(var(set).contains("any text"));
  EXPECT_TRUE(var(set).contains_ci("mixed"));
}

TEST(PropertySet, ImplodeJoinsInIterationOrder) {
  property_set set;
  EXPECT_STREQ(set.implode(","), "");
  set["a"] = "1";
  EXPECT_STREQ(set.implode(","), "1");
  set["b"] = 2;
  // The separator stands only between values, and the newest comes first: b's 2, then a's 1.
  EXPECT_STREQ(set.implode(", "), "2, 1");
  EXPECT_STREQ(var(set).implode("-"), "1-2");  // the var holds a copy, which walks reversed
}

TEST(PropertySet, MergeRules) {
  struct row {
    var target;  // new: key absent from the target
    var source;
    const char* expected;  // the merged value's dump
  };
  // Two different values under one key become a set numbered from 0 with the target's value first,
  // so y and x give 0 => y, 1 => x. Equal values stay a single value.
  const row rows[] = {
      {var("y"), var("x"), "array (0 => y; 1 => x;)"},
      {var("y"), var("y"), "y"},
      {var(), var("x"), "x"},                       // missing key is added
      {var(string()), var("x"), "x"},               // empty target is overwritten
      {var("y"), var(), "y"},                       // an unset source changes nothing
  };
  for (const row& r : rows) {
    property_set target, source;
    // Assigning an unset var would still add the key. Skipping it keeps the key absent, which is
    // the case the third row is about.
    if (!r.target.is_new()) target["a"] = r.target;
    source["a"] = r.source;
    target.merge(source);
    EXPECT_STREQ(target["a"].get_value().dump(), r.expected) << r.expected;
  }

  property_set target, source;
  // The target already holds a set with key "0", so the merged text is appended under the next
  // free number, "1".
  target["a"].propset()["0"] = 1;
  source["a"] = "x";
  target.merge(source);
  EXPECT_STREQ(target["a"].propset()["1"].get_string(), "x");

  // The first free number key, counted from 0: with "1" taken, the value goes to "0".
  property_set gap;
  gap["a"].propset()["1"] = 1;
  gap.merge(source);
  EXPECT_STREQ(gap["a"].propset()["0"].get_string(), "x");
  EXPECT_EQ(gap["a"].propset().get_count(), 2);

  property_set nested_source;
  nested_source["a"].propset()["q"] = "z";
  // With sets on both sides the merge goes key by key: "q" joins "0" and "1", which makes three
  // entries.
  target.merge(nested_source);
  EXPECT_STREQ(target["a"].propset()["q"].get_string(), "z");
  // Merging a set into itself must end and add nothing, so the count stays 3.
  target.merge(target);
  EXPECT_EQ(target["a"].propset().get_count(), 3);
}

TEST(PropertySet, NestsThroughVar) {
  property_set set;
  // Indexing an unset property by name turns its value into a set, so nested keys need no
  // preparation.
  set["outer"]["inner"] = 5;
  EXPECT_EQ(set["outer"].get_value().get_type(), var::type_propset);
  EXPECT_EQ(set["outer"].get_count(), 1);
  var copy = set["outer"].get_value();
  copy.propset()["inner"] = 6;  // copies are deep
  EXPECT_EQ(set["outer"]["inner"].int32(), 5);
  // at(0) counts positions, not keys: the only entry is reached although its key is "inner".
  EXPECT_EQ(copy.at(0).int32(), 6);
  EXPECT_TRUE(copy.is_true());

  var list("a");
  property_set& converted = list.propset();  // the former value stays under key 0
  EXPECT_STREQ(converted[0].get_string(), "a");
}

TEST(PropertySet, ObjectsOwnACopiedSet) {
  object a;
  object_property(a, "k") = "v";
  ASSERT_NE(a.get_property_set(), nullptr);
  object b(a);
  ASSERT_NE(b.get_property_set(), nullptr);
  // Different addresses show that the copied object has a set of its own, so changing one object's
  // properties leaves the other's alone.
  EXPECT_NE(b.get_property_set(), a.get_property_set());
  EXPECT_STREQ(object_property(b, "k").get_string(), "v");
  object c;
  object_property(c, "old") = 1;
  c = a;
  // Assignment replaces the whole set instead of merging, so the key only c had is gone.
  EXPECT_FALSE(c.get_property_set()->has("old"));
  EXPECT_TRUE(c.get_property_set()->has("k"));
  object d;
  c = d;
  // A source without a set leaves the target without one too, so callers must expect a null
  // pointer here.
  EXPECT_EQ(c.get_property_set(), nullptr);
}

TEST(StablePropertySet, KeepsInsertionOrderAndIndexesByNumber) {
  stable_property_set set;
  set[id("a")] = 1;
  set[id("b")] = 2;
  set[id("c")] = 3;
  // A number id is taken as a position here, not as a key. With three entries 0 to 2 are valid; 3
  // and -1 throw instead of adding an entry.
  EXPECT_STREQ(set[id(0)].name().c_str(), "a");
  EXPECT_STREQ(set[id(2)].name().c_str(), "c");
  EXPECT_THROW(set[id(3)], index_out_of_bounds);
  EXPECT_THROW(set[id(-1)], index_out_of_bounds);
  EXPECT_EQ(set.find_index(id("z")), -1);
  EXPECT_TRUE(set.is_new(id("z")));

  // A name already present is replaced where it stands, so b keeps index 1; the new name d goes to
  // the end, index 3.
  set.set(property(id("b"), var(20)));
  set.set(property(id("d"), var(4)));
  EXPECT_EQ(set.find_index(id("b")), 1);
  EXPECT_EQ(set[id("b")].int32(), 20);
  EXPECT_EQ(set.find_index(id("d")), 3);
  set.set(set[id(0)]);  // a property of the set itself, while it may grow
  EXPECT_EQ(set.get_count(), 4);
  platform::debug_recorder recorder;
  stable_property_set copy(set);
  EXPECT_STREQ(copy[id(3)].name().c_str(), "d");
  EXPECT_EQ(recorder.text(), "");  // copying never goes through the unnamed-property path
}

TEST(RelationSet, BehavesAsAPropertySet) {
  relation_set relations;
  relations["a"] = 1;
  relations["b"] = 2;
  relation_set copy(relations);
  EXPECT_STREQ(relations.implode(","), "2,1");
  // The copy walks the other way round, as with a plain property set.
  EXPECT_STREQ(copy.implode(","), "1,2");
  property_ptra refs;
  refs.add(&relations["a"]);
  EXPECT_EQ(refs.get_grow_by(), 64);
  EXPECT_EQ(refs[0]->int32(), 1);
}

TEST(Property, OperatorsActOnTheValue) {
  property p(id("p"), var(3));
  EXPECT_EQ((10 - p).int32(), 7);
  EXPECT_EQ((p - 10).int32(), -7);
  EXPECT_EQ((p * p).int32(), 9);
  EXPECT_EQ(p.get_value().int32(), 3);  // the plain operators change nothing
  p += 2;
  EXPECT_EQ(p.get_value().int32(), 5);
  // Adding text to a number joins the texts: 5 and "x" give "5x", and the value is text from here
  // on.
  p += "x";
  EXPECT_STREQ(p.get_string(), "5x");
  EXPECT_STREQ(p + "!", "5x!");
  EXPECT_STREQ("<" + p, "<5x");

  const property five(id("f"), var("5"));
  // The strict forms compare the type as well: the text "5" is not the number 5, though the plain
  // == below accepts it.
  EXPECT_FALSE(five.strict_equal(5));
  EXPECT_TRUE(five.strict_different(5));
  EXPECT_TRUE(five.strict_equal("5"));
  EXPECT_TRUE(five == 5);
  EXPECT_TRUE(five > 4);
  EXPECT_TRUE(five == var("5"));
  EXPECT_TRUE(five < "6");
}

TEST(PropertySet, VarHoldsOneProperty) {
  var v;
  property& p = v.prop();
  // The name is set directly, because assigning a value such as 4 leaves the name alone.
  p.m_element1 = id("n");
  p = 4;
  // Asking again returns the same property, so the reference stays valid while v keeps this value.
  EXPECT_EQ(&v.prop(), &p);
  EXPECT_TRUE(v.is_true());
  var copy(v);  // a copy holds a property of its own
  EXPECT_NE(&copy.prop(), &p);
  EXPECT_STREQ(copy.prop().name().c_str(), "n");
  EXPECT_EQ(copy.prop().int32(), 4);
  v = 1;  // the property goes with the old value
  EXPECT_EQ(v.int32(), 1);
}

TEST(PropertySet, VarPropertyTests) {
  property_set set;
  set["on"] = true;
  set["off"] = false;
  set["flag"] = string();
  // Indexing alone adds the key without a value, which has_property then reports as absent.
  set["unset"];
  const var v(set);
  EXPECT_TRUE(v.has_property("on"));
  EXPECT_FALSE(v.has_property("unset"));
  EXPECT_FALSE(v.has_property("none"));
  EXPECT_TRUE(v.is_property_true("on"));
  // An empty text counts as true, like a switch given without a value, while a missing key counts
  // as false.
  EXPECT_TRUE(v.is_property_true("flag"));
  EXPECT_TRUE(v.is_property_false("off"));
  EXPECT_TRUE(v.is_property_false("none"));
  EXPECT_STREQ(v.dump(), "array (0 => 1; 1 => 0; 2 => ; 3 => ;)");  // the copy walks oldest first
  EXPECT_TRUE(var(id("on")).has_property("on"));
}

TEST(PropertySet, MergingOneOfItsOwnPartsIsSafe) {
  // The source's a is an object, which overwrites the target's a: the source set itself.
  property_set set;
  object* element = adopt_new(new object);
  // The nested set walks its newest key first, so "a" comes before "b". Replacing the target's "a"
  // takes away the set being merged, and "b" must still arrive.
  set["a"]["b"] = "2";
  set["a"]["a"] = element;
  set.merge(set["a"].propset());
  EXPECT_EQ(set["a"].get_value().get_type(), var::type_element);
  EXPECT_STREQ(set["b"].get_string(), "2");
}

TEST(PropertySet, AssigningOrCopyingANestedSetIsSafe) {
  property_set set;
  set["a"]["x"] = "1";
  set["a"]["a"] = "2";
  set["b"] = 3;
  // The source lives inside the set being replaced. Releasing the old entries before the nested
  // ones are copied would destroy what is being read.
  set = set["a"].propset();
  EXPECT_EQ(keys(set), (names{"x", "a"}));  // as a copy of the nested set walks
  EXPECT_STREQ(set["a"].get_string(), "2");

  property_set other;
  other["a"]["a"] = "inner";
  // The same overlap through copy_properties: the source hangs under the key "a" that the copy
  // overwrites.
  other.copy_properties(other["a"].propset());
  EXPECT_STREQ(other["a"].get_string(), "inner");
}
