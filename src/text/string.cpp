// The string data block, its sharing and copy-on-write, construction, assignment, appending,
// concatenation, emptying and equality.
#include "text/string.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>

#include "object_model/memory/allocation.h"
#include "object_model/memory/chunk_arena.h"
#include "object_model/memory/plex_heap.h"
#include "text/string_failure.h"

#ifdef SKIPLETS_ASAN_STRINGS
#include <sanitizer/asan_interface.h>
#endif

constinit string_manager default_string_manager{{&default_string_manager, 0, 0, 2, {}}, {}};

// On a line of its own: the other threads' locked operations do not disturb the nil block's.
alignas(64) constinit std::atomic<int64> nil_count::elsewhere{0};

namespace {
// The thread that runs the static initialisation becomes the one writer of the nil block's count
// field; empty strings made and dropped before this point were counted in the other part, so the
// field still holds its first value.
bool mark_nil_field_writer() noexcept {
  string_blocks::t_cache.nil_field = default_string_manager.nil.ref_count.load(std::memory_order_relaxed);
  return true;
}
[[maybe_unused]] const bool nil_field_writer_marked = mark_nil_field_writer();
}  // namespace

namespace {
std::size_t block_bytes(strsize capacity) {
  return sizeof(string_data) + static_cast<std::size_t>(capacity) + 1;
}

// Offset of a text from a block's characters when it lies within [chars, chars + length];
// -1 otherwise. Compared as addresses, so unrelated texts never count as inside.
std::int64_t offset_inside(const char* text, const char* chars, strsize length) {
  const auto t = reinterpret_cast<std::uintptr_t>(text);
  const auto c = reinterpret_cast<std::uintptr_t>(chars);
  if (t < c || t - c > static_cast<std::uintptr_t>(length)) return -1;
  return static_cast<std::int64_t>(t - c);
}

// ---- small blocks (the cache itself is described beside its declaration) ----
constexpr strsize small_class_capacity[string_blocks::class_count] = {15, 31, 63, 127};

// The class of a capacity, -1 above the largest: 0 up to 15, then one class a bit.
inline int small_class_of(strsize capacity) noexcept {
  if (capacity > small_class_capacity[string_blocks::class_count - 1]) return -1;
  return std::bit_width(static_cast<std::uint32_t>(capacity) | 15u) - 4;
}

// The capacity a block of this capacity really has room for.
inline strsize room_of(strsize capacity) noexcept {
  const int k = small_class_of(capacity);
  return k >= 0 ? small_class_capacity[k] : capacity;
}

using string_blocks::next_of;
using string_blocks::t_cache;

// Blocks waiting in the cache are poisoned for the address sanitizer past their link, so a
// use of a freed string is still caught while its block waits there.
inline void poison_cached(string_data* block, int k) noexcept {
#ifdef SKIPLETS_ASAN_STRINGS
  ASAN_POISON_MEMORY_REGION(reinterpret_cast<char*>(block) + sizeof(void*),
                            block_bytes(small_class_capacity[k]) - sizeof(void*));
#else
  (void)block;
  (void)k;
#endif
}

inline void unpoison_cached(string_data* block, int k) noexcept {
#ifdef SKIPLETS_ASAN_STRINGS
  ASAN_UNPOISON_MEMORY_REGION(block, block_bytes(small_class_capacity[k]));
#else
  (void)block;
  (void)k;
#endif
}

// Blocks of the small classes are bare plex elements of their class's size: the length and
// capacity in the string header already tell their size, so they carry no framework block
// header and need no zeroing (every byte of a string block is written before it is read).
// Over the system heap they stay framework blocks, so that the sanitizers watch them.
#if defined(QUELM_SYSTEM_HEAP) && QUELM_SYSTEM_HEAP
constexpr bool bare_small_blocks = false;
#else
constexpr bool bare_small_blocks = true;
#endif

void* new_small_block(int k) noexcept {
  const std::size_t bytes = block_bytes(small_class_capacity[k]);
  if (!bare_small_blocks) return memory_alloc_unaligned(bytes);
  try {
    bool zero = false;
    return plex_heap_array_ensure()->alloc_unzeroed(bytes, zero);
  } catch (...) {
    return nullptr;
  }
}

void free_small_block(void* block, int k) noexcept {
  if (bare_small_blocks)
    plex_heap_free(block, block_bytes(small_class_capacity[k]));
  else
    memory_free(block);
}

void drain_small_blocks() noexcept {
  string_blocks::cache& cache = t_cache;
  cache.state = 2;
  // A spare that a string still holds is that string's to give back, to the heap now.
  if (cache.spare != nullptr && cache.spare_free) free_small_block(cache.spare, 0);
  cache.spare = nullptr;
  cache.spare_free = false;
  for (int k = 0; k < string_blocks::class_count; ++k) {
    cache.room[k] = 0;
    while (string_data* block = cache.head[k]) {
      unpoison_cached(block, k);
      cache.head[k] = next_of(block);
      free_small_block(block, k);
    }
  }
}

struct small_block_drain {
  ~small_block_drain() { drain_small_blocks(); }
};

// Registers the thread's drain at its exit and opens every list; the first block a thread
// gives back calls it.
__attribute__((noinline)) void start_caching() noexcept {
  thread_local small_block_drain drain;
  static_cast<void>(&drain);
  string_blocks::cache& cache = t_cache;
  cache.state = 1;
  for (auto& room : cache.room) room = string_blocks::max_cached;
}

// A block of at least the given capacity's room, uninitialised; null when none is had.
inline void* take_block(strsize capacity) noexcept {
  const int k = small_class_of(capacity);
  if (k < 0) return memory_alloc_unaligned(block_bytes(capacity));
  string_blocks::cache& cache = t_cache;
  if (k == 0 && cache.spare_free) {
    cache.spare_free = false;
    return cache.spare;
  }
  string_data* block = cache.head[k];
  if (block == nullptr) return new_small_block(k);
  unpoison_cached(block, k);
  cache.head[k] = next_of(block);
  ++cache.room[k];
  return block;
}

inline void give_back_block(string_data* block) noexcept {
  if (block->chunk_offset() != 0) [[unlikely]] {
    auto* c = reinterpret_cast<chunk_arena::chunk*>(reinterpret_cast<char*>(block) - block->chunk_offset());
#ifdef SKIPLETS_ASAN_STRINGS
    ASAN_POISON_MEMORY_REGION(block, block_bytes(block->capacity));
#endif
    chunk_arena::release_share(c);
    return;
  }
  const int k = small_class_of(block->capacity);
  string_blocks::cache& cache = t_cache;
  if (k >= 0 && cache.state == 0) start_caching();
  if (block == cache.spare && cache.state == 1) {
    cache.spare_free = true;
    return;
  }
  if (k >= 0 && cache.room[k] != 0) {
    next_of(block) = cache.head[k];
    cache.head[k] = block;
    --cache.room[k];
    poison_cached(block, k);
    return;
  }
  if (k >= 0)
    free_small_block(block, k);
  else
    memory_free(block);
}
#ifdef SKIPLETS_STRING_SHORT_PATHS

// Drops the reference of a block seen shared: straight to the locked decrement, which the
// checks for a sole holder would only come to after two more reads.
inline void drop_shared(string_data* data) noexcept {
  if (nil_count::is_default_nil(data)) {
    nil_count::down();
    return;
  }
  if (data->ref_count.fetch_sub(1, std::memory_order_acq_rel) <= 1 && !data->is_nil()) give_back_block(data);
}
#endif
}  // namespace

