// The text file over a C-runtime stream.
#include "os/windows/stdio_file.h"

#include <cerrno>

#include "object_model/exception/exception.h"
#include "object_model/whole_file.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_crt.h"
#include "platform/kernel/kernel_utf16.h"
#include "platform/kernel/kernel_files.h"
#include "streams/file_failure.h"
#include "filesystem/path.h"

namespace windows {

// Reads and writes a file through a C-runtime stream that sits on a descriptor opened first. The
// open flags become a mode text, which yields both the descriptor's flags and the stream's mode,
// so the two agree. All later calls share m_stream, and null there means closed: reads then give
// nothing, while writes of data and seeks throw. Failures after opening go through fail, which
// throws with the path stored by open.
stdio_file::stdio_file(quelm::application* app) : object(app), ::file::file(app) {}

stdio_file::~stdio_file() {
  try {
    close();
  } catch (...) {
    // close() clears m_stream before it can throw, so this finds nothing left to close and the
    // stream is not closed twice.
    abort();
  }
}

void stdio_file::fail(int cause) {
  // An errno of 0 means the run-time recorded no error, so -1 is passed instead of a leftover
  // system code.
  const int code = errno == 0 ? -1 : static_cast<int>(platform::_doserrno());
  ::file::throw_file_exception(get_app(), cause, code, m_path);
}

// The descriptor is opened for what the stream's mode does with it: a stream cannot write, make
// or empty a file through a descriptor opened for reading only.
int stdio_file::descriptor_flags_of(const std::string& mode) {
  const bool both = mode.find('+') != std::string::npos;
  int flags = 0;
  switch (mode.empty() ? 'r' : mode[0]) {
    case 'w': flags = (both ? _O_RDWR : _O_WRONLY) | _O_CREAT | _O_TRUNC; break;
    case 'a': flags = (both ? _O_RDWR : _O_WRONLY) | _O_CREAT | _O_APPEND; break;
    default: flags = both ? _O_RDWR : _O_RDONLY; break;
  }
  return flags | (mode.find('b') != std::string::npos ? _O_BINARY : _O_TEXT);
}

std::string stdio_file::mode_of(::file::open_flags flags) {
  const bool read = (flags & ::file::open_read) != 0;
  const bool write = (flags & ::file::open_write) != 0;
  // Put together from characters: g++ 12 at -O3 takes a short literal assigned to a std::string
  // for an overflowing copy.
  std::string mode;
  if ((flags & ::file::open_create) != 0) {
    mode += (flags & ::file::open_keep_contents) != 0 ? 'a' : 'w';
    // Creating with neither read nor write asked still gives "w+", and so does creating with read
    // alone. Create with write alone stays "w".
    if (read || !write) mode += '+';
  } else if (write) {
    mode += read ? 'r' : 'a';
    if (read) mode += '+';
  } else {
    mode += 'r';
  }
  if ((flags & ::file::open_binary) != 0) mode += 'b';
  return mode;
}

result_pointer stdio_file::open(const string& path, ::file::open_flags flags) {
  // Whatever was open is dropped first, so a failed open leaves the object closed, not still on
  // the previous file.
  abort();
  if (path.is_empty()) return result_pointer(0);
  if ((flags & ::file::open_create_folders) != 0) ::file::create_folders_of(::file::path_folder(path));
  m_path = path;
  m_text = (flags & ::file::open_binary) == 0;
  const std::string mode = mode_of(flags);
  int descriptor = -1;
  if (_wsopen_s(&descriptor, platform::utf16_of_utf8(std::string(path.c_str())).c_str(), descriptor_flags_of(mode),
                _SH_DENYNO, _S_IREAD | _S_IWRITE) != 0) {
    abort();
    return result_pointer(0);
  }
  m_stream = _fdopen(descriptor, mode.c_str());
  if (m_stream == nullptr) {
    // The descriptor passes to the stream only when _fdopen succeeds; after a failure it must be
    // closed here or it would leak.
    _close(descriptor);
    abort();
    return result_pointer(0);
  }
  return result_pointer();
}

memsize stdio_file::read(void* data, memsize count) {
  if (m_stream == nullptr || count == 0) return 0;
  const std::size_t got = std::fread(data, 1, count, m_stream);
  // A short count is also what the end of the file gives, so only the stream's error flag makes it
  // a failure. The flag is cleared before the throw, or a later short read would be taken for a
  // new error.
  if (got < count && std::ferror(m_stream) != 0) {
    std::clearerr(m_stream);
    fail(1);
  }
  return static_cast<memsize>(got);
}

void stdio_file::write(const void* data, memsize count) {
  if (count == 0) return;
  if (m_stream == nullptr || std::fwrite(data, 1, count, m_stream) < count) fail(1);
}

char* stdio_file::read_string(char* buffer, int maximum) {
  if (m_stream == nullptr) return nullptr;
  char* got = std::fgets(buffer, maximum, m_stream);
  if (got == nullptr && std::ferror(m_stream) != 0) {
    std::clearerr(m_stream);
    fail(1);
  }
  return got;
}

bool stdio_file::read_string(string& line) {
  line = string();
  if (m_stream == nullptr) return false;
  std::string text;
  bool any = false;
  char piece[129];
  for (;;) {
    if (read_string(piece, static_cast<int>(sizeof piece)) == nullptr) break;
    any = true;
    const std::string part(piece);
    text += part;
    // A piece holds up to 128 characters plus the terminator. A line of 130 characters comes as
    // 128, then 2 and the newline; that second piece is short and ends the loop. With 127
    // characters and a newline the piece is full, so the newline test is what keeps the next line
    // out.
    if (part.size() < 128 || part.back() == '\n') break;
  }
  if (!text.empty() && text.back() == '\n') {
    text.pop_back();
    // Binary mode keeps the '\r', as it belongs to the file's data there.
    if (m_text && !text.empty() && text.back() == '\r') text.pop_back();
  }
  line = string(text);
  return any;
}

bool stdio_file::read_line(string& line) { return read_string(line); }

void stdio_file::write_string(const string& text) {
  if (m_stream == nullptr || std::fputs(text.c_str(), m_stream) < 0) fail(13);
}

void stdio_file::write_text(const char* text) { write_string(text == nullptr ? "" : text); }

filesize stdio_file::seek(filesize offset, ::file::e_seek origin) {
  const int whence = origin == ::file::seek_current ? SEEK_CUR : origin == ::file::seek_end ? SEEK_END : SEEK_SET;
  if (m_stream == nullptr || fseeko(m_stream, static_cast<off_t>(offset), whence) != 0) fail(9);
  return get_position();
}

filesize stdio_file::get_position() {
  const off_t at = m_stream == nullptr ? -1 : ftello(m_stream);
  if (at < 0) fail(6);
  return static_cast<filesize>(at);
}

filesize stdio_file::get_length() {
  const filesize here = get_position();
  const filesize length = seek(0, ::file::seek_end);
  // Measuring moves the stream to the end, so the old position is put back before returning.
  seek(here, ::file::seek_begin);
  return length;
}

void stdio_file::flush() {
  if (m_stream != nullptr && std::fflush(m_stream) != 0) fail(13);
}

void stdio_file::close() {
  if (m_stream == nullptr) return;
  std::FILE* stream = m_stream;
  // Cleared before the flush, so the object counts as closed even when fail throws below. Flush
  // and close each run whatever the other gives, so a failed flush still releases the stream.
  m_stream = nullptr;
  const bool flushed = std::fflush(stream) == 0;
  const bool closed = std::fclose(stream) == 0;
  if (!flushed || !closed) fail(13);
}

void stdio_file::abort() {
  if (m_stream != nullptr) std::fclose(m_stream);
  m_stream = nullptr;
}

bool stdio_file::is_opened() { return m_stream != nullptr; }

::file::file* stdio_file::duplicate() { throw not_supported_exception(get_app()); }

void stdio_file::lock_range(filesize, filesize) { throw not_supported_exception(get_app()); }

void stdio_file::unlock_range(filesize, filesize) { throw not_supported_exception(get_app()); }

}  // namespace windows
