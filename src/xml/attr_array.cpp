// Ordered copies, additions and positional access of node attributes.
#include "xml/attr_array.h"

#include "containers/container_errors.h"

namespace xml {

property& attr_array::add(const id& name) {
  if (property* p = find_node(name)) return *p;
  if (has_hash_table() && static_cast<unsigned int>(get_count()) > 4 * get_hash_table_size())
    init_hash_table(get_hash_table_size() * 4 + 1);
  return find_or_add(name);
}

property& attr_array::at_position(int count) {
  const int steps = count <= 1 ? 0 : count - 1;
  if (steps >= get_count()) container_error::invalid_argument(get_app());
  property* found = nullptr;
  int i = 0;
  for_each([&](property& p) {
    if (i++ == steps) found = &p;
  });
  return *found;
}

void attr_array::copy_in_order(const property_map& other) {
  if (&other == this) return;
  remove_all();
  for_each_oldest_first(other, [&](property& p) { add(p.m_element1).m_element2 = p.m_element2; });
}

}  // namespace xml
