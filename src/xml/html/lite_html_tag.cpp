// Recognising one start or end tag with its attributes.
#include "xml/html/lite_html_tag.h"

#include "xml/html/lite_html_reader.h"

namespace {

// Recognises one start or end tag at a given offset and returns the characters consumed, or 0 when
// there is no complete tag. The name is read first, then HTMLAttributes::parse takes what follows,
// and a closing ">" must come after that. The tag's members and the two flags are written once the
// tag is accepted, so a failed attempt leaves the former tag intact for the reader, which reuses
// one object.
bool tag_is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool tag_is_name_char(char c) {
  return tag_is_letter(c) || (c >= '0' && c <= '9') || c == '-' || c == ':' || c == '_' || c == '.';
}

}  // namespace

lite_html_tag::lite_html_tag(const lite_html_tag& other)
    : m_attributes(other.m_attributes ? std::make_unique<HTMLAttributes>(*other.m_attributes) : nullptr),
      m_name(other.m_name) {}

lite_html_tag& lite_html_tag::operator=(const lite_html_tag& other) {
  if (this == &other) return *this;
  m_attributes = other.m_attributes ? std::make_unique<HTMLAttributes>(*other.m_attributes) : nullptr;
  m_name = other.m_name;
  return *this;
}

int lite_html_tag::parse(lite_html_reader& reader, const char* text, const char* end, int start, bool& opening,
                         bool& closing) {
  const char* p = text + start;
  while (p < end && lite_html_reader::is_white_space(*p)) ++p;
  if (p >= end || *p != '<') return 0;
  const char* lt = p;
  if (p + 1 < end && p[1] == '>') {
    m_name = string();
    m_attributes.reset();
    // With neither flag set the reader reports no tag for "<>"; the count covers the "<" alone, so
    // the ">" begins the next text.
    opening = closing = false;
    return static_cast<int>(lt + 1 - (text + start));
  }
  if (p + 1 >= end) return 0;
  bool is_closing;
  if (tag_is_letter(p[1])) {
    is_closing = false;
    p += 1;
  } else if (p[1] == '/') {
    is_closing = true;
    p += 2;
  } else {
    return 0;
  }
  const char* name_start = p;
  while (p < end && tag_is_name_char(*p)) ++p;
  if (p == name_start) return 0;
  const char* name_end = p;
  if (p < end && !(lite_html_reader::is_white_space(*p) || *p == '>' || (!is_closing && *p == '/'))) return 0;

  std::unique_ptr<HTMLAttributes> attributes;
  bool empty_element = false;
  if (is_closing) {
    if (p >= end || *p != '>') return 0;
  } else {
    while (p < end && lite_html_reader::is_white_space(*p)) ++p;
    if (p < end && *p != '>') {
      auto parsed = std::make_unique<HTMLAttributes>();
      const int n = parsed->parse(reader, p, static_cast<int>(end - p));
      if (n > 0) {
        p += n;
        while (p < end && lite_html_reader::is_white_space(*p)) ++p;
        // An unclosed quoted value has run to the end; returning 0 discards the attributes.
        if (p >= end) return 0;
        attributes = std::move(parsed);
      } else {
        // Unreadable attributes: the tag ends at the next ">" (an empty-element tag when "/"
        // stands before it). Looking no further keeps the text after this tag its own.
        const char* gt = reader.find(p, end, ">", lite_html_reader::search_close);
        if (gt == nullptr) return 0;
        // "<img/>" comes here too, since "/" begins no attribute: p stops at the slash, and the
        // test below marks the element as empty.
        p = gt > p && gt[-1] == '/' ? gt - 1 : gt;
      }
    }
    if (p < end && *p == '/') {
      empty_element = true;
      ++p;
    }
  }
  if (p >= end || *p != '>') return 0;

  string name(name_start, static_cast<strsize>(name_end - name_start));
  m_name = name.trimmed();
  m_attributes = std::move(attributes);
  opening = !is_closing;
  closing = is_closing || empty_element;
  // Whether written "<br>", "</br>" or "<br/>", it gives both a start and an end.
  if (m_name.compare_ci("br") == 0) opening = closing = true;
  return static_cast<int>(p + 1 - (text + start));
}
