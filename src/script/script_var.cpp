// Script values, bindings and their operators.
#include "script/script_var.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "object_model/exception/debug_print.h"
#include "platform/debug/debug.h"
#include "script/script_scanner.h"
#include "text/parse/msvc_runtime.h"

int32 script_text_to_int(const char* text, int base) {
  bool overflow = false;
  const int64 value = msvc::strtoi64(text, nullptr, base, overflow);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32>(value);
}

namespace {

string format_int(int32 value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%d", value);
  return buffer;
}

string format_double(double value) {
  char buffer[msvc::fixed_text_capacity];
  if (msvc::print_fixed(buffer, sizeof buffer, value, 6) < 0) return string();
  return buffer;
}

int32 wrap(int64 value) { return static_cast<int32>(static_cast<uint32>(static_cast<uint64>(value))); }

}  // namespace

script_var_registry*& script_var_registry::current() {
  thread_local script_var_registry* registry = nullptr;
  return registry;
}

void script_var_registry::free_all() {
  std::vector<script_var*> all;
  for (script_var* v = head; v != nullptr; v = v->m_registry_next) all.push_back(v->add_ref());
  for (script_var* v : all) v->clear_children();
  for (script_var* v : all) v->release();
  // What callers still hold outlives the registry.
  while (head != nullptr) {
    script_var* v = head;
    head = v->m_registry_next;
    v->m_registry = nullptr;
    v->m_registry_prev = v->m_registry_next = nullptr;
  }
}

void script_var::enlist() {
  m_registry = script_var_registry::current();
  if (m_registry == nullptr) return;
  m_registry_next = m_registry->head;
  if (m_registry_next != nullptr) m_registry_next->m_registry_prev = this;
  m_registry->head = this;
}

script_var::script_var(int32 value) : int_value(value), flags(KIND_INTEGER) { enlist(); }
script_var::script_var(double value) : double_value(value), flags(KIND_DOUBLE) { enlist(); }
script_var::script_var(const string& value) : text(value), flags(KIND_STRING) { enlist(); }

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

script_var::~script_var() {
  clear_children();
  if (m_registry == nullptr) return;
  if (m_registry_prev != nullptr) {
    m_registry_prev->m_registry_next = m_registry_next;
  } else {
    m_registry->head = m_registry_next;
  }
  if (m_registry_next != nullptr) m_registry_next->m_registry_prev = m_registry_prev;
}

void script_var::set_int(int32 value) {
  flags = (flags & ~KIND_MASK) | KIND_INTEGER;
  int_value = value;
  double_value = 0;
  text = string();
}

void script_var::set_double(double value) {
  flags = (flags & ~KIND_MASK) | KIND_DOUBLE;
  int_value = 0;
  double_value = value;
  text = string();
}

void script_var::set_text(const string& value) {
  flags = (flags & ~KIND_MASK) | KIND_STRING;
  int_value = 0;
  double_value = 0;
  text = value;
}

void script_var::set_undefined() {
  flags &= ~KIND_MASK;
  int_value = 0;
  double_value = 0;
  text = string();
  clear_children();
}

void script_var::make_array() {
  set_undefined();
  flags |= KIND_ARRAY;
}

void script_var::set_native(script_native_callback callback, void* user_data) {
  native_callback = callback;
  native_user_data = user_data;
}

void script_var::release() {
  if (refs <= 0) debug_print("OMFG, we have unreffed too far!\n");
  if (--refs != 0) return;
  // Values freed while another is being freed wait in a list, so a deep chain of members is freed
  // without one stack frame per level.
  thread_local std::vector<script_var*> pending;
  thread_local bool freeing = false;
  if (freeing) {
    pending.push_back(this);
    return;
  }
  freeing = true;
  delete this;
  while (!pending.empty()) {
    script_var* next = pending.back();
    pending.pop_back();
    delete next;
  }
  freeing = false;
}

script_binding* script_var::find_child(const char* name) const {
  for (script_binding* child = first_child; child != nullptr; child = child->next) {
    if (child->name == name) return child;
  }
  return nullptr;
}

script_binding* script_var::add_child(const string& name, script_var* value) {
  if (is_undefined()) flags = KIND_OBJECT;
  if (value == nullptr) value = new script_var();
  auto* binding = new script_binding(value, name);
  binding->owned = true;
  binding->prev = last_child;
  if (last_child != nullptr) {
    last_child->next = binding;
  } else {
    first_child = binding;
  }
  last_child = binding;
  return binding;
}

script_binding* script_var::find_or_add_child(const string& name, int32 kind) {
  if (script_binding* found = find_child(name)) return found;
  return add_child(name, new script_var(string(), kind));
}

script_binding* script_var::find_or_add_by_path(const string& path) {
  const strsize dot = path.find('.');
  if (dot < 0) return find_or_add_child(path);
  script_binding* head = find_or_add_child(path.left(dot), KIND_OBJECT);
  return head->value->find_or_add_by_path(path.mid(dot + 1));
}

