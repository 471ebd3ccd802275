// The text parser: colours lines through the scheme nodes of a file type and keeps a cache of
// the blocks that span lines, so a later parse can resume in the middle of a text.
#pragma once

#include <vector>

#include "hilite/file_type.h"
#include "hilite/line_source.h"
#include "hilite/scheme.h"
#include "text/regex/cregexp.h"

namespace hilite {

class text_parser {
public:
  virtual void set_file_type(file_type* type) = 0;
  virtual void set_line_source(line_source* source) = 0;
  virtual void set_region_handler(RegionHandler* handler) = 0;
  // Mode 0 starts from the base scheme; 1 resumes from the cache; 2 resumes and records anew.
  virtual int32 parse(int32 from, int32 num, int32 mode) = 0;
  virtual void break_parse() = 0;
  virtual void clear_cache() = 0;
  virtual ~text_parser() = default;
};

// One block that spans lines; the root stands for the whole text.
struct parse_cache {
  int32 start_line = 0;
  int32 end_line = 0x7FFFFFFF;
  scheme_impl* scheme = nullptr;
  const SchemeNode* block_node = nullptr;
  std::vector<const std::vector<VirtualEntry>*> virtual_snapshot;
  regexp_matches start_match{};
  string start_line_text;
  parse_cache* first_child = nullptr;
  parse_cache* next_sibling = nullptr;
  parse_cache* parent = nullptr;
};

// The virtual entries active while inherited schemes are walked.
class virtual_entry_stack {
public:
  virtual_entry_stack() = default;
  ~virtual_entry_stack() { clear(); }
  virtual_entry_stack(const virtual_entry_stack&) = delete;
  virtual_entry_stack& operator=(const virtual_entry_stack&) = delete;

  void push(const std::vector<VirtualEntry>* entries);
  void pop();
  // The substitute of s, or null; with one, the stack stays shifted until restore_substitution.
  scheme_impl* substitute(scheme_impl* s);
  void restore_substitution();
  std::vector<const std::vector<VirtualEntry>*> snapshot() const;
  void restore(const std::vector<const std::vector<VirtualEntry>*>& levels);
  void clear();
  bool empty() const { return sentinel.next == nullptr; }

private:
  struct virtual_entry_level {
    const std::vector<VirtualEntry>* entries = nullptr;
    virtual_entry_level* previous = nullptr;
    virtual_entry_level* next = nullptr;
    virtual_entry_level* saved = nullptr;
  };
  virtual_entry_level sentinel;
  virtual_entry_level* current = &sentinel;
};

class text_parser_impl : public text_parser {
public:
  static constexpr int32 max_depth = 100;
  // Inherits nest through their schemes; a cycle of inherits must not recurse without end.
  static constexpr int32 max_inherit_depth = 64;
  static constexpr int32 root_end_line = 0x7FFFFFF;

  text_parser_impl();
  ~text_parser_impl() override;
  text_parser_impl(const text_parser_impl&) = delete;
  text_parser_impl& operator=(const text_parser_impl&) = delete;

  void set_file_type(file_type* type) override;
  void set_line_source(line_source* s) override { source = s; }
  void set_region_handler(RegionHandler* h) override { handler = h; }
  int32 parse(int32 from, int32 num, int32 mode) override;
  void break_parse() override { break_flag = 1; }
  void clear_cache() override;

  const parse_cache* get_cache_root() const { return cache_root; }
  // The expressions' steps of a line: the regular expressions' own limit for one search over
  // the whole line (the default step limit and steps_per_byte for every byte), shared by every
  // search the walk starts on the line, however many there are. A line that spends it, or whose
  // search stops at a limit, is plain text from there to its end.
  static int64 line_step_budget(int32 length);
  // The steps a line gets for each of its bytes (cregexp::steps_per_byte unless set); answers
  // the previous value.
  static int64 set_line_steps_per_byte(int64 steps);
  // Steps the expressions took in the last parse, and the lines whose budget ran out in it.
  int64 get_steps_taken() const { return line_steps.taken; }
  int32 get_cut_lines() const { return cut_lines; }

private:
  void colorize(cregexp* end_expression, bool low_content);
  int searchRE(scheme_impl* s, int32 n, int32 limit, int32 length, int inherit_depth);
  bool keyword_search(const SchemeNode* node, int32 n, int32 limit);
  bool is_word_char_at(int32 position, bool before, const char_class* word_div, int32 limit) const;
  void enter_block(int32 n, const regexp_matches& m, const SchemeNode* node);
  void leave_block(const regexp_matches& e, const SchemeNode* node);
  void searchLine(int32 n);
  // Runs an expression at the column with the line's steps; a stop at a limit spends them.
  bool match_at(cregexp* expression, int32 end, regexp_matches* m);
  static void destroy_chain(parse_cache* first);
  void step_character();
  // Moves the column over one-byte characters no node of the current scheme can begin at, up to stop.
  void skip_plain(int32 stop);

  string line;
  regexp_step_pool line_steps;
  int32 cut_lines = 0;
  int32 cut_line_no = -1;
  int32 depth = 0;
  int32 column = 0;
  int32 line_no = 0;
  int32 end_line_no = 0;
  int32 line_len = -1;
  int32 fetched_line_no = -1;
  int32 last_line_no = 0;
  scheme_impl* base_scheme = nullptr;
  scheme_impl* current_scheme = nullptr;
  unsigned char break_flag = 0;
  unsigned char schemes_reentered = 0;
  unsigned char update_cache = 0;
  const region* last_closed_region = nullptr;
  parse_cache* cache_root = nullptr;
  parse_cache* cache_current = nullptr;
  parse_cache* cache_previous = nullptr;
  regexp_matches end_match{};
  virtual_entry_stack virtual_stack;
  line_source* source = nullptr;
  RegionHandler* handler = nullptr;
};

}  // namespace hilite
