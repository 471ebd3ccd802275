// property and property_set: naming rule, value forwarding, searches, removals, copying and
// merging.
#include "values/property_set.h"

#include <cstdio>
#include <cstring>

#include "object_model/module.h"
#include "text/parse/msvc_runtime.h"
#include "values/var_array.h"

// ---------------------------------------------------------------------------------------------
// property

property& property::operator=(const property& p) {
  if (&p == this) return *this;
  if (m_element1.is_empty()) {
    debug_output("\nHI!! Shouldn't you use a reference find this by use reference and set a breakpoint here!!!\n");
    m_element1 = p.m_element1;
  }
  m_element2 = p.m_element2;
  return *this;
}

property_set& property::propset() { return m_element2.propset(); }
const property_set& property::propset() const { return const_cast<var&>(m_element2).propset(); }

property& property::operator[](const char* name) { return propset()[name]; }

int property::array_get_count() const {
  switch (m_element2.referenced().get_type()) {
    case var::type_new:
    case var::type_null:
    case var::type_empty:
    case var::type_skip:
      return -1;
    case var::type_stra:
    case var::type_inta:
    case var::type_vara:
    case var::type_propset:
    case var::type_int64a:
      return m_element2.get_count();
    default:
      return 1;
  }
}

var property::at(int i) const {
  const var& v = m_element2.referenced();
  switch (v.get_type()) {
    case var::type_stra:
    case var::type_inta:
    case var::type_vara:
      return v.at(i);
    case var::type_propset:
      return var(const_cast<var&>(v).propset()[i].get_value());
    default:
      if (v.get_count() == 1) return v;
      throw "unsuported!!";
  }
}

var property::explode(const char* separator, bool add_empty) const {
  var result;
  result.stra().add_tokens(m_element2.get_string(), separator, add_empty);
  return result;
}

var property::value_if_ci(const char* text, const var& value) const {
  return m_element2.compare_ci(text) == 0 ? value : var();
}

var property::select_ci(const char* text, const var& equal, const var& other) const {
  return m_element2.compare_ci(text) == 0 ? equal : other;
}

bool property::compare_value_text(const property& p) const {
  return std::strcmp(m_element2.get_string(), p.m_element2.get_string()) == 0;
}

int property::compare_text(const char* text) const {
  return std::strcmp(m_element2.get_string(), text != nullptr ? text : "");
}

var operator+(const property& a, const property& b) { return a.m_element2 + b.m_element2; }
var operator-(const property& a, const property& b) { return a.m_element2 - b.m_element2; }
var operator*(const property& a, const property& b) { return a.m_element2 * b.m_element2; }
var operator/(const property& a, const property& b) { return a.m_element2 / b.m_element2; }
var operator+(const var& a, const property& b) { return a + b.m_element2; }
var operator-(const var& a, const property& b) { return a - b.m_element2; }
var operator*(const var& a, const property& b) { return a * b.m_element2; }
var operator/(const var& a, const property& b) { return a / b.m_element2; }
string operator+(const char* text, const property& p) { return string(text != nullptr ? text : "") + p.m_element2.get_string(); }
string operator+(const string& text, const property& p) { return text + p.m_element2.get_string(); }

// ---------------------------------------------------------------------------------------------
// property_map

property_map::~property_map() {
  // The values go first, newest to oldest as the map would free them; the map then frees the
  // emptied nodes. A set of a few values is freed as it stands (whoever freed it asked for it
  // ahead of time), with only its nodes asked for; a larger one asks for
  // every value's block, then for what those lead to, then frees them; a large one asks level
  // by level ahead of the value it frees, as var_array does, so that what it asked for is still
  // there when it comes to it. Three levels reach a record's texts and inner containers: the
  // blocks below those lie next to them.
  if (get_count() <= 8) {
    // Its nodes are walked newest to oldest, each found through the one before: where they lie
    // in the set's own block (a set read from text) their lines are asked for at once, so that
    // the waits on them overlap instead of following one another.
    if (has_embedded_nodes()) prefetch_nodes();
    return;
  }
  // Values read from text into an arena lie in the order they are freed: the processor's
  // prefetching keeps ahead of the frees (see var_array's teardown).
  int looked = 0;
  for (const assoc* p = get_first_assoc(); p != nullptr && looked < 8; p = get_next(p), ++looked)
    if (p->m_element2.held_in_arena()) return;
  if (get_count() <= 64) {
    for (const assoc* p = get_first_assoc(); p != nullptr; p = get_next(p)) p->m_element2.prefetch_held();
    for (const assoc* p = get_first_assoc(); p != nullptr; p = get_next(p)) p->m_element2.prefetch_contents();
    for (assoc* p = get_first_assoc(); p != nullptr; p = get_next(p)) p->m_element2.release_for_teardown();
    return;
  }
  constexpr int levels = 3;
  constexpr int spacing = 4;
  const assoc* ahead[levels];
  for (const assoc*& a : ahead) a = get_first_assoc();
  assoc* next_to_free = get_first_assoc();
  for (int i = 0; next_to_free != nullptr; ++i) {
    for (int level = 0; level < levels; ++level) {
      if (i < level * spacing || ahead[level] == nullptr) continue;
      ahead[level]->m_element2.prefetch_level(level);
      ahead[level] = get_next(ahead[level]);
    }
    if (i >= levels * spacing) {
      assoc* node = next_to_free;
      next_to_free = get_next(node);
      node->m_element2.release_for_teardown();
    }
  }
}

