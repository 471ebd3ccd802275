// The type-independent part of the hashed map.
#include "containers/map_core.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "containers/container_errors.h"
#include "object_model/exception/dump_context.h"
#include "object_model/memory/allocation.h"
#include "object_model/memory/chunk_arena.h"
#include "platform/debug/debug.h"

namespace {
// A node block: the link to the block allocated before it, then the nodes from this offset on
// (16 keeps every node at the framework's alignment).
constexpr std::size_t block_header = 16;
// The largest table or node block: what a 32-bit byte count can express.
constexpr std::size_t max_block_bytes = 0xFFFFFFFFu;
// The most bytes a block takes when it grows with the map: blocks stay within the framework
// heap's size classes, which keep what is freed for the next use.
constexpr std::size_t max_grown_block = 60 * 1024;

void*& next_free(void* node) { return *static_cast<void**>(node); }

static_assert(sizeof(map_block_head) == block_header, "the head fills the block's header");
map_block_head& head_of(void* block) { return *static_cast<map_block_head*>(block); }

// Blocks of the kind handed out one by one, freed by this thread's maps and kept for its next map
// that grows by a block of the same size: a server's request fills and empties the same few sets
// each time, and their blocks then skip the heap. A kept block's nodes are zeroed as they are
// handed out again, so what it held stays unread.
class spare_blocks {
public:
  spare_blocks() = default;
  spare_blocks(const spare_blocks&) = delete;
  spare_blocks& operator=(const spare_blocks&) = delete;
  // A map freed after this, as the thread ends, frees its blocks itself.
  ~spare_blocks() {
    while (m_count > 0) memory_free(m_blocks[--m_count]);
    m_closed = true;
  }
  // A kept block of that many bytes, or null.
  void* take(std::uint32_t bytes) noexcept {
    for (int i = m_count; i-- > 0;) {
      if (m_bytes[i] != bytes) continue;
      void* block = m_blocks[i];
      --m_count;
      m_blocks[i] = m_blocks[m_count];
      m_bytes[i] = m_bytes[m_count];
      return block;
    }
    return nullptr;
  }
  // False when the block is not kept (no room, or too large to hold on to).
  bool keep(void* block, std::uint32_t bytes) noexcept {
    if (m_count == room || bytes > largest || m_closed) return false;
    m_blocks[m_count] = block;
    m_bytes[m_count] = bytes;
    ++m_count;
    return true;
  }

private:
  // At most 64 KiB kept by a thread.
  static constexpr int room = 16;
  static constexpr std::uint32_t largest = 4096;
  void* m_blocks[room];
  std::uint32_t m_bytes[room];
  int m_count = 0;
  bool m_closed = false;
};
thread_local spare_blocks t_spare_blocks;
}  // namespace

void map_core::install_table(unsigned int n) {
  // A table of no buckets, or one larger than a 32-bit byte count of pointers could hold, is
  // refused as the table allocation of old refused it.
  if (n == 0 || n > max_block_bytes / sizeof(void*) - 1024) {
    // A map that holds associations keeps its table.
    if (m_nAssocCount == 0) {
      free_slots();
      m_nTableSize = 0;
    }
    container_error::invalid_argument(container_error::thread_app());
  }
  free_slots();
  m_nHashSize = n;
  m_nTableSize = n;
  // A map that holds more than it may walk gets its slots at once.
  if (m_nAssocCount > small_count) renew_slots();
}

namespace {
bool is_prime(std::uint64_t n) {
  if (n < 2) return false;
  for (std::uint64_t d = 2; d <= n / d; ++d)
    if (n % d == 0) return false;
  return true;
}
}  // namespace

void map_core::renew_slots() {
  // Three eighths full, so that the slots last until the map has doubled (they are renewed at
  // three quarters), and two thirds full at the bucket count the owner asked for: a table sized
  // ahead of time is not grown again while it fills up to that size.
  std::uint64_t wanted = (static_cast<std::uint64_t>(m_nAssocCount) + 1) * 8 / 3;
  if (m_nHashSize != inline_hash_size) wanted = std::max<std::uint64_t>(wanted, std::uint64_t{m_nHashSize} * 3 / 2);
  std::uint64_t count = std::max<std::uint64_t>(wanted, 2 * small_count + 1);
  while (!is_prime(count)) ++count;
  if (count > (max_block_bytes - 64) / (sizeof(void*) + 1)) container_error::memory(container_error::thread_app());
  auto* table = static_cast<map_slots*>(memory_alloc(map_slots::bytes_for(static_cast<std::uint32_t>(count))));
  if (table == nullptr) container_error::memory(container_error::thread_app());
  // Framework blocks come zeroed: every tag says empty.
  table->count = static_cast<std::uint32_t>(count);
  table->magic = UINT64_MAX / count + 1;
  table->used = 0;
  table->removed = 0;
  free_slots();
  m_ptable = table;
}

