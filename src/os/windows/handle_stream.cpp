// The handle stream on the platform's file handles.
#include "os/windows/handle_stream.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_files.h"
#include "platform/kernel/kernel_text.h"
#include "platform/kernel/kernel_utf16.h"

namespace windows {

namespace {

HANDLE handle_of(const handle_stream* stream) { return static_cast<HANDLE>(stream->handle); }

// Raw bytes from the handle; false when the read failed.
bool stream_read_raw(handle_stream* stream, void* buffer, DWORD count, DWORD& got) {
  got = 0;
  if (ReadFile(handle_of(stream), buffer, count, &got, nullptr)) return true;
  stream->flags |= handle_stream::flag_error;
  return false;
}

bool stream_write_raw(handle_stream* stream, const char* bytes, std::size_t count) {
  while (count > 0) {
    const DWORD piece = static_cast<DWORD>(count < 1024 ? count : 1024);
    DWORD written = 0;
    if (!WriteFile(handle_of(stream), bytes, piece, &written, nullptr) || written != piece) {
      stream->flags |= handle_stream::flag_error;
      return false;
    }
    bytes += piece;
    count -= piece;
  }
  return true;
}

bool stream_move(handle_stream* stream, int64 offset, DWORD method, int64* position) {
  LARGE_INTEGER distance{};
  distance.QuadPart = offset;
  LARGE_INTEGER now{};
  if (!SetFilePointerEx(handle_of(stream), distance, &now, method)) return false;
  if (position != nullptr) *position = now.QuadPart;
  return true;
}

}  // namespace

handle_stream* fopen_handle(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) return nullptr;
  const bool write = std::strchr(mode, 'w') != nullptr;
  const std::u16string wide = platform::utf16_of_utf8(path);
  HANDLE file = CreateFileW(wide.c_str(), write ? GENERIC_WRITE : GENERIC_READ, 0, nullptr,
                            write ? CREATE_ALWAYS : OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  auto stream = std::make_unique<handle_stream>();
  stream->handle = file;
  if (std::strchr(mode, 't') != nullptr) stream->flags |= handle_stream::flag_text;
  return stream.release();  // fclose_handle takes it back
}

handle_stream* wfopen_handle(const char16_t* path, const char16_t* mode) {
  if (path == nullptr || mode == nullptr) return nullptr;
  return fopen_handle(platform::utf8_of_utf16(path).c_str(), platform::utf8_of_utf16(mode).c_str());
}

std::size_t fread_handle(void* buffer, std::size_t size, std::size_t count, handle_stream* stream) {
  if (stream == nullptr || size == 0 || count == 0 || (stream->flags & handle_stream::flag_end) != 0) return 0;
  if (count > 0xFFFFFFFFu / size) return 0;
  const DWORD total = static_cast<DWORD>(size * count);
  const bool text = (stream->flags & handle_stream::flag_text) != 0;
  std::vector<char> block;
  char* into = static_cast<char*>(buffer);
  if (text) block.resize(total);
  char* raw = text ? block.data() : into;
  DWORD got = 0;
  const bool read_ok = stream_read_raw(stream, raw, total, got);
  if (read_ok && got == 0) {
    stream->flags |= handle_stream::flag_end;
    return 0;
  }
  if (got == 0) return 0;
  if (!text) return got / size;
  std::size_t placed = 0;
  for (DWORD i = 0; i < got; ++i) {
    const char c = raw[i];
    if (c != '\r') {
      into[placed++] = c;
    } else if (i + 1 < got) {
      if (raw[i + 1] == '\n') {
        into[placed++] = '\n';
        ++i;
      } else {
        into[placed++] = '\r';
      }
    } else if (got >= 2) {
      // A "\r" at the end of the block: the next byte tells whether it ends a line.
      char next = 0;
      DWORD more = 0;
      if (!stream_read_raw(stream, &next, 1, more) || more == 0) {
        into[placed++] = '\r';
      } else if (next == '\n') {
        into[placed++] = '\n';
      } else {
        stream_move(stream, -1, FILE_CURRENT, nullptr);
        into[placed++] = '\r';
      }
    } else {
      into[placed++] = '\r';
    }
  }
  return placed / size;
}

std::size_t fwrite_handle(const void* buffer, std::size_t length, handle_stream* stream) {
  if (stream == nullptr || buffer == nullptr || length == 0) return 0;
  const char* bytes = static_cast<const char*>(buffer);
  if ((stream->flags & handle_stream::flag_text) == 0) return stream_write_raw(stream, bytes, length) ? 1 : 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (bytes[i] != '\n' || (i > 0 && bytes[i - 1] == '\r')) continue;
    if (!stream_write_raw(stream, bytes + start, i - start) || !stream_write_raw(stream, "\r\n", 2)) return 0;
    start = i + 1;
  }
  return stream_write_raw(stream, bytes + start, length - start) ? 1 : 0;
}

