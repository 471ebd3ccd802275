// minizip's I/O over framework files. No exception may cross minizip's C frames: each callback
// answers a failure value instead.
#include "streams/zip/io_callbacks.h"

#include "streams/file.h"

namespace zip {

namespace {

::file::file* as_file(voidpf stream) { return static_cast<::file::file*>(stream); }

voidpf open_stream(voidpf opaque, const void*, int) {
  const auto* record = static_cast<io_table*>(opaque);
  return record->stream_of(record->context);
}

uLong read_stream(voidpf, voidpf stream, void* buffer, uLong size) {
  try {
    uLong done = 0;
    // A stream may hand out fewer bytes than asked before its end; minizip takes a short read as
    // the end, so read on until the end really came.
    while (done < size) {
      const memsize got = as_file(stream)->read(static_cast<byte*>(buffer) + done, static_cast<memsize>(size - done));
      if (got == 0) break;
      done += got;
    }
    return done;
  } catch (...) {
    return 0;
  }
}

uLong write_stream(voidpf, voidpf stream, const void* buffer, uLong size) {
  try {
    as_file(stream)->write(buffer, static_cast<memsize>(size));
    return size;
  } catch (...) {
    return 0;
  }
}

ZPOS64_T tell_stream(voidpf, voidpf stream) {
  try {
    const filesize at = as_file(stream)->get_position();
    return at < 0 ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(at);
  } catch (...) {
    return static_cast<ZPOS64_T>(-1);
  }
}

long seek_stream(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  try {
    const filesize at = as_file(stream)->seek(static_cast<filesize>(offset), static_cast<::file::e_seek>(origin));
    return at < 0 ? -1 : 0;
  } catch (...) {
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
