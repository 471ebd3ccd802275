// Colouring a whole text into an HTML page.
#include "hilite/hrc_parser.h"
#include "hilite/html_writer.h"
#include "hilite/text_parser.h"
#include "object_model/exception/exception.h"
#include "text/escape.h"

namespace hilite {

namespace {

const char* const style_sheet =
    "pre{font-family:monospace;background:#ffffff;color:#000000}\n"
    ".def-Comment{color:#707070;font-style:italic}\n"
    ".def-String{color:#a31515}\n"
    ".def-Number{color:#098658}\n"
    ".def-Keyword{color:#0000c0;font-weight:bold}\n"
    ".def-Type{color:#267f99}\n"
    ".def-Directive{color:#7a3e9d}\n"
    ".def-Escape{color:#ee0000}\n"
    ".def-Tag{color:#800000}\n"
    ".def-Attribute{color:#e50000}\n"
    ".def-Symbol{color:#505050}\n";

// The caller's lines as the parser's source, without a copy of the array.
class lines_view : public line_source {
public:
  explicit lines_view(const std::vector<string>& lines) : lines(lines) {}
  string get_line(int32 line_no) override {
    if (line_no < 0) throw index_out_of_bounds(nullptr);
    if (static_cast<std::size_t>(line_no) >= lines.size()) return string();
    return lines[static_cast<std::size_t>(line_no)];
  }

private:
  const std::vector<string>& lines;
};

// Writes each line as soon as its stretches are final, so the page never needs the stretches of
// the whole text at once. The parser moves forward through the lines; should a line come back,
// the page is written again from a store of every line.
class page_lines : public flat_line_regions {
public:
  page_lines(html_string_writer& out, const std::vector<string>& lines) : out(out), lines(lines) { keep_lines = false; }

  // Lines the parse did not reach are plain text.
  void write_rest() {
    while (next < lines.size()) write(next, nullptr);
  }
  bool came_back() const { return line_came_back; }

protected:
  void line_finished(int32 line_no, const LineRegion* first) override {
    const auto n = static_cast<std::size_t>(line_no);
    if (n >= lines.size()) return;
    if (n < next) {
      line_came_back = true;
      return;
    }
    while (next < n) write(next, nullptr);
    write(n, first);
  }

private:
  void write(std::size_t n, const LineRegion* first) {
    write_class_html_line(out, lines[n], first, starts);
    out.write_markup("\n", 1);
    next = n + 1;
  }

  html_string_writer& out;
  const std::vector<string>& lines;
  class_span_starts starts;
  std::size_t next = 0;
  bool line_came_back = false;
};

}  // namespace

string write_html_document(HRCParser* hrc, text_parser* parser, const std::vector<string>& lines, const char* title,
                           file_type* type) {
  if (type == nullptr && hrc != nullptr) {
    type = hrc->choose_file_type(title, lines.empty() ? "" : lines[0].c_str(), 0);
  }
  const string heading = markup_escape(title, markup_html_short);
  const string head = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + heading + "</title>\n<style>\n" +
                      style_sheet + "</style>\n</head>\n<body>\n<pre>";
  lines_view source(lines);
  parser->set_file_type(type);
  parser->set_line_source(&source);
  html_string_writer out;
  out.write_markup(head);
  bool written = false;
  {
    page_lines page(out, lines);
    parser->set_region_handler(&page);
    if (!lines.empty()) parser->parse(0, static_cast<int32>(lines.size()), 0);
    parser->set_region_handler(nullptr);
    if (!page.came_back()) {
      page.write_rest();
      written = true;
    }
  }
  if (!written) {
    out.out.clear();
    out.write_markup(head);
    flat_line_regions store;
    parser->set_region_handler(&store);
    parser->parse(0, static_cast<int32>(lines.size()), 0);
    parser->set_region_handler(nullptr);
    class_span_starts starts;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      write_class_html_line(out, lines[i], store.get_line_regions(static_cast<int32>(i)), starts);
      out.write_markup("\n", 1);
    }
  }
  parser->set_line_source(nullptr);
  out.write_markup(string("</pre>\n</body>\n</html>\n"));
  return out.out;
}

}  // namespace hilite
