// var: the framework's variant value (numbers, texts, ids, references, objects, collections),
// with its conversions, kind queries, comparisons, arithmetic, element access and dump.
#pragma once

#include "containers/numeric_array.h"
#include "containers/relocatable.h"
#include "containers/smart_pointer.h"
#include "containers/string_array.h"
#include "text/id.h"
#include "text/string.h"

class var_array;
class var;
namespace json {
struct var_words;
}
class property;
class property_holder;
class chunk_arena;
namespace file {
class path;
}  // namespace file
class property_set;
class memory;
class type;
namespace file {
class ostream;
class istream;
}  // namespace file

class var {
public:
  // The tags are written by the binary form: their numbers never change.
  enum e_type : ::uint32 {
    type_result = 0,
    type_new = 1,
    type_null = 2,
    type_present = 3,
    type_empty = 4,
    type_skip = 5,
    type_string = 6,
    type_pstring = 7,
    type_int32 = 8,
    type_pint32 = 9,
    type_uint32 = 10,
    type_puint32 = 11,
    type_int64 = 12,
    type_pint64 = 13,
    type_uint64 = 14,
    type_puint64 = 15,
    type_float = 16,
    type_double = 17,
    type_pvar = 18,
    type_element = 19,
    type_bool = 20,
    type_pbool = 21,
    type_stra = 22,
    type_inta = 23,
    type_vara = 24,
    type_propset = 25,
    type_prop = 26,
    type_memory = 27,
    type_raw64_a = 28,
    type_raw64_b = 29,
    type_id = 30,
    type_pid = 31,
    type_int64a = 32,
    type_raw8_a = 33,
    type_raw8_b = 34,
    type_raw24 = 35,
    type_praw24 = 36,
  };

  // The value of kind 35: 24 bytes, kept in a block of their own.
  struct raw24_value {
    byte bytes[24];
  };

  var() noexcept {}
  var(const var& source) { operator=(source); }
  var(var&& source);
  ~var();

  var(bool value) { operator=(value); }
  var(int value) { operator=(value); }
  var(::uint32 value) { operator=(value); }
  var(::int64 value) { operator=(value); }
  var(::uint64 value) { operator=(value); }
  var(long long value) : var(static_cast<::int64>(value)) {}
  var(unsigned long long value) : var(static_cast<::uint64>(value)) {}
  var(float value) { operator=(value); }
  var(double value) { operator=(value); }
  var(const char* text) { operator=(text); }
  var(const char16_t* text) { operator=(text); }
  var(const string& text) { operator=(text); }
  var(string&& text) { operator=(std::move(text)); }
  var(const id& value) { operator=(value); }
  var(object* element) { operator=(element); }
  var(const string_array<>& a) { operator=(a); }
  var(const numeric_array<int>& a) { operator=(a); }
  var(const var_array& a) { operator=(a); }
  var(const property_set& set) { operator=(set); }
  var(const raw24_value& value) { operator=(value); }
  var(string* p) { operator=(p); }
  var(int* p) { operator=(p); }
  var(::uint32* p) { operator=(p); }
  var(::int64* p) { operator=(p); }
  var(::uint64* p) { operator=(p); }
  var(bool* p) { operator=(p); }
  var(id* p) { operator=(p); }
  var(var* p) { operator=(p); }
  var(raw24_value* p) { operator=(p); }

  // ---- assignment ----
  var& operator=(const var& source);
  var& operator=(var&& source);
  // A new var takes a number or a bool inline (a reader fills thousands of them); any other goes
  // through the general assignment.
  var& operator=(bool value) {
    if (m_etype == type_new && !m_s.w.text.has_block()) {
      m_etype = type_bool;
      m_s.w.value.u64 = 0;
      m_s.w.value.b = value;
      return *this;
    }
    return assign(value);
  }
  var& operator=(int value);
  var& operator=(::uint32 value);
  var& operator=(::int64 value) {
    if (m_etype == type_new && !m_s.w.text.has_block()) {
      m_etype = type_int64;
      m_s.w.value.i64 = value;
      return *this;
    }
    return assign(value);
  }
  var& operator=(::uint64 value);
  var& operator=(long long value) { return operator=(static_cast<::int64>(value)); }
  var& operator=(unsigned long long value) { return operator=(static_cast<::uint64>(value)); }
  var& operator=(float value);
  var& operator=(double value) {
    if (m_etype == type_new && !m_s.w.text.has_block()) {
      m_etype = type_double;
      m_s.w.value.d = value;
      return *this;
    }
    return assign(value);
  }
  var& operator=(const char* text);
  // UTF-16 text is kept as UTF-8.
  var& operator=(const char16_t* text);
  var& operator=(const string& text);
  var& operator=(string&& text) {
    if (m_etype == type_new && !m_s.w.text.has_block()) {
      // A new var holds nothing to give up: the text changes hands.
      m_etype = type_string;
      m_s.w.text.swap(text);
      return *this;
    }
    return assign(std::move(text));
  }
  var& operator=(const id& value);
  var& operator=(object* element);
  var& operator=(const string_array<>& a);
  var& operator=(const numeric_array<int>& a);
  var& operator=(const numeric_array<::int64>& a);
  var& operator=(const var_array& a);
  var& operator=(const property_set& set);
  var& operator=(const ::memory& buffer);
  var& operator=(const raw24_value& value);
  var& operator=(string* p);
  var& operator=(int* p);
  var& operator=(::uint32* p);
  var& operator=(::int64* p);
  var& operator=(::uint64* p);
  var& operator=(bool* p);
  var& operator=(id* p);
  var& operator=(var* p);
  var& operator=(raw24_value* p);

