// One HTML start or end tag as the tag reader reads it: its name and its attributes.
#pragma once

#include <memory>

#include "text/string.h"
#include "xml/html/html_attributes.h"

class lite_html_reader;

class lite_html_tag {
public:
  lite_html_tag() = default;
  lite_html_tag(const lite_html_tag& other);
  lite_html_tag& operator=(const lite_html_tag& other);
  virtual ~lite_html_tag() = default;

  // A tag at start (after white space) in [text, end): the characters consumed up to and
  // including its ">", 0 when no tag starts there. opening and closing tell which kind it is
  // (both for an empty-element tag and for "br").
  int parse(lite_html_reader& reader, const char* text, const char* end, int start, bool& opening, bool& closing);

  const string& name() const { return m_name; }
  // Null for a tag without attributes.
  const HTMLAttributes* attributes() const { return m_attributes.get(); }

private:
  std::unique_ptr<HTMLAttributes> m_attributes;
  string m_name;
};
