// The framework's UTF-8 text value: one pointer to characters kept in a reference-counted,
// copy-on-write data block; empty strings share their manager's nil block.
#pragma once

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

#include "object_model/types.h"

// The address sanitizer watches every byte of a block, the spare bytes of a short text's
// block and the blocks waiting in the per-thread cache too: under it the short paths below
// give way to the plain ones, which tell it what they do.
#if defined(__SANITIZE_ADDRESS__)
#define SKIPLETS_ASAN_STRINGS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SKIPLETS_ASAN_STRINGS 1
#endif
#endif
#if !defined(SKIPLETS_ASAN_STRINGS) && defined(__SSE2__)
#define SKIPLETS_STRING_SHORT_PATHS 1
#include <emmintrin.h>
#endif

struct string_manager;
class chunk_arena;

// Header in front of a string's characters. Widened for 64-bit: the manager is a pointer and
// the header is padded to 32 bytes so that characters keep the block's 16-byte alignment.
struct string_data {
  string_manager* manager;      // the manager that made the block (the address of its nil block)
  strsize length;               // bytes of text, terminator not counted
  strsize capacity;             // text bytes the block holds, terminator not counted
  std::atomic<int32> ref_count;  // holders; negative marks a locked block
  // The first word: 0 for a block of its own; for a block cut from an arena's chunk (the texts
  // of a document read from text), the distance back to the chunk, which the block's release
  // gives its share.
  int32 reserved[3];

  int32 chunk_offset() const noexcept { return reserved[0]; }
  void set_chunk_offset(int32 offset) noexcept { reserved[0] = offset; }

  char* chars() noexcept { return reinterpret_cast<char*>(this + 1); }
  const char* chars() const noexcept { return reinterpret_cast<const char*>(this + 1); }
  static string_data* from_chars(const char* chars) noexcept {
    return reinterpret_cast<string_data*>(const_cast<char*>(chars)) - 1;
  }

  bool is_shared() const noexcept { return ref_count.load(std::memory_order_relaxed) > 1; }
  bool is_locked() const noexcept { return ref_count.load(std::memory_order_relaxed) < 0; }
  bool is_nil() const noexcept;

  // One more holder (for the default nil block, see nil_count below).
  inline string_data* add_ref() noexcept;
  // The number of holders: the count field, or for the default nil block the sum of its two parts.
  int32 holders() const noexcept;
  // Drops one reference; frees the block when none is left (never a nil block).
  inline void release() noexcept;
  void release_slow() noexcept;
  // A reference for a new holder: the same block, or a private copy of a locked one.
  string_data* clone();
  inline string_data* share();
  // A new block with length 0, the given capacity and count 1; memory_exception when none.
  static string_data* allocate(string_manager* manager, strsize capacity);
  // Writes the header of a block with count 1 into raw memory. Field by field, from general
  // registers: the release that soon reads them back then takes each from its own store.
  static string_data* start(void* block, string_manager* manager, strsize length, strsize capacity) noexcept {
    auto* data = static_cast<string_data*>(block);
    data->manager = manager;
    data->length = length;
    // Kept from being joined with the length into one vector store, which a narrower read
    // cannot take its bytes from.
    asm("" : "+r"(capacity));
    data->capacity = capacity;
    new (&data->ref_count) std::atomic<int32>(1);
    data->reserved[0] = 0;
    return data;
  }
};
static_assert(sizeof(string_data) == 32, "string header is 32 bytes on 64-bit");
static_assert(alignof(string_data) == 8);

// A string manager is known by its nil block, which is its first member: the manager field of
// every block it made holds the nil block's address.
struct string_manager {
  string_data nil;
  char nil_text[16];

  string_data* nil_block() noexcept { return &nil; }
};
static_assert(offsetof(string_manager, nil) == 0);

// The process's one string manager; its nil block exists before any code runs.
extern constinit string_manager default_string_manager;

inline bool string_data::is_nil() const noexcept {
  return static_cast<const void*>(manager) == static_cast<const void*>(this);
}

