// The read-write stream: both sides share one file.
#include "streams/stream.h"

#include "streams/file.h"

namespace file {

// Ties both sides of a read-write stream to the one file that set_file counts. Copying or
// assigning shares that file and nothing else: the state, format and spare words are not taken
// over.
stream::stream() = default;

stream::stream(file* target) { set_file(target); }

stream::stream(const stream& source) : object(source.get_app()), stream_base(), ostream(), istream() {
  set_file(source.m_file);
}

stream& stream::operator=(const stream& source) {
  if (&source != this) set_file(source.m_file);
  return *this;
}

stream::~stream() = default;

bool stream::is_null() { return m_file == nullptr; }

bool stream::has_file() { return m_file != nullptr; }

void stream::close() {
  stream_base::close();
  flush();
}

}  // namespace file
