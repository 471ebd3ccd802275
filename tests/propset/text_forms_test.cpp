// Property set text forms: URL queries, headers, command lines, XML attribute, expansion.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "values/property_set.h"
#include "xml/entity_array.h"
#include "xml/output_options.h"

TEST(UrlQuery, ReadsPairsDecodesAndNests) {
  property_set set;
  set.parse_url_query("a=1&b&a%20b=c+d&=e");
  EXPECT_STREQ(set["a"].get_string(), "1");
  EXPECT_EQ(set["b"].get_value().get_type(), var::type_string);
  EXPECT_STREQ(set["b"].get_string(), "");
  EXPECT_STREQ(set["a b"].get_string(), "c d");
  EXPECT_STREQ(set[""].get_string(), "e");
  set.parse_url_query(nullptr);

  property_set repeated;
  repeated.parse_url_query("a=1&a=2&s=1&s=1");
  EXPECT_EQ(repeated["a"].get_value().get_type(), var::type_stra);
  EXPECT_EQ(repeated["a"].stra().get_size(), 2);
  EXPECT_STREQ(repeated["s"].get_string(), "1");

  property_set nested;
  nested.parse_url_query("a.b.c=1&x=1&x.y=2");
  EXPECT_STREQ(nested["a"]["b"]["c"].get_string(), "1");
  EXPECT_STREQ(nested["x"].propset()[0].get_string(), "1");
  EXPECT_STREQ(nested["x"]["y"].get_string(), "2");

  property_set flag;
  flag.set_url_query_item("f", nullptr);
  EXPECT_EQ(flag["f"].int32(), 3);
}

// A repeated key compares the new value with the text of what it holds: a string array's
// text is its elements one after another.
TEST(UrlQuery, RepeatedKeyComparesWithTheJoinedTextOfItsArray) {
  const struct {
    const char* query;
    int elements;  // 0: a string
    const char* text;
  } rows[] = {{"a=1&a=2&a=12", 0, "12"}, {"a=1&a=2&a=1", 3, "121"}, {"a=1&a=2&a=123", 3, "12123"}, {"a=12&a=1", 2, "121"}};
  for (const auto& r : rows) {
    property_set set;
    set.parse_url_query(r.query);
    const var& a = set["a"].get_value();
    EXPECT_EQ(a.get_type(), r.elements == 0 ? var::type_string : var::type_stra) << r.query;
    if (r.elements != 0) {
      EXPECT_EQ(set["a"].stra().get_count(), r.elements) << r.query;
    }
    EXPECT_STREQ(a.get_string(), r.text) << r.query;
  }

  // Thousands of values keep their order, and the array its own growth step.
  std::string query;
  for (int i = 0; i < 3000; ++i) query += (i ? "&t=" : "t=") + std::to_string(i);
  property_set many;
  many.parse_url_query(query.c_str());
  const string_array<>& values = many["t"].stra();
  ASSERT_EQ(values.get_count(), 3000);
  for (int i = 0; i < 3000; i += 499) EXPECT_STREQ(values[i], std::to_string(i).c_str());
  EXPECT_EQ(values.get_grow_by(), 0);
}

// A key given again, next to others, after a dotted key made it a set, or beside keys that
// share its first bytes, ends as setting the pairs one by one leaves it.
TEST(UrlQuery, RepeatedKeysAmongOthersEndAsTheItemsSetOneByOne) {
  const struct {
    const char* query;
    std::vector<std::pair<const char*, const char*>> items;
  } rows[] = {
      {"a=1&a=2&b=3&a=4&a=4", {{"a", "1"}, {"a", "2"}, {"b", "3"}, {"a", "4"}, {"a", "4"}}},
      {"a=1&a.x=2&a=3&a=5", {{"a", "1"}, {"a.x", "2"}, {"a", "3"}, {"a", "5"}}},
      {"k%00x=1&k%00y=2&k=3&k%00y=4", {{"k%00x", "1"}, {"k%00y", "2"}, {"k", "3"}, {"k%00y", "4"}}},
      {"ab=1&a=2&ab=3&a%20=4", {{"ab", "1"}, {"a", "2"}, {"ab", "3"}, {"a ", "4"}}},
      {"=1&=2&q&q", {{"", "1"}, {"", "2"}, {"q", ""}, {"q", ""}}},
  };
  for (const auto& r : rows) {
    property_set read;
    read.parse_url_query(r.query);
    property_set expected;
    for (const auto& [key, value] : r.items) expected.set_url_query_item(key, value);
    string read_json, expected_json;
    read.write_json(read_json);
    expected.write_json(expected_json);
    EXPECT_STREQ(read_json.c_str(), expected_json.c_str()) << r.query;
  }
}

TEST(UrlQuery, DeepDottedKeysStopNestingAndKeepTheRest) {
  std::string key;
  for (int i = 0; i < 100000; ++i) key += "k.";
  key += "end";
  property_set set;
  set.set_url_query_item(key.c_str(), "v");
  // Walk down to the innermost set and find the joined rest of the key there.
  property_set* current = &set;
  int depth = 0;
  while (current->get_count() == 1 && current->get_first_assoc()->get_value().get_type() == var::type_propset) {
    current = &current->get_first_assoc()->propset();
    ++depth;
  }
  EXPECT_EQ(depth, 64);
  const property* last = current->get_first_assoc();
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(std::string(last->name().c_str()).size(), key.size() - 64 * 2);
  EXPECT_STREQ(last->get_string(), "v");
}