// ---- the per-thread cache of small blocks ----
//
// Blocks of short texts are kept by size class: every block whose capacity is at most a
// class's bound is as large as that bound's block, whatever capacity it records. A freed small
// block goes to a per-thread list of its class and the next small block of that class comes
// from there, so making and dropping short strings costs no heap call. The smallest class,
// which holds every text of up to 15 bytes, is reached inline.
namespace string_blocks {
inline constexpr int class_count = 4;
inline constexpr strsize smallest_room = 15;
inline constexpr int max_cached = 64;

struct cache {
  // One block of the smallest class kept apart from its list: a string made and dropped over
  // and over takes and returns it with no list to walk. The block stays the thread's spare
  // while strings use it, and spare_free tells when it is back: a short string made and dropped
  // in a loop then reads the same address each time rather than the one the last drop stored,
  // which would chain each turn to the one before. Dropped on another thread, it goes to that
  // thread's lists as any block does, and comes back to the spare place when this thread drops
  // it again.
  string_data* spare;
  bool spare_free;
  string_data* head[class_count];
  // Blocks each list may still take: 0 before the thread's first cached block and after the
  // thread's drain at its exit, when blocks go straight back to the heap.
  std::uint8_t room[class_count];
  // 0: nothing cached yet on this thread; 1: caching, drained at thread exit; 2: drained.
  std::uint8_t state;
  // On the one thread that moves the default nil block's count field (see nil_count), the field's
  // value: as its only writer that thread knows it without reading the field back. 0 on every
  // other thread (the field itself never goes below 2).
  int32 nil_field;
};
// Plain data with constant initialisation: reached without a guard.
extern constinit thread_local cache t_cache;

// A cached block's first word links it to the next.
inline string_data*& next_of(string_data* block) noexcept { return *reinterpret_cast<string_data**>(block); }

// Up to 16 bytes, without a library call: every byte read before any is written; for a length
// the compiler knows, one or two moves.
inline void small_copy(char* to, const char* from, std::size_t n) noexcept {
  if (n >= 8) {
    std::uint64_t a, b;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + n - 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + n - 8, &b, 8);
  } else if (n >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + n - 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + n - 4, &b, 4);
  } else if (n > 0) {
    const char first = from[0], middle = from[n / 2], last = from[n - 1];
    to[0] = first;
    to[n / 2] = middle;
    to[n - 1] = last;
  }
}

#ifdef SKIPLETS_STRING_SHORT_PATHS
// A block of the smallest class from the cache, uninitialised: the spare when it is back, else
// the list's first; null when the list is empty.
inline string_data* pop_smallest() noexcept {
  cache& c = t_cache;
  if (c.spare_free) {
    c.spare_free = false;
    return c.spare;
  }
  string_data* block = c.head[0];
  if (block != nullptr) {
    c.head[0] = next_of(block);
    ++c.room[0];
  }
  return block;
}

// Keeps a block of the smallest class: in the spare place when it is the spare block itself, or
// the first such block while the thread has no spare, else on the class's list while it has
// room; false otherwise or when the thread is not caching.
inline bool push_smallest(string_data* block) noexcept {
  cache& c = t_cache;
  if (c.state != 1) return false;
  if (block != c.spare) {
    if (c.spare != nullptr) {
      if (c.room[0] == 0) return false;
      next_of(block) = c.head[0];
      c.head[0] = block;
      --c.room[0];
      return true;
    }
    c.spare = block;
  }
  c.spare_free = true;
  return true;
}

// The first 16 bytes at text and the length of the text when it is shorter than 16 bytes
// (the index of the first zero byte); -1 for a longer text, or when those bytes would cross
// into the next page, which the text may not reach. The bytes past the terminator are read,
// never used.
inline int short_text(const char* text, __m128i& bytes) noexcept {
  constexpr std::uintptr_t page = 4096;
  if ((reinterpret_cast<std::uintptr_t>(text) & (page - 1)) > page - 16) return -1;
  // The compiler is not to reason about the object behind the text: the read may pass its end.
  asm("" : "+r"(text));
  bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  const auto zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
  return zeros != 0 ? __builtin_ctz(zeros) : -1;
}
#endif
}  // namespace string_blocks

