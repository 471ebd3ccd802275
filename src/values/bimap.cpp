// Index permutations of the bidirectional integer map.
#include "values/bimap.h"

// Frees `from` before looking for a gap, so the shift can end there. With 0:10, 1:11, 2:12, 3:13,
// `move(3, 1)` shifts keys 2 and 1 up and gives 0:10, 1:13, 2:11, 3:12.
int index_biunique::move(int from, int to) {
  if (from < 0 || to < 0) return m_empty_b;
  int b;
  if (!m_forward.lookup(from, b)) return m_empty_b;
  if (from == to) return b;
  unlink(from, b);
  // The gap search below is bounded by `m_max_a`, which must reflect the removal.
  recompute_maxima();
  if (has_a(to)) {
    int k = to + 1;
    while (k <= m_max_a && has_a(k)) ++k;
    // Runs from the top down so that `key + 1` is already free.
    for (int key = k - 1; key >= to; --key) {
      int c;
      if (!m_forward.lookup(key, c)) continue;
      unlink(key, c);
      link(key + 1, c);
    }
  }
  link(to, b);
  recompute_maxima();
  return b;
}

namespace {
bool holds(const array<int>& keys, int key, int except) {
  for (int i = 0; i < keys.get_size(); ++i)
    if (i != except && keys[i] == key) return true;
  return false;
}
}  // namespace

void index_biunique::move_many(array<int>& new_keys, array<int>& old_keys, array<int>& values) {
  values.remove_all();
  if (new_keys.get_size() != old_keys.get_size()) return;
  // Goes backwards so that a removal does not shift entries still to be checked.
  for (int i = new_keys.get_size() - 1; i >= 0; --i) {
    const int to = new_keys[i];
    const int from = old_keys[i];
    if (to < 0 || from < 0 || to == from || !has_a(from)) {
      new_keys.remove_at(i);
      old_keys.remove_at(i);
    }
  }
  const int count = new_keys.get_size();
  for (int i = 0; i < count; ++i) values.add(get_b(old_keys[i]));
  // All old keys are freed before any new one is linked, so entries can swap keys.
  for (int i = 0; i < count; ++i) unlink(old_keys[i], values[i]);

  for (int i = count - 1; i >= 0; --i) {
    const int to = new_keys[i];
    if (has_a(to)) {
      // The keys from `to` up to the first key neither taken nor wanted by another entry; the
      // pairs there move up by one place each, stepping over the other entries' new keys.
      int k = to;
      while (has_a(k) || holds(new_keys, k, i)) ++k;
      array<int> moved_keys;
      array<int> moved_values;
      array<int> slots;
      for (int key = to; key <= k; ++key) {
        // `moved_keys` and `slots` stay equally long. With to = 1, keys 1 and 3 taken and 2 wanted
        // by another entry, k is 4 and the pairs go 1 to 3 and 3 to 4.
        if (holds(new_keys, key, i) && key != to) continue;
        if (key < k) {
          moved_keys.add(key);
          moved_values.add(get_b(key));
        }
        if (key > to) slots.add(key);
      }
      // One pair's slot can be the next pair's old key, so every unlink precedes the links.
      for (int j = 0; j < moved_keys.get_size(); ++j) unlink(moved_keys[j], moved_values[j]);
      for (int j = 0; j < moved_keys.get_size(); ++j) link(slots[j], moved_values[j]);
    }
    link(to, values[i]);
  }
  recompute_maxima();
}
