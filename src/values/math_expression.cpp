// Expression values: text forwarding, numbers and bracketed or computed binary operations.
#include "values/math_expression.h"

#include <cstdlib>
#include <memory>

#include "object_model/exception/exception.h"
#include "text/parse/msvc_runtime.h"
#include "text/string_format.h"

namespace math {

void value::set_text(const char* text) {
  // A bare value has no implementation to hold the text, so the text is dropped here and get_text
  // gives an empty one.
  if (m_pimpl != nullptr) m_pimpl->set_text(text);
}

void value::get_text(string& text, bool evaluate) const {
  if (m_pimpl != nullptr)
    m_pimpl->get_text(text, evaluate);
  else
    text = "";
}

void value_impl::set_text(const char* text) { m_text = text == nullptr ? "" : text; }

void value_impl::get_text(string& text, bool) const { text = m_text; }

number::number() { m_pimpl = new value_impl(); }

number::~number() {
  delete m_pimpl;
  m_pimpl = nullptr;
}

binary_operation::binary_operation() { m_pimpl = new value_impl(); }

// The default constructor finishes first, so m_pimpl is set before the operands are stored. The
// destructor frees only m_pimpl, so the caller must keep both operands alive while this operation
// may still be read.
binary_operation::binary_operation(int32 code, value* left, value* right) : binary_operation() {
  m_code = code;
  m_left = left;
  m_right = right;
}

binary_operation::~binary_operation() {
  delete m_pimpl;
  m_pimpl = nullptr;
}

void binary_operation::set_text(const char*) { throw "not implemented"; }

void binary_operation::get_text(string& text, bool evaluate) const {
  string left;
  string right;
  // A null operand leaves its string empty: with only a right operand "3" and code 0 the
  // unevaluated text is "( + 3)".
  if (m_left != nullptr) m_left->get_text(left, evaluate);
  if (m_right != nullptr) m_right->get_text(right, evaluate);
  if (!evaluate) {
    static const char* const middles[] = {" + ", " - ", " * ", " / "};
    // The code indexes middles below, so it must be checked before the table is read.
    if (m_code < 0 || m_code > 3) {
      text = "";
      return;
    }
    string out("(");
    out += left;
    out += middles[m_code];
    out += right;
    out += ")";
    text = out;
    return;
  }
  // Nested operations hand their results up as text of six significant digits: 1 / 3 arrives here
  // as 0.333333, and multiplying it by 3 gives 0.999999.
  const double a = msvc::atof(left.c_str());
  const double b = msvc::atof(right.c_str());
  double result = 0.0;
  switch (m_code) {
    case add: result = a + b; break;
    case subtract: result = a - b; break;
    case multiply: result = a * b; break;
    case divide: result = a / b; break;
    // An unknown code keeps the result 0, so evaluation shows "0" where the unevaluated form is
    // empty.
    default: break;
  }
  // A double conversion: an integer one would misread the double.
  text = format("%g", result);
}

void parse_expression(quelm::application* app, const char* /*text*/) {
  std::unique_ptr<number> holder(new number());
  throw not_implemented(app, "the reader of math expressions");
}

}  // namespace math
