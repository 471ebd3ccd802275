// Storage for the texts of parsed XML nodes: each text with its length in front and a
// terminator behind, packed one after the other in slabs, without the string header and heap
// block header that a framework string costs (most values of a large document are short and
// distinct, so those would cost several times the text).
#pragma once

#include <cstddef>

#include "object_model/types.h"

namespace xml::text_pool {

// One stored text. Records lie on 4-byte boundaries, so a pointer to one has its low bits free.
struct record {
  uint32 length;
  const char* chars() const { return reinterpret_cast<const char*>(this + 1); }
};
static_assert(sizeof(record) == 4 && alignof(record) == 4);

// Texts up to this length are stored; longer ones are better kept as strings, whose overhead
// is then small beside the text.
inline constexpr std::size_t longest_text = 4096;

// A record holding a copy of the length bytes at text, terminated; length <= longest_text.
record* store(const char* text, std::size_t length);
// Gives back a record that store handed out (null is ignored).
void release(const record* r) noexcept;

}  // namespace xml::text_pool
