// Script values: conversions, texts, operators, arrays, copies and the JSON form.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "script/script_scanner.h"
#include "script/script_var.h"

namespace {

// Holds a value for the length of a test.
struct held {
  // Takes a raw pointer, often straight from new, and puts it in a binding that keeps the value
  // alive. The pointers handed out by get and operator-> are good only while something still holds
  // the value.
  explicit held(script_var* v) : binding(v) {}
  script_var* operator->() const { return binding.value; }
  script_var* get() const { return binding.value; }
  script_binding binding;
};

std::string text_of(script_var* v) {
  // Takes over the value passed in, so callers can hand over a new one without keeping it. The
  // text is copied before h lets go.
  held h(v);
  return h->as_text().c_str();
}

TEST(ScriptVar, TextsOfNumbersAndKinds) {
  // Numbers read as the language writes them: the shortest digits that give the double back.
  const struct {
    // Large numbers switch to an exponent at 1e21, while 1e20 is still written in digits. Small
    // ones keep plain digits at 0.0015 and use an exponent at 1e-7. Negative zero loses its sign.
    double value;
    const char* text;
  } numbers[] = {
      {0.1, "0.1"},       {2.0, "2"},       {1e30, "1e+30"},     {1e21, "1e+21"},
      {1e20, "100000000000000000000"},      {0.0015, "0.0015"},  {1e-7, "1e-7"},
      {-0.5, "-0.5"},     {1.0 / 3, "0.3333333333333333"},      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},      {std::nan(""), "NaN"},
      {-HUGE_VAL, "-Infinity"}, {-0.0, "0"},
  };
  for (const auto& n : numbers) EXPECT_EQ(text_of(new script_var(n.value)), n.text);
  EXPECT_EQ(text_of(new script_var(INT32_MIN)), "-2147483648");
  EXPECT_EQ(text_of(new script_var(string(), script_var::KIND_NULL)), "null");
  EXPECT_EQ(text_of(new script_var()), "undefined");
  // With KIND_INTEGER the text is read as a literal: 0x1A is 16 + 10 = 26, a leading zero means
  // octal, so 010 is 8, and a number too large for 32 bits stops at 2147483647.
  EXPECT_EQ(text_of(new script_var(string("0x1A"), script_var::KIND_INTEGER)), "26");
  EXPECT_EQ(text_of(new script_var(string("010"), script_var::KIND_INTEGER)), "8");
  EXPECT_EQ(text_of(new script_var(string("99999999999"), script_var::KIND_INTEGER)), "2147483647");
  EXPECT_EQ(text_of(new script_var(string("1.5e-3"), script_var::KIND_DOUBLE)), "0.0015");
}

TEST(ScriptVar, TextsReadAsNumbers) {
  const struct {
    const char* text;
    double value;
  } cases[] = {{"", 0}, {" 12 ", 12}, {"0x1A", 26}, {"1e3", 1000}, {"-2.5", -2.5}, {"+.5", 0.5}, {"1e999", HUGE_VAL},
               {"-Infinity", -HUGE_VAL}};
  // An empty text is 0, spaces around a number are ignored, and a value too large becomes infinity
  // instead of an error.
  for (const auto& c : cases) EXPECT_EQ(script_text_to_number(string(c.text)), c.value) << c.text;
  // The whole text must be a number, so "12px" fails. "inf" and "nan", which C's strtod accepts,
  // are refused. isnan is needed because NaN does not equal itself.
  for (const char* not_a_number : {"12px", "inf", "nan", "0x", "0xg", "1 2", "."}) {
    EXPECT_TRUE(std::isnan(script_text_to_number(string(not_a_number)))) << not_a_number;
  }
}

