// str::tokenizer.
#include "text/parse/tokenizer.h"

#include <cstring>

#include "text/parse/msvc_runtime.h"
#include "text/unicode/utf8.h"

namespace str {

namespace {

// First occurrence of needle (n bytes, n > 0) in [text + from, text + length), or -1.
strsize find_bytes(const char* text, strsize length, strsize from, const char* needle, strsize n) {
  // The bound i + n <= length keeps memcmp inside the text and also covers a needle longer than
  // what is left.
  for (strsize i = from; i + n <= length; ++i)
    if (text[i] == needle[0] && std::memcmp(text + i, needle, static_cast<std::size_t>(n)) == 0) return i;
  return -1;
}

// Length of the character at p when it is one of the separator characters, else 0.
strsize separator_at(const char* p, const char* separators) {
  const int len = utf8_sequence_length(p);
  if (len <= 0) return 0;
  for (const char* s = separators; *s;) {
    const int n = utf8_sequence_length(s);
    // A malformed character ends the separator list; those after it are not tried.
    if (n <= 0) break;
    if (n == len && std::memcmp(p, s, static_cast<std::size_t>(n)) == 0) return len;
    s += n;
  }
  return 0;
}

}  // namespace

tokenizer::tokenizer(const char* text, strsize count) : string(text, count) {}

tokenizer::tokenizer(const string& text) : string(text) {}

tokenizer::~tokenizer() = default;

bool tokenizer::next_line(string& line, bool keep_terminator) {
  const strsize length = get_length();
  if (position < 0) position = 0;
  if (position >= length) return false;
  const char* text = c_str();
  const void* lf = std::memchr(text + position, '\n', static_cast<std::size_t>(length - position));
  // The last line may lack a line feed. It then runs to the end, with a lone CR kept.
  if (!lf) {
    line = mid(position);
    position = length;
    return true;
  }
  const strsize at = static_cast<strsize>(static_cast<const char*>(lf) - text);
  // The CR is looked for only after position, so a byte from before this read is never taken as
  // part of the terminator. For "ab\r\n" at is 3 and stop is 2, leaving "ab". A line feed in the
  // last byte adds no further empty line.
  const strsize terminator = at > position && text[at - 1] == '\r' ? 2 : 1;
  const strsize stop = keep_terminator ? at + 1 : at + 1 - terminator;
  line = mid(position, stop - position);
  position = at + 1;
  return true;
}

bool tokenizer::next_token_any(string& token, const char* separators) {
  const strsize length = get_length();
  if (position < 0) position = 0;
  if (position >= length) return false;
  const char* text = c_str();
  // A null list acts as an empty one: nothing matches and the rest becomes the token.
  if (!separators) separators = "";
  for (strsize i = position; i < length;) {
    const strsize n = separator_at(text + i, separators);
    if (n) {
      // A separator right at the position gives an empty token. With ",", "a,,b" reads as "a" and
      // "b", while "a,," reads as "a" and one empty token.
      token = mid(position, i - position);
      position = i + n;
      // A run of separators is skipped, but a single one in the last byte is left.
      for (strsize m; length - position > 1 && (m = separator_at(text + position, separators)) > 0;) position += m;
      return true;
    }
    const int len = utf8_sequence_length(text + i);
    i += len > 0 ? len : 1;  // an embedded NUL or a cut character steps one byte
  }
  token = mid(position);
  position = length;
  return true;
}

bool tokenizer::next_word(string& word) {
  static constexpr const char* blanks = "\n\r\t ";
  if (!next_token_any(word, blanks)) return false;
  // A leading blank makes the first token empty, so one more read fetches the word after it. There
  // is just one retry, so true does not promise a non-empty word.
  if (word.is_empty()) return next_token_any(word, blanks);
  return true;
}

bool tokenizer::next_hex(uint32& value) {
  string word;
  if (!next_word(word)) return false;
  // The return value tells only that a word was read, not that it held hexadecimal digits.
  msvc::scan_hex(word.c_str(), value);
  return true;
}

bool tokenizer::next_int(int& value) {
  string word;
  if (!next_word(word)) return false;
  value = msvc::atoi(word.c_str());
  return true;
}

// Position equal to length is still readable here, so "a," split at "," gives "a", then an empty
// token, then false. An empty text likewise gives one empty token.
bool tokenizer::next_token(string& token, const char* separator) {
  const strsize length = get_length();
  if (position < 0) position = 0;
  const strsize n = separator ? static_cast<strsize>(std::strlen(separator)) : 0;
  const strsize at = n > 0 && position < length ? find_bytes(c_str(), length, position, separator, n) : -1;
  if (at >= 0) {
    token = mid(position, at - position);
    position = at + n;
    return true;
  }
  if (position > length) return false;
  // Without a separator (also an empty one) the rest is the last token; the position then
  // stands past the end, so the next call answers false.
  token = mid(position);
  position = length + 1;
  return true;
}

// Unlike the single-separator form, this one answers false as soon as position reaches the length,
// so a separator at the end is not followed by an empty token. A null array leaves the whole rest
// as the token.
bool tokenizer::next_token(string& token, const string* separators, strsize count) {
  return next_token_among(token, [&](auto&& visit) {
    for (strsize i = 0; separators && i < count; ++i) visit(separators[i].c_str());
  });
}

// Called once for each separator. best and best_length carry the winner so far, with best at -1
// until something matches. The tie rule lets "::" beat ":" whichever is listed first, so "a::b"
// splits into "a" and "b".
void tokenizer::consider(const char* separator, strsize& best, strsize& best_length) const {
  const strsize n = separator ? static_cast<strsize>(std::strlen(separator)) : 0;
  if (n == 0) return;  // an empty separator would match everywhere and never advance
  const strsize at = find_bytes(c_str(), get_length(), position, separator, n);
  if (at < 0) return;
  if (best < 0 || at < best || (at == best && n > best_length)) {
    best = at;
    best_length = n;
  }
}

void tokenizer::take_until(string& token, strsize at, strsize separator_length) {
  // No separator matched: the rest is the last token, and position at the length makes the next
  // call fail.
  if (at < 0) {
    token = mid(position);
    position = get_length();
    return;
  }
  token = mid(position, at - position);
  position = at + separator_length;
}

void tokenizer::set_text(const string& text) {
  string::operator=(text);
  position = 0;
}

// The cut excludes the divider: "a/b/c.txt" gives "a/b". For "/x" the text is empty but the result
// is still true, so the result and not the text tells whether a divider was found. A null path
// counts as having none.
bool tokenizer::set_folder_of(const char* path) {
  position = 0;
  const char* cut = nullptr;
  for (const char* p = path; p && *p; ++p)
    if (*p == '/' || *p == '\\') cut = p;
  if (!cut) {
    string::operator=(string());
    return false;
  }
  string::operator=(string(path, static_cast<strsize>(cut - path)));
  return true;
}

}  // namespace str
