// The hashed map: pooled nodes, a default table of 17 buckets, a table that grows with the map
// (small maps are walked, larger ones probe slots), and iteration from the newest association to
// the oldest.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "containers/container_errors.h"
#include "containers/map_core.h"
#include "object_model/object.h"

// Hashes of the key types (the bucket is the hash modulo the bucket count). Numbers, enumerations
// and pointers hash as their low 32 bits shifted right by 4.
inline unsigned int hash_key(int key) { return static_cast<unsigned int>(key) >> 4; }
inline unsigned int hash_key(unsigned int key) { return key >> 4; }
inline unsigned int hash_key(long key) { return static_cast<unsigned int>(key) >> 4; }
inline unsigned int hash_key(unsigned long key) { return static_cast<unsigned int>(key) >> 4; }
inline unsigned int hash_key(long long key) { return static_cast<unsigned int>(key) >> 4; }
inline unsigned int hash_key(unsigned long long key) { return static_cast<unsigned int>(key) >> 4; }
inline unsigned int hash_key(unsigned short key) { return static_cast<unsigned int>(key) >> 4; }
template <class T>
unsigned int hash_key(T* key) {
  return static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(key)) >> 4;
}
template <class E>
  requires std::is_enum_v<E>
unsigned int hash_key(E key) {
  return static_cast<unsigned int>(key) >> 4;
}

// Text keys: the string hash of the text (hash_text). Ids of kind 3 hash their interned text the
// same way; every other id hashes as (low word of the body >> 8) | (low word of the kind << 24).
unsigned int hash_key(const string& key);
unsigned int hash_key(const id& key);
// A size hashes as its two components ORed (cx | cy).
struct size;
unsigned int hash_key(const ::size& key);

// What picks a key's bucket beside its hash: the key's own bits for numbers, enumerations and
// pointers (whose hashes drop the low 4 bits), the hash for text keys.
struct map_hashes {
  unsigned int hash;
  std::uint64_t select;
};
template <class K>
map_hashes map_hash_of(const K& key) {
  if constexpr (std::is_integral_v<K>) {
    return {hash_key(key), static_cast<std::uint64_t>(key)};
  } else if constexpr (std::is_enum_v<K>) {
    return {hash_key(key), static_cast<std::uint64_t>(static_cast<std::underlying_type_t<K>>(key))};
  } else if constexpr (std::is_pointer_v<K>) {
    return {hash_key(key), static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key))};
  } else {
    const unsigned int h = hash_key(key);
    return {h, h};
  }
}
// Ids other than texts select by both their words; a size by both components.
map_hashes map_hash_of(const id& key);
map_hashes map_hash_of(const ::size& key);

// Key equality; key types with a rule of their own overload it.
template <class A, class B>
bool map_key_equal(const A& a, const B& b) {
  return a == b;
}

// The default node payload: the key, then the value.
template <class KEY, class VALUE, class ARG_KEY = const KEY&, class ARG_VALUE = const VALUE&>
class pair {
public:
  // The key is copied, the value default-constructed (0 for numbers and pointers).
  explicit pair(ARG_KEY key) : m_element1(key), m_element2() {}
  pair(const pair&) = default;
  pair& operator=(const pair&) = default;

  KEY m_element1;
  VALUE m_element2;
};

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE = const VALUE&,
          class PAIR = pair<KEY, VALUE, ARG_KEY, ARG_VALUE>>
class map : virtual public object, public map_core {
public:
  using BASE_KEY = KEY;
  using BASE_ARG_KEY = ARG_KEY;
  using BASE_VALUE = VALUE;
  using BASE_ARG_VALUE = ARG_VALUE;

  // One association: the payload and the links.
  class assoc : public PAIR, public map_links {
  public:
    explicit assoc(ARG_KEY key) : PAIR(key), map_links{} {}
  };
  static_assert(alignof(assoc) <= 16, "node blocks are 16-byte aligned");

