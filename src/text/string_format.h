// string_format: the framework's type-checked printf. Each argument is printed by the printer
// of its own type; the conversion letter is checked but only chooses hexadecimal for integers.
// Mismatches between the format and the arguments raise simple_exception.
#pragma once

#include "object_model/types.h"
#include "text/string.h"

class string_format {
public:
  string_format() = default;
  ~string_format();
  string_format(const string_format&) = delete;
  string_format& operator=(const string_format&) = delete;

  // Copies literal text up to the next specifier and steps over its '%'; the end of the
  // format raises "extra arguments provided to format".
  void format_next(const char*& cursor);
  // Parses one specifier after its '%'; true when a '*' waits for a width or precision.
  bool parse_argument_specifier(const char*& cursor);
  // Rejects a specifier met while an argument is offered for a '*' width or precision.
  void check_argument_state(const char*& cursor);
  // Copies the rest of the format after the last argument; a specifier there raises
  // "invalid format string: missing arguments".
  void format_tail(const char*& cursor);

  void allocate_add_up(strsize count);
  void append(const char* text);
  void append(const char* text, strsize count);

  // One printer per argument kind.
  void print(const char* text) { append(text); }
  void print(const string& text) { append(text.c_str(), text.get_length()); }
  void print(int value);
  void print(unsigned int value);
  void print(long value) { print_int64(value); }
  void print(long long value) { print_int64(value); }
  void print(unsigned long value) { print_uint64(value); }
  void print(unsigned long long value) { print_uint64(value); }
  void print(short value) { print_int16(value); }
  void print(unsigned short value) { print_int16(value); }
  void print(unsigned char value);
  void print(char value);
  void print(signed char value) { print(static_cast<char>(value)); }
  void print(float value);
  void print(double value);
  void print(const void* pointer);

  string to_string() const;

private:
  void print_int64(int64 value);
  void print_uint64(uint64 value);
  void print_int16(int value);
  void append_padded(const char* digits, strsize count, char pad, bool sign_first);
  void reset_specifier();

  char* m_buffer = nullptr;
  strsize m_capacity = 0;
  strsize m_length = 0;
  int32 m_state = 0;
  bool m_left_align = false;
  bool m_show_sign = false;
  bool m_alternate = false;
  bool m_zero_pad = false;
  int32 m_width = -1;
  int32 m_precision = -1;
  char m_conversion = 0;
};

// The text of a format with its arguments.
template <class... Args>
string format(const char* text, const Args&... args) {
  string_format formatter;
  const char* cursor = text == nullptr ? "" : text;
  (
      [&] {
        formatter.format_next(cursor);
        formatter.check_argument_state(cursor);
        formatter.print(args);
      }(),
      ...);
  formatter.format_tail(cursor);
  return formatter.to_string();
}
