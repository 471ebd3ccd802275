// The JSON readers: the lenient dialect, the error texts, the avoid-parsing-exception
// fallbacks, values replacing what a var held, the end pointer and the nesting limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "canon.h"
#include "object_model/exception/exception.h"
#include "values/json.h"
#include "values/property_set.h"
#include "values/var.h"
#include "values/var_array.h"

using json_test::canon;

namespace {

std::string message_of(const exception::base& e) { return e.get_reason().c_str(); }

// The message of the parsing failure reading text, or "" when it reads.
std::string read_error(const char* text) {
  var v;
  const char* cursor = text;
  try {
    json::parse(v, cursor);
  } catch (const parsing_exception& e) {
    return message_of(e);
  }
  return "";
}

}  // namespace

TEST(json_read, dialect) {
  struct {
    const char* text;
    const char* value;
    int consumed;  // -1: all of it
  } cases[] = {
      {"  42", "i42", -1},
      {"42 ,", "i42", 2},
      {"42.0", "d42", -1},
      {"4e2", "d400", -1},
      {"1E+2", "d100", -1},
      {"-.5", "d-0.5", -1},
      {".5", "d0.5", -1},
      {"-", "i0", -1},
      {"1.2.3", "d1.2", 3},
      {"-9223372036854775808", "i-9223372036854775808", -1},
      {"18446744073709551615", "i18446744073709551615", -1},  // above the signed range: unsigned
      // Integers beyond 64 bits read as doubles rather than clamped.
      {"-9223372036854775809", "d-9.2233720368547758e+18", -1},
      {"18446744073709551616", "d1.8446744073709552e+19", -1},
      {"100000000000000000000", "d1e+20", -1},
      {"-99999999999999999999", "d-1e+20", -1},
      {"0000000000000000000000000000042", "i42", -1},
      {"TRUE", "b1", -1},
      {"False", "b0", -1},
      {"nUlL", "n", -1},
      {"'a\"b'", "s612262", -1},           // single quotes
      {"\"a\\qc\\/\"", "s6171632f", -1},  // any escaped character stands for itself
      {"\"\\u00e9\"", "sc3a9", -1},
      {"\"\\ud83d\\ude00\"", "sf09f9880", -1},
      {"\"\\ud83d\\Ude00\"", "sf09f9880", -1},
      {"\"\\b\\f\"", "s080c", -1},  // the JSON control escapes
      {"[1, 2 ,3]", "[i1,i2,i3]", -1},
      {"[]", "[]", -1},
      {"[1,]", "[i1,u]", -1},  // a trailing comma leaves an unset last element
      {"{}", "{}", -1},
      {"{'a':1}", "{61:i1}", -1},
      {"{\\a\\:1}", "{61:i1}", -1},
      {"{\"a\\\"b\":1}", "{612262:i1}", -1},  // escapes in keys are decoded
      {"{\"a\":1,\"a\":2}", "{61:i2}", -1},
      {"{\"a\":[1],\"a\":[2]}", "{61:[i2]}", -1},  // a repeated key replaces, never merges
      {"{\"a\":{\"x\":1},\"a\":{\"y\":2}}", "{61:{79:i2}}", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    var v;
    const char* cursor = c.text;
    json::parse(v, cursor);
    EXPECT_EQ(canon(v), c.value);
    EXPECT_EQ(cursor - c.text, c.consumed < 0 ? static_cast<int>(std::strlen(c.text)) : c.consumed);
  }
}

// Each refusal says what was wrong, where and inside what, then the reader's fixed text.
TEST(json_read, error_texts) {
  struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"   ", "JSON: unexpected end of text at line 1, column 4 (premature end)"},
      {"{\"name\": ", "JSON: unexpected end of text at line 1, column 10, inside an object opened at line 1, column 1 (premature end)"},
      {"nil", "JSON: expected a value (a text, a number, an array, an object, true, false or null), found 'nil' at line 1, "
              "column 1 (not expected identifier)"},
      {"+1", "JSON: expected a value (a text, a number, an array, an object, true, false or null), found '+' at line 1, "
             "column 1 (not expected identifier)"},
      {"'x", "JSON: unexpected end of text at line 1, column 3, inside a text opened at line 1, column 1 (Quote character is "
             "required here, premature end)"},
      {"\"\\ud83dx\"", "JSON: a high surrogate \\u escape must be followed by a low one, in the text at line 1, column 1 "
                       "(expect back slash here (for low surrogate))"},
      {"\"\\ud83d\\x\"", "JSON: a high surrogate \\u escape must be followed by a low one, in the text at line 1, column 1 "
                          "(expect 'u' character here (for low surrogate))"},
      {"\"\\ud83d\\u0041\"", "JSON: a high surrogate \\u escape must be followed by a low one, in the text at line 1, "
                              "column 1 (expect low surrogate)"},
      {"[1, \"\\u12g4\"]", "JSON: a \\u escape needs four hexadecimal digits, in the text at line 1, column 5, inside an "
                            "array opened at line 1, column 1 (hexadecimal digit expect expected here)"},
      {"\"\\u12", "JSON: unexpected end of text in a \\u escape at line 1, column 6, inside a text opened at line 1, column 1 "
                  "(hexadecimal digit expected, premature end)"},
      {"[1 2]", "JSON: expected ',' or ']' after an element of an array, found '2' at line 1, column 4, inside an array "
                "opened at line 1, column 1 (not expected character : 2])"},
      {"{\"a\": [1, 2", "JSON: unexpected end of text at line 1, column 12, inside an array opened at line 1, column 7 "
                      "(not expected character : )"},
      {"{\"a\":1 \"b\":2}", "JSON: expected ',' or '}' after a member of an object, found '\"' at line 1, column 8, inside "
                          "an object opened at line 1, column 1 (not expected character : \"b\":2})"},
      {"{a:1}", "JSON: expected a key in quotes, found 'a' at line 1, column 2, inside an object opened at line 1, column 1 "
                "(Quote character is required here)"},
      {"{\"a", "JSON: unexpected end of text at line 1, column 4, inside a text opened at line 1, column 2 (Quote character "
               "is required here, premature end)"},
      {"{\"a\" 1}", "JSON: expected ':' after a key, found '1' at line 1, column 6, inside an object opened at line 1, "
                    "column 1 (Name does not match expected)"},
      // Lines end at LF, CR LF and CR; columns count characters, so "\xc3\xa9" is one.
      {"{\n  \"a\": [\r\n    \"\xc3\xa9\", x]}", "JSON: expected a value (a text, a number, an array, an object, true, false "
                                             "or null), found 'x' at line 3, column 10, inside an array opened at line 2, "
                                             "column 8 (not expected identifier)"},
      {"[1,\r2,\r\xc3\xa9]", "JSON: expected a value (a text, a number, an array, an object, true, false or null), found "
                          "'\xc3\xa9' at line 3, column 1, inside an array opened at line 1, column 1 (not expected "
                          "identifier)"},
      {"[\"a\tb\"]", "JSON: a control character (U+0009) must be escaped in a text at line 1, column 4, inside a text "
                     "opened at line 1, column 2 (control character in a text)"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.message) << c.text;

  const char* text = "[1 2]";
  var v;
  EXPECT_THROW(json::parse(v, text), json_parsing_exception);
  // Every refusal is a json_parsing_exception, so a catch of parsing_exception still takes it.
  const char* key = "{a:1}";
  EXPECT_THROW(json::parse(v, key), json_parsing_exception);
}

