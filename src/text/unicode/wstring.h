// wstring: the UTF-16 text handed to and taken from Windows calls; wide_path_buffer, which
// writes a call's path result back into a string.
#pragma once

#include "object_model/types.h"

// Not shared: each value owns its buffer; every empty value points at one shared empty buffer.
// The buffer is one framework block: capacity and length (32-bit each), then the characters
// and a NUL.
class wstring {
public:
  wstring() noexcept : m_chars(nil_data()) {}
  wstring(const char16_t* text);  // NOLINT: converts implicitly like the framework's string
  // count < 0 is increased by the text's length + 1 until it is not negative (-1: all of it).
  wstring(const char16_t* text, strsize count);
  // From UTF-8 by the system conversion for code page 65001.
  wstring(const char* text);  // NOLINT
  wstring(const char* text, strsize bytes);
  wstring(const string& text);  // NOLINT
  wstring(const wstring& other);
  wstring(wstring&& other) noexcept : m_chars(other.m_chars) { other.m_chars = nil_data(); }
  ~wstring() { free(); }

  wstring& operator=(const char16_t* text);
  wstring& operator=(const char* text);
  wstring& operator=(const string& text);
  wstring& operator=(const wstring& other);
  wstring& operator=(wstring&& other) noexcept;

  // Text in a code page; count < 0: NUL-terminated (the terminator is not part of the value).
  static wstring from_code_page(uint32 cp, const char* text, strsize count = -1);
  // UTF-8 decoded by the framework decoder; a null text gives the empty value.
  static wstring from_utf8(const char* text);
  wstring& assign_utf8(const char* text) { return *this = from_utf8(text); }

  // The shared empty buffer: capacity 0, length 0, a NUL; made once and never freed.
  static char16_t* nil_data() noexcept;

  // Keeps the buffer when count is below its capacity; else frees it and takes one of capacity
  // count with length 0 and an empty text. Returns the characters.
  char16_t* alloc(strsize count);
  // Frees the buffer unless it is the shared one or has no capacity; the value is then empty.
  void free() noexcept;
  // After characters were written into the buffer directly: the length becomes the position of
  // the first NUL (0 when there is none within the capacity), which is written there.
  void release_buffer() noexcept;

  const char16_t* c_str() const noexcept { return capacity() <= 0 ? nil_data() : m_chars; }
  operator const char16_t*() const noexcept { return c_str(); }  // NOLINT: Windows calls take the text
  char16_t* data() noexcept { return capacity() <= 0 ? nil_data() : m_chars; }
  strsize get_length() const noexcept { return m_chars ? header_of(m_chars)->length : 0; }
  strsize capacity() const noexcept { return m_chars ? header_of(m_chars)->capacity : 0; }
  bool is_empty() const noexcept { return get_length() == 0; }
  char16_t operator[](strsize i) const noexcept { return c_str()[i]; }

  // count < 0: to the end; a count past the end stops there; no characters: the empty value.
  wstring mid(strsize start, strsize count = -1) const;
  // Replaces count characters at start by text (count < 0: everything from start).
  wstring& replace(strsize start, strsize count, const char16_t* text);
  // Index of the first occurrence at or after start, trying count + 1 positions (count < 0:
  // all); end receives the position just after it. -1 when not found.
  strsize find(const char16_t* text, strsize start = 0, strsize count = -1, const char16_t** end = nullptr) const;
  strsize find(char16_t unit, strsize start = 0, strsize count = -1) const;
  // Whether the value starts with text; the empty value matches only a null or empty text.
  bool begins(const char16_t* text) const;
  // Puts text in front of the value.
  wstring& prepend(const char16_t* text);
  // A double quote followed by text (callers append the closing quote).
  static wstring quote_prefix(const wstring& text);

private:
  struct header {
    int32 capacity;  // characters the block holds, terminator not counted
    int32 length;
  };
  static_assert(sizeof(header) == 8);

  static header* header_of(char16_t* chars) noexcept { return reinterpret_cast<header*>(chars) - 1; }
  static const header* header_of(const char16_t* chars) noexcept {
    return reinterpret_cast<const header*>(chars) - 1;
  }
  void set_length(strsize n) noexcept;
  void assign_units(const char16_t* text, strsize count);
  void assign_utf8_counted(const char* text, strsize bytes);

  char16_t* m_chars;
};

wstring operator+(const wstring& a, const wstring& b);
wstring operator+(const wstring& a, const char16_t* b);

// A wstring of 2,080 characters bound to a string (may be null); when it goes away the bound
// string receives its text up to the NUL converted to UTF-8.
class wide_path_buffer {
public:
  static constexpr strsize size = 2080;

  explicit wide_path_buffer(string* target);
  ~wide_path_buffer();
  wide_path_buffer(const wide_path_buffer&) = delete;
  wide_path_buffer& operator=(const wide_path_buffer&) = delete;

  char16_t* data() noexcept { return m_buffer.data(); }
  operator char16_t*() noexcept { return data(); }  // NOLINT: passed straight to the call

private:
  wstring m_buffer;
  string* m_target;
};

namespace str {
// The UTF-8 text of a wide value.
string from_wide(const wstring& text);
}  // namespace str
