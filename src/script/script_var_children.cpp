// The children of a value: the list in insertion order, and the table that finds a name's first
// child and keeps an array's length once a value has many.
#include <cstdio>
#include <cstring>
#include <vector>

#include "containers/map_core.h"
#include "script/script_scanner.h"
#include "script/script_var.h"
#include "text/parse/msvc_runtime.h"
#include "text/parse/number_text.h"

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
  if (number < 0) return find_child(str::from(number));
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
      add_child(str::from(index), value);
    }
    return;
  }
  remove_binding(child);
  // A temporary undefined value that nobody keeps would be lost otherwise.
  if (value->refs == 0) delete value;
}