  void unset();
  void set_type(e_type type, bool convert) {
    // A new var becoming null has nothing to convert or let go (a reader makes thousands).
    if (type == type_null && m_etype == type_new && !m_s.w.text.has_block()) {
      m_etype = type_null;
      return;
    }
    change_type(type, convert);
  }
  e_type get_type() const noexcept { return m_etype; }
  // A result-code var (kind 0).
  static var result(::int32 code);

  // ---- typed accessors: turn the var into the kind, carrying the value over ----
  string_array<>& stra();
  string_array<>& stra() const { return const_cast<var*>(this)->stra(); }
  numeric_array<int>& inta();
  numeric_array<::int64>& int64a();
  var_array& vara();
  property_set& propset();
  // The var becomes a new, empty array or set made in the arena (for a reader that builds a
  // large tree: the tree frees it as any other).
  var_array& new_vara(chunk_arena& arena);
  property_set& new_propset(chunk_arena& arena);
  // The same with room for that many members in the set's own block.
  property_set& new_propset(chunk_arena& arena, int members);
  // The same for an array, with room for that many elements in its own block.
  var_array& new_vara(chunk_arena& arena, int elements);
  // The property this var holds (kind 26), created on first use; later calls give the same one.
  property& prop();
  ::memory& memory();
  ::memory& get_memory() const;
  raw24_value& raw24();
  const string& as_string();
  const id& as_id();
  const char* c_str() const;
  // The object a var of the element kind holds (references followed); null for other kinds.
  object* get_object() const;

  // ---- conversions (references followed; the default for kinds that do not convert) ----
  string get_string(const char* default_text = nullptr) const;
  // A property set's "url" (a URL path) or "path" (kind from the text), else the var's text
  // with its kind from the URL test; normalised, folder flag 1 when a trailing separator went.
  ::file::path get_file_path() const;
  ::int32 int32(::int32 default_value = 0) const;
  ::uint32 uint32(::uint32 default_value = 0) const;
  ::int64 int64(::int64 default_value = 0) const;
  ::int64 get_long(::int64 default_value = 0) const;
  double get_double(double default_value = 0.0) const;
  float get_float(float default_value = 0.0f) const;
  bool get_bool(bool default_value = false) const;
  bool is_true(bool default_value = false) const;
  id get_id(const char* default_text = nullptr) const;
  strsize get_string_length() const { return get_string().get_length(); }
  // Copies the text form and its terminator; the buffer must hold get_string_length() + 1 bytes.
  void copy_string(char* buffer) const;
  bool has_text() const { return get_string().has_char(); }
  var dereference() const;

  // ---- kind queries ----
  bool is_new() const noexcept { return m_etype == type_new; }
  bool is_set() const noexcept { return m_etype != type_new; }
  bool is_null() const noexcept { return m_etype == type_null; }
  // Whether the value is an address of this process (a pointer kind or an element): such a
  // value means nothing to another process and is never taken from one.
  bool holds_address() const noexcept;
  bool is_new_or_null() const noexcept { return m_etype == type_new || m_etype == type_null; }
  bool is_empty() const;
  int get_count() const;
  bool is_array() const;
  bool is_number() const;
  bool is_simple() const;
  bool is_natural() const;
  bool is_integer() const;
  bool is_real() const;
  bool is_floating() const;
  bool is_failed_result() const noexcept { return m_etype == type_result && m_s.w.value.i32 < 0; }
  bool is_ok_result() const noexcept { return !is_failed_result(); }
  // A set (or an object's set) holding the name with a value that is set; an id var compares
  // its id with the name.
  bool has_property(const char* name) const;
  // False when absent; true for an empty value (a bare flag); else the value's truth.
  bool is_property_true(const char* name) const;
  bool is_property_false(const char* name) const { return !is_property_true(name); }