char* fgets_handle(char* buffer, int maximum, handle_stream* stream) {
  if (stream == nullptr || buffer == nullptr || maximum <= 0 || (stream->flags & handle_stream::flag_end) != 0) {
    return nullptr;
  }
  int stored = 0;
  bool ended = false;
  while (stored < maximum - 1) {
    char c = 0;
    if (fread_handle(&c, 1, 1, stream) == 0) {
      ended = true;
      break;
    }
    if (c == '\r') continue;
    buffer[stored++] = c;
    if (c == '\n') break;
  }
  buffer[stored] = '\0';
  // Nothing before the end is no line, as fgets has it.
  if (ended && stored == 0) return nullptr;
  return buffer;
}

int fgetc_handle(handle_stream* stream) {
  if (stream == nullptr || (stream->flags & handle_stream::flag_end) != 0) return -1;
  unsigned char c = 0;
  DWORD got = 0;
  if (!stream_read_raw(stream, &c, 1, got) || got == 0) {
    if (got == 0) stream->flags |= handle_stream::flag_end;
    return -1;
  }
  return c;
}

int ungetc_handle(int character, handle_stream* stream) {
  if (stream == nullptr || !stream_move(stream, -1, FILE_CURRENT, nullptr)) return -1;
  stream->flags &= ~handle_stream::flag_end;
  return character;
}

int64 fseek_handle(handle_stream* stream, int origin, int64 offset) {
  if (stream == nullptr) return -1;
  const DWORD method = origin == 1 ? FILE_CURRENT : origin == 2 ? FILE_END : FILE_BEGIN;
  int64 position = -1;
  if (!stream_move(stream, offset, method, &position)) return -1;
  stream->flags &= ~handle_stream::flag_end;
  return position;
}

int64 ftell_handle(handle_stream* stream) {
  int64 position = -1;
  if (stream == nullptr || !stream_move(stream, 0, FILE_CURRENT, &position)) return -1;
  return position;
}

int64 fsize_handle(handle_stream* stream) {
  LARGE_INTEGER size{};
  if (stream == nullptr || !GetFileSizeEx(handle_of(stream), &size)) return -1;
  return size.QuadPart;
}

int feof_handle(handle_stream* stream) {
  return stream != nullptr && (stream->flags & handle_stream::flag_end) != 0 ? 1 : 0;
}

int ferror_handle(handle_stream* stream) {
  return stream != nullptr && (stream->flags & handle_stream::flag_error) != 0 ? 1 : 0;
}

// Every write goes straight to the handle: there is nothing to flush.
int fflush_handle(handle_stream*) { return 0; }

int fclose_handle(handle_stream* stream) {
  if (stream == nullptr) return -1;
  const std::unique_ptr<handle_stream> owned(stream);
  CloseHandle(handle_of(stream));
  return 0;
}

int fprintf_handle(handle_stream* stream, const char* format, ...) {
  if (stream == nullptr || format == nullptr) return -1;
  char text[1025];
  va_list arguments;
  va_start(arguments, format);
  const int formatted = platform::vsnprintf_c_locale(text, sizeof text, format, arguments);
  va_end(arguments);
  if (formatted < 0) return -1;
  const int count = formatted < 1024 ? formatted : 1024;
  if (count > 0) fwrite_handle(text, static_cast<std::size_t>(count), stream);
  return count;
}

}  // namespace windows
