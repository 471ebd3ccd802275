// The interpreter's values and the bindings that name them, and the script error.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "object_model/types.h"
#include "text/string.h"

class script_binding;
class script_var;

// A script error; its text is what the interpreter reports.
class script_exception {
 public:
  explicit script_exception(const string& text) : text(text) {}
  string text;
};

using script_native_callback = void (*)(script_var* scope, void* user_data);

// The values an interpreter made, so that values that refer to each other in a ring are freed with
// the interpreter. Values made while a registry is current on the thread join it.
struct script_var_registry {
  script_var* head = nullptr;
  static script_var_registry*& current();
  // Empties every value still listed (breaking rings, which frees them) and lets go of the rest.
  void free_all();
  // The values listed: those made and not freed yet.
  std::size_t count() const;

  // Call scopes that a function made in them still refers to when the call ends: a closure and its
  // scope refer to each other, so counting references alone never frees them. Each is held here
  // until a collection finds that nothing outside such rings reaches it.
  std::vector<script_var*> captured;
  std::size_t collect_at = 64;
  void note_captured(script_var* scope);
  // Collects when the captured scopes have doubled since the last collection, so that the work
  // stays in proportion to what the calls made.
  void collect_if_due();
  // Frees every value that only the captured scopes and the values they reach refer to.
  void collect();
};

// What reading a script function's text once tells about every value made from that text: its var
// names, the function statements its calls bind before the body runs, and, for a function written
// inside another one, where its body lies in the text it was read from, so that the values made
// from it on every call of the outer function read that text's tokens again.
struct script_function_shape {
  std::vector<string> locals;
  // Offsets from the body's opening brace.
  std::vector<int32> functions;
  // The body, and where it lies in the source read (-1: the body is a text of its own).
  string text;
  const class script_source* read_from = nullptr;
  int32 body_start = -1;
  int32 body_end = -1;
  // The parameters and the token after the body, to make another value without reading it again.
  std::vector<string> parameters;
  int32 end_token = -1;
};

// A reference-counted script value: integer, double, string, object, array, function, null or
// undefined; members, elements and parameters are its child bindings.
class script_var {
 public:
  static constexpr int32 KIND_FUNCTION = 0x01;
  static constexpr int32 KIND_OBJECT = 0x02;
  static constexpr int32 KIND_ARRAY = 0x04;
  static constexpr int32 KIND_DOUBLE = 0x08;
  static constexpr int32 KIND_INTEGER = 0x10;
  static constexpr int32 KIND_STRING = 0x20;
  static constexpr int32 KIND_NULL = 0x40;
  static constexpr int32 KIND_NATIVE = 0x80;
  // An integer 0 or 1 that reads as false or true (outside the kinds, like KIND_NATIVE).
  static constexpr int32 KIND_BOOLEAN = 0x100;
  static constexpr int32 KIND_MASK = 0x7f;
  static constexpr int32 KIND_NUMERIC = 0x58;
  // Copying, writing and dumping stop with a script error below this many levels of members.
  static constexpr int32 max_nesting = 1000;
  static constexpr int64 max_copy_members = 1000000;
  static constexpr std::size_t max_json_bytes = 16u << 20;

  // On the framework heap (script_var.cpp says why).
  static void* operator new(std::size_t size);
  static void operator delete(void* block) noexcept;

  script_var() { enlist(); }
  explicit script_var(int32 value);
  explicit script_var(double value);
  explicit script_var(const string& text);
  script_var(const string& text, int32 kind);
  script_var(const script_var&) = delete;
  script_var& operator=(const script_var&) = delete;
  ~script_var();

  void set_int(int32 value);
  void set_double(double value);
  void set_text(const string& value);
  void set_bool(bool value);
  static script_var* boolean(bool value);
  void set_undefined();
  void make_array();
  void set_native(script_native_callback callback, void* user_data);

  script_var* add_ref() {
    ++refs;
    return this;
  }
  void release();
  int32 ref_count() const { return refs; }

  bool is_undefined() const { return (flags & KIND_MASK) == 0; }
  bool is_null() const { return (flags & KIND_NULL) != 0; }
  bool is_integer() const { return (flags & KIND_INTEGER) != 0; }
  bool is_boolean() const { return (flags & KIND_BOOLEAN) != 0; }
  bool is_double() const { return (flags & KIND_DOUBLE) != 0; }
  bool is_numeric() const { return (flags & KIND_NUMERIC) != 0; }
  bool is_string() const { return (flags & KIND_STRING) != 0; }
  bool is_function() const { return (flags & KIND_FUNCTION) != 0; }
  bool is_object() const { return (flags & KIND_OBJECT) != 0; }
  bool is_array() const { return (flags & KIND_ARRAY) != 0; }
  bool is_native() const { return (flags & KIND_NATIVE) != 0; }
  bool has_children() const { return first_child != nullptr; }

  script_binding* find_child(const char* name) const;
  script_binding* find_child(const string& name) const;
  // The child named by the decimal text of a number, as an index names an element.
  script_binding* find_element(int32 number) const;
  script_binding* add_child(const string& name, script_var* value = nullptr);
  // The same at the front of the list.
  script_binding* add_first_child(const string& name, script_var* value = nullptr);
  // Renames a child binding of this value.
  void rename_child(script_binding* binding, const string& name);
  script_binding* find_or_add_child(const string& name, int32 kind = 0);
  script_binding* find_or_add_by_path(const string& path);
  script_binding* set_child(const string& name, script_var* value);
  void remove_binding(script_binding* binding);
  void remove_value_child(script_var* value);
  void clear_children();
  int32 child_count() const;