// ---- string_data ----

constinit thread_local string_blocks::cache string_blocks::t_cache{};

int32 string_data::holders() const noexcept {
  const int32 field = ref_count.load(std::memory_order_relaxed);
  if (!nil_count::is_default_nil(this)) return field;
  const int64 sum = int64{field} + nil_count::elsewhere.load(std::memory_order_relaxed);
  return static_cast<int32>(std::clamp<int64>(sum, INT32_MIN, INT32_MAX));
}

void string_data::release_slow() noexcept {
  if (nil_count::is_default_nil(this)) {
    nil_count::down();
    return;
  }
  // The only holder: nobody else can take a reference any more, so no locked decrement is needed.
  if (ref_count.load(std::memory_order_acquire) == 1 && !is_nil()) {
    give_back_block(this);
    return;
  }
  const int32 count = ref_count.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count <= 0 && !is_nil()) give_back_block(this);
}

string_data* string_data::clone() {
  if (ref_count.load(std::memory_order_relaxed) >= 0) return add_ref();
  string_data* copy = allocate(manager, length);
  std::memcpy(copy->chars(), chars(), static_cast<std::size_t>(length) + 1);
  copy->length = length;
  return copy;
}

string_data* string_data::allocate(string_manager* manager, strsize capacity) {
  if (capacity < 0 || capacity > string::max_capacity) string_failure::memory();
  void* block = take_block(capacity);
  if (block == nullptr) string_failure::memory();
  string_data* data = string_data::start(block, manager, 0, capacity);
  data->chars()[0] = 0;
  return data;
}

