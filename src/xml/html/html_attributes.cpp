// Reading the attributes of a tag, and the colour readings of a value.
#include "xml/html/html_attributes.h"

#include <string>

#include "text/parse/number_parse.h"
#include "text/parse/number_text.h"

#include "xml/html/html.h"
#include "xml/html/lite_html_reader.h"

namespace {

// Reads the attributes of a tag from raw text and interprets a value as a colour.
// HTMLAttributes::parse calls HTMLElemAttr::parse again and again, moving on by the count it
// returns, until that count is 0. Each value passes through set_value, which tidies it and decodes
// its references with the HTML department of the reader's application. The colour methods work on
// the stored value, trying a keyword of that department first and hexadecimal digits second, and
// agree on a form with red in the low byte.
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_name_char(char c) {
  return is_letter(c) || (c >= '0' && c <= '9') || c == '-' || c == ':' || c == '_' || c == '.';
}

}  // namespace

// ---- one attribute --------------------------------------------------------------------------

int HTMLElemAttr::parse(const lite_html_reader& reader, const char* text, const char* end) {
  const char* p = text;
  while (p < end && lite_html_reader::is_white_space(*p)) ++p;
  // The "/" or ">" that ends a tag fails this test, which is how the list's loop stops. Both
  // returns of 0 come before a member is written, so a failed call leaves the attribute as it was.
  if (p >= end || !is_letter(*p)) return 0;
  const char* name_start = p;
  while (p < end && is_name_char(*p)) ++p;
  if (p < end && !(lite_html_reader::is_white_space(*p) || *p == '=' || *p == '>' || *p == '/')) return 0;
  const string name(name_start, static_cast<strsize>(p - name_start));
  m_app = reader.get_app();
  while (p < end && lite_html_reader::is_white_space(*p)) ++p;
  // A name without "=", such as "checked", is a whole attribute with an empty value. The blanks
  // after it are already counted as consumed.
  if (p >= end || *p != '=') {
    m_name = name;
    m_value = string();
    return static_cast<int>(p - text);
  }
  ++p;
  while (p < end && lite_html_reader::is_white_space(*p)) ++p;
  const char* value_start;
  const char* value_end;
  // An apostrophe written as "&#039;" also delimits a value. The length test keeps the comparison
  // inside the text.
  if (p < end && (*p == '\'' || *p == '"' || (end - p >= 6 && std::char_traits<char>::compare(p, "&#039;", 6) == 0))) {
    const char* delimiter = *p == '\'' ? "'" : *p == '"' ? "\"" : "&#039;";
    const auto slot = *p == '\'' ? lite_html_reader::search_apostrophe
                      : *p == '"' ? lite_html_reader::search_quote
                                  : lite_html_reader::search_encoded_apostrophe;
    const int length = static_cast<int>(std::char_traits<char>::length(delimiter));
    value_start = p + length;
    // Each delimiter has its own slot, because the reader remembers failed searches per slot and a
    // missing quote says nothing about apostrophes.
    const char* close = value_start <= end ? reader.find(value_start, end, delimiter, slot) : nullptr;
    // An unclosed value takes the rest of the text. The tag reader then finds no ">" after it and
    // rejects the tag.
    if (close == nullptr) {
      value_end = end;
      p = end;
    } else {
      value_end = close;
      p = close + length;
    }
  } else {
    value_start = p;
    // The first character always belongs to an unquoted value.
    if (p < end) ++p;
    while (p < end && !lite_html_reader::is_white_space(*p) && *p != '/' && *p != '>') ++p;
    value_end = p;
  }
  m_name = name;
  if (value_end <= value_start) m_value = string();
  else set_value(reader, string(value_start, static_cast<strsize>(value_end - value_start)));
  return static_cast<int>(p - text);
}

void HTMLElemAttr::set_value(const lite_html_reader& reader, const string& text) {
  m_app = reader.get_app();
  std::string tidy;
  const char* first = text.c_str();
  const char* last = text.end();
  while (first < last && lite_html_reader::is_white_space(*first)) ++first;
  while (last > first && lite_html_reader::is_white_space(last[-1])) --last;
  for (const char* p = first; p < last; ++p) {
    // A line feed vanishes while a carriage return becomes a blank, so "a\r\nb" gives "a b" but
    // "a\nb" gives "ab".
    if (*p == '\n') continue;
    tidy += *p == '\r' || *p == '\t' ? ' ' : *p;
  }
  // Decoding comes last, so white space that a reference yields is neither trimmed nor replaced.
  m_value = html::get_html(m_app).decode_entities(string(tidy));
}

bool HTMLElemAttr::is_hex_colour() const {
  if (m_value.get_length() < 2 || m_value[0] != '#') return false;
  for (const char* p = m_value.c_str() + 1; p < m_value.end(); ++p)
    if (!str::is_hex_digit(*p)) return false;
  return true;
}

