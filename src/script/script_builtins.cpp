// The built-in functions: the interpreter itself, numbers, texts, arrays and JSON.
#include <cstring>

#include "script/script_interpreter.h"
#include "text/parse/msvc_runtime.h"

namespace {

script_interpreter& interpreter_of(void* user_data) { return *static_cast<script_interpreter*>(user_data); }
int32 int_of(script_var* scope, const char* name) { return scope->parameter(name)->as_int(); }
script_var* this_of(script_var* scope) { return scope->parameter("this"); }

// The run-time's 0..32767 generator, the same on every platform.
int32 next_random(script_interpreter& in) {
  in.rand_state = in.rand_state * 214013u + 2531011u;
  return static_cast<int32>((in.rand_state >> 16) & 0x7fff);
}

void native_exec(script_var* scope, void* user) { interpreter_of(user).execute(parameter_text(scope, "jsCode")); }

void native_eval(script_var* scope, void* user) {
  script_binding result = interpreter_of(user).evaluate_value(parameter_text(scope, "jsCode"));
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
  const auto product = static_cast<int32>(static_cast<uint32>(next_random(interpreter_of(user))) * (high - low + 1));
  const int32 value = static_cast<int32>(low + static_cast<uint32>(product / msvc::rand_max));
  const auto max = static_cast<int32>(high);
  scope->return_value()->set_int(value < max ? value : max);
}

void native_char_to_int(script_var* scope, void*) {
  const string text = parameter_text(scope, "ch");
  scope->return_value()->set_int(static_cast<signed char>(text.is_empty() ? 0 : text[0]));
}

void native_index_of(script_var* scope, void*) {
  const string text = this_of(scope)->as_text();
  const string search = parameter_text(scope, "search");
  scope->return_value()->set_int(search.is_empty() ? 0 : static_cast<int32>(text.find(search.c_str())));
}

void native_substring(script_var* scope, void*) {
  const string text = this_of(scope)->as_text();
  const int32 length = static_cast<int32>(text.get_length());
  const int32 low = int_of(scope, "lo");
  const int32 high = scope->find_child("hi") != nullptr ? int_of(scope, "hi") : length;
  string result;
  if (static_cast<int64>(high) - low > 0 && low >= 0 && high <= length) result = text.mid(low, high - low);
  scope->return_value()->set_text(result);
}

void native_char_at(script_var* scope, void*) {
  const string text = this_of(scope)->as_text();
  const int32 pos = int_of(scope, "pos");
  scope->return_value()->set_text(pos >= 0 && pos < text.get_length() ? text.mid(pos, 1) : string());
}

void native_char_code_at(script_var* scope, void*) {
  const string text = this_of(scope)->as_text();
  const int32 pos = int_of(scope, "pos");
  scope->return_value()->set_int(pos >= 0 && pos < text.get_length() ? static_cast<signed char>(text[pos]) : 0);
}

void native_from_char_code(script_var* scope, void*) {
  const char byte = static_cast<char>(int_of(scope, "char") & 0xff);
  scope->return_value()->set_text(byte == 0 ? string() : string(byte));
}

void change_case(script_var* scope, int (*convert)(int)) {
  string text = this_of(scope)->as_text();
  string result;
  for (const char ch : text) result.append_char(static_cast<char>(convert(static_cast<unsigned char>(ch))));
  scope->return_value()->set_text(result);
}

void native_to_upper(script_var* scope, void*) { change_case(scope, msvc::to_upper); }
void native_to_lower(script_var* scope, void*) { change_case(scope, msvc::to_lower); }

void native_split(script_var* scope, void* user) {
  script_interpreter& in = interpreter_of(user);
  const string whole = this_of(scope)->as_text();
  const string separator = parameter_text(scope, "separator");
  script_var* result = scope->return_value();
  result->make_array();
  in.charge(whole.get_length());
  const char* rest = whole.c_str();
  const char* const end = rest + whole.get_length();
  int32 index = 0;
  if (separator.is_empty()) {
    // The empty separator occurs everywhere; each byte becomes an element, so the answer is finite.
    for (; rest < end; ++rest, ++index) {
      in.charge(128);
      result->set_array_element(index, new script_var(string(rest, 1)));
    }
    return;
  }
  const std::size_t separator_length = static_cast<std::size_t>(separator.get_length());
  for (;;) {
    const char* found = static_cast<const char*>(
        memmem(rest, static_cast<std::size_t>(end - rest), separator.c_str(), separator_length));
    if (found == nullptr) break;
    in.charge(128);
    result->set_array_element(index++, new script_var(string(rest, static_cast<strsize>(found - rest))));
    rest = found + separator_length;
  }
  if (rest < end) result->set_array_element(index, new script_var(string(rest, static_cast<strsize>(end - rest))));
}

void native_parse_int(script_var* scope, void*) {
  scope->return_value()->set_int(script_text_to_int(parameter_text(scope, "str").c_str()));
}

void native_value_of(script_var* scope, void*) {
  const string text = parameter_text(scope, "str");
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
  std::vector<int32> removed;
  for (script_binding* child = self->first_child; child != nullptr;) {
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
    for (const int32 r : removed) {
      if (r <= n) --m;
    }
    if (m != n) child->set_name_int(m);
  }
}

void native_join(script_var* scope, void* user) {
  script_interpreter& in = interpreter_of(user);
  script_var* self = this_of(scope);
  const int32 length = self->array_length();
  // One element at a large index would have us walk every index below it.
  if (length > script_interpreter::max_join_elements) throw script_exception("Array too long to join");
  const string separator = parameter_text(scope, "separator");
  string result;
  for (int32 i = 0; i < length; ++i) {
    if (i > 0) result += separator;
    script_var* element = self->array_element(i);
    result += element->as_text();
    if (element->ref_count() == 0) delete element;
    in.charge(separator.get_length() + 16);
    if (result.get_length() > script_interpreter::max_string_length) throw script_exception("String too long");
  }
  in.charge_text(result.get_length());
  scope->return_value()->set_text(result);
}

}  // namespace

void script_interpreter::register_builtins() {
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
      {"function String.indexOf(search)", native_index_of},
      {"function String.substring(lo,hi)", native_substring},
      {"function String.charAt(pos)", native_char_at},
      {"function String.charCodeAt(pos)", native_char_code_at},
      {"function String.fromCharCode(char)", native_from_char_code},
      {"function String.toUpperCase()", native_to_upper},
      {"function String.toLowerCase()", native_to_lower},
      {"function String.split(separator)", native_split},
      {"function Integer.parseInt(str)", native_parse_int},
      {"function Integer.valueOf(str)", native_value_of},
      {"function JSON.stringify(obj, replacer)", native_stringify},
      {"function Array.contains(obj)", native_contains},
      {"function Array.remove(obj)", native_remove},
      {"function Array.join(separator)", native_join},
  };
  for (const auto& native : natives) register_native(native.description, native.callback, this);
}
