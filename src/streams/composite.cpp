// The forwarding file.
#include "streams/composite.h"

#include "object_model/exception/exception.h"
#include "object_model/exception/result.h"

namespace file {

// Passes file calls on to a held file, so that a wrapper can stand where a file is expected.
// Without a held file the calls fall into two groups: those that move data, seek, lock, open or
// change the length go through held() and throw, while closing, flushing and most queries do
// nothing or return an empty answer. Keep a new forwarding method in line with the group it
// belongs to.
composite::composite(::file::file* held) : m_held(held) {}

composite::~composite() = default;

::file::file& composite::held() const {
  // The single check for the throwing group; the methods that call held() can use the reference
  // without a test of their own.
  if (m_held.is_null()) throw io_exception(get_app(), "file::composite: no file");
  return *m_held;
}

memsize composite::read(void* data, memsize count) { return held().read(data, count); }
filesize composite::find(const void* pattern, memsize length, const filesize* limit) { return held().find(pattern, length, limit); }
// Forwards the whole transfer instead of looping over read here, so the held file's own way of
// transferring is used.
memsize composite::transfer_to(writer& target, memsize chunk) { return held().transfer_to(target, chunk); }
void composite::write_counted(const void* data, memsize count, memsize* written) { held().write_counted(data, count, written); }
void composite::write(const void* data, memsize count) { held().write(data, count); }
void composite::transfer_from(reader& source, memsize chunk) { held().transfer_from(source, chunk); }
void composite::close() {
  // The pointer is kept after closing, so later calls still reach the same file object, including
  // open.
  if (m_held.is_set()) m_held->close();
}
void composite::flush() {
  if (m_held.is_set()) m_held->flush();
}
filesize composite::seek(filesize offset, e_seek origin) { return held().seek(offset, origin); }
filesize composite::get_position() { return held().get_position(); }
// The memory queries answer null, zero or false when no file is held, the same as for a stream
// without a file.
byte* composite::get_memory_data() { return m_held.is_set() ? m_held->get_memory_data() : nullptr; }
memsize composite::get_memory_size() const { return m_held.is_set() ? m_held->get_memory_size() : 0; }
bool composite::set_memory_size(memsize size) { return m_held.is_set() && m_held->set_memory_size(size); }
// Without a file the result is false and the caller's status is left unfilled.
bool composite::get_status(file_status& status) { return m_held.is_set() && m_held->get_status(status); }
string composite::get_file_name() { return m_held.is_set() ? m_held->get_file_name() : string(); }
string composite::get_file_title() { return m_held.is_set() ? m_held->get_file_title() : string(); }
string composite::get_file_path() { return m_held.is_set() ? m_held->get_file_path() : string(); }
// Setting a path needs a file and throws without one, while asking for the path gives an empty
// string.
void composite::set_file_path(const char* path) { held().set_file_path(path); }
// Opens through the file object already held; it creates none, so an empty composite throws
// instead of returning a failed result.
result_pointer composite::open(const string& path, open_flags flags) { return held().open(path, flags); }
::file::file* composite::duplicate() { return held().duplicate(); }
void composite::set_length(filesize length) { held().set_length(length); }
// Reports 0 without a file, although get_position throws in that state; a length of 0 therefore
// does not prove that a file is held.
filesize composite::get_length() { return m_held.is_set() ? m_held->get_length() : 0; }
void composite::lock_range(filesize position, filesize count) { held().lock_range(position, count); }
void composite::unlock_range(filesize position, filesize count) { held().unlock_range(position, count); }
void composite::abort() {
  if (m_held.is_set()) m_held->abort();
}
// Tests the pointer first, so an empty composite counts as not opened and a caller can ask before
// using the throwing calls.
bool composite::is_opened() { return m_held.is_set() && m_held->is_opened(); }
bool composite::is_valid() { return m_held.is_set() && m_held->is_valid(); }
bool composite::read_line(string& line) { return held().read_line(line); }
// Returns -1 without a file, which keeps that case apart from a held file with 0 bytes left.
filesize composite::get_remaining_size() { return m_held.is_set() ? m_held->get_remaining_size() : -1; }

}  // namespace file
