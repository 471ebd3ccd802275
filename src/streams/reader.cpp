// Byte input: the pattern search, the hand-over to a writer and the exact-read adapters.
#include "streams/reader.h"

#include <algorithm>
#include <cstring>

#include "object_model/exception/exception.h"
#include "object_model/memory/memory.h"
#include "streams/writer.h"

namespace file {

memsize reader::read(void*, memsize) { throw interface_only_exception(get_app()); }

filesize reader::find(const void* pattern, memsize length, const filesize* limit) {
  const auto* wanted = static_cast<const byte*>(pattern);
  if (length == 0) return 0;
  constexpr memsize window_size = 0x10000;
  // A pattern longer than the window is searched in a window that holds it twice.
  const memsize capacity = length > window_size / 2 ? length * 2 : window_size;
  memory window(get_app());
  if (!window.allocate(capacity)) throw memory_exception(get_app());
  byte* w = window.get_data();
  memsize count = length;
  if (read_exactly(*this, w, count) != read_ok || count < length) throw simple_exception(get_app(), "not found");
  if (std::memcmp(w, wanted, length) == 0) return 0;
  memsize filled = length - 1;
  std::memmove(w, w + 1, filled);
  filesize offset = 1;
  while (limit == nullptr || offset <= *limit) {
    bool ended = false;
    while (filled < length) {
      const memsize got = read(w + filled, capacity - filled);
      if (got == 0) {
        ended = true;
        break;
      }
      filled += got;
    }
    if (ended) break;
    for (memsize i = 0; i + length <= filled; ++i) {
      if (w[i] == wanted[0] && std::memcmp(w + i, wanted, length) == 0) return offset + i;
    }
    offset += filled - length + 1;
    std::memmove(w, w + filled - (length - 1), length - 1);
    filled = length - 1;
  }
  throw simple_exception(get_app(), "not found");
}

namespace {

// Opens a gap of n bytes at the target's position (the tail moves back); false when the target
// cannot grow or does not live in memory.
bool open_gap(writer& target, memsize n, byte*& gap) {
  const memsize old_size = target.get_memory_size();
  if (!target.grow_memory_size(n)) return false;
  byte* data = target.get_memory_data();
  // Only a writer that lives in memory has its position asked: others may not report one.
  const filesize position = data != nullptr ? target.get_position() : -1;
  if (position < 0 || position > static_cast<filesize>(old_size)) {
    target.grow_memory_size(-static_cast<int64>(n));
    return false;
  }
  const auto at = static_cast<memsize>(position);
  std::memmove(data + at + n, data + at, old_size - at);
  gap = data + at;
  return true;
}

// Closes n unused bytes of a gap at the target's position.
void close_gap(writer& target, memsize n) {
  if (n == 0) return;
  byte* data = target.get_memory_data();
  const memsize size = target.get_memory_size();
  const auto at = static_cast<memsize>(target.get_position());
  std::memmove(data + at, data + at + n, size - at - n);
  target.grow_memory_size(-static_cast<int64>(n));
}

}  // namespace

memsize reader::transfer_to(writer& target, memsize chunk) {
  const byte* data = get_memory_data();
  const memsize size = get_memory_size();
  if (data != nullptr && size != 0) {
    if (data == target.get_memory_data()) return 0;
    byte* gap = nullptr;
    if (!open_gap(target, size, gap)) {
      target.write(data, size);
      return size;
    }
    std::memcpy(gap, data, size);
    target.seek(size, seek_current);
    return size;
  }
  chunk = std::max<memsize>(chunk, 0x2000);
  memsize total = 0;
  byte* gap = nullptr;
  // A target that stops growing half way takes the rest through plain writes, which report
  // the failure instead of dropping the bytes.
  while (open_gap(target, chunk, gap)) {
    memsize got = 0;
    try {
      got = read(gap, chunk);
    } catch (...) {
      close_gap(target, chunk);
      throw;
    }
    if (got != 0) target.seek(got, seek_current);
    close_gap(target, chunk - got);
    total += got;
    if (got == 0) return total;
  }
  memory buffer(get_app());
  if (!buffer.allocate(chunk)) throw simple_exception(get_app(), "no memory");
  for (;;) {
    const memsize got = read(buffer.get_data(), chunk);
    if (got == 0) break;
    target.write(buffer.get_data(), got);
    total += got;
  }
  return total;
}

int32 read_exactly(reader& source, void* data, memsize& count) {
  const memsize wanted = count;
  count = 0;
  try {
    while (count < wanted) {
      const memsize ask = std::min<memsize>(wanted - count, 0x80000000u);
      const memsize got = source.read(static_cast<byte*>(data) + count, ask);
      if (got == 0) break;
      count += got;
    }
  } catch (...) {
    return read_failed;
  }
  return read_ok;
}

int32 read_exactly_all(reader& source, void* data, memsize count) {
  memsize got = count;
  const int32 result = read_exactly(source, data, got);
  if (result != read_ok) return result;
  return got < count ? read_failed : read_ok;
}

int32 read_exactly_short_one(reader& source, void* data, memsize count) {
  memsize got = count;
  const int32 result = read_exactly(source, data, got);
  if (result != read_ok) return result;
  return got < count ? 1 : read_ok;
}

}  // namespace file
