// The type-independent part of the hashed map: the table of slots, the node pool and the
// newest-first iteration list, compiled once for every key and value type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#define MAP_TAGS_SSE2 1
#include <emmintrin.h>
#else
#define MAP_TAGS_SSE2 0
#endif

#include "object_model/types.h"

class chunk_arena;

// The links every association carries beside its payload: the iteration list. The table finds
// a node through its slot, so the node keeps no link of its own for that.
struct map_links {
  map_links* m_pprev;  // node added after this one; null for the head
  map_links* m_pnext;  // node added before this one
};

// The slots of a map that holds more than a few associations: open addressing over pointers to
// the nodes, with one tag byte per slot kept apart from the pointers, so that sixteen slots are
// looked at with one compare and a node is touched only when its tag matches. A tag is 0 for an
// empty slot, 1 for a removed one and 2 to 255 (bits of the key's hash) for a slot in use.
//
// A key is looked for in runs of sixteen slots: the first from its home slot on, each further
// one a step away that the key's hash decides. The slot count is a prime, so the runs' starts go
// through every slot; a search ends at the first run that holds an empty slot. The tags of the
// first fifteen slots are repeated after the last, so a run read from any slot needs no wrap.
//
// One block holds the header, count node pointers, then count + run - 1 tags.
struct map_slots {
  std::uint32_t count;    // slots, a prime of at least `run`
  std::uint32_t used;     // slots that hold a node
  std::uint32_t removed;  // slots that held one and still end no search
  std::uint32_t spare;
  std::uint64_t magic;    // UINT64_MAX / count + 1: the home slot without a division

  static constexpr std::uint8_t empty = 0;
  static constexpr std::uint8_t gone = 1;
  static constexpr std::uint32_t run = 16;

  void** nodes() noexcept { return reinterpret_cast<void**>(this + 1); }
  void* const* nodes() const noexcept { return reinterpret_cast<void* const*>(this + 1); }
  std::uint8_t* tags() noexcept { return reinterpret_cast<std::uint8_t*>(nodes() + count); }
  const std::uint8_t* tags() const noexcept { return reinterpret_cast<const std::uint8_t*>(nodes() + count); }
  static std::size_t bytes_for(std::uint32_t count) noexcept {
    return sizeof(map_slots) + std::size_t{count} * sizeof(void*) + count + run - 1;
  }

  // The slot `offset` places after `at` (offset below run), wrapped.
  std::uint32_t slot_after(std::uint32_t at, unsigned offset) const noexcept {
    std::uint32_t slot = at + offset;
    return slot >= count ? slot - count : slot;
  }
  // Sets a slot's tag, and its copy after the last slot for the first run - 1 slots.
  void set_tag(std::uint32_t slot, std::uint8_t tag) noexcept {
    std::uint8_t* t = tags();
    t[slot] = tag;
    if (slot < run - 1) t[count + slot] = tag;
  }
};
static_assert(sizeof(map_slots) == 24, "node pointers follow the header at their alignment");

// The tags of one run of slots, with a bit per slot (bit i: the slot i places on) for each test.
class map_tag_run {
public:
  explicit map_tag_run(const std::uint8_t* tags) noexcept {
#if MAP_TAGS_SSE2
    m_tags = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tags));
#else
    std::memcpy(m_tags, tags, map_slots::run);
#endif
  }
  // Slots whose tag is this one.
  std::uint32_t matching(std::uint8_t tag) const noexcept {
#if MAP_TAGS_SSE2
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(m_tags, _mm_set1_epi8(static_cast<char>(tag)))));
#else
    std::uint32_t bits = 0;
    for (unsigned i = 0; i < map_slots::run; ++i) bits |= std::uint32_t{m_tags[i] == tag} << i;
    return bits;
#endif
  }
  // Empty slots: a search that meets one is over.
  std::uint32_t empty() const noexcept { return matching(map_slots::empty); }
  // Slots a new node may take: empty or removed.
  std::uint32_t open() const noexcept {
#if MAP_TAGS_SSE2
    // A tag is at most 1 when the smaller of it and 1 is the tag itself.
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(m_tags, _mm_set1_epi8(1)), m_tags)));
#else
    std::uint32_t bits = 0;
    for (unsigned i = 0; i < map_slots::run; ++i) bits |= std::uint32_t{m_tags[i] <= map_slots::gone} << i;
    return bits;