  // ---- comparison ----
  // Negative, 0 or positive; -2 when the two are not comparable.
  int compare(const var& other) const;
  int compare_ci(const var& other) const;
  int compare(const char* text) const;
  int compare_ci(const char* text) const;
  bool differs(const var& other) const { return compare(other) != 0; }
  bool operator==(const var& other) const { return m_etype == other.m_etype && compare(other) == 0; }
  bool operator!=(const var& other) const { return !operator==(other); }
  bool operator<(const var& other) const { return compare(other) < 0; }
  bool operator<=(const var& other) const { return compare(other) < 1; }
  bool operator>(const var& other) const { return compare(other) > 0; }
  bool operator>=(const var& other) const { return compare(other) >= 0; }
  bool operator==(const char* text) const;
  bool operator!=(const char* text) const { return !operator==(text); }
  bool operator<(const char* text) const;
  bool operator<=(const char* text) const;
  bool operator>(const char* text) const;
  bool operator>=(const char* text) const;
  bool operator==(const string& text) const;
  bool operator!=(const string& text) const { return !operator==(text); }
  bool operator==(::int64 value) const { return static_cast<::int64>(int32()) == value; }
  bool operator!=(::int64 value) const { return !operator==(value); }
  bool operator<(::int64 value) const { return static_cast<::int64>(int32()) < value; }
  bool operator<=(::int64 value) const { return static_cast<::int64>(int32()) <= value; }
  bool operator>(::int64 value) const { return static_cast<::int64>(int32()) > value; }
  bool operator>=(::int64 value) const { return static_cast<::int64>(int32()) >= value; }
  bool operator==(int value) const { return operator==(static_cast<::int64>(value)); }
  bool operator!=(int value) const { return !operator==(value); }
  bool operator<(int value) const { return operator<(static_cast<::int64>(value)); }
  bool operator<=(int value) const { return operator<=(static_cast<::int64>(value)); }
  bool operator>(int value) const { return operator>(static_cast<::int64>(value)); }
  bool operator>=(int value) const { return operator>=(static_cast<::int64>(value)); }
  bool operator==(bool value) const { return get_bool() == value; }
  bool operator!=(bool value) const { return get_bool() != value; }
  bool operator<(bool value) const { return !get_bool() && value; }
  bool operator<=(bool value) const { return !get_bool() || value; }
  bool operator>(bool value) const { return get_bool() && !value; }
  bool operator>=(bool value) const { return get_bool() || !value; }
  // Status-code tests on the 32-bit integer.
  bool is_at_least_400() const { return int32() > 399; }
  bool is_below_300() const { return int32() < 300; }
  bool is_not_304() const { return int32() != 304; }

  bool strict_equal(const var& other) const;
  bool strict_equal(bool value) const;
  bool strict_equal(int value) const;
  bool strict_equal(double value) const;
  bool strict_equal(const string& text) const;
  bool strict_equal(const char* text) const;
  template <class T>
  bool strict_not_equal(const T& value) const {
    return !strict_equal(value);
  }

  bool contains(const char* text, int first = 0, int last = -1) const;
  bool contains_ci(const char* text, int first = 0, int last = -1) const;
  var if_equal_ci(const char* text, const var& equal, const var& other = var()) const;

  // ---- texts ----
  var explode(const char* separator, bool add_empty = true) const;
  string implode(const char* glue) const;

  // ---- arithmetic ----
  var operator+(double x) const;
  var operator-(double x) const;
  var operator*(double x) const;
  var operator/(double x) const;
  var operator+(::uint64 x) const;
  var operator-(::uint64 x) const;
  var operator*(::uint64 x) const;
  var operator/(::uint64 x) const;
  var operator+(::int64 x) const;
  var operator-(::int64 x) const;
  var operator*(::int64 x) const;
  var operator/(::int64 x) const;
  var operator+(::uint32 x) const;
  var operator-(::uint32 x) const;
  var operator*(::uint32 x) const;
  var operator/(::uint32 x) const;
  var operator+(int x) const;
  var operator-(int x) const;
  var operator*(int x) const;
  var operator/(int x) const;
  var& operator+=(const var& b);
  var& operator-=(const var& b);
  var& operator*=(const var& b);
  var& operator/=(const var& b);
  template <class N>
    requires std::is_arithmetic_v<N>
  var& operator+=(N x) { return *this = *this + x; }
  template <class N>
    requires std::is_arithmetic_v<N>
  var& operator-=(N x) { return *this = *this - x; }
  template <class N>
    requires std::is_arithmetic_v<N>
  var& operator*=(N x) { return *this = *this * x; }
  template <class N>
    requires std::is_arithmetic_v<N>
  var& operator/=(N x) { return *this = *this / x; }
  var& operator++();

