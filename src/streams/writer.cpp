// Byte output and the copy of a reader's bytes.
#include "streams/writer.h"

#include <algorithm>

#include "object_model/exception/exception.h"
#include "object_model/memory/memory.h"
#include "streams/reader.h"

namespace file {

void writer::write_counted(const void*, memsize, memsize*) { throw interface_only_exception(get_app()); }

void writer::write(const void* data, memsize count) {
  memsize written = 0;
  write_counted(data, count, &written);
}

void writer::transfer_from(reader& source, memsize chunk) {
  const byte* data = source.get_memory_data();
  if (data != nullptr) {
    const filesize position = source.get_position();
    const memsize size = source.get_memory_size();
    if (position >= 0 && position < static_cast<filesize>(size)) {
      write(data + position, size - static_cast<memsize>(position));
      return;
    }
  }
  memory buffer(get_app());
  if (!buffer.allocate(std::max<memsize>(chunk, 0x8000))) throw memory_exception(get_app());
  // A failing read or write ends the copy with its exception: a copy cut short is not quietly
  // passed off as complete.
  for (;;) {
    const memsize got = source.read(buffer.get_data(), buffer.get_size());
    if (got == 0) break;
    write(buffer.get_data(), got);
  }
}

void writer::transfer_all_from(reader& source, memsize chunk) {
  source.seek_to_begin();
  transfer_from(source, chunk);
}

void writer::close() {}

int32 write_all(writer& target, const void* data, memsize count) {
  try {
    target.write(data, count);
  } catch (...) {
    return read_failed;
  }
  return read_ok;
}

}  // namespace file
