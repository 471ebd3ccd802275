// stable_property_set: linear lookup over properties kept in insertion order.
#include "values/relation_set.h"

#include "containers/container_errors.h"

relation_set::~relation_set() = default;

int stable_property_set::find_index(const id& key) const {
  const property* data = m_propertya.get_data();
  for (int i = 0; i < m_propertya.get_size(); ++i)
    if (data[i].m_element1 == key) return i;
  return -1;
}

bool stable_property_set::is_new(const id& key) const {
  const int i = find_index(key);
  return i < 0 || m_propertya.get_data()[i].m_element2.is_new();
}

property& stable_property_set::append(const id& key) {
  // Fields are set directly: assigning a whole property to the new unnamed slot would take the
  // name through the unnamed-property path and its trace line.
  const int i = m_propertya.get_size();
  m_propertya.set_size(i + 1);
  property& slot = m_propertya.get_data()[i];
  slot.m_element1 = key;
  return slot;
}

property& stable_property_set::set(const property& p) {
  const int i = find_index(p.m_element1);
  if (i >= 0) {
    property& existing = m_propertya.get_data()[i];
    existing.m_element2 = p.m_element2;
    return existing;
  }
  const var value(p.m_element2);  // p may live in the array that grows
  property& added = append(p.m_element1);
  added.m_element2 = value;
  return added;
}

property& stable_property_set::operator[](const id& key) {
  if (key.is_integer()) {
    const ::int64 i = key.as_int64();
    if (i < 0 || i >= m_propertya.get_size()) container_error::index_out_of_bounds(get_app());
    return m_propertya.get_data()[i];
  }
  const int i = find_index(key);
  return i >= 0 ? m_propertya.get_data()[i] : append(key);
}

void stable_property_set::copy_from(const stable_property_set& other) {
  for (const property& p : other) append(p.m_element1).m_element2 = p.m_element2;
}
