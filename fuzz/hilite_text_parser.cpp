// Fuzz target: the text parser over any text, coloured with each of our own definitions (the first
// byte chooses), first from the start and recording the block cache, then resumed in the middle
// from it; the stretches of every line are the same without the walk's start filters; then the
// editor front end over the same text, scrolled, edited and searched for pairs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hilite/base_editor.h"
#include "hilite/colouring_engine.h"
#include "hilite/html_writer.h"
#include "hilite/line_region.h"

namespace {

hilite::colouring_engine& engine() {
  static hilite::colouring_engine* const made = [] {
    std::string source = __FILE__;
    source.resize(source.find_last_of('/') + 1);
    return new hilite::colouring_engine(nullptr, (source + "../assets/hilite/catalog.xml").c_str());
  }();
  return *made;
}

void delete_pair(hilite::base_editor& editor, hilite::PairMatch* match) { editor.release_pair_match(match); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  hilite::HRCParser* hrc = engine().get_hrc_parser();
  hilite::text_lines lines;
  std::string current;
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == '\n') {
      lines.lines.emplace_back(current.c_str(), static_cast<strsize>(current.size()));
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  lines.lines.emplace_back(current.c_str(), static_cast<strsize>(current.size()));
  const auto count = static_cast<int32>(lines.lines.size());
  hilite::file_type* type = hrc->enumerate_file_types(data[0] % 8);
  if (type == nullptr) type = hrc->enumerate_file_types(0);
  std::unique_ptr<hilite::text_parser> parser(engine().create_text_parser());
  hilite::flat_line_regions store;
  parser->set_file_type(type);
  parser->set_line_source(&lines);
  parser->set_region_handler(&store);
  parser->parse(0, count, 2);
  parser->parse(count / 2, count - count / 2, 1);
  parser->parse(count / 3, 2, 2);
  for (int32 i = 0; i < count; ++i) {
    hilite::html_string_writer out;
    hilite::write_class_html_line(out, lines.lines[static_cast<size_t>(i)], store.get_line_regions(i));
  }
  {
    auto* definitions = dynamic_cast<hilite::HRCParserImpl*>(hrc);
    std::unique_ptr<hilite::text_parser> plain(engine().create_text_parser());
    hilite::flat_line_regions every;
    definitions->set_start_filters(false);
    plain->set_file_type(type);
    plain->set_line_source(&lines);
    plain->set_region_handler(&every);
    plain->parse(0, count, 2);
    plain->parse(count / 2, count - count / 2, 1);
    plain->parse(count / 3, 2, 2);
    definitions->set_start_filters(true);
    for (int32 i = 0; i < count; ++i) {
      const hilite::LineRegion* a = store.get_line_regions(i);
      const hilite::LineRegion* b = every.get_line_regions(i);
      for (; a != nullptr && b != nullptr; a = a->next, b = b->next) {
        if (a->start != b->start || a->end != b->end || a->region != b->region) std::abort();
      }
      if (a != b) std::abort();
    }
  }

  hilite::base_editor editor(&engine(), &lines);
  editor.set_regions_compact((data[0] & 8) != 0);
  editor.set_file_type(type);
  editor.set_line_count(count);
  const int32 visible = 1 + data[0] / 16;
  editor.set_visible_range(count / 4, visible);
  int global_searches = 3;
  for (int32 i = 0; i < count; i += 1 + count / 8) {
    // Positions first: a search may move the window and drop the stretches of this line.
    std::vector<std::pair<int32, int32>> positions;
    for (const hilite::LineRegion* r = editor.get_line_regions(i); r != nullptr && positions.size() < 4; r = r->next) {
      if (r->region != nullptr) positions.emplace_back(r->start, r->end);
    }
    for (const auto& [start, end] : positions) {
      delete_pair(editor, editor.search_local_pair(i, start));
      // A global search may walk the whole text, re-parsing it window by window: a few suffice.
      if (global_searches-- > 0) delete_pair(editor, editor.search_global_pair(i, end));
    }
  }
  editor.notify_modified_from(count / 2);
  editor.idle_job(data[0]);
  (void)editor.get_line_regions(count - 1);
  return 0;
}
