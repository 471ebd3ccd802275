// The in-memory file.
#include "streams/memory_file.h"

#include <cstring>

#include "multithreading/mutex.h"
#include "object_model/exception/exception.h"

namespace {

// Gives a block of memory the behaviour of a file: reads and writes move one position through the
// bytes, and writes past the end grow them. Sizes are held in 32 bits, so write, set_length and
// write_from_hex test the new end in 64 bits before narrowing it. The position may stand beyond
// the end; reads then give nothing. The lock belongs to the memory, not to the file, and methods
// holding it call others that take it again, so one thread must be able to enter it twice.
constexpr filesize max_memory_bytes = static_cast<filesize>(UINT32_MAX);

}  // namespace

memory_file::memory_file(quelm::application* app) : object(app), ::file::file(app), primitive::memory_container(app) {}

memory_file::memory_file(quelm::application* app, primitive::memory_container* container)
    : object(app), ::file::file(app), primitive::memory_container(container != nullptr ? container->get_memory() : nullptr) {}

memory_file::memory_file(quelm::application* app, ::memory* shared)
    : object(app), ::file::file(app), primitive::memory_container(shared) {}

memory_file::memory_file(quelm::application* app, const void* data, memsize count)
    : object(app), ::file::file(app), primitive::memory_container(app) {
  if (count != 0) get_memory()->assign(data, count);
}

memory_file::memory_file(const memory_file& source)
    : object(source), ::file::file(source), primitive::memory_container(source), m_position(source.m_position) {}

memory_file& memory_file::operator=(const memory_file& source) {
  if (&source == this) return *this;
  ::file::file::operator=(source);
  ::memory* from = source.peek_memory();
  if (from == nullptr || from->get_size() == 0) {
    if (peek_memory() != nullptr) clear_memory();
  } else if (from != peek_memory()) {
    // Copies the bytes but not the position, unlike the copy constructor; two files over one
    // memory already agree and skip this.
    get_memory()->assign(from->get_data(), from->get_size());
  }
  return *this;
}

memory_file::~memory_file() = default;

sync_object* memory_file::get_lock() const {
  const ::memory* held = peek_memory();
  return held != nullptr ? held->get_lock() : nullptr;
}

bool memory_file::is_valid() { return true; }

::memory* memory_file::create_memory() {
  auto* made = new ::memory(get_app());
  made->adopt_creation_reference();
  made->add_ref();
  return made;
}

byte* memory_file::get_data() const {
  const ::memory* held = peek_memory();
  return held != nullptr ? held->get_data() : nullptr;
}

memsize memory_file::get_size() const {
  const ::memory* held = peek_memory();
  return held != nullptr ? held->get_size() : 0;
}

memsize memory_file::read(void* data, memsize count) {
  single_lock lock(get_lock());
  // Signed, so a position beyond the end turns this negative and reads nothing; with 10 bytes and
  // position 8, a request for 4 gets 2.
  const filesize available = static_cast<filesize>(get_size()) - m_position;
  if (available <= 0 || count == 0) return 0;
  const memsize n = available < static_cast<filesize>(count) ? static_cast<memsize>(available) : count;
  const byte* from = get_data() + m_position;
  // The typed reads of the binary streams come one scalar at a time.
  switch (n) {
    case 1: *static_cast<byte*>(data) = *from; break;
    case 2: std::memcpy(data, from, 2); break;
    case 4: std::memcpy(data, from, 4); break;
    case 8: std::memcpy(data, from, 8); break;
    default: std::memcpy(data, from, n); break;
  }
  m_position += n;
  return n;
}

void memory_file::write(const void* data, memsize count) {
  if (count == 0) return;
  single_lock lock(get_lock());
  const filesize end = m_position + static_cast<filesize>(count);
  // A memory counts its bytes in 32 bits: a write that would end beyond them must not wrap.
  if (end > max_memory_bytes) throw memory_exception(get_app());
  const filesize old_size = static_cast<filesize>(get_size());
  // Writing 3 bytes at position 10 of a 4-byte memory allocates 13, and the gap from 4 to 9 is
  // zeroed below; a write that stays inside keeps the size.
  if (peek_memory() == nullptr || end > old_size) allocate(static_cast<uint32>(end));
  // A position beyond the end leaves a gap: zeros, never bytes the memory held before.
  if (m_position > old_size) std::memset(get_data() + old_size, 0, static_cast<std::size_t>(m_position - old_size));
  std::memmove(get_data() + m_position, data, count);
  m_position = end;
}

