// The byte stream over its own memory file.
#include "streams/byte_stream_memory_file.h"

namespace file {

// Makes one object serve as both the stream and the file beneath it. The constructors build the
// memory file and then register the object as its own target, so typed stream calls come back to
// the block read and write defined here, which hand over to memory_file. The stream and the file
// parts therefore share one position and one block of memory.
byte_stream_memory_file::byte_stream_memory_file(quelm::application* app)
    : object(app), ::file::file(app), primitive::memory_container(app), ::memory_file(app) {
  set_self_file(this);
}

byte_stream_memory_file::byte_stream_memory_file(quelm::application* app, const void* data, memsize count)
    : object(app), ::file::file(app), primitive::memory_container(app), ::memory_file(app, data, count) {
  set_self_file(this);
}

// The container is a virtual base, so it is built by this initialiser and not by the one in
// memory_file; the shared memory has to be named here too.
byte_stream_memory_file::byte_stream_memory_file(quelm::application* app, ::memory* shared)
    : object(app), ::file::file(app), primitive::memory_container(shared), ::memory_file(app, shared) {
  set_self_file(this);
}

// Clears the self reference while the object is still whole, as the base parts are destroyed after
// this body.
byte_stream_memory_file::~byte_stream_memory_file() { set_self_file(nullptr); }

memsize byte_stream_memory_file::read(void* data, memsize count) {
  // Records the count for the stream side, where a direct file read would otherwise leave
  // m_last_read out of date.
  m_last_read = ::memory_file::read(data, count);
  return m_last_read;
}

void byte_stream_memory_file::write(const void* data, memsize count) { ::memory_file::write(data, count); }

void byte_stream_memory_file::write_counted(const void* data, memsize count, memsize* written) {
  ::memory_file::write(data, count);
  // Reached when the write has returned normally; if it throws, the caller's count is left
  // untouched.
  if (written != nullptr) *written = count;
}

filesize byte_stream_memory_file::seek(filesize offset, e_seek origin) { return ::memory_file::seek(offset, origin); }

filesize byte_stream_memory_file::get_position() { return ::memory_file::get_position(); }

// Writes go straight to the memory file, so this class holds back no bytes to flush.
void byte_stream_memory_file::flush() {}

void byte_stream_memory_file::close() {}

byte* byte_stream_memory_file::get_memory_data() { return ::memory_file::get_memory_data(); }

memsize byte_stream_memory_file::get_memory_size() const { return ::memory_file::get_memory_size(); }

bool byte_stream_memory_file::set_memory_size(memsize size) { return ::memory_file::set_memory_size(size); }

bool byte_stream_memory_file::grow_memory_size(int64 delta) { return file_base::grow_memory_size(delta); }

void byte_stream_memory_file::set_length(filesize length) { ::memory_file::set_length(length); }

void byte_stream_memory_file::write_from_hex(const char* text, int length) { ::memory_file::write_from_hex(text, length); }

string byte_stream_memory_file::get_file_path() { return ::file::file::get_file_path(); }

// The qualified call matters: an unqualified one would dispatch back to this override and recurse
// without end.
int byte_stream_memory_file::get_byte() { return istream::get_byte(); }

int byte_stream_memory_file::peek_byte() { return istream::peek_byte(); }

}  // namespace file
