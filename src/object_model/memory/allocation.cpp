// Interim framework allocation over the C heap; replaced by the plex heap entry points.
#include "object_model/memory/allocation.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
constexpr std::size_t header_size = 32;
std::size_t& size_field(void* block) { return *reinterpret_cast<std::size_t*>(static_cast<char*>(block) - header_size); }
}  // namespace

void* memory_alloc(std::size_t size) {
  char* raw = static_cast<char*>(std::calloc(1, size + header_size));
  if (raw == nullptr) return nullptr;
  size_field(raw + header_size) = size;
  return raw + header_size;
}

void* memory_alloc_unaligned(std::size_t size) { return memory_alloc(size); }

void* memory_realloc(void* block, std::size_t size) {
  if (block == nullptr) return memory_alloc(size);
  const std::size_t old = size_field(block);
  char* raw = static_cast<char*>(std::realloc(static_cast<char*>(block) - header_size, size + header_size));
  if (raw == nullptr) return nullptr;
  if (size > old) std::memset(raw + header_size + old, 0, size - old);
  size_field(raw + header_size) = size;
  return raw + header_size;
}

void memory_free(void* block) {
  if (reinterpret_cast<std::uintptr_t>(block) < 1024) return;
  std::free(static_cast<char*>(block) - header_size);
}

std::size_t memory_size(void* block) { return block == nullptr ? 0 : size_field(block); }

void* system_heap_alloc(std::size_t size) { return std::calloc(1, size); }
void* system_heap_realloc(void* block, std::size_t size) { return std::realloc(block, size); }
void system_heap_free(void* block) { std::free(block); }
