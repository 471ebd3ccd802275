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
  unsigned int get_hash_table_size() const { return m_nHashSize; }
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

  // Frees a heap table and installs an empty one of n buckets (the inline one for 17). A size of
  // 0 or a failed allocation throws invalid_argument_exception and leaves no table.
  void install_table(unsigned int n, quelm::application* app);
  // The table find_or_add needs; made with m_nHashSize when missing.
  void ensure_table(quelm::application* app);

  // A zeroed node of node_size bytes from the pool, a new block allocated when the free list is
  // empty. No free node (block size 0 or below) throws invalid_argument_exception.
  void* take_node(std::size_t node_size, quelm::application* app);
  // Returns a node's storage (payload already destroyed) to the free list.
  void give_back_node(void* node) noexcept;

  // Iteration list: new nodes go to the head.
  void link_head(map_links* node) noexcept;
  void unlink_list(map_links* node) noexcept;
  // Bucket chains: a node is pushed at the front of its chain.
  void push_bucket(map_links* node, unsigned int bucket) noexcept;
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
  // and block size stay. Payloads must already be destroyed.
  void release_storage() noexcept;
  // Takes over another map's nodes and table, repointing whatever pointed into its inline table;
  // the other map is left empty.
  void take_over(map_core& other) noexcept;

  map_links* m_passocHashInline[inline_hash_size] = {};
  map_links** m_ppassocHash = nullptr;
  unsigned int m_nHashSize = inline_hash_size;
  int m_nAssocCount = 0;
  void* m_passocFree = nullptr;
  map_links* m_passocHead = nullptr;
  void* m_pplexBlocks = nullptr;
  int m_nAssocPerBlock;
};

// The string hash: h = h * 33 + c over the bytes up to the terminating NUL, each byte taken as a
// signed value, modulo 2^32.
unsigned int hash_text(const char* text);