void property_map::prefetch_nodes() const noexcept {
  constexpr std::size_t most = 1024;
  if (has_embedded_nodes()) {
    // Nodes in the set's own block were handed out in address order: the newest is the last of
    // them, the oldest lies count - 1 nodes before it.
    if (m_passocHead == nullptr) return;
    std::size_t bytes = static_cast<std::size_t>(m_nAssocCount) * sizeof(assoc);
    if (bytes > most) bytes = most;
    const char* end = reinterpret_cast<const char*>(static_cast<const assoc*>(m_passocHead) + 1);
    for (std::size_t at = 0; at < bytes; at += 64) __builtin_prefetch(end - bytes + at);
    return;
  }
  const char* block = static_cast<const char*>(newest_block());
  if (block == nullptr) return;
  // The block's link, then the nodes; at most a few lines ahead of the walk.
  std::size_t bytes = 16 + static_cast<std::size_t>(m_nAssocCount) * sizeof(assoc);
  if (bytes > most) bytes = most;
  // The block's framework header in front of it, read when the block is freed.
  __builtin_prefetch(block - 16);
  for (std::size_t at = 0; at < bytes; at += 64) __builtin_prefetch(block + at);
}

const property* property_map::find_text(const char* name) const {
  if (name == nullptr) return find_assoc(id());
  if (m_nAssocCount <= 0) return nullptr;
  // Text ids hash their text, and equal texts are one interned id.
  const unsigned int hash = hash_text(name);
  return find_matching({hash, hash}, [name](const assoc& node) {
    return node.m_element1.is_text() && std::strcmp(node.m_element1.c_str(), name) == 0;
  });
}

