// dump_context: the sink of object dumps, writing to an attached file or to the debug output.
#pragma once

#include <cstddef>

#include "object_model/object.h"

namespace file {
class file;
}  // namespace file

class dump_context : virtual public object {
public:
  dump_context();
  // Holds one reference on the file (may be null: the debug output) while attached.
  explicit dump_context(::file::file* file);
  dump_context(const dump_context&) = delete;
  dump_context& operator=(const dump_context&) = delete;
  ~dump_context() override;

  int get_depth() const { return m_depth; }
  void set_depth(int depth) { m_depth = depth; }
  ::file::file* get_file() const { return m_file; }

  void flush();

  // The primitive write: to the file (a null text is a user_exception there), or, without a
  // file, to the debug output (null counts as empty).
  void output_string(const char* text);

  dump_context& operator<<(const char* text);
  dump_context& operator<<(const char16_t* text);
  dump_context& operator<<(const object* value);
  dump_context& operator<<(std::nullptr_t);
  dump_context& operator<<(const void* pointer);
  dump_context& operator<<(void* pointer) { return *this << static_cast<const void*>(pointer); }
  dump_context& operator<<(object* value) { return *this << static_cast<const object*>(value); }
  dump_context& operator<<(int value);
  dump_context& operator<<(unsigned int value);
  dump_context& operator<<(unsigned long value);
  dump_context& operator<<(short value);
  dump_context& operator<<(unsigned char value);
  dump_context& operator<<(signed char value);
  dump_context& operator<<(long long value);
  dump_context& operator<<(unsigned long long value);
  dump_context& operator<<(long value) { return *this << static_cast<long long>(value); }
  // Floating point in the C run-time's _gcvt form: 6 significant digits for float, 15 for double.
  dump_context& operator<<(float value);
  dump_context& operator<<(double value);

  void dump_as_hex(long long value);
  void dump_as_hex(unsigned long long value);
  void dump_as_hex(long value) { dump_as_hex(static_cast<long long>(value)); }
  void dump_as_hex(unsigned long value) { dump_as_hex(static_cast<unsigned long long>(value)); }
  void dump_as_hex(int value);
  void dump_as_hex(unsigned int value);
  void dump_as_hex(unsigned short value);
  void dump_as_hex(short value);
  void dump_as_hex(unsigned char value);
  void dump_as_hex(signed char value);

  // Writes `count` bytes, `width` to a line, each line led by `prefix` formatted with the
  // address of its first byte. The prefix may hold "%%" and conversions that take a number
  // or pointer (p, x, X, u, d, i with flags, width, precision and length); any other
  // conversion is refused with invalid_argument_exception.
  void hex_dump(const char* prefix, const void* bytes, std::size_t count, std::size_t width);

private:
  void write_debug(const char* text);

  int m_depth = 0;
  ::file::file* m_file = nullptr;
};
