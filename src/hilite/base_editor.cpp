// Lazy parsing for an editor and the search for pair partners.
#include "hilite/base_editor.h"

#include <algorithm>

#include "hilite/colouring_engine.h"
#include "hilite/exception.h"
#include "quelm/application.h"
#include "quelm/hilite_parser.h"

namespace hilite {

namespace {

constexpr const char* bad_parameters = "Bad base_editor constructor parameters";

}  // namespace

// Each step yields null when the one before it did, and the cast also gives null for a parser of
// another kind, so the single test before attach covers a missing application, system, factory or
// engine. engine_holder keeps the engine alive for as long as the editor.
base_editor::base_editor(quelm::application* app, line_source* line_source) : ::object(app) {
  quelm::system* system = app != nullptr ? app->get_system() : nullptr;
  ParserFactory* factory = system != nullptr ? system->get_parser_factory() : nullptr;
  if (factory != nullptr) engine_holder = factory->get_parser(colouring_engine::language);
  auto* engine = dynamic_cast<colouring_engine*>(engine_holder.get());
  if (engine == nullptr || line_source == nullptr) throw exception(app, bad_parameters);
  attach(engine, line_source);
}

// The engine is not put into engine_holder, so the caller keeps ownership and must let it outlive
// the editor. The null test in the base initialiser is needed because that runs before the check
// in the body.
base_editor::base_editor(colouring_engine* engine, line_source* line_source)
    : ::object(engine != nullptr ? engine->get_app() : nullptr) {
  if (engine == nullptr || line_source == nullptr) throw exception(get_app(), bad_parameters);
  attach(engine, line_source);
}

// Both pointers must be non-null; the constructors check them first. The editor registers itself
// as the parser's region handler, so parse results come back through add_region, enter_scheme and
// the other overrides.
void base_editor::attach(colouring_engine* engine, line_source* line_source) {
  parser_factory = engine;
  source = line_source;
  hrc_parser = engine->get_hrc_parser();
  text_parser_owned.reset(engine->create_text_parser());
  text_parser_owned->set_region_handler(this);
  text_parser_owned->set_line_source(source);
  def_text = hrc_parser->get_region_by_name("def:Text");
  def_syntax = hrc_parser->get_region_by_name("def:Syntax");
  def_special = hrc_parser->get_region_by_name("def:Special");
  def_pair_start = hrc_parser->get_region_by_name("def:PairStart");
  def_pair_end = hrc_parser->get_region_by_name("def:PairEnd");
  // Comes last because the new store is given def_special, which has to be looked up by then.
  remake_line_regions(true);
}

base_editor::~base_editor() {
  if (text_parser_owned) {
    // The parser holds a plain pointer to this editor, so it is stopped and detached before the
    // members its events would reach are destroyed.
    text_parser_owned->break_parse();
    text_parser_owned->set_region_handler(nullptr);
  }
  if (region_mapper_owned) std::unique_ptr<RegionMapper> gone(region_mapper);
}

// With new_object the store is replaced by an empty one of the current compact setting; without it
// the store stays and only gets the mapper. Either way invalid_line returns to 0, so the next
// validate parses again from the top. The three styles are fetched again because they come from
// the mapper, which may have changed.
void base_editor::remake_line_regions(bool new_object) {
  if (new_object || !line_regions) {
    if (compact_regions) {
      line_regions = std::make_unique<LineRegionsCompactSupport>();
    } else {
      line_regions = std::make_unique<LineRegionsSupport>();
    }
    line_regions->resize(stored_size);
    line_regions->clear();
  }
  line_regions->set_region_mapper(region_mapper);
  line_regions->set_special_region(def_special);
  invalid_line = 0;
  rd_def_text = region_mapper != nullptr ? region_mapper->get_region_define("def:Text") : nullptr;
  rd_def_horz_cross = region_mapper != nullptr ? region_mapper->get_region_define("def:HorzCross") : nullptr;
  rd_def_vert_cross = region_mapper != nullptr ? region_mapper->get_region_define("def:VertCross") : nullptr;
}

void base_editor::set_region_mapper(const char* hrd_class, const char* hrd_name) {
  // Made first: a scheme that cannot be found leaves the present mapper in use.
  RegionMapper* made = parser_factory->create_styled_mapper(hrd_class, hrd_name);
  if (region_mapper_owned) std::unique_ptr<RegionMapper> gone(region_mapper);
  region_mapper = made;
  region_mapper_owned = true;
  remake_line_regions(false);
}

// Passing the mapper already in use leaves its ownership as it was, so an owned one is still
// deleted later. A different mapper stays the caller's, and a previously owned one is deleted
// here.
void base_editor::set_region_mapper(RegionMapper* mapper) {
  if (mapper != region_mapper) {
    if (region_mapper_owned) std::unique_ptr<RegionMapper> gone(region_mapper);
    region_mapper_owned = false;
  }
  region_mapper = mapper;
  remake_line_regions(false);
}

void base_editor::set_regions_compact(bool compact) {
  if (line_regions && compact == compact_regions) return;
  compact_regions = compact;
  remake_line_regions(true);
}

file_type* base_editor::choose_file_type(const string& file_name) {
  file_type* chosen = nullptr;
  if (source == nullptr) {
    chosen = hrc_parser->choose_file_type(file_name.c_str(), nullptr, 0);
  } else {
    string first_lines;
    strsize total = 0;
    // At most four lines are sampled, ending at the first empty one or once more than 500
    // characters are gathered, line breaks not counted. With lines of 300, 250 and 10 characters
    // the total is 550 after the second, so the third is left out.
    for (int32 i = 0; i < 4 && total <= 500; ++i) {
      const string line = source->get_line(i);
      if (line.is_empty()) break;
      total += line.get_length();
      first_lines += line;
      first_lines += "\n";
    }
    chosen = hrc_parser->choose_file_type(file_name.c_str(), first_lines.c_str(), 0);
  }
  set_file_type(chosen);
  return chosen;
}

file_type* base_editor::set_file_type(const char* name) {
  file_type* type = hrc_parser->get_file_type(name);
  set_file_type(type);
  return type;
}

void base_editor::set_file_type(file_type* type) {
  current_file_type = type;
  text_parser_owned->set_file_type(type);
  invalid_line = 0;
}

// Only records the window; the store is resized and the lines parsed by the next validate.
void base_editor::set_visible_range(int32 start, int32 size) {
  visible_start = start;
  visible_size = size;
}

// The mark can only move up here, and listeners are not told, unlike in notify_modified_from.
void base_editor::invalidate_from(int32 line_no) { invalid_line = std::min(invalid_line, line_no); }

// A change at or below the first invalid line is ignored, since that line already counts as
// unparsed. Otherwise listeners are called, the last added first, after the mark has moved.
void base_editor::notify_modified_from(int32 line_no) {
  if (line_no >= invalid_line) return;
  invalid_line = line_no;
  for (auto it = editor_listeners.rbegin(); it != editor_listeners.rend(); ++it) (*it)->on_modified(line_no);
}

// Makes the stored regions current around line n. invalid_line is the first line without a
// recorded parse, and only mode 2 advances it. move_store false parses without shifting the store
// to a new first line.
void base_editor::validate(int32 n, bool move_store) {
  // The last line is line_count - 1: a request for line_count itself is past the text too.
  if (n == -1 || n >= line_count) n = line_count - 1;
  const int32 stored_first = line_regions->get_first_line();
  bool store_changed = false;
  // The store spans two windows. Resizing empties it, so store_changed rules out the short path
  // below, which would trust lines that are gone.
  if (stored_size != 2 * visible_size) {
    stored_size = 2 * visible_size;
    line_regions->resize(stored_size);
    line_regions->clear();
    store_changed = true;
  }
  if (n < visible_start || n > visible_start + visible_size) visible_start = n;
  // Taken after the window may have moved, so the parse covers the lines now visible.
  const int32 visible_end = visible_start + visible_size;
  int32 from = 0;
  int32 to = 0;
  int32 mode = 1;
  if (!store_changed && visible_start >= stored_first && visible_end <= stored_first + stored_size) {
    if (invalid_line >= visible_end) return;
    from = invalid_line;
    to = visible_end;
    mode = 2;
  } else {
    // An empty window has no blocks to align to.
    const int32 aligned = visible_size > 0 ? visible_start / visible_size * visible_size : visible_start;
    // Starting at a multiple of the window size keeps the window inside the two stored blocks:
    // start 47 with size 20 gives 40, and the store's 40 to 79 covers 47 to 66.
    from = aligned;
    to = aligned + stored_size;
    if (move_store) line_regions->set_first_line(aligned);
    if (!store_changed && stored_first - aligned == visible_size) to = to + 1 - visible_size;
    // From the first invalid line itself the parse records the cache too, so it is not redone.
    if (invalid_line <= from) {
      from = invalid_line;
      mode = 2;
    }
  }
  to = std::min(to, line_count);
  if (to <= from) return;
  const int32 last = text_parser_owned->parse(from, to - from, mode);
  if (mode == 2) invalid_line = last + 1;
}

LineRegion* base_editor::get_line_regions(int32 line_no) {
  if (out_of_reach(line_no)) return nullptr;
  validate(line_no, true);
  return line_regions->get_line_regions(line_no);
}

void base_editor::idle_job(int32 time) {
  const int32 t = std::clamp(time, 0, 100);
  if (invalid_line < line_count) validate(invalid_line + 100 + 4 * t, false);
}

// A region counts when position lies between its start and end, both included. If several pair
// regions match, the last in the line's list wins. The caller owns the result and hands it back
// through release_pair_match.
PairMatch* base_editor::get_pair_match(int32 line_no, int32 position) {
  if (def_pair_start == nullptr && def_pair_end == nullptr) return nullptr;
  LineRegion* candidate = nullptr;
  for (LineRegion* r = get_line_regions(line_no); r != nullptr; r = r->next) {
    if (r->region == nullptr || r->start > position || r->end < position) continue;
    if (r->region->descends_from(def_pair_start) || r->region->descends_from(def_pair_end)) candidate = r;
  }
  if (candidate == nullptr) return nullptr;
  auto match = std::make_unique<PairMatch>(candidate, line_no, candidate->region->descends_from(def_pair_start));
  match->set_start_region(candidate);
  return match.release();
}

PairMatch* base_editor::search_global_pair(int32 line_no, int32 position) { return search_pair(line_no, position, true); }

PairMatch* base_editor::search_local_pair(int32 line_no, int32 position) { return search_pair(line_no, position, false); }

// Walks region by region, forward while pending_pairs is above zero and backward otherwise. A pair
// start adds one and a pair end takes one away, so nested pairs cancel out: from a count of 1 at
// the first of "(())", the next regions give 2, 1 and 0. Without a partner in range the match is
// still returned, but with no end region set; null means no pair at the position.
PairMatch* base_editor::search_pair(int32 line_no, int32 position, bool whole_text) {
  std::unique_ptr<PairMatch> match(get_pair_match(line_no, position));
  if (!match) return nullptr;
  // Both bounds are inclusive. The local search reads the window after get_pair_match, which may
  // have moved it to line_no.
  const int32 last_line = whole_text ? line_count - 1 : std::min(line_count, visible_start + visible_size) - 1;
  const int32 first_line = whole_text ? 0 : visible_start;
  int32 i = line_no;
  LineRegion* current = match->found_region;
  // The start of the current line's list: a backward step past it goes to the line above.
  LineRegion* line_first = line_regions->get_line_regions(i);
  while (true) {
    if (match->pending_pairs > 0) {
      current = current->next;
      while (current == nullptr) {
        if (++i > last_line) return match.release();
        if (out_of_reach(i)) continue;
        current = line_first = get_line_regions(i);
      }
    } else {
      // The list's first region links back to its last, so the start is recognised by comparing
      // with line_first, not by a null prev.
      if (current == line_first) {
        current = nullptr;
        // A line without stored regions is passed over, as the forward search does.
        while (current == nullptr) {
          if (--i < first_line) return match.release();
          if (out_of_reach(i)) continue;
          line_first = get_line_regions(i);
          current = line_first != nullptr ? line_first->prev : nullptr;
        }
      } else {
        current = current->prev;
      }
    }
    if (current->region != nullptr) {
      if (current->region->descends_from(def_pair_start)) ++match->pending_pairs;
      if (current->region->descends_from(def_pair_end)) --match->pending_pairs;
    }
    if (match->pending_pairs == 0) {
      match->end_line_no = i;
      match->set_end_region(current);
      return match.release();
    }
  }
}

void base_editor::add_region_handler(RegionHandler* handler) { region_handlers.push_back(handler); }

// Removes every entry for this handler, even if it was added twice; an unknown one changes
// nothing. Handlers are never deleted here.
void base_editor::remove_region_handler(RegionHandler* handler) { std::erase(region_handlers, handler); }

void base_editor::add_editor_listener(EditorListener* listener) { editor_listeners.push_back(listener); }

void base_editor::remove_editor_listener(EditorListener* listener) { std::erase(editor_listeners, listener); }

// As in the other event methods below, the editor's own store takes the event first, then the
// handlers in the order they were added.
void base_editor::start_parsing(int32 line_no) {
  line_regions->start_parsing(line_no);
  for (RegionHandler* h : region_handlers) h->start_parsing(line_no);
}

void base_editor::end_parsing(int32 line_no) {
  line_regions->end_parsing(line_no);
  for (RegionHandler* h : region_handlers) h->end_parsing(line_no);
}

void base_editor::clear_line(int32 line_no, const string& line) {
  line_regions->clear_line(line_no, line);
  for (RegionHandler* h : region_handlers) h->clear_line(line_no, line);
}

void base_editor::add_region(int32 line_no, const string& line, int32 start, int32 end, const region* r) {
  line_regions->add_region(line_no, line, start, end, r);
  for (RegionHandler* h : region_handlers) h->add_region(line_no, line, start, end, r);
}

void base_editor::enter_scheme(int32 line_no, const string& line, int32 start, int32 end, const region* r,
                               const scheme* s) {
  line_regions->enter_scheme(line_no, line, start, end, r, s);
  for (RegionHandler* h : region_handlers) h->enter_scheme(line_no, line, start, end, r, s);
}

// Handlers are called in the same order as for enter_scheme, not in reverse.
void base_editor::leave_scheme(int32 line_no, const string& line, int32 start, int32 end, const region* r,
                               const scheme* s) {
  line_regions->leave_scheme(line_no, line, start, end, r, s);
  for (RegionHandler* h : region_handlers) h->leave_scheme(line_no, line, start, end, r, s);
}

}  // namespace hilite