#endif
  }

private:
#if MAP_TAGS_SSE2
  __m128i m_tags;
#else
  std::uint8_t m_tags[map_slots::run];
#endif
};

// The head of a map's node block: the link to the block made before it, then for a block whose
// nodes are handed out one by one as the map grows (map_core::take_node) its byte count and the
// offset of its first node not handed out yet; both are 0 for a block whose nodes all went to the
// free list when it was made.
struct map_block_head {
  void* next;
  std::uint32_t bytes;
  std::uint32_t at;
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
  // The mixed bits' top byte as a slot's tag: 2 to 255, so an empty or removed slot never matches.
  static std::uint8_t tag_of(std::uint64_t mixed) noexcept {
    const auto tag = static_cast<std::uint8_t>(mixed >> 56);
    return tag > map_slots::gone ? tag : static_cast<std::uint8_t>(tag + 2);
  }

  // The table find_or_add needs; installed with m_nHashSize when missing.
  void ensure_table() {
    if (m_nTableSize == 0 && !take_default_table()) [[unlikely]]
      install_table(m_nHashSize);
  }
  // The usual first insertion into a map without a table: the default table, which holds no
  // slots yet, taken without an allocation. False when the map needs another table.
  bool take_default_table() noexcept {
    if (m_nHashSize != inline_hash_size || m_ptable != nullptr || m_nAssocCount != 0) return false;
    m_nTableSize = inline_hash_size;
    return true;
  }
  // Whether lookups probe slots (else they walk the list).
  bool has_slots() const noexcept { return m_ptable != nullptr; }
  // True when one more association needs nothing but a node (take_node): a map walked without
  // slots that stays so, whose table (the default one, taken here at the first insertion) has
  // room.
  bool takes_small_insert() noexcept {
    if (m_ptable != nullptr || m_nAssocCount >= small_count) return false;
    if (m_nTableSize == 0 && !take_default_table()) return false;
    return static_cast<unsigned int>(m_nAssocCount) < m_nTableSize;
  }
  // True when one more association needs slots made or grown first (the caller then places every
  // node in them: place_all).
  bool slots_full() const noexcept {
    if (m_ptable == nullptr) return m_nAssocCount >= small_count;
    // Three quarters of the slots at most hold a node or a removal mark, so that most runs of
    // slots end a search, and a walk of runs always meets an empty slot.
    return (std::uint64_t{m_ptable->used} + m_ptable->removed + 1) * 4 > std::uint64_t{m_ptable->count} * 3;
  }
  // Frees the slots and allocates empty ones for the count the map holds and its table size;
  // a failed allocation throws memory_exception and keeps the old slots.
  void renew_slots();

  // The order in which a key's runs of slots are looked at: the first from its home slot, each
  // further one a step away.
  class probe {
  public:
    probe(const map_slots& t, std::uint32_t folded) noexcept : m_count(t.count), m_folded(folded) {
      const std::uint64_t low = t.magic * folded;
      m_at = static_cast<std::uint32_t>((static_cast<unsigned __int128>(low) * t.count) >> 64);
    }
    // The first slot of the run.
    std::uint32_t at() const noexcept { return m_at; }
    std::uint32_t folded() const noexcept { return m_folded; }
    void next() noexcept {
      if (m_step == 0) {
        // The step, run to count - 1, from bits of the mixed key that the tag does not use: with
        // a prime count the runs' starts go through every slot.
        const auto bits = static_cast<std::uint32_t>(mix(m_folded) >> 16);
        m_step = map_slots::run + static_cast<std::uint32_t>((static_cast<std::uint64_t>(bits) * (m_count - map_slots::run)) >> 32);
      }
      m_at += m_step;
      if (m_at >= m_count) m_at -= m_count;
    }

  private:
    std::uint32_t m_count;
    std::uint32_t m_folded;
    std::uint32_t m_at;
    std::uint32_t m_step = 0;
  };

