// The framework's allocation entry points. Every framework block carries a header in front of
// the caller's bytes, so free and realloc need no size; blocks are zero-filled.
#pragma once

#include <cstddef>

// 16-byte aligned block.
void* memory_alloc(std::size_t size);
// Block without the 16-byte alignment guarantee (still aligned for any scalar).
void* memory_alloc_unaligned(std::size_t size);
// Grows or shrinks a block; a null pointer allocates. Bytes past the old size are zero.
void* memory_realloc(void* block, std::size_t size);
// Frees a framework block; null (and any value below 1024) is ignored.
void memory_free(void* block);
// The caller's size recorded in the block's header; 0 for null.
std::size_t memory_size(void* block);

// The process heap under the module's lock, for storage that cannot live on the plex heap.
void* system_heap_alloc(std::size_t size);
void* system_heap_realloc(void* block, std::size_t size);
void system_heap_free(void* block);