std::uint32_t map_core::first_open(probe p) const noexcept {
  const map_slots& t = *m_ptable;
  for (;; p.next()) {
    const std::uint32_t open = map_tag_run(t.tags() + p.at()).open();
    if (open != 0) return t.slot_after(p.at(), static_cast<unsigned>(__builtin_ctz(open)));
  }
}

void map_core::vacate(std::uint32_t slot) noexcept {
  map_slots& t = *m_ptable;
  --t.used;
  // The runs through the slot start from run - 1 slots before it to the slot itself. Each of them
  // holds an empty slot other than this one when the slots in use or removed next to it, on
  // both sides and itself included, are fewer than a run.
  const std::uint32_t before_at = slot >= map_slots::run - 1 ? slot - (map_slots::run - 1) : slot + t.count - (map_slots::run - 1);
  // Bit run - 1 of the run before is the slot itself, bit 0 of the run after.
  const std::uint32_t before = map_tag_run(t.tags() + before_at).empty() & ((1u << (map_slots::run - 1)) - 1);
  const std::uint32_t after = map_tag_run(t.tags() + slot).empty() >> 1;
  const unsigned taken_before = before != 0 ? static_cast<unsigned>(__builtin_clz(before)) - (32 - (map_slots::run - 1)) : map_slots::run - 1;
  const unsigned taken_after = after != 0 ? static_cast<unsigned>(__builtin_ctz(after)) : map_slots::run - 1;
  if (taken_before + taken_after + 1 < map_slots::run) {
    t.set_tag(slot, map_slots::empty);
  } else {
    t.set_tag(slot, map_slots::gone);
    ++t.removed;
  }
  t.nodes()[slot] = nullptr;
}

void map_core::free_slots() noexcept {
  if (m_ptable != nullptr) memory_free(m_ptable);
  m_ptable = nullptr;
}

void map_core::add_block(std::size_t count, std::size_t node_size, chunk_arena* arena) {
  spill_fresh_nodes(node_size);
  // Sizes in size_t: a large block size must not wrap the request.
  if (count > (max_block_bytes - block_header) / node_size) container_error::memory(container_error::thread_app());
  const std::size_t bytes = block_header + count * node_size;
  char* block = static_cast<char*>(arena != nullptr ? arena->alloc(bytes) : memory_alloc(bytes));
  if (block == nullptr) container_error::memory(container_error::thread_app());
  head_of(block) = {newest_block(), 0, 0};
  m_pplexBlocks = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(block) |
                                          (reinterpret_cast<std::uintptr_t>(m_pplexBlocks) & embedded_mark));
  // Pushed from the last to the first, so the free list hands them out in address order; nodes
  // still free from an earlier block come after these.
  char* nodes = block + block_header;
  for (std::size_t i = count; i-- > 0;) {
    void* node = nodes + i * node_size;
    next_free(node) = m_passocFree;
    m_passocFree = node;
  }
}

void map_core::reserve_nodes(int n, std::size_t node_size) {
  if (n <= 0) return;
  spill_fresh_nodes(node_size);
  int free_nodes = 0;
  for (void* p = m_passocFree; p != nullptr && free_nodes < n; p = next_free(p)) ++free_nodes;
  if (free_nodes < n) add_block(static_cast<std::size_t>(n - free_nodes), node_size);
}

void map_core::reserve_nodes_in(int n, std::size_t node_size, chunk_arena& arena) {
  if (n <= 0) return;
  spill_fresh_nodes(node_size);
  if (m_passocFree == nullptr) {
    add_block(static_cast<std::size_t>(n), node_size, &arena);
    return;
  }
  int free_nodes = 0;
  for (void* p = m_passocFree; p != nullptr && free_nodes < n; p = next_free(p)) ++free_nodes;
  if (free_nodes < n) add_block(static_cast<std::size_t>(n - free_nodes), node_size, &arena);
}

void map_core::embed_nodes(void* storage, int n, std::size_t node_size) noexcept {
  if (n <= 0) return;
  char* nodes = static_cast<char*>(storage);
  for (std::size_t i = static_cast<std::size_t>(n); i-- > 0;) {
    void* node = nodes + i * node_size;
    next_free(node) = m_passocFree;
    m_passocFree = node;
  }
  m_pplexBlocks = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(m_pplexBlocks) | embedded_mark);
}