TEST(ScriptVar, TruthOfValues) {
  auto* array = new script_var();
  array->make_array();
  // A text is false only when empty, so "0" is true. An array or object is true even without
  // members, and NaN is false like zero.
  const struct {
    script_var* value;
    bool truth;
  } cases[] = {
      {new script_var(string("1")), true},  {new script_var(string("0")), true}, {new script_var(string()), false},
      {new script_var(0.9), true},          {new script_var(-1.5), true},        {new script_var(0.0), false},
      {new script_var(string(), script_var::KIND_NULL), false},                 {new script_var(3), true},
      {new script_var(std::nan("")), false}, {new script_var(), false},           {array, true},
      {new script_var(string(), script_var::KIND_OBJECT), true},
  };
  for (const auto& c : cases) {
    held h(c.value);
    EXPECT_EQ(h->as_bool(), c.truth) << h->as_text().c_str() << " " << h->kind_text().c_str();
  }
}

std::string apply(script_var* a, script_var* b, int32 op) {
  // Both operands are handed over here and may be gone when apply returns, so a caller must not
  // touch them afterwards.
  held ha(a), hb(b);
  try {
    held r(ha->apply_operator(hb.get(), op));
    return r->as_text().c_str();
  } catch (const script_exception& e) {
    return std::string("error: ") + e.text.c_str();
  }
}

TEST(ScriptVar, OperatorTable) {
  // Each helper makes a new value per call, because apply gives up its operands and rows therefore
  // cannot share them.
  const auto i = [](int32 v) { return new script_var(v); };
  const auto d = [](double v) { return new script_var(v); };
  const auto s = [](const char* v) { return new script_var(string(v)); };
  const auto null = [] { return new script_var(string(), script_var::KIND_NULL); };
  const auto undef = [] { return new script_var(); };
  const auto arr = [] {
    auto* v = new script_var();
    v->make_array();
    return v;
  };
  // Integer results that do not fit become doubles: 7 / 2 is 3.5 and INT32_MAX + 1 is 2147483648.
  // Bit operators go the other way: 4294967297 is 2^32 + 1 and wraps to 1. INT32_MIN with -1 would
  // overflow in plain C++ division, so those two rows need their own handling. null adds as 0 but
  // does not equal 0.
  const struct {
    script_var* a;
    script_var* b;
    int32 op;
    const char* result;
  } cases[] = {
      {i(7), i(2), '/', "3.5"},
      {i(-7), i(2), '/', "-3.5"},
      {i(6), i(2), '/', "3"},
      {i(1), s("2"), '+', "12"},
      {s("2"), i(1), '+', "21"},
      {s("3"), s("4"), '*', "12"},
      {s("a"), i(1), '-', "NaN"},
      {i(1), s("1"), TK_EQ, "true"},
      {s(""), i(0), TK_EQ, "true"},
      {i(1), s("1"), TK_STRICT_EQ, "false"},
      {i(1), d(1.0), TK_STRICT_EQ, "true"},
      {null(), i(0), TK_EQ, "false"},
      {undef(), i(0), TK_EQ, "false"},
      {null(), undef(), TK_EQ, "true"},
      {null(), undef(), TK_STRICT_EQ, "false"},
      {null(), null(), TK_STRICT_EQ, "true"},
      {undef(), undef(), '+', "NaN"},
      {null(), i(1), '+', "1"},
      {null(), s("x"), '+', "nullx"},
      {s("a"), s("b"), '<', "true"},
      {s("10"), s("9"), '<', "true"},  // two texts compare as texts
      {s("10"), i(9), '<', "false"},    // a number makes it numeric
      {s("ab"), s("a"), '>', "true"},
      {s("\xE9"), s("a"), '>', "true"},  // unsigned bytes
      {i(INT32_MAX), i(1), '+', "2147483648"},
      {i(6), i(3), '^', "5"},
      {d(1.5), i(0), '|', "1"},
      {d(4294967297.0), i(0), '|', "1"},
      {arr(), arr(), '+', ""},
      {arr(), arr(), TK_EQ, "false"},
      {d(5.5), d(2), '%', "1.5"},
      {i(-7), i(2), '%', "-1"},
      {i(1), i(0), '/', "Infinity"},
      {i(1), i(0), '%', "NaN"},
      {i(INT32_MIN), i(-1), '/', "2147483648"},
      {i(INT32_MIN), i(-1), '%', "0"},
      {i(1), i(2), TK_SHL, "error: Operation << not supported on the Int datatype"},
  };
  for (const auto& c : cases) {
    // The label is built before apply runs, since the operands cannot be read after it.
    const std::string what = std::string(c.a->as_text().c_str()) + " " + script_scanner::token_name(c.op).c_str() + " " + c.b->as_text().c_str();
    EXPECT_EQ(apply(c.a, c.b, c.op), c.result) << what;
  }
}

