// Blocks and texts cut from an arena's chunks: framework blocks and strings like any other,
// freed one by one in any order and on any thread, and grown out of their chunk.
#include "object_model/memory/allocation.h"
#include "object_model/memory/chunk_arena.h"
#include "text/string.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

bool is_zeroed(const void* p, std::size_t n) {
  const auto* bytes = static_cast<const unsigned char*>(p);
  for (std::size_t i = 0; i < n; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

TEST(chunk_arena, BlocksAreZeroedAlignedFrameworkBlocksThatGrowOutOfTheirChunk) {
  std::vector<void*> blocks;
  {
    chunk_arena arena(100);
    // Past the first chunk and several of the later ones, with blocks too large to share one.
    for (std::size_t size : {1u, 15u, 16u, 17u, 100u, 1000u, 4096u, 4097u, 20000u}) {
      for (int i = 0; i < 40; ++i) {
        void* b = arena.alloc(size);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % 16, 0u);
        EXPECT_TRUE(is_zeroed(b, size)) << size;
        EXPECT_EQ(memory_size(b), size);
        ASSERT_NE(memory_header(b), nullptr);
        EXPECT_EQ(memory_header(b)->kind == memory_kind_chunk, size <= 4096) << size;
        std::memset(b, 0x5A, size);
        blocks.push_back(b);
      }
    }
  }
  // The arena is gone; its blocks stay until each is freed. Every other one moves to a block of
  // its own with its bytes, the gained ones zero.
  for (std::size_t i = 0; i < blocks.size(); i += 2) {
    const std::size_t old = memory_size(blocks[i]);
    void* moved = memory_realloc(blocks[i], old + 64);
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(memory_header(moved)->kind, memory_kind_chunk);
    const auto* bytes = static_cast<const unsigned char*>(moved);
    for (std::size_t k = 0; k < old; ++k) ASSERT_EQ(bytes[k], 0x5A) << k;
    EXPECT_TRUE(is_zeroed(bytes + old, 64));
    blocks[i] = moved;
  }
  // Freed from the last to the first, half of them on another thread.
  std::vector<void*> other(blocks.begin(), blocks.begin() + static_cast<long>(blocks.size() / 2));
  std::thread t([&other] {
    for (void* b : other) memory_free(b);
  });
  for (std::size_t i = blocks.size(); i-- > blocks.size() / 2;) memory_free(blocks[i]);
  t.join();
}

TEST(chunk_arena, TextsAreStringsOfTheirExactLengthThatOutliveTheArenaAndMoveWhenWritten) {
  string kept;
  string shared;
  string grown;
  {
    chunk_arena arena;
    for (int n : {0, 1, 15, 16, 31, 200, 5000}) {
      const std::string text(static_cast<std::size_t>(n), 'q');
      string s(text.c_str(), n, arena);
      EXPECT_EQ(s.get_length(), n);
      EXPECT_EQ(s.get_capacity(), n);
      EXPECT_STREQ(s.c_str(), text.c_str());
      EXPECT_EQ(s.get_manager(), &default_string_manager);
    }
    kept = string("kept text", 9, arena);
    shared = kept;
    grown = string("grows", 5, arena);
  }
  EXPECT_EQ(kept.get_ref_count(), 2);
  EXPECT_STREQ(shared.c_str(), "kept text");
  // Written while shared: a copy of its own; written alone: out of the chunk, with its text.
  shared += '!';
  EXPECT_STREQ(kept.c_str(), "kept text");
  EXPECT_STREQ(shared.c_str(), "kept text!");
  for (int i = 0; i < 300; ++i) grown += 'x';
  EXPECT_EQ(grown.get_length(), 305);
  EXPECT_EQ(std::string(grown.c_str(), 5), "grows");
  kept.clear();
  char* p = kept.get_buffer(3);
  std::memcpy(p, "abc", 3);
  kept.release_buffer(3);
  EXPECT_STREQ(kept.c_str(), "abc");
}

// Texts and blocks of every size in turn, over many chunks: no text or block overlaps another,
// so each keeps every byte it was given until all are checked.
TEST(chunk_arena, TextsAndBlocksInTurnKeepEveryByteAcrossChunks) {
  std::vector<void*> blocks;
  std::vector<string> texts;
  std::vector<std::string> expected;
  {
    chunk_arena arena(2000);
    for (int i = 0; i < 3000; ++i) {
      std::string text(static_cast<std::size_t>(i * 13 % 70), '\0');
      for (std::size_t k = 0; k < text.size(); ++k) text[k] = static_cast<char>('!' + (i + static_cast<int>(k)) % 90);
      texts.emplace_back(text.c_str(), static_cast<strsize>(text.size()), arena);
      expected.push_back(text);
      void* b = arena.alloc(1 + static_cast<std::size_t>(i * 31) % 600);
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(b) % 16, 0u) << i;
      std::memset(b, i & 0xFF, memory_size(b));
      blocks.push_back(b);
    }
  }
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(std::string(texts[i].c_str(), static_cast<std::size_t>(texts[i].get_length())), expected[i]) << i;
    EXPECT_EQ(texts[i].c_str()[texts[i].get_length()], '\0') << i;
    const auto* bytes = static_cast<const unsigned char*>(blocks[i]);
    for (std::size_t k = 0; k < memory_size(blocks[i]); ++k) ASSERT_EQ(bytes[k], i & 0xFF) << i << " " << k;
    memory_free(blocks[i]);
  }
}

// Blocks cut between texts of every length stay 16-byte aligned framework blocks that keep their
// own bytes: each is filled to its end, then all are checked and freed, the texts after them.
TEST(chunk_arena, BlocksBetweenTextsKeepTheirAlignmentSizeAndBytes) {
  std::vector<void*> blocks;
  std::vector<string> texts;
  {
    chunk_arena arena(4000);
    for (int i = 0; i < 400; ++i) {
      const std::string text(static_cast<std::size_t>(i % 23), static_cast<char>('a' + i % 26));
      texts.emplace_back(text.c_str(), static_cast<strsize>(text.size()), arena);
      const std::size_t size = 1 + static_cast<std::size_t>(i * 7) % 200;
      void* b = arena.alloc(size);
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(b) % 16, 0u) << i;
      ASSERT_EQ(memory_size(b), size);
      std::memset(b, i & 0xFF, size);
      blocks.push_back(b);
    }
  }
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const std::size_t size = 1 + i * 7 % 200;
    ASSERT_EQ(memory_size(blocks[i]), size);
    ASSERT_EQ(memory_header(blocks[i])->kind, memory_kind_chunk);
    ASSERT_EQ(memory_header(blocks[i])->size, size);
    const auto* bytes = static_cast<const unsigned char*>(blocks[i]);
    for (std::size_t k = 0; k < size; ++k) ASSERT_EQ(bytes[k], i & 0xFF) << i << " " << k;
    EXPECT_EQ(texts[i].get_length(), static_cast<strsize>(i % 23));
    memory_free(blocks[i]);
  }
  // A block freed twice is refused the second time and its chunk stays counted right.
  chunk_arena arena;
  void* b = arena.alloc(40);
  EXPECT_EQ(memory_free_block(b), 1);
  EXPECT_EQ(memory_free_block(b), 0);
}

}  // namespace
