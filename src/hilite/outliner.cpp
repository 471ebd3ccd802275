// Collecting outline items from the parser's events.
#include "hilite/outliner.h"

#include "hilite/base_editor.h"

namespace hilite {

// Builds the outline while the text is coloured: clear_line flags a fresh line, the first outlined
// region on it becomes an item, and scheme events move the level stored in that item.
// modified_line is the first line still to be collected, so recolouring earlier lines adds
// nothing. An edit drops the items from the changed line on and moves modified_line back to it.
Outliner::Outliner(base_editor* editor, const region* search_region) : editor(editor), search_region(search_region) {
  if (editor == nullptr) return;
  editor->add_region_handler(this);
  editor->add_editor_listener(this);
}

Outliner::~Outliner() {
  if (editor == nullptr) return;
  editor->remove_region_handler(this);
  editor->remove_editor_listener(this);
}

void Outliner::end_parsing(int32 last) {
  level = 0;
  if (modified_line < last) modified_line = last + 1;
}

void Outliner::add_region(int32 line_no, const string& line, int32 start, int32 end, const hilite::region* r) {
  if (line_no < modified_line || !is_outlined(r)) return;
  const auto length = static_cast<int32>(line.get_length());
  if (end < 0 || end > length) end = length;
  if (start < 0) start = 0;
  const string token = start < end ? string(line.c_str() + start, end - start) : string();
  if (line_is_empty) {
    auto item = std::make_unique<OutlineItem>();
    item->line_no = line_no;
    item->position = start;
    item->level = level;
    item->token = token;
    item->region = r;
    items.push_back(std::move(item));
  } else if (!token.is_empty() && !items.empty() && !items.back()->token.is_empty() && items.back()->line_no == line_no) {
    items.back()->token += token;
  }
  line_is_empty = false;
}

void Outliner::on_modified(int32 first_changed_line) {
  while (!items.empty() && items.back()->line_no >= first_changed_line) items.pop_back();
  modified_line = first_changed_line;
}

// For {0, 2, 5} and v = 3 this pops 5, pushes 3 and answers 2; a stack that starts strictly
// ascending stays so.
int32 level_stack_index(std::vector<int32>& stack, int32 v) {
  while (!stack.empty() && stack.back() > v) stack.pop_back();
  if (!stack.empty() && stack.back() == v) return static_cast<int32>(stack.size()) - 1;
  stack.push_back(v);
  return static_cast<int32>(stack.size()) - 1;
}

}  // namespace hilite
