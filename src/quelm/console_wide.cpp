// The wide console formatter.
#include "quelm/console_wide.h"

#include <cstdint>
#include <cstring>

#include "platform/kernel/kernel_console.h"
#include "platform/kernel/kernel_text.h"
#include "platform/kernel/kernel_utf16.h"

namespace quelm {

namespace {

constexpr std::size_t wide_console_limit = 1023;

void wide_pad(std::u16string& out, const std::u16string& body, int width, bool left, char16_t pad) {
  const int fill = width > static_cast<int>(body.size()) ? width - static_cast<int>(body.size()) : 0;
  if (left) {
    out += body;
    out.append(static_cast<std::size_t>(fill), u' ');
    return;
  }
  // Zero padding goes after the sign.
  if (pad == u'0' && !body.empty() && body[0] == u'-') {
    out += u'-';
    out.append(static_cast<std::size_t>(fill), u'0');
    out.append(body, 1);
    return;
  }
  out.append(static_cast<std::size_t>(fill), pad);
  out += body;
}

std::u16string wide_number(uint64_t magnitude, bool negative, unsigned base, bool upper) {
  std::u16string digits;
  do {
    const unsigned d = static_cast<unsigned>(magnitude % base);
    digits.insert(digits.begin(), static_cast<char16_t>(d < 10 ? u'0' + d : (upper ? u'A' : u'a') + d - 10));
    magnitude /= base;
  } while (magnitude != 0);
  if (negative) digits.insert(digits.begin(), u'-');
  return digits;
}

}  // namespace

int format_wide(std::u16string& out, const char16_t* format, va_list arguments) {
  out.clear();
  if (format == nullptr) return 0;
  va_list args;
  va_copy(args, arguments);
  for (const char16_t* p = format; *p != 0 && out.size() < wide_console_limit; ++p) {
    if (*p != u'%') {
      out += *p;
      continue;
    }
    const char16_t* start = p++;
    bool left = false;
    char16_t pad = u' ';
    for (; *p == u'-' || *p == u'0'; ++p) {
      if (*p == u'-') left = true;
      else pad = u'0';
    }
    int width = 0, precision = -1;
    for (; *p >= u'0' && *p <= u'9'; ++p) width = width < 100000 ? width * 10 + (*p - u'0') : width;
    if (*p == u'.') {
      precision = 0;
      for (++p; *p >= u'0' && *p <= u'9'; ++p) precision = precision < 100000 ? precision * 10 + (*p - u'0') : precision;
    }
    int size = 0;  // 0 int, 1 long, 2 64-bit
    if (*p == u'h') {
      ++p;
    } else if (*p == u'l') {
      ++p;
      size = 1;
      if (*p == u'l') {
        ++p;
        size = 2;
      }
    } else if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4') {
      p += 3;
      size = 2;
    }
    std::u16string body;
    switch (*p) {
      case u'%': body = u"%"; break;
      case u'c': body = std::u16string(1, static_cast<char16_t>(va_arg(args, int))); break;
      case u'C': {
        const char c = static_cast<char>(va_arg(args, int));
        body = platform::utf16_of_utf8(std::string(1, c));
        break;
      }
      case u's': {
        const char16_t* text = va_arg(args, const char16_t*);
        body = text != nullptr ? std::u16string(text) : std::u16string(u"(null)");
        if (precision >= 0 && body.size() > static_cast<std::size_t>(precision)) body.resize(static_cast<std::size_t>(precision));
        break;
      }
      case u'S': {
        const char* text = va_arg(args, const char*);
        body = platform::utf16_of_utf8(std::string(text != nullptr ? text : "(null)"));
        if (precision >= 0 && body.size() > static_cast<std::size_t>(precision)) body.resize(static_cast<std::size_t>(precision));
        break;
      }
      case u'd':
      case u'i': {
        const int64_t v = size == 2 ? va_arg(args, long long) : size == 1 ? va_arg(args, long) : va_arg(args, int);
        const uint64_t magnitude = v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        body = wide_number(magnitude, v < 0, 10, false);
        break;
      }
      case u'u':
      case u'x':
      case u'X': {
        const uint64_t v = size == 2 ? va_arg(args, unsigned long long)
                           : size == 1 ? va_arg(args, unsigned long)
                                       : va_arg(args, unsigned int);
        body = wide_number(v, false, *p == u'u' ? 10 : 16, *p == u'X');
        break;
      }
      default:
        // Not a conversion: the text as it stands, the '%' included.
        out.append(start, static_cast<std::size_t>(p - start) + (*p != 0 ? 1 : 0));
        if (*p == 0) --p;
        continue;
    }
    wide_pad(out, body, width, left, pad);
  }
  va_end(args);
  if (out.size() > wide_console_limit) out.resize(wide_console_limit);
  return static_cast<int>(out.size());
}

int console_vwprintf(const char16_t* format, va_list arguments) {
  std::u16string text;
  const int count = format_wide(text, format, arguments);
  const std::string bytes = platform::utf8_of_utf16(text.c_str(), text.size());
  platform::write_standard_output(bytes.data(), bytes.size());
  return count;
}

int console_wprintf(const char16_t* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int count = console_vwprintf(format, arguments);
  va_end(arguments);
  return count;
}

}  // namespace quelm