// ---- the count of the default nil block ----
//
// Every empty string of the default manager holds its nil block, on every thread, so a locked
// operation on that one count for each empty string made and dropped would cost more than the
// rest of making a short string. The count is kept in two parts, and is their sum:
// - the block's own count field, which one thread alone ever writes: the thread that ran the
//   module's static initialisation (the process's first thread), which keeps the field's value in
//   its cache's nil_field. Having no other writer, it moves the field with an atomic store of the
//   value it keeps, no locked operation;
// - elsewhere, an atomic counter that every other thread moves with locked operations.
// The field stays between 2 and field_ceiling: a change that would take it out of that range goes
// to the other part instead. So the field always reads as shared (2 or more), never as locked, and
// every change moves exactly one part by exactly one: the sum is exact for any reader that
// synchronises with the changes it should see (holders() reads it from any thread).
namespace nil_count {
inline constexpr int32 field_floor = 2;
inline constexpr int32 field_ceiling = 0x40000000;
extern constinit std::atomic<int64> elsewhere;

inline bool is_default_nil(const string_data* data) noexcept { return data == &default_string_manager.nil; }

// One compare each tells the writing thread with room to move from every other case (a kept value
// of 0 falls outside both ranges).
inline void up() noexcept {
  string_blocks::cache& c = string_blocks::t_cache;
  if (static_cast<std::uint32_t>(c.nil_field - field_floor) < field_ceiling - field_floor) [[likely]] {
    // The kept value stored after the field: the compiler may then carry it on to the next change
    // without reading it back.
    const int32 count = c.nil_field + 1;
    default_string_manager.nil.ref_count.store(count, std::memory_order_relaxed);
    c.nil_field = count;
    return;
  }
  elsewhere.fetch_add(1, std::memory_order_relaxed);
}

inline void down() noexcept {
  string_blocks::cache& c = string_blocks::t_cache;
  if (static_cast<std::uint32_t>(c.nil_field - (field_floor + 1)) < field_ceiling - field_floor) [[likely]] {
    const int32 count = c.nil_field - 1;
    default_string_manager.nil.ref_count.store(count, std::memory_order_relaxed);
    c.nil_field = count;
    return;
  }
  elsewhere.fetch_sub(1, std::memory_order_relaxed);
}
}  // namespace nil_count

inline string_data* string_data::add_ref() noexcept {
  if (nil_count::is_default_nil(this))
    nil_count::up();
  else
    ref_count.fetch_add(1, std::memory_order_relaxed);
  return this;
}

inline string_data* string_data::share() {
  if (ref_count.load(std::memory_order_relaxed) >= 0) return add_ref();
  return clone();
}

inline void string_data::release() noexcept {
#ifdef SKIPLETS_STRING_SHORT_PATHS
  // The thread's spare block, held by this string alone, goes back to its place: known by its
  // address, it needs no look at its header but the count.
  string_blocks::cache& c = string_blocks::t_cache;
  if (this == c.spare && ref_count.load(std::memory_order_acquire) == 1) {
    c.spare_free = true;
    return;
  }
#endif
  // A nil block is never freed: its count only goes down.
  if (nil_count::is_default_nil(this)) {
    nil_count::down();
    return;
  }
  if (is_nil()) {
    ref_count.fetch_sub(1, std::memory_order_relaxed);
    return;
  }
#ifdef SKIPLETS_STRING_SHORT_PATHS
  // The only holder of a small block: nobody else can take a reference any more, so the block
  // goes back to this thread's list with no locked operation.
  if (ref_count.load(std::memory_order_acquire) == 1 && capacity <= string_blocks::smallest_room && reserved[0] == 0 &&
      !is_nil() && string_blocks::push_smallest(this)) {
    return;
  }
#endif
  release_slow();
}

class string {
 public:
  // Largest text a block may hold; longer requests throw memory_exception.
  static constexpr strsize max_capacity = 0x7FFFFF00;

