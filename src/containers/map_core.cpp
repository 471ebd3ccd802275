// The type-independent part of the hashed map.
#include "containers/map_core.h"

#include <cstdint>
#include <cstring>

#include "containers/container_errors.h"
#include "object_model/exception/dump_context.h"
#include "object_model/memory/allocation.h"
#include "platform/debug/debug.h"

namespace {
// A node block: the link to the block allocated before it, then the nodes from this offset on
// (16 keeps every node at the framework's alignment).
constexpr std::size_t block_header = 16;
// The largest table or node block: what a 32-bit byte count can express.
constexpr std::size_t max_block_bytes = 0xFFFFFFFFu;

void*& next_free(void* node) { return *static_cast<void**>(node); }
void*& next_block(void* block) { return *static_cast<void**>(block); }
}  // namespace

namespace {
bool is_prime(unsigned int n) {
  if (n < 2) return false;
  for (unsigned int d = 2; d <= n / d; ++d)
    if (n % d == 0) return false;
  return true;
}
}  // namespace

map_links** map_core::allocate_table(unsigned int n, unsigned int& buckets, std::uint64_t& magic) {
  // One past the largest block is refused like a failed allocation.
  if (n == 0 || n > max_block_bytes / sizeof(map_links*) - 1024) return nullptr;
  unsigned int slots = n;
  while (!is_prime(slots)) ++slots;
  auto* table = static_cast<map_links**>(memory_alloc(static_cast<std::size_t>(slots) * sizeof(map_links*)));
  if (table == nullptr) return nullptr;
  std::memset(static_cast<void*>(table), 0, static_cast<std::size_t>(slots) * sizeof(map_links*));
  buckets = slots;
  magic = UINT64_MAX / slots + 1;
  return table;
}

void map_core::install_table(unsigned int n) {
  map_links** table = nullptr;
  unsigned int buckets = 0;
  std::uint64_t magic = 0;
  // A table of no buckets would make every bucket computation divide by zero.
  // The inline table is kept clear while another table (or none) is in use, so it needs
  // clearing only when it is the one in use now.
  if (n == inline_hash_size) {
    table = m_passocHashInline;
    if (m_ppassocHash == m_passocHashInline) std::memset(static_cast<void*>(m_passocHashInline), 0, sizeof m_passocHashInline);
  } else {
    table = allocate_table(n, buckets, magic);
    if (table != nullptr && m_ppassocHash == m_passocHashInline)
      std::memset(static_cast<void*>(m_passocHashInline), 0, sizeof m_passocHashInline);
  }
  if (m_ppassocHash != nullptr && m_ppassocHash != m_passocHashInline && (table != nullptr || m_nAssocCount == 0)) {
    memory_free(m_ppassocHash);
    m_ppassocHash = nullptr;
  }
  if (table == nullptr) {
    // A map that holds associations keeps its table.
    if (m_nAssocCount == 0) m_ppassocHash = nullptr;
    container_error::invalid_argument(container_error::thread_app());
  }
  m_ppassocHash = table;
  m_nHashSize = n;
  m_nTableSize = n;
  m_nBuckets = buckets;
  m_nModMagic = magic;
}

void map_core::double_table() {
  unsigned int buckets = 0;
  std::uint64_t magic = 0;
  map_links** table = allocate_table(m_nTableSize * 2, buckets, magic);
  if (table == nullptr) container_error::memory(container_error::thread_app());
  if (m_ppassocHash == m_passocHashInline)
    std::memset(static_cast<void*>(m_passocHashInline), 0, sizeof m_passocHashInline);
  else
    memory_free(m_ppassocHash);
  m_ppassocHash = table;
  m_nTableSize *= 2;
  m_nBuckets = buckets;
  m_nModMagic = magic;
}

void map_core::make_table() {
  if (m_ppassocHash == nullptr) install_table(m_nHashSize);
  if (m_ppassocHash == nullptr) container_error::invalid_argument(container_error::thread_app());
}

