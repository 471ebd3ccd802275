// minizip's I/O over framework files. No exception may cross minizip's C frames: each callback
// answers a failure value instead.
#include "streams/zip/io_callbacks.h"

#include <algorithm>
#include <cstring>

#include "streams/file.h"
#include "streams/memory_file.h"

namespace zip {

namespace {

::file::file* as_file(voidpf stream) { return static_cast<::file::file*>(stream); }

// Reads below this size go through the read-ahead.
constexpr uLong small_read = 512;

io_table& table_of(voidpf opaque) { return *static_cast<io_table*>(opaque); }

void drop(io_table::read_ahead& ahead) {
  ahead.active = false;
  ahead.view = false;
}

voidpf open_stream(voidpf opaque, const void*, int) {
  io_table& table = table_of(opaque);
  drop(table.ahead);
  return table.stream_of(table.context);
}

// Puts the stream where minizip believes it is and drops the read-ahead.
void settle(io_table& table) {
  if (!table.ahead.active) return;
  drop(table.ahead);
  as_file(table.ahead.stream)->seek(static_cast<filesize>(table.ahead.start + table.ahead.offset), ::file::seek_begin);
}

// Starts a view over the stream's memory at its position when the stream is a memory file whose
// memory no lock guards and the position lies within it.
bool start_view(io_table::read_ahead& ahead, voidpf stream) {
  auto* memory = dynamic_cast<::memory_file*>(as_file(stream));
  if (memory == nullptr) return false;
  const ::memory* held = memory->peek_memory();
  if (held != nullptr && held->get_lock() != nullptr) return false;
  const filesize at = memory->get_position();
  if (at < 0 || static_cast<uint64_t>(at) > memory->get_size()) return false;
  ahead.stream = stream;
  ahead.viewed = memory;
  ahead.start = 0;
  ahead.length = 0;
  ahead.offset = static_cast<unsigned>(at);
  ahead.view = true;
  ahead.active = true;
  return true;
}

// The memory's size as it stands now (the file may have been written since the view began).
uint32 viewed_size(const io_table::read_ahead& ahead) {
  const ::memory* held = ahead.viewed->peek_memory();
  return held != nullptr ? held->get_size() : 0;
}

uLong read_view(io_table::read_ahead& ahead, void* buffer, uLong size) {
  const ::memory* held = ahead.viewed->peek_memory();
  const uint32 total = held != nullptr ? held->get_size() : 0;
  if (ahead.offset >= total) return 0;
  const uLong n = std::min<uLong>(size, total - ahead.offset);
  const byte* from = held->get_data() + ahead.offset;
  // minizip takes the records' fields two and four bytes at a time.
  switch (n) {
    case 1: *static_cast<byte*>(buffer) = *from; break;
    case 2: std::memcpy(buffer, from, 2); break;
    case 4: std::memcpy(buffer, from, 4); break;
    default: std::memcpy(buffer, from, n); break;
  }
  ahead.offset += static_cast<unsigned>(n);
  return n;
}

uLong read_whole(voidpf stream, void* buffer, uLong size) {
  uLong done = 0;
  // A stream may hand out fewer bytes than asked before its end; minizip takes a short read as
  // the end, so read on until the end really came.
  while (done < size) {
    const memsize got = as_file(stream)->read(static_cast<byte*>(buffer) + done, static_cast<memsize>(size - done));
    if (got == 0) break;
    done += got;
  }
  return done;
}

[[gnu::noinline]] uLong read_stream_through(voidpf opaque, voidpf stream, void* buffer, uLong size) {
  try {
    io_table& table = table_of(opaque);
    io_table::read_ahead& ahead = table.ahead;
    if (ahead.active && (ahead.stream != stream || size > ahead.length - ahead.offset)) settle(table);
    if (!ahead.active && start_view(ahead, stream)) return read_view(ahead, buffer, size);
    if (!ahead.active && size < small_read) {
      const filesize at = as_file(stream)->get_position();
      if (at >= 0) {
        ahead.stream = stream;
        ahead.start = static_cast<unsigned long long>(at);
        ahead.length = static_cast<unsigned>(read_whole(stream, ahead.bytes, sizeof ahead.bytes));
        ahead.offset = 0;
        ahead.active = true;
      }
    }
    if (ahead.active) {
      const uLong n = std::min<uLong>(size, ahead.length - ahead.offset);
      std::memcpy(buffer, ahead.bytes + ahead.offset, n);
      ahead.offset += static_cast<unsigned>(n);
      return n;
    }
    return read_whole(stream, buffer, size);
  } catch (...) {
    drop(table_of(opaque).ahead);
    return 0;
  }
}

// minizip reads a record's fields a few bytes at a time: a view serves them without more.
uLong read_stream(voidpf opaque, voidpf stream, void* buffer, uLong size) {
  io_table::read_ahead& ahead = table_of(opaque).ahead;
  if (ahead.view && ahead.stream == stream) return read_view(ahead, buffer, size);
  return read_stream_through(opaque, stream, buffer, size);
}

uLong write_stream(voidpf opaque, voidpf stream, const void* buffer, uLong size) {
  try {
    settle(table_of(opaque));
    as_file(stream)->write(buffer, static_cast<memsize>(size));
    return size;
  } catch (...) {
    return 0;
  }
}

ZPOS64_T tell_stream(voidpf opaque, voidpf stream) {
  try {
    const io_table::read_ahead& ahead = table_of(opaque).ahead;
    if (ahead.active && ahead.stream == stream) return ahead.start + ahead.offset;
    const filesize at = as_file(stream)->get_position();
    return at < 0 ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(at);
  } catch (...) {
    return static_cast<ZPOS64_T>(-1);
  }
}

[[gnu::noinline]] long seek_stream_through(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin) {
  try {
    io_table& table = table_of(opaque);
    io_table::read_ahead& ahead = table.ahead;
    if (ahead.active && ahead.stream == stream && origin != ZLIB_FILEFUNC_SEEK_END) {
      const ZPOS64_T target = origin == ZLIB_FILEFUNC_SEEK_SET ? offset : ahead.start + ahead.offset + offset;
      const ZPOS64_T end = ahead.view ? viewed_size(ahead) : ahead.start + ahead.length;
      if (target >= ahead.start && target <= end) {
        ahead.offset = static_cast<unsigned>(target - ahead.start);
        return 0;
      }
      drop(ahead);
      const filesize at = as_file(stream)->seek(static_cast<filesize>(target), ::file::seek_begin);
      return at < 0 ? -1 : 0;
    }
    settle(table);
    const filesize at = as_file(stream)->seek(static_cast<filesize>(offset), static_cast<::file::e_seek>(origin));
    return at < 0 ? -1 : 0;
  } catch (...) {
    drop(table_of(opaque).ahead);
    return -1;
  }
}

// A seek within a view only moves the offset.
long seek_stream(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin) {
  io_table::read_ahead& ahead = table_of(opaque).ahead;
  if (ahead.view && ahead.stream == stream && origin != ZLIB_FILEFUNC_SEEK_END) {
    const ZPOS64_T target = origin == ZLIB_FILEFUNC_SEEK_SET ? offset : ahead.offset + offset;
    if (target <= viewed_size(ahead)) {
      ahead.offset = static_cast<unsigned>(target);
      return 0;
    }
  }
  return seek_stream_through(opaque, stream, offset, origin);
}

int close_stream(voidpf, voidpf) { return 0; }

int error_stream(voidpf, voidpf) { return 0; }

}  // namespace

io_table::io_table(::file::file* (*stream)(void*), void* owner) : stream_of(stream), context(owner) {
  functions.zopen64_file = open_stream;
  functions.zread_file = read_stream;
  functions.zwrite_file = write_stream;
  functions.ztell64_file = tell_stream;
  functions.zseek64_file = seek_stream;
  functions.zclose_file = close_stream;
  functions.zerror_file = error_stream;
  functions.opaque = this;
}

}  // namespace zip
