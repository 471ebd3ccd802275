// Storage for XML nodes: blocks of one size carved from slabs, without the per-block header of
// the general heap (a parsed document is mostly nodes). An empty slab goes back to the system.
#pragma once

#include <cstddef>

namespace xml::node_pool {

// Blocks of exactly this many bytes come from the pool; any other size is refused (null).
void* allocate(std::size_t size, std::size_t block_size);
// Gives back a block that allocate handed out.
void release(void* block) noexcept;
// Whether blocks come from slabs; false on the sanitizer build, which wants every block from
// the system heap where it can watch it.
bool enabled();

}  // namespace xml::node_pool
