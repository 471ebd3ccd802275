// The sorted search and sort of the id set, and the atomic counters.
#include "text/strid_array.h"

#include <atomic>
#include <cstdint>

#include "multithreading/mutex.h"
#include "object_model/exception/exception.h"
#include "object_model/memory/allocation.h"
#include "text/interlocked_long.h"

namespace {

std::uintptr_t address(const char* p) { return reinterpret_cast<std::uintptr_t>(p); }

}  // namespace

// An id of another kind gives null, which is looked up as address 0, so such ids all share one
// key.
const char* strid_array::key_of(const id& key) { return key.kind() == id::kind_text ? key.c_str() : nullptr; }

// On a miss, index is left as it was.
bool strid_array::find(const id& key, int& index) const {
  single_lock hold(m_lock);
  int pos = 0;
  if (!search_unlocked(key_of(key), pos)) return false;
  index = m_order[pos];
  return true;
}

void strid_array::add(const id& key) {
  const char* text = key_of(key);
  int pos = 0;
  {
    single_lock hold(m_lock);
    if (search_unlocked(text, pos)) return;
  }
  // Appending first makes the new value's index size - 1. Values stay in insertion order, and only
  // the order index shifts to make room at pos.
  m_values.add(text);
  m_order.insert_at(pos, m_values.get_size() - 1);
}

bool strid_array::search(const char* key, int& pos) const {
  single_lock hold(m_lock);
  return search_unlocked(key, pos);
}

// Compares addresses, not characters, so equal texts at two addresses are different keys. Needs
// m_order sorted by address.
bool strid_array::search_unlocked(const char* key_text, int& pos) const {
  const int n = m_values.get_size();
  pos = 0;
  if (n == 0) return false;
  const std::uintptr_t key = address(key_text);
  auto at = [this](int p) { return address(m_values.get_data()[m_order.get_data()[p]]); };
  int lo = 0;
  int hi = n - 1;
  // With n = 20 and a key below every entry, pos goes 9, 4, 1 and hi ends at 3, where the walk
  // takes over.
  pos = (n - 1) / 2;
  // Halving while many candidates remain, then a short linear walk.
  while (hi - lo >= 8) {
    const std::uintptr_t value = at(pos);
    if (value == key) return true;
    if (value > key) {
      hi = pos - 1;
      if (hi < 0) {
        pos = 0;
        break;
      }
    } else {
      lo = pos + 1;
      if (lo > n - 1) {
        pos = n;
        break;
      }
    }
    pos = (lo + hi) / 2;
  }
  while (pos < n && at(pos) < key) ++pos;
  if (pos < n && at(pos) == key) return true;
  // The halving can stop above the key, so this walks down to the first smaller address, or to -1.
  // One past that is the insertion place, 0 when every entry is larger.
  if (pos < n) {
    while (pos >= 0 && at(pos) > key) --pos;
    if (pos >= 0 && at(pos) == key) return true;
    pos = pos + 1;
  }
  return false;
}

// Quicksort that permutes only m_order, so positions in m_values stay valid. The pending ranges
// are kept in the two member stacks, pushed and popped in pairs.
void strid_array::sort() {
  single_lock hold(m_lock);
  const int n = m_values.get_size();
  if (n < 2) return;
  int* order = m_order.get_data();
  auto at = [this, order](int p) { return address(m_values.get_data()[order[p]]); };
  m_low_stack.set_size(0);
  m_high_stack.set_size(0);
  m_low_stack.add(0);
  m_high_stack.add(n - 1);
  while (m_low_stack.get_size() > 0) {
    const int low = m_low_stack.pop();
    const int high = m_high_stack.pop();
    // Partition around the first element of the range.
    const std::uintptr_t pivot = at(low);
    // Entries from low + 1 to last_small are below the pivot. Addresses 5, 3, 8, 1 become 5, 3, 1,
    // 8 with last_small at 2.
    int last_small = low;
    for (int i = low + 1; i <= high; ++i) {
      if (at(i) < pivot) {
        ++last_small;
        std::swap(order[last_small], order[i]);
      }
    }
    // Puts the pivot in its final place, giving 1, 3, 5, 8 in that example; only 0..1 is pushed
    // again, as one-entry ranges need no sorting.
    std::swap(order[low], order[last_small]);
    if (last_small - 1 > low) {
      m_low_stack.add(low);
      m_high_stack.add(last_small - 1);
    }
    if (high > last_small + 1) {
      m_low_stack.add(last_small + 1);
      m_high_stack.add(high);
    }
  }
}

interlocked_long::interlocked_long() : m_plong(static_cast<int32*>(memory_alloc(sizeof(int32)))) {
  if (m_plong == nullptr) throw memory_exception(get_thread_app());
  *m_plong = 0;
}

interlocked_long::~interlocked_long() { memory_free(m_plong); }

void interlocked_long::add(int32 n) { std::atomic_ref<int32>(*m_plong).fetch_add(n, std::memory_order_acq_rel); }

void interlocked_long::subtract(int32 n) { std::atomic_ref<int32>(*m_plong).fetch_sub(n, std::memory_order_acq_rel); }

int32 interlocked_long::value() const { return std::atomic_ref<int32>(*m_plong).load(std::memory_order_acquire); }

// Compares a snapshot; another thread may change the counter before the result is used.
bool interlocked_long::operator==(int32 n) const { return value() == n; }

bool interlocked_long::operator>(int32 n) const { return value() > n; }

// Holds the amount on the counter for this object's lifetime; the counter must outlive it. A null
// counter makes both ends do nothing.
interlocked_long_pulse::interlocked_long_pulse(interlocked_long* counter, int32 amount)
    : m_plong(counter), m_amount(amount) {
  if (m_plong != nullptr) m_plong->add(m_amount);
}

interlocked_long_pulse::~interlocked_long_pulse() {
  if (m_plong != nullptr) m_plong->subtract(m_amount);
}