  string() noexcept : m_pch(default_string_manager.nil.chars()) { nil_count::up(); }
  explicit string(string_data* data);
  string(const char* text, strsize count, string_manager* manager);
  string(const char* text, strsize count);
  // The text in a block cut from the arena (a block of its own when the arena gives none).
  string(const char* text, strsize count, chunk_arena& arena);
  inline string(const char* text);  // NOLINT: text converts implicitly, as everywhere in the framework
  // The viewed bytes, NUL bytes too; a view longer than max_capacity throws memory_exception.
  // A std::string converts through its view: string(text) where text is one.
  string(std::string_view text) : string(text.data(), view_length(text.size())) {}  // NOLINT: as the C text
  string(const char* text, string_manager* manager);
  string(char ch, strsize count);
  explicit string(char ch);
  explicit string(strsize count);  // count spaces
  string(const string& other, strsize start);
  // Shares the other's block; a locked one is copied.
  string(const string& other) : m_pch(other.get_data()->share()->chars()) {}
  string(string&& other) noexcept : m_pch(other.m_pch) { other.m_pch = nullptr; }
  // A string that holds no block, as a moved-from one does: it may only be assigned to, swapped,
  // moved or destroyed. Holders that keep a text only now and then start from it, so that making
  // and dropping them touches no shared count.
  struct no_block_t {
    explicit no_block_t() = default;
  };
  static constexpr no_block_t no_block{};
  explicit constexpr string(no_block_t) noexcept : m_pch(nullptr) {}
  bool has_block() const noexcept { return m_pch != nullptr; }
  // Two texts change places; no count is touched.
  void swap(string& other) noexcept {
    char* held = m_pch;
    m_pch = other.m_pch;
    other.m_pch = held;
  }
  friend void swap(string& a, string& b) noexcept { a.swap(b); }
  ~string() {
    if (m_pch != nullptr) get_data()->release();
  }

  // Construction in place at an address; a null address does nothing.
  static void construct_at(void* where) noexcept;

  string& operator=(const string& other);
  string& operator=(string&& other);
  string& operator=(const char* text);
  // Decimal texts of numbers.
  string& operator=(int32 value);
  string& operator=(uint32 value);
  string& operator=(int64 value);
  string& assign(const char* text, strsize count);
  string& assign(const string& other, strsize start, strsize count);
  string& assign(strsize count, char ch);

  inline string& append(const char* text, strsize count);
  string& append(const char* text);
  string& append(const string& other);
  string& append_char(char ch) {
    // A private block with room: the byte and the terminator, nothing else.
    string_data* data = get_data();
    if (data->length < data->capacity && data->ref_count.load(std::memory_order_relaxed) == 1) {
      m_pch[data->length] = ch;
      m_pch[++data->length] = 0;
      return *this;
    }
    return append_char_growing(ch);
  }
  string& operator+=(char ch) { return append_char(ch); }
  string& operator+=(const char* text) { return append(text); }
  string& operator+=(const string& other) { return append(other); }

  void clear();
  void release_data() noexcept;

  // Direct writing: make the block writable for n bytes, write, then set the length.
  char* get_buffer(strsize n);
  void set_length(strsize n) noexcept;
  void set_length_plus_one(strsize n);
  char* get_buffer_set_length(strsize n);
  void release_buffer(strsize n = -1) noexcept;
  void prepare_write(strsize n);
  void fork(strsize n);
  void truncate(strsize n);

  // Locking keeps the block private to this string: copies get their own block and
  // clearing keeps it. Unlocking makes it shareable again.
  char* lock_buffer();
  void unlock_buffer() noexcept;

  string_data* get_data() const noexcept { return string_data::from_chars(m_pch); }
  void attach_data(string_data* data) noexcept { m_pch = data->chars(); }
  string_manager* get_manager() const noexcept;
  strsize get_length() const noexcept { return get_data()->length; }
  strsize get_capacity() const noexcept { return get_data()->capacity; }
  int32 get_ref_count() const noexcept { return get_data()->holders(); }
  bool has_char() const noexcept { return m_pch != nullptr && *m_pch != 0; }
  bool is_empty() const noexcept { return *m_pch == 0; }

  const char* c_str() const noexcept { return m_pch; }
  operator const char*() const noexcept { return m_pch; }  // NOLINT: the framework passes strings as C text
  // The text's bytes, NUL bytes too, valid while the string holds its block unchanged.
  std::string_view view() const noexcept { return {m_pch, static_cast<std::size_t>(get_length())}; }
  char operator[](strsize index) const noexcept { return m_pch[index]; }
  const char* begin() const noexcept { return m_pch; }
  const char* end() const noexcept { return m_pch + get_length(); }

