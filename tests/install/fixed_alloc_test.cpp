// The fixed-size block allocators: slots in turn, blocks routed back to the slot they came from,
// null frees, a failed refill, and the alignment of the caller's bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "quelm/fixed_alloc.h"

namespace {

// Drives the block allocators at three levels: one that rotates over its slots, an outer one that
// rotates over those, and an array that picks an allocator by size. A block can be traced to the
// slot it came from, so a free goes back there whatever the rotation or the calling thread. The
// array instead relies on the size the caller passes to free and realloc. An allocation that
// cannot be refilled gives null, and freeing null does nothing.
TEST(fixed_alloc, SlotsAreUsedInTurnAndBlocksGoBackToTheirOwn) {
  quelm::fixed_alloc_sync sync(40, 3);
  std::vector<void*> blocks;
  for (int i = 0; i < 4; ++i) blocks.push_back(sync.alloc());
  std::vector<std::uint32_t> slots;
  for (void* p : blocks) slots.push_back(quelm::fixed_alloc_sync::slot_of(p));
  EXPECT_EQ(slots, (std::vector<std::uint32_t>{0, 1, 2, 0}));
  const std::size_t free_before = sync.slot(1).free_count();
  sync.alloc();  // the rotation moves on to slot 1 ...
  sync.free(blocks[1]);  // ... and the block of slot 1 still goes back to slot 1
  // One block out and one in leave the count equal; a block returned to another slot would leave
  // it one lower.
  EXPECT_EQ(sync.slot(1).free_count(), free_before);
  sync.free(nullptr);

  quelm::fixed_alloc top(24, 3, 2);
  std::vector<std::uint32_t> top_slots;
  for (int i = 0; i < 4; ++i) {
    void* p = top.alloc();
    top_slots.push_back(quelm::fixed_alloc::slot_of(p));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u) << "the caller's bytes are 16-byte aligned";
    // Freed at once, yet the next block still comes from the next slot, so the rotation does not
    // depend on what is free.
    top.free(p);
  }
  EXPECT_EQ(top_slots, (std::vector<std::uint32_t>{0, 1, 2, 0}));
  top.free(nullptr);
}

TEST(fixed_alloc, AFailedRefillGivesNullAtEveryLevel) {
  // One slot at both levels, with room for two blocks in all.
  quelm::fixed_alloc top(16, 1, 1, 2, 2);
  void* a = top.alloc();
  void* b = top.alloc();
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(top.alloc(), nullptr);
  top.free(a);
  EXPECT_EQ(top.alloc(), a) << "a freed block is handed out again";
  quelm::fixed_alloc_sync sync(16, 1, 1, 1);
  EXPECT_NE(sync.alloc(), nullptr);
  EXPECT_EQ(sync.alloc(), nullptr);
}

TEST(fixed_alloc, BlocksFreedFromOtherThreadsReturnWhole) {
  quelm::fixed_alloc top(64, 4, 4);
  std::vector<void*> blocks(400);
  for (void*& p : blocks) {
    p = top.alloc();
    // Writes the full block size, so blocks that overlapped each other or their bookkeeping would
    // be damaged.
    std::memset(p, 0x5a, 64);
  }
  std::vector<std::thread> freers;
  for (int t = 0; t < 4; ++t) {
    freers.emplace_back([&, t] {
      // Thread t frees blocks t, t+4, t+8 and so on, so each block is freed exactly once, 100 per
      // thread.
      for (std::size_t i = static_cast<std::size_t>(t); i < blocks.size(); i += 4) top.free(blocks[i]);
    });
  }
  for (std::thread& t : freers) t.join();
  std::size_t free_blocks = 0;
  std::size_t made = 0;
  for (std::uint32_t i = 0; i < 4; ++i) {
    for (std::uint32_t j = 0; j < 4; ++j) {
      free_blocks += top.slot(i).slot(j).free_count();
      made += top.slot(i).slot(j).block_count();
    }
  }
  // Equal totals mean that no block was lost and none was put back twice.
  EXPECT_EQ(free_blocks, made);
}

TEST(fixed_alloc_array, SizesChooseTheirAllocatorAndReallocationsMoveTheBytes) {
  // The sizes are given out of order on purpose of the lookup: the smallest one that fits must be
  // chosen, so 17 goes to 32 and not to 64.
  quelm::fixed_alloc_array blocks({64, 16, 32}, 2, 2);
  EXPECT_EQ(blocks.largest(), 64u);
  const struct {
    std::size_t size;
    std::size_t served_by;  // 0: the general allocation
  } rows[] = {{1, 16}, {16, 16}, {17, 32}, {64, 64}, {65, 0}};
  for (const auto& r : rows) {
    quelm::fixed_alloc* chosen = blocks.find(r.size);
    EXPECT_EQ(chosen, r.served_by == 0 ? nullptr : blocks.find(r.served_by)) << r.size;
    void* p = blocks.alloc(r.size);
    ASSERT_NE(p, nullptr) << r.size;
    std::memset(p, 0x33, r.size);
    // The size has to lead to the same allocator as at allocation, since it is what selects the
    // one to free into.
    blocks.free(p, r.size);
  }
  EXPECT_EQ(blocks.alloc(0), nullptr);
  blocks.free(nullptr, 16);

  // Within one allocator the block stays; across them its bytes move along.
  char* p = static_cast<char*>(blocks.alloc(10));
  std::memcpy(p, "0123456789", 10);
  EXPECT_EQ(blocks.realloc(p, 10, 12), p);
  // 12 is served by the 16-byte allocator and 40 by the 64-byte one, so the block has to move.
  // Only ten bytes are compared because the other two were never written.
  char* moved = static_cast<char*>(blocks.realloc(p, 12, 40));
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(std::memcmp(moved, "0123456789", 10), 0);
  char* big = static_cast<char*>(blocks.realloc(moved, 40, 1000));
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(std::memcmp(big, "0123456789", 10), 0);
  // Shrinking out of the general allocation copies just the eight bytes that fit.
  char* back = static_cast<char*>(blocks.realloc(big, 1000, 8));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::memcmp(back, "01234567", 8), 0);
  // A new size of 0 frees the block and gives null; a null block, as below, makes realloc a plain
  // allocation.
  EXPECT_EQ(blocks.realloc(back, 8, 0), nullptr);
  void* fresh = blocks.realloc(nullptr, 0, 20);
  EXPECT_NE(fresh, nullptr);
  blocks.free(fresh, 20);
}

}  // namespace
