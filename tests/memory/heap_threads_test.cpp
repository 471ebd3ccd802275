// The process-wide plex heap under threads (caches, blocks freed on other threads, thread exit),
// the give-back of empty chunks, large blocks on their own pages, and thread arenas.
#include "object_model/memory/allocation.h"
#include "object_model/memory/plex_heap.h"
#include "object_model/memory/thread_arena.h"
#include "platform/debug/debug.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace {

#if defined(QUELM_SYSTEM_HEAP) && QUELM_SYSTEM_HEAP
constexpr uint32 fallback_kind = memory_kind_system_aligned;
#else
constexpr uint32 fallback_kind = memory_kind_unaligned;
#endif

bool all_zero_bytes(const void* p, std::size_t n) {
  const auto* bytes = static_cast<const unsigned char*>(p);
  for (std::size_t i = 0; i < n; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

TEST(plex_classes, table_lookup_agrees_with_the_first_fitting_class) {
  plex_heap_alloc_array& heap = *plex_heap_array_ensure();
  int expected = 0;
  for (std::size_t size = 0; size <= plex_largest_class; ++size) {
    while (heap.size_class(expected)->element_size() < size) ++expected;
    ASSERT_EQ(plex_class_index(size), expected) << size;
  }
  EXPECT_EQ(plex_class_index(plex_largest_class + 1), -1);
  EXPECT_TRUE(heap.is_thread_cached());
}

// Blocks of every class and above are made, checked and freed by several threads at once; a
// quarter of them are handed to the next thread and freed there.
TEST(plex_threads, blocks_stay_whole_zeroed_and_private_under_concurrent_threads) {
  constexpr int threads = 6;
  constexpr int rounds = 3000;
  struct handed {
    std::atomic<unsigned char*> block{nullptr};
    std::size_t size = 0;
  };
  std::vector<handed> mailbox(threads);
  std::atomic<int> failures{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      std::mt19937 random(static_cast<unsigned>(t) + 1);
      std::vector<std::pair<unsigned char*, std::size_t>> held;
      for (int i = 0; i < rounds; ++i) {
        const unsigned pick = random() % 100;
        const std::size_t size = pick < 70 ? random() % 300 : (pick < 97 ? random() % 20000 : 131000 + random() % 200000);
        auto* p = static_cast<unsigned char*>(memory_alloc_unaligned(size));
        if (!all_zero_bytes(p, size) || memory_size(p) != size) ++failures;
        std::memset(p, t + 1, size);
        held.emplace_back(p, size);
        if (held.size() > 40 || random() % 3 == 0) {
          const std::size_t k = random() % held.size();
          auto [q, n] = held[k];
          held[k] = held.back();
          held.pop_back();
          for (std::size_t b = 0; b < n; ++b) {
            if (q[b] != t + 1) {
              ++failures;
              break;
            }
          }
          handed& next = mailbox[static_cast<std::size_t>((t + 1) % threads)];
          if (random() % 4 == 0 && next.block.load() == nullptr) {
            next.size = n;
            next.block.store(q);
          } else {
            memory_free(q);
          }
        }
        if (unsigned char* foreign = mailbox[static_cast<std::size_t>(t)].block.exchange(nullptr)) memory_free(foreign);
      }
      for (auto [q, n] : held) memory_free(q);
    });
  }
  for (auto& worker : workers) worker.join();
  for (auto& box : mailbox) memory_free(box.block.load());
  EXPECT_EQ(failures.load(), 0);
}

// The same work done again, on the same thread or by threads that come and go, needs no more
// memory than the first time: caches of ended threads go back, and free elements are reused.
TEST(plex_threads, repeated_work_and_ended_threads_do_not_grow_the_heap) {
  plex_heap_alloc_array& heap = *plex_heap_array_ensure();
  const auto work = [&heap] {
    std::vector<std::pair<void*, std::size_t>> blocks;
    for (int i = 0; i < 3000; ++i) {
      const std::size_t size = i % 3 == 0 ? 4096 + (i % 29) * 4000 : 24 + i % 500;
      blocks.emplace_back(heap.alloc(size), size);
    }
    for (auto [p, size] : blocks) heap.free(p, size);
  };
  const auto threaded = [&work] {
    std::thread t(work);
    t.join();
  };
  std::size_t first_rounds = 0;
  for (int i = 0; i < 3; ++i) {
    work();
    threaded();
    first_rounds = std::max(first_rounds, heap.reserved_bytes());
  }
  for (int i = 0; i < 20; ++i) {
    work();
    threaded();
    EXPECT_LE(heap.reserved_bytes(), first_rounds) << i;
  }
}

