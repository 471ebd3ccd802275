// The neutral binary file.
#include "streams/binary_file.h"

#include "streams/file_failure.h"

namespace file {

// Supplies neutral answers for a concrete file to override: queries give false, 0, null or an
// empty string, while the setters, locks, flush and close have no effect.
bool binary_file::get_status(file_status&) { return false; }
string binary_file::get_file_name() { return string(); }
string binary_file::get_file_title() { return string(); }
string binary_file::get_file_path() { return string(); }
void binary_file::set_file_path(const char*) {}
result_pointer binary_file::open(const string&, open_flags) { return failure_result(get_app(), 0, -1, nullptr); }
::file::file* binary_file::duplicate() { return nullptr; }
void binary_file::set_length(filesize) {}
filesize binary_file::get_length() { return 0; }
void binary_file::lock_range(filesize, filesize) {}
void binary_file::unlock_range(filesize, filesize) {}
void binary_file::abort() {}
void binary_file::flush() {}
void binary_file::close() {}
bool binary_file::is_opened() { return false; }
// The 0 is the same for every offset and origin, so it confirms no move.
filesize binary_file::seek(filesize, e_seek) { return 0; }

}  // namespace file
