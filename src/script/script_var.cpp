// Script values, bindings and their operators.
#include "script/script_var.h"

#include <charconv>
#include <climits>
#include <string_view>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <new>
#include <unordered_map>
#include <vector>

#include "containers/map_core.h"
#include "object_model/exception/debug_print.h"
#include "object_model/memory/allocation.h"
#include "platform/debug/debug.h"
#include "script/script_scanner.h"
#include "text/parse/msvc_runtime.h"
#include "text/parse/number_parse.h"

int32 script_text_to_int(const char* text, int base) {
  bool overflow = false;
  const int64 value = msvc::strtoi64(text, nullptr, base, overflow);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32>(value);
}

string script_number_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  if (value == 0) return "0";
  // The shortest digits that read back as the same double, then the language's placement of the
  // decimal point: plain up to 21 integer digits and down to 1e-6, exponent form beyond.
  char buffer[64];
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
  const int n = std::atoi(form.c_str() + e + 1) + 1;
  const int k = static_cast<int>(digits.size());
  std::string out = negative ? "-" : "";
  if (k <= n && n <= 21) {
    out += digits + std::string(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out += digits.substr(0, static_cast<std::size_t>(n)) + "." + digits.substr(static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    out += "0." + std::string(static_cast<std::size_t>(-n), '0') + digits;
  } else {
    out += digits.substr(0, 1);
    if (k > 1) out += "." + digits.substr(1);
    out += n - 1 < 0 ? "e-" : "e+";
    out += std::to_string(n - 1 < 0 ? 1 - n : n - 1);
  }
  return string(out);
}

double script_text_to_number(const string& text) {
  const char* at = text.c_str();
  const char* end = at + text.get_length();
  while (at < end && is_space(*at)) ++at;
  while (end > at && is_space(end[-1])) --end;
  if (at == end) return 0;
  // 0x, 0o and 0b for hexadecimal, octal and binary digits, without a sign.
  const int radix = end - at > 2 && at[0] == '0' ? (at[1] == 'x' || at[1] == 'X' ? 16 : at[1] == 'o' || at[1] == 'O' ? 8 : at[1] == 'b' || at[1] == 'B' ? 2 : 0) : 0;
  if (radix != 0) {
    double value = 0;
    for (const char* p = at + 2; p < end; ++p) {
      const int digit = str::hex_digit_value(*p);
      if (digit < 0 || digit >= radix) return std::nan("");
      value = value * radix + digit;
    }
    return value;
  }
  bool negative = false;
  if (*at == '+' || *at == '-') negative = *at++ == '-';
  const std::string_view rest(at, static_cast<std::size_t>(end - at));
  if (rest == "Infinity") return negative ? -HUGE_VAL : HUGE_VAL;
  // from_chars would also take "inf" and "nan", which are no numbers here.
  if (rest.empty() || !(is_digit(rest[0]) || (rest[0] == '.' && rest.size() > 1 && is_digit(rest[1])))) return std::nan("");
  double value = 0;
  const auto read = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (read.ptr != rest.data() + rest.size()) return std::nan("");
  // A value past the double range still reads as a number (infinite or zero).
  if (read.ec == std::errc::result_out_of_range) value = msvc::atof(std::string(rest).c_str());
  return negative ? -value : value;
}

namespace {

string format_int(int32 value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%d", value);
  return buffer;
}

int32 wrap(int64 value) { return static_cast<int32>(static_cast<uint32>(static_cast<uint64>(value))); }

}  // namespace

// Values and bindings live on the framework heap: a call makes and drops a dozen of them, which
// its per-thread lists serve faster than the system heap.
namespace {

void* framework_block(std::size_t size) {
  void* block = memory_alloc(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

void* script_var::operator new(std::size_t size) { return framework_block(size); }
void script_var::operator delete(void* block) noexcept { memory_free(block); }
void* script_binding::operator new(std::size_t size) { return framework_block(size); }
void script_binding::operator delete(void* block) noexcept { memory_free(block); }

script_var_registry*& script_var_registry::current() {
  thread_local script_var_registry* registry = nullptr;
  return registry;
}

void script_var_registry::free_all() {
  std::vector<script_var*> all;
  for (script_var* v = head; v != nullptr; v = v->m_registry_next) all.push_back(v->add_ref());
  for (script_var* v : all) {
    v->clear_children();
    v->set_env(nullptr);
  }
  for (script_var* v : captured) v->release();
  captured.clear();
  for (script_var* v : all) v->release();
  // What callers still hold outlives the registry.
  while (head != nullptr) {
    script_var* v = head;
    head = v->m_registry_next;
    v->m_registry = nullptr;
    v->m_registry_prev = v->m_registry_next = nullptr;
  }
}

std::size_t script_var_registry::count() const {
  std::size_t n = 0;
  for (const script_var* v = head; v != nullptr; v = v->m_registry_next) ++n;
  return n;
}

void script_var_registry::note_captured(script_var* scope) { captured.push_back(scope->add_ref()); }

void script_var_registry::collect_if_due() {
  if (captured.size() < collect_at) return;
  collect();
  collect_at = std::max<std::size_t>(64, captured.size() * 2);
}

// Trial deletion over what the captured scopes reach: of each value's count, what the references
// among these values (and the list's own) do not explain is held from outside. Such values live,
// with everything they reach; the others only refer to each other and are freed.
void script_var_registry::collect() {
  struct mark {
    int32 outside;
    bool live;
  };
  std::unordered_map<script_var*, mark> reached;
  std::vector<script_var*> stack;
  // Only values with members or an environment can be in a ring; the others go with their holders.
  const auto reach = [&](script_var* v, bool always) {
    if (!always && v->first_child == nullptr && v->env == nullptr) return;
    auto [at, added] = reached.try_emplace(v, mark{v->refs, false});
    --at->second.outside;
    if (added) stack.push_back(v);
  };
  for (script_var* v : captured) reach(v, true);
  while (!stack.empty()) {
    script_var* v = stack.back();
    stack.pop_back();
    for (script_binding* child = v->first_child; child != nullptr; child = child->next) reach(child->value, false);
    if (v->env != nullptr) reach(v->env, false);
  }
  for (auto& [v, m] : reached) {
    if (m.outside > 0) {
      m.live = true;
      stack.push_back(v);
    }
  }
  const auto keep = [&](script_var* v) {
    const auto at = reached.find(v);
    if (at == reached.end() || at->second.live) return;
    at->second.live = true;
    stack.push_back(v);
  };
  while (!stack.empty()) {
    script_var* v = stack.back();
    stack.pop_back();
    for (script_binding* child = v->first_child; child != nullptr; child = child->next) keep(child->value);
    if (v->env != nullptr) keep(v->env);
  }
  std::vector<script_var*> garbage;
  for (auto& [v, m] : reached) {
    if (!m.live) garbage.push_back(v->add_ref());
  }
  for (script_var* v : garbage) {
    v->clear_children();
    v->set_env(nullptr);
  }
  std::vector<script_var*> kept;
  for (script_var* v : captured) {
    if (reached.at(v).live) {
      kept.push_back(v);
    } else {
      v->release();
    }
  }
  captured.swap(kept);
  for (script_var* v : garbage) v->release();
}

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
  set_env(nullptr);
  if (m_registry == nullptr) return;
  if (m_registry_prev != nullptr) {
    m_registry_prev->m_registry_next = m_registry_next;
  } else {
    m_registry->head = m_registry_next;
  }
  if (m_registry_next != nullptr) m_registry_next->m_registry_prev = m_registry_prev;
}

void script_var::set_int(int32 value) {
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
  parameter_count = -1;
  set_env(nullptr);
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

// A value with many children finds each name's first child without walking the list: the names
// of elements (0, 1, ... as the interpreter writes indices) by their number in a vector, which an
// array read in order reads in order too; other names, and elements far past the vector's end, in
// a hash table by open addressing with linear probing. It also keeps an array's length.
struct script_var::child_index {
  struct slot {
    uint32 hash = 0;
    script_binding* binding = nullptr;
  };
  // elements[i] is the first child named i, for every i below its size.
  std::vector<script_binding*> elements;
  int32 hashed_elements = 0;  // names of elements at or past the vector's end, kept in slots
  std::vector<slot> slots;    // none yet, or a power of two, at most half full
  int32 shift = 32;           // 32 minus the bits of the slot count
  int32 used = 0;
  bool duplicates = false;    // some name is held by more than one child
  int64 extent = 0;           // 1 + the largest index name, when extent_known
  bool extent_known = true;

  static bool same_name(const script_binding* b, const char* name, strsize length) {
    return b->name.get_length() == length && std::memcmp(b->name.c_str(), name, static_cast<std::size_t>(length)) == 0;
  }
  // The number a name is the decimal text of, as "%d" writes a non-negative one; -1 for other names.
  static int32 element_number(const char* name, strsize length) {
    if (length < 1 || length > 10 || (name[0] == '0' && length > 1)) return -1;
    int64 value = 0;
    for (strsize i = 0; i < length; ++i) {
      if (name[i] < '0' || name[i] > '9') return -1;
      value = value * 10 + (name[i] - '0');
    }
    return value > INT32_MAX ? -1 : static_cast<int32>(value);
  }
  std::size_t home(uint32 hash) const { return static_cast<std::size_t>((hash * 0x9E3779B1u) >> shift); }
  std::size_t next(std::size_t at) const { return (at + 1) & (slots.size() - 1); }

  script_binding* find_hashed(const char* name, strsize length) const {
    if (slots.empty()) return nullptr;
    const uint32 hash = hash_text(name);
    for (std::size_t at = home(hash); slots[at].binding != nullptr; at = next(at)) {
      if (slots[at].hash == hash && same_name(slots[at].binding, name, length)) return slots[at].binding;
    }
    return nullptr;
  }

  script_binding* find(const char* name, strsize length) const {
    const int32 number = element_number(name, length);
    if (number >= 0 && static_cast<std::size_t>(number) < elements.size()) return elements[static_cast<std::size_t>(number)];
    if (number >= 0 && hashed_elements == 0) return nullptr;
    return find_hashed(name, length);
  }

  script_binding* find_element(int32 number) const {
    if (static_cast<std::size_t>(number) < elements.size()) return elements[static_cast<std::size_t>(number)];
    if (hashed_elements == 0) return nullptr;
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%d", number);
    return find_hashed(text, length);
  }

  void resize(std::size_t count) {
    std::vector<slot> old;
    old.swap(slots);
    slots.assign(count, slot{});
    shift = 32;
    for (std::size_t n = count; n > 1; n >>= 1) --shift;
    used = 0;
    // Each name once already, so no name test.
    for (const slot& s : old) {
      if (s.binding == nullptr) continue;
      std::size_t at = home(s.hash);
      while (slots[at].binding != nullptr) at = next(at);
      slots[at] = s;
      ++used;
    }
  }

  // Keeps the binding already there for its name: that one is earlier in the list.
  void insert(script_binding* b) {
    const int32 number = element_number(b->name.c_str(), b->name.get_length());
    if (number >= 0 && place_element(static_cast<std::size_t>(number), b)) return;
    if (static_cast<std::size_t>(used + 1) * 2 > slots.size()) resize(slots.empty() ? 64 : slots.size() * 2);
    const uint32 hash = hash_text(b->name.c_str());
    const strsize length = b->name.get_length();
    std::size_t at = home(hash);
    for (; slots[at].binding != nullptr; at = next(at)) {
      if (slots[at].hash == hash && same_name(slots[at].binding, b->name.c_str(), length)) {
        duplicates = true;
        return;
      }
    }
    slots[at] = slot{hash, b};
    ++used;
    if (number >= 0) ++hashed_elements;
  }

  // An element goes to the vector when it lies inside it or close enough past its end to grow it
  // (at most doubling, so a lone large index stays in the table).
  bool place_element(std::size_t number, script_binding* b) {
    const std::size_t size = elements.size();
    if (number >= size) {
      if (number > 2 * size + 16) return false;
      const std::size_t grown = number + 1 > 2 * size ? number + 1 : 2 * size;
      elements.resize(grown, nullptr);
      // Elements the table held that now lie inside the vector move to it.
      for (std::size_t i = size; i < grown && hashed_elements > 0; ++i) {
        char text[16];
        const int length = std::snprintf(text, sizeof text, "%zu", i);
        if (script_binding* held = find_hashed(text, length)) {
          remove_slot(held);
          --hashed_elements;
          elements[i] = held;
        }
      }
    }
    if (elements[number] == nullptr) {
      elements[number] = b;
    } else {
      duplicates = true;
    }
    return true;
  }

  // Takes a binding's slot out; moves back the entries after the hole that could not sit in their
  // home slot because of it. False when the binding has no slot.
  bool remove_slot(script_binding* b) {
    if (slots.empty()) return false;
    std::size_t at = home(hash_text(b->name.c_str()));
    while (slots[at].binding != nullptr && slots[at].binding != b) at = next(at);
    if (slots[at].binding == nullptr) return false;
    slots[at] = slot{};
    --used;
    for (std::size_t from = next(at); slots[from].binding != nullptr; from = next(from)) {
      const std::size_t wanted = home(slots[from].hash);
      const bool stays = at <= from ? (at < wanted && wanted <= from) : (at < wanted || wanted <= from);
      if (stays) continue;
      slots[at] = slots[from];
      slots[from] = slot{};
      at = from;
    }
    return true;
  }

  // A later child of the same name, which takes the place of one that goes.
  script_binding* next_of_name(const script_binding* b) const {
    if (!duplicates) return nullptr;
    for (script_binding* later = b->next; later != nullptr; later = later->next) {
      if (same_name(later, b->name.c_str(), b->name.get_length())) return later;
    }
    return nullptr;
  }

  // Before the binding leaves its list.
  void erase(script_binding* b) {
    const int32 number = element_number(b->name.c_str(), b->name.get_length());
    if (number >= 0 && static_cast<std::size_t>(number) < elements.size()) {
      if (elements[static_cast<std::size_t>(number)] == b) elements[static_cast<std::size_t>(number)] = next_of_name(b);
      return;
    }
    const std::size_t at_home = slots.empty() ? 0 : home(hash_text(b->name.c_str()));
    if (!slots.empty()) {
      for (std::size_t at = at_home; slots[at].binding != nullptr; at = next(at)) {
        if (slots[at].binding != b) continue;
        if (script_binding* later = next_of_name(b)) {
          slots[at].binding = later;
          return;
        }
        break;
      }
    }
    // Hidden behind an earlier child of its name when it has no slot.
    if (remove_slot(b) && number >= 0) --hashed_elements;
  }
};

namespace {

// The index an element name stands for: digits only (the empty name too, as 0); -1 for any other.
int64 element_index(const string& name) { return is_digit_text(name) ? msvc::atoi(name.c_str()) : -1; }

}  // namespace

script_var::child_index* script_var::make_index() const {
  auto* index = new child_index();
  int64 largest = -1;
  for (script_binding* child = first_child; child != nullptr; child = child->next) {
    index->insert(child);
    const int64 at = element_index(child->name);
    if (at > largest) largest = at;
  }
  index->extent = largest + 1;
  m_index = index;
  return m_index;
}

void script_var::free_index() const {
  delete m_index;
  m_index = nullptr;
}

script_binding* script_var::find_child(const char* name) const {
  if (name == nullptr) name = "";
  return find_child_of_length(name, static_cast<strsize>(std::strlen(name)));
}

// As a C text: a name is looked up up to its first NUL, as it always was.
script_binding* script_var::find_child(const string& name) const {
  return find_child_of_length(name.c_str(), static_cast<strsize>(std::strlen(name.c_str())));
}

// The length first: most names differ in it.
script_binding* script_var::find_element(int32 number) const {
  if (number < 0) return find_child(format_int(number));
  if (const child_index* index = index_if_large()) return index->find_element(number);
  char text[16];
  const int length = std::snprintf(text, sizeof text, "%d", number);
  return find_child_of_length(text, length);
}

script_binding* script_var::find_child_of_length(const char* name, strsize length) const {
  if (const child_index* index = index_if_large()) return index->find(name, length);
  for (script_binding* child = first_child; child != nullptr; child = child->next) {
    if (child_index::same_name(child, name, length)) return child;
  }
  return nullptr;
}

inline void script_var::link_child(script_binding* binding, bool at_front) {
  binding->owned = true;
  if (at_front) {
    binding->next = first_child;
    if (first_child != nullptr) {
      first_child->prev = binding;
    } else {
      last_child = binding;
    }
    first_child = binding;
    // It now comes before any child of its name.
    drop_index();
  } else {
    binding->prev = last_child;
    if (last_child != nullptr) {
      last_child->next = binding;
    } else {
      first_child = binding;
    }
    last_child = binding;
  }
  ++m_child_count;
  if (m_index != nullptr) {
    m_index->insert(binding);
    const int64 at = element_index(binding->name);
    if (at >= m_index->extent) m_index->extent = at + 1;
  }
}

script_binding* script_var::add_child(const string& name, script_var* value) {
  if (is_undefined()) flags = KIND_OBJECT;
  if (value == nullptr) value = new script_var();
  auto* binding = new script_binding(value, name);
  link_child(binding, false);
  return binding;
}

script_binding* script_var::add_first_child(const string& name, script_var* value) {
  if (is_undefined()) flags = KIND_OBJECT;
  if (value == nullptr) value = new script_var();
  auto* binding = new script_binding(value, name);
  link_child(binding, true);
  return binding;
}

void script_var::rename_child(script_binding* binding, const string& name) {
  // Which child of the new name comes first is a question of list order: the table is made again
  // when next asked.
  drop_index();
  binding->name = name;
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
  if (parameter_count > 0) {
    int32 place = 0;
    const script_binding* child = first_child;
    for (; child != nullptr && child != binding && place < parameter_count; child = child->next) ++place;
    if (child == binding && place < parameter_count) --parameter_count;
  }
  if (m_index != nullptr) {
    m_index->erase(binding);
    if (element_index(binding->name) + 1 >= m_index->extent) m_index->extent_known = false;
  }
  if (binding->prev != nullptr) binding->prev->next = binding->next;
  if (binding->next != nullptr) binding->next->prev = binding->prev;
  if (first_child == binding) first_child = binding->next;
  if (last_child == binding) last_child = binding->prev;
  --m_child_count;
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
  m_child_count = 0;
  drop_index();
  while (child != nullptr) {
    script_binding* next = child->next;
    delete child;
    child = next;
  }
}

int32 script_var::child_count() const { return m_child_count; }

script_binding* script_var::parameter_end() const {
  if (parameter_count < 0) return nullptr;
  script_binding* child = first_child;
  for (int32 i = 0; i < parameter_count && child != nullptr; ++i) child = child->next;
  return child;
}

int32 script_var::array_length() const {
  if (!is_array()) return 0;
  int64 largest = -1;
  if (child_index* index = index_if_large()) {
    if (!index->extent_known) {
      for (script_binding* child = first_child; child != nullptr; child = child->next) {
        const int64 at = element_index(child->name);
        if (at > largest) largest = at;
      }
      index->extent = largest + 1;
      index->extent_known = true;
    }
    largest = index->extent - 1;
  } else {
    for (script_binding* child = first_child; child != nullptr; child = child->next) {
      const int64 at = element_index(child->name);
      if (at > largest) largest = at;
    }
  }
  // An index of INT32_MAX would give a length past the 32-bit range.
  return largest >= INT32_MAX ? INT32_MAX : static_cast<int32>(largest + 1);
}

script_var* script_var::array_element(int32 index) const {
  if (script_binding* child = find_element(index)) return child->value;
  return new script_var(string(), KIND_NULL);
}

void script_var::set_array_element(int32 index, script_var* value) {
  script_binding* child = find_element(index);
  if (!value->is_undefined()) {
    if (child != nullptr) {
      child->rebind(value);
    } else {
      add_child(format_int(index), value);
    }
    return;
  }
  remove_binding(child);
  // A temporary undefined value that nobody keeps would be lost otherwise.
  if (value->refs == 0) delete value;
}

void script_var::set_return_value(script_var* value) { find_or_add_child(script_return_name())->rebind(value); }

script_var* script_var::return_value() { return value_of(find_or_add_child(script_return_name())); }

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
  if (!std::isfinite(value)) return 0;
  // Modulo 2^32, as the bit operators of the language take their operands.
  const double wrapped = std::fmod(std::trunc(value), 4294967296.0);
  return wrap(static_cast<int64>(wrapped));
}

bool script_var::as_bool() const {
  if (is_integer()) return int_value != 0;
  if (is_double()) return !is_null() && double_value != 0 && !std::isnan(double_value);
  if (is_string()) return text.has_char();
  return (flags & (KIND_OBJECT | KIND_ARRAY | KIND_FUNCTION)) != 0;
}

void script_var::set_bool(bool value) {
  set_int(value ? 1 : 0);
  flags |= KIND_BOOLEAN;
}

script_var* script_var::boolean(bool value) {
  auto* v = new script_var(static_cast<int32>(value));
  v->flags |= KIND_BOOLEAN;
  return v;
}

string script_var::as_text() {
  if (is_boolean()) return int_value != 0 ? "true" : "false";
  if (is_integer()) {
    text = format_int(int_value);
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
    const int32 length = v->array_length() < 10000 ? v->array_length() : 10000;
    for (int32 i = 0; i < length; ++i) {
      if (i > 0) out.append_char(',');
      if (script_binding* element = v->find_child(format_int(i))) {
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
  if (value >= -2147483648.0 && value <= 2147483647.0 && value == std::trunc(value) && !(value == 0 && std::signbit(value))) {
    return new script_var(static_cast<int32>(value));
  }
  return new script_var(value);
}

script_var* arithmetic(script_var* a, script_var* b, int32 op) {
  if (a->is_integer() && b->is_integer()) {
    const int64 x = a->int_value;
    const int64 y = b->int_value;
    switch (op) {
      case '+': return number_result(static_cast<double>(x + y));
      case '-': return number_result(static_cast<double>(x - y));
      case '*': return number_result(static_cast<double>(x * y));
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
    default: return number_result(std::fmod(x, y));
  }
}

bool loosely_equal(script_var* a, script_var* b) {
  if (nothing(a) || nothing(b)) return nothing(a) && nothing(b);
  if (object_like(a) && object_like(b)) return a == b;
  if (a->is_string() && b->is_string()) return a->text == b->text;
  if (object_like(a) || object_like(b)) {
    script_var* object = object_like(a) ? a : b;
    script_var* other = object == a ? b : a;
    const string text = primitive_text(object);
    if (other->is_string()) return text == other->text;
    return script_text_to_number(text) == other->as_number();
  }
  return a->as_number() == b->as_number();
}

bool strictly_equal(script_var* a, script_var* b) {
  if (a->is_undefined() || b->is_undefined()) return a->is_undefined() && b->is_undefined();
  if (a->is_null() || b->is_null()) return a->is_null() && b->is_null();
  if (a->is_boolean() != b->is_boolean()) return false;
  if (number_kind(a) && number_kind(b)) return a->as_number() == b->as_number();
  if (a->is_string() && b->is_string()) return a->text == b->text;
  return object_like(a) && a == b;
}

int compare_texts(const string& x, const string& y) {
  const strsize xl = x.get_length();
  const strsize yl = y.get_length();
  const int order = std::memcmp(x.c_str(), y.c_str(), static_cast<std::size_t>(xl < yl ? xl : yl));
  if (order != 0) return order;
  return xl < yl ? -1 : (xl > yl ? 1 : 0);
}

}  // namespace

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
    if (!a_text && !b_text) return arithmetic(a, b, op);
    const string x = a_text ? primitive_text(a) : a->as_text();
    string joined = x;
    joined += b_text ? primitive_text(b) : b->as_text();
    return new script_var(joined);
  }
  if (op == '<' || op == '>' || op == TK_LE || op == TK_GE) {
    if (a_text && b_text) {
      const int order = compare_texts(primitive_text(a), primitive_text(b));
      if (op == '<') return truth(order < 0);
      if (op == '>') return truth(order > 0);
      if (op == TK_LE) return truth(order <= 0);
      return truth(order >= 0);
    }
    const double x = a_text ? script_text_to_number(primitive_text(a)) : a->as_number();
    const double y = b_text ? script_text_to_number(primitive_text(b)) : b->as_number();
    if (op == '<') return truth(x < y);
    if (op == '>') return truth(x > y);
    if (op == TK_LE) return truth(x <= y);
    return truth(x >= y);
  }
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
  flags = (flags & ~(KIND_MASK | KIND_BOOLEAN)) | (source->flags & (KIND_MASK | KIND_BOOLEAN));
  parameter_count = source->parameter_count;
  set_env(source->env);
  shape = source->shape;
  code = source->code;
}

void script_var::add_children_cloned_from(const script_var* source, int32 depth, int64& budget) {
  if (depth > max_nesting) throw script_exception("Value nested too deeply to copy");
  for (script_binding* child = source->first_child; child != nullptr; child = child->next) {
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
  return "undefined";
}

void script_var::write_json(string& destination, const string& line_prefix) const {
  std::string out;
  write_json_to(out, std::string(line_prefix.view()), 0);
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
  out.append(source.view());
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