  bool operator==(const string& other) const noexcept;
  bool operator==(const char* text) const noexcept;
  std::strong_ordering operator<=>(const string& other) const noexcept;
  std::strong_ordering operator<=>(const char* text) const noexcept;

  // ---- substrings (new strings; a whole-string result shares the block) ----
  string mid(strsize start, strsize count) const;
  string mid(strsize start) const { return mid(start, -1); }
  string substr(strsize start, strsize count) const { return mid(start, count); }
  string substr(strsize start) const { return mid(start, -1); }
  string left(strsize count) const;
  string right(strsize count) const;
  // From character index start; a negative start counts characters from the end.
  string utf8_mid(strsize start) const;
  string span_excluding(const char* set) const;
  string span_including(const char* set) const;
  // The next token after position; the position moves past its delimiter, -1 at the end.
  string tokenize(const char* set, strsize& position) const;

  // ---- searches: byte indexes, -1 when there is none ----
  strsize find(char ch, strsize start = 0) const noexcept;
  // Tries at most count + 1 start positions (count < 0: to the end); *end gets the pointer
  // just past the match.
  strsize find(const char* needle, strsize start = 0, strsize count = -1, const char** end = nullptr) const noexcept;
  strsize find_ci(const char* needle, strsize start = 0, strsize count = -1, const char** end = nullptr) const noexcept;
  strsize find_ci(char ch, strsize start, strsize count = -1) const noexcept;
  strsize rfind(char ch, strsize start = -1) const noexcept;
  strsize rfind(const char* needle, strsize start = -1) const noexcept;
  strsize find_last_dot() const noexcept;
  strsize find_first_of(const char* set, strsize start = 0, strsize set_count = -1) const;
  strsize find_first_of(const string& set, strsize start = 0) const;
  strsize find_first_not_of(char ch, strsize start) const noexcept;
  strsize find_first_not_of(const char* set, strsize start, strsize set_count) const;
  strsize find_first_not_of(const char* set, strsize start = 0) const;
  strsize find_first_not_of(const string& set, strsize start = 0) const;
  strsize find_last_of(const char* set, strsize start, strsize set_count) const;
  strsize find_last_of(const char* set, strsize start = -1) const;
  strsize find_last_of(const string& set, strsize start = -1) const;
  strsize find_last_not_of(char ch, strsize start) const noexcept;
  strsize find_last_not_of(const char* set, strsize start, strsize set_count) const;
  strsize find_last_not_of(const char* set, strsize start = -1) const;
  strsize find_last_not_of(const string& set, strsize start = -1) const;
  // Tab, line feed, carriage return or space.
  strsize find_whitespace(strsize start = 0) const;
  strsize find_whitespace_or_end(strsize start = 0) const;
  // Whole UTF-8 characters compared exactly, or after Unicode lower-casing; count < 0: to the end.
  strsize find_unicode(const char* needle, strsize start = 0, strsize count = -1, const char** end = nullptr) const;
  strsize find_unicode_ci(const char* needle, strsize start = 0, strsize count = -1, const char** end = nullptr) const;
  // The index just past the first match, or -1.
  strsize find_end(const char* needle, strsize start = 0, strsize count = -1) const noexcept;
  strsize find_ci_end(const char* needle, strsize start = 0, strsize count = -1) const noexcept;
  strsize find_unicode_end(const char* needle, strsize start = 0, strsize count = -1) const;
  strsize find_unicode_ci_end(const char* needle, strsize start = 0, strsize count = -1) const;

  bool contains(char ch) const noexcept { return find(ch, 0) >= 0; }
  bool contains(const string& needle, strsize start = 0, strsize count = -1) const noexcept;
  bool contains(const char* needle, strsize start = 0, strsize count = -1) const noexcept;
  bool contains_ci(char ch, strsize start = 0, strsize count = -1) const noexcept;
  bool contains_ci(const string& needle) const noexcept;
  bool contains_ci(const char* needle, strsize start = 0, strsize count = -1) const noexcept;
  bool contains_unicode(char ch, strsize start = 0, strsize count = -1) const;
  bool contains_unicode(char16_t ch, strsize start = 0, strsize count = -1) const;
  bool contains_unicode_ci(const string& needle, strsize start = 0, strsize count = -1) const;
  bool contains_unicode_ci(const char* needle, strsize start = 0, strsize count = -1) const;
  bool contains_unicode_ci(char ch, strsize start = 0, strsize count = -1) const;
  bool contains_unicode_ci(char16_t ch, strsize start = 0, strsize count = -1) const;
  bool is_matter_path() const noexcept;
  // Number of UTF-8 characters.
  strsize utf8_length() const noexcept;