void map_core::add_block(std::size_t count, std::size_t node_size) {
  // Sizes in size_t: a large block size must not wrap the request.
  if (count > (max_block_bytes - block_header) / node_size) container_error::memory(container_error::thread_app());
  char* block = static_cast<char*>(memory_alloc(block_header + count * node_size));
  if (block == nullptr) container_error::memory(container_error::thread_app());
  next_block(block) = m_pplexBlocks;
  m_pplexBlocks = block;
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
  int free_nodes = 0;
  for (void* p = m_passocFree; p != nullptr && free_nodes < n; p = next_free(p)) ++free_nodes;
  if (free_nodes < n) add_block(static_cast<std::size_t>(n - free_nodes), node_size);
}

void map_core::refill_free_list(std::size_t node_size) {
  if (m_nAssocPerBlock > 0) add_block(static_cast<std::size_t>(m_nAssocPerBlock), node_size);
  if (m_passocFree == nullptr) container_error::invalid_argument(container_error::thread_app());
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

void map_core::unlink_bucket(map_links* node) noexcept {
  if (node->m_pnextInBucket != nullptr) node->m_pnextInBucket->m_ppbackInBucket = node->m_ppbackInBucket;
  *node->m_ppbackInBucket = node->m_pnextInBucket;
}

void map_core::release_storage(bool ending) noexcept {
  if (m_ppassocHash != nullptr && m_ppassocHash != m_passocHashInline) memory_free(m_ppassocHash);
  // A map that is being destroyed is not used again: its inline table may stay as it is.
  if (m_ppassocHash == m_passocHashInline && !ending)
    std::memset(static_cast<void*>(m_passocHashInline), 0, sizeof m_passocHashInline);
  m_ppassocHash = nullptr;
  m_nAssocCount = 0;
  m_passocFree = nullptr;
  void* block = m_pplexBlocks;
  while (block != nullptr) {
    void* next = next_block(block);
    memory_free(block);
    block = next;
  }
  m_pplexBlocks = nullptr;
  m_passocHead = nullptr;
  m_nTableSize = 0;
}

void map_core::take_over(map_core& other) noexcept {
  m_nHashSize = other.m_nHashSize;
  m_nTableSize = other.m_nTableSize;
  m_nBuckets = other.m_nBuckets;
  m_nModMagic = other.m_nModMagic;
  m_nAssocCount = other.m_nAssocCount;
  m_passocFree = other.m_passocFree;
  m_passocHead = other.m_passocHead;
  m_pplexBlocks = other.m_pplexBlocks;
  m_nAssocPerBlock = other.m_nAssocPerBlock;
  if (other.m_ppassocHash == other.m_passocHashInline) {
    // The first node of each chain points back at its slot of the inline table.
    std::memcpy(static_cast<void*>(m_passocHashInline), other.m_passocHashInline, sizeof m_passocHashInline);
    m_ppassocHash = m_passocHashInline;
    for (map_links*& slot : m_passocHashInline)
      if (slot != nullptr) slot->m_ppbackInBucket = &slot;
  } else {
    m_ppassocHash = other.m_ppassocHash;
  }
  other.m_ppassocHash = nullptr;
  std::memset(static_cast<void*>(other.m_passocHashInline), 0, sizeof other.m_passocHashInline);
  other.m_nAssocCount = 0;
  other.m_passocFree = nullptr;
  other.m_passocHead = nullptr;
  other.m_pplexBlocks = nullptr;
  other.m_nTableSize = 0;
}

map_links* map_core::walk_step(position& pos, quelm::application* app) const {
  if (m_ppassocHash == nullptr) OutputDebugStringA("map::get_next_assoc m_ppassocHash == NULL");
  if (m_ppassocHash == nullptr || pos == nullptr) container_error::invalid_argument(app);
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
