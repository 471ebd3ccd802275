// The type-independent part of the hashed map: the table of slots, the node pool and the
// newest-first iteration list, compiled once for every key and value type.
#pragma once

#include <cstddef>
#include <cstdint>

#include "object_model/types.h"

class chunk_arena;

// The links every association carries beside its payload: the iteration list. The table finds
// a node through its slot, so the node keeps no link of its own for that.
struct map_links {
  map_links* m_pprev;  // node added after this one; null for the head
  map_links* m_pnext;  // node added before this one
};

// The slots of a map that holds more than a few associations: open addressing over the node
// addresses (of the whole node, payload first), each slot tagged with 16 bits of its key's hash in its top bits, so a probe touches
// a node only when the tag matches. Empty slots are 0, removed ones 1. A key is looked for in a
// run of slots from its home slot on (a line or two of memory), then in runs a step away that
// the key's hash decides, so that keys meeting in one place spread out again instead of piling
// up there.
struct map_slots {
  std::uint32_t count;    // slots, a prime
  std::uint32_t used;     // slots that hold a node
  std::uint32_t removed;  // slots that held one
  std::uint32_t spare;
  std::uint64_t magic;    // UINT64_MAX / count + 1: the home slot without a division
  std::uint64_t slot[1];  // count of them

  static constexpr std::uint64_t empty = 0;
  static constexpr std::uint64_t gone = 1;
  static constexpr unsigned tag_shift = 48;
  static constexpr std::uint64_t address_mask = (std::uint64_t{1} << tag_shift) - 1;
  static constexpr std::uint64_t tag_mask = ~address_mask;
  static constexpr std::uint32_t run = 8;
};

class map_core {
public:
  static constexpr unsigned int inline_hash_size = 17;
  // Up to this many associations are found by a walk of the iteration list: a small map keeps
  // no slots at all, whatever table size it reports.
  static constexpr int small_count = 8;

  // A walk position: null (nothing to visit), before_start(), or a node.
  using position = void*;
  static position before_start() { return reinterpret_cast<position>(~static_cast<std::uintptr_t>(0)); }

  int get_count() const { return m_nAssocCount; }
  int get_size() const { return m_nAssocCount; }
  bool is_empty() const { return m_nAssocCount == 0; }
  // Buckets of the table in use (it grows with the map), or of the table the first insertion makes.
  unsigned int get_hash_table_size() const { return m_nTableSize != 0 ? m_nTableSize : m_nHashSize; }
  int get_block_size() const { return m_nAssocPerBlock; }
  position get_start_position() const { return m_nAssocCount > 0 ? before_start() : nullptr; }
  // True while a table is installed (none before the first insertion and after the last
  // removal).
  bool has_hash_table() const { return m_nTableSize != 0; }
  // The default table of 17 buckets, which a map keeps until it grows past it.
  bool uses_inline_table() const { return m_nTableSize == inline_hash_size; }

protected:
  explicit map_core(int block_size) : m_nAssocPerBlock(block_size) {}
  map_core(const map_core&) = delete;
  map_core& operator=(const map_core&) = delete;
  ~map_core() = default;

  // Installs an empty table of n buckets (n also becomes the bucket count the map starts from);
  // the associations held are placed in it again by the caller (place_all). A size of 0 or one
  // past the largest table throws invalid_argument_exception and leaves no table. (The errors of
  // the map core look up the thread's application only when they are raised: the common paths
  // never need it.)
  void install_table(unsigned int n);
  // True when an insertion into a map of the current count should first grow the table: the
  // table grows by itself so that it keeps up whatever size the map was made with.
  bool table_full() const { return static_cast<unsigned int>(m_nAssocCount) >= m_nTableSize && m_nTableSize < max_table_size; }
  // Doubles the bucket count of the installed table.
  void double_table() noexcept { m_nTableSize *= 2; }

  // The bucket a key reports (get_assoc_at): its hash modulo 17 in the default table and modulo
  // the start count without a table; in every other table its selection bits folded to 32 and
  // taken modulo the bucket count, so that keys whose hashes differ only in their low bits, or
  // not at all, still fall apart while neighbouring keys keep neighbouring buckets.
  unsigned int bucket_index(unsigned int hash, std::uint64_t select) const noexcept {
    if (m_nTableSize == 0) return hash % m_nHashSize;
    if (m_nTableSize == inline_hash_size) return hash % inline_hash_size;
    return fold(select) % m_nTableSize;
  }

  // The key's selection bits folded to 32: the home slot is that modulo the slot count, so that
  // neighbouring keys keep neighbouring slots; the tag and the step between runs come from the
  // same bits mixed.
  static std::uint32_t fold(std::uint64_t select) noexcept { return static_cast<std::uint32_t>(select ^ (select >> 32)); }
  static std::uint64_t mix(std::uint32_t folded) noexcept { return folded * 0x9E3779B97F4A7C15ull; }
  // The mixed bits' top 16 bits with the lowest of them set: an empty or removed slot never
  // matches.
  static std::uint64_t tag_of(std::uint64_t mixed) noexcept {
    return (mixed & map_slots::tag_mask) | (std::uint64_t{1} << map_slots::tag_shift);
  }

