// Writing coloured lines: HTML with inline styles or class names, or text framed by region texts.
#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "hilite/line_region.h"
#include "hilite/region.h"
#include "text/string.h"

namespace hilite {

// Where the writers put their output: markup passes unchanged, text may be escaped.
class line_writer {
public:
  virtual ~line_writer() = default;
  virtual void write_markup(const char* text, strsize length) = 0;
  virtual void write_text(const char* text, strsize length) = 0;
  void write_markup(const string& text) { write_markup(text.c_str(), text.get_length()); }
};

// Collects into one string and escapes the line text for HTML.
class html_string_writer : public line_writer {
public:
  void write_markup(const char* text, strsize length) override { out.append(text, length); }
  void write_text(const char* text, strsize length) override;
  using line_writer::write_markup;

  string out;
};

using link_map = std::map<std::string, string>;


void write_styled_html_line(line_writer& out, const link_map& links, const string& line, const LineRegion* first);
void write_class_html_line(line_writer& out, const string& line, const LineRegion* first);
// The opening tag of a region's span, made once for each region: a page's lines share them.
class class_span_starts {
public:
  const string& of(const region* r);

private:
  std::unordered_map<const region*, string> starts;
};
void write_class_html_line(line_writer& out, const string& line, const LineRegion* first, class_span_starts& starts);
void write_text_line(line_writer& out, const string& line, const LineRegion* first);
void write_style_start(line_writer& out, const StyledRegion* define);
void write_style_end(line_writer& out, const StyledRegion* define);
void write_style_attributes(line_writer& out, const StyledRegion* define);
void write_link(line_writer& out, const link_map& links, const scheme* s, const string& token, bool opening);

}  // namespace hilite

namespace hilite {

class HRCParser;
class file_type;
class text_parser;

// A whole text coloured into one HTML page: a pre block of class-named spans and a small style
// sheet for the shared regions. The file type is chosen from the name and first line when none
// is given.
string write_html_document(HRCParser* hrc, text_parser* parser, const std::vector<string>& lines, const char* title,
                           file_type* type = nullptr);

}  // namespace hilite
