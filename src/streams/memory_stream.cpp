// Stream forms of the memory block: raw bytes out, the rest of a stream in. A memory file on the
// other side is reached directly, without a copy through a buffer.
#include "streams/memory_stream.h"

#include <cstring>

#include "object_model/exception/exception.h"
#include "object_model/memory/memory.h"
#include "streams/istream.h"
#include "streams/memory_file.h"
#include "streams/ostream.h"

namespace {

// The memory file behind a stream: the stream itself or a formatted stream's file.
memory_file* memory_file_of(file::file_base& stream) {
  // The direct cast comes first. For a formatted stream the cast is tried on its file, and a
  // stream without a file gives null, since dynamic_cast passes null through.
  if (auto* direct = dynamic_cast<memory_file*>(&stream)) return direct;
  if (auto* formatted = dynamic_cast<file::stream_base*>(&stream)) return dynamic_cast<memory_file*>(formatted->get_file());
  return nullptr;
}

}  // namespace

namespace primitive {

void memory_base::write_to_stream(file::writer& stream) const {
  if (m_storage == nullptr || m_size == 0) return;
  if (memory_file* target = memory_file_of(stream)) {
    // The same data address means the file already works on this very block, so writing would copy
    // the block into itself.
    if (target->get_data() == m_data) return;
    target->write(m_data, m_size);
    return;
  }
  stream.write(m_data, m_size);
}

// A memory file's remaining bytes go after the present contents, while the piecewise loop fills
// from offset 0 and replaces them.
void memory_base::read_from_stream(file::reader& stream, uint32 piece) {
  if (memory_file* source = memory_file_of(stream)) {
    const filesize left = source->get_remaining_size();
    if (left > 0) {
      // Added in 64 bits so the sum cannot wrap before the limit check. With 10 bytes held and 5
      // left, the total is 15 and the copy starts at offset 10.
      const uint64 total = static_cast<uint64>(m_size) + static_cast<uint64>(left);
      if (total > UINT32_MAX) throw memory_exception(get_app());
      const uint32 old = m_size;
      if (!allocate(static_cast<uint32>(total))) throw memory_exception(get_app());
      // The source address is fetched after allocate, because growing may move the storage and the
      // source may share it.
      std::memmove(m_data + old, source->get_data() + source->get_raw_position(), static_cast<std::size_t>(left));
      source->seek(left, file::seek_current);
      return;
    }
  }
  if (piece == 0) piece = 1048576;
  uint64 total = 0;
  if (!allocate(piece)) throw memory_exception(get_app());
  for (;;) {
    const memsize got = stream.read(m_data + total, piece);
    if (got == 0) break;
    total += got;
    // Keeps one whole piece of room beyond the bytes read. With 1048576-byte pieces and a first
    // read of 1000000, the block grows to 2048576 and is finally cut to 1000000.
    if (total + piece > UINT32_MAX || !allocate(static_cast<uint32>(total + piece))) throw memory_exception(get_app());
  }
  if (!allocate(static_cast<uint32>(total))) throw memory_exception(get_app());
}

void memory_base::read_stream_from_start(file::reader& stream, uint32 piece) {
  stream.seek_to_begin();
  read_from_stream(stream, piece);
}

void memory_base::write(file::ostream& stream) const { write_to_stream(stream); }

void memory_base::read(file::istream& stream) { read_from_stream(stream, 1048576); }

}  // namespace primitive

void read_file_to_memory(file::reader& stream, memory& block) { block.read_from_stream(stream, 1048576); }

void write_memory_to_file(const memory& block, file::writer& stream) { block.write_to_stream(stream); }