TEST(json_read, unclosed_error_quotes_at_most_64_bytes_of_whole_characters) {
  std::string text = "[1 x";
  for (int i = 0; i < 200; ++i) text += "\xc3\xa9";
  const std::string message = read_error(text.c_str());
  const std::string head = "(not expected character : ";
  ASSERT_NE(message.find(head), std::string::npos) << message;
  ASSERT_EQ(message.back(), ')');
  const std::string rest = message.substr(message.find(head) + head.size(), message.size() - message.find(head) - head.size() - 1);
  EXPECT_EQ(rest.size(), 63u);  // 'x' and 31 whole characters
  EXPECT_EQ(rest, text.substr(3, 63));
}

TEST(json_read, avoid_marker_gives_fallbacks_but_unclosed_still_throws) {
  avoid_parsing_exception guard;
  var v(static_cast<::int64>(5));
  const char* nil = "nil";
  json::parse(v, nil);
  EXPECT_EQ(canon(v), "i5");  // an unknown literal leaves the value
  EXPECT_EQ(*nil, 0);
  const char* open = "\"abc";
  json::parse(v, open);
  EXPECT_EQ(canon(v), "s");
  var_array a;
  const char* no_bracket = "1]";
  json::parse(a, no_bracket);  // the character found in place of '[' is taken
  EXPECT_EQ(a.get_count(), 0);
  const char* unclosed = "[1 2]";
  EXPECT_THROW(json::parse(v, unclosed), json_parsing_exception);
}

TEST(json_read, a_value_replaces_the_old_one_but_a_set_takes_members_added) {
  var v(static_cast<::int64>(5));
  const char* text = "[1]";
  json::parse(v, text);
  EXPECT_EQ(canon(v), "[i1]");
  const char* object = "{\"a\":2}";
  json::parse(v, object);
  EXPECT_EQ(canon(v), "{61:i2}");

  // Reading into a set adds to what it holds: a file's members overlay the set's.
  property_set set;
  set["kept"] = "k";
  set["a"] = "old";
  const char* more = "{\"a\":3}";
  json::parse(set, more);
  var as_var;
  as_var.propset() = set;
  EXPECT_EQ(canon(as_var), "{61:i3,6b657074:s6b}");

  // An empty text changes nothing; ']' or the end where a value starts leaves the var.
  const char* empty = "";
  json::parse(set, empty);
  EXPECT_EQ(set.get_count(), 2);
  const char* bracket = "]";
  json::parse(v, bracket);
  EXPECT_EQ(canon(v), "{61:i2}");
  EXPECT_EQ(*bracket, ']');
}

TEST(json_read, stored_preference_texts_still_read_as_booleans) {
  property_set set;
  const char* text = "{\"BackgroundMusic\":\"1\", \r\n\"Active\":\"0\", \r\n\"velocity\":5.000000\r\n}";
  json::parse(set, text);
  EXPECT_TRUE(set["BackgroundMusic"].get_bool());
  EXPECT_FALSE(set["Active"].get_bool(true));
  EXPECT_EQ(set["velocity"].int32(), 5);
}

TEST(json_read, end_pointer_is_the_last_character_and_nothing_after_it_is_read) {
  // Heap copies without a terminator, so a read past the end is caught by the sanitizer.
  auto bounded = [](const char* text) {
    const std::size_t n = std::strlen(text);
    std::unique_ptr<char[]> copy(new char[n]);
    std::memcpy(copy.get(), text, n);
    return copy;
  };
  auto digits = bounded("12345");
  const char* cursor = digits.get();
  var v;
  json::parse(v, cursor, digits.get() + 1);
  EXPECT_EQ(canon(v), "i12");
  EXPECT_EQ(cursor, digits.get() + 2);

  const char* inputs[] = {"[1,", "{\"a\":", "\"abc", "tru", "[\"\\u00", "{\"k", "  ", "{\\ab", "[1 "};
  for (const char* text : inputs) {
    auto copy = bounded(text);
    const char* c = copy.get();
    var w;
    EXPECT_THROW(json::parse(w, c, copy.get() + std::strlen(text) - 1), parsing_exception) << text;
    const char* s = copy.get();
    EXPECT_THROW(json::skip_value(s, copy.get() + std::strlen(text) - 1), parsing_exception) << text;
  }
}