// ---- construction ----

string::string(string_data* data) : m_pch(nullptr) {
  if (data == nullptr) string_failure::invalid_argument("string: null data block");
  m_pch = data->add_ref()->chars();
}

namespace {
// count bytes of text (count > 0) and the terminator.
inline void copy_terminated(char* chars, const char* text, strsize count) {
  const auto n = static_cast<std::size_t>(count);
  if (n <= 16) {
    // A short text in two overlapping word copies rather than a library call.
    string_blocks::small_copy(chars, text, n);
  } else {
    std::memcpy(chars, text, n);
  }
  chars[n] = 0;
}

// The characters of a new block of capacity count holding count bytes of text (count > 0).
inline char* new_text_block(string_manager* manager, const char* text, strsize count) {
  if (count > string::max_capacity) string_failure::memory();
  void* block = take_block(count);
  if (block == nullptr) string_failure::memory();
  string_data* data = string_data::start(block, manager, count, count);
  copy_terminated(data->chars(), text, count);
  return data->chars();
}

inline strsize text_length(const char* text) {
  const std::size_t n = std::strlen(text);
  if (n > static_cast<std::size_t>(string::max_capacity)) string_failure::memory();
  return static_cast<strsize>(n);
}
}  // namespace

string::string(const char* text, strsize count, string_manager* manager) : m_pch(nullptr) {
  if (manager == nullptr) string_failure::invalid_argument("string: null manager");
  if (text == nullptr && count != 0) string_failure::invalid_argument("string: null text");
  if (count < 0) count = text_length(text);
  if (count == 0) {
    m_pch = manager->nil.add_ref()->chars();
    return;
  }
  m_pch = new_text_block(manager, text, count);
}

string::string(const char* text, strsize count) : string(text, count, &default_string_manager) {}

void string::view_too_long() { string_failure::memory(); }

string::string(const char* text, strsize count, chunk_arena& arena) : m_pch(nullptr) {
  if (text == nullptr && count != 0) string_failure::invalid_argument("string: null text");
  if (count < 0) count = text_length(text);
  if (count == 0) {
    m_pch = default_string_manager.nil.add_ref()->chars();
    return;
  }
  if (count > max_capacity) string_failure::memory();
  int32 offset = 0;
  void* block = arena.alloc_text(block_bytes(count), offset);
  if (block == nullptr) {
    m_pch = new_text_block(&default_string_manager, text, count);
    return;
  }
  string_data* data = string_data::start(block, &default_string_manager, count, count);
  data->set_chunk_offset(offset);
  copy_terminated(data->chars(), text, count);
  m_pch = data->chars();
}

namespace {
// The length of a text shorter than 16 bytes, found by reading 16 bytes as two words; -1 for
// a longer text, or when those bytes would cross into the next page, which the text may not
// reach. The bytes past the terminator are read, never used: the address sanitizer, which
// would report them, gets the plain strlen.
inline int short_text_length(const char* text) noexcept {
#ifdef SKIPLETS_ASAN_STRINGS
  (void)text;
  return -1;
#else
  constexpr std::uintptr_t page = 4096;
  if ((reinterpret_cast<std::uintptr_t>(text) & (page - 1)) > page - 16) return -1;
  std::uint64_t low, high;
  std::memcpy(&low, text, 8);
  std::memcpy(&high, text + 8, 8);
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  constexpr std::uint64_t highs = 0x8080808080808080ull;
  // The lowest flagged byte is the first zero byte; flags above it may be false.
  if (const std::uint64_t z = (low - ones) & ~low & highs) return __builtin_ctzll(z) / 8;
  if (const std::uint64_t z = (high - ones) & ~high & highs) return 8 + __builtin_ctzll(z) / 8;
  return -1;
#endif
}
}  // namespace

