// The JSON writers: valid JSON (the expected texts were checked with a strict JSON reader),
// the layout, and reading every written value back to the same value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "canon.h"
#include "object_model/exception/exception.h"
#include "text/id.h"
#include "values/json.h"
#include "values/property_set.h"
#include "values/var.h"
#include "values/var_array.h"

using json_test::canon;

namespace {

var null_var() {
  var v;
  v.set_type(var::type_null, false);
  return v;
}

var read_back(const string& text) {
  var v;
  const char* cursor = text.c_str();
  json::parse(v, cursor);
  EXPECT_EQ(*cursor, 0) << text.c_str();
  return v;
}

struct written {
  const char* name;
  var value;
  const char* text;
  // The kind it reads back as (a 32-bit integer comes back as a 64-bit one).
  var::e_type kind_read;
};

}  // namespace

TEST(json_write, scalars_are_valid_json_and_read_back) {
  const written cases[] = {
      {"escapes", var(string("a\\b\"c\x01\n\t\r\x1f\xc3\xa9/")), "\"a\\\\b\\\"c\\u0001\\n\\t\\r\\u001f\xc3\xa9/\"",
       var::type_string},
      {"nul inside", var(string("x\0y", 3)), "\"x\\u0000y\"", var::type_string},
      {"int64 min", var(std::numeric_limits<::int64>::min()), "-9223372036854775808", var::type_int64},
      {"int64 max", var(std::numeric_limits<::int64>::max()), "9223372036854775807", var::type_int64},
      {"uint64 max", var(std::numeric_limits<::uint64>::max()), "18446744073709551615", var::type_uint64},
      {"int32", var(-7), "-7", var::type_int64},
      {"half", var(1.5), "1.5", var::type_double},
      {"integral double", var(2.0), "2.0", var::type_double},
      {"negative zero", var(-0.0), "-0.0", var::type_double},
      {"tenth", var(0.1), "0.1", var::type_double},
      {"small", var(1e-300), "1e-300", var::type_double},
      {"denormal", var(5e-324), "5e-324", var::type_double},
      {"large", var(1e21), "1e21", var::type_double},
      {"largest", var(1.7976931348623157e308), "1.7976931348623157e308", var::type_double},
      {"infinity", var(std::numeric_limits<double>::infinity()), "1e999", var::type_double},
      {"minus infinity", var(-std::numeric_limits<double>::infinity()), "-1e999", var::type_double},
      {"true", var(true), "true", var::type_bool},
      {"false", var(false), "false", var::type_bool},
      {"null", null_var(), "null", var::type_null},
      {"id with quote", var(id("ab\"c")), "\"ab\\\"c\"", var::type_string},
  };
  for (const written& c : cases) {
    SCOPED_TRACE(c.name);
    string out;
    EXPECT_STREQ(json::write(c.value, out).c_str(), c.text);
    const var back = read_back(out);
    EXPECT_EQ(back.get_type(), c.kind_read);
    if (c.value.get_type() == var::type_double) {
      const double a = c.value.get_double(), b = back.get_double();
      EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << out.c_str();
    } else if (c.kind_read != var::type_null) {
      EXPECT_STREQ(back.get_string().c_str(), c.value.get_string().c_str());
      EXPECT_EQ(back.get_string().get_length(), c.value.get_string().get_length());
    }
  }
}

TEST(json_write, ill_formed_utf8_is_written_as_replacement_characters) {
  // One U+FFFD for each maximal ill-formed part, as the Unicode standard recommends.
  const struct {
    const char* bytes;
    const char* text;
  } cases[] = {
      {"\xf4\xbf\xbf\xbf", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},  // above U+10FFFF
      {"a\xc3", "\"a\xef\xbf\xbd\""},                                              // cut at the end
      {"\xe2\x82x", "\"\xef\xbf\xbdx\""},                                          // cut by an ASCII byte
      {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},                                // overlong
      {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},                // a surrogate
      {"\x80\xff", "\"\xef\xbf\xbd\xef\xbf\xbd\""},                                // stray bytes
      {"\xc3\xa9\xf0\x9f\x98\x80\xef\xbf\xbf", "\"\xc3\xa9\xf0\x9f\x98\x80\xef\xbf\xbf\""},  // well-formed stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    string out;
    EXPECT_STREQ(json::write(var(c.bytes), out).c_str(), c.text);
  }
  // Keys and string-array elements too.
  property_set set;
  set[id("k\xff")] = 1;
  set["list"].stra().add(string("\xc3"));
  string out;
  EXPECT_STREQ(json::write(set, out).c_str(), "{\"list\":[\"\xef\xbf\xbd\"], \"k\xef\xbf\xbd\":1}");
}

