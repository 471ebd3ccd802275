// Interning of id texts in the process-wide id space, and the text form of ids.
#include "text/id.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

#include "containers/smart_pointer.h"
#include "multithreading/mutex.h"
#include "object_model/memory/allocation.h"

#include "object_model/exception/exception.h"
#include "text/string.h"

namespace {

// Stores one copy of each distinct text, so that ids of equal text carry the same pointer. Ids
// built from text go through get, which creates the process-wide space on first use, to get_id,
// which searches a hash table and adds a copy when the text is new. The list of texts and the hash
// table hold the same pointers. The private steps take no lock themselves and rely on their caller
// holding it. Stored texts live until the space is destroyed, and text ids must not be read after
// that.
std::atomic<id_space*> g_id_space{nullptr};
// Guards the creation and destruction of the space, which its own lock cannot do.
std::mutex g_id_space_creation;

[[noreturn]] void throw_no_memory() {
  throw memory_exception(get_thread_app());
}

// strcmp order: unsigned bytes.
bool before_in_bytes(const char* a, const char* b) noexcept { return std::strcmp(a, b) < 0; }

// FNV-1a over the bytes; the last step folds high bits down, because slot_of uses only the low
// ones.
std::uint64_t text_hash(const char* text, std::size_t length) noexcept {
  std::uint64_t h = 14695981039346656037ull;
  for (std::size_t k = 0; k < length; ++k) h = (h ^ static_cast<unsigned char>(text[k])) * 1099511628211ull;
  return h ^ (h >> 29);
}

char* write_int64(char* out, char* end, int64 value) noexcept {
  return std::to_chars(out, end, value).ptr;
}

}  // namespace

id::id(const char* text) : id() {
  if (text != nullptr) *this = id_space::get().get_id(text);
}

id id::from_text(const char* text) { return id_space::get().get_id(text); }

// The result can be a literal or the stored text instead of the buffer, so callers must use the
// returned pointer. The buffer is filled for the other kinds only.
const char* id::text_form(char (&buffer)[text_form_size]) const noexcept {
  if (is_null()) return "(null)";
  if (m_kind == kind_text) return m_psz != nullptr ? m_psz : "";
  // One byte is held back for the terminator, which to_chars does not write.
  char* end = buffer + text_form_size - 1;
  char* out = buffer;
  if (m_kind == kind_integer) {
    out = write_int64(out, end, m_i);
  } else {
    static constexpr char type_prefix[] = "(type:";
    static constexpr char body_prefix[] = ",body:";
    std::memcpy(out, type_prefix, sizeof type_prefix - 1);
    out += sizeof type_prefix - 1;
    out = write_int64(out, end, m_kind);
    std::memcpy(out, body_prefix, sizeof body_prefix - 1);
    out += sizeof body_prefix - 1;
    out = write_int64(out, end, m_i);
    *out++ = ')';
  }
  *out = '\0';
  return buffer;
}

id::id(const string& text) : id() { *this = id_space::get().get_id(text.c_str()); }

string id::to_string() const {
  char buffer[text_form_size];
  return string(text_form(buffer));
}

string operator+(const id& a, const char* b) {
  string result = a.to_string();
  result += b;
  return result;
}

string operator+(const char* a, const id& b) {
  string result(a);
  result += b.to_string();
  return result;
}

id_space::id_space() : m_lock(nullptr), m_texts(nullptr), m_count(0), m_capacity(0) {
  try {
    m_lock = new critical_section;
  } catch (const std::bad_alloc&) {
    throw_no_memory();
  }
}

id_space::~id_space() {
  {
    // The inner block releases the lock before the lock itself is deleted.
    single_lock hold(m_lock);
    for (int i = 0; i < m_count; ++i) memory_free(const_cast<char*>(m_texts[i]));
    memory_free(m_texts);
    memory_free(m_slots);
    m_texts = nullptr;
    m_slots = nullptr;
    m_count = 0;
    m_capacity = 0;
    m_sorted = 0;
    m_slot_count = 0;
  }
  delete_and_null(m_lock);
}