// The whole construction from a text when the inline path did not take it: a short text whose
// list was empty, a longer text, an empty or null one.
char* string::text_block(const char* text) {
  const int short_length = text != nullptr ? short_text_length(text) : 0;
  if (short_length > 0) {
    // The smallest class holds 16 bytes of characters: the 16 bytes read fit, then the
    // terminator goes where it belongs.
    void* block = take_block(short_length);
    if (block == nullptr) string_failure::memory();
    string_data* data = string_data::start(block, &default_string_manager, short_length, short_length);
    char* chars = data->chars();
    std::memcpy(chars, text, 16);
    chars[short_length] = 0;
    return chars;
  }
  const strsize count = short_length == 0 || text == nullptr || *text == 0 ? 0 : text_length(text);
  return count != 0 ? new_text_block(&default_string_manager, text, count)
                    : default_string_manager.nil.add_ref()->chars();
}

string::string(const char* text, string_manager* manager) : m_pch(nullptr) {
  if (manager == nullptr) string_failure::invalid_argument("string: null manager");
  m_pch = manager->nil.add_ref()->chars();
  if (text != nullptr) assign(text, -1);
}

string::string(char ch, strsize count) : string() {
  if (count <= 0) return;
  char* p = get_buffer(count);
  std::memset(p, static_cast<unsigned char>(ch), static_cast<std::size_t>(count));
  set_length(count);
}

string::string(char ch) : string(ch, 1) {}

string::string(strsize count) : string(' ', count) {}


string::string(const string& other, strsize start) : string(other.mid(start)) {}

void string::construct_at(void* where) noexcept {
  if (where != nullptr) new (where) string();
}

// ---- release and manager ----

void string::release_data() noexcept {
  if (m_pch == nullptr) return;
  get_data()->release();
  m_pch = nullptr;
}

string_manager* string::get_manager() const noexcept {
  string_manager* manager = get_data()->manager;
  return manager != nullptr ? manager : &default_string_manager;
}

string_data* string::nil_of_manager() const noexcept { return get_manager()->nil.add_ref(); }

// ---- assignment ----

string& string::operator=(const string& other) {
  if (m_pch == other.m_pch) return *this;
  string_data* mine = m_pch != nullptr ? get_data() : nullptr;
  string_data* theirs = other.get_data();
  if (mine != nullptr && (mine->is_locked() || mine->manager != theirs->manager)) {
    return assign(other.m_pch, theirs->length);
  }
  string_data* shared = theirs->clone();
  release_data();
  m_pch = shared->chars();
  return *this;
}

string& string::operator=(string&& other) {
  if (this == &other) return *this;
  // A locked block stays with its holder, who may still write through the locked buffer.
  if (m_pch != nullptr && get_data()->is_locked()) return *this = static_cast<const string&>(other);
  release_data();
  m_pch = other.m_pch;
  other.m_pch = nullptr;
  return *this;
}

string& string::operator=(const char* text) {
  if (m_pch == nullptr) m_pch = default_string_manager.nil.add_ref()->chars();  // a moved-from string
  if (text == nullptr) {
    clear();
    return *this;
  }
  return assign(text, -1);
}

string& string::assign(const char* text, strsize count) {
  if (count == 0) {
    clear();
    return *this;
  }
  if (text == nullptr) string_failure::invalid_argument("string::assign: null text");
  if (count < 0) {
    const std::size_t n = std::strlen(text);
    if (n > static_cast<std::size_t>(max_capacity)) string_failure::memory();
    count = static_cast<strsize>(n);
    if (count == 0) {
      clear();
      return *this;
    }
  }
  const std::int64_t offset = offset_inside(text, m_pch, get_length());
  char* p = get_buffer(count);
  // Text from inside the old characters is read at the same place of the (maybe new) block.
  if (offset >= 0) {
    std::memmove(p, p + offset, static_cast<std::size_t>(count));
  } else {
    std::memcpy(p, text, static_cast<std::size_t>(count));
  }
  set_length(count);
  return *this;
}

