// Installed font families from fontconfig: each scalable family once (its first family name) with
// a test of whether its fonts cover every character of a text, the characters of a text they hold,
// and the languages fontconfig finds them made for.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace platform::fonts {

class family_list {
 public:
  family_list();
  ~family_list();
  family_list(const family_list&) = delete;
  family_list& operator=(const family_list&) = delete;

  std::size_t size() const;
  const std::string& name(std::size_t index) const;
  // Whether some font of the family has every code point of the text (an empty text: false).
  bool covers(std::size_t index, const std::u32string& text) const;
  // The code points of the text that some font of the family has, in order.
  std::u32string held(std::size_t index, const std::u32string& text) const;
  // Whether some font of the family supports the language (an RFC 3066 tag such as "ja" or
  // "zh-tw": fontconfig's orthographies, matched exactly).
  bool supports_language(std::size_t index, const char* language) const;

 private:
  struct state;
  std::unique_ptr<state> m_state;
};

}  // namespace platform::fonts