// A list that a cache gives back whole is taken again whole, without a walk and without a new
// chunk; single allocations and a give-back still see its elements.
TEST(plex_give_back, lists_given_back_whole_are_taken_whole_and_still_go_back) {
  // Free links carry a mark in bit 0.
  const auto last_of = [](void* list, int count) {
    for (int i = 1; i < count; ++i) list = reinterpret_cast<void*>(*static_cast<std::uintptr_t*>(list) & ~std::uintptr_t{1});
    return list;
  };
  plex_heap_alloc cls(64, 8, 1, true);
  void* head = nullptr;
  ASSERT_EQ(cls.take(4, head), 4u);
  void* tail = last_of(head, 4);
  cls.give(head, tail, 4);
  EXPECT_EQ(cls.sub_heap(0)->free_count(), 8u);
  void* again = nullptr;
  EXPECT_EQ(cls.take(2, again), 4u);
  EXPECT_EQ(again, head);
  EXPECT_EQ(cls.sub_heap(0)->free_count(), 4u);
  cls.give(again, tail, 4);
  // Taken one by one, the list's elements come first and stay zeroed for their callers.
  std::vector<void*> singles;
  for (int i = 0; i < 8; ++i) {
    singles.push_back(cls.alloc());
    EXPECT_TRUE(all_zero_bytes(singles.back(), 64));
    std::memset(singles.back(), 0xEE, 64);
  }
  EXPECT_EQ(cls.chunk_count(), 1u);
  for (void* p : singles) cls.free(p);
  void* list = nullptr;
  ASSERT_EQ(cls.take(8, list), 8u);
  cls.give(list, last_of(list, 8), 8);
  EXPECT_EQ(cls.give_back_empty_chunks(true), 1u);
  EXPECT_EQ(cls.chunk_count(), 0u);
}

// However many lists come back, each is taken again whole, newest first, with no new chunk; a
// chunk carved only in part counts its uncarved elements as free and goes back whole.
TEST(plex_give_back, many_lists_are_kept_whole_and_a_part_carved_chunk_goes_back) {
  const auto last_of = [](void* list, int count) {
    for (int i = 1; i < count; ++i) list = reinterpret_cast<void*>(*static_cast<std::uintptr_t*>(list) & ~std::uintptr_t{1});
    return list;
  };
  constexpr int lists = 40;
  plex_heap_alloc cls(32, 4 * lists, 1, true);
  std::vector<void*> heads(lists);
  for (void*& h : heads) ASSERT_EQ(cls.take(4, h), 4u);
  EXPECT_EQ(cls.chunk_count(), 1u);
  for (void* h : heads) cls.give(h, last_of(h, 4), 4);
  for (int i = lists; i-- > 0;) {
    void* again = nullptr;
    ASSERT_EQ(cls.take(1, again), 4u) << i;
    EXPECT_EQ(again, heads[i]);
  }
  EXPECT_EQ(cls.chunk_count(), 1u);
  for (void* h : heads) cls.give(h, last_of(h, 4), 4);

  // A second chunk, four of its elements carved.
  void* part = nullptr;
  cls.give_back_empty_chunks(true);
  ASSERT_EQ(cls.chunk_count(), 0u);
  ASSERT_EQ(cls.take(4, part), 4u);
  EXPECT_EQ(static_cast<char*>(last_of(part, 4)) - static_cast<char*>(part), 3 * 32);
  EXPECT_EQ(cls.sub_heap(0)->free_count(), 4u * lists - 4);
  cls.give(part, last_of(part, 4), 4);
  EXPECT_EQ(cls.give_back_empty_chunks(true), 1u);
  EXPECT_EQ(cls.chunk_count(), 0u);
}

TEST(plex_give_back, chunks_all_free_again_go_back_once_recent_use_no_longer_needs_them) {
  plex_heap_alloc_array& heap = *plex_heap_array_ensure();
  heap.trim();
  plex_heap_alloc* cls = heap.find_heap(8192);
  const std::size_t before = cls->chunk_count();
  std::vector<void*> spike(4000);  // 32 MB, 250 chunks
  for (auto& p : spike) p = heap.alloc(8000);
  for (void* p : spike) heap.free(p, 8000);
  heap.flush_thread_cache();
  EXPECT_GE(cls->chunk_count(), before + 200);
  // The spike is recent use: it is kept for the next one.
  cls->give_back_empty_chunks();
  EXPECT_GE(cls->chunk_count(), before + 200);
  // Once two periods have gone by without such use, all but 1 MiB goes back.
  cls->give_back_empty_chunks();
  cls->give_back_empty_chunks();
  EXPECT_LE(cls->chunk_count() * cls->sub_heap(0)->chunk_bytes(), (std::size_t{1} << 20) + cls->sub_heap(0)->chunk_bytes());
  // A chunk with one element in use stays.
  void* held = heap.alloc(8000);
  heap.trim();
  EXPECT_GE(cls->chunk_count(), 1u);
  std::memset(held, 1, 8000);
  heap.free(held, 8000);
  heap.trim();
  EXPECT_EQ(cls->chunk_count(), 0u);
  // Given-back chunks are made again on demand.
  void* again = heap.alloc(8000);
  EXPECT_TRUE(all_zero_bytes(again, 8000));
  heap.free(again, 8000);
}

