// var arithmetic: the four operators between vars and with plain numbers, and increment.
#include <cstring>

#include "object_model/exception/exception.h"
#include "text/parse/msvc_runtime.h"
#include "values/var.h"
#include "values/var_array.h"

namespace {

// Carries out var arithmetic with one op tag passed down to shared helpers. Two vars go to
// combine, which lets the kinds of both decide between list handling, numbers and joined text. A
// plain double, 64-bit signed, or 32-bit number goes to mixed, which converts the var to the
// number's own type, while a ::uint64 goes to with_uint64, which treats sums and differences apart
// from products and quotients. Numeric results come from integer_op or float_op, and x_left keeps
// the operand order when the plain number stands on the left. Compound assignments reuse the
// binary operators, whereas increment changes the value in place.
enum class op { add, sub, mul, div };

[[noreturn]] void division_by_zero() { throw simple_exception(get_thread_app(), "division by zero"); }

// Integer arithmetic wraps around (two's complement); the one overflowing division
// (minimum / -1) wraps as well instead of trapping.
template <class T>
T integer_op(T a, T b, op o) {
  using U = std::make_unsigned_t<T>;
  // Signed overflow is undefined in C++, so the sums run in the unsigned type and are cast back:
  // for int, 2147483647 + 1 becomes 2147483648 unsigned and returns as -2147483648.
  switch (o) {
    case op::add:
      return static_cast<T>(static_cast<U>(a) + static_cast<U>(b));
    case op::sub:
      return static_cast<T>(static_cast<U>(a) - static_cast<U>(b));
    case op::mul:
      return static_cast<T>(static_cast<U>(a) * static_cast<U>(b));
    case op::div:
      // Integer division by zero is undefined, so it must be caught before the division below;
      // callers rely on this check and pass the divisor as b.
      if (b == 0) division_by_zero();
      if constexpr (std::is_signed_v<T>) {
        // Negating in the unsigned type avoids the one quotient that does not fit: -2147483648 /
        // -1 yields -2147483648 again, while 7 / -1 yields -7 as usual.
        if (b == -1) return static_cast<T>(U(0) - static_cast<U>(a));
      }
      return a / b;
  }
  return 0;
}

// Unlike integer_op, there is no check for a zero divisor: IEEE division gives an infinity or NaN
// instead of an exception.
template <class T>
T float_op(T a, T b, op o) {
  switch (o) {
    case op::add:
      return a + b;
    case op::sub:
      return a - b;
    case op::mul:
      return a * b;
    case op::div:
      return a / b;
  }
  return 0;
}

// Looks at the var's own type tag, so combine passes it operands already taken through
// referenced().
bool is_wide(const var& v) { return v.get_type() == var::type_int64 || v.get_type() == var::type_uint64; }

// The first matching branch decides, so the order of the tests is part of the behaviour: array
// kinds come before numbers, and real before integer before natural.
var combine(const var& a0, const var& b0, op o) {
  const var& a = a0.referenced();
  const var& b = b0.referenced();
  const auto ta = a.get_type();
  const auto tb = b.get_type();
  // Stays default-constructed for pairs that have no result, such as the product of two int
  // arrays.
  var r;
  const bool b_is_array = b.is_array();
  if (ta == var::type_inta) {
    const numeric_array<int>& x = const_cast<var&>(a).inta();
    if (tb == var::type_inta) {
      const numeric_array<int>& y = const_cast<var&>(b).inta();
      if (o == op::add) {
        r = x + y;
      } else if (o == op::sub) {
        r = x - y;
      } else if (o == op::div) {
        // Division of two int arrays keeps the elements of x that also occur in y, in x's order.
        // The break stops duplicates in y from adding an element twice, but duplicates in x stay:
        // {1, 2, 2, 3} / {2, 2, 4} gives {2, 2}.
        numeric_array<int> both;
        for (int i = 0; i < x.get_size(); ++i)
          for (int k = 0; k < y.get_size(); ++k)
            if (x.get_data()[i] == y.get_data()[k]) {
              both.add(x.get_data()[i]);
              break;
            }
        r = both;
      }
      return r;
    }
    // Working on a copy leaves the left operand's array unchanged.
    numeric_array<int> c(x);
    const int n = b.int32();
    // A product appends just as a sum does and scales nothing: {1, 2} * 3 gives {1, 2, 3}.
    if (o == op::add || o == op::mul) {
      c.add(n);
    } else if (o == op::sub) {
      // Running backwards matters because a removal shifts the later elements down; a forward loop
      // would skip the second 5 in {5, 5, 1} - 5.
      for (int i = c.get_size() - 1; i >= 0; --i)
        if (c.get_data()[i] == n) c.remove_at(i);
    } else {
      // Checked ahead of the loop so that an empty array divided by zero throws too.
      if (n == 0) division_by_zero();
      for (int i = 0; i < c.get_size(); ++i) c.get_data()[i] = integer_op(c.get_data()[i], n, op::div);
    }
    r = c;
    return r;
  }
  if (ta == var::type_stra) {
    const string_array<>& x = const_cast<var&>(a).stra();
    if (tb == var::type_stra) {
      const string_array<>& y = const_cast<var&>(b).stra();
      if (o == op::add) r = x + y;
      if (o == op::sub) r = x - y;
      return r;
    }
    string_array<> c(x);
    if (o == op::add || o == op::mul) {
      // Whatever kind b has here, its whole text becomes a single new element.
      c.add(b.get_string());
    } else if (o == op::sub && b_is_array) {
      // An array on the right is taken apart, and the text of each of its elements is removed in
      // turn.
      for (int i = 0; i < b.get_count(); ++i) c.remove(b.at(i).get_string());
    } else {
      // Division also lands here, even with an array on the right, and then removes b's text as
      // one value.
      c.remove(b.get_string());
    }
    r = c;
    return r;
  }
  // Comes before the var_array branch, so a var array on the left is added as one text.
  // Differences and quotients go on to the tests below.
  if (tb == var::type_stra && (o == op::add || o == op::mul)) {
    string_array<> c(const_cast<var&>(b).stra());
    c.add(a.get_string());
    r = c;
    return r;
  }
  if (ta == var::type_vara) {
    const var_array& x = const_cast<var&>(a).vara();
    if (tb == var::type_vara) {
      const var_array& y = const_cast<var&>(b).vara();
      if (o == op::add) r = x + y;
      if (o == op::sub) r = x - y;
      return r;
    }
    // As b is a var, it is added as one element, even if it holds another kind of array; the
    // difference removes every element equal to it. Division acts as the difference does.
    if (o == op::add || o == op::mul)
      r = x + b;
    else
      r = x - b;
    return r;
  }
  if (tb == var::type_vara) {
    if (o == op::add) {
      // Adding a first keeps the operand order: 1 + {2, 3} gives {1, 2, 3}.
      var_array c;
      c.add(a);
      c.append(const_cast<var&>(b).vara());
      r = c;
    }
    // A product returns the untouched r here, while a difference or quotient falls through to the
    // numeric tests.
    if (o == op::add || o == op::mul) return r;
  }
  // A sum is numeric only if both operands pass the same test, otherwise it ends as joined text.
  // The other operators need just one operand to pass, and the other is converted.
  const bool both = o == op::add;
  const bool real_a = a.is_real();
  const bool real_b = b.is_real();
  if (both ? (real_a && real_b) : (real_a || real_b)) {
    r = float_op(a.get_double(), b.get_double(), o);
    return r;
  }
  const bool int_a = a.is_integer();
  const bool int_b = b.is_integer();
  if (both ? (int_a && int_b) : (int_a || int_b)) {
    // A 64-bit operand keeps the sum, difference, product or quotient in 64 bits.
    if (is_wide(a) || is_wide(b))
      r = integer_op(a.int64(), b.int64(), o);
    else
      r = integer_op(a.int32(), b.int32(), o);
    return r;
  }
  // Reached when the integer test has failed; the work is done unsigned, so a difference below
  // zero wraps: 3 - 5 in 32 bits gives 4294967294.
  const bool nat_a = a.is_natural();
  const bool nat_b = b.is_natural();
  if (both ? (nat_a && nat_b) : (nat_a || nat_b)) {
    if (is_wide(a) || is_wide(b))
      r = integer_op(static_cast<::uint64>(a.int64()), static_cast<::uint64>(b.int64()), o);
    else
      r = integer_op(a.uint32(), b.uint32(), o);
    return r;
  }
  if (o == op::add) {
    r = a.get_string() + b.get_string();
    return r;
  }
  // Not numbers: the numbers the texts begin with (the product as well).
  r = integer_op(msvc::atoi(a.get_string()), msvc::atoi(b.get_string()), o);
  return r;
}

// The ::uint64 operand in a product or quotient goes by the var's kind; x_left tells the order.
var combine_uint64(const var& v0, ::uint64 x, op o, bool x_left) {
  const var& v = v0.referenced();
  var r;
  switch (v.get_type()) {
    case var::type_string: {
      const double d = v.get_double();
      r = x_left ? float_op(static_cast<double>(x), d, o) : float_op(d, static_cast<double>(x), o);
      return r;
    }
    case var::type_int32: {
      // Only the low 32 bits of x count: 10 / 4294967298 divides by 2 and gives 5, and a divisor
      // of 4294967296 becomes 0 and throws.
      const ::int32 lo = static_cast<::int32>(static_cast<::uint32>(x));
      r = x_left ? integer_op(lo, v.int32(), o) : integer_op(v.int32(), lo, o);
      return r;
    }
    case var::type_uint32: {
      const ::uint32 lo = static_cast<::uint32>(x);
      r = x_left ? integer_op(lo, v.uint32(), o) : integer_op(v.uint32(), lo, o);
      return r;
    }
    // The division is signed here, so an x above 9223372036854775807 takes part as a negative
    // number.
    case var::type_int64:
      r = x_left ? integer_op(static_cast<::int64>(x), v.int64(), o) : integer_op(v.int64(), static_cast<::int64>(x), o);
      return r;
    case var::type_uint64: {
      const ::uint64 u = static_cast<::uint64>(v.int64());
      r = x_left ? integer_op(x, u, o) : integer_op(u, x, o);
      return r;
    }
    case var::type_float: {
      // The conversion to float rounds large values: 16777217 becomes 16777216.
      const float f = v.get_float();
      r = x_left ? float_op(static_cast<float>(x), f, o) : float_op(f, static_cast<float>(x), o);
      return r;
    }
    case var::type_double: {
      const double d = v.get_double();
      r = x_left ? float_op(static_cast<double>(x), d, o) : float_op(d, static_cast<double>(x), o);
      return r;
    }
    // Null counts as zero when it is the divisor; otherwise the result is null as well.
    case var::type_null:
      if (x_left && o == op::div) division_by_zero();
      r.set_type(var::type_null, false);
      return r;
    default:
      // The remaining kinds act as zero, so dividing by one throws. The zero returned is an int
      // with x on the left and a double with x on the right.
      if (x_left && o == op::div) division_by_zero();
      if (x_left)
        r = 0;
      else
        r = 0.0;
      return r;
  }
}

// Sums and differences with a ::uint64 stay in 64 bits: x with the var's 64-bit integer.
var add_sub_uint64(const var& v, ::uint64 x, op o, bool x_left) {
  const ::uint64 u = static_cast<::uint64>(v.int64());
  var r;
  // The order does not matter for a sum, which stays unsigned. A difference is taken as signed, so
  // 3 - 5 gives -2 rather than a huge unsigned number.
  if (o == op::add)
    r = integer_op(x, u, o);
  else
    r = x_left ? integer_op(static_cast<::int64>(x), static_cast<::int64>(u), o) : integer_op(static_cast<::int64>(u), static_cast<::int64>(x), o);
  return r;
}

var with_uint64(const var& v, ::uint64 x, op o, bool x_left) {
  // Only products and quotients reach combine_uint64, so the var's kind shapes their result but
  // not that of a sum or difference.
  return o == op::add || o == op::sub ? add_sub_uint64(v, x, o, x_left) : combine_uint64(v, x, o, x_left);
}

// A plain number with a var: the number's own class, the var converted to it.
template <class N>
var mixed(const var& v, N x, op o, bool x_left) {
  // The plain number's type sets the type of the result, whatever the var holds: a var of 2.5
  // times the int 2 is computed in whole numbers, whereas two vars would go through combine's real
  // test.
  N y;
  if constexpr (std::is_same_v<N, double>)
    y = v.get_double();
  else if constexpr (std::is_same_v<N, ::int64>)
    y = v.int64();
  else if constexpr (std::is_same_v<N, ::uint32>)
    y = v.uint32();
  else
    y = v.int32();
  N r;
  if constexpr (std::is_floating_point_v<N>)
    r = x_left ? float_op(x, y, o) : float_op(y, x, o);
  else
    r = x_left ? integer_op(x, y, o) : integer_op(y, x, o);
  return var(r);
}

}  // namespace