  // The table find_or_add needs; installed with m_nHashSize when missing.
  void ensure_table() {
    if (m_nTableSize == 0) [[unlikely]] {
      // The usual first insertion: the default table, which holds no slots yet.
      if (m_nHashSize == inline_hash_size && m_ptable == nullptr && m_nAssocCount == 0)
        m_nTableSize = inline_hash_size;
      else
        install_table(m_nHashSize);
    }
  }
  // Whether lookups probe slots (else they walk the list).
  bool has_slots() const noexcept { return m_ptable != nullptr; }
  // True when one more association needs slots made or grown first (the caller then places every
  // node in them: place_all).
  bool slots_full() const noexcept {
    if (m_ptable == nullptr) return m_nAssocCount >= small_count;
    return (std::uint64_t{m_ptable->used} + m_ptable->removed + 1) * 2 > std::uint64_t{m_ptable->count};
  }
  // Frees the slots and allocates empty ones for the count the map holds and its table size;
  // a failed allocation throws memory_exception and keeps the old slots.
  void renew_slots();

  // The order in which a key's slots are looked at: a run from its home slot, then runs a step
  // away. The table is never more than three quarters full, so the walk always meets an empty
  // slot.
  class probe {
  public:
    probe(const map_slots& t, std::uint32_t folded) noexcept : m_count(t.count), m_folded(folded) {
      const std::uint64_t low = t.magic * folded;
      m_at = m_start = static_cast<std::uint32_t>((static_cast<unsigned __int128>(low) * t.count) >> 64);
    }
    std::uint32_t at() const noexcept { return m_at; }
    void next() noexcept {
      if (--m_left != 0) {
        if (++m_at == m_count) m_at = 0;
        return;
      }
      // The step, 1 to count - 1, from bits of the mixed key that the tag does not use: with a
      // prime count, the runs' starts go through every slot.
      const auto bits = static_cast<std::uint32_t>(mix(m_folded) >> 16);
      const auto step = 1 + static_cast<std::uint32_t>((static_cast<std::uint64_t>(bits) * (m_count - 1)) >> 32);
      m_start = static_cast<std::uint32_t>((std::uint64_t{m_start} + step) % m_count);
      m_at = m_start;
      m_left = map_slots::run;
    }

  private:
    std::uint32_t m_count;
    std::uint32_t m_folded;
    std::uint32_t m_start;
    std::uint32_t m_at;
    std::uint32_t m_left = map_slots::run;
  };

  // Enters a node that is not in the slots yet (never a key held already).
  void place(const void* node, std::uint32_t folded) noexcept {
    map_slots& t = *m_ptable;
    const std::uint64_t entry = reinterpret_cast<std::uintptr_t>(node) | tag_of(mix(folded));
    for (probe p(t, folded);; p.next()) {
      std::uint64_t& s = t.slot[p.at()];
      if (s <= map_slots::gone) {
        if (s == map_slots::gone) --t.removed;
        s = entry;
        ++t.used;
        return;
      }
    }
  }
  // Enters a node at a slot a probe found free.
  void place_at(const void* node, std::uint32_t folded, std::uint32_t at) noexcept {
    map_slots& t = *m_ptable;
    if (t.slot[at] == map_slots::gone) --t.removed;
    t.slot[at] = reinterpret_cast<std::uintptr_t>(node) | tag_of(mix(folded));
    ++t.used;
  }
  // Takes a node out of the slots (the node is in them).
  void displace(const void* node, std::uint32_t folded) noexcept {
    map_slots& t = *m_ptable;
    const auto address = reinterpret_cast<std::uintptr_t>(node);
    for (probe p(t, folded);; p.next()) {
      std::uint64_t& s = t.slot[p.at()];
      if ((s & map_slots::address_mask) == address) {
        s = map_slots::gone;
        --t.used;
        ++t.removed;
        return;
      }
    }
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
  // The same with the block cut from the arena (a reader that builds many small maps).
  void reserve_nodes_in(int n, std::size_t node_size, chunk_arena& arena);

  // Iteration list: new nodes go to the head.
  void link_head(map_links* node) noexcept {
    if (m_passocHead != nullptr) m_passocHead->m_pprev = node;
    node->m_pnext = m_passocHead;
    node->m_pprev = nullptr;
    m_passocHead = node;
    ++m_nAssocCount;
  }
  void unlink_list(map_links* node) noexcept;

  // One step of a walk: the node at pos (the head for before_start()), pos advanced past it.
  // No table: a debug line, then invalid_argument_exception, as for a null pos; before_start()
  // with nothing in the map: error_exception.
  map_links* walk_step(position& pos, quelm::application* app) const;

  // The map part of a dump: "with N elements", at depth above 0 one "\n\t[" "] = " pair per
  // association (the element dumps write nothing), then "\n".
  void dump_associations(dump_context& context) const;

  // Frees the table and every node block; the map is empty, its hash size and block size stay.
  // Payloads must already be destroyed.
  void release_storage() noexcept;
  // Takes over another map's nodes and table; the other map is left empty.
  void take_over(map_core& other) noexcept;

  static constexpr unsigned int max_table_size = 1u << 28;

  map_links* m_passocHead = nullptr;
  void* m_passocFree = nullptr;
  void* m_pplexBlocks = nullptr;
  // Null while the map is small enough to be walked (or has no table).
  map_slots* m_ptable = nullptr;
  int m_nAssocCount = 0;
  unsigned int m_nHashSize = inline_hash_size;
  int m_nAssocPerBlock;
  unsigned int m_nTableSize = 0;  // bucket count of the installed table; 0 without one

private:
  void free_slots() noexcept;
  // Chains a new block of count nodes onto the block list and its nodes onto the free list.
  void add_block(std::size_t count, std::size_t node_size, chunk_arena* arena = nullptr);
  // The slow half of take_node: a block added to the empty free list (or the error raised).
  void refill_free_list(std::size_t node_size);
};

// The string hash: h = h * 33 + c over the bytes up to the terminating NUL, each byte taken as a
// signed value, modulo 2^32.
unsigned int hash_text(const char* text);
