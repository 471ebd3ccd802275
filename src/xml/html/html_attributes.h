// The attributes of an HTML tag as the tag reader finds them: one name and value each, the
// value with white space tidied and entity references resolved; and the colour readings of a
// value.
#pragma once

#include <memory>
#include <vector>

#include "text/string.h"

class lite_html_reader;
namespace quelm {
class application;
}  // namespace quelm

class HTMLElemAttr {
public:
  HTMLElemAttr() = default;
  HTMLElemAttr(const string& name, const string& value) : m_name(name), m_value(value) {}

  // One attribute at the start of [text, end) (after white space); the characters consumed,
  // 0 when none starts there.
  int parse(const lite_html_reader& reader, const char* text, const char* end);
  // Trimmed, line feeds removed, CR and TAB made blanks, then references resolved.
  void set_value(const lite_html_reader& reader, const string& text);

  // "#" and one or more hexadecimal digits.
  bool is_hex_colour() const;
  // A colour keyword of the department (letter case aside).
  bool is_named_colour() const;
  bool is_system_colour() const;
  // The colour as 0x00BBGGRR (a system colour as the scheme shows it, "#rrggbb" and "#rgb"
  // read as CSS reads them); 0xFFFFFFFF when the value names no colour.
  uint32 colour_value() const;
  // A hexadecimal colour as written after its "#"; another colour as "#rrggbb"; else "".
  string colour_hex_text() const;

  string m_name;
  string m_value;
  // The application of the reader that read the attribute: its HTML department resolves the
  // value's references and knows the colour keywords.
  quelm::application* m_app = nullptr;

private:
  bool keyword_colour(uint32& value) const;
};

class HTMLAttributes {
public:
  HTMLAttributes() = default;
  HTMLAttributes(const HTMLAttributes& other);
  HTMLAttributes& operator=(const HTMLAttributes& other);
  virtual ~HTMLAttributes() = default;

  // Attributes one after the other from the start of [text, text + length); the characters
  // consumed, 0 (and the list unchanged) when none was found. The attributes read replace the
  // list.
  int parse(const lite_html_reader& reader, const char* text, int length);
  HTMLElemAttr& add(const string& name, const string& value);
  // A copy; empty name and value outside the list.
  HTMLElemAttr attribute_at(int index) const;
  void remove_all() { m_attributes.reset(); }
  int count() const { return m_attributes ? static_cast<int>(m_attributes->size()) : 0; }

private:
  // Made when the first attribute is added.
  std::unique_ptr<std::vector<std::unique_ptr<HTMLElemAttr>>> m_attributes;
};
