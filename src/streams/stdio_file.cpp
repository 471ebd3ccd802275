// The handle file with text mode.
#include "streams/stdio_file.h"

#include <cstring>
#include <vector>

#include "object_model/exception/result.h"
#include "platform/kernel/kernel_files.h"
#include "streams/file_failure.h"

namespace file {

// Reads and writes through a Win32 file handle, converting line ends when flag_text is set. read
// builds the conversion on raw_read, which yields nothing once the end flag is set, until a
// successful seek clears it. Read and write errors only set a flag, which stays until close, so
// callers check has_error.
stdio_file::stdio_file(quelm::application* app) : object(app), file(app) {}

stdio_file::stdio_file(quelm::application* app, const string& path, open_flags flags) : object(app), file(app) {
  if (open(path, flags).failed()) throw_file_exception(app, 1, static_cast<int>(GetLastError()), path);
}

stdio_file::~stdio_file() { close(); }

result_pointer stdio_file::open(const string& path, open_flags flags) {
  close();
  const bool read = (flags & open_read) != 0;
  const bool write = (flags & open_write) != 0;
  // With neither flag given the file is opened for reading; write alone gets no read access.
  const DWORD access = (read || !write ? GENERIC_READ : 0) | (write ? GENERIC_WRITE : 0);
  // Share mode 0 refuses other opens while the handle is held. CREATE_ALWAYS empties an existing
  // file even when reading was asked for too.
  HANDLE handle = CreateFileA(path, access, 0, nullptr, write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return failure_result(get_app(), 0, -1, path);
  m_handle = handle;
  m_flags = (flags & open_binary) != 0 ? 0 : flag_text;
  m_path = path;
  return result_pointer();
}

memsize stdio_file::raw_read(void* data, memsize count) {
  if (m_handle == nullptr || (m_flags & flag_end) != 0) return 0;
  DWORD got = 0;
  if (!ReadFile(m_handle, data, count, &got, nullptr)) {
    m_flags |= flag_error;
    return 0;
  }
  if (got == 0) m_flags |= flag_end;
  return got;
}

memsize stdio_file::read(void* data, memsize count) {
  if ((m_flags & flag_text) == 0) return raw_read(data, count);
  auto* out = static_cast<byte*>(data);
  memsize done = 0;
  while (done < count) {
    const memsize got = raw_read(out + done, count - done);
    if (got == 0) break;
    // "\r\n" becomes "\n"; a '\r' at the end looks at the next byte.
    memsize kept = 0;
    // Compacts in place, as kept never overtakes i: "a\r\nb" read with count 4 becomes "a\nb" and
    // returns 3.
    for (memsize i = 0; i < got; ++i) {
      const byte c = out[done + i];
      if (c == '\r') {
        if (i + 1 < got) {
          if (out[done + i + 1] == '\n') continue;
        } else {
          // The buffer may end between '\r' and '\n'. A following '\n' is taken with the '\r'; any
          // other byte is given back by seeking one back.
          byte next = 0;
          if (raw_read(&next, 1) == 1) {
            if (next == '\n') {
              out[done + kept++] = '\n';
              break;
            }
            seek(-1, seek_current);
          }
        }
      }
      out[done + kept++] = c;
    }
    done += kept;
    // One successful raw read ends the loop, so fewer bytes than asked does not mean the end of
    // the file.
    if (kept != 0) break;
  }
  return done;
}

void stdio_file::write(const void* data, memsize count) {
  if (m_handle == nullptr || count == 0) return;
  const auto* in = static_cast<const byte*>(data);
  std::vector<byte> text;
  if ((m_flags & flag_text) != 0) {
    text.reserve(count + count / 8);
    for (memsize i = 0; i < count; ++i) {
      // A '\n' that already follows '\r' in this buffer is left alone: "a\nb\r\n" becomes
      // "a\r\nb\r\n".
      if (in[i] == '\n' && (i == 0 || in[i - 1] != '\r')) text.push_back('\r');
      text.push_back(in[i]);
    }
    in = text.data();
    count = static_cast<memsize>(text.size());
  }
  DWORD written = 0;
  if (!WriteFile(m_handle, in, count, &written, nullptr) || written != count) m_flags |= flag_error;
}

void stdio_file::write_counted(const void* data, memsize count, memsize* written) {
  write(data, count);
  // Counts the caller's bytes, not the added '\r'. An error flag from an earlier call also makes
  // this 0.
  if (written != nullptr) *written = has_error() ? 0 : count;
}

filesize stdio_file::seek(filesize offset, e_seek origin) {
  if (m_handle == nullptr) return -1;
  const DWORD method = origin == seek_current ? FILE_CURRENT : origin == seek_end ? FILE_END : FILE_BEGIN;
  LARGE_INTEGER distance{};
  distance.QuadPart = offset;
  LARGE_INTEGER at{};
  if (!SetFilePointerEx(m_handle, distance, &at, method)) return -1;
  m_flags &= ~flag_end;
  return at.QuadPart;
}

// Goes through seek and so clears the end flag; test at_end before asking.
filesize stdio_file::get_position() { return m_handle != nullptr ? seek(0, seek_current) : -1; }

filesize stdio_file::get_length() {
  LARGE_INTEGER size{};
  if (m_handle == nullptr || !GetFileSizeEx(m_handle, &size)) return 0;
  return size.QuadPart;
}

void stdio_file::flush() {
  if (m_handle != nullptr) FlushFileBuffers(m_handle);
}

void stdio_file::close() {
  if (m_handle != nullptr) CloseHandle(m_handle);
  m_handle = nullptr;
  m_flags = 0;
}

bool stdio_file::is_opened() { return m_handle != nullptr; }

filesize stdio_file::get_remaining_size() {
  if (m_handle == nullptr) return -1;
  // Counts bytes in the file, so text mode may deliver fewer.
  const filesize left = get_length() - get_position();
  return left < 0 ? 0 : left;
}

}  // namespace file
