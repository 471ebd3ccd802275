// Colouring a whole text into an HTML page.
#include "hilite/hrc_parser.h"
#include "hilite/html_writer.h"
#include "hilite/text_parser.h"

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

}  // namespace

string write_html_document(HRCParser* hrc, text_parser* parser, const std::vector<string>& lines, const char* title,
                           file_type* type) {
  if (type == nullptr && hrc != nullptr) {
    type = hrc->choose_file_type(title, lines.empty() ? "" : lines[0].c_str(), 0);
  }
  text_lines source;
  source.lines = lines;
  flat_line_regions store;
  parser->set_file_type(type);
  parser->set_line_source(&source);
  parser->set_region_handler(&store);
  if (!lines.empty()) parser->parse(0, static_cast<int32>(lines.size()), 0);
  parser->set_region_handler(nullptr);
  parser->set_line_source(nullptr);

  html_string_writer out;
  const string heading = title != nullptr ? escape_html(title, static_cast<strsize>(std::char_traits<char>::length(title))) : string();
  out.write_markup("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + heading + "</title>\n<style>\n" +
                   style_sheet + "</style>\n</head>\n<body>\n<pre>");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    write_class_html_line(out, lines[i], store.get_line_regions(static_cast<int32>(i)));
    out.write_markup(string("\n"));
  }
  out.write_markup(string("</pre>\n</body>\n</html>\n"));
  return out.out;
}

}  // namespace hilite