void* map_core::add_carved_block(std::size_t node_size) {
  // Blocks hold the block size, and a quarter of what the map holds once that is more: a large
  // map takes its nodes in a few allocations rather than one per block size, and wastes at most
  // a fifth of them. Their nodes are handed out as the map grows, so a set that holds a few never
  // touches the rest.
  if (m_nAssocPerBlock <= 0) container_error::invalid_argument(container_error::thread_app());
  auto count = static_cast<std::size_t>(m_nAssocPerBlock);
  // Most maps stay within one block size: the divisions are for the ones that grow past it.
  if (m_nAssocCount / 4 > m_nAssocPerBlock) count = std::max(count, std::min(static_cast<std::size_t>(m_nAssocCount / 4), max_grown_block / node_size));
  // A count below 2^31 times a node's size stays far within 64 bits.
  if (count * node_size > max_block_bytes - block_header) container_error::memory(container_error::thread_app());
  const auto bytes = static_cast<std::uint32_t>(block_header + count * node_size);
  void* block = t_spare_blocks.take(bytes);
  if (block == nullptr) block = memory_alloc(bytes);
  if (block == nullptr) container_error::memory(container_error::thread_app());
  head_of(block) = {newest_block(), bytes, static_cast<std::uint32_t>(block_header)};
  m_pplexBlocks = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(block) |
                                          (reinterpret_cast<std::uintptr_t>(m_pplexBlocks) & embedded_mark));
  return block;
}

void map_core::spill_fresh_nodes(std::size_t node_size) noexcept {
  void* block = newest_block();
  if (block == nullptr) return;
  map_block_head& head = head_of(block);
  if (head.at >= head.bytes) return;
  // From the last to the first, so that the free list hands them out in address order.
  for (std::uint32_t at = head.bytes; at > head.at;) {
    at -= static_cast<std::uint32_t>(node_size);
    void* node = static_cast<char*>(block) + at;
    std::memset(node, 0, node_size);
    next_free(node) = m_passocFree;
    m_passocFree = node;
  }
  head.at = head.bytes;
}

void map_core::give_back_node(void* node, std::size_t node_size) noexcept {
  std::memset(node, 0, node_size);
  next_free(node) = m_passocFree;
  m_passocFree = node;
}

void map_core::unlink_list(map_links* node) noexcept {
  if (node->m_pnext != nullptr) node->m_pnext->m_pprev = node->m_pprev;
  if (node->m_pprev != nullptr) node->m_pprev->m_pnext = node->m_pnext;
  if (node == m_passocHead) {
    m_passocHead = node->m_pnext;
    if (m_passocHead != nullptr) m_passocHead->m_pprev = nullptr;
  }
  --m_nAssocCount;
}

void map_core::release_blocks() noexcept {
  spare_blocks& spare = t_spare_blocks;
  for (void* block = newest_block(); block != nullptr;) {
    const map_block_head head = head_of(block);
    if (head.bytes == 0 || !spare.keep(block, head.bytes)) memory_free(block);
    block = head.next;
  }
}

void map_core::release_storage() noexcept {
  if (m_ptable != nullptr) free_slots();
  m_nAssocCount = 0;
  m_passocFree = nullptr;
  // Embedded nodes go with their owner's block.
  if (newest_block() != nullptr) release_blocks();
  m_pplexBlocks = nullptr;
  m_passocHead = nullptr;
  m_nTableSize = 0;
}

void map_core::take_over(map_core& other) noexcept {
  m_nHashSize = other.m_nHashSize;
  m_nTableSize = other.m_nTableSize;
  m_nAssocCount = other.m_nAssocCount;
  m_passocFree = other.m_passocFree;
  m_passocHead = other.m_passocHead;
  m_pplexBlocks = other.m_pplexBlocks;
  m_nAssocPerBlock = other.m_nAssocPerBlock;
  m_ptable = other.m_ptable;
  other.m_ptable = nullptr;
  other.m_nAssocCount = 0;
  other.m_passocFree = nullptr;
  other.m_passocHead = nullptr;
  other.m_pplexBlocks = nullptr;
  other.m_nTableSize = 0;
}

map_links* map_core::walk_step(position& pos, quelm::application* app) const {
  if (m_nTableSize == 0) OutputDebugStringA("map::get_next_assoc m_ppassocHash == NULL");
  if (m_nTableSize == 0 || pos == nullptr) container_error::invalid_argument(app);
  map_links* node = static_cast<map_links*>(pos);
  if (pos == before_start()) {
    node = m_passocHead;
    if (node == nullptr)
      container_error::error(app, "map < KEY, ARG_KEY, VALUE, ARG_VALUE, PAIR >::get_next_assoc : must find something");
  }
  pos = node->m_pnext;
  return node;
}

void map_core::dump_associations(dump_context& context) const {
  context << "with " << m_nAssocCount << " elements";
  if (context.get_depth() > 0) {
    for (const map_links* p = m_passocHead; p != nullptr; p = p->m_pnext) {
      context << "\n\t[";
      context << "] = ";
    }
  }
  context << "\n";
}

unsigned int hash_text(const char* text) {
  std::uint32_t h = 0;
  for (const char* p = text; *p != '\0'; ++p)
    h = h * 33u + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(*p)));
  return h;
}