TEST(json_read, nesting_is_bounded) {
  auto nested = [](int depth, char open, char close) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += open == '{' ? std::string("{\"k\":") : std::string(1, open);
    text += "1";
    for (int i = 0; i < depth; ++i) text += close;
    return text;
  };
  for (char open : {'[', '{'}) {
    const char close = open == '[' ? ']' : '}';
    const std::string deep = nested(json::max_depth, open, close);
    var v;
    const char* cursor = deep.c_str();
    EXPECT_NO_THROW(json::parse(v, cursor));
    cursor = deep.c_str();
    EXPECT_NO_THROW(json::skip_value(cursor));
    EXPECT_EQ(*cursor, 0);

    const std::string too_deep = nested(json::max_depth + 1, open, close);
    cursor = too_deep.c_str();
    EXPECT_EQ(read_error(too_deep.c_str()).rfind("JSON: more than 512 arrays and objects are nested at line 1, column ", 0), 0u);
    EXPECT_THROW(json::skip_value(cursor), json_parsing_exception);

    // What the failed read leaves is no deeper than a read takes, so its written form reads back.
    var partial;
    cursor = too_deep.c_str();
    EXPECT_THROW(json::parse(partial, cursor), json_parsing_exception);
    string written;
    json::write(partial, written);
    cursor = written.c_str();
    var back;
    EXPECT_NO_THROW(json::parse(back, cursor)) << open;
  }
  // Far deeper than the stack could take, and under the avoid marker too.
  avoid_parsing_exception guard;
  const std::string huge(100000, '[');
  var v;
  const char* cursor = huge.c_str();
  EXPECT_THROW(json::parse(v, cursor), json_parsing_exception);
}

TEST(json_read, skipping_checks_the_form_and_stores_nothing) {
  const char* text = " {\"a\":[1, -2.5e3, \"x\\\"y\", TRUE, null, []], \\b\\:{}} tail";
  const char* cursor = text;
  json::skip_value(cursor);
  EXPECT_STREQ(cursor, " tail");

  const char* bad_unicode = "\"\\u12x4\"";
  try {
    json::skip_value(bad_unicode);
    ADD_FAILURE() << "no error";
  } catch (const parsing_exception& e) {
    EXPECT_EQ(message_of(e), "JSON: a \\u escape needs four hexadecimal digits, in the text at line 1, column 1 (16 bit unicode expect here)");
  }
  const char* word = "nulls";
  EXPECT_THROW(json::skip_identifier(word), parsing_exception);
  const char* number = "x";
  EXPECT_THROW(json::skip_number(number), parsing_exception);
  const char* unclosed = "[1 2]";
  EXPECT_THROW(json::skip_array(unclosed), json_parsing_exception);
}

TEST(json_read, doubles_ignore_the_process_locale) {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = previous == nullptr ? "C" : previous;
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE locale here";
  var v;
  const char text[] = "1.5";
  const char* cursor = text;
  json::parse(v, cursor, text + sizeof text - 2);
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(v.get_double(), 1.5);
}

// Very long arrays take their room from a look ahead at the rest of the text. The look only sizes
// the buffer: texts and nesting that hold brackets, commas and quotes, a trailing comma, elements
// already in the array and an array never closed read as they always did.
TEST(json_read, very_long_arrays_take_their_room_at_once_and_read_as_always) {
  constexpr int n = 530'000;  // past the length from which the look is taken
  const char* const tricky[] = {"\"]\"", "'['", "\"\\\"]\"", "\"],[\"", "'{'", "\"'\"", "\"\\\\\"", "[1,[\"]\"],{\"a\":\"}\"}]"};
  const char* const canons[] = {"s5d", "s5b", "s225d", "s5d2c5b", "s7b", "s27", "s5c", "[i1,[s5d],{61:s7d}]"};
  std::string text = "[";
  for (int i = 0; i < n; ++i) text += std::string(i ? "," : "") + tricky[i % 8];
  text += ",]";  // the last element stays unset

  var_array a;
  a.set_size(5, 3);
  const char* cursor = text.c_str();
  json::parse(a, cursor);
  EXPECT_EQ(*cursor, 0);
  ASSERT_EQ(a.get_count(), n + 6);
  EXPECT_EQ(a.get_capacity(), n + 6);
  EXPECT_EQ(a.get_grow_by(), 3);
  for (int i = 0; i < n; i += i % 8 == 7 ? 993 : 1) ASSERT_EQ(canon(a[i + 5]), canons[i % 8]) << i;
  EXPECT_EQ(canon(a[n + 5]), "u");

  // Into an array already full at the length from which room is worked out.
  var_array full;
  full.set_size(1024);
  ASSERT_EQ(full.get_capacity(), 1024);
  const char* more = "[1,2]";
  json::parse(full, more);
  EXPECT_EQ(full.get_count(), 1026);
  EXPECT_EQ(canon(full[1025]), "i2");

  std::string open(n * 2, '1');
  open[0] = '[';
  for (std::size_t i = 2; i < open.size(); i += 2) open[i] = ',';
  var v;
  cursor = open.c_str();
  EXPECT_THROW(json::parse(v, cursor), json_parsing_exception);  // never closed
}

