// dump_context: object dumps to an attached file or, in pieces, to the debug output.
#include "object_model/exception/dump_context.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "object_model/exception/exception.h"
#include "object_model/memory/allocation.h"
#include "platform/debug/debug.h"
#include "platform/kernel/kernel_text.h"
#include "streams/file.h"
#include "text/parse/msvc_runtime.h"
#include "text/unicode/utf8.h"

namespace {

// Pieces of at most this many pending bytes reach the debug output.
constexpr std::size_t piece_bytes = 510;

// The arguments go through as given, so each call must pair its conversion with the exact argument
// type, as "%lu" with unsigned long.
template <typename... Args>
std::string print(const char* format, Args... args) {
  // Numbers print the same whatever the process locale; a longer text is cut at the buffer.
  char buffer[64];
  const int n = platform::snprintf_c_locale(buffer, sizeof buffer, format, args...);
  // n can exceed the buffer: a result of 70 characters keeps the first 63. A negative n, a
  // formatting failure, gives an empty string.
  return std::string(buffer, n > 0 ? std::min(static_cast<std::size_t>(n), sizeof buffer - 1) : 0);
}

// The prefix of a hex-dump line: the caller's text with its conversions fed the address.
// Only conversions that take a number or a pointer are accepted; "%s" and the like would read
// arguments that are not there.
std::string format_prefix(const char* prefix, const void* address, quelm::application* app) {
  std::string out;
  for (const char* p = prefix; *p != '\0'; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    if (p[1] == '%') {
      out += '%';
      ++p;
      continue;
    }
    // The conversion is rebuilt from its accepted parts: "%08lX" gives the spec "%08", loses the
    // "l", and is printed as "%08llX".
    std::string spec = "%";
    const char* q = p + 1;
    while (*q != '\0' && std::strchr("-+ #0", *q) != nullptr) spec += *q++;
    while (*q >= '0' && *q <= '9') spec += *q++;
    if (*q == '.') {
      spec += *q++;
      while (*q >= '0' && *q <= '9') spec += *q++;
    }
    // Length modifiers are read and dropped: the address is always passed at full width.
    if (q[0] == 'I' && q[1] == '6' && q[2] == '4') q += 3;
    else if (q[0] == 'I' && q[1] == '3' && q[2] == '2') q += 3;
    else if (*q == 'I') ++q;
    while (*q != '\0' && std::strchr("hlLqjzt", *q) != nullptr) ++q;
    // This is the terminator when the prefix ends inside a conversion. strchr would find a
    // terminator in its set, hence the separate test below, which sends that case to the throw.
    const char conversion = *q;
    if (conversion == 'p') {
      out += print((spec + 'p').c_str(), address);
    } else if (conversion != '\0' && std::strchr("xXudi", conversion) != nullptr) {
      out += print((spec + "ll" + conversion).c_str(),
                   static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address)));
    } else {
      // A "*" width ends up here too, as it would need an argument of its own.
      throw invalid_argument_exception(app, "hex_dump: the line prefix may only format the address");
    }
    // Leaves p on the conversion character; the loop's own step then moves past it.
    p = q;
  }
  return out;
}

}  // namespace

dump_context::dump_context() = default;

dump_context::dump_context(::file::file* file) : m_file(file) {
  if (m_file != nullptr) m_file->add_ref();
}

dump_context::~dump_context() {
  if (m_file != nullptr) {
    // An exception leaving a destructor would end the process, so a failing release is swallowed.
    try {
      m_file->release();
    } catch (...) {
    }
  }
}

void dump_context::flush() {
  if (m_file != nullptr) m_file->flush();
}

void dump_context::output_string(const char* text) {
  if (m_file != nullptr) {
    if (text == nullptr) throw user_exception(get_app());
    m_file->write(text, std::strlen(text));
    return;
  }
  write_debug(text != nullptr ? text : "");
}

void dump_context::write_debug(const char* text) {
  // UTF-8 never needs more UTF-16 units than it has bytes (three bytes give one unit, four give
  // two), so the byte count plus a terminator is enough.
  std::vector<char16_t> wide(std::strlen(text) + 1);
  str::decode_utf8(text, wide.data());
  OutputDebugStringW(wide.data());
}

dump_context& dump_context::operator<<(const char* text) {
  if (text == nullptr) {
    output_string("NULL");
    return *this;
  }
  // A file gets the text in one write with its line breaks untouched; splitting and "\r\n" apply
  // to the debug output alone.
  if (m_file != nullptr) {
    m_file->write(text, std::strlen(text));
    return *this;
  }
  // Pieces end only between characters, so no piece carries half a UTF-8 sequence.
  std::string pending;
  for (const char* p = text; *p != '\0';) {
    // Tested before the next character is added, so a piece can run slightly over: 509 pending
    // bytes and a three-byte character make 512.
    if (pending.size() >= piece_bytes) {
      output_string(pending.c_str());
      pending.clear();
    }
    if (*p == '\n') {
      pending += "\r\n";
      ++p;
      continue;
    }
    // A lead byte takes its continuation bytes along; a stray byte goes alone.
    std::size_t take = 1;
    // The terminator is not a continuation byte, so a sequence cut off at the end of the text
    // stops the loop below before it reads past the end.
    const std::size_t length = static_cast<std::size_t>(str::utf8_trailing(*p) + 1);
    while (take < length && (static_cast<unsigned char>(p[take]) & 0xC0) == 0x80) ++take;
    pending.append(p, take);
    p += take;
  }
  output_string(pending.c_str());
  return *this;
}

