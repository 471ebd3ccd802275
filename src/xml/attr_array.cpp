// Lookups, additions, removals and positional access of node attributes, in their packed and
// their property form.
#include "xml/attr_array.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "containers/container_errors.h"

namespace xml {

namespace {

// Below this many attributes a linear walk over the interned names is the quickest lookup.
constexpr std::size_t index_threshold = 12;

// The kind is mixed into the hash next to the body, so ids with equal bodies but different kinds
// usually land in different buckets: body 10 with kind 2 gives 312, with kind 3 gives 313.
struct id_hash {
  std::size_t operator()(const id& i) const noexcept {
    return static_cast<std::size_t>(i.body()) * 31u + static_cast<std::size_t>(i.kind());
  }
};

// Rebuilds an id straight from the stored pointer. This works only for the interned text of a text
// id, which is why add_parsed packs no other kind of id.
id name_id(const char* interned) { return id::from_words(id::kind_text, reinterpret_cast<int64>(interned)); }

// Precondition: r is not null. Callers test for the null record of an unset attribute first.
string text_of_record(const text_pool::record* r) { return string(r->chars(), static_cast<strsize>(r->length)); }

}  // namespace

struct attr_array::name_index : std::unordered_map<id, int, id_hash> {};

attr_array::storage::storage() = default;

// Constructor and destructor are defined here because the unique_ptr member needs name_index to be
// a complete type, and the header only declares it.
attr_array::storage::~storage() = default;

attr_array::attr_array() = default;

attr_array::attr_array(node* owner) : m_owner(owner) {}

// m_rep and m_owner already hold their null defaults here, so the assignment starts from an empty
// array and the copy gets no owner.
attr_array::attr_array(const attr_array& other) { *this = other; }

attr_array::~attr_array() { free_rep(); }

// Only the first count entries are initialised, so the walk stops there and not at capacity. The
// block comes from malloc or realloc and must go back through free.
void attr_array::free_packed(packed* block) noexcept {
  packed_entry* e = block->entries();
  for (int32 i = 0; i < block->count; ++i) text_pool::release(e[i].value);
  std::free(block);
}

// m_rep is zeroed before anything is released, so the array already reads as empty and a second
// call does nothing. Bit 0 selects the way to free: a packed block came from malloc, a storage
// from new.
void attr_array::free_rep() noexcept {
  const uintptr_t rep = std::exchange(m_rep, 0);
  if (rep == 0) return;
  if ((rep & 1u) != 0) free_packed(reinterpret_cast<packed*>(rep & ~uintptr_t{1}));
  else delete reinterpret_cast<storage*>(rep);
}

// The new representation is complete before the old one is freed, so an allocation failure while
// copying leaves this array as it was.
attr_array& attr_array::operator=(const attr_array& other) {
  if (this == &other) return *this;
  if (other.is_empty()) {
    free_rep();
    return *this;
  }
  uintptr_t made;
  if (other.is_packed()) {
    const packed& from = other.packed_of();
    auto* copy = static_cast<packed*>(std::malloc(sizeof(packed) + sizeof(packed_entry) * static_cast<std::size_t>(from.count)));
    if (copy == nullptr) throw std::bad_alloc();
    // count grows only after an entry is filled, so if storing a later text throws, free_packed
    // releases exactly the records taken so far.
    copy->count = 0;
    // The source is not empty here, so capacity is at least 1; add_parsed relies on that, because
    // it grows a block by doubling.
    copy->capacity = from.count;
    try {
      for (int32 i = 0; i < from.count; ++i) {
        const packed_entry& e = const_cast<packed&>(from).entries()[i];
        const text_pool::record* r = e.value;
        copy->entries()[i] = {e.name, r != nullptr ? text_pool::store(r->chars(), r->length) : nullptr};
        ++copy->count;
      }
    } catch (...) {
      free_packed(copy);
      throw;
    }
    made = reinterpret_cast<uintptr_t>(copy) | 1u;
  } else {
    // Copy-constructed, never assigned: a property's assignment keeps its own name.
    auto copy = std::make_unique<storage>();
    copy->items = other.storage_of().items;
    made = reinterpret_cast<uintptr_t>(copy.release());
  }
  free_rep();
  m_rep = made;
  if (!is_packed()) rebuild_index();
  return *this;
}

int attr_array::get_count() const {
  if (m_rep == 0) return 0;
  return is_packed() ? packed_of().count : static_cast<int>(storage_of().items.size());
}

property attr_array::packed_property(int i) const {
  const packed_entry& e = packed_of().entries()[i];
  if (e.value == nullptr) return property(name_id(e.name));
  return property(name_id(e.name), var(text_of_record(e.value)));
}

// Although const, this may replace m_rep, so even const lookups such as find_node can end the
// packed form and invalidate pointers into the block. The properties are built before the block is
// freed, and they keep their order, so a position from index_of holds across the conversion.
attr_array::storage& attr_array::full() const {
  if (m_rep != 0 && !is_packed()) return storage_of();
  auto made = std::make_unique<storage>();
  if (m_rep != 0) {
    const int n = packed_of().count;
    made->items.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) made->items.push_back(packed_property(i));
  }
  storage* s = made.release();
  const_cast<attr_array*>(this)->free_rep();
  m_rep = reinterpret_cast<uintptr_t>(s);
  const_cast<attr_array*>(this)->rebuild_index();
  return *s;
}

