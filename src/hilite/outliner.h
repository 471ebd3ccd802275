// The outline of a text: one item per line on which a chosen region occurs, collected while the
// text is coloured.
#pragma once

#include <memory>
#include <vector>

#include "hilite/line_source.h"

namespace hilite {

class EditorListener {
public:
  virtual ~EditorListener() = default;
  virtual void on_modified(int32 first_changed_line) = 0;
};

struct OutlineItem {
  int32 line_no = 0;
  int32 position = 0;
  int32 level = 0;
  string token;
  const hilite::region* region = nullptr;
};

class base_editor;

class Outliner : public RegionHandler, public EditorListener {
public:
  // Joins the editor's region handlers and listeners (a null editor: events are fed by hand).
  Outliner(base_editor* editor, const region* search_region);
  explicit Outliner(const region* search_region) : Outliner(nullptr, search_region) {}
  ~Outliner() override;
  Outliner(const Outliner&) = delete;
  Outliner& operator=(const Outliner&) = delete;

  void start_parsing(int32) override { level = 0; }
  void end_parsing(int32 last) override;
  void clear_line(int32, const string&) override { line_is_empty = true; }
  void add_region(int32 line_no, const string& line, int32 start, int32 end, const hilite::region* r) override;
  void enter_scheme(int32, const string&, int32, int32, const hilite::region*, const scheme*) override { ++level; }
  void leave_scheme(int32, const string&, int32, int32, const hilite::region*, const scheme*) override { --level; }
  void on_modified(int32 first_changed_line) override;

  int32 item_count() const { return static_cast<int32>(items.size()); }
  const OutlineItem* get_item(int32 index) const { return items[static_cast<std::size_t>(index)].get(); }
  bool is_outlined(const hilite::region* r) const { return r != nullptr && r->descends_from(search_region); }

private:
  base_editor* editor;
  const hilite::region* search_region;
  std::vector<std::unique_ptr<OutlineItem>> items;
  bool line_is_empty = true;
  int32 level = 0;
  int32 modified_line = -1;
};

// Pops every entry above v; answers the index of v, pushed when it is not on top.
int32 level_stack_index(std::vector<int32>& stack, int32 v);

}  // namespace hilite
