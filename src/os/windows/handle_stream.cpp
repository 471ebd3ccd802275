// The handle stream on the platform's file handles.
#include "os/windows/handle_stream.h"

#include <cstdio>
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

// Reads and writes a platform file through its handle with C-library habits. Three raw helpers do
// the input, output and moves and share the handle and flag bits in handle_stream; nothing is
// buffered, so the file pointer is the stream's position and giving a character back is a move
// backwards. Line ends are translated in fread_handle and fwrite_handle, on which the line reads
// and formatted writes rest. A read that finds the end sets the end flag, and later reads return
// at once until a seek or an unget clears it.
HANDLE handle_of(const handle_stream* stream) { return static_cast<HANDLE>(stream->handle); }

// Raw bytes from the handle; false when the read failed.
bool stream_read_raw(handle_stream* stream, void* buffer, DWORD count, DWORD& got) {
  // A read at the end succeeds with got at 0, which tells it from a failure. No function here
  // clears the error flag.
  got = 0;
  if (ReadFile(handle_of(stream), buffer, count, &got, nullptr)) return true;
  stream->flags |= handle_stream::flag_error;
  return false;
}

// Writes at most 1,024 bytes at a time, so 2,500 go out as 1,024, 1,024 and 452. A piece written
// short is a failure. A count of 0 succeeds without a write, which fwrite_handle needs when a "\n"
// comes first or last.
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
  // The product has to fit the DWORD that ReadFile takes. With size 4 the largest count is
  // 0x3FFFFFFF; a larger one returns 0 without touching the flags.
  if (count > 0xFFFFFFFFu / size) return 0;
  const DWORD total = static_cast<DWORD>(size * count);
  const bool text = (stream->flags & handle_stream::flag_text) != 0;
  std::vector<char> block;
  char* into = static_cast<char*>(buffer);
  // Text mode reads aside and copies the translated bytes over. Translation never lengthens: a
  // step of the loop places one byte for at least one raw byte, so total bytes of room are enough.
  if (text) block.resize(total);
  char* raw = text ? block.data() : into;
  DWORD got = 0;
  const bool read_ok = stream_read_raw(stream, raw, total, got);
  // An empty successful read marks the end. Asking for 16 bytes of a 10-byte file returns 10 and
  // leaves the flag clear; the next call sets it.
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
      // Within the block the following byte is at hand: "a\r\nb" becomes "a\nb", four raw bytes
      // giving three, while a "\r" before another byte is kept.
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
        // The byte read ahead is no line end, so the file pointer goes back over it and the next
        // read gets it again.
        stream_move(stream, -1, FILE_CURRENT, nullptr);
        into[placed++] = '\r';
      }
    } else {
      // A read that got one byte does not look ahead. fgets_handle reads this way and drops the
      // "\r" itself.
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
    // A "\n" that already has its "\r" before it in this buffer is left alone. For "a\nb" the
    // pieces written are "a", "\r\n" and "b", and start moves from 0 to 2.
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
  // One place is kept for the terminator. With maximum 1 nothing is read and the result is an
  // empty string, not null.
  while (stored < maximum - 1) {
    char c = 0;
    // Reading byte by byte leaves the file pointer right behind the line, so the other functions
    // can go on from there.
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

// Reads the raw byte past fread_handle, so text mode does not translate here: "\r\n" arrives as 13
// and then 10. The unsigned char keeps a byte of 0xFF at 255, apart from the -1 of the end.
int fgetc_handle(handle_stream* stream) {
  if (stream == nullptr || (stream->flags & handle_stream::flag_end) != 0) return -1;
  unsigned char c = 0;
  DWORD got = 0;
  if (!stream_read_raw(stream, &c, 1, got) || got == 0) {
    // A failed read that brought nothing sets the end flag as well, so ferror_handle has to be
    // asked to tell the two apart.
    if (got == 0) stream->flags |= handle_stream::flag_end;
    return -1;
  }
  return c;
}

// The character is handed back but not stored: the next read brings the byte that lies in the
// file.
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
  // A result above 1,024 means the text was cut to the 1,024 characters that fit before the
  // terminator. The count returned speaks of the text and not of the write, whose failure shows in
  // the error flag.
  const int count = formatted < 1024 ? formatted : 1024;
  if (count > 0) fwrite_handle(text, static_cast<std::size_t>(count), stream);
  return count;
}

}  // namespace windows