var operator+(const var& a, const var& b) { return combine(a, b, op::add); }
var operator-(const var& a, const var& b) { return combine(a, b, op::sub); }
var operator*(const var& a, const var& b) { return combine(a, b, op::mul); }
var operator/(const var& a, const var& b) { return combine(a, b, op::div); }

// The right side is computed in full before the assignment, so v += v reads both operands
// unchanged.
var& var::operator+=(const var& b) { return *this = *this + b; }
var& var::operator-=(const var& b) { return *this = *this - b; }
var& var::operator*=(const var& b) { return *this = *this * b; }
var& var::operator/=(const var& b) { return *this = *this / b; }

// Member operators have the var on the left and pass false; the free functions pass true, so that
// 10.0 - v is not computed as v - 10.0.
var var::operator+(double x) const { return mixed(*this, x, op::add, false); }
var var::operator-(double x) const { return mixed(*this, x, op::sub, false); }
var var::operator*(double x) const { return mixed(*this, x, op::mul, false); }
var var::operator/(double x) const { return mixed(*this, x, op::div, false); }
var operator+(double x, const var& v) { return mixed(v, x, op::add, true); }
var operator-(double x, const var& v) { return mixed(v, x, op::sub, true); }
var operator*(double x, const var& v) { return mixed(v, x, op::mul, true); }
var operator/(double x, const var& v) { return mixed(v, x, op::div, true); }
var var::operator+(::int64 x) const { return mixed(*this, x, op::add, false); }
var var::operator-(::int64 x) const { return mixed(*this, x, op::sub, false); }
var var::operator*(::int64 x) const { return mixed(*this, x, op::mul, false); }
var var::operator/(::int64 x) const { return mixed(*this, x, op::div, false); }
var operator+(::int64 x, const var& v) { return mixed(v, x, op::add, true); }
var operator-(::int64 x, const var& v) { return mixed(v, x, op::sub, true); }
var operator*(::int64 x, const var& v) { return mixed(v, x, op::mul, true); }
var operator/(::int64 x, const var& v) { return mixed(v, x, op::div, true); }
var var::operator+(::uint32 x) const { return mixed(*this, x, op::add, false); }
var var::operator-(::uint32 x) const { return mixed(*this, x, op::sub, false); }
var var::operator*(::uint32 x) const { return mixed(*this, x, op::mul, false); }
var var::operator/(::uint32 x) const { return mixed(*this, x, op::div, false); }
var operator+(::uint32 x, const var& v) { return mixed(v, x, op::add, true); }
var operator-(::uint32 x, const var& v) { return mixed(v, x, op::sub, true); }
var operator*(::uint32 x, const var& v) { return mixed(v, x, op::mul, true); }
var operator/(::uint32 x, const var& v) { return mixed(v, x, op::div, true); }
var var::operator+(int x) const { return mixed(*this, x, op::add, false); }
var var::operator-(int x) const { return mixed(*this, x, op::sub, false); }
var var::operator*(int x) const { return mixed(*this, x, op::mul, false); }
var var::operator/(int x) const { return mixed(*this, x, op::div, false); }
var operator+(int x, const var& v) { return mixed(v, x, op::add, true); }
var operator-(int x, const var& v) { return mixed(v, x, op::sub, true); }
var operator*(int x, const var& v) { return mixed(v, x, op::mul, true); }
var operator/(int x, const var& v) { return mixed(v, x, op::div, true); }

