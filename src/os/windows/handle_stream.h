// windows::handle_stream: a small C-library-like stream over a platform file handle, with a text
// mode of its own ("\r\n" on disk, "\n" in memory), end and error flags, line reads and formatted
// writes. Positions and sizes are 64-bit. Nothing here throws: results and the flags tell.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "object_model/types.h"

namespace windows {

struct handle_stream {
  static constexpr uint32 flag_text = 0x1;
  static constexpr uint32 flag_end = 0x2;
  static constexpr uint32 flag_error = 0x4;

  void* handle = nullptr;
  uint32 flags = 0;
};

// Writing (the mode holds 'w') creates or truncates, else the file must exist; text mode when
// the mode holds 't'. No sharing. Null when the file does not open.
handle_stream* fopen_handle(const char* path, const char* mode);
handle_stream* wfopen_handle(const char16_t* path, const char16_t* mode);
// Elements read; in text mode every "\r\n" arrives as "\n" (also across the end of a read).
std::size_t fread_handle(void* buffer, std::size_t size, std::size_t count, handle_stream* stream);
// 1 when every byte went out (text mode writes a lone "\n" as "\r\n"), else 0.
std::size_t fwrite_handle(const void* buffer, std::size_t length, handle_stream* stream);
// One line with its "\n" (every "\r" dropped), at most maximum - 1 bytes; null at the end.
char* fgets_handle(char* buffer, int maximum, handle_stream* stream);
// A byte, or -1 at the end.
int fgetc_handle(handle_stream* stream);
// Moves back one byte and clears the end flag.
int ungetc_handle(int character, handle_stream* stream);
// Origin 1 from here, 2 from the end, else from the start; clears the end flag. The new position,
// -1 when the move fails.
int64 fseek_handle(handle_stream* stream, int origin, int64 offset);
int64 ftell_handle(handle_stream* stream);
int64 fsize_handle(handle_stream* stream);
int feof_handle(handle_stream* stream);
int ferror_handle(handle_stream* stream);
int fflush_handle(handle_stream* stream);
// Closes the handle and frees the stream.
int fclose_handle(handle_stream* stream);
// Formatted into at most 1,024 bytes (the "C" locale's numbers) and written; the count formatted.
int fprintf_handle(handle_stream* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The wide forms. The system's multi-byte text is UTF-8, so text mode reads UTF-8 and hands out
// UTF-16; binary mode reads UTF-16 little-endian code units as they lie.
// One line with its "\n" (every "\r" dropped), at most maximum - 1 code units; null at the end.
char16_t* fgetws_handle(char16_t* buffer, int maximum, handle_stream* stream);
// One character (a UTF-8 sequence in text mode, a code unit in binary mode); 0xFFFF at the end.
// A character outside the basic plane, or a broken sequence, is U+FFFD.
int fgetwc_handle(handle_stream* stream);
// Moves back two bytes and clears the end flag.
int ungetwc_handle(int character, handle_stream* stream);
// The format's conversions as the platform's wide formatter has them: %s and %c take UTF-16
// (%hs, %S, %hc and %C take narrow ones), %d %i %u %x %X %o with h, l, ll and I64, %p, %%; no
// floating point. At most 1,024 code units are formatted, written as UTF-8; the count formatted.
int fwprintf_handle(handle_stream* stream, const char16_t* format, ...);

}  // namespace windows