// Every place of a special byte around the eight-byte steps of the writer and the reader.
TEST(json_write, specials_at_every_place_of_a_text_are_written_and_read_back) {
  const struct {
    const char* special;
    const char* written;
    const char* read;
  } specials[] = {{"\"", "\\\"", "\""},          {"\\", "\\\\", "\\"},         {"\x01", "\\u0001", "\x01"},
                  {"\xc3\xa9", "\xc3\xa9", "\xc3\xa9"}, {"\xff", "\xef\xbf\xbd", "\xef\xbf\xbd"}};
  for (const auto& s : specials) {
    for (int k = 0; k <= 17; ++k) {
      const std::string before(static_cast<std::size_t>(k), 'a'), after(static_cast<std::size_t>(17 - k), 'b');
      string out;
      json::write(var((before + s.special + after).c_str()), out);
      EXPECT_EQ(std::string(out.c_str()), "\"" + before + s.written + after + "\"") << k;
      // Read back from an exact-size copy, so the bounded word steps run up to the end.
      std::vector<char> copy(out.c_str(), out.c_str() + out.get_length());
      const char* cursor = copy.data();
      var back;
      json::parse(back, cursor, copy.data() + copy.size() - 1);
      EXPECT_EQ(cursor, copy.data() + copy.size());
      EXPECT_EQ(std::string(back.get_string().c_str()), before + s.read + after) << k;
    }
  }
}

TEST(json_write, pointer_kinds_write_the_pointed_number) {
  int i = -3;
  ::uint32 u = 4000000000u;
  ::int64 wide = std::numeric_limits<::int64>::min();
  ::uint64 uwide = std::numeric_limits<::uint64>::max();
  const struct {
    var value;
    const char* text;
  } cases[] = {{var(&i), "-3"},
               {var(&u), "4000000000"},
               {var(&wide), "-9223372036854775808"},
               {var(&uwide), "18446744073709551615"},
               {var(static_cast<::int64*>(nullptr)), "null"}};
  for (const auto& c : cases) {
    string out;
    EXPECT_STREQ(json::write(c.value, out).c_str(), c.text);
  }
}

TEST(json_write, nan_has_no_json_form_and_is_written_as_null) {
  string out;
  EXPECT_STREQ(json::write(var(std::nan("")), out).c_str(), "null");
}

TEST(json_write, floats_are_written_in_their_own_shortest_form) {
  string out;
  EXPECT_STREQ(json::write(var(0.1f), out).c_str(), "0.1");
  EXPECT_EQ(static_cast<float>(read_back(out).get_double()), 0.1f);
}

TEST(json_write, present_and_raw_kinds_are_not_implemented) {
  var v;
  v.set_type(var::type_present, false);
  string out;
  EXPECT_THROW(json::write(v, out), not_implemented);
}

// A value that holds a reference to itself has no end: it is refused at the readers' nesting
// limit, with a reason, instead of running the stack out; one just at the limit is written.
TEST(json_write, a_value_holding_itself_is_refused_at_the_nesting_limit) {
  var root;
  property_set& set = root.propset();
  set["a"] = 1;
  set["self"].get_value() = &root;
  string out;
  try {
    json::write(root, out);
    ADD_FAILURE() << "written";
  } catch (const invalid_argument_exception& e) {
    EXPECT_NE(std::string(e.get_reason().c_str()).find("nested more than 512"), std::string::npos) << e.get_reason().c_str();
  }
  set["self"].get_value() = 2;  // no longer cyclic: the set can go

  const std::string text = std::string(json::max_depth, '[') + "1" + std::string(json::max_depth, ']');
  var deep;
  const char* cursor = text.c_str();
  json::parse(deep, cursor);
  string written;
  EXPECT_NO_THROW(json::write(deep, written));
  EXPECT_EQ(written.c_str(), text);
}

TEST(json_write, arrays_and_objects_layout) {
  var_array a;
  a.add(var(1.5));
  a.add(var(true));
  string one_line, multi;
  EXPECT_STREQ(json::write(a, one_line).c_str(), "[1.5, true]");
  EXPECT_STREQ(json::write(a, multi, true).c_str(), "[1.5, \r\ntrue\r\n]");
  string empty, empty_multi;
  EXPECT_STREQ(json::write(var_array(), empty).c_str(), "[]");
  EXPECT_STREQ(json::write(var_array(), empty_multi, true).c_str(), "[\r\n]");

  // Newest key first; keys escaped like texts.
  property_set set;
  set["a"] = static_cast<::int64>(1);
  set["b"] = "x";
  set[id("q\"k\\")] = "v";
  string s;
  EXPECT_STREQ(json::write(set, s).c_str(), "{\"q\\\"k\\\\\":\"v\", \"b\":\"x\", \"a\":1}");

  property_set prefs;
  prefs["NumberOfCharacters"] = static_cast<::int64>(7);
  prefs["BackgroundMusic"] = "1";
  EXPECT_STREQ(json::get_json(prefs).c_str(), "{\"BackgroundMusic\":\"1\", \r\n\"NumberOfCharacters\":7\r\n}");

  // String, int and 64-bit int arrays.
  var texts;
  texts.stra().add(string("a\"b"));
  texts.stra().add(string("c"));
  var ints;
  ints.inta().add(-3);
  ints.inta().add(4);
  var wide;
  wide.int64a().add(std::numeric_limits<::int64>::min());
  string t, i, w;
  EXPECT_STREQ(json::write(texts, t).c_str(), "[\"a\\\"b\", \"c\"]");
  EXPECT_STREQ(json::write(ints, i).c_str(), "[-3, 4]");
  EXPECT_STREQ(json::write(wide, w).c_str(), "[-9223372036854775808]");
}

