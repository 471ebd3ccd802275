// chunk_arena: the many small blocks of one large structure (a document read from text) cut one
// after another from shared chunks. Each block is freed on its own through the ordinary paths
// (memory_free, a string's release); a chunk goes back to the heap once its last block and the
// arena that fills it are gone.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include <cstring>

#include "object_model/memory/allocation.h"
#include "object_model/types.h"

#if defined(__SANITIZE_ADDRESS__)
#define SKIPLETS_ASAN_CHUNKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SKIPLETS_ASAN_CHUNKS 1
#endif
#endif

class chunk_arena {
public:
  // The header in front of a chunk's blocks.
  struct chunk {
    // Blocks still held, plus a large count while the arena still cuts blocks from the chunk
    // (it adds what it handed out and takes the large count off when it moves on).
    std::atomic<std::int64_t> live;
    std::uint64_t bytes;
    std::uint64_t spare[2];
  };
  static_assert(sizeof(chunk) == 32, "blocks after the header keep 16-byte alignment");

  // expected: about how many bytes the structure will take, which sizes the first chunk.
  explicit chunk_arena(std::size_t expected = 0) noexcept;
  ~chunk_arena();
  chunk_arena(const chunk_arena&) = delete;
  chunk_arena& operator=(const chunk_arena&) = delete;

  // A zeroed framework block of size bytes, 16-byte aligned, as memory_alloc gives one:
  // memory_free, memory_realloc and memory_size take it as any other. A block too large to share
  // a chunk comes from memory_alloc itself.
  void* alloc(std::size_t size) {
    // Inline while the current chunk has room, so that a block of a size known where it is asked
    // for (a set's or an array's object) is zeroed by a few stores.
    const std::size_t need = sizeof(memory_chunk_block_header) + ((size + 15) & ~std::size_t{15}) + gap;
    // Blocks are cut upwards from the chunk's start, each at the next 16 bytes; texts downwards
    // from its end, in steps of 8, so that neither leaves gaps for the other's alignment.
    char* at = m_next;
    if (size != 0 && size <= largest_shared && static_cast<std::size_t>(m_end - at) >= need) [[likely]] {
      m_next = at + need;
      ++m_given;
      if constexpr (gap != 0) unpoison(at, need - gap);
      void* user = memory_place_chunk_block(at, size, m_chunk);
      std::memset(user, 0, size);
      return user;
    }
    return alloc_slow(size);
  }
  // Room for a text's block of bytes bytes (8-byte aligned, not zeroed) and its distance from
  // its chunk; null when the text is to have a block of its own.
  void* alloc_text(std::size_t bytes, int32& offset) {
    const std::size_t need = ((bytes + 7) & ~std::size_t{7}) + gap;
    if (bytes <= largest_shared && static_cast<std::size_t>(m_end - m_next) >= need) [[likely]] {
      m_end -= need;
      char* at = m_end;
      ++m_given;
      if constexpr (gap != 0) unpoison(at, need - gap);
      offset = static_cast<int32>(at - reinterpret_cast<char*>(m_chunk));
      return at;
    }
    return alloc_text_slow(bytes, offset);
  }

  // Gives back the share of a chunk that a freed block held.
  static void release_share(chunk* c) noexcept;

  // A block larger than this gets its own framework block: a chunk keeps many blocks, and a
  // large block (a long array's elements) is one that grows.
  static constexpr std::size_t largest_shared = 4096;

private:
  // Under the address sanitizer blocks are kept apart by a poisoned gap, so that it sees a
  // write past one.
#ifdef SKIPLETS_ASAN_CHUNKS
  static constexpr std::size_t gap = 16;
#else
  static constexpr std::size_t gap = 0;
#endif
  static void unpoison(const void* p, std::size_t n) noexcept;
  void* alloc_text_slow(std::size_t bytes, int32& offset);
  void* alloc_slow(std::size_t size);
  // A new chunk with room for at least need bytes; the current one is retired.
  void start_chunk(std::size_t need);
  void retire() noexcept;
  static void free_chunk(chunk* c) noexcept;

  chunk* m_chunk = nullptr;
  char* m_next = nullptr;  // where the next block goes (16-byte aligned)
  char* m_end = nullptr;   // where the last text went: the free room ends here
  std::int64_t m_given = 0;  // blocks cut from the current chunk
  std::size_t m_first;       // bytes of the first chunk
};