string property_map::implode(const char* glue) const {
  string result;
  bool first = true;
  for (const property* p : *this) {
    if (!first) result += glue != nullptr ? glue : "";
    result += p->m_element2.get_string();
    first = false;
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// property_set: presence

bool property_set::is_new(const id& key) const {
  const property* p = find_node(key);
  return p == nullptr || p->m_element2.is_new();
}

bool property_set::is_null(const id& key) const {
  const property* p = find_node(key);
  return p == nullptr || p->m_element2.is_null();
}

bool property_set::is_new_or_null(const id& key) const {
  const property* p = find_node(key);
  return p == nullptr || p->m_element2.is_new_or_null();
}

bool property_set::is_empty(const id& key) const {
  const property* p = find_node(key);
  return p == nullptr || p->m_element2.is_empty();
}

// ---------------------------------------------------------------------------------------------
// searches by value

namespace {

bool text_equal(const var& v, const char* text, bool ignore_case) {
  const string s = v.get_string();
  const char* t = text != nullptr ? text : "";
  return (ignore_case ? msvc::stricmp(s, t) : std::strcmp(s, t)) == 0;
}

}  // namespace

var* property_set::find_value(const char* text) {
  for (property* p : *this)
    if (text_equal(p->m_element2, text, false)) return &p->m_element2;
  return nullptr;
}

var* property_set::find_value_ci(const char* text) {
  for (property* p : *this)
    if (text_equal(p->m_element2, text, true)) return &p->m_element2;
  return nullptr;
}

property* property_set::find_value(const var& value) {
  for (property* p : *this)
    if (p->m_element2.compare(value) == 0) return p;
  return nullptr;
}

property* property_set::find_value_ci(const var& value) {
  for (property* p : *this)
    if (p->m_element2.compare_ci(value) == 0) return p;
  return nullptr;
}

var* property_set::find_value_text(const property& other) {
  for (property* p : *this)
    if (p->compare_value_text(other)) return &p->m_element2;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// removals by value

bool property_set::remove_value(const char* text) {
  for (property* p : *this)
    if (text_equal(p->m_element2, text, false)) return remove_key(id(p->m_element1));
  return false;
}

bool property_set::remove_value_ci(const char* text) {
  for (property* p : *this)
    if (text_equal(p->m_element2, text, true)) return remove_key(id(p->m_element1));
  return false;
}

bool property_set::remove_value(const var& value) {
  property* p = find_value(value);
  return p != nullptr && remove_key(id(p->m_element1));
}

bool property_set::remove_value_ci(const var& value) {
  property* p = find_value_ci(value);
  return p != nullptr && remove_key(id(p->m_element1));
}

int property_set::remove_values(const char* text, int, int limit) {
  if (limit >= 0) return 0;
  int removed = 0;
  while (remove_value(text)) ++removed;
  return removed;
}

int property_set::remove_values_ci(const char* text, int, int limit) {
  if (limit >= 0) return 0;
  int removed = 0;
  while (remove_value_ci(text)) ++removed;
  return removed;
}

int property_set::remove_values(const var& value, int, int limit) {
  if (limit >= 0) return 0;
  // The value may live in the set: compare against a copy.
  const var copy(value);
  int removed = 0;
  while (remove_value(copy)) ++removed;
  return removed;
}

int property_set::remove_values_ci(const var& value, int, int limit) {
  if (limit >= 0) return 0;
  const var copy(value);
  int removed = 0;
  while (remove_value_ci(copy)) ++removed;
  return removed;
}

// A set has no positions: as with remove_values, a negative limit looks at every value and any
// other limit finds nothing.
bool property_set::contains_value(const char* text, int, int limit) const {
  return limit < 0 && const_cast<property_set*>(this)->find_value(text) != nullptr;
}
bool property_set::contains_value_ci(const char* text, int, int limit) const {
  return limit < 0 && const_cast<property_set*>(this)->find_value_ci(text) != nullptr;
}
bool property_set::contains_value(const var& value, int, int limit) const {
  return limit < 0 && const_cast<property_set*>(this)->find_value(value) != nullptr;
}
bool property_set::contains_value_ci(const var& value, int, int limit) const {
  return limit < 0 && const_cast<property_set*>(this)->find_value_ci(value) != nullptr;
}

// ---------------------------------------------------------------------------------------------
// copying and merging

namespace {

// True when wanted is one of the sets nested in set's values.
bool holds_set(property_set& set, const property_set* wanted) {
  for (property* p : set) {
    if (p->m_element2.get_type() != var::type_propset) continue;
    property_set& inner = p->m_element2.propset();
    if (&inner == wanted || holds_set(inner, wanted)) return true;
  }
  return false;
}

}  // namespace

property_set& property_set::operator=(const property_set& other) {
  if (&other == this) return *this;
  if (holds_set(*this, &other)) {
    // The copy of a copy keeps the other's order, so the result is what direct copying gives.
    const property_set reversed(other);
    const property_set snapshot(reversed);
    property_map::operator=(snapshot);
    return *this;
  }
  property_map::operator=(other);
  return *this;
}

void property_set::copy_properties(const property_set& source) {
  if (&source == this) return;
  if (holds_set(*this, &source)) {
    const property_set reversed(source);
    const property_set snapshot(reversed);
    copy_properties(snapshot);
    return;
  }
  for (const property* p : source) find_or_add(p->m_element1).m_element2 = p->m_element2;
}

void property_set::merge(const property_set& source) {
  if (&source == this) return;
  if (holds_set(*this, &source)) {
    // Merging one of this set's own parts would change the list being walked, or free it: the
    // walk goes over a copy of a copy, which has the source's order.
    const property_set reversed(source);
    const property_set snapshot(reversed);
    merge_walk(snapshot);
    return;
  }
  merge_walk(source);
}

void property_set::merge_walk(const property_set& source) {
  for (const property* p : source) {
    const var& from = p->m_element2;
    if (from.is_new()) continue;
    property* target = find_node(p->m_element1);
    if (target == nullptr) {
      find_or_add(p->m_element1).m_element2 = from;
      continue;
    }
    var& to = target->m_element2;
    if (to.get_type() == var::type_element || from.get_type() == var::type_element) {
      to = from;
    } else if (to.get_type() == var::type_propset) {
      property_set& inner = to.propset();
      if (from.get_type() == var::type_propset) {
        inner.merge_walk(const_cast<var&>(from).propset());
      } else {
        for (int i = 0;; ++i) {
          char digits[16];
          std::snprintf(digits, sizeof digits, "%d", i);
          const id key(digits);
          if (inner.is_new(key)) {
            inner.set_at(key, from);
            break;
          }
        }
      }
    } else if (to.is_empty()) {
      to = from;
    } else if (to.compare(from) == 0) {
      // Equal values stay as they are.
    } else {
      var_array additions;
      if (from.is_array()) {
        additions = const_cast<var&>(from).vara();
      } else {
        additions.add(from);
      }
      to.vara().add_unique(additions);
    }
  }
}

bool property_set::matches(const property_set& other) const {
  if (&other == this) return true;
  if (get_count() != other.get_count()) return false;
  for (const property* p : *this) {
    const property* q = other.find_node(p->m_element1);
    if (q == nullptr || !p->compare_value_text(*q)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------

int remove_files(const string_array<>& files) {
  int result = 0;
  for (int i = 0; i < files.get_size(); ++i) result += std::remove(files.get_data()[i]);
  return result;
}