string& string::assign(const string& other, strsize start, strsize count) {
  return *this = other.mid(start, count);
}

string& string::assign(strsize count, char ch) { return *this = string(ch, count); }

// ---- appending ----

string& string::append_text(const char* text, strsize count) {
  if (count == 0) return *this;
  if (text == nullptr) string_failure::invalid_argument("string::append: null text");
  if (count < 0) string_failure::invalid_argument("string::append: negative count");
  const strsize old_length = std::max(get_length(), 0);
  const strsize new_length = string_failure::checked_length(old_length, count, max_capacity);
#ifdef SKIPLETS_STRING_SHORT_PATHS
  // A short result out of a shared block (the nil block of an empty string too): straight into
  // a block of the smallest class. Every block has at least 16 bytes of characters, so the old
  // text comes in one copy; the appended text is read before the old block is let go, so it may
  // come from that block.
  string_data* data = get_data();
  if (new_length <= string_blocks::smallest_room && data->is_shared()) {
    if (string_data* block = string_blocks::pop_smallest()) {
      string_data* copy = string_data::start(block, data->manager, new_length, new_length);
      char* p = copy->chars();
      std::memcpy(p, m_pch, 16);
      string_blocks::small_copy(p + old_length, text, static_cast<std::size_t>(count));
      p[new_length] = 0;
      m_pch = p;
      drop_shared(data);
      return *this;
    }
  }
#endif
  const std::int64_t offset = offset_inside(text, m_pch, old_length);
  char* p = get_buffer(new_length);
  std::memmove(p + old_length, offset >= 0 ? p + offset : text, static_cast<std::size_t>(count));
  set_length(new_length);
  return *this;
}

string& string::append(const char* text) {
  if (text == nullptr) return *this;
  const std::size_t n = std::strlen(text);
  if (n > static_cast<std::size_t>(max_capacity)) string_failure::memory();
  return append(text, static_cast<strsize>(n));
}

string& string::append(const string& other) {
  // Copy the length first: appending a string to itself reads it before the block grows.
  const strsize n = other.get_length();
  return append(other.m_pch, n);
}

string& string::append_char_growing(char ch) {
#ifdef SKIPLETS_STRING_SHORT_PATHS
  // A shared short text: its private copy of the new length, byte and terminator included, in
  // one step.
  string_data* data = get_data();
  const strsize length = data->length;
  if (length >= 0 && length < string_blocks::smallest_room && data->is_shared()) {
    if (string_data* block = string_blocks::pop_smallest()) {
      string_data* copy = string_data::start(block, data->manager, length + 1, length + 1);
      char* p = copy->chars();
      std::memcpy(p, m_pch, 16);
      p[length] = ch;
      p[length + 1] = 0;
      m_pch = p;
      drop_shared(data);
      return *this;
    }
  }
#endif
  const strsize old_length = std::max(get_length(), 0);
  const strsize new_length = string_failure::checked_length(old_length, 1, max_capacity);
  // A shared block: straight to the private copy of the new length.
  char* p = get_data()->is_shared() ? (fork(new_length), m_pch) : get_buffer(new_length);
  p[old_length] = ch;
  set_length(new_length);
  return *this;
}

// ---- emptying ----

void string::clear() {
  string_data* data = get_data();
  if (data->length == 0) return;
  if (data->is_locked()) {
    data->length = 0;
    m_pch[0] = 0;
    return;
  }
  string_data* nil = nil_of_manager();
  data->release();
  m_pch = nil->chars();
}

// ---- direct writing ----

char* string::get_buffer(strsize n) {
  string_data* data = get_data();
  if (data->ref_count.load(std::memory_order_relaxed) > 1 || data->capacity < n) prepare_write(n);
  return m_pch;
}

void string::set_length(strsize n) noexcept {
  get_data()->length = n;
  m_pch[n] = 0;
}

