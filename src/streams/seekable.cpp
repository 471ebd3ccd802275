// Positioning shortcuts and the flush of the smallest interfaces.
#include "streams/seekable.h"

#include "object_model/exception/exception.h"

namespace file {

filesize seekable::seek_to_begin() { return seek(0, seek_begin); }

filesize seekable::seek_to_end() { return seek(0, seek_end); }

filesize seekable::seek_from_begin(filesize position) { return seek(position, seek_begin); }

filesize seekable::seek(filesize, e_seek) { throw interface_only_exception(get_app()); }

filesize seekable::get_position() { return seek(0, seek_current); }

void writer_flush::flush() {}

}  // namespace file
