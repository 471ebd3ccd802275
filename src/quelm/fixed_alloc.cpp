// The fixed-size block allocators.
#include "quelm/fixed_alloc.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "object_model/memory/allocation.h"

namespace quelm {

namespace {

// Serves blocks of fixed sizes from batches cut into free lists, with two layers of slots above
// the lists to spread threads over several locks. A request goes from the size array through
// fixed_alloc and fixed_alloc_sync down to one free list, and on the way back each slot layer
// writes its index into the block's header. A free follows those indices down to the same list, so
// it needs no search. Only fixed_alloc_sync locks its lists; a fixed_alloc_no_sync used directly
// must be kept to one thread at a time.
constexpr std::align_val_t block_alignment{16};

std::uint32_t* sync_index_word(void* payload) {
  return reinterpret_cast<std::uint32_t*>(static_cast<unsigned char*>(payload) - 8);
}
std::uint32_t* fixed_index_word(void* payload) {
  return reinterpret_cast<std::uint32_t*>(static_cast<unsigned char*>(payload) - 4);
}

}  // namespace

static_assert(fixed_block_header == 16, "the caller's bytes follow a 16-byte header");

// The payload is rounded up to a multiple of 16 so that each block of a batch starts on a 16-byte
// boundary: a payload of 20 becomes 32, and with the header the block takes 48 bytes.
fixed_alloc_no_sync::fixed_alloc_no_sync(std::size_t payload_size, std::size_t batch_count, std::size_t block_limit)
    : m_block_size(fixed_block_header + ((payload_size + 15) & ~std::size_t{15})),
      m_batch_count(batch_count == 0 ? 1 : batch_count),
      m_block_limit(block_limit) {}

// Memory goes back by whole batches, so payloads still handed out become invalid here.
fixed_alloc_no_sync::~fixed_alloc_no_sync() {
  for (void* batch : m_batches) ::operator delete(batch, block_alignment);
}

bool fixed_alloc_no_sync::refill() {
  std::size_t count = m_batch_count;
  if (m_block_limit != 0) {
    if (m_block_count >= m_block_limit) return false;
    // The last batch shrinks to what the limit leaves: with batches of 32 and a limit of 40, the
    // refills make 32 and then 8 blocks, and the third fails.
    count = std::min(count, m_block_limit - m_block_count);
  }
  void* batch = ::operator new(m_block_size * count, block_alignment, std::nothrow);
  if (batch == nullptr) return false;
  m_batches.push_back(batch);
  auto* bytes = static_cast<unsigned char*>(batch);
  // Linking from the last block to the first leaves the lowest address at the head, so a fresh
  // batch is handed out in ascending order.
  for (std::size_t i = count; i-- > 0;) {
    void* block = bytes + i * m_block_size;
    std::memcpy(block, &m_free, sizeof m_free);
    m_free = block;
  }
  m_block_count += count;
  m_free_count += count;
  return true;
}

void* fixed_alloc_no_sync::alloc() {
  if (m_free == nullptr && !refill()) return nullptr;
  void* block = m_free;
  std::memcpy(&m_free, block, sizeof m_free);
  --m_free_count;
  return static_cast<unsigned char*>(block) + fixed_block_header;
}

void fixed_alloc_no_sync::free(void* p) {
  if (p == nullptr) return;
  void* block = static_cast<unsigned char*>(p) - fixed_block_header;
  std::memcpy(block, &m_free, sizeof m_free);
  m_free = block;
  ++m_free_count;
}

std::uint32_t next_fixed_slot(std::atomic<std::uint32_t>& counter, std::uint32_t count) {
  // Read and written without a lock: two threads may pick one slot, which its lock makes safe.
  std::uint32_t slot = counter.load(std::memory_order_relaxed);
  if (slot < count) {
    counter.store(slot + 1, std::memory_order_relaxed);
  } else {
    // With a count of 3 the counter runs 1, 2, 3; the value 3 is out of range, so slot 0 is used
    // and the counter becomes 1, the slot after it. The count must be at least 1, which the
    // constructors ensure.
    slot = 0;
    counter.store(1, std::memory_order_relaxed);
  }
  return slot;
}

fixed_alloc_sync::fixed_alloc_sync(std::size_t payload_size, std::uint32_t slots, std::size_t batch_count,
                                   std::size_t block_limit)
    : m_count(slots == 0 ? 1 : slots) {
  for (std::uint32_t i = 0; i < m_count; ++i) {
    // A mutex cannot be moved, so the growing vector holds pointers to them. The block limit
    // applies to each list, not to their sum.
    m_locks.push_back(std::make_unique<std::mutex>());
    m_lists.push_back(std::make_unique<fixed_alloc_no_sync>(payload_size, batch_count, block_limit));
  }
}

std::uint32_t fixed_alloc_sync::slot_of(const void* p) { return *sync_index_word(const_cast<void*>(p)); }

void* fixed_alloc_sync::alloc() {
  const std::uint32_t index = next_fixed_slot(m_counter, m_count);
  void* p = nullptr;
  {
    // The lock covers only the list; the index is written after it is released, when the block
    // already belongs to this caller alone.
    std::lock_guard hold(*m_locks[index]);
    try {
      p = m_lists[index]->alloc();
    } catch (...) {
      p = nullptr;
    }
  }
  if (p == nullptr) return nullptr;
  *sync_index_word(p) = index;
  return p;
}

void fixed_alloc_sync::free(void* p) {
  if (p == nullptr) return;
  // The index has to be read first, since it chooses the lock to take.
  const std::uint32_t index = *sync_index_word(p);
  std::lock_guard hold(*m_locks[index]);
  m_lists[index]->free(p);
}

fixed_alloc::fixed_alloc(std::size_t payload_size, std::uint32_t slots, std::uint32_t sync_slots,
                         std::size_t batch_count, std::size_t block_limit)
    : m_count(slots == 0 ? 1 : slots) {
  for (std::uint32_t i = 0; i < m_count; ++i) {
    m_slots.push_back(std::make_unique<fixed_alloc_sync>(payload_size, sync_slots, batch_count, block_limit));
  }
}

std::uint32_t fixed_alloc::slot_of(const void* p) { return *fixed_index_word(const_cast<void*>(p)); }

void* fixed_alloc::alloc() {
  const std::uint32_t index = next_fixed_slot(m_counter, m_count);
  void* p = m_slots[index]->alloc();
  if (p == nullptr) return nullptr;
  *fixed_index_word(p) = index;
  return p;
}

void fixed_alloc::free(void* p) {
  if (p == nullptr) return;
  const std::uint32_t index = *fixed_index_word(p);
  m_slots[index]->free(p);
}

fixed_alloc_array::fixed_alloc_array(std::initializer_list<std::size_t> sizes, std::uint32_t slots,
                                     std::uint32_t sync_slots, std::size_t batch_count, std::size_t block_limit)
    : m_sizes(sizes) {
  // Sorting serves both the removal of duplicates and the binary search in find; afterwards
  // m_sizes and m_allocators match index by index.
  std::sort(m_sizes.begin(), m_sizes.end());
  m_sizes.erase(std::unique(m_sizes.begin(), m_sizes.end()), m_sizes.end());
  for (std::size_t size : m_sizes)
    m_allocators.push_back(std::make_unique<fixed_alloc>(size, slots, sync_slots, batch_count, block_limit));
}

fixed_alloc* fixed_alloc_array::find(std::size_t size) {
  // With sizes 16, 64 and 256, a request of 64 gets the 64-byte allocator, 65 gets the 256-byte
  // one and 257 gets null.
  const auto at = std::lower_bound(m_sizes.begin(), m_sizes.end(), size);
  return at == m_sizes.end() ? nullptr : m_allocators[static_cast<std::size_t>(at - m_sizes.begin())].get();
}

void* fixed_alloc_array::alloc(std::size_t size) {
  if (size == 0) return nullptr;
  if (fixed_alloc* allocator = find(size)) return allocator->alloc();
  try {
    return memory_alloc(size);
  } catch (...) {
    return nullptr;
  }
}

void* fixed_alloc_array::realloc(void* p, std::size_t old_size, std::size_t new_size) {
  if (p == nullptr) return alloc(new_size);
  if (new_size == 0) {
    free(p, old_size);
    return nullptr;
  }
  fixed_alloc* from = find(old_size);
  fixed_alloc* to = find(new_size);
  // The block already has room for the allocator's full size, so growing from 20 to 60 bytes under
  // a 64-byte allocator moves nothing.
  if (from != nullptr && from == to) return p;
  if (from == nullptr && to == nullptr) {
    try {
      return memory_realloc(p, new_size);
    } catch (...) {
      return nullptr;
    }
  }
  // The block changes allocator, or crosses to or from the general allocation. The old one is
  // freed only after the copy, so a failed allocation leaves p valid.
  void* moved = alloc(new_size);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, p, std::min(old_size, new_size));
  free(p, old_size);
  return moved;
}

void fixed_alloc_array::free(void* p, std::size_t size) {
  if (p == nullptr) return;
  // The size alone decides the route, so it must fall to the same allocator as the size the block
  // was last allocated or reallocated with.
  if (fixed_alloc* allocator = find(size)) {
    allocator->free(p);
    return;
  }
  memory_free(p);
}

}  // namespace quelm
