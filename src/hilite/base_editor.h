// The colouring engine behind a text editor: chooses the file type, parses lazily so the visible
// lines are always coloured, keeps the coloured window of lines, forwards every parse event to
// further handlers, tells listeners about changes and finds the partners of bracket-like pairs.
#pragma once

#include <memory>
#include <vector>

#include "containers/smart_pointer.h"
#include "hilite/line_region.h"
#include "hilite/line_source.h"
#include "hilite/outliner.h"
#include "hilite/pair_match.h"
#include "object_model/object.h"

namespace hilite {

class colouring_engine;
class HRCParser;
class file_type;
class text_parser;
class Parser;

class base_editor : public RegionHandler, virtual public ::object {
public:
  // The engine the application's system hands out for "hrc"; hilite::exception "Bad base_editor
  // constructor parameters" without one or without a line source.
  base_editor(quelm::application* app, line_source* source);
  // An engine the host made itself (not owned).
  base_editor(colouring_engine* engine, line_source* source);
  ~base_editor() override;
  base_editor(const base_editor&) = delete;
  base_editor& operator=(const base_editor&) = delete;

  void set_region_mapper(const char* hrd_class, const char* hrd_name);
  void set_region_mapper(RegionMapper* mapper);
  void set_regions_compact(bool compact);
  file_type* choose_file_type(const string& file_name);
  file_type* set_file_type(const char* name);
  void set_file_type(file_type* type);
  file_type* get_file_type() const { return current_file_type; }
  void set_back_parse(int32 lines) { back_parse = lines; }
  void set_line_count(int32 count) { line_count = count; }
  void set_visible_range(int32 start, int32 size);
  void invalidate_from(int32 line_no);
  void notify_modified_from(int32 line_no);
  LineRegion* get_line_regions(int32 line_no);
  void idle_job(int32 time);
  PairMatch* get_pair_match(int32 line_no, int32 position);
  PairMatch* search_global_pair(int32 line_no, int32 position);
  PairMatch* search_local_pair(int32 line_no, int32 position);
  void release_pair_match(PairMatch* match) { std::unique_ptr<PairMatch> gone(match); }
  void add_region_handler(RegionHandler* handler);
  void remove_region_handler(RegionHandler* handler);
  void add_editor_listener(EditorListener* listener);
  void remove_editor_listener(EditorListener* listener);

  // The styles an editor paints plain text and its cursor cross with; null without a mapper.
  const RegionDefine* get_text_style() const { return rd_def_text; }
  const RegionDefine* get_horz_cross_style() const { return rd_def_horz_cross; }
  const RegionDefine* get_vert_cross_style() const { return rd_def_vert_cross; }
  int32 get_invalid_line() const { return invalid_line; }
  int32 get_visible_start() const { return visible_start; }
  int32 get_stored_size() const { return stored_size; }
  LineRegionsSupport* get_line_regions_support() const { return line_regions.get(); }
  const region* get_pair_start_region() const { return def_pair_start; }
  const region* get_pair_end_region() const { return def_pair_end; }

  void start_parsing(int32 line_no) override;
  void end_parsing(int32 line_no) override;
  void clear_line(int32 line_no, const string& line) override;
  void add_region(int32 line_no, const string& line, int32 start, int32 end, const region* r) override;
  void enter_scheme(int32 line_no, const string& line, int32 start, int32 end, const region* r,
                    const scheme* s) override;
  void leave_scheme(int32 line_no, const string& line, int32 start, int32 end, const region* r,
                    const scheme* s) override;

private:
  void attach(colouring_engine* engine, line_source* source);
  void remake_line_regions(bool new_object);
  void validate(int32 line_no, bool move_store);
  PairMatch* search_pair(int32 line_no, int32 position, bool whole_text);
  bool out_of_reach(int32 line_no) const { return back_parse > 0 && line_no - invalid_line > back_parse; }

  const region* def_text = nullptr;
  const region* def_syntax = nullptr;
  const region* def_special = nullptr;
  const region* def_pair_start = nullptr;
  const region* def_pair_end = nullptr;
  const RegionDefine* rd_def_text = nullptr;
  const RegionDefine* rd_def_horz_cross = nullptr;
  const RegionDefine* rd_def_vert_cross = nullptr;
  HRCParser* hrc_parser = nullptr;
  std::unique_ptr<text_parser> text_parser_owned;
  // Holds the engine when the system made it for this editor.
  smart_pointer<Parser> engine_holder;
  colouring_engine* parser_factory = nullptr;
  line_source* source = nullptr;
  RegionMapper* region_mapper = nullptr;
  std::unique_ptr<LineRegionsSupport> line_regions;
  file_type* current_file_type = nullptr;
  std::vector<RegionHandler*> region_handlers;
  std::vector<EditorListener*> editor_listeners;
  int32 back_parse = -1;
  int32 visible_start = 0;
  int32 visible_size = 20;
  int32 line_count = 0;
  int32 stored_size = 60;
  int32 invalid_line = 0;
  bool region_mapper_owned = false;
  bool compact_regions = false;
};

}  // namespace hilite