  template <class MAP, class NODE>
  class basic_iterator {
  public:
    basic_iterator(NODE* passoc, MAP* pmap) : m_passoc(passoc), m_pmap(pmap) {}
    NODE* operator*() const { return m_passoc; }
    NODE* operator->() const { return m_passoc; }
    basic_iterator& operator++() {
      if (m_passoc != nullptr && m_pmap != nullptr) m_passoc = map::get_next(m_passoc);
      return *this;
    }
    basic_iterator operator++(int) {
      basic_iterator old = *this;
      ++*this;
      return old;
    }
    bool operator!=(const basic_iterator& it) const {
      if (this == &it) return false;
      if (m_passoc == nullptr && it.m_passoc == nullptr && (it.m_pmap == nullptr || m_pmap == nullptr)) return false;
      if (m_pmap != it.m_pmap) return true;
      return m_passoc != it.m_passoc;
    }
    bool operator==(const basic_iterator& it) const { return !(*this != it); }

    NODE* m_passoc;
    MAP* m_pmap;
  };
  using iterator = basic_iterator<map, assoc>;
  using const_iterator = basic_iterator<const map, const assoc>;

  explicit map(int block_size = 10) : map_core(block_size) {}
  // An empty default map filled in the other's iteration order, so the copy iterates in reverse.
  map(const map& other) : object(), map_core(10) { add_all(other); }
  map(map&& other) noexcept : object(), map_core(other.m_nAssocPerBlock) { move_from(other); }
  virtual ~map() {
    destroy_payloads();
    release_storage();
  }

  // Takes the other's block size, keeps this map's bucket count; iterates in reverse of the other.
  map& operator=(const map& other) {
    if (&other == this) return *this;
    remove_all();
    m_nAssocPerBlock = other.m_nAssocPerBlock;
    add_all(other);
    return *this;
  }
  map& operator=(map&& other) noexcept {
    if (&other != this) {
      remove_all();
      move_from(other);
    }
    return *this;
  }

  // Change notification; nothing in every map.
  virtual void on_change() {}

  dump_context& dump(dump_context& context) const override {
    object::dump(context);
    dump_associations(context);
    return context;
  }

  assoc* get_assoc_at(ARG_KEY key, unsigned int& bucket, unsigned int& hash) const {
    const map_hashes h = map_hash_of(key);
    hash = h.hash;
    bucket = bucket_index(h.hash, h.select);
    return find_node_hashed(key, h);
  }
  // The key's association, or null.
  assoc* find_assoc(ARG_KEY key) const {
    if (m_nAssocCount <= 0) return nullptr;
    return find_node_hashed(key, map_hash_of(key));
  }
  // The same with the key's hashes worked out already.
  assoc* find_assoc(ARG_KEY key, const map_hashes& h) const {
    if (m_nAssocCount <= 0) return nullptr;
    return find_node_hashed(key, h);
  }
  bool lookup(ARG_KEY key, VALUE& value) const {
    const assoc* node = find_assoc(key);
    if (node == nullptr) return false;
    value = node->m_element2;
    return true;
  }
  bool contains(ARG_KEY key) const { return find_assoc(key) != nullptr; }

  // The key's association, made with a default value when missing.
  assoc* find_or_add(ARG_KEY key) { return find_or_add(key, map_hash_of(key)); }
  // The same with the key's hashes (map_hash_of) worked out already, by a caller that meets one
  // key many times.
  assoc* find_or_add(ARG_KEY key, const map_hashes& h);
  // The key's new association, for a caller that knows the map does not hold the key (a reader
  // that has seen every key it added): no search. A key the map holds would be held twice.
  assoc* add_new(ARG_KEY key, const map_hashes& h) { return add_absent(key, h, false, 0); }
  VALUE& operator[](ARG_KEY key) { return find_or_add(key)->m_element2; }
  assoc* set_at(ARG_KEY key, ARG_VALUE value) {
    assoc* node = find_or_add(key);
    node->m_element2 = value;
    return node;
  }
  bool remove_key(ARG_KEY key);
  // Removes every association and frees the table and every node block.
  void remove_all() noexcept {
    destroy_payloads();
    release_storage();
  }
  // Installs an empty table of n buckets. Associations already held are moved into it.
  void init_hash_table(unsigned int n);
  // Room for n more associations in node storage of that size (see reserve_nodes); the block
  // size and the table stay as they are.
  void reserve(int n) { reserve_nodes(n, sizeof(assoc)); }
  // The same room cut from the arena.
  void reserve_in(int n, chunk_arena& arena) { reserve_nodes_in(n, sizeof(assoc), arena); }