// An object or array read into a new value takes its members whole at its end: the order of
// first appearance, the later value of a key given twice, the capacity that growing one element
// at a time gives, and, when the read fails, everything it had reached.
TEST(json_read, values_read_whole_keep_order_capacity_and_what_a_failed_read_reached) {
  var v;
  const char* twice = "{\"b\":1,\"a\":2,\"c\":3,\"a\":4}";
  json::parse(v, twice);
  std::string order;
  for (const property* p : v.propset()) order += p->name().to_string().c_str();
  EXPECT_EQ(order, "cab");  // newest first
  EXPECT_EQ(canon(v), "{61:i4,62:i1,63:i3}");

  // Past the part in which a large object goes into its set.
  std::string keys = "{";
  for (int i = 0; i < 3000; ++i) keys += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  keys += "}";
  const char* cursor = keys.c_str();
  json::parse(v, cursor);
  property_set& set = v.propset();
  ASSERT_EQ(set.get_count(), 3000);
  EXPECT_STREQ((*set.begin())->name().to_string().c_str(), "k2999");
  EXPECT_EQ(set["k1234"].get_value().int32(), 1234);

  for (const int grow_by : {0, 7}) {
    for (const int n : {1, 2, 3, 4, 5, 6, 10, 100, 255, 256, 257, 600, 1023, 1500}) {
      std::string text = "[";
      for (int i = 0; i < n; ++i) text += (i ? "," : "") + std::to_string(i);
      text += "]";
      var_array grown;
      grown.set_size(0, grow_by);
      for (int i = 0; i < n; ++i) grown.set_size(i + 1);
      var_array a;
      a.set_size(0, grow_by);
      cursor = text.c_str();
      json::parse(a, cursor);
      ASSERT_EQ(a.get_count(), n);
      // From 1024 elements on, a full array being read doubles (1280 and 1029 are full).
      const int capacity = n < 1024 ? grown.get_capacity() : (grow_by == 0 ? 2560 : 2058);
      EXPECT_EQ(a.get_capacity(), capacity) << n << " by " << grow_by;
      EXPECT_EQ(a.get_grow_by(), grow_by);
      EXPECT_EQ(a[n - 1].int32(), n - 1);
    }
  }

  const char* cut = "{\"a\":1,\"b\":{\"c\":\"x\",\"d\":[3,{\"e\":";
  EXPECT_THROW(json::parse(v, cut), json_parsing_exception);
  EXPECT_EQ(canon(v), "{61:i1,62:{63:s78,64:[i3,{65:u}]}}");
}

TEST(json_read, objects_of_one_shape_read_as_each_read_alone) {
  // Records at one depth whose member counts repeat, change, grow past and fall short of the last
  // ones, with a key given twice and nested objects: each reads as it does on its own.
  const char* const records[] = {
      "{\"a\":1,\"b\":\"x\",\"c\":{\"d\":1,\"e\":2}}",
      "{\"a\":2,\"b\":\"y\",\"c\":{\"d\":3,\"e\":4}}",
      "{\"a\":3,\"b\":\"z\",\"c\":{\"d\":5,\"e\":6}}",
      "{\"a\":4,\"b\":\"w\",\"c\":{\"d\":7},\"f\":true,\"g\":null}",
      "{\"a\":5,\"b\":\"v\",\"a\":6}",
      "{\"b\":\"u\"}",
      "{}",
      "{\"c\":{\"d\":8,\"e\":9,\"f\":10},\"a\":7,\"b\":\"t\"}",
      "{\"a\":8,\"b\":\"s\",\"c\":{\"d\":11,\"e\":12}}",
  };
  std::string all = "[";
  std::string expected = "[";
  for (const char* r : records) {
    var alone;
    const char* cursor = r;
    json::parse(alone, cursor);
    if (all.size() > 1) {
      all += ",\n";
      expected += ",";
    }
    all += r;
    expected += canon(alone);
  }
  all += "]";
  expected += "]";
  var v;
  const char* cursor = all.c_str();
  json::parse(v, cursor);
  EXPECT_EQ(canon(v), expected);
  EXPECT_EQ(*cursor, '\0');
  std::string order;
  for (const property* p : v.vara()[3].propset()) order += p->name().to_string().c_str();
  EXPECT_EQ(order, "gfcba");

  // A failed read inside a record of a known shape keeps what it reached.
  const char* cut = "[{\"a\":1,\"b\":2},{\"a\":3,\"b\":4},{\"a\":5,\"b\":6},{\"a\":7,\"b\":[8,";
  var partial;
  EXPECT_THROW(json::parse(partial, cut), json_parsing_exception);
  EXPECT_EQ(canon(partial), "[{61:i1,62:i2},{61:i3,62:i4},{61:i5,62:i6},{61:i7,62:[i8,u]}]");
}

TEST(json_read, an_exponent_needs_digits_and_a_text_takes_no_raw_control_character) {
  const struct {
    const char* text;
    const char* error;
  } refused[] = {
      {"1e", "JSON: an exponent mark needs digits after it at line 1, column 3 (exponent without digits)"},
      {"[2E+]", "JSON: an exponent mark needs digits after it at line 1, column 5, inside an array opened at line 1, column 1 (exponent without digits)"},
      {"{\"a\": -3e-x}", "JSON: an exponent mark needs digits after it at line 1, column 11, inside an object opened at line 1, column 1 (exponent without digits)"},
      {"\"a\tb\"", "JSON: a control character (U+0009) must be escaped in a text at line 1, column 3, inside a text opened at line 1, column 1 (control character in a text)"},
      {"[\"ok\", \"line\nbreak\"]", "JSON: a control character (U+000A) must be escaped in a text at line 1, column 13, inside a text opened at line 1, column 8 (control character in a text)"},
      {"{\"k\x01\": 1}", "JSON: a control character (U+0001) must be escaped in a text at line 1, column 4, inside a text opened at line 1, column 2 (control character in a text)"},
      {"{'x': '\\n\x1f'}", "JSON: a control character (U+001F) must be escaped in a text at line 1, column 10, inside a text opened at line 1, column 7 (control character in a text)"},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(read_error(c.text), c.error) << c.text;
    const char* cursor = c.text;
    EXPECT_THROW(json::skip_value(cursor), parsing_exception) << c.text;
  }
  // Escaped control characters and exponents with digits read as before.
  EXPECT_EQ(read_error("[\"a\\tb\", 1e5, 2E+3, -4e-2]"), "");
  // With the refusal avoided the exponent reads as 0 and the text keeps its byte.
  avoid_parsing_exception guard;
  var v;
  const char* number = "7e";
  json::parse(v, number);
  EXPECT_EQ(v.get_double(), 7.0);
  const char* text = "\"a\tb\"";
  json::parse(v, text);
  EXPECT_STREQ(v.get_string().c_str(), "a\tb");
}