  // Enters a node that is not in the slots yet (never a key held already), at the first slot
  // open to it: most often its home slot, in slots just made.
  void place(void* node, std::uint32_t folded) noexcept { place(node, probe(*m_ptable, folded)); }
  void place(void* node, const probe& p) noexcept {
    const std::uint32_t home = p.at();
    place_at(node, p.folded(), m_ptable->tags()[home] <= map_slots::gone ? home : first_open(p));
  }
  // The first slot open to a new node along the probe, its home slot taken.
  std::uint32_t first_open(probe p) const noexcept;
  // Enters a node at a slot a probe found open.
  void place_at(void* node, std::uint32_t folded, std::uint32_t slot) noexcept {
    map_slots& t = *m_ptable;
    if (t.tags()[slot] == map_slots::gone) --t.removed;
    t.nodes()[slot] = node;
    t.set_tag(slot, tag_of(mix(folded)));
    ++t.used;
  }
  // Takes a node out of the slots (the node is in them).
  void displace(const void* node, std::uint32_t folded) noexcept {
    map_slots& t = *m_ptable;
    const std::uint8_t tag = tag_of(mix(folded));
    for (probe p(t, folded);; p.next()) {
      for (std::uint32_t bits = map_tag_run(t.tags() + p.at()).matching(tag); bits != 0; bits &= bits - 1) {
        const std::uint32_t slot = t.slot_after(p.at(), static_cast<unsigned>(__builtin_ctz(bits)));
        if (t.nodes()[slot] == node) {
          vacate(slot);
          return;
        }
      }
    }
  }
  // Frees a slot in use. It becomes empty again when no run of slots through it is without an
  // empty slot (then no search has gone past it); else it is marked removed.
  void vacate(std::uint32_t slot) noexcept;

  // A zeroed node of node_size bytes from the pool: the free list's first, else the next of the
  // newest block's nodes not handed out yet, else the first of a new block. No node to be had
  // (block size 0 or below) throws invalid_argument_exception. Nodes go back zeroed, so only the
  // free list's link is cleared here.
  void* take_node(std::size_t node_size) {
    void* node = m_passocFree;
    if (node == nullptr) {
      void* block = newest_block();
      if (block == nullptr || static_cast<map_block_head*>(block)->at >= static_cast<map_block_head*>(block)->bytes) [[unlikely]]
        block = add_carved_block(node_size);
      map_block_head& head = *static_cast<map_block_head*>(block);
      node = static_cast<char*>(block) + head.at;
      head.at += static_cast<std::uint32_t>(node_size);
      std::memset(node, 0, node_size);
      return node;
    }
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
  // Takes n nodes of node_size bytes in zeroed storage that the map's owner holds (the rest of
  // the owner's own block): no block of their own, nothing freed with the map. Only for a map
  // that has never had node storage.
  void embed_nodes(void* storage, int n, std::size_t node_size) noexcept;
  // True while some free or held node lies in storage the map's owner holds: such nodes cannot
  // be handed to another map.
  bool has_embedded_nodes() const noexcept { return (reinterpret_cast<std::uintptr_t>(m_pplexBlocks) & embedded_mark) != 0; }
  // The newest node block (the mark of embedded nodes taken off), or null.
  void* newest_block() const noexcept {
    return reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(m_pplexBlocks) & ~embedded_mark);
  }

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
  static constexpr std::uintptr_t embedded_mark = 1;

  map_links* m_passocHead = nullptr;
  void* m_passocFree = nullptr;
  // The chain of node blocks, newest first; its lowest bit marks embedded nodes (blocks are
  // aligned, so the bit is never part of an address).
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
  // The slow half of take_node: a block of the block size (or more for a large map) whose nodes
  // are handed out one by one, made the newest (or the error raised).
  void* add_carved_block(std::size_t node_size);
  // Frees the node blocks, or keeps them for the thread's next maps.
  void release_blocks() noexcept;
  // Puts the newest block's unused nodes on the free list, zeroed, before the map takes nodes
  // some other way.
  void spill_fresh_nodes(std::size_t node_size) noexcept;
};

// The string hash: h = h * 33 + c over the bytes up to the terminating NUL, each byte taken as a
// signed value, modulo 2^32.
unsigned int hash_text(const char* text);
