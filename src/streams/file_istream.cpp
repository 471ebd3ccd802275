// The istream opened by path.
#include "streams/file_istream.h"

#include "streams/file.h"

namespace file {

// Gives an input stream its file: opened from a path, handed in, or taken from the copied stream;
// a path that cannot be opened leaves the fail bit set.
file_istream::file_istream(const path& p, open_flags flags, quelm::application* app) : object(app) {
  file_stream_base::open(p, flags | direction_flags(), app);
}

file_istream::file_istream(file* target) { set_file(target); }

file_istream::file_istream(const file_istream& source) : object(source.get_app()), stream_base(), file_stream_base(), istream() {
  set_file(source.get_file());
}

file_istream::~file_istream() = default;

}  // namespace file
