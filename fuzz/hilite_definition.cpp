// Fuzz target: the syntax-definition reader over any bytes, then a line coloured with every type
// it declared.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "hilite/hrc_parser.h"
#include "hilite/line_region.h"
#include "hilite/text_parser.h"
#include "object_model/exception/exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const string text(reinterpret_cast<const char*>(data), static_cast<strsize>(size));
  hilite::HRCParserImpl parser;
  hilite::DefaultErrorHandler errors;
  parser.set_error_handler(&errors);
  try {
    parser.load_source("fuzz/input.hrc", text.c_str());
  } catch (const ::exception::base&) {
    return 0;
  }
  hilite::text_lines lines;
  lines.lines.emplace_back("int x = 1; /* a \"b\" */ <tag a='1'> {[(x)]} // end");
  lines.lines.emplace_back("second line \xc3\xa9 \t end");
  for (int32 i = 0; i < 16; ++i) {
    hilite::file_type* type = parser.enumerate_file_types(i);
    if (type == nullptr) break;
    hilite::text_parser_impl colouring;
    hilite::flat_line_regions store;
    colouring.set_file_type(type);
    colouring.set_line_source(&lines);
    colouring.set_region_handler(&store);
    colouring.parse(0, 2, 2);
    colouring.parse(1, 1, 1);
  }
  (void)parser.choose_file_type("a.cpp", "#!", 0);
  (void)parser.get_region_by_number(0);
  return 0;
}
