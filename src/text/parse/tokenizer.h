// str::tokenizer: a text with a read position, handing out lines, tokens between separators,
// words and numbers read from them.
#pragma once

#include <concepts>
#include <ranges>

#include "object_model/types.h"
#include "text/string.h"

namespace str {

class tokenizer : public string {
 public:
  tokenizer() = default;
  tokenizer(const char* text, strsize count);
  explicit tokenizer(const string& text);
  tokenizer(const tokenizer&) = default;
  tokenizer& operator=(const tokenizer&) = default;
  virtual ~tokenizer();

  // The next line without (or with) its "\n" or "\r\n"; false at the end.
  bool next_line(string& line, bool keep_terminator = false);
  // Up to the first of the separator characters (UTF-8 characters); a run of separators
  // after it is skipped, except a single one in the last byte of the text.
  bool next_token_any(string& token, const char* separators);
  // A token between line feed, carriage return, tab and space, skipping one empty token.
  bool next_word(string& word);
  // A word read as "%x" / atoi; true whenever a word was obtained.
  bool next_hex(uint32& value);
  bool next_int(int& value);

  // Up to the next occurrence of a separator text; the last token before the end may be
  // empty. An empty separator gives the rest of the text.
  bool next_token(string& token, const char* separator);
  // Up to the nearest of several separator texts, the longest winning at one place.
  bool next_token(string& token, const string* separators, strsize count);
  template <typename Array>
    requires std::ranges::range<const Array&> &&
             std::convertible_to<std::ranges::range_reference_t<const Array&>, const char*>
  bool next_token(string& token, const Array& separators) {
    return next_token_among(token, [&](auto&& visit) {
      for (const auto& s : separators) visit(static_cast<const char*>(s));
    });
  }

  void set_text(const string& text);
  // The text becomes the part of path before its last '/' or '\\'; false (and an empty text)
  // when it has none.
  bool set_folder_of(const char* path);
  void restart() { position = 0; }

  // Byte index where the next read starts.
  strsize position = 0;

 private:
  template <typename Each>
  bool next_token_among(string& token, Each&& each) {
    const strsize length = get_length();
    if (position >= length) return false;
    strsize best = -1, best_length = 0;
    each([&](const char* separator) { consider(separator, best, best_length); });
    take_until(token, best, best_length);
    return true;
  }
  void consider(const char* separator, strsize& best, strsize& best_length) const;
  void take_until(string& token, strsize at, strsize separator_length);
};

}  // namespace str