  int32 array_length() const;
  script_var* array_element(int32 index) const;
  void set_array_element(int32 index, script_var* value);

  script_var* parameter(const string& name) { return value_of(find_or_add_child(name)); }
  // The same for a name written in the source, made into a string only when it is added.
  script_var* parameter(const char* name);
  script_var* return_value();
  void set_return_value(script_var* value);

  int32 as_int() const;
  // Truth as the language has it: non-zero numbers, non-empty texts, objects, arrays and functions.
  bool as_bool() const;
  double as_double() const;
  // The value as a number: texts are read as numeric literals (NaN when they are none), null is 0,
  // undefined and objects NaN.
  double as_number() const;
  // as_number modulo 2^32, as the bit and shift operators take it.
  int32 as_int32() const;
  string as_text();
  // as_text, but arrays give their elements joined with ',' and objects "[object Object]".
  string as_primitive_text();

  script_var* apply_operator(script_var* other, int32 op);
  bool equals(script_var* other);
  void copy_scalar(const script_var* source);
  script_var* clone_deep() const;
  void copy_from(const script_var* source);
  string to_source_text() const;
  void write_json(string& destination, const string& line_prefix) const;
  string kind_text() const;
  // Writes at most max_lines lines (the dump of a hostile script stays bounded); answers the lines left.
  int32 dump(const string& indent, const string& name, int32 max_lines = 4096);

  // A function's parameters are its first parameter_count children, members added to it come
  // after them; every child is one when parameter_count is -1 (a function made child by child).
  script_binding* parameter_end() const;

  // The environment a name not found here is looked for in next: for a script function the call
  // scope it was made in, for a call's scope the environment of the function called; none for the
  // globals. One reference held.
  void set_env(script_var* outer) {
    if (outer == env) return;
    if (outer != nullptr) outer->add_ref();
    script_var* const old = env;
    env = outer;
    if (old != nullptr) old->release();
  }

  script_binding* first_child = nullptr;
  script_binding* last_child = nullptr;
  int32 refs = 0;
  int32 parameter_count = -1;
  string text;
  int32 int_value = 0;
  int32 flags = 0;
  double double_value = 0;
  script_native_callback native_callback = nullptr;
  void* native_user_data = nullptr;
  script_var* env = nullptr;
  // A script function's var names and function statements (set when its text was read).
  std::shared_ptr<const script_function_shape> shape;
  // The text a script function's body is read from with its tokens: for a function written outside
  // every function a copy of its own text, read at its first call and kept while the text stays.
  std::shared_ptr<const class script_source> code;

 private:
  friend struct script_var_registry;
  struct child_index;
  void enlist();
  script_binding* find_child_of_length(const char* name, strsize length) const;
  void link_child(script_binding* binding, bool at_front);
  static constexpr int32 index_threshold = 16;
  child_index* index_if_large() const { return m_index != nullptr || m_child_count < index_threshold ? m_index : make_index(); }
  child_index* make_index() const;
  void drop_index() const {
    if (m_index != nullptr) free_index();
  }
  void free_index() const;
  static script_var* value_of(script_binding* binding);
  int32 m_child_count = 0;
  // Looks names up by hash once a value has many children (the globals, a long list), and keeps
  // an array's length.
  mutable child_index* m_index = nullptr;
  script_var_registry* m_registry = nullptr;
  script_var* m_registry_prev = nullptr;
  script_var* m_registry_next = nullptr;
  void add_children_cloned_from(const script_var* source, int32 depth, int64& budget);
  void write_json_to(std::string& out, const std::string& line_prefix, int32 depth) const;
};

// A name bound to a value; owned while it sits in some value's child list.
class script_binding {
 public:
  // On the framework heap, as values are.
  static void* operator new(std::size_t size);
  static void operator delete(void* block) noexcept;

  explicit script_binding(script_var* value, const string& name = string());
  script_binding(const script_binding& other);
  script_binding& operator=(const script_binding&) = delete;
  ~script_binding();

  void rebind(script_var* new_value);
  void rebind(const script_binding* other);
  int32 name_as_int() const;
  void set_name_int(int32 value);

  string name;
  script_binding* next = nullptr;
  script_binding* prev = nullptr;
  script_var* value = nullptr;
  bool owned = false;
};

// The reserved member names every call uses, made once: the result slot of a function scope,
// the object a method was called on, and the inheritance link.
const string& script_return_name();
const string& script_this_name();
const string& script_prototype_name();

// The text in double quotes with the interpreter's escapes.
string quote_js_string(const string& text);

// A number's text as the language writes it: 7, 3.5, 1e+21, NaN, Infinity.
string script_number_text(double value);
// A text read as a number: white space around, decimal or 0x hexadecimal; empty is 0; NaN otherwise.
double script_text_to_number(const string& text);

// Integer text to a 32-bit value: base 0 as strtol reads it, clamped to the 32-bit range.
int32 script_text_to_int(const char* text, int base = 0);

// The text of a native function's named parameter.
inline string parameter_text(script_var* scope, const char* name) { return scope->parameter(name)->as_text(); }