// Records of one shape get their members' room in their set's own block: such a set still
// iterates newest first through removals, growth past that room and past the size where lookups
// probe slots, being emptied and filled again, a copy and a move of its map.
TEST(json_read, a_set_with_its_members_in_its_own_block_changes_as_any_set) {
  std::string text = "[";
  for (int i = 0; i < 6; ++i)
    text += std::string(i ? "," : "") + "{\"a\":" + std::to_string(i) + ",\"b\":2,\"c\":3,\"d\":{\"x\":1,\"y\":2}}";
  text += "]";
  var tree;
  const char* cursor = text.c_str();
  json::parse(tree, cursor);
  property_set& set = tree.vara()[4].propset();
  // The model: the keys from the newest to the oldest.
  std::vector<std::string> model = {"d", "c", "b", "a"};
  auto keys = [](const property_set& s) {
    std::vector<std::string> out;
    for (const property* p : s) out.push_back(p->name().to_string().c_str());
    return out;
  };
  ASSERT_EQ(keys(set), model);
  EXPECT_EQ(set["a"].int32(), 4);
  auto remove = [&](const char* k) {
    EXPECT_TRUE(set.remove(k)) << k;
    model.erase(std::find(model.begin(), model.end(), std::string(k)));
  };
  auto add = [&](const std::string& k, int value) {
    set[string(k.c_str())] = value;
    model.insert(model.begin(), k);
  };
  remove("b");
  add("e", 5);
  remove("e");
  remove("d");
  for (int k = 0; k < 20; ++k) add("k" + std::to_string(k), k);
  remove("k7");
  remove("a");
  EXPECT_EQ(keys(set), model);
  for (int k = 0; k < 20; ++k) EXPECT_EQ(set.find(("k" + std::to_string(k)).c_str()) != nullptr, k != 7) << k;
  EXPECT_EQ(set["k12"].int32(), 12);
  // A copy holds the same members; moving the map out takes them in their order, outlives the
  // tree, and leaves the set empty and usable.
  property_set copy(set);
  EXPECT_EQ(canon(var(copy)), canon(var(set)));
  using map_type = map<id, const id&, var, const var&, property>;
  std::unique_ptr<map_type> moved;
  {
    var other_tree;
    const char* again = text.c_str();
    json::parse(other_tree, again);
    moved = std::make_unique<map_type>(std::move(static_cast<map_type&>(other_tree.vara()[4].propset())));
    EXPECT_EQ(other_tree.vara()[4].get_count(), 0);
  }
  std::vector<std::string> moved_keys;
  for (const auto* p : *moved) moved_keys.push_back(p->name().to_string().c_str() + std::string("=") + std::to_string(p->m_element2.int32()));
  EXPECT_EQ(moved_keys, (std::vector<std::string>{"d=0", "c=3", "b=2", "a=4"}));
  moved.reset(new map_type(std::move(static_cast<map_type&>(set))));
  moved_keys.clear();
  for (const auto* p : *moved) moved_keys.push_back(p->name().to_string().c_str());
  EXPECT_EQ(moved_keys, model);
  EXPECT_EQ(set.get_count(), 0);
  set["z"] = 1;
  EXPECT_EQ(keys(set), std::vector<std::string>{"z"});
  // Emptied one by one and filled again.
  property_set& other = tree.vara()[5].propset();
  for (const char* k : {"a", "d", "c", "b"}) EXPECT_TRUE(other.remove(k));
  EXPECT_EQ(other.get_count(), 0);
  for (int k = 0; k < 12; ++k) other[string(("n" + std::to_string(k)).c_str())] = k;
  EXPECT_EQ(other.get_count(), 12);
  EXPECT_EQ(keys(other).front(), "n11");
  EXPECT_EQ(canon(tree.vara()[3].propset()["d"].get_value()), "{78:i1,79:i2}");
}

// Arrays of one length get their elements' room in their own block: such an array still grows,
// shrinks, is emptied and filled again, and is copied and moved out of the tree (the room stays
// with the tree, the elements go), each element keeping its value.
TEST(json_read, an_array_with_its_elements_in_its_own_block_changes_as_any_array) {
  const std::string text = "[[1,\"a\"],[2,\"b\"],[3,\"c\"],[4,\"d\"],[5,\"e\"],[6,\"f\"]]";
  var tree;
  const char* cursor = text.c_str();
  json::parse(tree, cursor);
  auto elements = [](const var_array& a) {
    std::string out;
    for (int i = 0; i < a.get_count(); ++i) out += (i ? "," : "") + std::string(a.get_data()[i].get_string().c_str());
    return out;
  };
  var_array& grown = tree.vara()[3].vara();
  ASSERT_EQ(elements(grown), "4,d");
  // From the third array of the length on, the elements follow the array's object in its block
  // (no block header between them).
  for (int i = 2; i < 6; ++i) {
    const var_array& a = tree.vara()[i].vara();
    const auto distance = reinterpret_cast<const char*>(a.get_data()) - reinterpret_cast<const char*>(&a);
    EXPECT_EQ(distance, static_cast<std::ptrdiff_t>((sizeof(var_array) + 15) / 16 * 16)) << i;
  }
  for (int k = 0; k < 10; ++k) grown.add(var(string(("g" + std::to_string(k)).c_str())));
  grown.remove_at(1);
  grown.insert_at(0, var("first"));
  EXPECT_EQ(elements(grown), "first,4,g0,g1,g2,g3,g4,g5,g6,g7,g8,g9");
  var_array& emptied = tree.vara()[4].vara();
  emptied.set_size(0);
  EXPECT_EQ(emptied.get_count(), 0);
  emptied.add(var("again"));
  EXPECT_EQ(elements(emptied), "again");
  // Shrunk and filled in its room; then copied, and moved into an array outside the tree.
  var_array& shrunk = tree.vara()[5].vara();
  shrunk.set_size(1);
  shrunk.add(var("back"));
  EXPECT_EQ(elements(shrunk), "6,back");
  const var_array copy(shrunk);
  // Moved by the array layer, which takes buffers over.
  using array_type = array<var, const var&, allocator::def>;
  std::unique_ptr<array_type> moved;
  {
    var other_tree;
    const char* again = text.c_str();
    json::parse(other_tree, again);
    moved = std::make_unique<array_type>(std::move(static_cast<array_type&>(other_tree.vara()[5].vara())));
    EXPECT_EQ(other_tree.vara()[5].get_count(), 0);
    other_tree.vara()[5].vara().add(var("new"));
    EXPECT_EQ(elements(other_tree.vara()[5].vara()), "new");
  }
  auto moved_elements = [&moved] {
    std::string out;
    for (int i = 0; i < moved->get_count(); ++i) out += (i ? "," : "") + std::string(moved->get_data()[i].get_string().c_str());
    return out;
  };
  EXPECT_EQ(moved_elements(), "6,f");
  moved->add(var("more"));
  EXPECT_EQ(moved_elements(), "6,f,more");
  // Moved back by assignment into an array of the tree whose room lies in its own block.
  static_cast<array_type&>(tree.vara()[2].vara()) = std::move(*moved);
  EXPECT_EQ(moved->get_count(), 0);
  EXPECT_EQ(elements(copy), "6,back");
  EXPECT_EQ(elements(tree.vara()[2].vara()), "6,f,more");
  EXPECT_EQ(elements(grown), "first,4,g0,g1,g2,g3,g4,g5,g6,g7,g8,g9");
}

