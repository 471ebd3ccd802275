// zlib's one-shot calls on memories.
#include "streams/compress/memory_compress.h"

#include <zlib.h>

#include <cstring>

#include "object_model/memory/memory.h"

// Sizes the destination for the largest result expected, lets zlib fill it in one call, then trims
// it to the length zlib reports. The trim relies on allocate keeping the leading bytes when it
// shrinks a block. After a failure the destination may already have been resized, so its contents
// must not be used.
bool uncompress_memory(memory& destination, const memory& source, uint32 size) {
  if (!destination.allocate(size)) return false;
  uLongf length = size;
  if (uncompress(destination.get_data(), &length, source.get_data(), source.get_size()) != Z_OK) return false;
  return destination.allocate(static_cast<uint32>(length));
}

bool uncompress_memory(memory& destination, const memory& source) {
  // The product is taken in 64 bits so that it cannot wrap. A source of 1000 bytes tries 10000,
  // 20000, 40000 and 80000; one of 500 million would need 5 billion and is refused.
  uint64 room = static_cast<uint64>(source.get_size()) * 10;
  for (int attempt = 0; attempt < 4; ++attempt, room *= 2) {
    if (room > 0xFFFFFFFFull) return false;
    if (!destination.allocate(static_cast<uint32>(room))) return false;
    uLongf length = static_cast<uLongf>(room);
    const int result = uncompress(destination.get_data(), &length, source.get_data(), source.get_size());
    if (result == Z_OK) return destination.allocate(static_cast<uint32>(length));
    // Z_BUF_ERROR can be cured by more room; the other errors would only repeat.
    if (result != Z_BUF_ERROR) return false;
  }
  return false;
}

bool compress_memory(memory& destination, const void* data, uint32 size) {
  // compressBound is zlib's worst case for this size, so one attempt is enough.
  const uLong bound = compressBound(size);
  if (bound > 0xFFFFFFFFul || !destination.allocate(static_cast<uint32>(bound))) return false;
  uLongf length = bound;
  if (compress2(destination.get_data(), &length, static_cast<const Bytef*>(data), size, Z_DEFAULT_COMPRESSION) != Z_OK) return false;
  return destination.allocate(static_cast<uint32>(length));
}

uint32 crc32_text(uint32 crc, const char* text) {
  if (text == nullptr) return 0;
  return static_cast<uint32>(crc32(crc, reinterpret_cast<const Bytef*>(text), static_cast<uInt>(std::strlen(text))));
}