script_binding* script_var::set_child(const string& name, script_var* value) {
  if (value == nullptr) value = new script_var();
  if (script_binding* found = find_child(name)) {
    found->rebind(value);
    return found;
  }
  return add_child(name, value);
}

void script_var::remove_binding(script_binding* binding) {
  if (binding == nullptr) return;
  if (binding->prev != nullptr) binding->prev->next = binding->next;
  if (binding->next != nullptr) binding->next->prev = binding->prev;
  if (first_child == binding) first_child = binding->next;
  if (last_child == binding) last_child = binding->prev;
  delete binding;
}

void script_var::remove_value_child(script_var* value) {
  for (script_binding* child = first_child; child != nullptr; child = child->next) {
    if (child->value == value) {
      remove_binding(child);
      return;
    }
  }
}

void script_var::clear_children() {
  script_binding* child = first_child;
  first_child = last_child = nullptr;
  while (child != nullptr) {
    script_binding* next = child->next;
    delete child;
    child = next;
  }
}

int32 script_var::child_count() const {
  int32 count = 0;
  for (script_binding* child = first_child; child != nullptr; child = child->next) ++count;
  return count;
}

int32 script_var::array_length() const {
  if (!is_array()) return 0;
  int64 largest = -1;
  for (script_binding* child = first_child; child != nullptr; child = child->next) {
    if (!is_digit_text(child->name)) continue;
    const int64 index = msvc::atoi(child->name.c_str());
    if (index > largest) largest = index;
  }
  // An index of INT32_MAX would give a length past the 32-bit range.
  return largest >= INT32_MAX ? INT32_MAX : static_cast<int32>(largest + 1);
}

script_var* script_var::array_element(int32 index) const {
  if (script_binding* child = find_child(format_int(index))) return child->value;
  return new script_var(string(), KIND_NULL);
}

void script_var::set_array_element(int32 index, script_var* value) {
  const string name = format_int(index);
  script_binding* child = find_child(name);
  if (!value->is_undefined()) {
    if (child != nullptr) {
      child->rebind(value);
    } else {
      add_child(name, value);
    }
    return;
  }
  remove_binding(child);
  // A temporary undefined value that nobody keeps would be lost otherwise.
  if (value->refs == 0) delete value;
}

void script_var::set_return_value(script_var* value) { find_or_add_child("return")->rebind(value); }

script_var* script_var::value_of(script_binding* binding) { return binding->value; }