void string::set_length_plus_one(strsize n) {
  const strsize next = string_failure::checked_length(n, 1, max_capacity);
  get_buffer(next);
  set_length(next);
}

char* string::get_buffer_set_length(strsize n) {
  char* p = get_buffer(n);
  set_length(n);
  return p;
}

void string::release_buffer(strsize n) noexcept {
  if (n < 0) n = static_cast<strsize>(std::strlen(m_pch));
  set_length(n);
}

void string::truncate(strsize n) { get_buffer_set_length(n); }

void string::prepare_write(strsize n) {
  if (n > max_capacity) string_failure::memory();
  string_data* data = get_data();
  n = std::max(n, data->length);
  if (data->ref_count.load(std::memory_order_relaxed) >= 2) {
    fork(n);
    return;
  }
  if (data->capacity >= n) return;
  std::int64_t grown = data->capacity <= 1024 ? std::int64_t{data->capacity} * 2 : std::int64_t{data->capacity} + 1024;
  grown = std::min<std::int64_t>(std::max<std::int64_t>(grown, n), max_capacity);
  const auto capacity = static_cast<strsize>(grown);
  // A small block has the room of its class: growing within it needs no new memory. A block of
  // an arena's chunk has only its own room.
  const bool in_chunk = data->chunk_offset() != 0;
  if (!in_chunk && capacity <= room_of(data->capacity)) {
    data->capacity = capacity;
    return;
  }
  void* block;
  if ((bare_small_blocks && small_class_of(data->capacity) >= 0) || in_chunk) {
    // A bare small block (or one of a chunk) moves to its new block by hand: the header (count
    // and lock kept), the text and its terminator.
    block = take_block(capacity);
    if (block == nullptr) string_failure::memory();
    std::memcpy(block, data, block_bytes(data->length));
    static_cast<string_data*>(block)->set_chunk_offset(0);
    give_back_block(data);
  } else {
    block = memory_realloc(data, block_bytes(room_of(capacity)));
  }
  if (block == nullptr) string_failure::memory();
  data = static_cast<string_data*>(block);
  data->capacity = capacity;
  m_pch = data->chars();
}

void string::fork(strsize n) {
  string_data* old = get_data();
  const strsize length = old->length;
#ifdef SKIPLETS_STRING_SHORT_PATHS
  // A short text to a block of the smallest class in one 16-byte copy: every block, the nil
  // blocks too, has at least 16 bytes of characters, and the terminator comes along.
  if (n <= string_blocks::smallest_room) {
    if (string_data* block = string_blocks::pop_smallest()) {
      string_data* data = string_data::start(block, old->manager, length, n);
      std::memcpy(data->chars(), old->chars(), 16);
      if (old->is_shared())
        drop_shared(old);
      else
        old->release();
      m_pch = data->chars();
      return;
    }
  }
#endif
  string_data* data = string_data::allocate(old->manager, n);
  std::memcpy(data->chars(), old->chars(), static_cast<std::size_t>(std::min(length, n)) + 1);
  data->length = length;
  old->release();
  m_pch = data->chars();
}

bool string::edit_into_small_block(strsize head, const char* text, strsize insert, strsize tail_start) noexcept {
#ifdef SKIPLETS_STRING_SHORT_PATHS
  string_data* old = get_data();
  const strsize tail = old->length - tail_start;
  const strsize length = head + insert + tail;
  string_data* block = string_blocks::pop_smallest();
  if (block == nullptr) return false;
  string_data* data = string_data::start(block, get_manager(), length, length);
  char* p = data->chars();
  string_blocks::small_copy(p, m_pch, static_cast<std::size_t>(head));
  string_blocks::small_copy(p + head, text, static_cast<std::size_t>(insert));
  string_blocks::small_copy(p + head + insert, m_pch + tail_start, static_cast<std::size_t>(tail));
  p[length] = 0;
  m_pch = p;
  if (old->is_shared())
    drop_shared(old);
  else
    old->release();
  return true;
#else
  (void)head, (void)text, (void)insert, (void)tail_start;
  return false;
#endif
}

char* string::lock_buffer() {
  // A shared block (the nil block too) is forked first: a locked block has one holder.
  get_buffer(get_length());
  if (get_data()->is_nil()) fork(0);
  get_data()->ref_count.store(-1, std::memory_order_relaxed);
  return m_pch;
}

