// The framework's allocation entry points. Every framework block carries a 32-byte header in
// front of the caller's bytes, so free and realloc need no size; blocks are zero-filled.
#pragma once

#include "object_model/types.h"

#include <cstddef>

// 16-byte aligned block.
void* memory_alloc(std::size_t size);
// The second aligned entry point; a block of its own kind that behaves as memory_alloc's.
void* memory_alloc_aligned(std::size_t size);
// Block of the unaligned family (on 64 bits still 16-byte aligned).
void* memory_alloc_unaligned(std::size_t size);
// Unaligned block of count * element_size bytes; throws memory_exception on overflow.
void* memory_calloc(std::size_t count, std::size_t element_size);
// Grows or shrinks a block; a null pointer allocates. Bytes past the old size are zero. Null
// when the block is not a framework block or the system heap cannot grow it (the old block
// then stays valid).
void* memory_realloc(void* block, std::size_t size);
// Storage for objects of which many live at once (a server's connections), from classes of
// their own size rounded up to 16 bytes: an object of 2.7 KiB then takes 2.7 KiB, not the 4 KiB
// class above it. The blocks carry no header, so the caller gives the size back on release (a
// class's sized operator delete); they are zeroed. Sizes that the small classes serve closely,
// sizes above 64 KiB, sizes beyond the first 32 seen, and every size in a build on the system
// heap are framework blocks as memory_alloc makes them.
void* memory_alloc_sized(std::size_t size);
void memory_free_sized(void* block, std::size_t size) noexcept;
// Frees a framework block; null (and any value below 1024) is ignored. A block that is not a
// framework block writes "wrong free" to the debug output and is left alone.
void memory_free(void* block);
// Releases by kind; 1 when released, 0 for a foreign block.
int memory_free_block(void* block);
// The caller's size recorded in the block's header; 0 for null or a foreign block.
std::size_t memory_size(void* block);

// The framework block header (64-bit layout).
struct memory_block_header {
  int32 offset;   // from the start of the underlying heap block to the user pointer
  uint32 kind;    // which entry point made the block
  uint64 size;    // the caller's size as last requested
  uint64 magic;   // tells framework blocks from foreign pointers
  uint64 reserved;
};
static_assert(sizeof(memory_block_header) == 32, "the user pointer follows a 32-byte header");

enum memory_block_kind : uint32 {
  memory_kind_aligned = 0,
  memory_kind_aligned_second = 1,
  memory_kind_unaligned = 2,
  memory_kind_realloc = 3,
  // A block cut from a chunk of a chunk_arena: the offset leads from the block to its chunk.
  memory_kind_chunk = 4,
  memory_kind_system_aligned = 128,
  memory_kind_system_aligned_second = 129,
};

// Bytes added to the caller's size when choosing the size class: header + 16 spare bytes, and
// for aligned blocks 15 more for placing the user pointer.
inline constexpr std::size_t memory_unaligned_overhead = 48;
inline constexpr std::size_t memory_aligned_overhead = 63;

// The header of a framework block, or null for a foreign or null pointer. A block of an arena
// chunk keeps a shorter header of its own (below): for one of those the answer is the calling
// thread's copy of its fields in this form, good until the thread's next call.
const memory_block_header* memory_header(const void* block);

// The header in front of a block cut from an arena chunk: a chunk keeps thousands of small
// blocks, so theirs holds only what a free, a realloc and memory_size need. Its magic stands
// where a full header keeps its own, which tells the two apart.
struct memory_chunk_block_header {
  uint64 magic;
  int32 offset;  // from the chunk's start to the user pointer
  uint32 size;   // the caller's size (a shared block is at most a few KiB)
};
static_assert(sizeof(memory_chunk_block_header) == 16, "the user pointer follows a 16-byte header");
static_assert(offsetof(memory_block_header, magic) - sizeof(memory_block_header) ==
                  offsetof(memory_chunk_block_header, magic) - sizeof(memory_chunk_block_header),
              "both magics lie at the same distance before the user pointer");

inline constexpr uint64 memory_chunk_block_magic = 0x6B6E6863426C6D51ull;  // "QmlBchnk"

// Makes the bytes at `at` (16-byte aligned) a block of size bytes inside the arena chunk that
// starts at `chunk`: the short header, then the caller's bytes, 16-byte aligned. For chunk_arena.
inline void* memory_place_chunk_block(void* at, std::size_t size, void* chunk) noexcept {
  auto* header = static_cast<memory_chunk_block_header*>(at);
  void* user = header + 1;
  // The offset leads from the block to its chunk's header.
  header->offset = static_cast<int32>(static_cast<char*>(user) - static_cast<char*>(chunk));
  header->size = static_cast<uint32>(size);
  header->magic = memory_chunk_block_magic;
  return user;
}

namespace plex {
// Frees a chain of framework blocks whose first word points to the next; never throws. The
// result of the last release.
int free_data_chain(void* first);
}  // namespace plex

// Checks a run-time library error number: 0 and 80 (truncation) come back; 12 (out of memory)
// throws memory_exception; anything else throws invalid_argument_exception.
int throw_if_crt_error(int code);

// The process heap under the module's lock, for storage that cannot live on the plex heap.
// Alloc throws memory_exception; realloc answers null on failure; free answers nonzero when
// released.
void* system_heap_alloc(std::size_t size);
void* system_heap_realloc(void* block, std::size_t size);
int system_heap_free(void* block);
// The same with the bytes a block gains zeroed (large blocks get them as fresh pages).
void* system_heap_alloc_zeroed(std::size_t size);
void* system_heap_realloc_zeroed(void* block, std::size_t size);
