// A text held by an XML node in one word: a framework string, or (as the parser leaves it) a
// record of the text pool or, up to six bytes, the text itself inside the word; either of the
// last two becomes a string the first time a caller asks for one.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <new>

#include "text/string.h"
#include "xml/text_pool.h"

namespace xml {

class text_slot {
public:
  text_slot() noexcept { new (&m_string) string(); }
  text_slot(const text_slot& other);
  text_slot& operator=(const text_slot& other);
  text_slot& operator=(const string& text);
  ~text_slot() { reset(); }

  // The text as a string; a pooled text is turned into one first (and stays one).
  const string& str() const;
  operator const string&() const { return str(); }  // NOLINT: read where a string is read
  // The characters, terminated, without turning a pooled text into a string.
  const char* c_str() const {
    if (inline_text()) return reinterpret_cast<const char*>(&m_string) + 1;
    return pooled() ? record()->chars() : m_string.c_str();
  }
  strsize get_length() const {
    if (inline_text()) return static_cast<strsize>((word() & 0xFFu) >> 2);
    return pooled() ? static_cast<strsize>(record()->length) : m_string.get_length();
  }
  bool is_empty() const { return get_length() == 0; }
  bool operator==(const char* text) const {
    return text != nullptr && std::strcmp(c_str(), text) == 0 &&
           static_cast<strsize>(std::strlen(text)) == get_length();
  }
  // A copy of the text that leaves this slot as it is.
  string copy() const { return packed() ? string(c_str(), get_length()) : m_string; }

  // Takes the bytes as the text: pooled when short enough, else a string.
  void assign(const char* text, strsize length);

private:
  // A string's characters follow its 32-byte header and pool records lie on 4-byte
  // boundaries, so the low two bits of the word tell the forms apart: 00 a string, 01 a
  // record, 10 an inline text (length in the rest of the low byte, the characters and their
  // terminator in the following bytes, which on this little-endian target come after it).
  static_assert(alignof(string_data) >= 4);
  static_assert(std::endian::native == std::endian::little);
  static constexpr strsize longest_inline = static_cast<strsize>(sizeof(char*)) - 2;
  uintptr_t word() const {
    uintptr_t w;
    std::memcpy(&w, &m_string, sizeof w);
    return w;
  }
  bool pooled() const { return (word() & 3u) == 1u; }
  bool inline_text() const { return (word() & 3u) == 2u; }
  // Not a string: a record or an inline text.
  bool packed() const { return (word() & 3u) != 0; }
  void set_inline(const char* text, strsize length) {
    unsigned char bytes[sizeof(char*)] = {};
    bytes[0] = static_cast<unsigned char>((length << 2) | 2);
    std::memcpy(bytes + 1, text, static_cast<std::size_t>(length));
    std::memcpy(static_cast<void*>(&m_string), bytes, sizeof bytes);
  }
  const text_pool::record* record() const { return reinterpret_cast<const text_pool::record*>(word() & ~uintptr_t{1}); }
  void set_record(const text_pool::record* r) {
    const uintptr_t w = reinterpret_cast<uintptr_t>(r) | 1u;
    std::memcpy(static_cast<void*>(&m_string), &w, sizeof w);
  }
  // Leaves the slot holding nothing (neither a string nor a record): to be filled at once.
  void reset() noexcept;

  union {
    mutable string m_string;
  };
};
static_assert(sizeof(text_slot) == sizeof(char*));

}  // namespace xml
