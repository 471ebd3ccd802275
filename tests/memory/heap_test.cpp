// Plex heap size classes, sub-heaps and system heap; framework block header, kinds and release.
#include "object_model/exception/exception.h"
#include "object_model/memory/allocation.h"
#include "object_model/memory/plex_heap.h"
#include "platform/debug/debug.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

#if defined(QUELM_SYSTEM_HEAP) && QUELM_SYSTEM_HEAP
constexpr bool system_heap_build = true;
#else
constexpr bool system_heap_build = false;
#endif

// A private array with one sub-heap per class; the process-wide one is made first so that the
// private array never becomes it.
class plex_heap : public ::testing::Test {
protected:
  static void SetUpTestSuite() { plex_heap_array_ensure(); }
  plex_heap_alloc_array heap{1};
};

// Made by a static initialiser, before anything has set the module up.
void* const g_early_block = memory_alloc_unaligned(10);

bool all_zero(const void* p, std::size_t n) {
  const auto* bytes = static_cast<const unsigned char*>(p);
  for (std::size_t i = 0; i < n; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

TEST_F(plex_heap, serves_the_size_classes_of_the_table) {
  struct {
    std::size_t request;
    uint32 element;
  } const cases[] = {{0, 8},      {8, 8},       {9, 16},      {49, 64},       {97, 128},     {129, 192},
                     {385, 512},  {1025, 2048}, {4097, 8192}, {65537, 131072}, {131072, 131072}};
  for (const auto& c : cases) {
    plex_heap_alloc* found = heap.find_heap(c.request);
    ASSERT_NE(found, nullptr) << c.request;
    EXPECT_EQ(found->element_size(), c.element) << c.request;
  }
  EXPECT_EQ(heap.find_heap(131073), nullptr);
  EXPECT_NE(plex_heap_array(), &heap);
}

TEST(plex_sub_heaps, count_follows_the_highest_affinity_bit) {
  EXPECT_EQ(plex_sub_heap_count(true, 0b1011), 4);
  EXPECT_EQ(plex_sub_heap_count(true, 1), 1);
  EXPECT_EQ(plex_sub_heap_count(true, 0), 4);
  EXPECT_EQ(plex_sub_heap_count(false, 0xFF), 1);
  // Only the low 32 bits count.
  EXPECT_EQ(plex_sub_heap_count(true, (uint64{1} << 40) | 1), 1);
  plex_heap_alloc cls(64, 4, 3);
  EXPECT_EQ(cls.sub_heap_count(), 3);
}

// Consecutive requests of one thread take the sub-heaps in turn; the turn is the thread's own, so
// threads that come one after another start at different sub-heaps; a free never throws.
TEST(plex_sub_heaps, requests_take_the_sub_heaps_in_turn_and_threads_start_apart) {
  plex_heap_alloc cls(64, 4, 3);
  std::vector<void*> held;
  for (int i = 0; i < 3; ++i) held.push_back(cls.alloc());
  for (int s = 0; s < 3; ++s) EXPECT_EQ(cls.sub_heap(s)->chunk_count(), 1u) << s;
  static_assert(noexcept(cls.free(nullptr)));
  for (int i = 0; i < 1000; ++i) cls.free(nullptr);
  for (void* p : held) cls.free(p);
  std::size_t free_elements = 0;
  for (int s = 0; s < 3; ++s) free_elements += cls.sub_heap(s)->free_count();
  EXPECT_EQ(free_elements, 12u);

  plex_heap_alloc wide(64, 4, 4);
  std::vector<void*> first_of_each(4);
  for (auto& p : first_of_each) std::thread([&wide, &p] { p = wide.alloc(); }).join();
  int used = 0;
  for (int s = 0; s < 4; ++s) used += wide.sub_heap(s)->chunk_count() != 0 ? 1 : 0;
  EXPECT_GE(used, 2);
  for (void* p : first_of_each) wide.free(p);
}

TEST(plex_sub_heaps, elements_go_out_in_address_order_and_zeroed_even_when_freed_dirty) {
  plex_heap_alloc_sync sub(48, 4);
  char* a = static_cast<char*>(sub.alloc());
  char* b = static_cast<char*>(sub.alloc());
  EXPECT_EQ(b - a, 48);
  std::memset(a, 0xAB, 48);
  sub.free(a);
  sub.free(nullptr);
  char* again = static_cast<char*>(sub.alloc());
  EXPECT_EQ(again, a);
  EXPECT_TRUE(all_zero(again, 48));
  EXPECT_EQ(sub.chunk_count(), 1u);
}

// 64-bit: the chunk link is pointer-sized and sits in its own 16 bytes, so writing every byte of
// every 8-byte element never touches it.
TEST(plex_sub_heaps, chunk_link_of_64_bit_pointer_survives_full_elements) {
  plex_heap_alloc_sync sub(8, 256);
  std::vector<void*> elements;
  for (int i = 0; i < 256 * 2 + 1; ++i) {
    void* p = sub.alloc();
    std::memset(p, 0xFF, 8);
    elements.push_back(p);
  }
  EXPECT_EQ(sub.chunk_count(), 3u);
  sub.free_all();
  EXPECT_EQ(sub.chunk_count(), 0u);
  EXPECT_EQ(sub.free_count(), 0u);
}

// Elements never handed out leave as pieces of their chunk, in address order and unwritten (a
// thread takes them one by one, touching only the pages it uses); elements that came back leave
// as a list; a piece never runs past its chunk.
TEST(plex_sub_heaps, fresh_elements_leave_unwritten_as_pieces_of_their_chunk) {
  plex_heap_alloc cls(4096, 24, 1);
  void* head = nullptr;
  char* run = nullptr;
  ASSERT_EQ(cls.take(16, head, &run), 16u);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(head, nullptr);
  EXPECT_TRUE(all_zero(run, 16 * 4096));
  char* rest = nullptr;
  EXPECT_EQ(cls.take(16, head, &rest), 8u);
  EXPECT_EQ(rest, run + 16 * 4096);
  EXPECT_EQ(cls.sub_heap(0)->chunk_count(), 1u);
  // Two elements given back come out as a list, before any new chunk.
  *reinterpret_cast<void**>(run) = run + 4096;
  *reinterpret_cast<void**>(run + 4096) = nullptr;
  cls.give(run, run + 4096, 2);
  char* none = nullptr;
  EXPECT_EQ(cls.take(16, head, &none), 2u);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(head, run);
  EXPECT_EQ(cls.sub_heap(0)->chunk_count(), 1u);
  cls.free_all();
}

TEST(plex_sub_heaps, tiny_sizes_are_raised_to_hold_the_free_link) {
  plex_heap_alloc_sync sub(1, 0);
  EXPECT_EQ(sub.element_size(), sizeof(void*));
  EXPECT_EQ(sub.elements_per_chunk(), 4u);
  void* p = sub.alloc();
  sub.free(p);
  EXPECT_EQ(sub.free_count(), 4u);
}

TEST_F(plex_heap, free_with_another_size_puts_the_element_into_that_class) {
  void* p = heap.alloc(16);
  heap.free(p, 40);  // the 48-byte class
  EXPECT_EQ(heap.find_heap(48)->sub_heap(0)->free_count(), 1u);
  EXPECT_EQ(heap.alloc(48), p);
}

TEST_F(plex_heap, realloc_within_a_class_keeps_the_pointer_and_beyond_moves_to_the_system_heap) {
  char* p = static_cast<char*>(heap.alloc(100));
  EXPECT_EQ(heap.realloc(p, 100, 128), p);
  std::memcpy(p, "content", 8);
  char* big = static_cast<char*>(heap.realloc(p, 128, 200000));
  EXPECT_NE(big, p);
  EXPECT_STREQ(big, "content");
  EXPECT_EQ(heap.alloc(128), p);  // the element went back to its class
  char* bigger = static_cast<char*>(heap.realloc(big, 200000, 300000));
  EXPECT_STREQ(bigger, "content");
  char* small = static_cast<char*>(heap.realloc(bigger, 300000, 20));
  EXPECT_STREQ(small, "content");
  heap.free(small, 20);
}

TEST_F(plex_heap, concurrent_threads_share_a_class_safely) {
  plex_heap_alloc_array shared(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&shared, t] {
      std::vector<unsigned char*> held;
      for (int i = 0; i < 2000; ++i) {
        auto* p = static_cast<unsigned char*>(shared.alloc(64));
        EXPECT_EQ(p[0], 0);
        std::memset(p, t + 1, 64);
        held.push_back(p);
        if (held.size() > 50) {
          shared.free(held.front(), 64);
          held.erase(held.begin());
        }
      }
      for (auto* p : held) shared.free(p, 64);
    });
  }
  for (auto& thread : threads) thread.join();
}

