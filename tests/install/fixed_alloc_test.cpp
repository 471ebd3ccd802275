// The fixed-size block allocators: slots in turn, blocks routed back to the slot they came from,
// null frees, a failed refill, and the alignment of the caller's bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "quelm/fixed_alloc.h"

namespace {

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
  EXPECT_EQ(sync.slot(1).free_count(), free_before);
  sync.free(nullptr);

  quelm::fixed_alloc top(24, 3, 2);
  std::vector<std::uint32_t> top_slots;
  for (int i = 0; i < 4; ++i) {
    void* p = top.alloc();
    top_slots.push_back(quelm::fixed_alloc::slot_of(p));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u) << "the caller's bytes are 16-byte aligned";
    top.free(p);
  }
  EXPECT_EQ(top_slots, (std::vector<std::uint32_t>{0, 1, 2, 0}));
  top.free(nullptr);
}

TEST(fixed_alloc, AFailedRefillGivesNullAtEveryLevel) {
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
    std::memset(p, 0x5a, 64);
  }
  std::vector<std::thread> freers;
  for (int t = 0; t < 4; ++t) {
    freers.emplace_back([&, t] {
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
  EXPECT_EQ(free_blocks, made);
}

}  // namespace
