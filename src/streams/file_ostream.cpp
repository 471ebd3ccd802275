// The ostream opened by path.
#include "streams/file_ostream.h"

#include "streams/file.h"

namespace file {

// Gives an output stream its file, from a path, a caller or a copied stream; opening by path asks
// for write access on top of the read access the shared open adds.
file_ostream::file_ostream(const path& p, open_flags flags, quelm::application* app) : object(app) {
  file_stream_base::open(p, flags | direction_flags(), app);
}

file_ostream::file_ostream(file* target) { set_file(target); }

file_ostream::file_ostream(const file_ostream& source) : object(source.get_app()), stream_base(), file_stream_base(), ostream() {
  set_file(source.get_file());
}

file_ostream::~file_ostream() = default;

}  // namespace file