// Inserts bytes at the position of a target that lives in memory, moving what follows up, and
// otherwise uses its plain write. They come from the start of this file, whatever its own
// position.
memsize memory_file::transfer_to(::file::writer& target, memsize count) {
  const memsize size = get_size();
  if (size == 0) return 0;
  if (count > size) count = size;
  const byte* data = get_data();
  // A target over the same bytes would insert a copy of bytes that move while they are copied:
  // take them apart first.
  ::memory copy(get_app());
  if (target.get_memory_data() == data) {
    copy.assign(data, count);
    data = copy.get_data();
  }
  const memsize old_size = target.get_memory_size();
  // Only a writer that lives in memory has its position asked: others may not report one.
  if (target.grow_memory_size(count)) {
    byte* into = target.get_memory_data();
    const filesize position = into != nullptr ? target.get_position() : -1;
    if (position >= 0 && position <= static_cast<filesize>(old_size)) {
      const auto at = static_cast<memsize>(position);
      // The tail moves up first, with memmove because the ranges can overlap: in 6 target bytes at
      // position 2 with count 3, the 4 bytes from 2 go to 5 and the new ones fill 2 to 4.
      std::memmove(into + at + count, into + at, old_size - at);
      std::memcpy(into + at, data, count);
      // The target's position lands right after the inserted bytes.
      target.seek(count, ::file::seek_current);
      return count;
    }
    // Takes the growth back so that the plain write meets the target at its old size; the cast
    // comes first because negating an unsigned count would wrap.
    target.grow_memory_size(-static_cast<int64>(count));
  }
  target.write(data, count);
  return count;
}

filesize memory_file::seek(filesize offset, ::file::e_seek origin) {
  single_lock lock(get_lock());
  switch (origin) {
    case ::file::seek_begin:
      // Before the start is the start.
      m_position = offset < 0 ? 0 : offset;
      break;
    case ::file::seek_current:
      if (offset < 0) {
        m_position = -offset > m_position ? 0 : m_position + offset;
      } else {
        // The room left is compared instead of the sum, which could overflow; a position beyond
        // the end is allowed and allocates nothing.
        m_position = offset > INT64_MAX - m_position ? INT64_MAX : m_position + offset;
      }
      break;
    case ::file::seek_end: {
      // Relative to the end, as every seek origin is: (0, end) is the end, (-4, end) four
      // bytes before it; before the start is the start.
      const filesize length = get_length();
      m_position = offset < -length ? 0 : length + offset;
      break;
    }
    default:
      // An unknown origin leaves the position alone; in the 64-bit return type this is 4294967295,
      // not a negative number.
      return 0xFFFFFFFF;
  }
  return m_position;
}

filesize memory_file::get_position() {
  if (!is_valid()) throw io_exception(get_app(), "memory_file::get_position");
  return m_position;
}

void memory_file::flush() {}

// Keeps the memory and the position, so the bytes can still be read afterwards.
void memory_file::close() {}

byte* memory_file::get_memory_data() { return get_data(); }

memsize memory_file::get_memory_size() const { return get_size(); }

bool memory_file::set_memory_size(memsize size) {
  try {
    set_size_locked(size);
  } catch (const memory_exception&) {
    return false;
  }
  return get_size() == size;
}

bool memory_file::set_size(memsize n) { return set_memory_size(n); }

void memory_file::set_size_locked(memsize n) {
  single_lock lock(get_lock());
  const memsize old_size = get_size();
  allocate(n);
  // Grown bytes are zeros, never what the memory held before it shrank.
  if (n > old_size && get_size() == n) std::memset(get_data() + old_size, 0, n - old_size);
  // A position past the new end is pulled back to it: cutting 10 bytes to 4 moves position 7 to 4.
  if (m_position > static_cast<filesize>(n)) m_position = n;
}