TEST(system_heap, blocks_grow_and_free_reports_success) {
  void* p = system_heap_alloc(10);
  std::memcpy(p, "123456789", 10);
  p = system_heap_realloc(p, 100000);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(static_cast<char*>(p), "123456789");
  EXPECT_NE(system_heap_free(p), 0);
  EXPECT_NE(system_heap_handle(), nullptr);
}

// ---- framework blocks -------------------------------------------------------------------

TEST(memory_block, static_initialisers_get_framework_blocks_before_module_start) {
  ASSERT_NE(g_early_block, nullptr);
  EXPECT_EQ(memory_size(g_early_block), 10u);
  EXPECT_TRUE(all_zero(g_early_block, 10));
}

TEST(memory_block, values_below_1024_count_as_null) {
  platform::debug_recorder recorder;
  for (std::uintptr_t value : {0u, 1u, 1023u}) memory_free(reinterpret_cast<void*>(value));
  EXPECT_EQ(recorder.text(), "");
  EXPECT_EQ(memory_size(nullptr), 0u);
}

TEST(memory_block, blocks_are_zeroed_aligned_and_report_the_requested_size) {
  for (std::size_t size : {0u, 5u, 20u, 100u, 131072u, 200000u}) {
    for (void* p : {memory_alloc(size), memory_alloc_aligned(size), memory_alloc_unaligned(size),
                    memory_calloc(size, 1), memory_realloc(nullptr, size)}) {
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u) << size;
      EXPECT_EQ(memory_size(p), size);
      EXPECT_TRUE(all_zero(p, size)) << size;
      std::memset(p, 0x5A, size);
      memory_free(p);
    }
  }
}