// Never converts the representation. Packed names are compared as pointers, which suffices because
// both sides are interned; an id that is not text cannot be in a packed block.
int attr_array::index_of(const id& name) const {
  if (m_rep == 0) return -1;
  if (is_packed()) {
    if (!name.is_text()) return -1;
    packed& block = packed_of();
    for (int32 i = 0; i < block.count; ++i)
      if (block.entries()[i].name == name.c_str()) return i;
    return -1;
  }
  const storage& s = storage_of();
  if (s.index) {
    const auto found = s.index->find(name);
    return found == s.index->end() ? -1 : found->second;
  }
  const std::vector<property>& items = s.items;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].m_element1 == name) return static_cast<int>(i);
  return -1;
}

// Must follow any change that shifts positions. Below the threshold the index is dropped: going
// from 12 attributes to 11 returns lookups to the linear walk.
void attr_array::rebuild_index() {
  if (m_rep == 0 || is_packed()) return;
  storage& s = storage_of();
  const std::vector<property>& items = s.items;
  if (items.size() < index_threshold) {
    s.index.reset();
    return;
  }
  if (!s.index) s.index = std::make_unique<name_index>();
  s.index->clear();
  for (std::size_t i = 0; i < items.size(); ++i) s.index->emplace(items[i].m_element1, static_cast<int>(i));
}

void attr_array::add_parsed(const id& name, const char* text, strsize length) {
  // A missing value fits, as does a length from 0 to the pool's limit. Anything else takes the
  // property route below and converts the whole array.
  const bool fits = text == nullptr || (length >= 0 && static_cast<std::size_t>(length) <= text_pool::longest_text);
  if (m_rep == 0 && fits && name.is_text()) {
    auto* block = static_cast<packed*>(std::malloc(sizeof(packed) + sizeof(packed_entry)));
    if (block == nullptr) throw std::bad_alloc();
    block->count = 0;
    block->capacity = 1;
    m_rep = reinterpret_cast<uintptr_t>(block) | 1u;
  }
  if (is_packed() && fits && name.is_text()) {
    packed* block = &packed_of();
    const int i = index_of(name);
    if (i >= 0) {
      if (text == nullptr) return;  // a name without a value leaves the one it has
      // The new text is stored before the old record is released, so the text may point into the
      // old value, and a failing store leaves that value in place.
      const text_pool::record* r = text_pool::store(text, static_cast<std::size_t>(length));
      text_pool::release(std::exchange(block->entries()[i].value, r));
      return;
    }
    // A packed block holds at most 11 entries: with 10 present the new one is still packed, with
    // 11 the test 12 < 12 fails and the attribute is added as a property.
    if (static_cast<std::size_t>(block->count) + 1 < index_threshold) {
      if (block->count == block->capacity) {
        const int32 capacity = block->capacity * 2;
        void* grown = std::realloc(block, sizeof(packed) + sizeof(packed_entry) * static_cast<std::size_t>(capacity));
        if (grown == nullptr) throw std::bad_alloc();
        block = static_cast<packed*>(grown);
        block->capacity = capacity;
        // realloc may have moved the block, so the tagged pointer is written again. Had it failed,
        // m_rep would still own the old block.
        m_rep = reinterpret_cast<uintptr_t>(block) | 1u;
      }
      const text_pool::record* r = text != nullptr ? text_pool::store(text, static_cast<std::size_t>(length)) : nullptr;
      block->entries()[block->count++] = {name.c_str(), r};
      return;
    }
    // Many attributes: as properties, with the name index.
  }
  // For a twelfth attribute, add converts the 11 packed ones, appends the new one and builds the
  // index. A name already present returns its existing property, whose value a null text leaves
  // alone.
  property& p = add(name);
  if (text != nullptr) p.m_element2 = string(text, length);
}

