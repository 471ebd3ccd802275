// Fuzz target: the syntax-definition reader over any bytes, then a line coloured with every type
// it declared, with the walk's start filters and without them: the events must be the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <tuple>
#include <vector>

#include "hilite/hrc_parser.h"
#include "hilite/line_region.h"
#include "hilite/text_parser.h"
#include "object_model/exception/exception.h"

namespace {

// Every event of a parse, in order.
class event_record : public hilite::RegionHandler {
public:
  using event = std::tuple<int, int32, int32, int32, const void*, const void*>;
  void start_parsing(int32 n) override { events.emplace_back(0, n, 0, 0, nullptr, nullptr); }
  void end_parsing(int32 n) override { events.emplace_back(1, n, 0, 0, nullptr, nullptr); }
  void clear_line(int32 n, const string&) override { events.emplace_back(2, n, 0, 0, nullptr, nullptr); }
  void add_region(int32 n, const string&, int32 s, int32 e, const hilite::region* r) override {
    events.emplace_back(3, n, s, e, r, nullptr);
  }
  void enter_scheme(int32 n, const string&, int32 s, int32 e, const hilite::region* r, const hilite::scheme* sc) override {
    events.emplace_back(4, n, s, e, r, sc);
  }
  void leave_scheme(int32 n, const string&, int32 s, int32 e, const hilite::region* r, const hilite::scheme* sc) override {
    events.emplace_back(5, n, s, e, r, sc);
  }
  std::vector<event> events;
};

// The events, or none when a line ran out of steps: the walk without filters tries more
// expressions, so it may run out at another place.
std::vector<event_record::event> events_of(hilite::HRCParserImpl& parser, hilite::file_type* type, hilite::text_lines& lines,
                                           bool filters, bool* cut) {
  parser.set_start_filters(filters);
  hilite::text_parser_impl colouring;
  event_record record;
  colouring.set_file_type(type);
  colouring.set_line_source(&lines);
  colouring.set_region_handler(&record);
  colouring.parse(0, 2, 2);
  *cut = *cut || colouring.get_cut_lines() > 0;
  colouring.parse(1, 1, 1);
  *cut = *cut || colouring.get_cut_lines() > 0;
  return record.events;
}

}  // namespace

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
    bool cut = false;
    const auto filtered = events_of(parser, type, lines, true, &cut);
    const auto every = events_of(parser, type, lines, false, &cut);
    if (!cut && filtered != every) std::abort();
    parser.set_start_filters(true);
  }
  (void)parser.choose_file_type("a.cpp", "#!", 0);
  (void)parser.get_region_by_number(0);
  return 0;
}