TEST(memory_block, kinds_name_the_entry_point) {
  void* a = memory_alloc(5);
  void* b = memory_alloc_aligned(5);
  void* u = memory_alloc_unaligned(5);
  void* r = memory_realloc(nullptr, 5);
  if (system_heap_build) {
    EXPECT_EQ(memory_header(a)->kind, memory_kind_system_aligned);
    EXPECT_EQ(memory_header(b)->kind, memory_kind_system_aligned_second);
  } else {
    EXPECT_EQ(memory_header(a)->kind, memory_kind_aligned);
    EXPECT_EQ(memory_header(b)->kind, memory_kind_aligned_second);
    EXPECT_EQ(memory_header(u)->kind, memory_kind_unaligned);
    EXPECT_EQ(memory_header(r)->kind, memory_kind_realloc);
    EXPECT_EQ(memory_header(u)->offset, 32);
  }
  for (void* p : {a, b, u, r}) memory_free(p);
}

// 64-bit: an unaligned block costs size + 48 (32-byte header, 16 spare), so 10 bytes sit in the
// 64-byte class up to 16 bytes and move to the 96-byte class from 17.
TEST(memory_block, realloc_in_class_keeps_the_pointer_64_bit_class_edges) {
  char* p = static_cast<char*>(memory_alloc_unaligned(10));
  std::memcpy(p, "abcdefghi", 10);
  char* same = static_cast<char*>(memory_realloc(p, 16));
  EXPECT_EQ(memory_size(same), 16u);
  EXPECT_STREQ(same, "abcdefghi");
  char* moved = static_cast<char*>(memory_realloc(same, 40));
  if (!system_heap_build) {
    EXPECT_EQ(same, p);
    EXPECT_NE(moved, same);
  }
  EXPECT_STREQ(moved, "abcdefghi");
  EXPECT_EQ(memory_size(moved), 40u);
  memory_free(moved);
}

// 64-bit: memory_alloc(5) takes 5 + 63 bytes, the 96-byte class; it grows in place up to 33.
TEST(memory_block, aligned_realloc_keeps_alignment_and_content) {
  char* p = static_cast<char*>(memory_alloc(5));
  std::memcpy(p, "four", 5);
  char* same = static_cast<char*>(memory_realloc(p, 33));
  if (!system_heap_build) {
    EXPECT_EQ(same, p);
  }
  char* big = static_cast<char*>(memory_realloc(same, 150000));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(big) % 16, 0u);
  EXPECT_STREQ(big, "four");
  EXPECT_EQ(memory_header(big)->kind, system_heap_build ? memory_kind_system_aligned : memory_kind_aligned);
  char* back = static_cast<char*>(memory_realloc(big, 7));
  EXPECT_STREQ(back, "four");
  memory_free(back);
}