void string::unlock_buffer() noexcept {
  string_data* data = get_data();
  if (data->is_locked()) data->ref_count.store(1, std::memory_order_relaxed);
}

// ---- substrings ----

string string::mid(strsize start, strsize count) const {
  const strsize length = get_length();
  if (start < 0) start = 0;
  if (count < 0) count = static_cast<strsize>(std::max<std::int64_t>(std::int64_t{count} + length + 1, 0));
  const std::int64_t end = std::min<std::int64_t>(std::int64_t{start} + count, length);
  if (start >= length || end <= start) return string(get_manager()->nil_block());
  if (start == 0 && end == length) return *this;
  return string(m_pch + start, static_cast<strsize>(end - start), get_manager());
}

string string::left(strsize count) const {
  const strsize length = get_length();
  if (count <= 0) return string(get_manager()->nil_block());
  if (count >= length) return *this;
  return string(m_pch, count, get_manager());
}

string string::right(strsize count) const {
  const strsize length = get_length();
  if (count <= 0) return string(get_manager()->nil_block());
  if (count >= length) return *this;
  return string(m_pch + length - count, count, get_manager());
}

// ---- equality and order ----

bool string::operator==(const string& other) const noexcept {
  const strsize length = get_length();
  return length == other.get_length() && std::memcmp(m_pch, other.m_pch, static_cast<std::size_t>(length)) == 0;
}

bool string::operator==(const char* text) const noexcept {
  if (text == nullptr) return is_empty();
  const std::size_t n = std::strlen(text);
  return static_cast<std::size_t>(get_length()) == n && std::memcmp(m_pch, text, n) == 0;
}

namespace {
std::strong_ordering compare_bytes(const char* a, std::size_t na, const char* b, std::size_t nb) noexcept {
  const int c = std::memcmp(a, b, std::min(na, nb));
  if (c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
  return na <=> nb;
}
}  // namespace

std::strong_ordering string::operator<=>(const string& other) const noexcept {
  return compare_bytes(m_pch, static_cast<std::size_t>(get_length()), other.m_pch,
                       static_cast<std::size_t>(other.get_length()));
}

std::strong_ordering string::operator<=>(const char* text) const noexcept {
  if (text == nullptr) text = "";
  return compare_bytes(m_pch, static_cast<std::size_t>(get_length()), text, std::strlen(text));
}

// ---- concatenation ----

namespace {
string concatenate(string_manager* manager, const char* a, std::size_t na, const char* b, std::size_t nb) {
  if (na > static_cast<std::size_t>(string::max_capacity) || nb > static_cast<std::size_t>(string::max_capacity)) {
    string_failure::memory();
  }
  const strsize length = string_failure::checked_length(static_cast<std::int64_t>(na), static_cast<std::int64_t>(nb),
                                                         string::max_capacity);
  string result(manager->nil_block());
  char* p = result.get_buffer(length);
  if (na != 0) std::memcpy(p, a, na);
  if (nb != 0) std::memcpy(p + na, b, nb);
  result.set_length(length);
  return result;
}
}  // namespace

string operator+(const string& a, const string& b) {
  return concatenate(a.get_manager(), a.c_str(), static_cast<std::size_t>(a.get_length()), b.c_str(),
                     static_cast<std::size_t>(b.get_length()));
}

string operator+(const string& a, const char* b) {
  return concatenate(a.get_manager(), a.c_str(), static_cast<std::size_t>(a.get_length()), b,
                     b != nullptr ? std::strlen(b) : 0);
}

string operator+(const char* a, const string& b) {
  return concatenate(b.get_manager(), a, a != nullptr ? std::strlen(a) : 0, b.c_str(),
                     static_cast<std::size_t>(b.get_length()));
}

string operator+(const string& a, char b) {
  return concatenate(a.get_manager(), a.c_str(), static_cast<std::size_t>(a.get_length()), &b, 1);
}

string operator+(char a, const string& b) {
  return concatenate(b.get_manager(), &a, 1, b.c_str(), static_cast<std::size_t>(b.get_length()));
}
