// The type-independent part of the hashed map: bucket table, node pool and the two link lists
// (bucket chains and the newest-first iteration list), compiled once for every key and value type.
#pragma once

#include <cstddef>
#include <cstdint>

#include "object_model/types.h"

// The links every association carries beside its payload.
struct map_links {
  map_links* m_pprev;             // node added after this one; null for the head
  map_links* m_pnext;             // node added before this one
  map_links* m_pnextInBucket;     // next node of the same bucket chain
  map_links** m_ppbackInBucket;   // the pointer that points at this node
};

class map_core {
public:
  static constexpr unsigned int inline_hash_size = 17;

  // A walk position: null (nothing to visit), before_start(), or a node.
  using position = void*;
  static position before_start() { return reinterpret_cast<position>(~static_cast<std::uintptr_t>(0)); }

  int get_count() const { return m_nAssocCount; }
  int get_size() const { return m_nAssocCount; }
  bool is_empty() const { return m_nAssocCount == 0; }
  // Buckets of the table in use (it grows with the map), or of the table the first insertion makes.
  unsigned int get_hash_table_size() const { return m_ppassocHash != nullptr ? m_nTableSize : m_nHashSize; }
  int get_block_size() const { return m_nAssocPerBlock; }
  position get_start_position() const { return m_nAssocCount > 0 ? before_start() : nullptr; }
  // True while a bucket table is installed (none before the first insertion and after the last
  // removal).
  bool has_hash_table() const { return m_ppassocHash != nullptr; }
  bool uses_inline_table() const { return m_ppassocHash == m_passocHashInline; }

protected:
  explicit map_core(int block_size) : m_nAssocPerBlock(block_size) {}
  map_core(const map_core&) = delete;
  map_core& operator=(const map_core&) = delete;
  ~map_core() = default;

  // Frees a heap table and installs an empty one of n buckets (the inline one for 17), which also
  // becomes the bucket count the map starts from. A size of 0 or a failed allocation throws
  // invalid_argument_exception and leaves no table. (The errors of the map core look up the
  // thread's application only when they are raised: the common paths never need it.)
  void install_table(unsigned int n);
  // True when an insertion into a map of the current count should first grow the table: the
  // table grows by itself so that chains stay short whatever size the map was made with.
  bool table_full() const { return static_cast<unsigned int>(m_nAssocCount) >= m_nTableSize && m_nTableSize < max_table_size; }
  // Installs an empty heap table twice the size of the current one (the old one is freed; a
  // failed allocation throws memory_exception and keeps it); the caller chains every node into
  // it again. The bucket count the map starts from stays.
  void double_table();

  // The bucket of a key: its hash modulo 17 in the inline table, which small maps keep; in every
  // other table the key's selection bits folded to 32 and taken modulo the table's prime bucket
  // count, so that keys whose hashes differ only in their low bits, or not at all, still fall
  // apart while neighbouring keys keep neighbouring buckets.
  unsigned int bucket_index(unsigned int hash, std::uint64_t select) const noexcept {
    if (m_ppassocHash == m_passocHashInline) return hash % inline_hash_size;
    if (m_ppassocHash == nullptr) return hash % m_nHashSize;
    const auto folded = static_cast<std::uint32_t>(select ^ (select >> 32));
    // Division by a constant chosen at run time: the low 64 bits of magic * x scaled by d.
    const std::uint64_t low = m_nModMagic * folded;
    return static_cast<unsigned int>((static_cast<unsigned __int128>(low) * m_nBuckets) >> 64);
  }

  // The table find_or_add needs; made with m_nHashSize when missing.
  void ensure_table() {
    if (m_ppassocHash == nullptr) [[unlikely]] make_table();
  }

