// Growable byte buffers over framework blocks.
#include "object_model/memory/memory.h"

#include "multithreading/mutex.h"
#include "object_model/exception/exception.h"
#include "object_model/library.h"
#include "object_model/memory/allocation.h"
#include "platform/com/com_stream.h"
#include "platform/kernel/kernel.h"
#include "text/parse/number_parse.h"
#include "text/parse/number_text.h"
#include "text/string.h"
#include "text/unicode/utf8.h"

#include <cstring>

namespace primitive {

// Keeps a run of bytes inside a storage block that may start at an offset, because bytes consumed
// from the front are skipped before they are moved away. Setting a length goes through allocate,
// which calls reserve when the capacity is too small; reserve obtains blocks through storage hooks
// that the concrete buffer class supplies. Storage is either owned or borrowed from the caller,
// and borrowed bytes are copied into an owned block when reserve has to provide room. A container
// shares such a buffer by reference count, creates it on first use and turns failed requests into
// exceptions.
memory_base::memory_base() = default;

memory_base::memory_base(quelm::application* app) : object(app) {}

memory_base::~memory_base() = default;

// Borrows the bytes: with the owner flag at 0 they are not freed or compacted here, so they must
// stay valid until reserve has copied them or the buffer is gone.
void memory_base::attach(byte* bytes, uint32 n) {
  m_owner = 0;
  m_storage = m_data = bytes;
  m_offset = 0;
  m_size = m_capacity = n;
}

// With checking switched on, a missing lock counts as not held, and allocate and reserve then
// refuse.
bool memory_base::lock_check() const {
  if (m_check_lock == 0) return true;
  return m_lock != nullptr && m_lock->is_held_by_caller();
}

// Makes the length exactly n and keeps the bytes already there, which append relies on. On false,
// the length is unchanged.
bool memory_base::allocate(uint32 n) {
  if (!lock_check()) return false;
  if (m_bound != 0 && (m_container == nullptr || !m_container->grant_allocation(this, n))) return false;
  // Consumed bytes still occupy the front of the block, so the room needed is counted from the
  // start of the storage.
  const uint64 wanted = static_cast<uint64>(m_offset) + n;
  if (wanted == 0) {
    m_data = m_storage;
    m_size = 0;
    return true;
  }
  if (wanted > UINT32_MAX) return false;
  if (wanted > m_capacity) {
    // A buffer that grows again takes half its capacity more at least, so a buffer filled by
    // many small appends is copied a bounded number of times (where the heap moves the block)
    // rather than once per step.
    uint64 room = wanted;
    if (m_owner != 0 && m_storage != nullptr) {
      const uint64 grown = static_cast<uint64>(m_capacity) + m_capacity / 2;
      // A capacity of 4096 asked for 4097 bytes tries 6144. The granularity is held back from the
      // limit so that round_up cannot pass 32 bits.
      if (grown > room && grown <= UINT32_MAX - m_granularity) room = grown;
    }
    // If the generous size cannot be had, the exact one is tried before giving up.
    if (!reserve(static_cast<uint32>(room)) && (room == wanted || !reserve(static_cast<uint32>(wanted)))) return false;
  }
  // reserve may have compacted the offset away.
  if (static_cast<uint64>(m_offset) + n > m_capacity) return false;
  m_data = m_storage + m_offset;
  m_size = n;
  return true;
}

// Provides capacity without changing the length. Pointers into the buffer may be stale afterwards,
// since the bytes can be compacted or moved to another block.
bool memory_base::reserve(uint32 n) {
  if (!lock_check()) return false;
  if (n == 0) return true;
  compact();
  if (m_owner != 0 && m_storage != nullptr && n < m_capacity) return true;
  const uint32 c = round_up(n);
  if (c == 0) return false;  // more than 32 bits can count
  byte* block = nullptr;
  if (m_owner != 0 && m_storage != nullptr) {
    block = storage_realloc(m_storage, c);
    if (block == nullptr) {
      // A null from storage_realloc leaves the old block valid, so its bytes can still be copied
      // before it is freed. The new block is obtained first, so a failure here loses nothing.
      block = storage_alloc(c);
      if (block == nullptr) return false;
      std::memcpy(block, m_data, m_size);
      storage_free(m_storage);
      m_offset = 0;
    }
  } else {
    block = storage_alloc(c);
    if (block == nullptr) return false;
    // Caller-supplied bytes are copied, never moved or written.
    if (m_storage != nullptr) std::memcpy(block, m_data, m_size < c ? m_size : c);
    m_offset = 0;
  }
  m_capacity = c;
  m_storage = block;
  m_data = block + m_offset;
  m_owner = 1;
  return true;
}

// These defaults supply no storage, so reserve fails for a class that does not replace them.
byte* memory_base::storage_alloc(uint32) { return nullptr; }
byte* memory_base::storage_realloc(byte*, uint32) { return nullptr; }
void memory_base::storage_free(byte*) {}

void memory_base::ensure_capacity(uint32 n) {
  if (m_capacity < n && !reserve(n)) throw memory_exception(get_app());
}

// Moves the live bytes to the front of the block so that the consumed room can be used again. The
// ranges may overlap, hence memmove.
void memory_base::compact() {
  if (m_storage == nullptr || m_offset == 0 || m_owner == 0) return;
  std::memmove(m_storage, m_data, m_size);
  m_offset = 0;
  m_data = m_storage;
}

// A negative n keeps the current length and refills those bytes.
void memory_base::random_fill(int64 n) {
  if (n >= 0) {
    if (n > UINT32_MAX || !allocate(static_cast<uint32>(n))) throw memory_exception(get_app());
  }
  if (m_size != 0 && !platform::random_bytes(m_data, m_size)) throw memory_exception(get_app(), "no random bytes");
}

// Goes to the next multiple strictly above n: with a granularity of 16, 15 gives 16 but 16 gives
// 32. The sum is made in 64 bits so that overflow is seen and reported as 0.
uint32 memory_base::round_up(uint32 n) const {
  const uint64 g = m_granularity;
  const uint64 c = g * ((static_cast<uint64>(n) + g) / g);
  return c > UINT32_MAX ? 0 : static_cast<uint32>(c);
}

void memory_base::consume_front(uint32 n) {
  const uint32 m = n < m_size ? n : m_size;
  m_offset += m;
  m_data += m;
  m_size -= m;
  // Moving the bytes only once the offset passes the threshold spares a copy on each small read.
  if (m_offset > m_compaction_threshold) compact();
}

bool memory_base::consume_front_exact(uint32 n) {
  if (m_size < n) return false;
  consume_front(n);
  return true;
}

void memory_base::from_string(const char* text) { assign(text, text == nullptr ? 0 : static_cast<uint32>(std::strlen(text))); }

// Stops at the first NUL within the range, and a negative count means all bytes; copy_to_string
// instead passes on the full length.
string memory_base::get_string(strsize count) const {
  if (m_data == nullptr || m_size == 0) return string();
  uint32 n = (count < 0 || static_cast<uint32>(count) > m_size) ? m_size : static_cast<uint32>(count);
  const void* zero = std::memchr(m_data, 0, n);
  if (zero != nullptr) n = static_cast<uint32>(static_cast<const byte*>(zero) - m_data);
  return string(reinterpret_cast<const char*>(m_data), static_cast<strsize>(n));
}

void memory_base::copy_to_string(string& out) const {
  out.assign(m_size == 0 ? "" : reinterpret_cast<const char*>(m_data), static_cast<strsize>(m_size));
}

bool memory_base::from_hex(const char* text, strsize length) {
  if (text == nullptr) return false;
  const std::size_t text_length = std::strlen(text);
  // A negative length counts back from the end: for "abcd", -1 takes all 4 digits and -2 takes 3.
  int64 count = length < 0 ? static_cast<int64>(length) + 1 + static_cast<int64>(text_length) : length;
  if (count < 0) count = 0;
  if (static_cast<uint64>(count) > text_length) count = static_cast<int64>(text_length);  // stops at the NUL
  // Every digit is checked before allocate, so bad text returns false with the buffer untouched.
  for (int64 i = 0; i < count; ++i) {
    if (!str::is_hex_digit(text[i])) return false;
  }
  if (!allocate(static_cast<uint32>((count + 1) / 2))) throw memory_exception(get_app());
  str::bytes_from_hex(text, static_cast<std::size_t>(count), m_data);
  return true;
}

string memory_base::to_hex() const { return str::hex_text(m_data, static_cast<strsize>(m_size), true); }

void memory_base::copy_from(const memory_base& other) {
  if (&other == this) return;
  assign(other.m_data, other.m_size);
  m_aligned = other.m_aligned;
}

// With n of 0 the source is not read, so a null pointer is fine; from_string relies on this for
// null text.
void memory_base::assign(const void* bytes, uint32 n) {
  if (!allocate(n)) throw memory_exception(get_app());
  if (n != 0) std::memmove(m_data, bytes, n);
}

void memory_base::append(const void* bytes, uint32 n) {
  if (n == 0) return;
  const uint32 old = m_size;
  // The sum is checked in 64 bits first, because old + n would wrap in 32.
  if (static_cast<uint64>(old) + n > UINT32_MAX || !allocate(old + n)) throw memory_exception(get_app());
  std::memmove(m_data + old, bytes, n);
}

// Gives the contents as text without a byte order mark. The UTF-8 mark is skipped in the view
// only, whereas UTF-16 text is converted and replaces the buffer's contents, so a later call finds
// plain UTF-8. The pointer leads into the buffer and holds only until the buffer changes.
const char* memory_base::text_view(uint32& length) {
  if (m_size >= 3 && m_data[0] == 0xEF && m_data[1] == 0xBB && m_data[2] == 0xBF) {
    length = m_size - 3;
    return reinterpret_cast<const char*>(m_data + 3);
  }
  if (m_size >= 2 && m_data[0] == 0xFF && m_data[1] == 0xFE) {
    // One UTF-16 unit may need three UTF-8 bytes, so the text goes through a block of its own.
    const auto units = static_cast<strsize>((m_size - 2) / 2);
    auto* source = static_cast<char16_t*>(memory_alloc(static_cast<std::size_t>(units) * sizeof(char16_t) + 2));
    std::memcpy(source, m_data + 2, static_cast<std::size_t>(units) * sizeof(char16_t));
    const strsize bytes = str::utf8_length_of_units(source, units);
    try {
      if (!allocate(static_cast<uint32>(bytes) + 1)) throw memory_exception(get_app());
    } catch (...) {
      // The block has no owner object, so it must be freed by hand before the exception goes on.
      memory_free(source);
      throw;
    }
    str::utf8_encode_units(reinterpret_cast<char*>(m_data), source, units);
    memory_free(source);
    m_size = static_cast<uint32>(bytes);
  }
  length = m_size;
  return reinterpret_cast<const char*>(m_data);
}

}  // namespace primitive