TEST(UrlQuery, WritesNewestFirstWithNamesAndValuesEncoded) {
  property_set set;
  set["x"] = "a b";
  set["y"] = 1;
  string out;
  set.write_url_query(out);
  EXPECT_STREQ(out, "y=1&x=a+b");

  property_set tricky;
  tricky["a&b=c"] = "1";
  string written;
  tricky.write_url_query(written);
  EXPECT_STREQ(written, "a%26b%3Dc=1");
  property_set back;
  back.parse_url_query(written);
  EXPECT_STREQ(back["a&b=c"].get_string(), "1");
}

TEST(Headers, LinesBecomeLowerCaseKeys) {
  property_set set;
  set.parse_headers("Host: h\r\nX-A: 1\r\n");
  EXPECT_STREQ(set["host"].get_string(), "h");
  EXPECT_STREQ(set["x-a"].get_string(), "1");
  ASSERT_NE(set.find(""), nullptr);
  EXPECT_EQ(set.find("")->get_value().get_type(), var::type_empty);
  EXPECT_EQ(set.find("Host"), nullptr);

  // Only a blank after the colon is dropped: no value byte is lost, none past the line read.
  property_set tight;
  tight.parse_headers("X:1\r\nY:\r\nZ:  two\r\nFlag");
  EXPECT_STREQ(tight["x"].get_string(), "1");
  EXPECT_STREQ(tight["y"].get_string(), "");
  EXPECT_STREQ(tight["z"].get_string(), " two");
  EXPECT_EQ(tight["flag"].get_value().get_type(), var::type_empty);
}

TEST(CommandLine, CommandFreeArgumentsAndPairs) {
  property_set set;
  var files;
  string command;
  set.parse_command_line(true, "app.exe file1 \"file 2\" : debug x = 1 y=\"a b\"", files, command);
  EXPECT_STREQ(command, "app.exe");
  ASSERT_EQ(files.get_type(), var::type_stra);
  ASSERT_EQ(files.stra().get_size(), 2);
  EXPECT_STREQ(files.stra().get_data()[1], "file 2");
  EXPECT_EQ(set["debug"].int32(), 3);
  EXPECT_STREQ(set["x"].get_string(), "1");
  EXPECT_STREQ(set["y"].get_string(), "a b");
  EXPECT_EQ(set[""].int32(), 3);

  property_set only;
  var none;
  string cmd;
  only.parse_command_line(true, "app.exe", none, cmd);
  EXPECT_STREQ(cmd, "app.exe");
  EXPECT_TRUE(none.is_empty());
  EXPECT_EQ(only.get_count(), 1);
  EXPECT_EQ(only[""].int32(), 3);

  property_set tail;
  var free_args;
  string unused;
  tail.parse_command_line(false, ": a b =", free_args, unused);
  EXPECT_EQ(tail["a"].int32(), 3);
  EXPECT_STREQ(tail["b"].get_string(), "=");
  EXPECT_FALSE(tail.find("") != nullptr);
}

TEST(CommandLine, ThousandsOfFreeArgumentsKeepTheirOrder) {
  std::string text = "app.exe";
  for (int i = 0; i < 3000; ++i) text += " f" + std::to_string(i);
  property_set set;
  var files;
  string command;
  set.parse_command_line(true, text.c_str(), files, command);
  ASSERT_EQ(files.get_type(), var::type_stra);
  const string_array<>& names = files.stra();
  ASSERT_EQ(names.get_count(), 3000);
  for (int i = 0; i < 3000; i += 499) EXPECT_STREQ(names[i], ("f" + std::to_string(i)).c_str());
  EXPECT_EQ(names.get_grow_by(), 0);
}

TEST(XmlAttribute, FollowsTheWritersOptions) {
  xml::output_options o;
  o.escape_values = false;
  const property k(id("k"), var("a\"b"));
  EXPECT_STREQ(k.get_xml_attribute(&o), "k=\"a\\\"b\" ");
  // Entities first, then the backslash escapes; the quote character is the options' own.
  xml::entity_array table;
  table.add('<', "&lt;");
  table.add('&', "&amp;");
  o.escape_values = true;
  o.entities = &table;
  o.quote_character = '\'';
  const property m(id("m"), var("<&'\n\t\r\\"));
  EXPECT_STREQ(m.get_xml_attribute(&o), "m='&lt;&amp;\\'\\n\\t\\r\\\\' ");
  // No options: the department's, which escape all five characters with the double quote.
  EXPECT_STREQ(k.get_xml_attribute(), "k=\"a&quot;b\" ");
}

TEST(Evaluate, ExpandsPlainAndBracedVariables) {
  property_set set;
  set["name"] = "Ann";
  set["loop"] = "$loop";
  struct row {
    const char* in;
    const char* out;
  };
  const row rows[] = {
      {"Hi $name, {$name}!", "Hi Ann, Ann!"},
      {"cost $5 $name", "cost $5 $name"},
      {"\\$name $name", "\\$name Ann"},
      {"{$name", "{$name"},
      {"$loop$name", "$loopAnn"},  // inserted text is not expanded again
      {"[$missing]", "[]"},
  };
  for (const row& r : rows) EXPECT_STREQ(set.evaluate(r.in), r.out) << r.in;
  EXPECT_NE(set.find("missing"), nullptr);  // looked up with find-or-add
}