// Above the largest class a block has pages of its own: zero when made, grown and shrunk in place
// or moved whole, and bytes grown back after a shrink are zero again.
TEST(large_blocks, grow_shrink_and_regrow_keep_text_and_zero_the_gain) {
  for (void* (*make)(std::size_t) : {memory_alloc, memory_alloc_unaligned}) {
    auto* p = static_cast<unsigned char*>(make(300000));
    ASSERT_TRUE(all_zero_bytes(p, 300000));
    std::memset(p, 0x77, 300000);
    p = static_cast<unsigned char*>(memory_realloc(p, 200000));
    EXPECT_EQ(p[199999], 0x77);
    p = static_cast<unsigned char*>(memory_realloc(p, 5000000));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
    EXPECT_EQ(p[0], 0x77);
    EXPECT_EQ(p[199999], 0x77);
    EXPECT_TRUE(all_zero_bytes(p + 200000, 4800000));
    p = static_cast<unsigned char*>(memory_realloc(p, 1000));  // back into a class
    EXPECT_EQ(p[999], 0x77);
    p = static_cast<unsigned char*>(memory_realloc(p, 400000));
    EXPECT_EQ(p[999], 0x77);
    EXPECT_TRUE(all_zero_bytes(p + 1000, 399000));
    EXPECT_EQ(memory_size(p), 400000u);
    memory_free(p);
  }
}

TEST(large_blocks, a_reused_large_block_grows_with_zeros_past_what_it_was_given) {
  // A large block freed and a smaller one made after it may share its pages: what the first one
  // wrote must not show when the second grows over it, step by step or at once.
  for (int round = 0; round < 2; ++round) {
    auto* first = static_cast<unsigned char*>(memory_alloc(3000000));
    std::memset(first, 0x5A, 3000000);
    memory_free(first);
    auto* p = static_cast<unsigned char*>(memory_alloc(200000));
    ASSERT_TRUE(all_zero_bytes(p, 200000));
    std::memset(p, 0x33, 200000);
    if (round == 0) {
      for (std::size_t n = 400000; n <= 2800000; n += 200000) {
        p = static_cast<unsigned char*>(memory_realloc(p, n));
        ASSERT_TRUE(all_zero_bytes(p + n - 200000, 200000)) << n;
        std::memset(p + n - 200000, 0x33, 200000);
      }
      EXPECT_EQ(p[0], 0x33);
    } else {
      p = static_cast<unsigned char*>(memory_realloc(p, 2900000));
      EXPECT_EQ(p[199999], 0x33);
      EXPECT_TRUE(all_zero_bytes(p + 200000, 2700000));
    }
    memory_free(p);
  }
}

TEST(thread_arena, bump_blocks_are_16_aligned_zero_and_fall_back_to_framework_blocks_when_full) {
  thread_arena_init();
  thread_arena* arena = thread_arena_at(0);
  ASSERT_NE(arena, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(arena) % (1u << 20), 0u);
  EXPECT_EQ(arena->block_size, thread_arena_block_size);
  EXPECT_EQ(arena->usable_size, thread_arena_usable_size);
  // Odd sizes once left every later pointer 8-byte aligned at best.
  for (std::size_t n : {1u, 20u, 7u, 100u, 33u}) {
    auto* p = static_cast<unsigned char*>(thread_arena_alloc(n));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u) << n;
    EXPECT_TRUE(all_zero_bytes(p, n));
    EXPECT_EQ(thread_arena_of(p), arena);
    std::memset(p, 0xCC, n);
  }
  // Freeing arena space is quiet and leaves it in place.
  platform::debug_recorder recorder;
  void* in_arena = thread_arena_alloc(64);
  memory_free(in_arena);
  EXPECT_EQ(recorder.text(), "");
  EXPECT_EQ(memory_size(in_arena), 0u);
  // A request that no longer fits is a framework block of its own.
  void* big = thread_arena_alloc(thread_arena_usable_size);
  EXPECT_EQ(thread_arena_of(big), nullptr);
  EXPECT_EQ(memory_size(big), thread_arena_usable_size);
  EXPECT_EQ(memory_header(big)->kind, fallback_kind);
  memory_free(big);
  EXPECT_FALSE(thread_arena_select(thread_arena_limit));
}

TEST(thread_arena, threads_sharing_arena_0_get_disjoint_space) {
  thread_arena_init();
  constexpr int threads = 4;
  std::vector<std::vector<unsigned char*>> got(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&got, t] {
      for (int i = 0; i < 500; ++i) {
        auto* p = static_cast<unsigned char*>(thread_arena_alloc(48));
        std::memset(p, t + 1, 48);
        got[static_cast<std::size_t>(t)].push_back(p);
      }
    });
  }
  for (auto& worker : workers) worker.join();
  std::set<unsigned char*> distinct;
  for (int t = 0; t < threads; ++t) {
    for (unsigned char* p : got[static_cast<std::size_t>(t)]) {
      EXPECT_TRUE(distinct.insert(p).second);
      EXPECT_EQ(p[0], t + 1);
      EXPECT_EQ(p[47], t + 1);
      memory_free(p);
    }
  }
}

}  // namespace
