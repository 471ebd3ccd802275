// The memory file minizip reads directly.
#include "streams/zip/zip_memory_file.h"

#include <minizip/unzip.h>

#include "streams/zip/io_callbacks.h"

namespace zip {

// Both constructors give the callback table this object's address as its context, and stream_of
// turns that address back into the file when asked for the stream, so the table is of use only
// while the object lives.
memory_file::memory_file(quelm::application* app)
    : object(app), ::file::file(app), primitive::memory_container(app), ::memory_file(app),
      m_io(std::make_unique<io_table>(&memory_file::stream_of, this)) {}

memory_file::memory_file(quelm::application* app, const void* data, memsize count)
    : object(app), ::file::file(app), primitive::memory_container(app), ::memory_file(app, data, count),
      m_io(std::make_unique<io_table>(&memory_file::stream_of, this)) {}

memory_file::~memory_file() = default;

::file::file* memory_file::stream_of(void* context) { return static_cast<memory_file*>(context); }

void* memory_file::unz_open() {
  // Earlier reads or writes may have left the position anywhere, so the archive is opened from
  // byte 0.
  seek(0, ::file::seek_begin);
  return unzOpen2_64("pad", &m_io->functions);
}

void* memory_file::get_callbacks() const { return &m_io->functions; }

}  // namespace zip
