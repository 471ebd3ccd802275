// property (a named var) and property_set, the hashed property bag keyed by id that nests
// through var, iterating from the newest key to the oldest.
#pragma once

#include "containers/map.h"
#include "containers/string_array.h"
#include "streams/serializable.h"
#include "text/id.h"
#include "text/string.h"
#include "values/var.h"

class property_set;
class var_array;

namespace xml {
class output_options;
}

class property {
public:
  property() = default;
  // The map constructs a node's payload from its key alone; the value starts unset.
  explicit property(const id& name) : m_element1(name) {}
  property(const id& name, const var& value) : m_element1(name), m_element2(value) {}
  property(const property& p) : m_element1(p.m_element1) { m_element2 = p.m_element2; }
  ~property() = default;

  // A named property keeps its name and takes only the value; an unnamed one takes the name too.
  property& operator=(const property& p);
  property& operator=(const var& value) {
    m_element2 = value;
    return *this;
  }
  template <class T>
    requires(!std::is_same_v<std::decay_t<T>, property> && !std::is_same_v<std::decay_t<T>, var> &&
             std::is_assignable_v<var&, T>)
  property& operator=(T&& value) {
    m_element2 = std::forward<T>(value);
    return *this;
  }

  const id& name() const { return m_element1; }
  var& get_value() { return m_element2; }
  const var& get_value() const { return m_element2; }
  operator var&() { return m_element2; }
  operator const var&() const { return m_element2; }

  void unset() { m_element2.unset(); }

  // Binary form: the name through the stream's id writer, then the value's binary form. A read
  // gives the property the name and the value read.
  void write(file::ostream& stream) const;
  void read(file::istream& stream);

  string get_string(const char* default_text = nullptr) const { return m_element2.get_string(default_text); }
  bool get_bool(bool default_value = false) const { return m_element2.get_bool(default_value); }
  ::int32 int32(::int32 default_value = 0) const { return m_element2.int32(default_value); }
  ::int64 int64(::int64 default_value = 0) const { return m_element2.int64(default_value); }
  double get_double(double default_value = 0.0) const { return m_element2.get_double(default_value); }
  strsize get_length() const { return m_element2.get_string().get_length(); }
  // The value's own text, the value made a text first (as var::as_string does).
  const string& get_string_ref() { return m_element2.as_string(); }
  object* get_object() const { return m_element2.get_object(); }

  property_set& propset();
  const property_set& propset() const;
  var_array& vara() { return m_element2.vara(); }
  numeric_array<int>& inta() { return m_element2.inta(); }
  string_array<>& stra() { return m_element2.stra(); }
  // The property of that name in the value's set, the set made on first use.
  property& operator[](const char* name);

  bool is_new() const { return m_element2.is_new(); }
  bool is_empty() const { return m_element2.is_empty(); }
  bool is_null() const { return m_element2.is_null(); }
  bool is_new_or_null() const { return m_element2.is_new_or_null(); }
  int get_count() const { return m_element2.get_count(); }
  // -1 for the unset, null, empty and skip kinds; the element count of arrays and sets; else 1.
  int array_get_count() const;
  var at(int i) const;
  var explode(const char* separator, bool add_empty = true) const;

  int compare_ci(const char* text) const { return m_element2.compare_ci(text); }
  var value_if_ci(const char* text, const var& value) const;
  var select_ci(const char* text, const var& equal, const var& other) const;
  bool contains(const char* text, int first = 0, int last = -1) const { return m_element2.contains(text, first, last); }
  bool contains_ci(const char* text, int first = 0, int last = -1) const {
    return m_element2.contains_ci(text, first, last);
  }
  bool compare_value_text(const property& p) const;
  // name="value" and a space for an XML start tag, under the writer's options (null: the XML
  // department's): quote, entity escaping and table; then backslash escapes for the backslash,
  // LF, TAB, CR and the two quotes.
  string get_xml_attribute(const xml::output_options* options = nullptr) const;