TEST(ScriptVar, ArrayLengthCountsDigitNamesOnly) {
  held a(new script_var());
  a->make_array();
  a->add_child("0", new script_var(1));
  a->add_child("5", new script_var(2));
  a->add_child("x", new script_var(3));
  // The length is the highest digit name plus one, 5 + 1 = 6, not the number of children; "x" is
  // ignored.
  EXPECT_EQ(a->array_length(), 6);
  // Reading a gap gives a value whose text is "null", not a null pointer.
  held missing(a->array_element(3));
  EXPECT_STREQ(missing->as_text().c_str(), "null");
  // Storing undefined removes the element, so "0" is the highest name left and the length drops to
  // 1.
  a->set_array_element(5, new script_var());
  EXPECT_EQ(a->array_length(), 1);
  held b(new script_var());
  b->make_array();
  // The empty name counts as index 0, which gives length 1.
  b->add_child("", new script_var(1));
  EXPECT_EQ(b->array_length(), 1);
  held o(new script_var());
  // Adding a child turns an undefined value into an object. A digit name does not make it an
  // array, so its length stays 0, whereas the text value below stays a string when it gets a
  // child.
  o->add_child("0");
  EXPECT_TRUE(o->is_object());
  EXPECT_EQ(o->array_length(), 0);
  held s(new script_var(string("s")));
  s->add_child("m");
  EXPECT_TRUE(s->is_string());
  EXPECT_FALSE(s->is_object());
}

// Past a few children names are looked up by hash and the length is kept: the first child of a
// name still wins, removing it shows the next one, and the length follows removals and renames.
TEST(ScriptVar, ManyChildrenKeepTheFirstOfEachNameAndTheLength) {
  held o(new script_var());
  for (int i = 0; i < 100; ++i) o->add_child(string(("k" + std::to_string(i)).c_str()), new script_var(i));
  // A second child of the same name is kept behind the first. Its binding must stay valid while
  // the first is removed, as it is compared and then removed through this pointer.
  script_binding* later = o->add_child("k5", new script_var(999));
  EXPECT_EQ(o->find_child("k5")->value->as_int(), 5);
  o->remove_binding(o->find_child("k5"));
  EXPECT_EQ(o->find_child("k5"), later);
  o->remove_binding(later);
  EXPECT_EQ(o->find_child("k5"), nullptr);
  EXPECT_EQ(o->find_child("k99")->value->as_int(), 99);
  // 100 children plus the second k5, less the two removed, leaves 99.
  EXPECT_EQ(o->child_count(), 99);

  held a(new script_var());
  a->make_array();
  for (int i = 0; i < 1000; ++i) a->set_array_element(i, new script_var(i));
  EXPECT_EQ(a->array_length(), 1000);
  // Storing undefined in the last element removes it, so the kept length has to fall back to 998 +
  // 1.
  a->set_array_element(999, new script_var());
  EXPECT_EQ(a->array_length(), 999);
  a->set_array_element(5000, new script_var(1));
  EXPECT_EQ(a->array_length(), 5001);
  // With "5000" renamed, the highest digit name is 998 again, so the length goes from 5001 to 999.
  // The lookup must forget the old name and find the new one.
  a->rename_child(a->find_child("5000"), "x");
  EXPECT_EQ(a->array_length(), 999);
  EXPECT_EQ(a->find_child("x")->value->as_int(), 1);
  EXPECT_EQ(a->find_child("5000"), nullptr);
  // Placed in front of the existing "998", so the first-of-its-name rule now yields -1.
  a->add_first_child("998", new script_var(-1));
  EXPECT_EQ(a->find_child("998")->value->as_int(), -1);
  a->clear_children();
  EXPECT_EQ(a->array_length(), 0);
  // Clearing must empty the name lookup along with the children, or this would find a binding that
  // no longer exists.
  EXPECT_EQ(a->find_child("1"), nullptr);
}