  // A zeroed node of node_size bytes from the pool, a new block allocated when the free list is
  // empty. No free node (block size 0 or below) throws invalid_argument_exception. Blocks come
  // zeroed and nodes go back zeroed, so only the free list's link is cleared here.
  void* take_node(std::size_t node_size) {
    if (m_passocFree == nullptr) [[unlikely]] refill_free_list(node_size);
    void* node = m_passocFree;
    m_passocFree = *static_cast<void**>(node);
    *static_cast<void**>(node) = nullptr;
    return node;
  }
  // Returns a node's storage (payload already destroyed) to the free list, zeroed.
  void give_back_node(void* node, std::size_t node_size) noexcept;
  // Room for n more nodes of node_size bytes without a further block: what the free list lacks
  // comes in one block of exactly that many, so a map whose size is known takes one allocation
  // of its own size. Later blocks hold the block size again.
  void reserve_nodes(int n, std::size_t node_size);

  // Iteration list: new nodes go to the head.
  void link_head(map_links* node) noexcept {
    if (m_passocHead != nullptr) m_passocHead->m_pprev = node;
    node->m_pnext = m_passocHead;
    node->m_pprev = nullptr;
    m_passocHead = node;
    ++m_nAssocCount;
  }
  void unlink_list(map_links* node) noexcept;
  // Bucket chains: a node is pushed at the front of its chain.
  void push_bucket(map_links* node, unsigned int bucket) noexcept {
    map_links** slot = &m_ppassocHash[bucket];
    if (*slot != nullptr) (*slot)->m_ppbackInBucket = &node->m_pnextInBucket;
    node->m_pnextInBucket = *slot;
    *slot = node;
    node->m_ppbackInBucket = slot;
  }
  static void unlink_bucket(map_links* node) noexcept;
  map_links* bucket_head(unsigned int bucket) const { return m_ppassocHash[bucket]; }

  // One step of a walk: the node at pos (the head for before_start()), pos advanced past it.
  // No table: a debug line, then invalid_argument_exception, as for a null pos; before_start()
  // with nothing in the map: error_exception.
  map_links* walk_step(position& pos, quelm::application* app) const;

  // The map part of a dump: "with N elements", at depth above 0 one "\n\t[" "] = " pair per
  // association (the element dumps write nothing), then "\n".
  void dump_associations(dump_context& context) const;

  // Frees the table (when from the heap) and every node block; the map is empty, its hash size
  // and block size stay. Payloads must already be destroyed. A map's destructor passes ending,
  // which leaves the inline table uncleared.
  void release_storage(bool ending = false) noexcept;
  // Takes over another map's nodes and table, repointing whatever pointed into its inline table;
  // the other map is left empty.
  void take_over(map_core& other) noexcept;

  static constexpr unsigned int max_table_size = 1u << 28;

  map_links* m_passocHashInline[inline_hash_size] = {};
  map_links** m_ppassocHash = nullptr;
  unsigned int m_nHashSize = inline_hash_size;
  int m_nAssocCount = 0;
  void* m_passocFree = nullptr;
  map_links* m_passocHead = nullptr;
  void* m_pplexBlocks = nullptr;
  int m_nAssocPerBlock;
  unsigned int m_nTableSize = 0;  // bucket count of the installed table; 0 without one
  unsigned int m_nBuckets = 0;    // slots of a heap table: the first prime at or above m_nTableSize
  std::uint64_t m_nModMagic = 0;  // UINT64_MAX / m_nBuckets + 1, for the modulo

  // Allocates a zeroed heap table for a bucket count; its slot count and magic through the out
  // parameters. Null when the count has no table (0, or too large).
  static map_links** allocate_table(unsigned int n, unsigned int& buckets, std::uint64_t& magic);
  // Chains a new block of count nodes onto the block list and its nodes onto the free list.
  void add_block(std::size_t count, std::size_t node_size);
  // The slow halves of ensure_table and take_node: the table installed, a block added to the
  // empty free list (or the error raised).
  void make_table();
  void refill_free_list(std::size_t node_size);
};

// The string hash: h = h * 33 + c over the bytes up to the terminating NUL, each byte taken as a
// signed value, modulo 2^32.
unsigned int hash_text(const char* text);
