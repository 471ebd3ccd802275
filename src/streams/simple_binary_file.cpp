// The C-runtime binary file.
#include "streams/simple_binary_file.h"

#include <cerrno>
#include <cstring>

#include "object_model/exception/exception.h"
#include "object_model/exception/result.h"
#include "object_model/exception/file_exception.h"
#include "filesystem/path.h"
#include "object_model/whole_file.h"
#include "platform/kernel/kernel_files.h"
#include "streams/file_failure.h"
#include "streams/file_status.h"

namespace file {

// Implements a binary file on a C-runtime stream. open picks an fopen mode from the flags and
// reports trouble in its result, while failures in reading, writing and positioning go through
// fail, which turns errno into an exception with the path. m_stream is null while the file is
// closed. The destructor and a repeated open use abort, which drops errors from fclose, so a
// caller who must know that buffered data went out has to call close first.
simple_binary_file::simple_binary_file(quelm::application* app) : object(app), ::file::file(app), binary_file(app) {}

simple_binary_file::~simple_binary_file() { abort(); }

void simple_binary_file::fail(int cause) {
  // errno is saved before anything else runs, since later calls may change it.
  const int error_number = errno;
  throw_file_exception(get_app(), cause, static_cast<int>(platform::win32_error_from_errno(error_number)), m_path);
}

// For example, write, create, keep and binary give "r+b" on an existing file, whose bytes stay,
// and "wb" on a missing one. Without create, write gives "r+", which fails when there is no file.
const char* simple_binary_file::mode_of(open_flags flags, bool exists) {
  const bool read = (flags & open_read) != 0;
  const bool write = (flags & open_write) != 0;
  const bool create = (flags & open_create) != 0;
  const bool keep = (flags & open_keep_contents) != 0;
  const bool binary = (flags & open_binary) != 0;
  // No mode appends: the archive writer and the editors seek back and write over bytes.
  if (create && (!keep || !exists)) {
    if (write && !read) return binary ? "wb" : "w";
    return binary ? "w+b" : "w+";
  }
  if (write) return binary ? "r+b" : "r+";
  return binary ? "rb" : "r";
}

result_pointer simple_binary_file::open(const string& path, open_flags flags) {
  abort();
  // Set before the checks, so a failed open still leaves the new path in place, with the stream
  // closed.
  m_path = path;
  if ((flags & open_create_folders) != 0) create_folders_of(path_folder(path));
  const bool exists = GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
  // fopen can succeed on a directory opened for reading on POSIX systems, so directories are
  // turned away beforehand.
  if (exists && (GetFileAttributesA(path) & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return failure_result(get_app(), 5, 5, path);
  }
  const char* mode = mode_of(flags, exists);
  // A file opened only for reading must be a regular one: a FIFO in its place would hold the open
  // until a writer came.
  const bool reads_only = std::strcmp(mode, "rb") == 0 || std::strcmp(mode, "r") == 0;
  m_stream = reads_only ? platform::open_regular_stream(path) : std::fopen(path, mode);
  if (m_stream == nullptr) {
    result_pointer failed = errno_failure_result(get_app(), path);
    abort();
    return failed;
  }
  return result_pointer();
}

memsize simple_binary_file::read(void* data, memsize count) {
  if (count == 0 || m_stream == nullptr) return 0;
  const std::size_t got = std::fread(data, 1, count, m_stream);
  // A short count alone just means the end of the file; ferror tells an error apart. The flag is
  // cleared so that the next read is not blamed for this failure.
  if (std::ferror(m_stream) != 0) {
    std::clearerr(m_stream);
    fail(1);
  }
  return static_cast<memsize>(got);
}

void simple_binary_file::write(const void* data, memsize count) {
  if (count == 0) return;
  if (m_stream == nullptr || std::fwrite(data, 1, count, m_stream) != count) fail(m_stream == nullptr ? 6 : 13);
}

void simple_binary_file::write_counted(const void* data, memsize count, memsize* written) {
  // write throws unless the whole count was accepted, so the full count is the right report and
  // written stays untouched on failure.
  write(data, count);
  if (written != nullptr) *written = count;
}

filesize simple_binary_file::seek(filesize offset, e_seek origin) {
  const int whence = origin == seek_current ? SEEK_CUR : origin == seek_end ? SEEK_END : SEEK_SET;
  if (origin != seek_begin && origin != seek_current && origin != seek_end) {
    // The line above maps an unknown origin to SEEK_SET, so it is refused before the seek. No
    // runtime call has set errno here, and fail reads it.
    errno = EINVAL;
    fail(9);
  }
  if (m_stream == nullptr || fseeko(m_stream, static_cast<off_t>(offset), whence) != 0) fail(9);
  return get_position();
}

filesize simple_binary_file::get_position() {
  const off_t at = m_stream != nullptr ? ftello(m_stream) : -1;
  if (at < 0) fail(6);
  return at;
}

filesize simple_binary_file::get_length() {
  // Measures by going to the end and back, so the position is unchanged on success. This first
  // call also throws on a closed file, which keeps the null stream away from fseeko.
  const filesize here = get_position();
  if (fseeko(m_stream, 0, SEEK_END) != 0) fail(9);
  const filesize length = get_position();
  if (fseeko(m_stream, static_cast<off_t>(here), SEEK_SET) != 0) fail(9);
  return length;
}

void simple_binary_file::set_length(filesize length) {
  // Buffered bytes must go out before the size changes underneath the stream, or a later flush
  // could write them beyond the new end.
  if (m_stream == nullptr || std::fflush(m_stream) != 0) fail(6);
  const int error_number = _chsize_s(_fileno(m_stream), length);
  if (error_number != 0) {
    // _chsize_s returns its error code, which is put where fail looks for it.
    errno = error_number;
    fail(6);
  }
  seek(length, seek_begin);
}

void simple_binary_file::flush() {
  if (m_stream != nullptr && std::fflush(m_stream) != 0) fail(13);
}

void simple_binary_file::close() {
  if (m_stream == nullptr) return;
  std::FILE* closing = m_stream;
  // Cleared before fclose, because the stream is gone even when fclose fails; otherwise the
  // destructor would close it a second time.
  m_stream = nullptr;
  if (std::fclose(closing) != 0) fail(13);
}

void simple_binary_file::abort() {
  if (m_stream != nullptr) std::fclose(m_stream);
  m_stream = nullptr;
}

bool simple_binary_file::is_opened() { return m_stream != nullptr && _fileno(m_stream) != -1; }

bool simple_binary_file::get_status(file_status& status) {
  status.m_full_path = m_path;
  // A closed file still counts as success, with only the path filled in.
  if (m_stream == nullptr) return true;
  platform::descriptor_status info;
  if (!platform::get_descriptor_status(_fileno(m_stream), info)) return false;
  status.m_size = info.size;
  status.m_mtime = datetime::time(info.modified);
  // A change or access time of 0 is replaced by the modification time.
  status.m_ctime = datetime::time(info.changed != 0 ? info.changed : info.modified);
  status.m_atime = datetime::time(info.accessed != 0 ? info.accessed : info.modified);
  status.m_attribute = 0;
  return true;
}

string simple_binary_file::get_file_name() { return ::file::file::get_file_name(); }

string simple_binary_file::get_file_title() { return ::file::file::get_file_title(); }

string simple_binary_file::get_file_path() { return m_path; }

string simple_binary_file::name() { return m_path; }

void simple_binary_file::write_text(const char* text) {
  if (m_stream == nullptr || std::fputs(text, m_stream) < 0) fail(13);
}

char* simple_binary_file::read_text(char* buffer, int size) {
  if (m_stream == nullptr) fail(6);
  char* got = std::fgets(buffer, size, m_stream);
  // fgets returns null both at the end and on an error; only a null without the end flag throws.
  if (got == nullptr && std::feof(m_stream) == 0) {
    std::clearerr(m_stream);
    fail(1);
  }
  return got;
}

bool simple_binary_file::read_line(string& text) {
  text.clear();
  char piece[129];
  bool any = false;
  for (;;) {
    if (read_text(piece, sizeof piece) == nullptr) break;
    any = true;
    const std::size_t n = std::strlen(piece);
    text.append(piece, static_cast<strsize>(n));
    // fgets puts at most 128 characters in the piece, so a full piece without a newline means the
    // line goes on. A line of 300 characters and its newline arrives as 128, 128 and 45.
    if (n < 128 || piece[n - 1] == '\n') break;
  }
  // Only the newline is cut; a '\r' before it stays. An empty line gives true with empty text, the
  // end of the file gives false.
  if (text.get_length() > 0 && text[text.get_length() - 1] == '\n') text.truncate(text.get_length() - 1);
  return any;
}

::file::file* simple_binary_file::duplicate() { throw not_supported_exception(get_app()); }

void simple_binary_file::lock_range(filesize, filesize) { throw not_supported_exception(get_app()); }

void simple_binary_file::unlock_range(filesize, filesize) { throw not_supported_exception(get_app()); }

filesize simple_binary_file::get_remaining_size() {
  if (m_stream == nullptr) return -1;
  const filesize left = get_length() - get_position();
  // A position beyond the end counts as nothing left.
  return left < 0 ? 0 : left;
}

}  // namespace file
