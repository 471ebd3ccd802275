// A set of text ids in insertion order with an index sorted by text address, and the two
// small atomic counters kept beside the id code.
#pragma once

#include "containers/array.h"
#include "object_model/object.h"
#include "text/id.h"

class sync_object;

class strid_array : virtual public object {
public:
  strid_array() = default;
  ~strid_array() override = default;

  // Whether the id is a member; index receives its position in insertion order.
  bool find(const id& key, int& index) const;
  // Adds the id unless it is already a member. Callers keep concurrent adds apart.
  void add(const id& key);
  // The sorted search by text address; on a miss, pos is the insertion place in the order.
  bool search(const char* key, int& pos) const;
  // Rebuilds the order index sorted by address.
  void sort();

  int get_count() const { return m_values.get_size(); }
  const char* value_at(int i) const { return m_values[i]; }
  // Taken around searches and sorts when set.
  void set_lock(sync_object* lock) { m_lock = lock; }

  raw_array<int> m_low_stack;
  raw_array<int> m_high_stack;
  raw_array<const char*> m_values;
  raw_array<int> m_order;
  sync_object* m_lock = nullptr;

private:
  // The text address an id is searched by: that of a text id, else none (0).
  static const char* key_of(const id& key);
  bool search_unlocked(const char* key, int& pos) const;
};