// Short texts that repeat among texts that do not, in many more kinds than the reader keeps
// apart: each element reads as its own text.
TEST(json_read, repeated_short_texts_among_unique_ones_read_as_themselves) {
  std::string text = "[";
  std::vector<std::string> expected;
  for (int i = 0; i < 5000; ++i) {
    std::string t;
    if (i % 3 == 0)
      t = "unique " + std::to_string(i);
    else if (i % 3 == 1)
      t = "rep" + std::to_string(i * 7 % 300);
    else
      t = std::string(static_cast<std::size_t>(i % 17), static_cast<char>('a' + i % 26));
    text += std::string(i ? "," : "") + "\"" + t + "\"";
    expected.push_back(t);
  }
  text += "]";
  var tree;
  const char* cursor = text.c_str();
  json::parse(tree, cursor);
  ASSERT_EQ(tree.get_count(), 5000);
  for (int i = 0; i < 5000; ++i) EXPECT_STREQ(tree.vara()[i].get_string().c_str(), expected[static_cast<std::size_t>(i)].c_str()) << i;
}

// A tree keeps its sets, arrays and texts in storage it shares: parts taken out of it outlive the
// tree, and everything in it can still grow, shrink and change as values made one by one can.
TEST(json_read, parts_of_a_tree_outlive_it_and_grow_and_change_as_any_value) {
  var set_kept;
  var text_kept;
  string text_shared;
  var array_kept;
  {
    var tree;
    std::string text = "[";
    for (int i = 0; i < 400; ++i)
      text += std::string(i ? "," : "") + "{\"n\":" + std::to_string(i) + ",\"name\":\"item " + std::to_string(i) +
              "\",\"tags\":[\"a\",\"b\"],\"more\":{\"x\":1}}";
    text += "]";
    const char* cursor = text.c_str();
    json::parse(tree, cursor);
    ASSERT_EQ(tree.get_count(), 400);
    var_array& items = tree.vara();
    set_kept = items[123];
    property_set& item = items[250].propset();
    text_kept = item["name"].get_value();
    text_shared = item["name"].get_string();
    array_kept = items[399].propset()["tags"].get_value();
    // Changed in place: a key added past the room read, a key removed, texts and arrays grown.
    for (int k = 0; k < 30; ++k) item[string(("extra" + std::to_string(k)).c_str())] = k;
    EXPECT_TRUE(item.remove("n"));
    item["name"].get_value() = string("item 250, renamed and made longer than before");
    items[7].propset()["tags"].vara().add(var("c"));
    for (int k = 0; k < 100; ++k) items[8].propset()["tags"].vara().add(var(k));
    EXPECT_EQ(canon(items[7]), "{6d6f7265:{78:i1},6e:i7,6e616d65:s6974656d2037,74616773:[s61,s62,s63]}");
    EXPECT_EQ(items[8].propset()["tags"].get_count(), 102);
    EXPECT_EQ(item.get_count(), 33);
    EXPECT_STREQ(item["name"].get_string(), "item 250, renamed and made longer than before");
  }
  // A copy of a set of the tree is a set of its own; the texts and the array a var kept are
  // shared with what the tree held, and stay.
  EXPECT_EQ(canon(set_kept), "{6d6f7265:{78:i1},6e:i123,6e616d65:s6974656d20313233,74616773:[s61,s62]}");
  EXPECT_STREQ(text_kept.get_string(), "item 250");
  EXPECT_STREQ(text_shared.c_str(), "item 250");
  EXPECT_EQ(canon(array_kept), "[s61,s62]");
  text_shared += " and more";
  EXPECT_STREQ(text_shared.c_str(), "item 250 and more");
  EXPECT_STREQ(text_kept.get_string(), "item 250");
  array_kept.vara().add(var("c"));
  EXPECT_EQ(canon(array_kept), "[s61,s62,s63]");
}