  // ---- operators: the property stands in for its value ----
  template <class T>
    requires(std::is_arithmetic_v<T> || std::is_same_v<T, var>)
  var operator+(const T& x) const { return m_element2 + x; }
  template <class T>
    requires(std::is_arithmetic_v<T> || std::is_same_v<T, var>)
  var operator-(const T& x) const { return m_element2 - x; }
  template <class T>
    requires(std::is_arithmetic_v<T> || std::is_same_v<T, var>)
  var operator*(const T& x) const { return m_element2 * x; }
  template <class T>
    requires(std::is_arithmetic_v<T> || std::is_same_v<T, var>)
  var operator/(const T& x) const { return m_element2 / x; }
  string operator+(const char* text) const { return m_element2.get_string() + string(text != nullptr ? text : ""); }
  string operator+(const string& text) const { return m_element2.get_string() + text; }

  template <class T>
    requires(std::is_arithmetic_v<T> || std::is_same_v<T, var>)
  property& operator+=(const T& x) {
    m_element2 = m_element2 + x;
    return *this;
  }
  template <class T>
    requires(std::is_arithmetic_v<T> || std::is_same_v<T, var>)
  property& operator-=(const T& x) {
    m_element2 = m_element2 - x;
    return *this;
  }
  template <class T>
    requires(std::is_arithmetic_v<T> || std::is_same_v<T, var>)
  property& operator*=(const T& x) {
    m_element2 = m_element2 * x;
    return *this;
  }
  template <class T>
    requires(std::is_arithmetic_v<T> || std::is_same_v<T, var>)
  property& operator/=(const T& x) {
    m_element2 = m_element2 / x;
    return *this;
  }
  property& operator+=(const property& p) { return *this += var(p.m_element2); }
  property& operator-=(const property& p) { return *this -= var(p.m_element2); }
  property& operator*=(const property& p) { return *this *= var(p.m_element2); }
  property& operator/=(const property& p) { return *this /= var(p.m_element2); }
  // The value becomes a string: its text followed by the text.
  property& operator+=(const char* text) {
    m_element2 = operator+(text);
    return *this;
  }
  property& operator+=(const string& text) {
    m_element2 = operator+(text);
    return *this;
  }