bool HTMLElemAttr::keyword_colour(uint32& value) const {
  // Values such as "#fff" are turned away here without asking the department.
  if (m_value.is_empty() || !is_letter(m_value[0])) return false;
  // The map's keywords are lower case; a copy is lowered so that m_value keeps its spelling.
  string lower = m_value;
  lower.make_lower();
  return html::get_html(m_app).find_colour(lower, value);
}

bool HTMLElemAttr::is_named_colour() const {
  uint32 value = 0;
  return keyword_colour(value);
}

bool HTMLElemAttr::is_system_colour() const {
  uint32 value = 0;
  return keyword_colour(value) && value >= html::html::system_colour_base && value <= html::html::system_colour_last;
}

uint32 HTMLElemAttr::colour_value() const {
  uint32 value = 0;
  if (keyword_colour(value)) {
    // System colours are stored as a base plus an index; the subtraction leaves an index from 0 to
    // 24.
    if (value >= html::html::system_colour_base && value <= html::html::system_colour_last)
      return html::html::system_colour(value - html::html::system_colour_base);
    return value;
  }
  if (!is_hex_colour()) return 0xFFFFFFFFu;
  // Written red first, as HTML writes it; kept with red in the low byte like the keywords.
  const char* digits = m_value.c_str() + 1;
  const strsize n = m_value.get_length() - 1;
  uint32 rgb = 0;
  if (n == 3) {
    // Multiplying by 17 doubles a digit: "#f80" becomes 0xFF, 0x88, 0x00, so rgb is 0xFF8800 and
    // the method returns 0x0088FF.
    for (int i = 0; i < 3; ++i) rgb = rgb << 8 | static_cast<uint32>(str::hex_digit_value(digits[i]) * 17);
  } else {
    // The last six digits of a longer text; a shorter one fills from the right.
    for (strsize i = n > 6 ? n - 6 : 0; i < n; ++i) rgb = rgb << 4 | static_cast<uint32>(str::hex_digit_value(digits[i]));
  }
  // Swaps red and blue and keeps 24 bits, so no hexadecimal colour can equal the "no colour" value
  // 0xFFFFFFFF.
  return (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
}

string HTMLElemAttr::colour_hex_text() const {
  if (is_hex_colour()) return m_value.mid(1);
  const uint32 value = colour_value();
  if (value == 0xFFFFFFFFu) return string();
  // Lowest byte first, since that is where colour_value puts red.
  const byte rgb[3] = {static_cast<byte>(value & 0xFF), static_cast<byte>(value >> 8 & 0xFF),
                       static_cast<byte>(value >> 16 & 0xFF)};
  string text("#");
  text += str::hex_text(rgb, 3, false);
  return text;
}

// ---- the list -------------------------------------------------------------------------------

HTMLAttributes::HTMLAttributes(const HTMLAttributes& other) { *this = other; }

HTMLAttributes& HTMLAttributes::operator=(const HTMLAttributes& other) {
  if (this == &other) return *this;
  if (!other.m_attributes) {
    m_attributes.reset();
    return *this;
  }
  auto copy = std::make_unique<std::vector<std::unique_ptr<HTMLElemAttr>>>();
  // The list owns its attributes through unique pointers, so a copy needs new objects. It is
  // complete before the old list is dropped.
  for (const auto& a : *other.m_attributes) copy->push_back(std::make_unique<HTMLElemAttr>(*a));
  m_attributes = std::move(copy);
  return *this;
}

int HTMLAttributes::parse(const lite_html_reader& reader, const char* text, int length) {
  if (text == nullptr || length <= 0) return 0;
  const char* end = text + length;
  // Collected apart, so that the present list survives when no attribute is found.
  HTMLAttributes found;
  int offset = 0;
  while (offset < length) {
    HTMLElemAttr a;
    const int n = a.parse(reader, text + offset, end);
    if (n == 0) break;
    // The constructor used by add takes name and value alone; without this assignment the stored
    // copy would lose its application and look up colours elsewhere.
    found.add(a.m_name, a.m_value).m_app = a.m_app;
    offset += n;
  }
  if (found.count() == 0) return 0;
  m_attributes = std::move(found.m_attributes);
  return offset;
}

HTMLElemAttr& HTMLAttributes::add(const string& name, const string& value) {
  if (!m_attributes) m_attributes = std::make_unique<std::vector<std::unique_ptr<HTMLElemAttr>>>();
  // Attributes are allocated one by one, so the returned reference stays valid when the vector
  // grows. It ends when the list is replaced or cleared.
  m_attributes->push_back(std::make_unique<HTMLElemAttr>(name, value));
  return *m_attributes->back();
}

HTMLElemAttr HTMLAttributes::attribute_at(int index) const {
  // Also covers a list not yet made, for which count() is 0.
  if (index < 0 || index >= count()) return HTMLElemAttr();
  return *(*m_attributes)[static_cast<std::size_t>(index)];
}