var var::operator+(::uint64 x) const { return with_uint64(*this, x, op::add, false); }
var var::operator-(::uint64 x) const { return with_uint64(*this, x, op::sub, false); }
var var::operator*(::uint64 x) const { return with_uint64(*this, x, op::mul, false); }
var var::operator/(::uint64 x) const { return with_uint64(*this, x, op::div, false); }
var operator+(::uint64 x, const var& v) { return with_uint64(v, x, op::add, true); }
var operator-(::uint64 x, const var& v) { return with_uint64(v, x, op::sub, true); }
var operator*(::uint64 x, const var& v) { return with_uint64(v, x, op::mul, true); }
var operator/(::uint64 x, const var& v) { return with_uint64(v, x, op::div, true); }

// Changes the var that referenced() yields but returns this one, so calls can be chained on the
// original.
var& var::operator++() {
  var& v = referenced();
  switch (v.m_etype) {
    case type_int32:
      // Goes through integer_op because a plain ++ on the signed maximum would be undefined; the
      // unsigned cases wrap by themselves.
      v.value().i32 = integer_op(v.value().i32, 1, op::add);
      break;
    case type_uint32:
      ++v.value().u32;
      break;
    // 64-bit integers count on in 64 bits.
    case type_int64:
      // The type is spelled out because the literal 1 is an int and would conflict with the 64-bit
      // operand in template deduction.
      v.value().i64 = integer_op<::int64>(v.value().i64, 1, op::add);
      break;
    case type_uint64:
      ++v.value().u64;
      break;
    case type_double:
      v.value().d += 1.0;
      break;
    case type_string:
      // The string var turns into an int: "41" becomes 42.
      v = integer_op(msvc::atoi(v.text()), 1, op::add);
      break;
    case type_bool:
      // A bool counts as 0 or 1 and turns into an int, so true becomes 2 and false becomes 1.
      v = v.value().b ? 2 : 1;
      break;
    default:
      // Null, for one, starts counting here: whatever was held is replaced by the int 1.
      v = 1;
      break;
  }
  return *this;
}