TEST(json_write, nested_values_read_back_with_object_keys_reversed) {
  var root;
  property_set& set = root.propset();
  set["first"] = static_cast<::int64>(-1);
  var_array& list = set["list"].vara();
  list.add(var(static_cast<::int64>(1)));
  list.add(var("two \"2\""));
  var inner;
  inner.vara().add(var(false));
  inner.vara().add(null_var());
  list.add(inner);
  set["obj"].propset()["x\\y"] = 1.25;

  const string text = json::get_json(root);
  EXPECT_STREQ(text.c_str(),
               "{\"obj\":{\"x\\\\y\":1.25\r\n}, \r\n\"list\":[1, \r\n\"two \\\"2\\\"\", \r\n[false, \r\nnull\r\n]\r\n], "
               "\r\n\"first\":-1\r\n}");
  const var back = read_back(text);
  EXPECT_EQ(canon(back), canon(root));
  // Reading adds keys in front, so writing again reverses the keys of every object.
  EXPECT_STREQ(json::get_json(back).c_str(),
               "{\"first\":-1, \r\n\"list\":[1, \r\n\"two \\\"2\\\"\", \r\n[false, \r\nnull\r\n]\r\n], "
               "\r\n\"obj\":{\"x\\\\y\":1.25\r\n}\r\n}");
}

// One write remembers the written form of each key it meets; records of one shape, integer
// keys, keys needing escapes and keys too long to remember must all come out as written alone.
TEST(json_write, keys_repeated_across_records_are_written_alike) {
  const std::string long_key(80, 'k');
  var root;
  var_array& records = root.vara();
  for (int i = 0; i < 3; ++i) {
    var record;
    property_set& set = record.propset();
    set["id"] = static_cast<::int64>(i);
    set[id("tab\t\"")] = "x";
    set[id(long_key.c_str())] = static_cast<::int64>(2);
    set[id(7)] = true;
    records.add(record);
  }
  string one;
  json::write(records[0], one);
  const std::string expected_record = "{\"7\":true, \"" + long_key + "\":2, \"tab\\t\\\"\":\"x\", \"id\":";
  EXPECT_EQ(std::string(one.c_str()), expected_record + "0}");
  string all;
  json::write(root, all);
  EXPECT_EQ(std::string(all.c_str()),
            "[" + expected_record + "0}, " + expected_record + "1}, " + expected_record + "2}]");
}

TEST(JsonMembers, ForwardToTheJsonFunctions) {
  property_set set;
  const char text[] = "{\"a\": 1, \"b\": [true, \"x\"]}";
  const char* cursor = text;
  set.parse_json(cursor, text + sizeof text - 2);
  string members;
  set.write_json(members);
  string direct;
  json::write(set, direct);
  EXPECT_STREQ(members.c_str(), direct.c_str());
  EXPECT_STREQ(set.get_json().c_str(), json::get_json(set).c_str());

  var v;
  const char number[] = "-12";
  cursor = number;
  v.parse_json(cursor, number + sizeof number - 2);
  string out;
  EXPECT_STREQ(v.write_json(out).c_str(), "-12");

  // The end-less forms and the number and literal readers as members.
  const char* real = " 4e2,";
  v.parse_json_number(real);
  EXPECT_EQ(v.get_type(), var::type_double);
  EXPECT_EQ(v.get_double(), 400.0);
  EXPECT_EQ(*real, ',');
  const char* literal = "nUlL]";
  v.parse_json_identifier(literal);
  EXPECT_EQ(v.get_type(), var::type_null);
  EXPECT_EQ(*literal, ']');
  const char* whole = "[true]";
  v.parse_json(whole);
  EXPECT_EQ(canon(v), "[b1]");
  var_array a;
  const char* more = "[1, 2]";
  a.parse_json(more);
  EXPECT_EQ(a.get_count(), 2);
  property_set from_text;
  const char* object = "{'k': 'v'}";
  from_text.parse_json(object);
  EXPECT_STREQ(from_text["k"].get_string().c_str(), "v");
}
