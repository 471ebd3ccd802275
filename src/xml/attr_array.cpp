// Lookups, additions, removals and positional access of node attributes.
#include "xml/attr_array.h"

#include <unordered_map>
#include <vector>

#include "containers/container_errors.h"

namespace xml {

namespace {

// Below this many attributes a linear walk over the interned names is the quickest lookup.
constexpr std::size_t index_threshold = 12;

struct id_hash {
  std::size_t operator()(const id& i) const noexcept {
    return static_cast<std::size_t>(i.body()) * 31u + static_cast<std::size_t>(i.kind());
  }
};

}  // namespace

struct attr_array::name_index : std::unordered_map<id, int, id_hash> {};

attr_array::storage::storage() = default;

attr_array::storage::~storage() = default;

attr_array::attr_array() = default;

attr_array::attr_array(node* owner) : m_owner(owner) {}

attr_array::attr_array(const attr_array& other) { *this = other; }

attr_array::~attr_array() = default;

attr_array& attr_array::operator=(const attr_array& other) {
  if (this == &other) return *this;
  if (other.is_empty()) {
    m_storage.reset();
    return *this;
  }
  // Copy-constructed, never assigned: a property's assignment keeps its own name.
  auto copy = std::make_unique<storage>();
  copy->items = other.m_storage->items;
  m_storage = std::move(copy);
  rebuild_index();
  return *this;
}

int attr_array::index_of(const id& name) const {
  if (!m_storage) return -1;
  if (m_storage->index) {
    const auto found = m_storage->index->find(name);
    return found == m_storage->index->end() ? -1 : found->second;
  }
  const std::vector<property>& items = m_storage->items;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].m_element1 == name) return static_cast<int>(i);
  return -1;
}

void attr_array::rebuild_index() {
  if (!m_storage) return;
  const std::vector<property>& items = m_storage->items;
  if (items.size() < index_threshold) {
    m_storage->index.reset();
    return;
  }
  if (!m_storage->index) m_storage->index = std::make_unique<name_index>();
  m_storage->index->clear();
  for (std::size_t i = 0; i < items.size(); ++i) m_storage->index->emplace(items[i].m_element1, static_cast<int>(i));
}

property* attr_array::find_node(const id& name) {
  const int i = index_of(name);
  return i < 0 ? nullptr : &m_storage->items[static_cast<std::size_t>(i)];
}

const property* attr_array::find_node(const id& name) const {
  const int i = index_of(name);
  return i < 0 ? nullptr : &m_storage->items[static_cast<std::size_t>(i)];
}

property* attr_array::find(const char* name) { return name == nullptr ? nullptr : find_node(id(name)); }

const property* attr_array::find(const char* name) const { return name == nullptr ? nullptr : find_node(id(name)); }

property& attr_array::add(const id& name) {
  if (property* p = find_node(name)) return *p;
  if (!m_storage) m_storage = std::make_unique<storage>();
  std::vector<property>& items = m_storage->items;
  items.emplace_back(name);
  const int position = static_cast<int>(items.size()) - 1;
  if (m_storage->index) m_storage->index->emplace(name, position);
  else if (items.size() >= index_threshold) rebuild_index();
  return items.back();
}

bool attr_array::remove(const id& name) {
  const int i = index_of(name);
  if (i < 0) return false;
  std::vector<property>& items = m_storage->items;
  std::vector<property> kept;
  kept.reserve(items.size() - 1);
  for (std::size_t k = 0; k < items.size(); ++k)
    if (static_cast<int>(k) != i) kept.emplace_back(items[k]);
  items.swap(kept);
  rebuild_index();
  return true;
}

bool attr_array::remove(const char* name) { return name != nullptr && remove(id(name)); }

void attr_array::remove_all() { m_storage.reset(); }

property& attr_array::at_position(int count) {
  const int steps = count <= 1 ? 0 : count - 1;
  if (steps >= get_count()) container_error::invalid_argument(nullptr);
  return m_storage->items[static_cast<std::size_t>(steps)];
}

bool attr_array::contains(const property_set& set) const {
  bool all = true;
  for_each_oldest_first(set, [&](property& wanted) {
    if (!all) return;
    const property* own = find_node(wanted.m_element1);
    if (own == nullptr || own->get_string() != wanted.get_string()) all = false;
  });
  return all;
}

property_set attr_array::to_property_set() const {
  property_set set;
  for_each([&](property& p) { set.find_or_add(p.m_element1) = p.m_element2; });
  return set;
}

}  // namespace xml
