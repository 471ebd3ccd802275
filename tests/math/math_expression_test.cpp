// Tests of the expression values: texts, brackets and computed results.
#include <gtest/gtest.h>

#include "object_model/exception/exception.h"
#include "values/math_expression.h"

namespace {
// The caller owns the returned number and must delete it.
math::number* make_number(const char* text) {
  auto* n = new math::number();
  n->set_text(text);
  return n;
}
// With evaluate false this is the formula as written, with true the computed result. The
// std::string return value copies the characters before the local string is destroyed.
std::string text_of(const math::value& v, bool evaluate) {
  string s;
  v.get_text(s, evaluate);
  return s.c_str();
}
}  // namespace

// Operator codes 0 to 3 stand for +, -, * and /. Code 4 is none of these: its written form is
// empty, yet evaluating it gives "0.0" instead of an exception.
TEST(math_expression, brackets_each_level_unevaluated) {
  math::number_array numbers;
  for (const char* t : {"2", "3", "1", "4"}) numbers.add(make_number(t));
  math::binary_operation sum(math::binary_operation::add, numbers[0], numbers[1]);
  EXPECT_EQ(text_of(sum, false), "(2 + 3)");
  math::binary_operation inner(0, numbers[2], numbers[0]);
  math::binary_operation outer(1, &inner, numbers[3]);
  EXPECT_EQ(text_of(outer, false), "((1 + 2) - 4)");
  math::binary_operation bad(4, numbers[0], numbers[1]);
  EXPECT_EQ(text_of(bad, false), "");
  EXPECT_EQ(text_of(bad, true), "0.0");
  // numbers[0] is an operand of three operations, so the numbers are freed here exactly once and
  // not through the operations.
  for (int i = 0; i < numbers.get_size(); ++i) delete numbers[i];
}

TEST(math_expression, evaluates_nested_operations_as_doubles) {
  math::number one, two, half, junk, zero;
  one.set_text("1");
  two.set_text("  2.5e0xyz");  // leading space skipped, longest number prefix read
  half.set_text("0.5");
  junk.set_text("abc");
  zero.set_text("0");
  math::binary_operation sum(0, &one, &two);       // 3.5
  math::binary_operation product(2, &sum, &half);  // 1.75
  EXPECT_EQ(text_of(product, true), "1.75");
  // The written form keeps the raw text, with both leading spaces and the unread "xyz".
  EXPECT_EQ(text_of(product, false), "((1 +   2.5e0xyz) * 0.5)");
  // Text without a number prefix counts as 0, hence 0 - 2.5.
  math::binary_operation difference(1, &junk, &two);
  EXPECT_EQ(text_of(difference, true), "-2.5");
  // Division by zero follows floating-point rules and yields infinity.
  math::binary_operation quotient(3, &two, &zero);
  EXPECT_EQ(text_of(quotient, true), "inf");
}

TEST(math_expression, texts_and_failures) {
  math::number n;
  n.set_text(nullptr);
  EXPECT_EQ(text_of(n, false), "");
  n.set_text("42");
  EXPECT_EQ(text_of(n, true), "42");
  math::binary_operation op;
  EXPECT_THROW(op.set_text("1+2"), const char*);
  EXPECT_THROW(math::parse_expression(nullptr, "1+2"), not_implemented);
}