void memory_file::set_length(filesize length) {
  if (length < 0) throw invalid_argument_exception(get_app(), "memory_file::set_length");
  // Tested before the cast to 32 bits, where 4294967296 would become 0 and empty the file.
  if (length > max_memory_bytes) throw memory_exception(get_app());
  set_size_locked(static_cast<memsize>(length));
}

filesize memory_file::get_length() { return get_size(); }

filesize memory_file::get_remaining_size() {
  const filesize left = static_cast<filesize>(get_size()) - m_position;
  // Stays at 0 or above, because istream::bytes_left hands this on and a negative number there
  // means unknown.
  return left < 0 ? 0 : left;
}

namespace {

// Letters of either case hold 1 to 6 in their low four bits, so adding 9 gives 10 to 15: 'a' is
// 0x61 and gives 10, while '7' gives 7. Callers must pass hex digits; other characters are not
// rejected.
int hex_nibble(char c) { return c > '9' ? (c & 0x0F) + 9 : (c & 0x0F); }

}  // namespace

void memory_file::write_from_hex(const char* text, int length) {
  single_lock lock(get_lock());
  // Digits past the text's terminator are not read: the count stops at it.
  const int64 text_length = text == nullptr ? 0 : static_cast<int64>(std::strlen(text));
  // A negative length counts back from the end of the text: with 8 characters, -1 takes all 8 and
  // -3 takes 6.
  int64 digits = length < 0 ? text_length + 1 + length : length;
  if (digits < 0) digits = 0;
  if (digits > text_length) digits = text_length;
  // Rounds up, so 5 digits take 3 bytes; the text 1A2 is stored as 0x1A and 0x20.
  const filesize needed = m_position + (digits + 1) / 2;
  if (needed > max_memory_bytes) throw memory_exception(get_app());
  const filesize old_size = static_cast<filesize>(get_size());
  if (needed > old_size) allocate(static_cast<uint32>(needed));
  if (m_position > old_size && needed > old_size) {
    const filesize gap_end = m_position < needed ? m_position : needed;
    std::memset(get_data() + old_size, 0, static_cast<std::size_t>(gap_end - old_size));
  }
  if (needed == 0) {
    m_position = 0;
    return;
  }
  byte* out = get_data() + m_position;
  for (int64 i = 0; i < digits; i += 2) {
    const int high = hex_nibble(text[i]);
    // A final unpaired digit is the high half of its byte.
    const int low = i + 1 < digits ? hex_nibble(text[i + 1]) : 0;
    *out++ = static_cast<byte>((high << 4) | low);
  }
  m_position = needed;
}

memsize memory_file::consume_front(void* buffer, memsize n) {
  single_lock lock(get_lock());
  const memsize size = get_size();
  const memsize k = n < size ? n : size;
  if (k == 0) return 0;
  if (buffer != nullptr) std::memcpy(buffer, get_data(), k);
  get_memory()->consume_front(k);
  // The position follows the byte it stood on: after taking 4, position 7 becomes 3, and one
  // inside the taken part becomes 0.
  m_position = m_position > static_cast<filesize>(k) ? m_position - k : 0;
  return k;
}

void memory_file::truncate() {
  single_lock lock(get_lock());
  m_position = 0;
  set_size_locked(0);
}

void memory_file::clear_memory() {
  if (peek_memory() != nullptr) allocate(0);
}

void memory_file::to_string(string& out) const {
  const memsize size = get_size();
  if (size == 0) {
    out.clear();
    return;
  }
  // The text ends at the first zero byte, wherever the position is; without one, all bytes are
  // taken.
  const void* zero = std::memchr(get_data(), 0, size);
  const memsize n = zero != nullptr ? static_cast<memsize>(static_cast<const byte*>(zero) - get_data()) : size;
  out.assign(reinterpret_cast<const char*>(get_data()), static_cast<strsize>(n));
}

void memory_file::full_load(::file::reader& source) {
  single_lock lock(get_lock());
  ::memory piece(get_app());
  if (!piece.allocate(0x800000)) throw memory_exception(get_app());
  for (;;) {
    // Short reads are fine, as only 0 bytes end the loop; each piece is written at the position,
    // over bytes already there, not added at the end.
    const memsize got = source.read(piece.get_data(), piece.get_size());
    if (got == 0) break;
    write(piece.get_data(), got);
  }
}