// Gives the slot holding the text, or the empty one where it belongs. The slot count must be a
// power of two for the mask, and at least one slot must be empty or the probe for a new text would
// not end.
std::size_t id_space::slot_of(const char* text, std::size_t length) const noexcept {
  const std::size_t mask = m_slot_count - 1;
  std::size_t i = static_cast<std::size_t>(text_hash(text, length)) & mask;
  while (m_slots[i] != nullptr && std::strcmp(m_slots[i], text) != 0) i = (i + 1) & mask;
  return i;
}

void id_space::reserve_one() {
  if (m_count == m_capacity) {
    const int grown = m_capacity < 64 ? 64 : m_capacity * 2;
    void* table = memory_realloc(m_texts, static_cast<std::size_t>(grown) * sizeof(const char*));
    if (table == nullptr) throw_no_memory();
    m_texts = static_cast<const char**>(table);
    m_capacity = grown;
  }
  // At most half the slots are used: the 64th text still fits in 128 slots, the 65th makes 130 >
  // 128 and doubles them.
  if (static_cast<std::size_t>(m_count + 1) * 2 > m_slot_count) {
    const std::size_t grown = m_slot_count < 128 ? 128 : m_slot_count * 2;
    void* block = memory_alloc(grown * sizeof(const char*));
    if (block == nullptr) throw_no_memory();
    std::memset(block, 0, grown * sizeof(const char*));
    memory_free(m_slots);
    m_slots = static_cast<const char**>(block);
    m_slot_count = grown;
    // A new slot count changes the mask, so each text is placed again from the list.
    for (int k = 0; k < m_count; ++k) m_slots[slot_of(m_texts[k], std::strlen(m_texts[k]))] = m_texts[k];
  }
}

id id_space::get_id(const char* text) {
  single_lock hold(m_lock);
  const std::size_t length = std::strlen(text);
  if (m_slot_count != 0) {
    if (const char* found = m_slots[slot_of(text, length)])
      return id::from_words(id::kind_text, reinterpret_cast<int64>(found));
  }
  // Both tables get their room before the copy is made, so a failure here leaves the known ids as
  // they were.
  reserve_one();
  char* stored = static_cast<char*>(memory_alloc_unaligned(length + 1));
  if (stored == nullptr) throw_no_memory();
  std::memcpy(stored, text, length + 1);
  // The slot is looked up afresh, since reserve_one may have replaced the table.
  m_slots[slot_of(stored, length)] = stored;
  m_texts[m_count++] = stored;
  return id::from_words(id::kind_text, reinterpret_cast<int64>(stored));
}

void id_space::sort_texts() const {
  if (m_sorted == m_count) return;
  // The first m_sorted texts are already in order, so only the newer tail is sorted and then
  // merged in. Moving entries does not disturb lookups, because the slots hold text pointers and
  // not indexes.
  std::sort(m_texts + m_sorted, m_texts + m_count, before_in_bytes);
  std::inplace_merge(m_texts, m_texts + m_sorted, m_texts + m_count, before_in_bytes);
  m_sorted = m_count;
}

int id_space::count() const {
  single_lock hold(m_lock);
  return m_count;
}

// An index holds only until another text is added: with "b" and "c", index 0 is "b", and once "a"
// is interned it is "a".
const char* id_space::text_at(int index) const {
  single_lock hold(m_lock);
  if (index < 0 || index >= m_count) return nullptr;
  sort_texts();
  return m_texts[index];
}

id_space& id_space::get() {
  // The acquire load pairs with the release store in create_global, so a thread that sees the
  // pointer also sees the finished space.
  id_space* space = g_id_space.load(std::memory_order_acquire);
  if (space != nullptr) return *space;
  create_global();
  return *g_id_space.load(std::memory_order_acquire);
}

void id_space::create_global() {
  std::lock_guard guard(g_id_space_creation);
  // Two threads may both have found null in get; the second to take the mutex finds the space here
  // and makes no other.
  if (g_id_space.load(std::memory_order_acquire) == nullptr) {
    g_id_space.store(new id_space, std::memory_order_release);
  }
}

void id_space::destroy_global() noexcept {
  std::lock_guard guard(g_id_space_creation);
  // The pointer is cleared before the space is deleted; a repeated call deletes null, which does
  // nothing.
  delete g_id_space.exchange(nullptr, std::memory_order_acq_rel);
}