// Numbers of every length and exponent read exactly as std::from_chars reads their text: the
// nearest double (ties to even), zeros with their sign, integers up to their range.
TEST(json_read, numbers_read_as_from_chars_reads_them) {
  std::uint64_t state = 0x853C49E6748FEA9Bull;
  auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state >> 33);
  };
  for (int round = 0; round < 60000; ++round) {
    std::string text;
    if (next() % 3 == 0) text += '-';
    const int length = 1 + static_cast<int>(next() % 21);
    const int point = static_cast<int>(next() % static_cast<std::uint32_t>(length + 2)) - 1;  // -1: none
    for (int i = 0; i < length; ++i) {
      if (i == point) text += '.';
      // Runs of nines and zeros as well as any digit: the roundings at a tie and around powers of two.
      const std::uint32_t kind = next() % 8;
      text += kind == 0 ? '9' : kind == 1 ? '0' : static_cast<char>('0' + next() % 10);
    }
    const std::uint32_t form = next() % 4;
    if (form == 1) text += "e" + std::to_string(static_cast<int>(next() % 60) - 30);
    if (form == 2) text += "E+" + std::to_string(next() % 330);
    if (form == 3 && round % 7 == 0) text += "e-" + std::to_string(next() % 340);
    var v;
    const char* cursor = text.c_str();
    json::parse(v, cursor);
    ASSERT_EQ(*cursor, 0) << text;
    const bool real = text.find_first_of(".eE") != std::string::npos;
    if (!real && v.get_type() == var::type_int64) {
      long long expected = 0;
      ASSERT_EQ(std::from_chars(text.data(), text.data() + text.size(), expected).ec, std::errc{}) << text;
      ASSERT_EQ(v.int64(), expected) << text;
      continue;
    }
    if (!real) continue;  // beyond 64 bits: read as before, by from_chars itself
    ASSERT_EQ(v.get_type(), var::type_double) << text;
    double expected = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), expected);
    if (r.ec != std::errc{}) continue;  // out of range: the run-time's own reading
    const double got = v.get_double();
    ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << text << " " << got << " " << expected;
  }
  // Long digit strings over a power of ten that fall exactly on, or just beside, the half between
  // two doubles, and those beside a power of two.
  for (const char* text : {"9007199254740993.0", "9007199254740995.0", "9007199254740993.00", "4503599627370497.5",
                           "4503599627370496.5", "4503599627370497.4999", "4503599627370497.5001", "9007199254740992.9",
                           "0.30000000000000004", "1.7976931348623157", "2.2250738585072014", "-8.988465674311579",
                           "0.1000000000000000055511151231257827", "9999999999999999.5", "1999999999999999.95"}) {
    var v;
    const char* cursor = text;
    json::parse(v, cursor);
    double expected = 0;
    ASSERT_EQ(std::from_chars(text, text + std::strlen(text), expected).ec, std::errc{}) << text;
    const double got = v.get_double();
    EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << text << " " << got << " " << expected;
  }
}

namespace {

// What reading a value from text gives: the canonical value and where the cursor stopped, or the
// error text; with refusals avoided, the fallback value and the cursor.
std::string read_outcome(const std::string& text, bool avoided = false) {
  std::unique_ptr<avoid_parsing_exception> guard(avoided ? new avoid_parsing_exception : nullptr);
  var v;
  const char* cursor = text.c_str();
  try {
    json::parse(v, cursor);
  } catch (const parsing_exception& e) {
    return "error " + message_of(e);
  }
  return canon(v) + " at " + std::to_string(cursor - text.c_str());
}

// Texts of numbers: the random forms of the test above and the edges of the one-pass reader.
std::vector<std::string> number_texts() {
  std::vector<std::string> texts = {
      "0", "-0", "00", "007", "-007.5", "0.5", "-0.0", "1.", "1.e5", ".5", "-.5", "-", "1e", "2e+", "1E-05", "1e0001",
      "1e00001", "1e99999", "1e+9999", "4e-9999", "1e.5", "1.5e5.3", "1-2", "12ab", "123456789012345678",
      "1234567890123456789", "12345678901234567890", "9223372036854775807", "9223372036854775808",
      "-9223372036854775808", "18446744073709551615", "18446744073709551616", "0.1234567890123456789",
      "0.00000000000000000001", "123456789.1234567890", "1234567890123456789.5", "1.7976931348623157e308",
      "2.2250738585072014e-308", "4.9e-324", "1e-400", "9007199254740993.0", "-100.123456789012345",
      "41.123456789012345", "99999999.99999999", "12345678", "123456781234567", "1234567812345678"};
  std::uint64_t state = 0x2545F4914F6CDD1Dull;
  auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state >> 33);
  };
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    if (next() % 3 == 0) text += '-';
    const int length = 1 + static_cast<int>(next() % 24);
    const int point = static_cast<int>(next() % static_cast<std::uint32_t>(length + 2)) - 1;
    for (int i = 0; i < length; ++i) {
      if (i == point) text += '.';
      const std::uint32_t kind = next() % 8;
      text += kind == 0 ? '9' : kind == 1 ? '0' : static_cast<char>('0' + next() % 10);
    }
    const std::uint32_t form = next() % 6;
    if (form == 1) text += "e" + std::to_string(static_cast<int>(next() % 60) - 30);
    if (form == 2) text += "E+" + std::to_string(next() % 330);
    if (form == 3) text += "e-0" + std::to_string(next() % 40);
    if (form == 4) text += next() % 2 ? "e" : "E-";
    texts.push_back(text);
  }
  return texts;
}

}  // namespace

// A number reads the same whatever follows it and however far the text goes on after it: alone,
// followed by 0 to 40 spaces, and inside arrays of one length, with refusals thrown and avoided.
TEST(json_read, numbers_read_the_same_wherever_they_stand) {
  for (const std::string& number : number_texts()) {
    for (const bool avoided : {false, true}) {
      const std::string alone = read_outcome(number, avoided);
      for (std::size_t pad = 1; pad <= 40; pad += pad < 36 ? 5 : 1)
        ASSERT_EQ(read_outcome(number + std::string(pad, ' '), avoided), alone) << number << " + " << pad;
      for (const char* after : {",", "]", "}", "x", "\n"})
        ASSERT_EQ(read_outcome(number + after + std::string(40, ' '), avoided), alone) << number << after;
      if (alone.rfind("error", 0) == 0 || alone.substr(alone.find(" at ")) != " at " + std::to_string(number.size())) continue;
      // Three arrays of two: the last two are read in place; then one of three, one of one.
      const std::string value = alone.substr(0, alone.find(" at "));
      const std::string pair = "[" + number + "," + number + "]";
      const std::string text = "[" + pair + "," + pair + "," + pair + ",[" + number + ",1," + number + "],[" + number + "]]";
      const std::string v2 = "[" + value + "," + value + "]";
      const std::string expected = "[" + v2 + "," + v2 + "," + v2 + ",[" + value + ",i1," + value + "],[" + value + "]]";
      ASSERT_EQ(read_outcome(text + std::string(40, ' '), avoided), expected + " at " + std::to_string(text.size())) << number;
    }
  }
}

