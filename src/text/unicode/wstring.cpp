// wstring buffers, copies, conversions and searches; wide_path_buffer.
#include "text/unicode/wstring.h"

#include <cstring>

#include "object_model/memory/allocation.h"
#include "text/string.h"
#include "text/unicode/code_page.h"
#include "text/unicode/utf8.h"

namespace {

// Counts code units up to the NUL. Null counts as 0, so callers can treat a null and an empty text
// alike.
strsize units_of(const char16_t* t) {
  strsize n = 0;
  if (t)
    while (t[n]) ++n;
  return n;
}

}  // namespace

// The header in front of the characters lets `header_of` work on this buffer too. Its capacity of
// 0 is what makes `set_length` and `release_buffer` leave it unwritten and `free` leave it
// allocated.
char16_t* wstring::nil_data() noexcept {
  struct nil_block {
    header h;
    char16_t chars[2];
  };
  static nil_block nil{{0, 0}, {0, 0}};
  return nil.chars;
}

// A kept buffer retains its old length and text, so the caller must write the characters and then
// call `set_length` or `release_buffer`. The comparison is strict: with capacity 10, `alloc(9)`
// keeps the buffer while `alloc(10)` replaces it.
char16_t* wstring::alloc(strsize count) {
  if (m_chars && capacity() > count) return m_chars;
  free();
  if (count <= 0) {
    // A block without capacity would never be freed: empty values share the nil buffer.
    m_chars = nil_data();
    return m_chars;
  }
  // Header, count characters, the NUL and two spare bytes.
  auto* h = static_cast<header*>(memory_alloc(static_cast<std::size_t>(count) * 2 + 12));
  // The size for 5 characters is 22 bytes: 8 for the header, 10 for the text, 2 for the NUL and 2
  // spare.
  h->capacity = count;
  h->length = 0;
  m_chars = reinterpret_cast<char16_t*>(h + 1);
  m_chars[0] = 0;
  return m_chars;
}

// Leaves `m_chars` null rather than at the shared buffer; `capacity`, `get_length` and `c_str`
// accept null, so the value can still be read as empty before it gets a new buffer.
void wstring::free() noexcept {
  if (m_chars && m_chars != nil_data() && capacity() > 0) memory_free(header_of(m_chars));
  m_chars = nullptr;
}

// Ends the text at n, which must not be negative. A length beyond the capacity empties the value
// instead of being cut down to fit.
void wstring::set_length(strsize n) noexcept {
  if (capacity() <= 0) return;
  if (n > capacity()) n = 0;
  header_of(m_chars)->length = n;
  m_chars[n] = 0;
}

void wstring::release_buffer() noexcept {
  if (!m_chars || capacity() <= 0) return;
  // The scan includes the terminator's place at index capacity. With capacity 4, a NUL there gives
  // length 4; if that place holds a character as well, n reaches 5 and the value becomes empty.
  strsize n = 0;
  while (n <= capacity() && m_chars[n]) ++n;
  set_length(n > capacity() ? 0 : n);
}

// The old buffer goes before text is read, so text must not lie inside it; `operator=` for UTF-16
// text makes a temporary first in that case.
void wstring::assign_units(const char16_t* text, strsize count) {
  free();
  if (!text || count <= 0) {
    m_chars = nil_data();
    return;
  }
  alloc(count);
  std::memcpy(m_chars, text, static_cast<std::size_t>(count) * 2);
  set_length(count);
}

void wstring::assign_utf8_counted(const char* text, strsize bytes) {
  free();
  // Starting from the shared buffer leaves a valid empty value when there is no input or the
  // conversion yields nothing.
  m_chars = nil_data();
  if (!text || bytes <= 0) return;
  // The first call, without an output buffer, only measures; the second fills a buffer of exactly
  // that size.
  const strsize n = str::utf8_to_utf16_system(text, bytes, nullptr, 0);
  if (n <= 0) return;
  alloc(n);
  str::utf8_to_utf16_system(text, bytes, m_chars, n);
  set_length(n);
}

wstring::wstring(const char16_t* text) : m_chars(nullptr) { assign_units(text, units_of(text)); }