// On false, out is left untouched.
bool attr_array::text_of(const id& name, string& out) const {
  const int i = index_of(name);
  if (i < 0) return false;
  if (is_packed()) {
    const text_pool::record* r = packed_of().entries()[i].value;
    if (r == nullptr) return false;
    out = text_of_record(r);
    return true;
  }
  const property& p = storage_of().items[static_cast<std::size_t>(i)];
  if (p.is_new()) return false;
  out = p.get_string();
  return true;
}

// Once the attributes are properties, the var is handed over with whatever type it holds, not
// turned into text.
bool attr_array::value_of(const id& name, var& out) const {
  const int i = index_of(name);
  if (i < 0) return false;
  if (is_packed()) {
    const text_pool::record* r = packed_of().entries()[i].value;
    if (r == nullptr) return false;
    out = text_of_record(r);
    return true;
  }
  const property& p = storage_of().items[static_cast<std::size_t>(i)];
  if (p.is_new()) return false;
  out = p.m_element2;
  return true;
}

// The position is looked up first, so a missing name leaves a packed array packed; only a hit
// converts it.
property* attr_array::find_node(const id& name) {
  const int i = index_of(name);
  return i < 0 ? nullptr : &full().items[static_cast<std::size_t>(i)];
}

const property* attr_array::find_node(const id& name) const {
  const int i = index_of(name);
  return i < 0 ? nullptr : &full().items[static_cast<std::size_t>(i)];
}

property* attr_array::find(const char* name) { return name == nullptr ? nullptr : find_node(id(name)); }

const property* attr_array::find(const char* name) const { return name == nullptr ? nullptr : find_node(id(name)); }

property& attr_array::add(const id& name) {
  if (property* p = find_node(name)) return *p;
  storage& s = full();
  std::vector<property>& items = s.items;
  items.emplace_back(name);
  const int position = static_cast<int>(items.size()) - 1;
  // An existing index just gains the new position, since appending moves no other attribute.
  // Without one, the index is built when the count reaches 12.
  if (s.index) s.index->emplace(name, position);
  else if (items.size() >= index_threshold) rebuild_index();
  return items.back();
}

bool attr_array::remove(const id& name) {
  const int i = index_of(name);
  if (i < 0) return false;
  std::vector<property>& items = full().items;
  // The survivors are copy-constructed into a new vector. Erasing in place would shift them by
  // assignment, which keeps each target's own name and would pair names with the wrong values.
  std::vector<property> kept;
  kept.reserve(items.size() - 1);
  for (std::size_t k = 0; k < items.size(); ++k)
    if (static_cast<int>(k) != i) kept.emplace_back(items[k]);
  items.swap(kept);
  rebuild_index();
  return true;
}

bool attr_array::remove(const char* name) { return name != nullptr && remove(id(name)); }

void attr_array::remove_all() { free_rep(); }

property& attr_array::at_position(int count) {
  // A count of 3 gives 2 steps, the third attribute. On an empty array even 0 steps fail the check
  // below.
  const int steps = count <= 1 ? 0 : count - 1;
  if (steps >= get_count()) container_error::invalid_argument(nullptr);
  return full().items[static_cast<std::size_t>(steps)];
}

bool attr_array::contains(const property_set& set) const {
  bool all = true;
  for_each_oldest_first(set, [&](property& wanted) {
    // The walk cannot be stopped from inside the callback, so after the first mismatch the
    // remaining properties are skipped here. An empty set yields true.
    if (!all) return;
    const int i = index_of(wanted.m_element1);
    if (i < 0) {
      all = false;
      return;
    }
    // Stays empty for a packed attribute without a value, which therefore matches a wanted
    // property whose text is empty.
    string own;
    if (is_packed()) {
      const text_pool::record* r = packed_of().entries()[i].value;
      if (r != nullptr) own = text_of_record(r);
    } else {
      own = storage_of().items[static_cast<std::size_t>(i)].get_string();
    }
    if (own != wanted.get_string()) all = false;
  });
  return all;
}

property_set attr_array::to_property_set() const {
  property_set set;
  // Reading keeps packed attributes packed, and going oldest first gives the set its newest-first
  // order.
  for_each_reading([&](const property& p) { set.find_or_add(p.m_element1) = p.m_element2; });
  return set;
}

}  // namespace xml