// ---- memory ---------------------------------------------------------------------------------

memory::memory(bool aligned) { m_aligned = aligned ? 1 : 0; }

memory::memory(quelm::application* app, bool aligned) : object(app), primitive::memory_base(app) {
  m_aligned = aligned ? 1 : 0;
}

memory::memory(primitive::memory_container* container) { bind_container(container); }

memory::memory(const void* bytes, uint32 n) { attach(static_cast<byte*>(const_cast<void*>(bytes)), n); }

memory::memory(const char* text) {
  attach(reinterpret_cast<byte*>(const_cast<char*>(text)), text == nullptr ? 0 : static_cast<uint32>(std::strlen(text)));
}

// Copies the bytes even when the source only borrows its own, so the new buffer does not depend on
// the source's storage.
memory::memory(const memory& source) : object(source.get_app()), primitive::memory_base(source.get_app()) {
  m_aligned = source.m_aligned;
  assign(source.get_data(), source.get_size());
}

memory::memory(const primitive::memory_base& source) : object(source.get_app()), primitive::memory_base(source.get_app()) {
  assign(source.get_data(), source.get_size());
}

memory& memory::operator=(const memory& source) {
  copy_from(source);
  return *this;
}

// The release has to happen here: once the base destructor runs, storage_free would be the empty
// base version.
memory::~memory() {
  if (m_storage != nullptr && m_owner != 0) storage_free(m_storage);
}