wstring::wstring(const char16_t* text, strsize count) : m_chars(nullptr) {
  if (text && count < 0) {
    // For "abc" the step is 4: -1 becomes 3 (the whole text), -2 becomes 2 ("ab"), and -5 passes
    // through -1 to 3.
    const strsize step = units_of(text) + 1;
    while (count < 0) count += step;
  }
  assign_units(text, count);
}

wstring::wstring(const char* text) : m_chars(nullptr) {
  assign_utf8_counted(text, text ? static_cast<strsize>(std::strlen(text)) : 0);
}
wstring::wstring(const char* text, strsize bytes) : m_chars(nullptr) { assign_utf8_counted(text, bytes); }
wstring::wstring(const string& text) : m_chars(nullptr) { assign_utf8_counted(text.c_str(), text.get_length()); }
// `m_chars` must be null first, because the assignment frees whatever it points to.
wstring::wstring(const wstring& other) : m_chars(nullptr) { *this = other; }

wstring& wstring::operator=(const char16_t* text) {
  // The text may live in this value's own buffer.
  if (text && m_chars && text >= m_chars && text <= m_chars + capacity()) return *this = wstring(text);
  assign_units(text, units_of(text));
  return *this;
}

wstring& wstring::operator=(const char* text) {
  assign_utf8_counted(text, text ? static_cast<strsize>(std::strlen(text)) : 0);
  return *this;
}

wstring& wstring::operator=(const string& text) {
  assign_utf8_counted(text.c_str(), text.get_length());
  return *this;
}

wstring& wstring::operator=(const wstring& other) {
  if (this == &other) return *this;
  free();
  if (other.capacity() <= 0 || other.get_length() <= 0) {
    m_chars = nil_data();
    return *this;
  }
  // The copy takes over the source's capacity, not just its length, so reserved room survives
  // copying. A source of length 0 is the exception: its copy gets the shared buffer.
  alloc(other.capacity());
  const strsize n = other.get_length() > other.capacity() ? 0 : other.get_length();
  std::memcpy(m_chars, other.m_chars, static_cast<std::size_t>(n) * 2);
  set_length(n);
  return *this;
}

wstring& wstring::operator=(wstring&& other) noexcept {
  if (this != &other) {
    free();
    m_chars = other.m_chars;
    // The source gets the shared buffer, so its destructor frees nothing and it can be used again
    // as an empty value.
    other.m_chars = nil_data();
  }
  return *this;
}

wstring wstring::from_code_page(uint32 cp, const char* text, strsize count) {
  wstring out;
  if (!text || count == 0) return out;
  // The value never counts the source's terminator.
  const strsize bytes = count < 0 ? static_cast<strsize>(std::strlen(text)) : count;
  const strsize n = str::multibyte_to_wide(cp, text, bytes, nullptr, 0);
  if (n <= 0) return out;
  out.alloc(n);
  // A second pass that delivers another count than the measured one counts as failed and gives the
  // empty value.
  if (str::multibyte_to_wide(cp, text, bytes, out.m_chars, n) != n) return wstring();
  out.set_length(n);
  return out;
}

wstring wstring::from_utf8(const char* text) {
  wstring out;
  if (!text || !*text) return out;
  // `decode_utf8` is given no output size, so the buffer relies on this count matching what the
  // decoder writes.
  const strsize n = str::utf16_length_of_utf8(text, -1);
  out.alloc(n);
  str::decode_utf8(text, out.m_chars);
  out.set_length(n);
  return out;
}

wstring wstring::mid(strsize start, strsize count) const {
  const strsize length = get_length();
  if (start < 0) start = 0;
  if (start >= length) return wstring();
  // Comparing with `length - start` avoids adding start and a large count. For length 5, start 3
  // and count 9, two characters remain.
  if (count < 0 || count > length - start) count = length - start;
  return wstring(c_str() + start, count);
}

