// Script values, bindings and their operators.
#include "script/script_var.h"

#include <charconv>
#include <climits>
#include <string_view>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "object_model/exception/debug_print.h"
#include "object_model/memory/allocation.h"
#include "platform/debug/debug.h"
#include "script/script_scanner.h"
#include "text/parse/msvc_runtime.h"
#include "text/parse/number_text.h"
#include "text/parse/number_parse.h"

// Converts script values between numbers, texts and truth values, applies the interpreter's
// operators to them, and copies, prints and reference-counts them. Flag bits hold a value's kind
// and decide which of text, int_value and double_value counts; the operators are built on the
// conversions. A new value starts with no references: a script_binding adds one and gives it back
// through release, which deletes at zero. A value joins the registry current on its thread when
// constructed and unlinks itself in its destructor. Walks over members are bounded by depth,
// member, size or line limits, because members can form rings.
int32 script_text_to_int(const char* text, int base) {
  bool overflow = false;
  const int64 value = msvc::strtoi64(text, nullptr, base, overflow);
  // Clamped in 64 bits before the cast, so 3000000000 gives 2147483647 instead of turning
  // negative.
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32>(value);
}

string script_number_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  // Catches negative zero too, since -0.0 == 0, so no "-0" is ever written.
  if (value == 0) return "0";
  // The shortest digits that read back as the same double, then the language's placement of the
  // decimal point: plain up to 21 integer digits and down to 1e-6, exponent form beyond.
  char buffer[64];
  // Scientific form gives the digits and the exponent separately: 1500 comes as "1.5e+03", from
  // which the loop below keeps "15".
  const auto done = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string form(buffer, done.ptr);
  const std::size_t e = form.find('e');
  std::string digits;
  bool negative = false;
  for (std::size_t i = 0; i < e; ++i) {
    if (form[i] == '-') negative = true;
    if (form[i] >= '0' && form[i] <= '9') digits += form[i];
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // n is where the decimal point falls, counted from the first digit, and k is the number of
  // digits. 1500 has exponent 3, so n is 4 and k is 2.
  const int n = std::atoi(form.c_str() + e + 1) + 1;
  const int k = static_cast<int>(digits.size());
  std::string out = negative ? "-" : "";
  // A whole number: zeros fill the gap up to the point, so 1500 is "15" plus n - k = 2 zeros.
  if (k <= n && n <= 21) {
    out += digits + std::string(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    // The point falls inside the digits: 3.5 has digits "35" and n = 1, which gives "3" and "5"
    // around the point.
    out += digits.substr(0, static_cast<std::size_t>(n)) + "." + digits.substr(static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    // Below 1, -n zeros follow the point: 0.05 has digit "5" and n = -1, so one zero goes before
    // it.
    out += "0." + std::string(static_cast<std::size_t>(-n), '0') + digits;
  } else {
    out += digits.substr(0, 1);
    if (k > 1) out += "." + digits.substr(1);
    out += n - 1 < 0 ? "e-" : "e+";
    // The exponent shown is n - 1, with its sign already written above: 1e21 has n = 22 and gives
    // "1e+21", 1e-7 has n = -6 and gives "1e-7".
    out += std::to_string(n - 1 < 0 ? 1 - n : n - 1);
  }
  return string(out);
}

double script_text_to_number(const string& text) {
  const char* at = text.c_str();
  const char* end = at + text.get_length();
  while (at < end && is_space(*at)) ++at;
  while (end > at && is_space(end[-1])) --end;
  // Empty text and text of white space alone count as 0, not NaN.
  if (at == end) return 0;
  // 0x, 0o and 0b for hexadecimal, octal and binary digits, without a sign.
  const int radix = end - at > 2 && at[0] == '0' ? (at[1] == 'x' || at[1] == 'X' ? 16 : at[1] == 'o' || at[1] == 'O' ? 8 : at[1] == 'b' || at[1] == 'B' ? 2 : 0) : 0;
  // A bare "0x" is too short to get a radix; it goes on to the decimal reading, which stops at the
  // x and gives NaN.
  if (radix != 0) {
    double value = 0;
    for (const char* p = at + 2; p < end; ++p) {
      const int digit = str::hex_digit_value(*p);
      // One digit outside the radix spoils the whole text: "0b102" is NaN because 2 is not below
      // 2.
      if (digit < 0 || digit >= radix) return std::nan("");
      // Accumulated in a double, so long digit strings lose precision instead of overflowing.
      // "0x1F" gives 1 * 16 + 15 = 31.
      value = value * radix + digit;
    }
    return value;
  }
  bool negative = false;
  // The sign is taken off by hand because from_chars accepts no leading plus. A second sign, as in
  // "--5", then fails the digit check below.
  if (*at == '+' || *at == '-') negative = *at++ == '-';
  const std::string_view rest(at, static_cast<std::size_t>(end - at));
  if (rest == "Infinity") return negative ? -HUGE_VAL : HUGE_VAL;
  // from_chars would also take "inf" and "nan", which are no numbers here.
  if (rest.empty() || !(is_digit(rest[0]) || (rest[0] == '.' && rest.size() > 1 && is_digit(rest[1])))) return std::nan("");
  double value = 0;
  const auto read = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  // Everything up to the end must belong to the number, so "12px" is NaN and not 12. A signed
  // "-0x10" ends here as well, stopping at the x.
  if (read.ptr != rest.data() + rest.size()) return std::nan("");
  // A value past the double range still reads as a number (infinite or zero).
  if (read.ec == std::errc::result_out_of_range) value = msvc::atof(std::string(rest).c_str());
  return negative ? -value : value;
}

namespace {

// Keeps the low 32 bits by going through unsigned types: 4294967295 becomes -1 and 2147483648
// becomes -2147483648.
int32 wrap(int64 value) { return static_cast<int32>(static_cast<uint32>(static_cast<uint64>(value))); }

}  // namespace

// Values and bindings live on the framework heap: a call makes and drops a dozen of them, which
// its per-thread lists serve faster than the system heap.
namespace {

// Throws instead of returning null, because a new expression goes straight on to construct in the
// block it gets from an ordinary operator new.
void* framework_block(std::size_t size) {
  void* block = memory_alloc(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

void* script_var::operator new(std::size_t size) { return framework_block(size); }
// Must stay paired with memory_alloc in framework_block; the same holds for script_binding below.
void script_var::operator delete(void* block) noexcept { memory_free(block); }
void* script_binding::operator new(std::size_t size) { return framework_block(size); }
void script_binding::operator delete(void* block) noexcept { memory_free(block); }

// Links the value at the head of the current registry's list, in constant time. Without a current
// registry m_registry stays null and the destructor skips the unlinking.
void script_var::enlist() {
  m_registry = script_var_registry::current();
  if (m_registry == nullptr) return;
  m_registry_next = m_registry->head;
  if (m_registry_next != nullptr) m_registry_next->m_registry_prev = this;
  m_registry->head = this;
}

script_var::script_var(int32 value) : int_value(value), flags(KIND_INTEGER) { enlist(); }
script_var::script_var(double value) : flags(KIND_DOUBLE), double_value(value) { enlist(); }
script_var::script_var(const string& value) : text(value), flags(KIND_STRING) { enlist(); }

// Reads the text according to kind. Integer is tested before double, and any other kind keeps the
// text as it is; kind 0 makes an undefined value.
script_var::script_var(const string& value, int32 kind) : flags(kind) {
  enlist();
  if ((kind & KIND_INTEGER) != 0) {
    int_value = script_text_to_int(value.c_str());
  } else if ((kind & KIND_DOUBLE) != 0) {
    double_value = msvc::atof(value.c_str());
  } else {
    text = value;
  }
}

// Members and the environment are let go before the value leaves its list. The unlinking uses the
// registry joined at construction, not the current one, so that registry must still exist unless
// it has let go of the value.
script_var::~script_var() {
  clear_children();
  set_env(nullptr);
  if (m_registry == nullptr) return;
  // No previous value means this one is the head, so the registry itself has to move on to the
  // next.
  if (m_registry_prev != nullptr) {
    m_registry_prev->m_registry_next = m_registry_next;
  } else {
    m_registry->head = m_registry_next;
  }
  if (m_registry_next != nullptr) m_registry_next->m_registry_prev = m_registry_prev;
}

void script_var::set_int(int32 value) {
  // Clears every kind bit and the boolean mark but keeps KIND_NATIVE, which lies outside
  // KIND_MASK. Child bindings and env are not touched by the setters for integers, doubles and
  // texts.
  flags = (flags & ~(KIND_MASK | KIND_BOOLEAN)) | KIND_INTEGER;
  int_value = value;
  double_value = 0;
  text = string();
}

void script_var::set_double(double value) {
  flags = (flags & ~(KIND_MASK | KIND_BOOLEAN)) | KIND_DOUBLE;
  int_value = 0;
  double_value = value;
  text = string();
}

void script_var::set_text(const string& value) {
  flags = (flags & ~(KIND_MASK | KIND_BOOLEAN)) | KIND_STRING;
  int_value = 0;
  double_value = 0;
  text = value;
}

void script_var::set_undefined() {
  flags &= ~(KIND_MASK | KIND_BOOLEAN);
  int_value = 0;
  double_value = 0;
  text = string();
  clear_children();
  // -1 makes every child count as a parameter again, as in a freshly made value.
  parameter_count = -1;
  set_env(nullptr);
}

void script_var::make_array() {
  // Empties the value first, so that old members do not turn up among the new array's children.
  set_undefined();
  flags |= KIND_ARRAY;
}

// Stores the two pointers only: flags is left alone, and user_data is not freed by the destructor.
void script_var::set_native(script_native_callback callback, void* user_data) {
  native_callback = callback;
  native_user_data = user_data;
}

// Gives back one reference. A value that was never bound has a count of 0 and must be deleted
// directly: releasing it would take the count to -1 and free nothing.
void script_var::release() {
  if (refs <= 0) debug_print("OMFG, we have unreffed too far!\n");
  if (--refs != 0) return;
  // Values freed while another is being freed wait in a list, so a deep chain of members is freed
  // without one stack frame per level.
  thread_local std::vector<script_var*> pending;
  thread_local bool freeing = false;
  // Reached when a destructor further up this thread's stack drops its members. The value is only
  // queued, and the outermost release deletes it.
  if (freeing) {
    pending.push_back(this);
    return;
  }
  freeing = true;
  // The object is gone after this line, so the rest of the method uses only the thread's own list
  // and flag.
  delete this;
  // Each delete may queue more values, so the loop runs until the list is empty. For a chain A, B,
  // C, deleting A queues B and deleting B queues C.
  while (!pending.empty()) {
    script_var* next = pending.back();
    pending.pop_back();
    delete next;
  }
  freeing = false;
}


// The result lives in the scope as a child under the reserved name, so rebinding the slot takes a
// reference to the new result and drops the old one.
void script_var::set_return_value(script_var* value) { find_or_add_child(script_return_name())->rebind(value); }

script_var* script_var::return_value() { return value_of(find_or_add_child(script_return_name())); }

// Returns a pointer the scope still owns. A parameter that was not passed is added as an undefined
// value and stays in the scope as a child.
script_var* script_var::parameter(const char* name) {
  if (script_binding* found = find_child(name)) return found->value;
  return value_of(add_child(string(name), new script_var(string(), 0)));
}

const string& script_return_name() {
  static const string name("return");
  return name;
}

const string& script_this_name() {
  static const string name("this");
  return name;
}

const string& script_prototype_name() {
  static const string name("prototype");
  return name;
}

script_var* script_var::value_of(script_binding* binding) { return binding->value; }

// Saturates where as_int32 wraps: 4294967297 gives 2147483647 here and 1 there. Texts are not
// read; they give 0, as does null.
int32 script_var::as_int() const {
  if (is_integer()) return int_value;
  if (is_double() && !is_null()) {
    // NaN reads as 0 and values past the 32-bit range saturate, as conversions never fail.
    if (std::isnan(double_value)) return 0;
    // Tested before the cast, because converting a double outside the target's range is undefined
    // behaviour in C++.
    if (double_value >= 2147483647.0) return INT32_MAX;
    if (double_value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32>(double_value);
  }
  return 0;
}

// Like as_int, gives 0 for a text; as_number is the one that reads texts.
double script_var::as_double() const {
  if (is_double()) return double_value;
  if (is_integer()) return int_value;
  return 0;
}

// Booleans are stored as integers, so true gives 1 and false 0 without a case of their own.
double script_var::as_number() const {
  if (is_integer()) return int_value;
  if (is_double()) return double_value;
  if (is_null()) return 0;
  if (is_string()) return script_text_to_number(text);
  // undefined, and objects, arrays and functions (whose text form is no number).
  return std::nan("");
}

int32 script_var::as_int32() const {
  if (is_integer()) return int_value;
  const double value = as_number();
  // NaN and the infinities have no remainder to take and count as 0.
  if (!std::isfinite(value)) return 0;
  // Modulo 2^32, as the bit operators of the language take their operands.
  const double wrapped = std::fmod(std::trunc(value), 4294967296.0);
  // The remainder lies strictly between -2^32 and 2^32, so the cast to int64 is exact. 3000000000
  // wraps to -1294967296.
  return wrap(static_cast<int64>(wrapped));
}

bool script_var::as_bool() const {
  if (is_integer()) return int_value != 0;
  if (is_double()) return !is_null() && double_value != 0 && !std::isnan(double_value);
  // Only emptiness counts, so the text "0" is true although the number 0 is false.
  if (is_string()) return text.has_char();
  return (flags & (KIND_OBJECT | KIND_ARRAY | KIND_FUNCTION)) != 0;
}

void script_var::set_bool(bool value) {
  set_int(value ? 1 : 0);
  // Set after set_int, which clears the mark.
  flags |= KIND_BOOLEAN;
}

// The result has no references yet; the caller binds or deletes it.
script_var* script_var::boolean(bool value) {
  auto* v = new script_var(static_cast<int32>(value));
  v->flags |= KIND_BOOLEAN;
  return v;
}

// Not const, because a number's text is also stored in the text member, while the kind and the
// numeric fields stay as they are.
string script_var::as_text() {
  // Must come before the integer test: a boolean carries the integer kind too and would otherwise
  // read as 1 or 0.
  if (is_boolean()) return int_value != 0 ? "true" : "false";
  if (is_integer()) {
    text = str::from(int_value);
    return text;
  }
  if (is_double()) {
    text = script_number_text(double_value);
    return text;
  }
  if (is_null()) return "null";
  if (is_undefined()) return "undefined";
  return text;
}

namespace {

bool object_like(const script_var* v) {
  return (v->flags & (script_var::KIND_OBJECT | script_var::KIND_ARRAY | script_var::KIND_FUNCTION)) != 0;
}
bool number_kind(const script_var* v) { return !v->is_null() && (v->is_integer() || v->is_double()); }
bool nothing(const script_var* v) { return v->is_undefined() || v->is_null(); }

string primitive_text(script_var* v) { return v->as_primitive_text(); }

}  // namespace

// The text an object, array or function stands for where an operator wants a plain value.
string script_var::as_primitive_text() {
  script_var* v = this;
  if (v->is_array()) {
    string out;
    // Long arrays are cut off at 10000 elements, which bounds the work for a huge length.
    const int32 length = v->array_length() < 10000 ? v->array_length() : 10000;
    for (int32 i = 0; i < length; ++i) {
      if (i > 0) out.append_char(',');
      if (script_binding* element = v->find_element(i)) {
        // Holes, null, undefined and nested arrays leave an empty place between the commas:
        // [1,null,[2],3] gives "1,,,3". Skipping nested arrays also keeps an array that contains
        // itself from recursing.
        if (!nothing(element->value) && !element->value->is_array()) out += element->value->as_text();
      }
    }
    return out;
  }
  if (v->is_function()) return v->to_source_text();
  if (v->is_object()) return "[object Object]";
  return v->as_text();
}

namespace {

script_var* truth(bool value) { return script_var::boolean(value); }

// An integer when the exact result fits, else the double.
script_var* number_result(double value) {
  // The range is checked before the cast, and NaN fails these comparisons and stays a double.
  // Negative zero stays one too, since an integer cannot hold its sign. 6 / 2 gives integer 3, 7 /
  // 2 gives double 3.5.
  if (value >= -2147483648.0 && value <= 2147483647.0 && value == std::trunc(value) && !(value == 0 && std::signbit(value))) {
    return new script_var(static_cast<int32>(value));
  }
  return new script_var(value);
}

script_var* arithmetic(script_var* a, script_var* b, int32 op) {
  if (a->is_integer() && b->is_integer()) {
    // In 64 bits neither the sum nor the product of two 32-bit values can overflow: 2147483647 + 1
    // becomes the double 2147483648.
    const int64 x = a->int_value;
    const int64 y = b->int_value;
    switch (op) {
      case '+': return number_result(static_cast<double>(x + y));
      case '-': return number_result(static_cast<double>(x - y));
      case '*': return number_result(static_cast<double>(x * y));
      // Division and remainder go on to the double code even for integers, so dividing by zero
      // gives an infinity or NaN instead of trapping.
      default: break;
    }
  }
  const double x = a->as_number();
  const double y = b->as_number();
  switch (op) {
    case '+': return new script_var(x + y);
    case '-': return new script_var(x - y);
    case '*': return new script_var(x * y);
    case '/': return number_result(x / y);
    // fmod takes the sign of the dividend: -7 % 3 is -1.
    default: return number_result(std::fmod(x, y));
  }
}

bool loosely_equal(script_var* a, script_var* b) {
  // null and undefined equal each other and nothing else, so null == 0 is false although null
  // converts to 0.
  if (nothing(a) || nothing(b)) return nothing(a) && nothing(b);
  if (object_like(a) && object_like(b)) return a == b;
  if (a->is_string() && b->is_string()) return a->text == b->text;
  if (object_like(a) || object_like(b)) {
    script_var* object = object_like(a) ? a : b;
    script_var* other = object == a ? b : a;
    const string text = primitive_text(object);
    if (other->is_string()) return text == other->text;
    // An object meets a plain value through its text: [5] == 5 compares "5" read as the number 5.
    return script_text_to_number(text) == other->as_number();
  }
  return a->as_number() == b->as_number();
}

bool strictly_equal(script_var* a, script_var* b) {
  if (a->is_undefined() || b->is_undefined()) return a->is_undefined() && b->is_undefined();
  if (a->is_null() || b->is_null()) return a->is_null() && b->is_null();
  // true === 1 is false although both are stored as the integer 1. An integer 1 and a double 1.0
  // still compare equal below.
  if (a->is_boolean() != b->is_boolean()) return false;
  if (number_kind(a) && number_kind(b)) return a->as_number() == b->as_number();
  if (a->is_string() && b->is_string()) return a->text == b->text;
  // Objects, arrays and functions are equal only to themselves; mixed kinds end here as false.
  return object_like(a) && a == b;
}

int compare_texts(const string& x, const string& y) {
  const strsize xl = x.get_length();
  const strsize yl = y.get_length();
  // Compares unsigned bytes over the shorter length. When those agree the shorter text sorts
  // first, so "ab" comes before "abc".
  const int order = std::memcmp(x.c_str(), y.c_str(), static_cast<std::size_t>(xl < yl ? xl : yl));
  if (order != 0) return order;
  return xl < yl ? -1 : (xl > yl ? 1 : 0);
}

}  // namespace

// Returns a new value without references and leaves both operands' counts alone. Operators whose
// result does not depend on text are settled in the switch; '+' and the orderings are decided
// below.
script_var* script_var::apply_operator(script_var* other, int32 op) {
  script_var* a = this;
  script_var* b = other;
  switch (op) {
    case TK_STRICT_EQ: return truth(strictly_equal(a, b));
    case TK_STRICT_NE: return truth(!strictly_equal(a, b));
    case TK_EQ: return truth(loosely_equal(a, b));
    case TK_NE: return truth(!loosely_equal(a, b));
    case '&': return new script_var(a->as_int32() & b->as_int32());
    case '|': return new script_var(a->as_int32() | b->as_int32());
    case '^': return new script_var(a->as_int32() ^ b->as_int32());
    case '-':
    case '*':
    case '/':
    case '%': return arithmetic(a, b, op);
    default: break;
  }
  const bool a_text = a->is_string() || object_like(a);
  const bool b_text = b->is_string() || object_like(b);
  if (op == '+') {
    // One text operand is enough to make '+' join: 1 + "2" is "12", while null + 1 is the number
    // 1.
    if (!a_text && !b_text) return arithmetic(a, b, op);
    const string x = a_text ? primitive_text(a) : a->as_text();
    string joined = x;
    joined += b_text ? primitive_text(b) : b->as_text();
    return new script_var(joined);
  }
  if (op == '<' || op == '>' || op == TK_LE || op == TK_GE) {
    // Two texts are ordered by their bytes, so "10" < "9" is true; with a number on either side
    // both are read as numbers, and "10" < 9 is false.
    if (a_text && b_text) {
      const int order = compare_texts(primitive_text(a), primitive_text(b));
      if (op == '<') return truth(order < 0);
      if (op == '>') return truth(order > 0);
      if (op == TK_LE) return truth(order <= 0);
      return truth(order >= 0);
    }
    const double x = a_text ? script_text_to_number(primitive_text(a)) : a->as_number();
    const double y = b_text ? script_text_to_number(primitive_text(b)) : b->as_number();
    // Each operator has its own comparison, because with NaN all four are false and none can be
    // had by negating another.
    if (op == '<') return truth(x < y);
    if (op == '>') return truth(x > y);
    if (op == TK_LE) return truth(x <= y);
    return truth(x >= y);
  }
  // Names the left operand only; strings and functions keep this default.
  const char* kind = "string";
  if (a->is_array()) {
    kind = "Array";
  } else if (a->is_object()) {
    kind = "Object";
  } else if (a->is_double()) {
    kind = "Double";
  } else if (a->is_integer() || a->is_null() || a->is_undefined()) {
    kind = "Int";
  }
  throw script_exception("Operation " + script_scanner::token_name(op) + " not supported on the " + kind + " datatype");
}

bool script_var::equals(script_var* other) { return loosely_equal(this, other); }

void script_var::copy_scalar(const script_var* source) {
  text = source->text;
  int_value = source->int_value;
  double_value = source->double_value;
  // Replaces the kind and the boolean mark but keeps this value's own KIND_NATIVE bit. Children,
  // the native callback and its data are not copied.
  flags = (flags & ~(KIND_MASK | KIND_BOOLEAN)) | (source->flags & (KIND_MASK | KIND_BOOLEAN));
  parameter_count = source->parameter_count;
  set_env(source->env);
  shape = source->shape;
  code = source->code;
}

void script_var::add_children_cloned_from(const script_var* source, int32 depth, int64& budget) {
  // Stops a ring of members, which would otherwise be copied without end.
  if (depth > max_nesting) throw script_exception("Value nested too deeply to copy");
  for (script_binding* child = source->first_child; child != nullptr; child = child->next) {
    // The prototype is shared, not cloned, so a copy inherits from the same object as its source.
    // It does not count against the budget either.
    if (child->name == script_prototype_name()) {
      add_child(child->name, child->value);
      continue;
    }
    // Linked before it is filled, so a copy cut short by the depth limit is freed with its top.
    // Members that share values can make a copy exponentially larger than the original.
    if (--budget < 0) throw script_exception("Value too large to copy");
    script_var* copy = add_child(child->name, new script_var())->value;
    copy->copy_scalar(child->value);
    copy->add_children_cloned_from(child->value, depth + 1, budget);
  }
}

script_var* script_var::clone_deep() const {
  auto* copy = new script_var();
  copy->copy_scalar(this);
  try {
    int64 budget = max_copy_members;
    copy->add_children_cloned_from(this, 0, budget);
  } catch (...) {
    // The copy has no references at this point, so it is deleted directly; its destructor drops
    // the members already linked.
    delete copy;
    throw;
  }
  return copy;
}

void script_var::copy_from(const script_var* source) {
  if (source == nullptr) {
    set_undefined();
    return;
  }
  // Held while this value's members go, in case the source is one of them.
  script_binding pin(const_cast<script_var*>(source));
  copy_scalar(source);
  clear_children();
  int64 budget = max_copy_members;
  // If a limit throws here, this value keeps the members copied so far.
  add_children_cloned_from(source, 0, budget);
}

string quote_js_string(const string& text) {
  string out("\"");
  for (const char ch : text) {
    // Plain char may be signed, so the range test below needs the unsigned byte. Each byte above
    // 127 gets its own escape, and a two-byte UTF-8 character becomes two; a tab becomes \x09.
    const auto byte = static_cast<unsigned char>(ch);
    switch (byte) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case 7: out += "\\a"; break;
      case '"': out += "\\\""; break;
      default:
        if (byte < 32 || byte > 127) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\x%02X", byte);
          out += escape;
        } else {
          out.append_char(ch);
        }
    }
  }
  out.append_char('"');
  return out;
}

string script_var::to_source_text() const {
  // KIND_NUMERIC covers null as well as integers and doubles, so null and booleans are written by
  // name here.
  if (is_numeric()) return const_cast<script_var*>(this)->as_text();
  if (is_function()) {
    string out("function (");
    // Members added to a function after its parameters, such as its prototype, must stay out of
    // the parameter list.
    const script_binding* const end = parameter_end();
    for (script_binding* child = first_child; child != end; child = child->next) {
      if (child != first_child) out.append_char(',');
      out += child->name;
    }
    out += ") ";
    out += text;
    return out;
  }
  if (is_string()) return quote_js_string(text);
  // Objects and arrays would end up here too, so write_json_to handles them before it calls this
  // method.
  return "undefined";
}

void script_var::write_json(string& destination, const string& line_prefix) const {
  // Collected apart and appended once at the end, so destination is unchanged when a limit throws.
  std::string out;
  write_json_to(out, std::string(line_prefix.view()), 0);
  destination.append(out.data(), static_cast<strsize>(out.size()));
}

void script_var::write_json_to(std::string& out, const std::string& line_prefix, int32 depth) const {
  if (depth > max_nesting) throw script_exception("Value nested too deeply to write");
  // Checked on entering each value, so the output can pass the limit by what was written since the
  // last check.
  if (out.size() > max_json_bytes) throw script_exception("Value too large to write");
  const std::string inner = line_prefix + "  ";
  if (is_object()) {
    out += "{ \n";
    for (script_binding* child = first_child; child != nullptr; child = child->next) {
      out += inner;
      out += quote_js_string(child->name).c_str();
      out += " : ";
      child->value->write_json_to(out, inner, depth + 1);
      if (child->next != nullptr) out += ",\n";
    }
    out += "\n";
    out += line_prefix;
    out += "}";
    return;
  }
  if (is_array()) {
    out += "[\n";
    int32 length = array_length();
    if (length > 10000) length = 10000;
    for (int32 i = 0; i < length; ++i) {
      script_var* element = array_element(i);
      try {
        element->write_json_to(out, inner, depth + 1);
      } catch (...) {
        // An element with no references belongs to nobody, so this loop must delete it, also when
        // the write throws. One held by the array has a count above 0 and is left alone.
        if (element->refs == 0) delete element;
        throw;
      }
      if (element->refs == 0) delete element;
      if (i < length - 1) out += ",\n";
    }
    out += "\n";
    out += line_prefix;
    out += "]";
    return;
  }
  const string source = to_source_text();
  out.append(source.view());
}

// null and undefined get no word, and a boolean shows as INTEGER.
string script_var::kind_text() const {
  string out;
  if (is_function()) out += "FUNCTION ";
  if (is_object()) out += "OBJECT ";
  if (is_array()) out += "ARRAY ";
  if (is_native()) out += "NATIVE ";
  if (is_double()) out += "DOUBLE ";
  if (is_integer()) out += "INTEGER ";
  if (is_string()) out += "STRING ";
  return out;
}

int32 script_var::dump(const string& indent, const string& name, int32 max_lines) {
  // The indent grows by one character per level and so serves as the depth. Answering 0 at the
  // limit also ends the loops of all callers, which stops the whole dump.
  if (max_lines <= 0 || indent.get_length() > max_nesting) return 0;
  const string line = indent + "'" + name + "' = '" + as_text() + "' " + kind_text() + "\n";
  OutputDebugStringA(line.c_str());
  --max_lines;
  const string inner = indent + " ";
  for (script_binding* child = first_child; child != nullptr && max_lines > 0; child = child->next) {
    max_lines = child->value->dump(inner, child->name, max_lines);
  }
  return max_lines;
}

script_binding::script_binding(script_var* bound, const string& binding_name) : name(binding_name), value(bound) {
  // Takes the reference that keeps the value alive, so bound must not be null.
  value->add_ref();
}

// Shares the value instead of copying it. The new binding starts unlinked, with next and prev null
// and owned false.
script_binding::script_binding(const script_binding& other) : name(other.name), value(other.value) {
  value->add_ref();
}

script_binding::~script_binding() { value->release(); }

void script_binding::rebind(script_var* new_value) {
  // The new value is referenced before the old one is released, because they may be the same value
  // with a count of 1, which would otherwise be freed while still needed.
  new_value->add_ref();
  script_var* old = value;
  value = new_value;
  old->release();
}

// A null binding stands for undefined, so value is given a fresh undefined value and never becomes
// null.
void script_binding::rebind(const script_binding* other) { rebind(other != nullptr ? other->value : new script_var()); }

int32 script_binding::name_as_int() const { return msvc::atoi(name.c_str()); }

// Changes only the name held here; the value whose child list holds the binding is not told.
void script_binding::set_name_int(int32 number) { name = str::from(number); }
