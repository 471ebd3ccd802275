// Expression values: a value with a text, numbers, and binary arithmetic operations that show
// themselves bracketed or computed.
#pragma once

#include "containers/ref_array.h"
#include "object_model/types.h"
#include "text/string.h"

namespace math {

class value_impl;

// A value forwards its text to its implementation (none for a bare value: no text).
class value {
public:
  value() = default;
  value(const value&) = delete;
  value& operator=(const value&) = delete;
  virtual ~value() = default;

  virtual void set_text(const char* text);
  virtual void get_text(string& text, bool evaluate) const;

protected:
  value_impl* m_pimpl = nullptr;
};

// Holds a plain text; the flag does not matter.
class value_impl : virtual public value {
public:
  value_impl() = default;
  ~value_impl() override = default;

  void set_text(const char* text) override;
  void get_text(string& text, bool evaluate) const override;

  string m_text;
};

// A value whose text is a number.
class number : virtual public value_impl {
public:
  number();
  ~number() override;
};

// Two operands (not owned) under "+", "-", "*" or "/" (codes 0-3).
class binary_operation : virtual public value {
public:
  enum : int32 { add = 0, subtract = 1, multiply = 2, divide = 3 };

  binary_operation();
  binary_operation(int32 code, value* left, value* right);
  ~binary_operation() override;

  // Always throws the text "not implemented" (a const char*).
  void set_text(const char* text) override;
  // Unevaluated: "(left op right)", empty for an unknown code. Evaluated: the operands' texts
  // (computed first) read as numbers and combined; the result in the general form of a double.
  void get_text(string& text, bool evaluate) const override;

  int32 m_code = 0;
  value* m_left = nullptr;
  value* m_right = nullptr;
};

using number_array = ref_array<number>;

// The reader of expression texts is not implemented: throws not_implemented.
void parse_expression(quelm::application* app, const char* text);

}  // namespace math
