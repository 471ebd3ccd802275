// The built-in functions: the interpreter itself, numbers, texts, arrays and JSON.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "object_model/exception/debug_print.h"
#include "script/script_interpreter.h"
#include "text/parse/c_string.h"
#include "text/parse/msvc_runtime.h"

namespace {

// Supplies the library that scripts call: natives take "this" and their arguments by name from the
// call's scope and leave the result in its return value. register_builtins ties each native to a
// declaration, whose parameter names must equal those the native looks up, and passes the
// interpreter as user data, which interpreter_of casts back. Through it natives run code, advance
// the shared random state and report work and text sizes with charge and charge_text. Text offsets
// mostly pass through position_of, and Math results through set_number, which picks between an int
// and a double.
script_interpreter& interpreter_of(void* user_data) { return *static_cast<script_interpreter*>(user_data); }
int32 int_of(script_var* scope, const char* name) { return scope->parameter(name)->as_int(); }
bool passed(script_var* scope, const char* name) { return scope->find_child(name) != nullptr; }

string decimal_text(int32 value) {
  // Sixteen bytes hold the longest value, "-2147483648", with its terminator.
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%d", value);
  return buffer;
}

// A position argument as the language reads it: a number, truncated, NaN as 0, kept in [low, high].
int32 position_of(script_var* scope, const char* name, int32 low, int32 high, int32 absent) {
  // An argument given as undefined counts as absent, like one not passed.
  if (!passed(scope, name) || scope->parameter(name)->is_undefined()) return absent;
  const double value = scope->parameter(name)->as_number();
  // NaN has to be caught before the comparisons, which are false for it and would let it reach the
  // cast. It means 0 where the range spans 0, as for substr's start, and otherwise the low end.
  if (std::isnan(value)) return low < 0 && high > 0 ? 0 : low;
  // Limits are applied while the value is still a double, because casting one outside the int32
  // range, or an infinity, is undefined.
  if (value <= low) return low;
  if (value >= high) return high;
  return static_cast<int32>(value);
}
script_var* this_of(script_var* scope) { return scope->parameter("this"); }

// The run-time's 0..32767 generator, the same on every platform.
int32 next_random(script_interpreter& in) {
  // Unsigned arithmetic makes the overflow wrap modulo 2^32, which the sequence relies on. From
  // state 1 the next state is 2745024, and its bits 16 to 30 give 41.
  in.rand_state = in.rand_state * 214013u + 2531011u;
  return static_cast<int32>((in.rand_state >> 16) & 0x7fff);
}

void native_exec(script_var* scope, void* user) { interpreter_of(user).execute(parameter_text(scope, "jsCode")); }

void native_eval(script_var* scope, void* user) {
  script_binding result = interpreter_of(user).evaluate_value(parameter_text(scope, "jsCode"));
  // The value itself is handed on, not a text of it, so evaluating an object gives the script that
  // object.
  scope->set_return_value(result.value);
}

void native_trace(script_var*, void* user) { interpreter_of(user).dump(); }
void native_object_dump(script_var* scope, void*) { this_of(scope)->dump("> ", string()); }
void native_object_clone(script_var* scope, void*) { scope->return_value()->copy_from(this_of(scope)); }

void native_math_rand(script_var* scope, void* user) {
  scope->return_value()->set_double(next_random(interpreter_of(user)) * (1.0 / msvc::rand_max));
}

void native_math_rand_int(script_var* scope, void* user) {
  const auto low = static_cast<uint32>(int_of(scope, "MIN"));
  const auto high = static_cast<uint32>(int_of(scope, "MAX"));
  // The multiplication is done unsigned so that a wide range wraps instead of overflowing a signed
  // int. With rand_max at 32767, MIN 1, MAX 6 and a draw of 16384, the product is 98304, the
  // quotient 3 and the result 4.
  const auto product = static_cast<int32>(static_cast<uint32>(next_random(interpreter_of(user))) * (high - low + 1));
  const int32 value = static_cast<int32>(low + static_cast<uint32>(product / msvc::rand_max));
  const auto max = static_cast<int32>(high);
  // The highest draw needs this cap: 32767 * 6 / 32767 is 6, which added to MIN 1 gives 7, one
  // past MAX.
  scope->return_value()->set_int(value < max ? value : max);
}

void native_char_to_int(script_var* scope, void*) {
  const string text = parameter_text(scope, "ch");
  // The explicit signed cast gives the same number whether or not the platform's char is signed:
  // byte 0xE9 reads as -23. An empty text gives 0.
  scope->return_value()->set_int(static_cast<signed char>(text.is_empty() ? 0 : text[0]));
}

void native_index_of(script_var* scope, void*) {
  const string text = this_of(scope)->as_text();
  const string search = parameter_text(scope, "search");
  const int32 length = static_cast<int32>(text.get_length());
  const int32 from = position_of(scope, "from", 0, length, 0);
  const strsize found = text.find(search.c_str(), from);
  // An empty search is found at the start position itself, already kept within the text: looking
  // for "" in "abc" from 9 gives 3.
  scope->return_value()->set_int(search.is_empty() ? from : static_cast<int32>(found));
}

void native_last_index_of(script_var* scope, void*) {
  const string text = this_of(scope)->as_text();
  const string search = parameter_text(scope, "search");
  const int32 length = static_cast<int32>(text.get_length());
  const int32 from = position_of(scope, "from", 0, length, length);
  const int32 wanted = static_cast<int32>(search.get_length());
  int32 found = -1;
  // Starting no later than length - wanted keeps each comparison inside the text. A search longer
  // than the text makes the start negative, so the loop does not run and -1 stands. In "abcabc",
  // "bc" is first tried at 4 and found there.
  for (int32 at = from < length - wanted ? from : length - wanted; at >= 0 && found < 0; --at) {
    if (std::memcmp(text.c_str() + at, search.c_str(), static_cast<std::size_t>(wanted)) == 0) found = at;
  }
  scope->return_value()->set_int(found);
}

// substring(lo, hi): both kept within the text and taken in either order.
void native_substring(script_var* scope, void*) {
  const string text = this_of(scope)->as_text();
  const int32 length = static_cast<int32>(text.get_length());
  int32 low = position_of(scope, "lo", 0, length, 0);
  int32 high = position_of(scope, "hi", 0, length, length);
  // "hello".substring(3, 1) becomes 1 to 3 and gives "el".
  if (low > high) std::swap(low, high);
  scope->return_value()->set_text(text.mid(low, high - low));
}

// substr(start, count): a negative start counts from the end.
void native_substr(script_var* scope, void*) {
  const string text = this_of(scope)->as_text();
  const int32 length = static_cast<int32>(text.get_length());
  // The start is limited to -length before the length is added, so it ends up from 0 to length
  // however far back the script asked. "hello".substr(-3, 2) starts at 2 and gives "ll".
  int32 start = position_of(scope, "start", -length, length, 0);
  if (start < 0) start += length;
  // The upper limit is what remains after start, so start + count cannot pass the end of the text.
  const int32 count = position_of(scope, "count", 0, length - start, length - start);
  scope->return_value()->set_text(text.mid(start, count));
}

void native_trim(script_var* scope, void*) {
  string text = this_of(scope)->as_text();
  text.trim(" \t\r\n\v\f");
  scope->return_value()->set_text(text);
}

// replace(pattern, replacement) with a text pattern: the first occurrence.
void native_replace(script_var* scope, void* user) {
  const string text = this_of(scope)->as_text();
  const string pattern = parameter_text(scope, "pattern");
  const strsize at = text.find(pattern.c_str());
  // Without a match the text comes back unchanged.
  if (at < 0) return scope->return_value()->set_text(text);
  // The replacement is inserted as it stands; sequences such as "$1" have no special meaning.
  string result = text.left(at) + parameter_text(scope, "replacement") + text.mid(at + pattern.get_length());
  interpreter_of(user).charge_text(result.get_length());
  scope->return_value()->set_text(result);
}

void native_to_string(script_var* scope, void* user) {
  const string text = this_of(scope)->as_primitive_text();
  interpreter_of(user).charge_text(text.get_length());
  scope->return_value()->set_text(text);
}

void native_char_at(script_var* scope, void*) {
  const string text = this_of(scope)->as_text();
  const double pos = passed(scope, "pos") ? scope->parameter("pos")->as_number() : 0;
  // position_of is not used here because it would pull a position outside the text to the nearest
  // end, whereas charAt must give an empty text for it. Truncation makes -0.5 a zero, so it still
  // names the first character.
  const double at = std::isnan(pos) ? 0 : std::trunc(pos);
  // Compared as doubles, so a huge or infinite position is rejected before the cast to an offset.
  const bool inside = at >= 0 && at < static_cast<double>(text.get_length());
  scope->return_value()->set_text(inside ? text.mid(static_cast<strsize>(at), 1) : string());
}

void native_char_code_at(script_var* scope, void*) {
  const string text = this_of(scope)->as_text();
  const double pos = passed(scope, "pos") ? scope->parameter("pos")->as_number() : 0;
  const double at = std::isnan(pos) ? 0 : std::trunc(pos);
  if (at >= 0 && at < static_cast<double>(text.get_length())) {
    // The unsigned cast gives 0 to 255, unlike charToInt, whose result is negative for bytes above
    // 127.
    scope->return_value()->set_int(static_cast<unsigned char>(text[static_cast<strsize>(at)]));
  } else {
    // A position outside the text gives NaN, which only a double can hold.
    scope->return_value()->set_double(std::nan(""));
  }
}

void native_from_char_code(script_var* scope, void*) {
  // Only the low eight bits count: 321 gives 65, "A". A zero byte becomes an empty text on the
  // next line.
  const char byte = static_cast<char>(int_of(scope, "char") & 0xff);
  scope->return_value()->set_text(byte == 0 ? string() : string(byte));
}

void change_case(script_var* scope, char (*convert)(char)) {
  string text = this_of(scope)->as_text();
  string result;
  for (const char ch : text) result.append_char(convert(ch));
  scope->return_value()->set_text(result);
}

void native_to_upper(script_var* scope, void*) { change_case(scope, str::char_upper); }
void native_to_lower(script_var* scope, void*) { change_case(scope, str::char_lower); }

// split(separator, limit): every piece, empty ones too; no separator gives the whole text.
void native_split(script_var* scope, void* user) {
  script_interpreter& in = interpreter_of(user);
  const string whole = this_of(scope)->as_text();
  script_var* result = scope->return_value();
  // Made an array before any return, so a limit of 0 still gives an empty array.
  result->make_array();
  in.charge(whole.get_length());
  const bool no_separator = !passed(scope, "separator") || scope->parameter("separator")->is_undefined();
  const string separator = no_separator ? string() : parameter_text(scope, "separator");
  // Wide enough for the whole uint32 range. A limit of -1 is read as 4294967295 and so does not
  // restrict the result in practice.
  int64 limit = INT32_MAX;
  if (passed(scope, "limit") && !scope->parameter("limit")->is_undefined()) limit = static_cast<uint32>(scope->parameter("limit")->as_int32());
  const char* rest = whole.c_str();
  const char* const end = rest + whole.get_length();
  int32 index = 0;
  const auto add = [&](const char* from, const char* to) {
    // Charged before the piece is allocated, so many tiny or empty pieces count by their number
    // and not just by the length of the text.
    in.charge(128);
    result->set_array_element(index++, new script_var(string(from, static_cast<strsize>(to - from))));
  };
  if (limit == 0) return;
  if (no_separator) return add(rest, end);
  // Handled apart because a search for an empty separator would match without moving forward. An
  // empty text gives no pieces here, while with a real separator it gives one empty piece.
  if (separator.is_empty()) {
    // The empty separator gives each byte.
    for (; rest < end && index < limit; ++rest) add(rest, rest + 1);
    return;
  }
  const std::size_t separator_length = static_cast<std::size_t>(separator.get_length());
  for (;;) {
    // The search works with lengths, so a zero byte within the text does not end it.
    const char* found = static_cast<const char*>(
        memmem(rest, static_cast<std::size_t>(end - rest), separator.c_str(), separator_length));
    if (found == nullptr) break;
    add(rest, found);
    // Returning here also skips the final piece: "a,b,c" with a limit of 2 gives "a" and "b", not
    // the remainder.
    if (index >= limit) return;
    rest = found + separator_length;
  }
  // What follows the last separator is added even when empty, so "a," gives "a" and "".
  add(rest, end);
}

void native_parse_int(script_var* scope, void*) {
  scope->return_value()->set_int(script_text_to_int(parameter_text(scope, "str").c_str()));
}

void native_value_of(script_var* scope, void*) {
  const string text = parameter_text(scope, "str");
  // Gives the signed value of a single byte, not the number the text spells: "7" gives 55. An
  // empty or longer text gives 0.
  scope->return_value()->set_int(text.get_length() == 1 ? static_cast<signed char>(text[0]) : 0);
}

void native_stringify(script_var* scope, void* user) {
  string json;
  scope->parameter("obj")->write_json(json, string());
  interpreter_of(user).charge_text(json.get_length());
  scope->return_value()->set_text(json);
}

void native_contains(script_var* scope, void*) {
  script_var* self = this_of(scope);
  script_var* wanted = scope->parameter("obj");
  int32 found = 0;
  for (script_binding* child = self->first_child; child != nullptr && found == 0; child = child->next) {
    if (child->value->equals(wanted)) found = 1;
  }
  scope->return_value()->set_int(found);
}

void native_remove(script_var* scope, void*) {
  script_var* self = this_of(scope);
  script_var* wanted = scope->parameter("obj");
  // Holds the indexes from before the removal, which the second pass needs to work out how far
  // each remaining element moves.
  std::vector<int32> removed;
  for (script_binding* child = self->first_child; child != nullptr;) {
    // Read before the removal, after which the child may no longer be used. Its index is noted
    // first for the same reason.
    script_binding* next = child->next;
    if (child->value->equals(wanted)) {
      removed.push_back(child->name_as_int());
      self->remove_binding(child);
    }
    child = next;
  }
  for (script_binding* child = self->first_child; child != nullptr; child = child->next) {
    const int32 n = msvc::atoi(child->name.c_str());
    int32 m = n;
    // Each element moves down by the number of removed indexes before it. Removing x from [x, a,
    // x, b] notes 0 and 2, so a goes from 1 to 0 and b from 3 to 1.
    for (const int32 r : removed) {
      if (r <= n) --m;
    }
    if (m != n) self->rename_child(child, decimal_text(m));
  }
}

void native_join(script_var* scope, void* user) {
  script_interpreter& in = interpreter_of(user);
  script_var* self = this_of(scope);
  const int32 length = self->array_length();
  // One element at a large index would have us walk every index below it.
  if (length > script_interpreter::max_join_elements) throw script_exception("Array too long to join");
  const bool comma = !passed(scope, "separator") || scope->parameter("separator")->is_undefined();
  const string separator = comma ? string(",") : parameter_text(scope, "separator");
  string result;
  for (int32 i = 0; i < length; ++i) {
    if (i > 0) result += separator;
    script_var* element = self->array_element(i);
    // Missing, null and undefined elements are empty, as the language joins them.
    if (!element->is_null() && !element->is_undefined()) result += element->as_primitive_text();
    // A variable that nothing refers to, such as one made up for a missing element, belongs to
    // this loop and is freed here. Elements the array holds have a reference and stay. This must
    // come after the last use of element.
    if (element->ref_count() == 0) delete element;
    // The fixed part makes empty elements with an empty separator cost something too.
    in.charge(separator.get_length() + 16);
    // Tested on each pass, so the text outgrows the limit by no more than one separator and
    // element before the join stops.
    if (result.get_length() > script_interpreter::max_string_length) throw script_exception("String too long");
  }
  in.charge_text(result.get_length());
  scope->return_value()->set_text(result);
}

void native_push(script_var* scope, void* user) {
  script_var* self = this_of(scope);
  static const char* const names[] = {"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8"};
  // Read once and then counted up, so that several arguments get consecutive indexes.
  int32 length = self->array_length();
  for (const char* name : names) {
    script_binding* argument = scope->find_child(name);
    // Arguments end at the first name without a binding. With none at all the array is left alone
    // and its present length returned.
    if (argument == nullptr) break;
    interpreter_of(user).charge(128);
    self->add_child(decimal_text(length++), argument->value);
  }
  scope->return_value()->set_int(length);
}

void native_array_index_of(script_var* scope, void*) {
  script_var* self = this_of(scope);
  script_var* wanted = scope->parameter("obj");
  const int32 length = self->array_length();
  int32 found = -1;
  for (int32 i = 0; i < length && found < 0; ++i) {
    script_binding* element = self->find_element(i);
    // A gap in the array is passed over, so a search for undefined does not find it.
    if (element == nullptr) continue;
    // Strict equality, unlike contains and remove, which go by equals. The local binding holds the
    // comparison's result variable for this pass.
    script_binding same(element->value->apply_operator(wanted, TK_STRICT_EQ));
    if (same.value->as_bool()) found = i;
  }
  scope->return_value()->set_int(found);
}

// parseInt(text, radix): leading white space and a sign, then the digits that the radix has.
void native_global_parse_int(script_var* scope, void*) {
  const string text = parameter_text(scope, "str");
  const char* p = text.c_str();
  while (is_space(*p) || *p == '\v' || *p == '\f') ++p;
  bool negative = false;
  // The increment steps over either sign, while the comparison records only a minus.
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int32 radix = passed(scope, "radix") ? scope->parameter("radix")->as_int32() : 0;
  // The prefix is taken only when the radix is left open or is 16, so with radix 10 "0x1F" stops
  // at the x and gives 0. Looking at p[1] is within the text because p[0] is not the terminator.
  if ((radix == 0 || radix == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    p += 2;
    radix = 16;
  }
  if (radix == 0) radix = 10;
  double value = 0;
  bool any = false;
  // A radix outside 2 to 36 reads no digits, which leaves any false and ends in NaN.
  if (radix >= 2 && radix <= 36) {
    for (;; ++p) {
      // 99 is above the largest radix, so the terminator or a character that is no digit ends the
      // loop: "12px" gives 12.
      int32 digit = 99;
      if (*p >= '0' && *p <= '9') digit = *p - '0';
      if (*p >= 'a' && *p <= 'z') digit = *p - 'a' + 10;
      if (*p >= 'A' && *p <= 'Z') digit = *p - 'A' + 10;
      if (digit >= radix) break;
      // Summed in a double, so a long row of digits loses precision instead of overflowing.
      value = value * radix + digit;
      any = true;
    }
  }
  // Reached with no digits also for "0x" alone, since the prefix has been stepped over by then.
  if (!any) return scope->return_value()->set_double(std::nan(""));
  value = negative ? -value : value;
  // The range test has to precede the cast; larger values stay doubles.
  if (value >= -2147483648.0 && value <= 2147483647.0) return scope->return_value()->set_int(static_cast<int32>(value));
  scope->return_value()->set_double(value);
}

void native_parse_float(script_var* scope, void*) {
  const string text = parameter_text(scope, "str");
  const char* p = text.c_str();
  while (is_space(*p)) ++p;
  // The longest prefix that reads as a number.
  const char* end = p;
  if (*end == '+' || *end == '-') ++end;
  bool digits = false;
  // A digit on either side of the point is enough, so "5." and ".5" are numbers and "." is not.
  for (; is_digit(*end); ++end) digits = true;
  if (*end == '.') {
    ++end;
    for (; is_digit(*end); ++end) digits = true;
  }
  if (digits && (*end == 'e' || *end == 'E')) {
    // The exponent is scanned with a pointer of its own and taken over only once a digit follows.
    // "1e+" therefore reads as 1, with end still before the e.
    const char* e = end + 1;
    if (*e == '+' || *e == '-') ++e;
    if (is_digit(*e)) {
      while (is_digit(*e)) ++e;
      end = e;
    }
  }
  if (!digits) {
    const bool negative = *p == '-';
    // The comparison adds 1 when there is a sign, moving past it.
    const char* word = p + (*p == '+' || *p == '-');
    if (std::strncmp(word, "Infinity", 8) == 0) return scope->return_value()->set_double(negative ? -HUGE_VAL : HUGE_VAL);
    return scope->return_value()->set_double(std::nan(""));
  }
  // Just the scanned prefix is converted, "12" of "12px", so the text after it cannot spoil the
  // result.
  scope->return_value()->set_double(script_text_to_number(string(p, static_cast<strsize>(end - p))));
}

void native_is_nan(script_var* scope, void*) {
  scope->return_value()->set_bool(std::isnan(scope->parameter("value")->as_number()));
}

// Whole numbers from 0 to 2147483647 are stored as ints. Negative numbers, fractions, infinities
// and NaN, which fails the range comparisons, are stored as doubles. Negative zero, as from
// Math.ceil(-0.5), fails the sign test but equals 0, so it becomes the int 0.
void set_number(script_var* target, double value) {
  if (value >= -2147483648.0 && value <= 2147483647.0 && value == std::trunc(value) && !std::signbit(value)) {
    target->set_int(static_cast<int32>(value));
  } else if (value == 0) {
    target->set_int(0);
  } else {
    target->set_double(value);
  }
}

// String(value) and Number(value): the conversions of the language, as PAC files use them.
void native_string(script_var* scope, void* user) {
  if (!passed(scope, "value")) return scope->return_value()->set_text(string());
  const string text = scope->parameter("value")->as_primitive_text();
  interpreter_of(user).charge_text(text.get_length());
  scope->return_value()->set_text(text);
}

void native_number(script_var* scope, void*) {
  // No argument gives 0, whereas an undefined one goes on to the conversion below.
  if (!passed(scope, "value")) return scope->return_value()->set_int(0);
  script_var* value = scope->parameter("value");
  // Objects, arrays and functions are read through their text: [] is 0, [5] is 5, {} is NaN.
  const bool object_like = value->is_object() || value->is_array() || value->is_function();
  set_number(scope->return_value(), object_like ? script_text_to_number(value->as_primitive_text()) : value->as_number());
}

void native_floor(script_var* scope, void*) { set_number(scope->return_value(), std::floor(scope->parameter("x")->as_number())); }
void native_ceil(script_var* scope, void*) { set_number(scope->return_value(), std::ceil(scope->parameter("x")->as_number())); }
void native_round(script_var* scope, void*) {
  // Halves go upwards: 2.5 gives floor(3.0) = 3 and -2.5 gives floor(-2.0) = -2.
  set_number(scope->return_value(), std::floor(scope->parameter("x")->as_number() + 0.5));
}
void native_abs(script_var* scope, void*) { set_number(scope->return_value(), std::fabs(scope->parameter("x")->as_number())); }

void extremum(script_var* scope, bool largest) {
  static const char* const names[] = {"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8"};
  // Starting from the opposite infinity lets the first number replace it. Without arguments it is
  // the result: -Infinity for max, Infinity for min.
  double best = largest ? -HUGE_VAL : HUGE_VAL;
  for (const char* name : names) {
    script_binding* argument = scope->find_child(name);
    if (argument == nullptr) break;
    const double value = argument->value->as_number();
    // One NaN decides the result at once; the comparison below would silently pass over it.
    if (std::isnan(value)) return scope->return_value()->set_double(value);
    if (largest ? value > best : value < best) best = value;
  }
  set_number(scope->return_value(), best);
}

void native_min(script_var* scope, void*) { extremum(scope, false); }
void native_max(script_var* scope, void*) { extremum(scope, true); }

// alert() of a PAC file: its text to the debug output.
void native_alert(script_var* scope, void*) { debug_print("PAC alert: %s\n", parameter_text(scope, "message").c_str()); }

}  // namespace

void script_interpreter::register_builtins() {
  // The eight parameters declared for push, min and max match the name lists in native_push and
  // extremum; to accept more arguments, both places have to grow together.
  const struct {
    const char* description;
    script_native_callback callback;
  } natives[] = {
      {"function exec(jsCode)", native_exec},
      {"function eval(jsCode)", native_eval},
      {"function trace()", native_trace},
      {"function Object.dump()", native_object_dump},
      {"function Object.clone()", native_object_clone},
      {"function Math.rand()", native_math_rand},
      {"function Math.randInt(MIN, MAX)", native_math_rand_int},
      {"function charToInt(ch)", native_char_to_int},
      {"function String.indexOf(search, from)", native_index_of},
      {"function String.lastIndexOf(search, from)", native_last_index_of},
      {"function String.substring(lo,hi)", native_substring},
      {"function String.substr(start, count)", native_substr},
      {"function String.trim()", native_trim},
      {"function String.replace(pattern, replacement)", native_replace},
      {"function String.charAt(pos)", native_char_at},
      {"function String.charCodeAt(pos)", native_char_code_at},
      {"function String.fromCharCode(char)", native_from_char_code},
      {"function String.toUpperCase()", native_to_upper},
      {"function String.toLowerCase()", native_to_lower},
      {"function String.split(separator, limit)", native_split},
      {"function Integer.parseInt(str)", native_parse_int},
      {"function Integer.valueOf(str)", native_value_of},
      {"function JSON.stringify(obj, replacer)", native_stringify},
      {"function Array.contains(obj)", native_contains},
      {"function Array.remove(obj)", native_remove},
      {"function Array.join(separator)", native_join},
      {"function Array.push(a1, a2, a3, a4, a5, a6, a7, a8)", native_push},
      {"function Array.indexOf(obj)", native_array_index_of},
      {"function Object.toString()", native_to_string},
      {"function parseInt(str, radix)", native_global_parse_int},
      {"function parseFloat(str)", native_parse_float},
      {"function isNaN(value)", native_is_nan},
      {"function Math.floor(x)", native_floor},
      {"function Math.ceil(x)", native_ceil},
      {"function Math.round(x)", native_round},
      {"function Math.abs(x)", native_abs},
      {"function Math.min(a1, a2, a3, a4, a5, a6, a7, a8)", native_min},
      {"function Math.max(a1, a2, a3, a4, a5, a6, a7, a8)", native_max},
      {"function alert(message)", native_alert},
      {"function String(value)", native_string},
      {"function Number(value)", native_number},
  };
  for (const auto& native : natives) register_native(native.description, native.callback, this);
}