dump_context& dump_context::operator<<(const char16_t* text) {
  if (text == nullptr) {
    output_string("(NULL)");
    return *this;
  }
  // The extra byte leaves room for a terminator; the string is then cut to the count the encoder
  // returns.
  std::string utf8(static_cast<std::size_t>(str::utf8_length_of_text(text)) + 1, '\0');
  const strsize written = str::utf8_encode_text(utf8.data(), text);
  utf8.resize(static_cast<std::size_t>(written));
  return *this << utf8.c_str();
}

dump_context& dump_context::operator<<(const object* value) {
  if (value == nullptr) return *this << "NULL";
  // The object writes itself by calling back into this context.
  value->dump(*this);
  return *this;
}

dump_context& dump_context::operator<<(std::nullptr_t) { return *this << "NULL"; }

dump_context& dump_context::operator<<(const void* pointer) {
  output_string(print("$%p", pointer).c_str());
  return *this;
}

dump_context& dump_context::operator<<(int value) {
  output_string(print("%d", value).c_str());
  return *this;
}

dump_context& dump_context::operator<<(unsigned int value) {
  output_string(print("%u", value).c_str());
  return *this;
}

dump_context& dump_context::operator<<(unsigned long value) {
  output_string(print("%lu", value).c_str());
  return *this;
}

dump_context& dump_context::operator<<(short value) { return *this << static_cast<int>(value); }

// Widened so that the byte prints as a number: 65 gives "65", not "A".
dump_context& dump_context::operator<<(unsigned char value) { return *this << static_cast<unsigned int>(value); }

dump_context& dump_context::operator<<(signed char value) { return *this << static_cast<int>(value); }

dump_context& dump_context::operator<<(long long value) {
  output_string(print("%lld", value).c_str());
  return *this;
}

dump_context& dump_context::operator<<(unsigned long long value) {
  output_string(print("%llu", value).c_str());
  return *this;
}

namespace {

std::string run_time_general(double value, int digits) {
  char buffer[32];
  // A failed conversion becomes an exception here, so the buffer is only read after success.
  // Fifteen digits with sign, point and exponent, as in "-1.23456789012345e-300", take 22
  // characters.
  throw_if_crt_error(msvc::gcvt_s(buffer, sizeof buffer, value, digits));
  return buffer;
}

}  // namespace

dump_context& dump_context::operator<<(float value) {
  // Six digits hide what widening exposes: 0.1f is 0.100000001490116 as a double.
  return *this << run_time_general(static_cast<double>(value), 6).c_str();
}

dump_context& dump_context::operator<<(double value) { return *this << run_time_general(value, 15).c_str(); }

// The cast keeps the bit pattern: -1 prints as 0xffffffffffffffff.
void dump_context::dump_as_hex(long long value) { dump_as_hex(static_cast<unsigned long long>(value)); }

void dump_context::dump_as_hex(unsigned long long value) { output_string(print("0x%016llx", value).c_str()); }

void dump_context::dump_as_hex(int value) { dump_as_hex(static_cast<unsigned int>(value)); }

void dump_context::dump_as_hex(unsigned int value) { output_string(print("0x%08x", value).c_str()); }

void dump_context::dump_as_hex(unsigned short value) {
  output_string(print("0x%04x", static_cast<unsigned int>(value)).c_str());
}

void dump_context::dump_as_hex(short value) {
  // The value is sign-extended to int first, and 4 is only a minimum width: 1 gives 0x0001, -1
  // gives 0xffffffff.
  output_string(print("0x%04x", static_cast<unsigned int>(static_cast<int>(value))).c_str());
}

void dump_context::dump_as_hex(unsigned char value) {
  output_string(print("0x%02x", static_cast<unsigned int>(value)).c_str());
}

void dump_context::dump_as_hex(signed char value) {
  // Sign-extended like the short: 5 gives 0x05, -1 gives 0xffffffff.
  output_string(print("0x%02x", static_cast<unsigned int>(static_cast<int>(value))).c_str());
}

void dump_context::hex_dump(const char* prefix, const void* bytes, std::size_t count, std::size_t width) {
  // A zero width would divide by zero in the remainders below.
  if (prefix == nullptr || bytes == nullptr || count == 0 || width == 0)
    throw invalid_argument_exception(get_app(), "hex_dump: null prefix or bytes, or zero count or width");
  const auto* data = static_cast<const unsigned char*>(bytes);
  for (std::size_t i = 0; i < count; ++i) {
    // The prefix is formatted before anything is written, so one that is refused throws with no
    // output made.
    if (i % width == 0) *this << format_prefix(prefix, data + i, get_app()).c_str();
    *this << print(" %02X", static_cast<unsigned int>(data[i])).c_str();
    if (i % width == width - 1) *this << "\n";
  }
  // Closes a partial last line. With 20 bytes at width 16 the loop breaks after byte 15 and this
  // ends the remaining 4; with 32 bytes the loop has already ended both lines.
  if (count % width != 0) *this << "\n";
}