byte* memory::storage_alloc(uint32 n) {
  return static_cast<byte*>(m_aligned != 0 ? memory_alloc(n) : memory_alloc_unaligned(n));
}

byte* memory::storage_realloc(byte* storage, uint32 n) {
  // Aligned storage is never reallocated in place.
  if (m_aligned != 0) return nullptr;
  return static_cast<byte*>(memory_realloc(storage, n));
}

void memory::storage_free(byte* storage) {
  if (m_owner != 0) memory_free(storage);
}

// ---- container ---------------------------------------------------------------------------

namespace primitive {

memory_container::memory_container() = default;

memory_container::memory_container(quelm::application* app) : object(app) {}

// Shares the given buffer rather than copying it, so changes through either holder are seen by
// both.
memory_container::memory_container(::memory* held) {
  if (held != nullptr) {
    held->add_ref();
    m_memory = held;
  }
}

memory_container::memory_container(const void* bytes, uint32 n) {
  get_memory()->assign(bytes, n);
}

memory_container::memory_container(const memory_container& source) : object(source) {
  if (source.m_memory != nullptr) get_memory()->assign(source.m_memory->get_data(), source.m_memory->get_size());
}

memory_container& memory_container::operator=(const memory_container& source) {
  if (&source == this) return *this;
  if (source.m_memory == nullptr) {
    hold(nullptr);
  } else {
    // The copy is completed before hold swaps it in, so a failed assign leaves the old contents in
    // place. Other holders of the old buffer keep it unchanged.
    auto* copy = new ::memory(get_app());
    copy->adopt_creation_reference();
    copy->add_ref();
    try {
      copy->assign(source.m_memory->get_data(), source.m_memory->get_size());
    } catch (...) {
      copy->release();
      throw;
    }
    hold(copy);
    // Gives back the local reference; the one hold took keeps the buffer alive.
    copy->release();
  }
  return *this;
}

memory_container::~memory_container() { hold(nullptr); }

void memory_container::hold(::memory* buffer) {
  // The new reference is taken before the old one is released, so passing the buffer already held
  // cannot destroy it.
  if (buffer != nullptr) buffer->add_ref();
  ::memory* old = m_memory;
  m_memory = buffer;
  if (old != nullptr) old->release();
}

::memory* memory_container::create_memory() {
  auto* made = new ::memory(get_app());
  made->adopt_creation_reference();
  made->add_ref();
  return made;
}

::memory* memory_container::get_memory() {
  // create_memory has already taken the container's reference; going through hold would add a
  // second.
  if (m_memory == nullptr) m_memory = create_memory();
  return m_memory;
}

void memory_container::allocate(uint32 n) {
  // An empty request does not create a buffer just to hold nothing.
  if (n == 0 && m_memory == nullptr) return;
  if (!get_memory()->allocate(n)) throw memory_exception(get_app());
}

// Extends the present length by n: 10 bytes held and n of 5 give 15.
void memory_container::allocate_add_up(uint32 n) {
  const uint64 total = static_cast<uint64>(m_memory != nullptr ? m_memory->get_size() : 0) + n;
  if (total > UINT32_MAX) throw memory_exception(get_app());
  allocate(static_cast<uint32>(total));
}

void memory_container::reserve(uint32 n) {
  if (!get_memory()->reserve(n)) throw memory_exception(get_app());
}

// Answers the question that a bound buffer's allocate asks before changing its length; here every
// request is granted.
bool memory_container::grant_allocation(memory_base*, uint32) { return true; }

}  // namespace primitive

IStream* create_memory_stream(const void* data, uint32 size) {
  quelm::library* shlwapi = open_shared_library("shlwapi");
  quelm::library own(nullptr);
  if (shlwapi == nullptr && own.open("shlwapi")) shlwapi = &own;
  if (shlwapi == nullptr) return nullptr;
  using create_function = IStream* (*)(const BYTE*, UINT);
  // The function is looked up at run time, and a null result tells the caller that the library or
  // the function was not found.
  const auto create = shlwapi->get<create_function>("SHCreateMemStream");
  return create != nullptr ? create(static_cast<const BYTE*>(data), size) : nullptr;
}

IStream* primitive::memory_base::create_istream() const {
  if (m_data == nullptr) return nullptr;
  // The stream starts with a copy of the bytes, so later changes to the buffer do not show in it.
  return create_memory_stream(m_data, m_size);
}