  // ---- comparisons (a "not comparable" result counts as below) ----
  bool operator==(const var& v) const { return m_element2.compare(v) == 0; }
  bool operator!=(const var& v) const { return !operator==(v); }
  bool operator<(const var& v) const { return m_element2.compare(v) < 0; }
  bool operator<=(const var& v) const { return m_element2.compare(v) <= 0; }
  bool operator>(const var& v) const { return m_element2.compare(v) > 0; }
  bool operator>=(const var& v) const { return m_element2.compare(v) >= 0; }
  bool operator==(const property& p) const { return operator==(p.m_element2); }
  bool operator!=(const property& p) const { return operator!=(p.m_element2); }
  bool operator<(const property& p) const { return operator<(p.m_element2); }
  bool operator<=(const property& p) const { return operator<=(p.m_element2); }
  bool operator>(const property& p) const { return operator>(p.m_element2); }
  bool operator>=(const property& p) const { return operator>=(p.m_element2); }
  int compare_text(const char* text) const;
  bool operator==(const char* text) const { return compare_text(text) == 0; }
  bool operator!=(const char* text) const { return compare_text(text) != 0; }
  bool operator<(const char* text) const { return compare_text(text) < 0; }
  bool operator<=(const char* text) const { return compare_text(text) <= 0; }
  bool operator>(const char* text) const { return compare_text(text) > 0; }
  bool operator>=(const char* text) const { return compare_text(text) >= 0; }
  bool operator==(const string& text) const { return compare_text(text) == 0; }
  bool operator!=(const string& text) const { return compare_text(text) != 0; }
  bool operator<(const string& text) const { return compare_text(text) < 0; }
  bool operator<=(const string& text) const { return compare_text(text) <= 0; }
  bool operator>(const string& text) const { return compare_text(text) > 0; }
  bool operator>=(const string& text) const { return compare_text(text) >= 0; }
  bool operator==(int x) const { return m_element2.int32() == x; }
  bool operator!=(int x) const { return m_element2.int32() != x; }
  bool operator<(int x) const { return m_element2.int32() < x; }
  bool operator<=(int x) const { return m_element2.int32() <= x; }
  bool operator>(int x) const { return m_element2.int32() > x; }
  bool operator>=(int x) const { return m_element2.int32() >= x; }
  bool operator==(::int64 x) const { return static_cast<::int64>(m_element2.int32()) == x; }
  bool operator!=(::int64 x) const { return !operator==(x); }
  bool operator>(::int64 x) const { return static_cast<::int64>(m_element2.int32()) > x; }
  bool operator>=(::int64 x) const { return static_cast<::int64>(m_element2.int32()) >= x; }
  bool operator==(bool b) const { return m_element2.get_bool() == b; }
  bool operator!=(bool b) const { return m_element2.get_bool() != b; }
  bool operator<(bool b) const { return !m_element2.get_bool() && b; }
  bool operator<=(bool b) const { return !m_element2.get_bool() || b; }
  bool operator>(bool b) const { return m_element2.get_bool() && !b; }
  bool operator>=(bool b) const { return m_element2.get_bool() || !b; }
  bool is_at_least_400(int = 0) const { return m_element2.int32() > 399; }
  bool is_below_300(int = 0) const { return m_element2.int32() < 300; }
  bool is_not_304(int = 0) const { return m_element2.int32() != 304; }

  // Equal only when the value is of the operand's own kind.
  template <class T>
  bool strict_equal(const T& x) const {
    return m_element2.strict_equal(x);
  }
  bool strict_equal(const property& p) const { return m_element2.strict_equal(p.m_element2); }
  template <class T>
  bool strict_different(const T& x) const {
    return !strict_equal(x);
  }

  id m_element1;
  var m_element2;
};

var operator+(const property& a, const property& b);
var operator-(const property& a, const property& b);
var operator*(const property& a, const property& b);
var operator/(const property& a, const property& b);
var operator+(const var& a, const property& b);
var operator-(const var& a, const property& b);
var operator*(const var& a, const property& b);
var operator/(const var& a, const property& b);
// A scalar on the left: 10 - p subtracts the value from 10.
template <class T>
  requires std::is_arithmetic_v<T>
var operator+(T x, const property& p) {
  return x + p.m_element2;
}
template <class T>
  requires std::is_arithmetic_v<T>
var operator-(T x, const property& p) {
  return x - p.m_element2;
}
template <class T>
  requires std::is_arithmetic_v<T>
var operator*(T x, const property& p) {
  return x * p.m_element2;
}
template <class T>
  requires std::is_arithmetic_v<T>
var operator/(T x, const property& p) {
  return x / p.m_element2;
}
string operator+(const char* text, const property& p);
string operator+(const string& text, const property& p);

// An id and a var move as bytes, so a property does too.
template <>
struct is_bitwise_relocatable<property> : std::true_type {};

// What a var of the property kind holds: the property lives in a framework object, so the
// var's element pointer owns it like any held container.
class property_holder : public object {
public:
  property_holder() = default;
  explicit property_holder(const property& p) : m_property(p) {}
  property m_property;
};

// An id with its map hashes worked out once, for a key a program looks up again and again (the
// field names of a protocol): a set found through it skips hashing the key's text each time.
class hashed_id : public id {
public:
  explicit hashed_id(const char* text) : id(text), m_hashes(map_hash_of(static_cast<const id&>(*this))) {}
  const map_hashes& hashes() const noexcept { return m_hashes; }

private:
  map_hashes m_hashes;
};

