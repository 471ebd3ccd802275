// zlib on memories (the zlib format, no gzip wrapper) and the CRC-32 of a C text.
#pragma once

#include "object_model/types.h"

class memory;

// Decompresses when the expanded size is not known: 10x the source, doubled up to three times.
// The destination takes the decompressed length; false when zlib fails or the data expands more.
bool uncompress_memory(memory& destination, const memory& source);
// Decompresses into exactly size bytes of room; the destination takes the decompressed length.
bool uncompress_memory(memory& destination, const memory& source, uint32 size);
// Compresses at zlib's default level; the destination takes the compressed length.
bool compress_memory(memory& destination, const void* data, uint32 size);
// zlib's crc32 of the text's bytes continuing from crc; 0 for a null text.
uint32 crc32_text(uint32 crc, const char* text);