// Records of one shape, then one whose text or key at a place differs from what the places held
// before: each record reads as it reads alone, and a refusal names its place in the whole text.
TEST(json_read, texts_and_keys_like_the_last_records_read_as_themselves) {
  const std::string filler(40, 'n');
  // Values for the member "b": each kind of text the reader takes apart.
  const std::vector<std::string> values = {
      "\"short\"", "\"" + filler + "\"", "\"" + std::string(15, 'x') + "\"", "\"" + std::string(16, 'x') + "\"",
      "\"" + std::string(17, 'x') + "\"", "\"" + std::string(31, 'y') + "\\n\"", "\"" + std::string(16, 'y') + "\\u00e9z\"",
      "\"caf\xc3\xa9 " + filler + "\"", "'single " + filler + "'", "'it\"s'", "\"\"", "\"a\\\"b\"", "\"tab\\t\"", "7", "null"};
  // Keys in the place of "key1": longer, shorter, escaped, quoted otherwise, with other bytes.
  const std::vector<std::string> keys = {"\"key1\"", "\"key12\"", "\"key\"", "\"ke\"", "\"k\\u0065y1\"", "'key1'", "\"key1 \"",
                                         "\"KEY1\"", "\"k\xc3\xa9y1\"", "\\key1\\", "'ke\"y1'", "\"key1\\\"\"", "\"\""};
  for (const std::string& key : keys) {
    for (const std::string& b : values) {
      std::vector<std::string> records;
      for (int i = 0; i < 6; ++i)
        records.push_back("{\"id\":" + std::to_string(i) + ",\"key1\":\"v" + std::to_string(i) + "\",\"b\":\"" + filler +
                          std::to_string(i) + "\",\"c\":{\"d\":\"unique" + std::to_string(i * 7919) + "\"}}");
      records.push_back("{\"id\":9," + key + ":\"v9\",\"b\":" + b + ",\"c\":{\"d\":" + b + "}}");
      records.push_back("{\"id\":10,\"key1\":\"v10\",\"b\":\"" + filler + "\",\"c\":{\"d\":\"x\"}}");
      std::string text = "[";
      std::string expected = "[";
      for (std::size_t i = 0; i < records.size(); ++i) {
        text += (i ? "," : "") + records[i];
        const std::string alone = read_outcome(records[i]);
        ASSERT_EQ(alone.rfind("error", 0), std::string::npos) << records[i] << " " << alone;
        expected += (i ? "," : "") + alone.substr(0, alone.find(" at "));
      }
      text += "]";
      expected += "]";
      ASSERT_EQ(read_outcome(text + "   "), expected + " at " + std::to_string(text.size())) << key << " " << b;
    }
  }
  // A raw control byte where the places held plain texts and keys: refused at its offset.
  for (const char* bad : {"\"b\":\"" "0123456789abcdef\x01\"", "\"b\x02\":1", "\"b\":\"\x03\"", "\"" "0123456789abcdefg\x04\":1"}) {
    std::string text = "[";
    for (int i = 0; i < 5; ++i) text += "{\"a\":1,\"b\":\"" + filler + "\"},";
    const std::size_t at = text.size() + 7 + std::strcspn(bad, "\x01\x02\x03\x04");
    text += std::string("{\"a\":1,") + bad + "}]";
    const std::string outcome = read_outcome(text);
    EXPECT_EQ(outcome.rfind("error JSON: a control character (U+000", 0), 0u) << outcome;
    EXPECT_NE(outcome.find(" at line 1, column " + std::to_string(at + 1) + ", inside a text"), std::string::npos) << bad << outcome;
  }
}

// Arrays at one depth whose lengths repeat, then change: each reads as it reads alone, and one
// cut short keeps what it reached.
TEST(json_read, arrays_like_the_last_ones_read_as_themselves) {
  const char* const arrays[] = {"[1,2]", "[3,4]", "[5,6]", "[7,8,9]", "[10]", "[]", "[11,12]", "[13,14]", "[15,]",
                                "[\"a\",\"b\"]", "[[1],[2]]", "[{\"k\":1},{\"k\":2}]", "[16 , 17 ]", "[18,19]"};
  std::string text = "[";
  std::string expected = "[";
  for (const char* a : arrays) {
    text += std::string(text.size() > 1 ? "," : "") + a;
    const std::string alone = read_outcome(a);
    expected += std::string(expected.size() > 1 ? "," : "") + alone.substr(0, alone.find(" at "));
  }
  text += "]";
  expected += "]";
  EXPECT_EQ(read_outcome(text), expected + " at " + std::to_string(text.size()));
  var partial;
  const char* cut = "[[1,2],[3,4],[5,6],[7,";
  EXPECT_THROW(json::parse(partial, cut), json_parsing_exception);
  EXPECT_EQ(canon(partial), "[[i1,i2],[i3,i4],[i5,i6],[i7,u]]");
  const char* bad = "[[1,2],[3,4],[5,6],[7,8e]]";
  EXPECT_EQ(read_outcome(bad), "error JSON: an exponent mark needs digits after it at line 1, column 25, inside an array opened at line 1, column 20 (exponent without digits)");
}

// A set of a tree that another holder counts stays when the tree goes, and goes with the last
// holder; the tree's other parts go with the tree.
TEST(json_read, a_part_of_a_tree_counted_elsewhere_outlives_the_tree) {
  property_set* held = nullptr;
  {
    var tree;
    std::string text = "[";
    for (int i = 0; i < 20; ++i) text += std::string(i ? "," : "") + "{\"n\":" + std::to_string(i) + ",\"inner\":{\"x\":\"text " + std::to_string(i) + "\"}}";
    text += "]";
    const char* cursor = text.c_str();
    json::parse(tree, cursor);
    held = &tree.vara()[13].propset()["inner"].get_value().propset();
    held->add_ref();
  }
  ASSERT_EQ(held->get_count(), 1);
  EXPECT_STREQ((*held)["x"].get_string().c_str(), "text 13");
  EXPECT_EQ(held->release(), 0);
}