  // ---- comparisons: negative, 0 or positive ----
  int compare(const char* text) const noexcept;      // unsigned bytes up to the first NUL
  int compare_ci(const char* text) const noexcept;   // ASCII folding, signed bytes
  int compare_ci_crt(const char* text) const noexcept;  // the run-time library's _stricmp
  int compare(strsize start, strsize count, const char* text) const;
  int compare_ci_crt(strsize start, strsize count, const char* text) const;
  int compare(strsize start1, strsize count1, const char* text, strsize start2, strsize count2) const;
  int compare_ci(strsize start1, strsize count1, const char* text, strsize start2, strsize count2) const;
  int compare_ci_crt(strsize start1, strsize count1, const char* text, strsize start2, strsize count2) const;
  bool begins(const char* prefix) const noexcept;
  bool begins_ci(const char* prefix) const noexcept;
  bool ends_with(const char* suffix) const noexcept;
  bool ends_with_ci(const char* suffix) const noexcept;
  bool remove_prefix(const string& prefix);
  bool remove_prefix_ci(const char* prefix);
  bool remove_suffix_ci(const char* suffix);

  // ---- trimming (in place unless named "trimmed") ----
  string& trim_left();   // Unicode white space, whole characters
  string& trim_right();
  string& trim();
  string& trim_left(const char* set);
  string& trim_right(const char* set);
  string& trim(const char* set);
  string& trim_left(char ch);
  string& trim_right(char ch);
  string& trim(char ch);
  string trimmed() const;
  string trimmed(const char* set) const;
  string trimmed(char ch) const;
  string trimmed_left() const;
  string trimmed_left(const char* set) const;
  string trimmed_left(char ch) const;
  string trimmed_right() const;
  string trimmed_right(const char* set) const;
  string trimmed_right(char ch) const;
  bool trim_report();
  bool strip_leading(const char* set);
  bool strip_leading_ci(const char* set);

  // ---- case and order ----
  string& make_upper();  // the run-time library's ASCII case mapping
  string& make_lower();
  string uppered() const;
  string lowered() const;
  string& make_upper_unicode();
  string& make_lower_unicode();
  string& make_reverse();  // reverses whole UTF-8 characters
  string reversed() const;

  // ---- insertion, removal, replacement ----
  strsize insert(strsize index, const char* text);
  strsize insert(strsize index, char ch);
  strsize erase(strsize index, strsize count = 1);
  strsize remove(strsize index, strsize count);
  inline string& replace_range(strsize start, strsize end, const char* text, strsize count);
  string& replace_range(strsize start, strsize end, const char* text);
  // Every non-overlapping occurrence of old_text from start on; returns the number replaced.
  strsize replace(const char* old_text, const char* new_text, strsize start = 0);
  strsize remove_line_feeds();
  strsize blank_char(char ch);
  string& append_repeat(int32 count, char ch);
  string& append_repeat(uint64 count, char ch);
  string& append_repeat(int32 count, char16_t unit);
  string& append_repeat(uint64 count, char16_t unit);
  string& fill(char ch);

  // ---- quotes and tabs ----
  bool unquote(char quote);
  bool unquote();
  bool unquote_and_trim();
  // Tabs to spaces up to the next stop of tab_width columns, counting from column; each of the
  // position_count positions that lies after a tab moves up by that tab's extra spaces.
  void expand_tabs(int32 tab_width, int32 column = 0, strsize* positions = nullptr, int32 position_count = 0);

  // ---- UTF-16 ----
  explicit string(const char16_t* text);
  string& assign_unicode(const void* units, strsize count);

  int64 to_int64() const noexcept;