namespace windows {

namespace {

constexpr int wide_end = 0xFFFF;

// The number of bytes of the UTF-8 sequence that the lead byte starts; 0 for a byte that starts none.
int utf8_sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 could start only overlong forms, and bytes from 0xF5 up lie past U+10FFFF; like
  // the continuation bytes 0x80 to 0xBF they fall through to 0.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// One code unit read in binary mode; false at the end.
bool read_wide_unit(handle_stream* stream, char16_t& unit) {
  unsigned char two[2];
  // An odd byte left at the end makes no unit and is dropped. The low byte comes first: 0x41 0x00
  // is u'A'.
  if (fread_handle(two, 1, 2, stream) != 2) return false;
  unit = static_cast<char16_t>(two[0] | (two[1] << 8));
  return true;
}

// Pads or cuts a converted piece as the conversion's width, precision and '-' flag say.
void add_padded(std::u16string& out, std::u16string piece, bool left, int width, int precision) {
  if (precision >= 0 && piece.size() > static_cast<std::size_t>(precision)) piece.resize(precision);
  const std::size_t pad = width > 0 && piece.size() < static_cast<std::size_t>(width) ? width - piece.size() : 0;
  if (!left) out.append(pad, u' ');
  out += piece;
  if (left) out.append(pad, u' ');
}

// Numbers are handed to snprintf, texts and characters to add_padded. The list is taken by
// reference and used up in order, so the argument types have to match the conversions.
std::u16string format_wide(const char16_t* format, va_list& arguments) {
  std::u16string out;
  for (const char16_t* c = format; *c != 0;) {
    if (*c != u'%') {
      out.push_back(*c++);
      continue;
    }
    const char16_t* start = c++;
    if (*c == u'%') {
      out.push_back(u'%');
      ++c;
      continue;
    }
    std::string flags;
    while (*c == u'-' || *c == u'+' || *c == u' ' || *c == u'#' || *c == u'0') flags.push_back(static_cast<char>(*c++));
    int width = 0;
    while (*c >= u'0' && *c <= u'9' && width < 1024) width = width * 10 + (*c++ - u'0');
    int precision = -1;
    if (*c == u'.') {
      ++c;
      precision = 0;
      while (*c >= u'0' && *c <= u'9' && precision < 1024) precision = precision * 10 + (*c++ - u'0');
    }
    bool is_short = false;
    bool is_long_long = false;
    if (*c == u'h') {
      is_short = true;
      ++c;
    } else if (*c == u'l') {
      ++c;
      if (*c == u'l') {
        is_long_long = true;
        ++c;
      }
    } else if (c[0] == u'I' && c[1] == u'6' && c[2] == u'4') {
      is_long_long = true;
      c += 3;
    }
    const char16_t type = *c;
    if (type == 0) {
      out.append(start, c);
      break;
    }
    ++c;
    const bool left = flags.find('-') != std::string::npos;
    char narrow[64];
    // Appended piece by piece: g++ 12 at -O3 takes "literal" + std::string for an overflowing copy.
    std::string spec = "%";
    // The size is left out because the values are widened to 64 bits: "%-8.3hd" is rebuilt as
    // "%-8.3" and gets "lld" below.
    spec += flags;
    if (width > 0) spec += std::to_string(width);
    if (precision >= 0) {
      spec += '.';
      spec += std::to_string(precision);
    }
    switch (type) {
      case u'd':
      case u'i': {
        const long long value = is_long_long ? va_arg(arguments, long long) : va_arg(arguments, int);
        // A short travels as an int in a variable argument list, so it is fetched as one and cut
        // here: 70000 under %hd prints 4464.
        std::snprintf(narrow, sizeof narrow, (spec + "lld").c_str(), is_short ? static_cast<long long>(static_cast<short>(value)) : value);
        out += platform::utf16_of_utf8(narrow);
        break;
      }
      case u'u':
      case u'x':
      case u'X':
      case u'o': {
        const unsigned long long value =
            is_long_long ? va_arg(arguments, unsigned long long) : va_arg(arguments, unsigned int);
        const char conversion[] = {'l', 'l', static_cast<char>(type), 0};
        std::snprintf(narrow, sizeof narrow, (spec + conversion).c_str(),
                      is_short ? static_cast<unsigned long long>(static_cast<unsigned short>(value)) : value);
        out += platform::utf16_of_utf8(narrow);
        break;
      }
      case u'p':
        std::snprintf(narrow, sizeof narrow, "%p", va_arg(arguments, void*));
        out += platform::utf16_of_utf8(narrow);
        break;
      case u'c':
      case u'C': {
        const int value = va_arg(arguments, int);
        const bool wide = type == u'c' && !is_short;
        add_padded(out, std::u16string(1, wide ? static_cast<char16_t>(value) : static_cast<char16_t>(value & 0xFF)),
                   left, width, -1);
        break;
      }
      case u's':
      case u'S': {
        if (type == u's' && !is_short) {
          const char16_t* text = va_arg(arguments, const char16_t*);
          add_padded(out, text != nullptr ? std::u16string(text) : std::u16string(u"(null)"), left, width, precision);
        } else {
          const char* text = va_arg(arguments, const char*);
          add_padded(out, platform::utf16_of_utf8(text != nullptr ? text : "(null)"), left, width, precision);
        }
        break;
      }
      default:
        // Not a conversion of the formatter: its text stands as it is.
        out.append(start, c);
        break;
    }
  }
  return out;
}

}  // namespace

char16_t* fgetws_handle(char16_t* buffer, int maximum, handle_stream* stream) {
  if (stream == nullptr || buffer == nullptr || maximum <= 0 || (stream->flags & handle_stream::flag_end) != 0) {
    return nullptr;
  }
  if ((stream->flags & handle_stream::flag_text) != 0) {
    // A line of bytes first, as fgets_handle reads it, cut back to whole characters.
    std::vector<char> bytes(static_cast<std::size_t>(maximum) + 1);
    if (fgets_handle(bytes.data(), maximum, stream) == nullptr) return nullptr;
    std::u16string units = platform::utf16_of_utf8(bytes.data());
    if (units.size() > static_cast<std::size_t>(maximum - 1)) units.resize(static_cast<std::size_t>(maximum - 1));
    std::memcpy(buffer, units.data(), units.size() * sizeof(char16_t));
    buffer[units.size()] = 0;
    return buffer;
  }
  int stored = 0;
  bool ended = false;
  while (stored < maximum - 1) {
    char16_t unit = 0;
    if (!read_wide_unit(stream, unit)) {
      ended = true;
      break;
    }
    if (unit == u'\r') continue;
    buffer[stored++] = unit;
    if (unit == u'\n') break;
  }
  buffer[stored] = 0;
  if (ended && stored == 0) return nullptr;
  return buffer;
}

int fgetwc_handle(handle_stream* stream) {
  if (stream == nullptr || (stream->flags & handle_stream::flag_end) != 0) return wide_end;
  if ((stream->flags & handle_stream::flag_text) == 0) {
    char16_t unit = 0;
    return read_wide_unit(stream, unit) ? unit : wide_end;
  }
  const int lead = fgetc_handle(stream);
  if (lead < 0) return wide_end;
  const int length = utf8_sequence_length(static_cast<unsigned char>(lead));
  if (length == 1) return lead;
  if (length == 0) return 0xFFFD;
  char sequence[4] = {static_cast<char>(lead)};
  for (int i = 1; i < length; ++i) {
    const int next = fgetc_handle(stream);
    // Continuation bytes have the form 10xxxxxx. For 0xC3 0x41 this call gives U+FFFD and the next
    // one 'A'.
    if (next < 0 || (next & 0xC0) != 0x80) {
      // The byte that broke the sequence belongs to the next character.
      if (next >= 0) ungetc_handle(next, stream);
      return 0xFFFD;
    }
    sequence[i] = static_cast<char>(next);
  }
  const std::u16string units = platform::utf16_of_utf8(sequence, static_cast<std::size_t>(length));
  // A three-byte sequence such as 0xE2 0x82 0xAC gives the one unit 0x20AC; a four-byte one gives
  // a surrogate pair, which a single result cannot hold.
  return units.size() == 1 ? units[0] : 0xFFFD;
}

int ungetwc_handle(int character, handle_stream* stream) {
  if (stream == nullptr || !stream_move(stream, -2, FILE_CURRENT, nullptr)) return wide_end;
  stream->flags &= ~handle_stream::flag_end;
  return character;
}

int fwprintf_handle(handle_stream* stream, const char16_t* format, ...) {
  if (stream == nullptr || format == nullptr) return -1;
  va_list arguments;
  va_start(arguments, format);
  std::u16string text = format_wide(format, arguments);
  va_end(arguments);
  if (text.size() > 1024) text.resize(1024);
  std::string bytes = platform::utf8_of_utf16(text.c_str(), text.size());
  // The limit of 1,024 holds once in units and once in bytes. 500 two-byte characters pass both,
  // and the result is 500, the units, for 1,000 bytes.
  if (bytes.size() > 1024) bytes.resize(1024);
  if (!bytes.empty()) fwrite_handle(bytes.data(), bytes.size(), stream);
  return static_cast<int>(text.size());
}

}  // namespace windows
