// The fixed-size block allocators: fixed_alloc spreads its requests over several fixed_alloc_sync
// allocators in turn, and each fixed_alloc_sync over several unsynchronised free lists, each with
// a lock of its own, so that many threads allocate blocks of one size with little contention.
// A block records the slots it came from, so it can be freed from any thread.
//
// Block layout (64-bit): a 16-byte header, then the caller's bytes. While the block is free the
// header's first word links the free list; while it is handed out the header's second word holds
// the fixed_alloc_sync slot index (bytes 8-11) and the fixed_alloc slot index (bytes 12-15). Both
// index words live in the header so that the caller's bytes keep the 16-byte alignment of the
// block.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

namespace quelm {

inline constexpr std::size_t fixed_block_header = 16;

class fixed_alloc_no_sync {
public:
  // Blocks of the given payload size, refilled batch_count at a time; block_limit (0: none)
  // bounds how many blocks the list ever makes, after which a refill fails.
  explicit fixed_alloc_no_sync(std::size_t payload_size, std::size_t batch_count = 32, std::size_t block_limit = 0);
  ~fixed_alloc_no_sync();
  fixed_alloc_no_sync(const fixed_alloc_no_sync&) = delete;
  fixed_alloc_no_sync& operator=(const fixed_alloc_no_sync&) = delete;

  // The address behind a block's header; null when the list is empty and cannot be refilled.
  void* alloc();
  // Takes back the block whose payload starts at p.
  void free(void* p);
  std::size_t free_count() const { return m_free_count; }
  std::size_t block_count() const { return m_block_count; }

private:
  bool refill();

  std::size_t m_block_size;
  std::size_t m_batch_count;
  std::size_t m_block_limit;
  std::size_t m_block_count = 0;
  std::size_t m_free_count = 0;
  void* m_free = nullptr;
  std::vector<void*> m_batches;
};

// The slot an allocation uses: the counter's value while below the count (the counter moves on),
// else slot 0 with the counter at 1; so slots come in turn 0, 1, ..., n - 1, 0, ...
std::uint32_t next_fixed_slot(std::atomic<std::uint32_t>& counter, std::uint32_t count);

class fixed_alloc_sync {
public:
  fixed_alloc_sync(std::size_t payload_size, std::uint32_t slots, std::size_t batch_count = 32,
                   std::size_t block_limit = 0);

  void* alloc();
  // Null is ignored; otherwise the block goes back to the slot recorded in it.
  void free(void* p);
  fixed_alloc_no_sync& slot(std::uint32_t index) { return *m_lists[index]; }
  std::uint32_t slot_count() const { return m_count; }
  static std::uint32_t slot_of(const void* p);

private:
  std::atomic<std::uint32_t> m_counter{0};
  std::uint32_t m_count;
  std::vector<std::unique_ptr<std::mutex>> m_locks;
  std::vector<std::unique_ptr<fixed_alloc_no_sync>> m_lists;
};

class fixed_alloc {
public:
  fixed_alloc(std::size_t payload_size, std::uint32_t slots, std::uint32_t sync_slots, std::size_t batch_count = 32,
              std::size_t block_limit = 0);

  void* alloc();
  void free(void* p);
  fixed_alloc_sync& slot(std::uint32_t index) { return *m_slots[index]; }
  static std::uint32_t slot_of(const void* p);

private:
  std::atomic<std::uint32_t> m_counter{0};
  std::uint32_t m_count;
  std::vector<std::unique_ptr<fixed_alloc_sync>> m_slots;
};

// The fixed allocators by block size, smallest first: a request goes to the first allocator whose
// blocks hold it; larger ones to the framework's general allocation. The size a block was asked
// with is what its reallocation and its free are told.
class fixed_alloc_array {
public:
  fixed_alloc_array(std::initializer_list<std::size_t> sizes, std::uint32_t slots, std::uint32_t sync_slots,
                    std::size_t batch_count = 32, std::size_t block_limit = 0);

  // Null when size is 0 or nothing can be had.
  void* alloc(std::size_t size);
  // A block of new_size with the first min(old_size, new_size) bytes of p (the same block while both
  // sizes fall to one allocator); null (p untouched) when none can be had. A null p allocates, a
  // new_size of 0 frees and answers null.
  void* realloc(void* p, std::size_t old_size, std::size_t new_size);
  // Null is ignored.
  void free(void* p, std::size_t size);
  // The allocator of a size; null above the largest.
  fixed_alloc* find(std::size_t size);
  std::size_t largest() const { return m_sizes.empty() ? 0 : m_sizes.back(); }

private:
  std::vector<std::size_t> m_sizes;
  std::vector<std::unique_ptr<fixed_alloc>> m_allocators;
};

}  // namespace quelm