TEST(ScriptVar, CloneSharesThePrototype) {
  held proto(new script_var());
  proto->add_child("m", new script_var(1));
  held object(new script_var());
  object->add_child("prototype", proto.get());
  object->add_child("own", new script_var(2));
  // Members are copied but the value under "prototype" is shared. Setting own to 5 in the copy
  // leaves 2 in the original, while 9 written to the prototype shows through the copy.
  held copy(object->clone_deep());
  copy->find_child("own")->value->set_int(5);
  EXPECT_EQ(object->find_child("own")->value->as_int(), 2);
  proto->find_child("m")->value->set_int(9);
  EXPECT_EQ(copy->find_child("prototype")->value->find_child("m")->value->as_int(), 9);
}

TEST(ScriptVar, SourceAndJsonTexts) {
  // A newline becomes \n, but a tab becomes \x09 and the byte E9 becomes \xE9. The quote and the
  // backslash get a backslash in front.
  EXPECT_STREQ(quote_js_string(string("a\"b\nc\td\xE9\\")).c_str(), "\"a\\\"b\\nc\\x09d\\xE9\\\\\"");
  held o(new script_var());
  o->add_child("a", new script_var(1));
  o->add_child("b", new script_var(string("x")));
  string json;
  o->write_json(json, string());
  EXPECT_STREQ(json.c_str(), "{ \n  \"a\" : 1,\n  \"b\" : \"x\"\n}");
  held empty(new script_var(string(), script_var::KIND_OBJECT));
  string empty_json;
  empty->write_json(empty_json, string());
  EXPECT_STREQ(empty_json.c_str(), "{ \n\n}");
  held arr(new script_var());
  arr->make_array();
  arr->add_child("0", new script_var(1));
  // Index 1 is left out on purpose: the array form writes null for the gap so that 2.5 keeps its
  // place.
  arr->add_child("2", new script_var(2.5));
  string arr_json;
  arr->write_json(arr_json, string());
  EXPECT_STREQ(arr_json.c_str(), "[\n1,\nnull,\n2.5\n]");
  // A function keeps its body as text and its parameters as children, so the order of add_child is
  // the order of the parameter list.
  held f(new script_var(string("{ return a; }"), script_var::KIND_FUNCTION));
  f->add_child("a");
  f->add_child("b");
  EXPECT_STREQ(f->to_source_text().c_str(), "function (a,b) { return a; }");
  EXPECT_STREQ(f->kind_text().c_str(), "FUNCTION ");
}

TEST(ScriptVar, DeepChainsAreFreedAndCopiedWithoutExhaustingTheStack) {
  auto* top = new script_var();
  script_var* at = top;
  // Each step goes down into the child just added, giving 100000 nested levels. Freeing them when
  // h ends must not use a stack frame per level.
  for (int i = 0; i < 100000; ++i) at = at->add_child("n")->value;
  held h(top);
  // Copying gives up with an exception at this depth. The delete runs only if a copy comes back
  // after all, so a failed expectation does not leak it.
  EXPECT_THROW(delete h->clone_deep(), script_exception);
  string json;
  // Writing has the same kind of depth limit, so a caller must expect script_exception here too.
  EXPECT_THROW(h->write_json(json, string()), script_exception);
}

}  // namespace
