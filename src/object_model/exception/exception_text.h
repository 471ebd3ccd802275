// The owned, malloc'd zero-terminated texts that exceptions carry (null when empty).
#pragma once

namespace exception {

// Always replaced whole: appending builds a new text of old + addition and frees the old one.
// Exceptions keep these instead of strings so that building one needs no string machinery.
class owned_text {
public:
  owned_text() = default;
  explicit owned_text(const char* text);
  owned_text(const owned_text& source);
  owned_text& operator=(const owned_text& source);
  owned_text& operator=(const char* text);
  ~owned_text();

  // A null addition adds nothing; appending to a null text gives a text, never null.
  void append(const char* text);
  void reset();
  // Null when empty-and-never-set.
  const char* c_str() const { return m_text; }
  // Never null.
  const char* text() const { return m_text != nullptr ? m_text : ""; }
  bool empty() const { return m_text == nullptr || *m_text == '\0'; }

private:
  char* m_text = nullptr;
};

}  // namespace exception
