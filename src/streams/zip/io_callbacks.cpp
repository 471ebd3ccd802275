// minizip's I/O over framework files. No exception may cross minizip's C frames: each callback
// answers a failure value instead.
#include "streams/zip/io_callbacks.h"

#include <algorithm>
#include <cstring>

#include "streams/file.h"

namespace zip {

namespace {

::file::file* as_file(voidpf stream) { return static_cast<::file::file*>(stream); }

// Reads below this size go through the read-ahead.
constexpr uLong small_read = 512;

io_table& table_of(voidpf opaque) { return *static_cast<io_table*>(opaque); }

voidpf open_stream(voidpf opaque, const void*, int) {
  io_table& table = table_of(opaque);
  table.ahead.active = false;
  return table.stream_of(table.context);
}

// Puts the stream where minizip believes it is and drops the read-ahead.
void settle(io_table& table) {
  if (!table.ahead.active) return;
  table.ahead.active = false;
  as_file(table.ahead.stream)->seek(static_cast<filesize>(table.ahead.start + table.ahead.offset), ::file::seek_begin);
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

uLong read_stream(voidpf opaque, voidpf stream, void* buffer, uLong size) {
  try {
    io_table& table = table_of(opaque);
    io_table::read_ahead& ahead = table.ahead;
    if (ahead.active && (ahead.stream != stream || size > ahead.length - ahead.offset)) settle(table);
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
    table_of(opaque).ahead.active = false;
    return 0;
  }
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

long seek_stream(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin) {
  try {
    io_table& table = table_of(opaque);
    io_table::read_ahead& ahead = table.ahead;
    if (ahead.active && ahead.stream == stream && origin != ZLIB_FILEFUNC_SEEK_END) {
      const ZPOS64_T target = origin == ZLIB_FILEFUNC_SEEK_SET ? offset : ahead.start + ahead.offset + offset;
      if (target >= ahead.start && target <= ahead.start + ahead.length) {
        ahead.offset = static_cast<unsigned>(target - ahead.start);
        return 0;
      }
      ahead.active = false;
      const filesize at = as_file(stream)->seek(static_cast<filesize>(target), ::file::seek_begin);
      return at < 0 ? -1 : 0;
    }
    settle(table);
    const filesize at = as_file(stream)->seek(static_cast<filesize>(offset), static_cast<::file::e_seek>(origin));
    return at < 0 ? -1 : 0;
  } catch (...) {
    table_of(opaque).ahead.active = false;
    return -1;
  }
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