  // ---- element access ----
  var at(int i) const;
  var key_at(int i) const;
  string dump() const;

  // ---- JSON text (the dialect and forms of values/json.h) ----
  // `end` points at the last character of the text.
  void parse_json(const char*& cursor, const char* end);
  void parse_json(const char*& cursor);
  // One number (a 64-bit integer, or a double with a point or an exponent).
  void parse_json_number(const char*& cursor, const char* end);
  void parse_json_number(const char*& cursor);
  // true, false or null in any letter case.
  void parse_json_identifier(const char*& cursor, const char* end);
  void parse_json_identifier(const char*& cursor);
  string& write_json(string& out, bool multi_line = false) const;

  // ---- binary form: the kind number, then the value by kind (values/var_stream.cpp) ----
  // simple_exception "var::write var type not recognized" for the kinds without a form.
  void write(file::ostream& stream) const;
  // The var becomes what the record holds; a kind without a form, a pointer kind or an object
  // of a type that is not a value type sets the stream's fail bit and leaves the var unset.
  void read(file::istream& stream);
  string get_json() const;

  // The referenced var at the end of a reference chain (this var when it is no reference).
  const var& referenced() const noexcept { return m_etype == type_pvar ? followed() : *this; }
  var& referenced() noexcept { return m_etype == type_pvar ? const_cast<var&>(followed()) : *this; }

  // ---- teardown of large trees ----
  // A tree read from a large text is freed one block after another, each one a wait on the
  // memory when the tree is far larger than the caches. The sets and arrays that free their
  // values ask for the blocks ahead of time instead, so the waits overlap.
  // Asks for what a free of the var touches `level` steps down: 0 the block it holds (a
  // container's object or a text's block), 1 what a container keeps apart from its object (a
  // set's node storage, an array's elements), 2 and 3 the same for the container's values, and
  // so on. Each level reads what the level above brought in, so a caller asks for the levels
  // one after another, a little apart in time.
  void prefetch_level(int level) const noexcept {
    if (holds_block()) prefetch_blocks(level);
  }
  void prefetch_held() const noexcept { prefetch_level(0); }
  // Whether the block the var holds (a container's object or a text's block) was cut from an
  // arena's chunk: a tree read from text, whose blocks lie in the order its teardown frees
  // them, so that the processor's own prefetching runs ahead of the frees and asking ahead of
  // time only costs.
  bool held_in_arena() const noexcept;
  void prefetch_contents() const noexcept { prefetch_level(1); }
  // Lets go of the held element and text as the destructor does, in the destructor's order,
  // leaving a var that is fit only to be destroyed. A var that holds neither (a number, say)
  // is left to its destructor.
  void release_for_teardown() noexcept {
    if (holds_block()) release_blocks();
  }

private:
  friend class var_array;
  // The JSON writer reads the value words as they are, the pointer kinds included (they have no
  // conversion of their own).
  friend struct json::var_words;

  // The kinds whose value word owns what it points to: an object (the element, a collection, a
  // property's holder, a memory buffer) or, for kind 35, the block of its 24 bytes.
  static constexpr ::uint64 owning_kinds = (::uint64{1} << type_element) | (::uint64{1} << type_stra) |
                                           (::uint64{1} << type_inta) | (::uint64{1} << type_vara) |
                                           (::uint64{1} << type_propset) | (::uint64{1} << type_prop) |
                                           (::uint64{1} << type_memory) | (::uint64{1} << type_int64a) |
                                           (::uint64{1} << type_raw24);
  static constexpr bool is_owning_kind(::uint32 t) noexcept { return t < 64 && ((owning_kinds >> t) & 1) != 0; }
  bool owns() const noexcept { return is_owning_kind(m_etype) && m_s.w.value.p != nullptr; }
  bool holds_block() const noexcept { return m_etype == type_string || owns(); }
  // The object an owning kind holds (null for none, and for kind 35, whose block is no object).
  object* owned() const noexcept;
  // Gives up what the value word owns and clears the word; the kind stays.
  void release_owned() noexcept;
  void prefetch_blocks(int level) const noexcept;
  void release_blocks() noexcept;
  // Gives the held value and text up and clears the words, so no stale bits stay behind.
  void reset_to(e_type type) noexcept;
  // Gives up everything held and becomes a new var.
  void release_all() noexcept;
  // Takes over the other's kind and words (this var holds nothing); the other becomes new.
  void take(var& source) noexcept;
  template <class C>
  C* hold_new(C* container, e_type type);
  // Stores through a pointer kind or into the referenced var; false when neither applies.
  template <class P, class T>
  bool write_through(e_type pointer_kind, const T& value);
  var& set_pointer(e_type pointer_kind, void* p);
  // The end of the chain of a reference kind (see referenced).
  const var& followed() const noexcept;
  // set_type for every case but a new var becoming null.
  void change_type(e_type type, bool convert);
  // The general assignments of a bool, an int64 and a double.
  var& assign(bool value);
  var& assign(::int64 value);
  var& assign(double value);
  var& assign(string&& text);

