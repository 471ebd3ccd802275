// The read-write stream opened by path.
#include "streams/file_stream.h"

#include "streams/file.h"

namespace file {

// Opens or takes one file for both directions. The stream base is a shared virtual base, so the
// typed sides can start with a null file and a single open or set_file then serves reading and
// writing.
file_stream::file_stream(const path& p, open_flags flags, quelm::application* app)
    : object(app), file_ostream(nullptr), file_istream(nullptr) {
  file_stream_base::open(p, flags | open_write, app);
}

file_stream::file_stream(file* target) : file_ostream(target), file_istream(target) { set_file(target); }

file_stream::file_stream(const file_stream& source)
    : object(source.get_app()), stream_base(), ostream(), istream(), stream(), file_stream_base(), file_ostream(nullptr),
      file_istream(nullptr) {
  set_file(source.get_file());
}

file_stream::~file_stream() = default;

}  // namespace file
