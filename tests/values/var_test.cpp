// Tests of var: kinds, copying and assignment, conversions, comparison, arithmetic, element
// access and dump.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "object_model/exception/exception.h"
#include "filesystem/path.h"
#include "object_model/type.h"
#include "values/property_set.h"
#include "values/var.h"
#include "values/var_array.h"

namespace {

// The getter arguments are fallbacks: a new var holds nothing to convert, so int32(7) hands back
// the 7. is_true takes no fallback and answers false, even though get_bool(true) on the same var
// answers true.
TEST(var, fresh_var_is_new_empty_and_converts_to_defaults) {
  var v;
  EXPECT_EQ(v.get_type(), var::type_new);
  EXPECT_TRUE(v.is_empty());
  EXPECT_FALSE(v.is_true());
  EXPECT_EQ(v.int32(7), 7);
  EXPECT_EQ(v.int64(-9), -9);
  EXPECT_EQ(v.get_double(2.5), 2.5);
  EXPECT_TRUE(v.get_bool(true));
  EXPECT_STREQ(v.get_string(), "");
  EXPECT_EQ(v.get_count(), 0);
}

TEST(var, constructors_set_the_kind_tags) {
  struct row {
    var v;
    var::e_type type;
  };
  // The pointer rows below refer to text, i and target, so these locals have to outlive the table.
  string text("t");
  int i = 0;
  var target;
  const row rows[] = {
      {var(true), var::type_bool},         {var(5), var::type_int32},
      {var(5u), var::type_uint32},         {var(int64(5)), var::type_int64},
      {var(uint64(5)), var::type_uint64},  {var(1.5f), var::type_float},
      {var(1.5), var::type_double},        {var("x"), var::type_string},
      {var(text), var::type_string},       {var(id("k")), var::type_id},
      {var(&text), var::type_pstring},     {var(&i), var::type_pint32},
      {var(&target), var::type_pvar},      {var::result(-3), var::type_result},
  };
  for (const row& r : rows) EXPECT_EQ(r.v.get_type(), r.type) << r.v.get_string().c_str();
  // The sign carries the outcome of a result kind: -3 counts as failed, 0 as ok.
  EXPECT_TRUE(var::result(-3).is_failed_result());
  EXPECT_TRUE(var::result(0).is_ok_result());
}

// A conversion table: the kind by its value, then the text form and the numbers it gives.
TEST(var, conversions_follow_the_tables) {
  struct row {
    const char* name;
    var v;
    const char* text;
    int32 i32;
    int64 i64;
    double d;
    bool b;
  };
  // Narrowing to int32 keeps the low 32 bits: 0xFFFFFFFF reads as -1, and 2^40+3 leaves 3. Doubles
  // are cut towards zero, so 2.9 gives 2 and -2.9 gives -2. An expected 99 means that the kind has
  // no conversion to that type, as for a double read as int64 or a bool read as a number.
  const row rows[] = {
      {"text 42", var("42"), "42", 42, 42, 42.0, true},
      {"text -5", var("-5"), "-5", -5, -5, -5.0, true},  // 64-bit reading takes a sign too
      {"text  +7", var("  +7"), "  +7", 7, 7, 7.0, true},
      {"text 0", var("0"), "0", 0, 0, 0.0, false},
      {"text FALSE", var("FALSE"), "FALSE", 0, 0, 0.0, false},
      {"text 1.5", var("1.5"), "1.5", 1, 1, 1.5, true},
      {"empty text", var(""), "", 0, 0, 0.0, false},
      {"int -3", var(-3), "-3", -3, -3, -3.0, true},
      {"uint max", var(0xFFFFFFFFu), "4294967295", -1, 4294967295LL, 4294967295.0, true},
      {"int64 2^40+3", var(int64((1LL << 40) + 3)), "1099511627779", 3, (1LL << 40) + 3, 1099511627779.0, true},
      {"uint64 max", var(~uint64(0)), "18446744073709551615", -1, -1, 18446744073709551615.0, true},
      {"double 2.9", var(2.9), "2.900000", 2, 99, 2.9, true},
      {"double -2.9", var(-2.9), "-2.900000", -2, 99, -2.9, true},
      {"bool true", var(true), "1", 99, 99, 99.0, true},
      {"integer id 42", var(id(42)), "42", 42, 99, 99.0, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_STREQ(r.v.get_string(), r.text);
    // The fallback 99 tells a converted zero from a missing conversion: the text "FALSE" must give
    // 0 here, not 99.
    EXPECT_EQ(r.v.int32(99), r.i32);
    EXPECT_EQ(r.v.int64(99), r.i64);
    EXPECT_DOUBLE_EQ(r.v.get_double(99.0), r.d);
    // With true as the fallback, only the rows that expect false prove that the value itself was
    // read.
    EXPECT_EQ(r.v.get_bool(true), r.b);
  }
}

TEST(var, text_forms_of_special_kinds) {
  var null_var;
  // Passing false changes the kind without converting. A null kind then behaves like a new one in
  // get_string, which returns the caller's fallback or an empty text.
  null_var.set_type(var::type_null, false);
  EXPECT_STREQ(null_var.get_string("x"), "x");
  EXPECT_STREQ(null_var.get_string(), "");
  string_array<> ab{"a", "b"};
  // Elements are joined with no separator, so "a" and "b" read as "ab".
  EXPECT_STREQ(var(ab).get_string(), "ab");
  EXPECT_STREQ(var(id()).get_string(), "(null)");
  EXPECT_STREQ(var(1.5f).get_string(), "");  // a float has no text form
}

// An id refuses to narrow, unlike an int64 var, which drops its high bits. 70000 fits in 32 bits
// and is returned; 2^40 does not fit and a text id has no number, so both throw.
TEST(var, id_outside_32_bits_or_text_id_overflows) {
  EXPECT_EQ(var(id(70000)).int32(), 70000);
  EXPECT_THROW(var(id(int64(1) << 40)).int32(), overflow_error);
  EXPECT_THROW(var(id("abc")).int32(), overflow_error);
}

TEST(var, truth_table) {
  const char* t = "true";
  string true_text("TRUE");
  struct row {
    const char* name;
    var v;
    bool expected;
  };
  int zero = 0;
  // For text only the word decides: "TRUE" is true, while "yes" and "1" are not. Pointer kinds are
  // judged by what they point at, so a valid pointer to 0 is false. NaN is not zero and counts as
  // true, and an array is true even with no elements.
  const row rows[] = {
      {"text TRUE", var("TRUE"), true},
      {"text yes", var("yes"), false},
      {"text 1", var("1"), false},
      {"int 2", var(2), true},
      {"pint to 0", var(&zero), false},
      {"pstring TRUE", var(&true_text), true},
      {"double NaN", var(std::nan("")), true},
      {"empty var array", var(var_array()), true},
      {"text id true", var(id(t)), true},
      {"integer id 0", var(id(0)), false},
  };
  for (const row& r : rows) EXPECT_EQ(r.v.is_true(), r.expected) << r.name;
  var self;
  // Following this reference to its target leads straight back to the same var, so is_true has to
  // stop by itself; a plain recursive lookup would never return.
  self = &self;
  EXPECT_TRUE(self.is_true());  // a reference to itself
}

TEST(var, copying_pointer_kinds_takes_the_value_and_references_write_through) {
  int i = 4;
  var p(&i);
  // The copy reads the int behind the pointer and becomes a plain int32, so it no longer depends
  // on the lifetime of i.
  var copy(p);
  EXPECT_EQ(copy.get_type(), var::type_int32);
  EXPECT_EQ(copy.int32(), 4);

  var target(1);
  var ref(&target);
  var from_ref(ref);
  EXPECT_EQ(from_ref.get_type(), var::type_int32);  // the value, not the reference
  // Assigning to a reference replaces the target's value, and its kind too: target goes from int 1
  // to int 9 and then to the text "x", while ref itself stays a reference.
  ref = 9;
  EXPECT_EQ(target.int32(), 9);
  ref = var("x");
  EXPECT_STREQ(target.get_string(), "x");
  EXPECT_EQ(ref.get_type(), var::type_pvar);

  p = 11;  // writes through the int pointer
  EXPECT_EQ(i, 11);
  EXPECT_EQ(p.get_type(), var::type_pint32);
  // 2^40 has only zeros in its low 32 bits, so a write that passed through an int would leave 0 in
  // wide.
  int64 wide = 0;
  var pw(&wide);
  pw = int64(1) << 40;
  EXPECT_EQ(wide, int64(1) << 40);
}

TEST(var, copies_of_collections_are_independent) {
  var a(string_array<>{"a"});
  var b(a);
  // stra() returns the array that b holds, so add changes b in place. If the copy shared its array
  // with a, the count of a would rise to 2 as well.
  b.stra().add("b");
  EXPECT_EQ(a.get_count(), 1);
  EXPECT_EQ(b.get_count(), 2);
  var_array va;
  va.add(var(1));
  var c(va);
  var d;
  // Assignment goes through different code from the copy constructor, so independence is checked
  // for it separately, this time with a var array.
  d = c;
  d.vara().add(var(2));
  EXPECT_EQ(c.get_count(), 1);
}

TEST(var, assigning_an_element_of_its_own_array_keeps_the_value) {
  var_array va;
  va.add(var("kept"));
  var v(va);
  // The right-hand side lives inside the array that this assignment releases. The text must be
  // taken over before the old array goes, or the assignment would read a destroyed element.
  v = v.vara().get_data()[0];
  EXPECT_EQ(v.get_type(), var::type_string);
  EXPECT_STREQ(v.get_string(), "kept");
}

TEST(var, raw24_copy_carries_all_24_bytes) {
  var::raw24_value r{};
  // The bytes run from 1 to 24, all different and none zero, so a byte that is dropped, zeroed or
  // moved makes the comparison fail.
  for (int i = 0; i < 24; ++i) r.bytes[i] = static_cast<byte>(i + 1);
  var a(r);
  var b(a);
  EXPECT_EQ(std::memcmp(b.raw24().bytes, r.bytes, 24), 0);
  EXPECT_TRUE(b.is_true());
}

TEST(var, assigning_a_nothing_kind_leaves_no_stale_pointer) {
  int i = 5;
  var v(&i);
  var skip;
  skip.set_type(var::type_skip, false);
  // The skip kind carries no value, so the assignment has to clear the stored pointer as well as
  // change the tag.
  v = skip;
  EXPECT_EQ(v.get_type(), var::type_skip);
  // Retagging without conversion exposes what is left in the storage. A leftover pointer to i
  // would find 5 there and make is_true answer true.
  v.set_type(var::type_pint32, false);
  EXPECT_FALSE(v.is_true());  // null pointer, not the old one
}

TEST(var, set_type_converts_a_collection_before_releasing_it) {
  var v(string_array<>{"a", "b"});
  // With true the old value is converted, so the text "ab" has to be built while the array still
  // exists.
  v.set_type(var::type_string, true);
  EXPECT_EQ(v.get_type(), var::type_string);
  EXPECT_STREQ(v.get_string(), "ab");
  var n("12");
  n.set_type(var::type_int32, true);
  EXPECT_EQ(n.get_type(), var::type_int32);
  EXPECT_EQ(n.int32(), 12);
}

TEST(var, typed_accessors_carry_the_value_over) {
  var v(7);
  // Asking for a typed array converts the var itself: 7 becomes a text array holding "7", and the
  // kind stays changed afterwards.
  string_array<>& a = v.stra();
  ASSERT_EQ(a.get_size(), 1);
  EXPECT_STREQ(a.get_data()[0], "7");
  EXPECT_EQ(v.get_type(), var::type_stra);
  var fresh;
  // A new var and an empty text both give an array with no elements, not an array with one empty
  // text.
  EXPECT_EQ(fresh.stra().get_size(), 0);
  var empty_text("");
  EXPECT_EQ(empty_text.stra().get_size(), 0);
  var s("5");
  EXPECT_EQ(s.inta().get_data()[0], 5);
  var x(3);
  var_array& va = x.vara();
  ASSERT_EQ(va.get_size(), 1);
  EXPECT_EQ(va.get_data()[0].int32(), 3);
  // The value needs more than 32 bits, so a detour through int would store 0 in the array.
  var m(int64(1) << 40);
  EXPECT_EQ(m.int64a().get_data()[0], int64(1) << 40);
}

TEST(var, c_str_and_as_string) {
  var v(12);
  // c_str only reads the text and leaves the kind alone, while as_string turns the var into a
  // string. It is therefore checked first, while v is still an int32.
  EXPECT_STREQ(v.c_str(), "12");
  EXPECT_EQ(v.get_type(), var::type_int32);
  EXPECT_STREQ(v.as_string(), "12");
  EXPECT_EQ(v.get_type(), var::type_string);
}

TEST(var, get_memory_of_another_kind_throws_zero) {
  var v(1);
  // EXPECT_THROW checks only the type of an exception, so the thrown value 0 is caught by hand.
  try {
    v.get_memory();
    FAIL();
  } catch (int code) {
    EXPECT_EQ(code, 0);
  }
  // memory() converts the var to the memory kind, and get_memory requires that kind, so the call
  // that threw before now succeeds.
  v.memory();
  EXPECT_EQ(v.get_type(), var::type_memory);
  EXPECT_NO_THROW(v.get_memory());
}

TEST(var, number_classes) {
  struct row {
    const char* name;
    var v;
    bool natural, integer, real;
  };
  // The three classes do not nest. An int64 is an integer but not a real, and a uint64 is only
  // natural. Text must fit 32 bits: 2147483649 lies above the int32 maximum 2147483647 and belongs
  // to no class. The double 1.5 is real, but the text "1.5" is not.
  const row rows[] = {
      {"int 5", var(5), true, true, true},
      {"text 5", var("5"), true, true, true},
      {"text -5", var("-5"), false, true, true},
      {"text 1.5", var("1.5"), false, false, false},
      {"double 1.5", var(1.5), false, false, true},
      {"int64", var(int64(5)), false, true, false},
      {"uint64", var(uint64(5)), true, false, false},
      {"text 3x", var("3x"), false, false, false},
      {"text 2^31+1", var("2147483649"), false, false, false},
      {"text ' 5 '", var(" 5 "), true, false, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.v.is_natural(), r.natural);
    EXPECT_EQ(r.v.is_integer(), r.integer);
    EXPECT_EQ(r.v.is_real(), r.real);
  }
  // is_number looks at the kind and not at the content, so the text "1" is no number. For a float
  // it throws instead of answering.
  EXPECT_THROW(var(1.5f).is_number(), not_implemented);
  EXPECT_TRUE(var(int64(1)).is_number());
  EXPECT_FALSE(var("1").is_number());
}

TEST(var, compare_table) {
  struct row {
    const char* name;
    var a, b;
    int sign;
  };
  // Several rows would fail if compare subtracted or narrowed. In 32 bits, int min minus 1 wraps
  // to 2147483647 and looks greater, 2^32 looks equal to 0, and 2^40+3 looks equal to 3. The
  // uint64 maximum read as signed would be -1 and look smaller than 1.
  const row rows[] = {
      {"abc < abd", var("abc"), var("abd"), -1},
      {"int 3 == text 3", var(3), var("3"), 0},
      {"double 1.5 > int 1", var(1.5), var(1), 1},
      {"int64 2^32 > 0", var(int64(1) << 32), var(int64(0)), 1},
      {"int64 -2^40 < int64 2^40", var(-(int64(1) << 40)), var(int64(1) << 40), -1},
      {"int64 2^40+3 != int 3", var((int64(1) << 40) + 3), var(3), 1},
      {"int min < int 1 (no wrap)", var(std::numeric_limits<int>::min()), var(1), -1},
      {"uint64 max > uint64 1", var(~uint64(0)), var(uint64(1)), 1},
      {"text b > text A", var("b"), var("A"), 1},
  };
  for (const row& r : rows) {
    const int c = r.a.compare(r.b);
    // Only the sign is compared, so a row does not fix the size of the result.
    EXPECT_EQ(c < 0 ? -1 : (c > 0 ? 1 : 0), r.sign) << r.name;
  }
  EXPECT_EQ(var("b").compare_ci(var("B")), 0);
  var arr(string_array<>{"a"});
  // -2 is the answer for values without an order, such as an array against a number or NaN against
  // 1.0. It is negative, and arr < var(1) holds as well, so a caller that needs to tell "less"
  // from "not comparable" must look at the exact value.
  EXPECT_EQ(arr.compare(var(1)), -2);
  EXPECT_TRUE(arr < var(1));
  // An array even differs from itself, so differs cannot be used to detect a changed array.
  EXPECT_TRUE(arr.differs(arr));
  EXPECT_EQ(var(std::nan("")).compare(var(1.0)), -2);
}

TEST(var, equality_operators) {
  // Against a plain text the values are compared after conversion, so int 5 equals "5".
  // strict_equal below also wants matching kinds, which is why int 1 equals true with == but not
  // strictly.
  EXPECT_TRUE(var(5) == "5");
  EXPECT_FALSE(var(5) == var("5"));  // == between vars wants the same kind
  EXPECT_TRUE(var(5) == var(5));
  EXPECT_TRUE(var(5) == 5);
  EXPECT_TRUE(var(1) == true);
  EXPECT_FALSE(var(1).strict_equal(true));
  EXPECT_TRUE(var("x").strict_equal("x"));
  EXPECT_FALSE(var(5).strict_equal(string("5")));
  EXPECT_FALSE(var(std::nan("")).strict_equal(std::nan("")));
  // Both values have the same low 32 bits, all zero, so this holds only if the comparison is done
  // in 64 bits.
  EXPECT_TRUE(var(int64(1) << 32) != var(int64(0)));
  EXPECT_TRUE(var(404).is_at_least_400());
  EXPECT_TRUE(var("a") < "b");
}

TEST(var, contains_and_if_equal_ci) {
  var a(string_array<>{"a", "B"});
  EXPECT_TRUE(a.contains("a"));
  EXPECT_FALSE(a.contains("b"));
  EXPECT_TRUE(a.contains_ci("b"));
  EXPECT_TRUE(var("x").contains("x"));
  // The text form of true is "1", but contains does not convert a bool to text to search it.
  EXPECT_FALSE(var(true).contains("1"));
  EXPECT_EQ(var("Yes").if_equal_ci("yes", var(1), var(2)).int32(), 1);
  // When the texts differ and no third argument is given, the result is a new var.
  EXPECT_TRUE(var("no").if_equal_ci("yes", var(1)).is_new());
}

TEST(var, string_arrays_take_the_texts_a_variant_holds) {
  using texts = std::vector<std::string>;
  property_set set;
  set["a"] = "one";
  set["b"] = 2;
  var_array values;
  values.add(var("x"));
  values.add(var(3));
  numeric_array<int> numbers;
  numbers.add(-7);
  numbers.add(40);
  // The raw pointer does not count as a reference; the var in the row below keeps the array alive.
  auto* held = adopt_new(new string_array<>{"p", "q"});
  struct row {
    var value;
    texts expected;
  } rows[] = {
      {var(), {}},
      {var(string()), {}},
      {var(string_array<>{"a", "b"}), {"a", "b"}},
      {var(static_cast<object*>(held)), {"p", "q"}},
      {var(values), {"x", "3"}},
      {var(numbers), {"-7", "40"}},
      {var(set), {"one", "2"}},  // the var's copy walks the set in reverse of the original
      {var(12), {"12"}},
      {var("text"), {"text"}},
  };
  for (const row& r : rows) {
    string_array<> out{"kept"};
    // add appends one text for each element of a collection and a single text for a scalar. A new
    // var and an empty string append nothing.
    out.add(r.value);
    texts got;
    // Index 0 is the element that was there before and is checked separately, so the comparison
    // starts at 1.
    for (int i = 1; i < out.get_size(); ++i) got.push_back(out.get_data()[i].c_str());
    EXPECT_STREQ(out.get_data()[0], "kept");
    EXPECT_EQ(got, r.expected) << r.value.get_string().c_str();
  }
}

TEST(var, explode_implode_and_suffix) {
  var v("a,b,,c");
  // With false the empty piece between the two commas is dropped: "a,b,,c" gives 3 pieces, not 4.
  var pieces = v.explode(",", false);
  EXPECT_EQ(pieces.get_count(), 3);
  EXPECT_STREQ(pieces.implode("-"), "a-b-c");
  EXPECT_STREQ(suffix_stripped("file.txt", ".txt").get_string(), "file");
  // When the suffix does not match, the result is a bool and not the unchanged text, so callers
  // must check the kind before using it.
  EXPECT_EQ(suffix_stripped("file.txt", ".doc").get_type(), var::type_bool);
}

// ---- arithmetic ----

TEST(var, arithmetic_table) {
  struct row {
    const char* name;
    var result;
    var::e_type type;
    const char* text;
  };
  var_array one;
  one.add(var(1));
  // Operand kinds choose the operation. Two whole-number texts add as doubles, "3x" - "1y" uses
  // the leading integers and gives int32 2, and a double plus a text joins "1.500000" and "1.5".
  // An int plus an int64 stays in 64 bits (2 + 2^33 = 8589934594), but their product is a double.
  // Order matters too: uint64 times an empty var gives an int32, the reverse a double.
  const row rows[] = {
      {"ab + cd", var("ab") + var("cd"), var::type_string, "abcd"},
      {"2 + 3 texts", var("2") + var("3"), var::type_double, "5.000000"},
      {"2 - x", var("2") - var("x"), var::type_double, "2.000000"},
      {"3x - 1y", var("3x") - var("1y"), var::type_int32, "2"},
      {"int 2 + int 3", var(2) + var(3), var::type_double, "5.000000"},
      {"1.5 + text 1.5", var(1.5) + var("1.5"), var::type_string, "1.5000001.5"},
      {"int 2 * int64 3", var(2) * var(int64(3)), var::type_double, "6.000000"},
      {"int64 + int64 in 64 bits", var(int64(1) << 32) + var(int64(5)), var::type_int64, "4294967301"},
      {"int64 * int64 in 64 bits", var(int64(1) << 20) * var(int64(1) << 20), var::type_int64, "1099511627776"},
      {"int 2 + int64 3", var(2) + var(int64(1) << 33), var::type_int64, "8589934594"},
      {"uint64 + uint64", var(uint64(1) << 40) + var(uint64(1)), var::type_uint64, "1099511627777"},
      {"var array * var array", var(one) * var(one), var::type_new, ""},
      {"int64 mixed + int64", var(int64(1) << 40) + int64(1), var::type_int64, "1099511627777"},
      {"uint64 mixed +", var(int64(1) << 40) + uint64(1), var::type_uint64, "1099511627777"},
      {"10 - int", 10 - var(3), var::type_int32, "7"},
      {"int - 10", var(3) - 10, var::type_int32, "-7"},
      {"double mixed", var("1.5") * 2.0, var::type_double, "3.000000"},
      {"uint64 * text", uint64(2) * var("1.5"), var::type_double, "3.000000"},
      {"uint64 * empty", uint64(2) * var(), var::type_int32, "0"},
      {"empty * uint64", var() * uint64(2), var::type_double, "0.000000"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // The kind is checked beside the text because a new var and an empty string would both read as
    // "".
    EXPECT_EQ(r.result.get_type(), r.type);
    EXPECT_STREQ(r.result.get_string(), r.text);
  }
}

TEST(var, division) {
  // Integer division by zero throws, whereas two int32 vars divide as doubles and give infinity.
  // The texts "5x" and "0y" count as the integers 5 and 0, an empty var divides as 0, and a plain
  // int 0 on the right also throws.
  EXPECT_THROW(var(int64(5)) / var(int64(0)), simple_exception);
  EXPECT_TRUE(std::isinf((var(5) / var(0)).get_double()));
  EXPECT_THROW(var("5x") / var("0y"), simple_exception);
  EXPECT_THROW(uint64(5) / var(), simple_exception);
  EXPECT_THROW(var(5) / 0, simple_exception);
  // The true quotient, 2147483648, does not fit an int, and the bare C++ division would be
  // undefined. The expected result is the minimum itself.
  EXPECT_EQ((var(std::numeric_limits<int>::min()) / -1).int32(), std::numeric_limits<int>::min());
  // That this division throws is asserted at the start of the test; here only the end of the
  // message is compared.
  try {
    var(int64(1)) / var(int64(0));
  } catch (const simple_exception& e) {
    string text;
    e.get_error_message(text);
    EXPECT_TRUE(text.ends_with("division by zero")) << text.c_str();
  }
}

TEST(var, array_arithmetic) {
  var ints(numeric_array<int>{});
  ints.inta().add(1);
  ints.inta().add(2);
  // Plus appends to an array instead of adding to its elements, and minus removes the matching
  // element.
  var more = ints + var(3);
  EXPECT_STREQ(more.dump(), "array (0 => 1; 1 => 2; 2 => 3;)");
  EXPECT_STREQ((more - var(2)).dump(), "array (0 => 1; 1 => 3;)");
  // Division, in contrast, works on each element with integer rounding: 1/2, 2/2 and 3/2 give 0, 1
  // and 1.
  EXPECT_STREQ((more / var(2)).dump(), "array (0 => 0; 1 => 1; 2 => 1;)");
  EXPECT_THROW(more / var(0), simple_exception);

  var ab(string_array<>{"a", "b"});
  EXPECT_STREQ((ab + var("c")).implode(","), "a,b,c");
  // The side of the scalar decides its place: on the left it goes in front, on the right it goes
  // to the end.
  EXPECT_STREQ((var("c") + ab).implode(","), "a,b,c");
  EXPECT_STREQ((ab - var("a")).implode(","), "b");

  var_array va;
  va.add(var(1));
  var v(va);
  EXPECT_STREQ((v + var("x")).dump(), "array (0 => 1; 1 => x;)");
  EXPECT_STREQ((var("x") + v).dump(), "array (0 => x; 1 => 1;)");
  EXPECT_STREQ((v - var(1)).dump(), "array ()");
}

TEST(var, compound_and_increment) {
  // 0xFFFFFFFF plus 1 is 2^32, which in 32 bits would wrap to 0, so the increment has to keep the
  // int64 kind.
  var v(int64(0xFFFFFFFFLL));
  ++v;
  EXPECT_EQ(v.get_type(), var::type_int64);
  EXPECT_EQ(v.int64(), int64(1) << 32);
  var i(41);
  ++i;
  EXPECT_EQ(i.int32(), 42);
  var t("9");
  // Incrementing a text changes the var's kind: "9" is read as a number and stored back as int32
  // 10. A bool counts as 1 and becomes 2, and a new var starts from 0.
  ++t;
  EXPECT_EQ(t.get_type(), var::type_int32);
  EXPECT_EQ(t.int32(), 10);
  var b(true);
  ++b;
  EXPECT_EQ(b.int32(), 2);
  var n;
  ++n;
  EXPECT_EQ(n.int32(), 1);
  var c(5);
  // Compound operators work on the var in place, one after the other: 5 + 2 = 7, then 7 * 3 = 21.
  c += 2;
  c *= var(3);
  EXPECT_EQ(c.int32(), 21);
}

TEST(var, element_access_and_dump) {
  // A scalar behaves like a list of one element: index 0 is the value itself and index 1 is out of
  // bounds. It throws a C string, while an array throws index_out_of_bounds, so a caller that
  // handles both must catch both types.
  EXPECT_EQ(var(7).at(0).int32(), 7);
  try {
    var(7).at(1);
    FAIL();
  } catch (const char* text) {
    EXPECT_STREQ(text, "index out of bounds");
  }
  var ints(numeric_array<int>{});
  ints.inta().add(1);
  ints.inta().add(2);
  ints.inta().add(3);
  EXPECT_THROW(ints.at(5), index_out_of_bounds);
  EXPECT_EQ(ints.key_at(2).int32(), 2);
  try {
    var(7).key_at(0);
    FAIL();
  } catch (const char* text) {
    EXPECT_STREQ(text, "not supported");
  }
  EXPECT_STREQ(var("x").dump(), "x");
  EXPECT_STREQ(var(var_array()).dump(), "array ()");
  var_array nested;
  numeric_array<int> seven;
  seven.add(7);
  nested.add(var(seven));
  nested.add(var("x"));
  // Each element is written as index, arrow, value and semicolon, and a nested array is dumped the
  // same way inside its parent, hence the doubled ending ";);".
  EXPECT_STREQ(var(nested).dump(), "array (0 => array (0 => 7;); 1 => x;)");
  var target(nested);
  var ref(&target);
  // Element access follows the reference, so index 1 is the second element of target.
  EXPECT_STREQ(ref.at(1).get_string(), "x");
}

}  // namespace

namespace {

TEST(var, utf16_text_and_held_objects) {
  var v(u"\u00e9t\u00e9");
  // U+00E9 takes two bytes in UTF-8, C3 A9, so three UTF-16 units become five bytes.
  EXPECT_STREQ(v.get_string(), "\xc3\xa9t\xc3\xa9");
  var_array* a = adopt_new(new var_array);
  var held(static_cast<object*>(a));
  EXPECT_EQ(held.get_type(), var::type_element);
  EXPECT_TRUE(held.get_bool());
  var copy(held);
  // The two references belong to held and copy; the raw pointer a adds none, so it must not be
  // used once the last var lets go.
  EXPECT_EQ(a->get_ref_count(), 2);  // copies share the object
  EXPECT_EQ(copy.get_object(), static_cast<object*>(a));
  var ref(&copy);
  EXPECT_EQ(ref.get_object(), static_cast<object*>(a));
  EXPECT_EQ(var(5).get_object(), nullptr);
  smart_pointer<object> p(static_cast<object*>(a));
  EXPECT_TRUE(type(typeid(var_array)) == p);
  EXPECT_TRUE(type(typeid(string)) != p);
  // p holds a reference of its own and has to let go before the count is read. With held unset
  // too, only copy is left, and ref points at copy without adding to the count.
  p = nullptr;
  held.unset();
  EXPECT_EQ(a->get_ref_count(), 1);
}

TEST(var, moving_an_element_of_its_own_array_in) {
  var_array inner;
  inner.add(var("deep"));
  var_array outer;
  outer.add(var(inner));
  var v(outer);
  // The source sits inside the array that v is about to release, so its content must be moved out
  // first. v then holds the inner array, one level less than before.
  v = std::move(v.vara().get_data()[0]);
  EXPECT_EQ(v.get_type(), var::type_vara);
  EXPECT_STREQ(v.dump(), "array (0 => deep;)");
}

TEST(var, moving_hands_the_value_over_and_leaves_the_source_unset) {
  var text("moved");
  var into;
  into = std::move(text);
  EXPECT_STREQ(into.c_str(), "moved");
  EXPECT_TRUE(text.is_new());
  text = "again";  // a moved-from var takes values as any other
  EXPECT_STREQ(text.c_str(), "again");

  var over(static_cast<::int64>(3));
  // The held int 3 is replaced and the source ends up unset, just as when moving into a new var.
  over = std::move(text);  // onto a held value
  EXPECT_STREQ(over.c_str(), "again");
  EXPECT_TRUE(text.is_new());
  var built(std::move(over));
  EXPECT_STREQ(built.c_str(), "again");
  EXPECT_TRUE(over.is_new());

  // A reference target is written through, the source keeps its value.
  var target;
  var reference(&target);
  var number(2.5);
  // Moving into a reference acts like a copy: target receives 2.5, reference keeps its kind and
  // number keeps its value. Code that moves from a var therefore cannot assume that the source is
  // unset afterwards.
  reference = std::move(number);
  EXPECT_EQ(target.get_double(), 2.5);
  EXPECT_EQ(reference.get_type(), var::type_pvar);
  EXPECT_EQ(number.get_double(), 2.5);
}

}  // namespace

TEST(var, get_file_path_reads_url_then_path_properties_then_the_text) {
  struct row {
    const char* text;
    e_path kind;
    int folder;
  };
  // The var's text: kind from the URL test, normalised, folder flag from a dropped separator.
  for (const row& r : {row{"/home/a//b/", e_path_file, 1}, row{"/home/a", e_path_file, -1},
                       row{"https://host/x/", e_path_url, 1}}) {
    // The folder flag is 1 when a trailing separator was dropped and -1 when the text had none, so
    // the information survives although the separator does not.
    const var v(r.text);
    const file::path p = v.get_file_path();
    EXPECT_EQ(p.str(), file::path(string(r.text), e_path_none).str()) << r.text;
    EXPECT_EQ(p.kind(), r.kind) << r.text;
    EXPECT_EQ(p.folder_flag(), r.folder) << r.text;
  }
  // Normalising joins the doubled slash and drops the last one.
  EXPECT_EQ(var("/home/a//b/").get_file_path().str(), "/home/a/b");

  var both;
  // propset() turns the new var into a property set, which lets keys be assigned directly.
  both.propset()["path"] = "/srv/data/";
  both.propset()["url"] = "http://host/files/";
  EXPECT_EQ(both.get_file_path().kind(), e_path_url);  // "url" wins over "path"
  EXPECT_EQ(both.get_file_path().str(), file::path(string("http://host/files/"), e_path_url).str());

  var only_path;
  only_path.propset()["path"] = "/srv/data/";
  // "/srv/data/" loses its trailing slash and keeps that fact in the folder flag, so a path
  // property is normalised in the same way as plain text.
  const file::path p = only_path.get_file_path();
  EXPECT_EQ(p.str(), "/srv/data");
  EXPECT_EQ(p.kind(), e_path_file);
  EXPECT_EQ(p.folder_flag(), 1);

  // A set with neither reads as its text, as any other var.
  var other;
  other.propset()["name"] = "x";
  // The expected path is built from the set's own text form, so the test does not depend on how
  // that text looks.
  EXPECT_EQ(other.get_file_path().str(), file::path(other.get_string()).str());
}