  void get_next_assoc(position& pos, KEY& key, VALUE& value) const {
    const assoc* node = static_cast<const assoc*>(walk_step(pos, get_app()));
    key = node->m_element1;
    value = node->m_element2;
  }
  assoc* get_first_assoc() const { return static_cast<assoc*>(m_passocHead); }
  static assoc* get_next(const assoc* node) { return static_cast<assoc*>(node->m_pnext); }

  iterator begin() { return iterator(get_first_assoc(), this); }
  iterator end() { return iterator(nullptr, this); }
  const_iterator begin() const { return const_iterator(get_first_assoc(), this); }
  const_iterator end() const { return const_iterator(nullptr, this); }

protected:
  void destroy_payloads() noexcept {
    for (map_links* p = m_passocHead; p != nullptr;) {
      map_links* next = p->m_pnext;
      static_cast<assoc*>(p)->~assoc();
      p = next;
    }
  }
  // The first association that the hashes lead to and that matches: a walk of the list while
  // the map is small, else a probe of the slots from the key's home slot. Keys that are equal
  // must have equal selection bits.
  // Inlined into its callers: the lookup of a key is then a few dozen instructions with no call.
  template <class MATCH>
  [[gnu::always_inline]] assoc* find_matching(const map_hashes& h, MATCH&& match) const {
    if (!has_slots()) {
      for (map_links* p = m_passocHead; p != nullptr; p = p->m_pnext)
        if (match(*static_cast<assoc*>(p))) return static_cast<assoc*>(p);
      return nullptr;
    }
    const std::uint32_t folded = fold(h.select);
    const std::uint8_t tag = tag_of(mix(folded));
    const map_slots& t = *m_ptable;
    const std::uint8_t* tags = t.tags();
    void* const* nodes = t.nodes();
    probe p(t, folded);
    // The node pointers of the first run are read while its tags are: they are usually the ones
    // wanted.
    __builtin_prefetch(nodes + p.at());
    for (;; p.next()) {
      const map_tag_run run(tags + p.at());
      for (std::uint32_t bits = run.matching(tag); bits != 0; bits &= bits - 1) {
        auto* node = static_cast<assoc*>(nodes[t.slot_after(p.at(), static_cast<unsigned>(__builtin_ctz(bits)))]);
        if (match(*node)) return node;
      }
      if (run.empty() != 0) return nullptr;
    }
  }
  assoc* find_node_hashed(ARG_KEY key, const map_hashes& h) const {
    return find_matching(h, [&key](const assoc& node) { return map_key_equal(node.m_element1, key); });
  }
  // Enters every node into the slots again (after new slots were made).
  void place_all() noexcept {
    for (map_links* p = m_passocHead; p != nullptr; p = p->m_pnext) place(static_cast<assoc*>(p), folded_of(p));
  }
  static std::uint32_t folded_of(const map_links* p) noexcept {
    return fold(map_hash_of(static_cast<const assoc*>(p)->m_element1).select);
  }
  void add_all(const map& other) {
    for (const map_links* p = other.m_passocHead; p != nullptr; p = p->m_pnext) {
      const assoc* node = static_cast<const assoc*>(p);
      find_or_add(node->m_element1)->m_element2 = node->m_element2;
    }
  }
  // Takes over the other's associations, in their order; the other is left empty. Nodes that
  // live in the other's owner's storage stay there: their associations are copied instead.
  void move_from(map& other) noexcept {
    if (!other.has_embedded_nodes()) {
      take_over(other);
      return;
    }
    m_nAssocPerBlock = other.m_nAssocPerBlock;
    const map_links* oldest = other.m_passocHead;
    while (oldest != nullptr && oldest->m_pnext != nullptr) oldest = oldest->m_pnext;
    for (const map_links* p = oldest; p != nullptr; p = p->m_pprev) {
      const assoc* node = static_cast<const assoc*>(p);
      find_or_add(node->m_element1)->m_element2 = node->m_element2;
    }
    other.remove_all();
  }
  // A node for a key the map does not hold, at the slot a probe found free when there is one.
  // A small map that stays walked takes its new node here, inline: the general path below has a
  // table to grow and slots to fill.
  [[gnu::always_inline]] assoc* add_absent(ARG_KEY key, const map_hashes& h, bool probed, std::uint32_t free_slot) {
    if (takes_small_insert()) [[likely]]
      return linked_node(key);
    return add_absent_general(key, h, probed, free_slot);
  }
  assoc* add_absent_general(ARG_KEY key, const map_hashes& h, bool probed, std::uint32_t free_slot);
  // The key's node made from the pool and put at the head of the list (not in the slots).
  [[gnu::always_inline]] assoc* linked_node(ARG_KEY key) {
    void* storage = take_node(sizeof(assoc));
    assoc* node;
    try {
      node = ::new (storage) assoc(key);
    } catch (...) {
      give_back_node(storage, sizeof(assoc));
      throw;
    }
    link_head(node);
    return node;
  }
  void remove_assoc(assoc* node, const map_hashes& h) {
    if (has_slots()) displace(node, fold(h.select));
    unlink_list(node);
    node->~assoc();
    give_back_node(node, sizeof(assoc));
    // The last removal gives back the table and every block.
    if (m_nAssocCount == 0) remove_all();
  }
};

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE, class PAIR>
typename map<KEY, ARG_KEY, VALUE, ARG_VALUE, PAIR>::assoc* map<KEY, ARG_KEY, VALUE, ARG_VALUE, PAIR>::find_or_add(ARG_KEY key, const map_hashes& h) {
  // One probe finds the key or the slot a new node goes to: the first open slot of the first run
  // that has one (a removed slot on the way, or an empty one of the run that ends the search).
  std::uint32_t free_slot = 0;
  bool probed = false;
  if (m_nAssocCount > 0) {
    if (!has_slots()) {
      // The walk of a small map inline: most keys a set is asked for are found or added here.
      if (assoc* node = find_matching(h, [&key](const assoc& n) { return map_key_equal(n.m_element1, key); })) return node;
    } else {
      const std::uint32_t folded = fold(h.select);
      const std::uint8_t tag = tag_of(mix(folded));
      const map_slots& t = *m_ptable;
      const std::uint8_t* tags = t.tags();
      void* const* nodes = t.nodes();
      bool have_free = false;
      probe p(t, folded);
      __builtin_prefetch(nodes + p.at());
      for (;; p.next()) {
        const map_tag_run run(tags + p.at());
        for (std::uint32_t bits = run.matching(tag); bits != 0; bits &= bits - 1) {
          auto* node = static_cast<assoc*>(nodes[t.slot_after(p.at(), static_cast<unsigned>(__builtin_ctz(bits)))]);
          if (map_key_equal(node->m_element1, key)) return node;
        }
        // Empty slots are open too: a run without an open slot goes on at once.
        const std::uint32_t open = run.open();
        if (open != 0) {
          if (!have_free) {
            free_slot = t.slot_after(p.at(), static_cast<unsigned>(__builtin_ctz(open)));
            have_free = true;
          }
          if (run.empty() != 0) break;
        }
      }
      probed = true;
    }
  }
  return add_absent(key, h, probed, free_slot);
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE, class PAIR>
typename map<KEY, ARG_KEY, VALUE, ARG_VALUE, PAIR>::assoc* map<KEY, ARG_KEY, VALUE, ARG_VALUE, PAIR>::add_absent_general(ARG_KEY key, const map_hashes& h, bool probed, std::uint32_t free_slot) {
  ensure_table();
  if (table_full()) double_table();
  if (slots_full()) {
    renew_slots();
    place_all();
    probed = false;
  }
  assoc* node = linked_node(key);
  if (probed)
    place_at(node, fold(h.select), free_slot);
  else if (has_slots())
    place(node, fold(h.select));
  return node;
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE, class PAIR>
bool map<KEY, ARG_KEY, VALUE, ARG_VALUE, PAIR>::remove_key(ARG_KEY key) {
  if (m_nAssocCount <= 0) return false;
  const map_hashes h = map_hash_of(key);
  assoc* node = find_node_hashed(key, h);
  if (node == nullptr) return false;
  remove_assoc(node, h);
  return true;
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE, class PAIR>
void map<KEY, ARG_KEY, VALUE, ARG_VALUE, PAIR>::init_hash_table(unsigned int n) {
  install_table(n);
  // The slots made for what the map holds get every association, so that a new table never
  // strands one.
  if (has_slots()) place_all();
}
