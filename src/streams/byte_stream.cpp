// The read-write byte stream.
#include "streams/byte_stream.h"
#include "streams/file.h"

namespace file {


// Joins the binary reader and writer over one file, so both sides work on the same target. Typed
// reads and writes come from the two bases; what is added here is the position and access to the
// file's memory.
byte_stream::byte_stream() = default;

byte_stream::byte_stream(file* target) { set_file(target); }

byte_stream::byte_stream(const byte_stream& source)
    : object(source.get_app()), stream_base(), ostream(), byte_ostream(), istream(), byte_istream(), stream() {
  set_file(source.get_file());
}

byte_stream& byte_stream::operator=(const byte_stream& source) {
  if (&source != this) set_file(source.get_file());
  return *this;
}

byte_stream::~byte_stream() = default;

void byte_stream::close() {
  stream_base::close();
  flush();
}

// Names stream_base explicitly, since the version in byte_istream throws.
filesize byte_stream::get_position() { return stream_base::get_position(); }

// The memory calls are passed to the file; without one they answer null, zero or false instead of
// failing.
byte* byte_stream::get_memory_data() { return get_file() != nullptr ? get_file()->get_memory_data() : nullptr; }

memsize byte_stream::get_memory_size() const { return get_file() != nullptr ? get_file()->get_memory_size() : 0; }

bool byte_stream::set_memory_size(memsize size) { return get_file() != nullptr && get_file()->set_memory_size(size); }

bool byte_stream::grow_memory_size(int64 delta) { return get_file() != nullptr && get_file()->grow_memory_size(delta); }

}  // namespace file