// Builds the result in a new buffer before giving up the old one, so text may point into this
// value. For "abcdef", start 2, count 3 and text "X", `tail` is 5 and n is 2 + 1 + 1 = 4, giving
// "abXf".
wstring& wstring::replace(strsize start, strsize count, const char16_t* text) {
  const strsize length = get_length();
  if (start < 0) start = 0;
  if (start > length) start = length;
  const strsize tail = count < 0 || count >= length - start ? length : start + count;
  const strsize inserted = units_of(text);
  const strsize n = start + inserted + (length - tail);
  wstring out;
  if (n > 0) {
    out.alloc(n);
    std::memcpy(out.m_chars, c_str(), static_cast<std::size_t>(start) * 2);
    if (inserted) std::memcpy(out.m_chars + start, text, static_cast<std::size_t>(inserted) * 2);
    std::memcpy(out.m_chars + start + inserted, c_str() + tail, static_cast<std::size_t>(length - tail) * 2);
    out.set_length(n);
  }
  return *this = std::move(out);
}

strsize wstring::find(const char16_t* text, strsize start, strsize count, const char16_t** end) const {
  const strsize length = get_length();
  if (!text || start < 0 || start > length) return -1;
  const strsize needle = units_of(text);
  strsize n = count < 0 ? length : count;
  // Limits the last position so that no comparison reads past the text. Searching "abcabc" for
  // "bc" from 2 gives n = 2, so positions 2 to 4 are tried and 4 matches. A needle longer than the
  // rest makes n negative and the loop does not run; an empty one matches at start.
  if (start + n + needle > length) n = length - needle - start;
  const char16_t* s = c_str();
  for (strsize i = start; i <= start + n; ++i) {
    if (std::memcmp(s + i, text, static_cast<std::size_t>(needle) * 2) == 0) {
      if (end) *end = s + i + needle;
      return i;
    }
  }
  return -1;
}

// Here count is the exact number of positions tried, and a start equal to the length finds
// nothing.
strsize wstring::find(char16_t unit, strsize start, strsize count) const {
  const strsize length = get_length();
  if (start < 0 || start >= length) return -1;
  const strsize stop = count < 0 || count > length - start ? length : start + count;
  const char16_t* s = c_str();
  for (strsize i = start; i < stop; ++i)
    if (s[i] == unit) return i;
  return -1;
}

bool wstring::begins(const char16_t* text) const {
  const strsize n = units_of(text);
  if (n == 0) return true;
  return n <= get_length() && std::memcmp(c_str(), text, static_cast<std::size_t>(n) * 2) == 0;
}

wstring& wstring::prepend(const char16_t* text) {
  const strsize n = units_of(text);
  if (n == 0) return *this;
  const strsize length = get_length();
  // Works in place only if the room suffices and text lies outside this buffer, since shifting the
  // characters would overwrite a text inside it.
  if (capacity() >= length + n && !(text >= m_chars && text <= m_chars + capacity())) {
    // Old and new positions overlap, so this needs `memmove`.
    std::memmove(m_chars + n, m_chars, static_cast<std::size_t>(length) * 2);
    std::memcpy(m_chars, text, static_cast<std::size_t>(n) * 2);
    set_length(length + n);
    return *this;
  }
  wstring out;
  out.alloc(length + n);
  std::memcpy(out.m_chars, text, static_cast<std::size_t>(n) * 2);
  std::memcpy(out.m_chars + n, c_str(), static_cast<std::size_t>(length) * 2);
  out.set_length(length + n);
  return *this = std::move(out);
}

wstring wstring::quote_prefix(const wstring& text) { return wstring(u"\"") + text; }

// Replacing no characters at the end of the copy appends b; a null b adds nothing.
wstring operator+(const wstring& a, const char16_t* b) {
  wstring out(a);
  return out.replace(a.get_length(), 0, b);
}

// b is passed as NUL-terminated text, so it contributes its characters up to its first NUL.
wstring operator+(const wstring& a, const wstring& b) { return a + b.c_str(); }

wide_path_buffer::wide_path_buffer(string* target) : m_target(target) { m_buffer.alloc(size); }

// The called function writes characters without updating the recorded length, so the conversion
// gets the full size instead of `get_length`. The bound string must outlive this object.
wide_path_buffer::~wide_path_buffer() {
  if (m_target) *m_target = str::from_utf16(m_buffer.data(), size);
}

namespace str {
string from_wide(const wstring& text) { return from_utf16(text.c_str(), text.get_length()); }
}  // namespace str