TEST(memory_block, bytes_grown_back_after_a_shrink_are_zero) {
  auto* p = static_cast<unsigned char*>(memory_alloc_unaligned(16));
  std::memset(p, 0xEE, 16);
  p = static_cast<unsigned char*>(memory_realloc(p, 4));
  p = static_cast<unsigned char*>(memory_realloc(p, 16));
  EXPECT_EQ(p[0], 0xEE);
  EXPECT_TRUE(all_zero(p + 4, 12));
  memory_free(p);
}

TEST(memory_block, foreign_and_freed_blocks_are_refused_with_wrong_free) {
  alignas(16) static unsigned char foreign[128];
  std::memset(foreign, 0x11, sizeof(foreign));
  platform::debug_recorder recorder;
  memory_free(foreign + 64);
  EXPECT_NE(recorder.text().find("wrong free"), std::string::npos);
  EXPECT_EQ(memory_size(foreign + 64), 0u);
  EXPECT_EQ(memory_realloc(foreign + 64, 10), nullptr);
  EXPECT_EQ(foreign[64], 0x11);

  if (!system_heap_build) {  // a freed system block would be reused by the C allocator at once
    for (void* (*alloc)(std::size_t) : {memory_alloc_unaligned, memory_alloc}) {
      void* p = alloc(30);
      memory_free(p);
      recorder.clear();
      memory_free(p);
      EXPECT_NE(recorder.text().find("wrong free"), std::string::npos);
      // The refused second free left the free list as it was: the block goes out once.
      void* a = alloc(30);
      void* b = alloc(30);
      EXPECT_NE(a, b);
      memory_free(a);
      memory_free(b);
    }
  }
}

TEST(memory_block, free_data_chain_releases_every_linked_block) {
  void* third = memory_alloc_unaligned(8);
  void* second = memory_alloc_unaligned(8);
  void* first = memory_alloc_unaligned(8);
  *static_cast<void**>(first) = second;
  *static_cast<void**>(second) = third;
  EXPECT_EQ(plex::free_data_chain(first), 1);
  EXPECT_EQ(plex::free_data_chain(nullptr), 0);
}

TEST(memory_block, crt_error_codes) {
  EXPECT_EQ(throw_if_crt_error(0), 0);
  EXPECT_EQ(throw_if_crt_error(80), 80);
  EXPECT_THROW(throw_if_crt_error(12), memory_exception);
  EXPECT_THROW(throw_if_crt_error(22), invalid_argument_exception);
}

TEST(memory_block, size_overflow_throws_memory_exception) {
  EXPECT_THROW(memory_alloc(SIZE_MAX - 10), memory_exception);
  EXPECT_THROW(memory_calloc(SIZE_MAX / 2, 4), memory_exception);
}

// Blocks of a size of their own lie that size apart and come back zeroed however the last user
// left them; small and very large sizes are framework blocks.
TEST(memory_sized, blocks_take_their_own_size_and_come_back_zeroed) {
  for (std::size_t size : {100u, 2704u, 3000u, 70000u}) {
    void* first = memory_alloc_sized(size);
    void* second = memory_alloc_sized(size);
    ASSERT_TRUE(all_zero(first, size) && all_zero(second, size)) << size;
    if (!system_heap_build && size == 2704u) {
      EXPECT_EQ(static_cast<char*>(second) - static_cast<char*>(first), 2704);
    }
    if (size == 100u || size == 70000u) {
      EXPECT_EQ(memory_size(first), size);
    }
    std::memset(first, 0xAB, size);
    std::memset(second, 0xCD, size);
    memory_free_sized(second, size);
    memory_free_sized(first, size);
    void* again = memory_alloc_sized(size);
    EXPECT_TRUE(all_zero(again, size)) << size;
    memory_free_sized(again, size);
  }
  memory_free_sized(nullptr, 2704);
}

}  // namespace