 private:
  // The characters of a new block holding the text, or of the default nil block.
  static char* text_block(const char* text);
  // The length of a viewed text as a count; memory_exception beyond max_capacity.
  static strsize view_length(std::size_t size) {
    if (size > static_cast<std::size_t>(max_capacity)) view_too_long();
    return static_cast<strsize>(size);
  }
  [[noreturn]] static void view_too_long();
  string& append_char_growing(char ch);
  // An empty string of the same manager as this one.
  string_data* nil_of_manager() const noexcept;
  // The general append, after the inline look for an empty string taking a short text.
  string& append_text(const char* text, strsize count);
  // The general replace_range, after the inline look for a short range overwritten in place.
  string& replace_range_text(strsize start, strsize end, const char* text, strsize count);
#ifdef SKIPLETS_STRING_SHORT_PATHS
  inline bool append_short_to_nil(const char* text, strsize count) noexcept;
#endif
  // A result of at most 15 bytes made of the first head bytes, insert bytes of text and the
  // bytes from tail_start on, in a block of the smallest class; false when none is at hand.
  bool edit_into_small_block(strsize head, const char* text, strsize insert, strsize tail_start) noexcept;

  char* m_pch;
};
static_assert(sizeof(string) == sizeof(char*), "a string is one pointer");

// Straight to a block of the text's length: the nil block's count would only go up and down.
inline string::string(const char* text) {
#ifdef SKIPLETS_STRING_SHORT_PATHS
  if (text != nullptr) {
    __m128i bytes;
    const int length = string_blocks::short_text(text, bytes);
    if (length > 0) {
      if (string_data* block = string_blocks::pop_smallest()) {
        // The block has room for 16 bytes of characters: the bytes read fit, and the first zero
        // among them is the terminator.
        string_data* data = string_data::start(block, &default_string_manager, length, length);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(data->chars()), bytes);
        m_pch = data->chars();
        return;
      }
    }
  }
#endif
  m_pch = text_block(text);
}

#ifdef SKIPLETS_STRING_SHORT_PATHS
// An empty string of the default manager given 1 to 15 bytes (not its own nil block's): their
// block of the smallest class; false when the thread's cache has no block at hand.
inline bool string::append_short_to_nil(const char* text, strsize count) noexcept {
  // The nil block let go first, while the count kept from the string's making may still be at
  // hand; taken back in the rare case that the cache has no block.
  nil_count::down();
  string_data* block = string_blocks::pop_smallest();
  if (block == nullptr) [[unlikely]] {
    nil_count::up();
    return false;
  }
  string_data* data = string_data::start(block, &default_string_manager, count, count);
  char* chars = data->chars();
  string_blocks::small_copy(chars, text, static_cast<std::size_t>(count));
  chars[count] = 0;
  m_pch = chars;
  return true;
}
#endif

inline string& string::append(const char* text, strsize count) {
#ifdef SKIPLETS_STRING_SHORT_PATHS
  if (m_pch == default_string_manager.nil.chars() && static_cast<std::uint32_t>(count) - 1 < string_blocks::smallest_room &&
      text != nullptr && append_short_to_nil(text, count))
    return *this;
#endif
  return append_text(text, count);
}

inline string& string::replace_range(strsize start, strsize end, const char* text, strsize count) {
#ifdef SKIPLETS_STRING_SHORT_PATHS
  // 1 to 16 bytes overwritten by as many, within the text of a block this string holds alone,
  // from a text outside the block: where they stand, length and terminator untouched.
  string_data* data = get_data();
  const auto from_block = reinterpret_cast<std::uintptr_t>(text) - reinterpret_cast<std::uintptr_t>(m_pch);
  if (start >= 0 && std::int64_t{end} - start == count && static_cast<std::uint32_t>(count) - 1 < 16 &&
      end <= data->length && data->ref_count.load(std::memory_order_relaxed) == 1 && text != nullptr &&
      from_block > static_cast<std::uintptr_t>(data->capacity)) {
    string_blocks::small_copy(m_pch + start, text, static_cast<std::size_t>(count));
    return *this;
  }
#endif
  return replace_range_text(start, end, text, count);
}

string operator+(const string& a, const string& b);
string operator+(const string& a, const char* b);
string operator+(const char* a, const string& b);
string operator+(const string& a, char b);
string operator+(char a, const string& b);
