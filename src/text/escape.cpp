// Percent coding, markup escaping and the XML entity table.
#include "text/escape.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "text/parse/number_parse.h"
#include "text/string_failure.h"

namespace {
// Converts text to and from its escaped forms for URLs and markup. The percent encoder turns a
// style into a table of 256 flags and then decides byte by byte; the decoder makes one pass over
// the input, and url_encode and url_decode call these two with fixed settings. Markup escaping
// copies the stretches between references whole. The entity table keeps its pairs in two parallel
// arrays, and its counting, measuring and writing walk a text by the same matching rule, so escape
// can size its buffer before it writes.
constexpr char hex_upper[] = "0123456789ABCDEF";

// A table of the bytes the style keeps.
struct kept_bytes {
  bool kept[256] = {};
  explicit kept_bytes(const percent_style& style) {
    if (style.only_encoded != nullptr) {
      for (bool& k : kept) k = true;
      // The cast keeps bytes from 128 up from becoming negative indexes where char is signed.
      for (const char* p = style.only_encoded; *p != '\0'; ++p) kept[static_cast<unsigned char>(*p)] = false;
      return;
    }
    // The ranges are spelled out so that the locale has no say and bytes from 128 up start as not
    // kept.
    for (int c = 0; c < 256; ++c) kept[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (style.kept != nullptr) {
      for (const char* p = style.kept; *p != '\0'; ++p) kept[static_cast<unsigned char>(*p)] = true;
    }
  }
};
}  // namespace

string url_encode(const char* text) { return url_encode(text, text != nullptr ? static_cast<strsize>(std::strlen(text)) : 0); }

string url_encode(const char* text, strsize length) { return percent_encode(text, length, percent_form); }

string percent_encode(const char* text, strsize length, const percent_style& style) {
  string out;
  if (text == nullptr || length <= 0) return out;
  const std::size_t n = static_cast<std::size_t>(length);
  // One byte can grow to three, so this bound keeps n * 3 within the largest string before the
  // buffer is asked for.
  if (n > static_cast<std::size_t>(string::max_capacity / 3)) string_failure::memory();
  kept_bytes keep(style);
  // With this flag ".." becomes "%2E%2E", while "a.b" keeps its dot. The text is not empty here,
  // so all_of cannot succeed on nothing.
  if (style.dots_alone_encoded && std::all_of(text, text + n, [](char c) { return c == '.'; }))
    keep.kept[static_cast<unsigned char>('.')] = false;
  const bool plus = style.space_as_plus && style.only_encoded == nullptr;
  char* buffer = out.get_buffer(static_cast<strsize>(n * 3));
  strsize w = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  for (const unsigned char* end = p + n; p < end; ++p) {
    if (keep.kept[*p]) {
      buffer[w++] = static_cast<char>(*p);
    } else if (*p == ' ' && plus) {
      buffer[w++] = '+';
    } else if (*p == '%' && style.escapes_kept && end - p > 2 && str::hex_digit_value(static_cast<char>(p[1])) >= 0 &&
               str::hex_digit_value(static_cast<char>(p[2])) >= 0) {
      // A "%2f" already in the text passes with its case unchanged; without this branch its "%"
      // would become "%25" and the escape would be encoded twice.
      buffer[w++] = '%';
      buffer[w++] = static_cast<char>(p[1]);
      buffer[w++] = static_cast<char>(p[2]);
      // The loop's own step moves past the third byte.
      p += 2;
    } else {
      buffer[w++] = '%';
      // The high four bits give the first digit and the low four the second: byte 0xE9 becomes
      // "%E9".
      buffer[w++] = hex_upper[*p >> 4];
      buffer[w++] = hex_upper[*p & 0xF];
    }
  }
  out.set_length(w);
  return out;
}

string url_decode(const char* text, strsize length, url_nul nul) {
  if (text == nullptr) return string();
  // The end of the input: the NUL, or length bytes when that comes first.
  std::size_t limit = 0;
  if (length < 0) {
    limit = std::strlen(text);
  } else {
    while (limit < static_cast<std::size_t>(length) && text[limit] != '\0') ++limit;
  }
  // Checked before the cast below narrows the limit to strsize.
  if (limit > static_cast<std::size_t>(string::max_capacity)) string_failure::memory();
  return percent_decode(text, static_cast<strsize>(limit), percent_decoding{true, true, nul});
}

string percent_decode(const char* text, strsize length, const percent_decoding& how) {
  string out;
  percent_decode(text, length, how, out);
  return out;
}

// Each branch writes no more bytes than it reads, so a buffer of the input's length is enough. The
// text must not lie inside out, which is cleared before the first byte is read.
bool percent_decode(const char* text, strsize length, const percent_decoding& how, string& out) {
  out.clear();
  if (text == nullptr || length <= 0) return true;
  const strsize n = length;
  char* buffer = out.get_buffer(n);
  strsize w = 0;
  for (strsize i = 0; i < n;) {
    const char c = text[i];
    if (c == '+' && how.plus_as_space) {
      buffer[w++] = ' ';
      ++i;
    } else if (c == '%' && how.double_percent && i + 1 < n && text[i + 1] == '%') {
      // The pair is tested before the digits: "%%41" gives "%41" here. With double_percent off,
      // the first "%" is kept alone and "%41" is then decoded, giving "%A".
      buffer[w++] = '%';
      i += 2;
    } else if (c == '%') {
      // Both digits must lie inside the input; anything else keeps the "%" as it is.
      const int high = i + 2 < n ? str::hex_digit_value(text[i + 1]) : -1;
      const int low = i + 2 < n ? str::hex_digit_value(text[i + 2]) : -1;
      // Real bytes are 0 to 255, so -1 can mark a broken escape: "%4G" has high 4 and low -1, and
      // gives -1.
      const int byte = high < 0 || low < 0 ? -1 : high * 16 + low;
      if (byte > 0 || (byte == 0 && how.nul == url_nul::byte)) {
        buffer[w++] = static_cast<char>(byte);
        i += 3;
      } else if (byte == 0 && how.nul == url_nul::drop) {
        i += 3;
      } else if ((byte == 0 && how.nul == url_nul::refuse) || (byte < 0 && how.broken_refused)) {
        // What was decoded so far is dropped, so a refused text never leaves a partial result.
        out.clear();
        return false;
      } else {
        // "%00" under keep_escape also ends here: only the "%" is written, and the two zeros
        // follow as plain bytes in the next rounds.
        buffer[w++] = '%';
        ++i;
      }
    } else {
      buffer[w++] = c;
      ++i;
    }
  }
  out.set_length(w);
  return true;
}

const char* markup_reference(char c, const markup_style& style) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return style.quote ? "&quot;" : nullptr;
    case '\'': return style.apostrophe;
    default: return nullptr;
  }
}

