// FreeImage's I/O callbacks over a framework file.
#include "visual/freeimage_io.h"

#include "visual/freeimage.h"

#include <cstdint>

#include "streams/file.h"

namespace visual {

namespace {
file::file* as_file(void* handle) { return static_cast<file::file*>(handle); }
}  // namespace

unsigned freeimage_read(void* buffer, unsigned size, unsigned count, void* handle) {
  if (handle == nullptr || size == 0 || count == 0) return 0;
  const uint64_t wanted = static_cast<uint64_t>(size) * count;
  if (wanted > 0xffffffffu) return 0;
  // A reader may answer in pieces: FreeImage asks once, so we ask until it is all there or the
  // file ends, and report whole items actually read. A short read must look short, or the
  // decoder goes on with the buffer's old bytes as if they were the image's.
  uint64_t done = 0;
  try {
    auto* out = static_cast<unsigned char*>(buffer);
    while (done < wanted) {
      const memsize got = as_file(handle)->read(out + done, static_cast<memsize>(wanted - done));
      if (got == 0) break;
      done += got;
    }
  } catch (...) {
  }
  return static_cast<unsigned>(done / size);
}

unsigned freeimage_write(void* buffer, unsigned size, unsigned count, void* handle) {
  if (handle == nullptr || size == 0 || count == 0) return 0;
  const uint64_t wanted = static_cast<uint64_t>(size) * count;
  if (wanted > 0xffffffffu) return 0;
  try {
    as_file(handle)->write(buffer, static_cast<memsize>(wanted));
    return count;
  } catch (...) {
    return 0;
  }
}

int freeimage_seek(void* handle, long offset, int origin) {
  if (handle == nullptr || origin < 0 || origin > 2) return -1;
  try {
    as_file(handle)->seek(static_cast<filesize>(offset), static_cast<file::e_seek>(origin));
    return 0;
  } catch (...) {
    return -1;
  }
}

long freeimage_tell(void* handle) {
  if (handle == nullptr) return -1;
  try {
    return static_cast<long>(as_file(handle)->get_position());
  } catch (...) {
    return -1;
  }
}

namespace {
// A reference on the file for as long as one call runs.
class held_file {
public:
  explicit held_file(void* handle) : m_file(as_file(handle)) {
    if (m_file != nullptr) m_file->add_ref();
  }
  ~held_file() {
    if (m_file != nullptr) m_file->release();
  }
  held_file(const held_file&) = delete;
  held_file& operator=(const held_file&) = delete;

private:
  file::file* m_file;
};
}  // namespace

unsigned freeimage_read_held(void* buffer, unsigned size, unsigned count, void* handle) {
  const held_file hold(handle);
  return freeimage_read(buffer, size, count, handle);
}

unsigned freeimage_write_held(void* buffer, unsigned size, unsigned count, void* handle) {
  const held_file hold(handle);
  return freeimage_write(buffer, size, count, handle);
}

int freeimage_seek_held(void* handle, long offset, int origin) {
  const held_file hold(handle);
  if (handle == nullptr || origin < 0 || origin > 2) return -1;
  // An exception must not unwind through FreeImage's C frames: it is a failed seek.
  try {
    return as_file(handle)->seek(static_cast<filesize>(offset), static_cast<file::e_seek>(origin)) == 0xFFFFFFFFu ? -1 : 0;
  } catch (...) {
    return -1;
  }
}

long freeimage_tell_held(void* handle) {
  const held_file hold(handle);
  return freeimage_tell(handle);
}

void set_freeimage_io_held(FreeImageIO& io) {
  io.read_proc = freeimage_read_held;
  io.write_proc = freeimage_write_held;
  io.seek_proc = freeimage_seek_held;
  io.tell_proc = freeimage_tell_held;
}

void set_freeimage_io(FreeImageIO& io) {
  io.read_proc = freeimage_read;
  io.write_proc = freeimage_write;
  io.seek_proc = freeimage_seek;
  io.tell_proc = freeimage_tell;
}

}  // namespace visual