int32 script_var::as_int() const {
  if (is_integer()) return int_value;
  if (is_double() && !is_null()) {
    // NaN reads as 0 and values past the 32-bit range saturate, as conversions never fail.
    if (std::isnan(double_value)) return 0;
    if (double_value >= 2147483647.0) return INT32_MAX;
    if (double_value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32>(double_value);
  }
  return 0;
}

double script_var::as_double() const {
  if (is_double()) return double_value;
  if (is_integer()) return int_value;
  return 0;
}

string script_var::as_text() {
  if (is_integer()) {
    text = format_int(int_value);
    return text;
  }
  if (is_double()) {
    text = format_double(double_value);
    return text;
  }
  if (is_null()) return "NULL";
  if (is_undefined()) return "undefined";
  return text;
}

script_var* script_var::apply_operator(script_var* other, int32 op) {
  script_var* a = this;
  script_var* b = other;
  if (op == TK_STRICT_EQ || op == TK_STRICT_NE) {
    bool same = false;
    if ((a->flags & KIND_MASK) == (b->flags & KIND_MASK)) same = a->equals(b);
    return new script_var(static_cast<int32>(op == TK_STRICT_EQ ? same : !same));
  }
  if (a->is_undefined() && b->is_undefined()) {
    if (op == TK_EQ) return new script_var(1);
    if (op == TK_NE) return new script_var(0);
    return new script_var();
  }
  const auto numeric_or_undefined = [](const script_var* v) { return v->is_numeric() || v->is_undefined(); };
  if (numeric_or_undefined(a) && numeric_or_undefined(b)) {
    if (a->is_double() || b->is_double()) {
      const double x = a->as_double();
      const double y = b->as_double();
      switch (op) {
        case '+': return new script_var(x + y);
        case '-': return new script_var(x - y);
        case '*': return new script_var(x * y);
        case '/': return new script_var(x / y);
        case TK_EQ: return new script_var(static_cast<int32>(x == y));
        case TK_NE: return new script_var(static_cast<int32>(x != y));
        case '<': return new script_var(static_cast<int32>(x < y));
        case TK_LE: return new script_var(static_cast<int32>(x <= y));
        case '>': return new script_var(static_cast<int32>(x > y));
        case TK_GE: return new script_var(static_cast<int32>(x >= y));
        default:
          throw script_exception("Operation " + script_scanner::token_name(op) + " not supported on the Double datatype");
      }
    }
    const int64 x = a->as_int();
    const int64 y = b->as_int();
    switch (op) {
      case '+': return new script_var(wrap(x + y));
      case '-': return new script_var(wrap(x - y));
      case '*': return new script_var(wrap(x * y));
      case '/':
      case '%':
        // The processor faults on both; a script gets an error or the defined remainder instead.
        if (y == 0) throw script_exception("Division by zero");
        if (x == INT32_MIN && y == -1) {
          if (op == '%') return new script_var(0);
          throw script_exception("Integer overflow in division");
        }
        return new script_var(static_cast<int32>(op == '/' ? x / y : x % y));
      case '&': return new script_var(static_cast<int32>(x & y));
      case '|': return new script_var(static_cast<int32>(x | y));
      case '^': return new script_var(static_cast<int32>(x ^ y));
      case TK_EQ: return new script_var(static_cast<int32>(x == y));
      case TK_NE: return new script_var(static_cast<int32>(x != y));
      case '<': return new script_var(static_cast<int32>(x < y));
      case TK_LE: return new script_var(static_cast<int32>(x <= y));
      case '>': return new script_var(static_cast<int32>(x > y));
      case TK_GE: return new script_var(static_cast<int32>(x >= y));
      default:
        throw script_exception("Operation " + script_scanner::token_name(op) + " not supported on the Int datatype");
    }
  }
  if (a->is_array() || a->is_object()) {
    if (op == TK_EQ) return new script_var(static_cast<int32>(a == b));
    if (op == TK_NE) return new script_var(static_cast<int32>(a != b));
    throw script_exception("Operation " + script_scanner::token_name(op) +
                           (a->is_array() ? " not supported on the Array datatype" : " not supported on the Object datatype"));
  }
  const string x = a->as_text();
  const string y = b->as_text();
  const strsize xl = x.get_length();
  const strsize yl = y.get_length();
  int order = std::memcmp(x.c_str(), y.c_str(), static_cast<std::size_t>(xl < yl ? xl : yl));
  if (order == 0) order = xl < yl ? -1 : (xl > yl ? 1 : 0);
  switch (op) {
    case '+': {
      string joined = x;
      joined.append(y.c_str(), yl);
      return new script_var(joined);
    }
    case TK_EQ: return new script_var(static_cast<int32>(order == 0));
    case TK_NE: return new script_var(static_cast<int32>(order != 0));
    case '<': return new script_var(static_cast<int32>(order < 0));
    case TK_LE: return new script_var(static_cast<int32>(order <= 0));
    case '>': return new script_var(static_cast<int32>(order > 0));
    case TK_GE: return new script_var(static_cast<int32>(order >= 0));
    default:
      throw script_exception("Operation " + script_scanner::token_name(op) + " not supported on the string datatype");
  }
}

bool script_var::equals(script_var* other) {
  script_var* result = apply_operator(other, TK_EQ);
  const bool equal = result->as_bool();
  if (result->refs == 0) delete result;
  return equal;
}

void script_var::copy_scalar(const script_var* source) {
  text = source->text;
  int_value = source->int_value;
  double_value = source->double_value;
  flags = (flags & ~KIND_MASK) | (source->flags & KIND_MASK);
}

void script_var::add_children_cloned_from(const script_var* source, int32 depth, int64& budget) {
  if (depth > max_nesting) throw script_exception("Value nested too deeply to copy");
  for (script_binding* child = source->first_child; child != nullptr; child = child->next) {
    if (child->name == "prototype") {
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
  add_children_cloned_from(source, 0, budget);
}

string quote_js_string(const string& text) {
  string out("\"");
  for (const char ch : text) {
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
  if (is_numeric()) return const_cast<script_var*>(this)->as_text();
  if (is_function()) {
    string out("function (");
    for (script_binding* child = first_child; child != nullptr; child = child->next) {
      if (child != first_child) out.append_char(',');
      out += child->name;
    }
    out += ") ";
    out += text;
    return out;
  }
  if (is_string()) return quote_js_string(text);
  return "undefined";
}

void script_var::write_json(string& destination, const string& line_prefix) const {
  std::string out;
  write_json_to(out, std::string(line_prefix.c_str(), static_cast<std::size_t>(line_prefix.get_length())), 0);
  destination.append(out.data(), static_cast<strsize>(out.size()));
}

void script_var::write_json_to(std::string& out, const std::string& line_prefix, int32 depth) const {
  if (depth > max_nesting) throw script_exception("Value nested too deeply to write");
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
  out.append(source.c_str(), static_cast<std::size_t>(source.get_length()));
}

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
  value->add_ref();
}

script_binding::script_binding(const script_binding& other) : name(other.name), value(other.value) {
  value->add_ref();
}

script_binding::~script_binding() { value->release(); }

void script_binding::rebind(script_var* new_value) {
  new_value->add_ref();
  script_var* old = value;
  value = new_value;
  old->release();
}

void script_binding::rebind(const script_binding* other) { rebind(other != nullptr ? other->value : new script_var()); }

int32 script_binding::name_as_int() const { return msvc::atoi(name.c_str()); }

void script_binding::set_name_int(int32 number) { name = format_int(number); }