// The map of id to var whose nodes are properties.
class property_map : public map<id, const id&, var, const var&, property> {
  using base = map<id, const id&, var, const var&, property>;

public:
  property_map() : object(), base(10) {}
  property_map(const property_map& other) : object(), base(other) {}
  property_map& operator=(const property_map& other) {
    base::operator=(other);
    return *this;
  }
  ~property_map() override;

  // Asks the memory for the node storage (the newest block, as far as the nodes held fill it):
  // the teardown of a tree does so before it frees the set.
  void prefetch_nodes() const noexcept;

  // Called once after a set has been read back; nothing here.
  virtual void on_after_read() {}
  // The value texts joined by glue, in iteration order.
  virtual string implode(const char* glue) const;

  // Lookups that never add a key.
  property* find_node(const id& key) { return find_assoc(key); }
  const property* find_node(const id& key) const { return find_assoc(key); }
  property* find(const id& key) { return find_assoc(key); }
  const property* find(const id& key) const { return find_assoc(key); }
  property* find(const hashed_id& key) { return find_assoc(key, key.hashes()); }
  const property* find(const hashed_id& key) const { return find_assoc(key, key.hashes()); }
  // By text, without interning it: probing for names never grows the id space.
  property* find(const char* name) { return const_cast<property*>(find_text(name)); }
  const property* find(const char* name) const { return find_text(name); }
  // True when present with a value that is set (an unset value counts as absent).
  bool has(const id& key) const {
    const property* p = find_assoc(key);
    return p != nullptr && !p->m_element2.is_new();
  }
  bool has(const hashed_id& key) const {
    const property* p = find_assoc(key, key.hashes());
    return p != nullptr && !p->m_element2.is_new();
  }
  bool has(const char* name) const {
    const property* p = find_text(name);
    return p != nullptr && !p->m_element2.is_new();
  }

  // The key's property; a missing key is added with an unset value.
  property& find_or_add(const id& key) { return *base::find_or_add(key); }
  property& find_or_add(const id& key, const map_hashes& hashes) { return *base::find_or_add(key, hashes); }
  property& find_or_add(const hashed_id& key) { return *base::find_or_add(key, key.hashes()); }
  // Takes n nodes in zeroed storage of n * sizeof(assoc) bytes that the set's owner holds for
  // as long as the set lives (see map_core::embed_nodes), for a set that has held no nodes.
  void embed_nodes(void* storage, int n) noexcept { map_core::embed_nodes(storage, n, sizeof(assoc)); }
  // Whether some of the set's node storage lies in its own block (embed_nodes).
  bool has_nodes_in_own_block() const noexcept { return has_embedded_nodes(); }
  // A key the set is known not to hold (see map::add_new).
  property& add_new(const id& key, const map_hashes& hashes) { return *base::add_new(key, hashes); }
  property& find_or_add(const string& name) { return *base::find_or_add(id(name)); }
  property& find_or_add(const char* name) { return *base::find_or_add(id(name)); }
  property& set_at(const id& key, const var& value) { return *base::set_at(key, value); }
  property& set(const id& key, const var& value) { return set_at(key, value); }

  bool remove_key(const id& key) { return base::remove_key(key); }
  bool remove(const char* name) {
    const property* p = find_text(name);
    return p != nullptr && base::remove_key(id(p->m_element1));
  }
  bool remove(const id& key) { return base::remove_key(key); }
  void remove_all() noexcept { base::remove_all(); }

private:
  const property* find_text(const char* name) const;
};

class property_set : public property_map, virtual public file::serializable {
public:
  property_set() : object() {}
  property_set(const property_set& other) : object(), file::serializable(), property_map(other) {}
  // A set nested in this one is copied out first: clearing this set would free it.
  property_set& operator=(const property_set& other);
  ~property_set() override = default;