  // The value word of every kind but 30, the text beside it, and the id of kind 30.
  union value_words {
    ::int32 i32;
    ::uint32 u32;
    ::int64 i64;
    ::uint64 u64;
    float f;
    double d;
    bool b;
    byte b8;
    void* p;
    object* pobj;
    string* pstr;
    ::int32* pi32;
    ::uint32* pu32;
    ::int64* pi64;
    ::uint64* pu64;
    var* pvar;
    bool* pb;
    id* pid;
    raw24_value* praw;
    string_array<>* pstra;
    numeric_array<int>* pinta;
    numeric_array<::int64>* pint64a;
    var_array* pvara;
    property_set* ppropset;
    property_holder* pholder;
    ::memory* pmemory;
  };
  value_words& value() noexcept { return m_s.w.value; }
  const value_words& value() const noexcept { return m_s.w.value; }
  // The text of a text var (never without a block), or the one c_str keeps for another kind
  // (often none): not there in kind 30.
  string& text() noexcept { return m_s.w.text; }
  const string& text() const noexcept { return m_s.w.text; }
  id& ident() noexcept { return m_s.idv; }
  const id& ident() const noexcept { return m_s.idv; }
  // Makes the words those of kind 30 (an id, here the null id) or of any other kind (a zero
  // value and no text), from whichever they were.
  void become_id() noexcept;
  void leave_id() noexcept;

  e_type m_etype = type_new;
  ::uint32 m_reserved = 0;
  union storage {
    struct words {
      value_words value;
      string text;
    } w;
    id idv;
    storage() noexcept : w{{.u64 = 0}, string(string::no_block)} {}
    ~storage() {}
  } m_s;
};

// The kind (padded to 8), the value word and the text, or the kind and an id.
static_assert(sizeof(var) == 8 + 8 + 8, "var is 24 bytes on 64-bit");

// A var holds no pointer into itself (a reference to itself is a caller's choice that a byte
// move would turn into a reference to the old place, as a move constructor would too): its
// string, id and owned pointer are relocatable, the other pointers point outside it.
template <>
struct is_bitwise_relocatable<var> : std::true_type {};

var operator+(const var& a, const var& b);
var operator-(const var& a, const var& b);
var operator*(const var& a, const var& b);
var operator/(const var& a, const var& b);
var operator+(double x, const var& v);
var operator-(double x, const var& v);
var operator*(double x, const var& v);
var operator/(double x, const var& v);
var operator+(::uint64 x, const var& v);
var operator-(::uint64 x, const var& v);
var operator*(::uint64 x, const var& v);
var operator/(::uint64 x, const var& v);
var operator+(::int64 x, const var& v);
var operator-(::int64 x, const var& v);
var operator*(::int64 x, const var& v);
var operator/(::int64 x, const var& v);
var operator+(::uint32 x, const var& v);
var operator-(::uint32 x, const var& v);
var operator*(::uint32 x, const var& v);
var operator/(::uint32 x, const var& v);
var operator+(int x, const var& v);
var operator-(int x, const var& v);
var operator*(int x, const var& v);
var operator/(int x, const var& v);

// The text without the suffix as a string var when it ends with it, else the bool false.
var suffix_stripped(const char* text, const char* suffix);

// A type record against the object a smart pointer holds: the record's name and the name of
// the object's run-time type (a null pointer never matches).
bool operator==(const type& t, const smart_pointer<object>& p);
inline bool operator!=(const type& t, const smart_pointer<object>& p) { return !(t == p); }