void append_markup_escaped(string& out, const char* text, strsize length, const markup_style& style) {
  if (text == nullptr) return;
  // Start of the bytes not yet copied. For "a<b", the "<" at 1 appends "a" and "&lt;" and moves
  // run to 2; the "b" is appended after the loop.
  strsize run = 0;
  for (strsize i = 0; i < length; ++i) {
    const char* reference = markup_reference(text[i], style);
    if (reference == nullptr) continue;
    if (i > run) out.append(text + run, i - run);
    out.append(reference);
    run = i + 1;
  }
  if (length > run) out.append(text + run, length - run);
}

string markup_escape(const char* text, strsize length, const markup_style& style) {
  string out;
  append_markup_escaped(out, text, length, style);
  return out;
}

string markup_escape(const char* text, const markup_style& style) {
  return text != nullptr ? markup_escape(text, static_cast<strsize>(std::strlen(text)), style) : string();
}

namespace xml {

entities::entities() {
  set("&", "&amp;");
  set("<", "&lt;");
  set(">", "&gt;");
  set("\"", "&quot;");
  set("'", "&apos;");
}

void entities::set(const char* character, const char* reference) {
  // An empty key would match at every position with length 0, and the loops that step by the key's
  // length would never advance.
  if (character == nullptr || *character == '\0') string_failure::invalid_argument("entity character");
  const string key(character);
  for (int i = 0; i < m_characters.get_size(); ++i) {
    if (m_characters[i] == key) {
      m_references[i] = reference == nullptr ? "" : reference;
      return;
    }
  }
  // Both arrays grow together, because a character and its reference are paired by index alone.
  m_characters.add(key);
  m_references.add(string(reference == nullptr ? "" : reference));
}

// The first matching entry in order of insertion wins. A key of several bytes must match whole,
// and strncmp stops at the text's terminator, so a key longer than the rest of the text does not
// match.
int entities::find_at(const char* p) const {
  for (int i = 0; i < m_characters.get_size(); ++i) {
    const string& c = m_characters[i];
    if (std::strncmp(p, c.c_str(), static_cast<std::size_t>(c.get_length())) == 0) return i;
  }
  return -1;
}

int entities::count(const char* text) const {
  if (text == nullptr) return 0;
  int n = 0;
  for (const char* p = text; *p != '\0';) {
    const int i = find_at(p);
    if (i >= 0) {
      ++n;
      p += m_characters[i].get_length();
    } else {
      ++p;
    }
  }
  return n;
}

strsize entities::escaped_length(const char* text) const {
  if (text == nullptr) return 0;
  // Summed in 64 bits and checked at each step, so a long result fails before the cast to strsize
  // could lose anything.
  std::int64_t n = 0;
  for (const char* p = text; *p != '\0';) {
    const int i = find_at(p);
    if (i >= 0) {
      n += m_references[i].get_length();
      p += m_characters[i].get_length();
    } else {
      ++n;
      ++p;
    }
    if (n > string::max_capacity) string_failure::memory();
  }
  return static_cast<strsize>(n);
}

strsize entities::write(const char* text, char* buffer, strsize capacity) const {
  if (buffer == nullptr || capacity <= 0) return 0;
  strsize w = 0;
  if (text != nullptr) {
    for (const char* p = text; *p != '\0';) {
      const int i = find_at(p);
      const char* piece = i >= 0 ? m_references[i].c_str() : p;
      const strsize length = i >= 0 ? m_references[i].get_length() : 1;
      // One byte stays free for the terminator. With capacity 6 and the text "&&", the first
      // "&amp;" fills 5 bytes and the second ends the output.
      if (w + length > capacity - 1) break;
      std::memcpy(buffer + w, piece, static_cast<std::size_t>(length));
      w += length;
      p += i >= 0 ? m_characters[i].get_length() : 1;
    }
  }
  buffer[w] = '\0';
  return w;
}

string entities::escape(const char* text) const {
  if (text == nullptr) return string();
  if (count(text) == 0) return string(text);
  // Sized by the references themselves, however long they are.
  const strsize n = escaped_length(text);
  string out;
  char* buffer = out.get_buffer(n);
  // The capacity of n + 1 counts the terminator, which write puts after the n bytes.
  out.set_length(write(text, buffer, n + 1));
  return out;
}

const entities& entities::xml_entities() {
  // Built on the first call, once even when several threads arrive together.
  static const entities table;
  return table;
}

}  // namespace xml