  property& operator[](const id& key) { return find_or_add(key); }
  property& operator[](const hashed_id& key) { return find_or_add(key); }
  property& operator[](const char* name) { return find_or_add(name); }

  // JSON text (values/json.h); `end` points at the last character of the text. Members read
  // are added to the set.
  void parse_json(const char*& cursor, const char* end);
  void parse_json(const char*& cursor);
  string& write_json(string& out, bool multi_line = false) const;

  // Binary form: the property count as an int, then each property in iteration order (its id,
  // then its value's binary form). Reading adds the pairs read to the set (so a written set
  // comes back in reverse order), stops at the first failure, and runs on_after_read once
  // after a complete read.
  void write(file::ostream& stream) const override;
  void read(file::istream& stream) override;
  string get_json() const;
  property& operator[](const string& name) { return find_or_add(name); }
  property& operator[](int key) { return find_or_add(id(key)); }
  property get_property(int key) { return find_or_add(id(key)); }

  bool is_new(const id& key) const;
  bool is_null(const id& key) const;
  bool is_new_or_null(const id& key) const;
  bool is_empty(const id& key) const;
  bool has_properties() const { return get_count() > 0; }
  bool has_fewer_than(int n) const { return get_count() < n; }

  // Searches by value, first match in iteration order.
  var* find_value(const char* text);
  var* find_value_ci(const char* text);
  property* find_value(const var& value);
  property* find_value_ci(const var& value);
  var* find_value_text(const property& p);

  bool remove_value(const char* text);
  bool remove_value_ci(const char* text);
  bool remove_value(const var& value);
  bool remove_value_ci(const var& value);
  // A negative limit removes every match and answers the number; other limits remove nothing.
  int remove_values(const char* text, int start = 0, int limit = -1);
  int remove_values_ci(const char* text, int start = 0, int limit = -1);
  int remove_values(const var& value, int start = 0, int limit = -1);
  int remove_values_ci(const var& value, int start = 0, int limit = -1);
  // With a negative limit, true when some value matches; with any other limit, false.
  bool contains_value(const char* text, int start = 0, int limit = -1) const;
  bool contains_value_ci(const char* text, int start = 0, int limit = -1) const;
  bool contains_value(const var& value, int start = 0, int limit = -1) const;
  bool contains_value_ci(const var& value, int start = 0, int limit = -1) const;

  // Copies every key without removing first; existing keys keep their place.
  void copy_properties(const property_set& source);
  void copy_from(const property_set& source) { copy_properties(source); }
  void merge(const property_set& source);
  void merge_from(const property_set& source) { merge(source); }
  // True when both hold the same keys with values of equal text.
  bool matches(const property_set& other) const;

  // ---- text forms ----
  // key=value pairs joined by "&", each part URL-decoded.
  void parse_url_query(const char* text);
  // One decoded pair: dotted keys make nested sets, a repeated key with another value becomes
  // a string array, a null value stores the int 3.
  void set_url_query_item(const char* key, const char* value);
  // Appends name=value pairs joined by "&", names and values URL-encoded.
  void write_url_query(string& out) const;
  // "\r\n"-separated lines of name: value, names lower-cased.
  void parse_headers(const char* text);
  // [command] free arguments [: name = value ...].
  void parse_command_line(bool take_command, const char* text, var& free_arguments, string& command);
  // Expands $name and {$name} from the set.
  string evaluate(const char* text);
  void evaluate(string& text);
  // The text of the property named by the token after its leading "$".
  string get_variable(const char* token);

private:
  void merge_walk(const property_set& source);
  // set_url_query_item with a value that is already a string (null: none), which the
  // property then shares instead of copying.
  void set_query_item(const char* key, const string* value);
};

// The property of that name in the object's own set, the set created on first use.
inline property& object_property(object& o, const char* name) { return o.defer_create_property_set()[name]; }

// Deletes each named file; 0 when all went, one less for each failure.
int remove_files(const string_array<>& files);
