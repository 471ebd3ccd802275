// cregexp: the framework's regular expressions ("/body/flags"), compiled once into a node tree
// and matched any number of times over UTF-8 texts by byte positions; cregexp_util: text
// operations over one expression.
#pragma once

#include <vector>

#include "containers/map.h"
#include "containers/numeric_array.h"
#include "containers/smart_pointer.h"
#include "containers/string_array.h"
#include "object_model/object.h"
#include "text/regex/char_class.h"
#include "text/string.h"

inline constexpr int regexp_max_groups = 16;

// Bounds of the numbered groups of one match (end exclusive, -1 when unset).
struct regexp_matches {
  int32 start[regexp_max_groups];
  int32 end[regexp_max_groups];
  int32 count;
};

// Bounds of one named group.
struct SMatch {
  int32 start = 0;
  int32 end = 0;
};

using regexp_named_matches = map<string, const string&, SMatch, const SMatch&>;

enum regexp_error : int32 {
  regexp_error_none = 0,
  regexp_error_not_compiled = 1,
  regexp_error_syntax = 2,
  regexp_error_brackets = 3,
  regexp_error_char_class = 4,
  regexp_error_operator = 5,
};

enum regexp_kind : int32 {
  regexp_repeat = 7,
  regexp_repeat_range = 8,
  regexp_lazy_repeat = 9,
  regexp_lazy_range = 10,
  regexp_alternative = 11,
  regexp_behind = 12,
  regexp_not_behind = 13,
  regexp_ahead = 14,
  regexp_not_ahead = 15,
  regexp_empty = 17,
  regexp_meta = 18,
  regexp_char = 19,
  regexp_literal = 20,
  regexp_class = 21,
  regexp_group = 23,
  regexp_named_group = 24,
  regexp_backref = 29,
  regexp_named_backref = 30,
};

enum regexp_meta_kind : int32 {
  regexp_meta_any = 1,
  regexp_meta_line_start = 2,
  regexp_meta_scheme_start = 3,
  regexp_meta_line_end = 4,
  regexp_meta_digit = 5,
  regexp_meta_not_digit = 6,
  regexp_meta_word = 7,
  regexp_meta_not_word = 8,
  regexp_meta_space = 9,
  regexp_meta_not_space = 10,
  regexp_meta_upper = 11,
  regexp_meta_lower = 12,
  regexp_meta_word_boundary = 13,
  regexp_meta_not_word_boundary = 14,
  regexp_meta_no_letter_before = 15,
  regexp_meta_set_match_start = 16,
  regexp_meta_set_match_end = 17,
};

// One node of a compiled expression.
struct regexp_node {
  regexp_node() = default;
  ~regexp_node();
  regexp_node(const regexp_node&) = delete;
  regexp_node& operator=(const regexp_node&) = delete;

  int32 kind = regexp_empty;
  union {
    regexp_node* child;  // operators and groups
    string* text;        // char and literal
    char_class* cls;     // class
    int32 meta;          // meta
  } param{nullptr};
  string name;
  int32 last_position = -1;
  int32 number = 0;
  int32 spare = 0;
  int32 min = 0;
  int32 max = 0;
  regexp_node* parent = nullptr;
  regexp_node* next = nullptr;
  regexp_node* prev = nullptr;

  bool owns_list() const { return (kind >= 1 && kind <= 15) || kind == regexp_group || kind == regexp_named_group; }
  void free_param();
};

class cregexp : virtual public object {
public:
  cregexp();
  explicit cregexp(const string& pattern);
  ~cregexp() override;

  static cregexp* create(const string& pattern);

  bool set_pattern(const string& pattern);
  regexp_error compile(const string& pattern);
  regexp_error compile_sequence(regexp_node** head, const char* text, strsize length, strsize* end);
  void optimize();

  int32 get_error() const { return error; }
  bool is_ok() const { return error == 0; }
  void set_position_moves(bool moves) { position_moves = moves; }
  int32 get_group_count() const { return group_count; }

  // ---- matching ----
  bool parse(const string& text, regexp_matches* record, regexp_named_matches* named = nullptr);
  bool parse(const string& text, strsize position, strsize end_position, regexp_matches* record, void* ignored,
             int32 scheme_start_position, int position_moves_override);
  bool search(strsize position);
  bool quick_check(strsize position);
  // Matches from node (or, when node is null, from after prev) to the end of the expression.
  bool match_node(regexp_node* node, regexp_node* prev, int32 position);
  bool test_meta(int32 kind, int32& position);
  bool is_word_boundary(int32 position) const;
  bool is_not_word_boundary(int32 position) const { return !is_word_boundary(position); }
  void set_back_trace(const string& text, regexp_matches* record);
  void get_back_trace(string& text, regexp_matches*& record) const;

  // ---- utilities ----
  bool test(const string& text);
  int match(string_array<>& out, const string& text);
  bool find_group(const string& text, int group, strsize* start, strsize* end);
  bool find_group_text(string& out, const string& text, int group, strsize* start, strsize* end);
  bool replace(string& text, int group, const string& replacement, strsize start, int ignored = 0);
  bool replace_copy(string& out, const string& in, int group, const string& replacement, strsize start,
                    int ignored = 0);
  bool split(string_array<>& out, const string& text, int ignored, bool keep_empty, bool include_separator);
  bool split_positions(string_array<>& out, numeric_array<int>& starts, numeric_array<int>& ends,
                       const string& text, int ignored, bool keep_empty, bool include_separator);

  // Limits that keep a pathological pattern from exhausting time or memory: a search that
  // passes them fails cleanly.
  static constexpr int64 default_step_limit = 100'000'000;
  static constexpr std::size_t stack_limit = 4'000'000;
  bool hit_limit() const { return limit_hit; }
  void set_step_limit(int64 steps) { m_step_limit = steps; }

  bool ignore_case = false;
  bool extended = false;
  bool position_moves = false;
  bool single_line = false;
  bool multi_line = false;
  regexp_node* tree = nullptr;
  int32 error = regexp_error_not_compiled;
  string first_char;
  int32 first_meta = 0;
  string back_text;
  regexp_matches* back_matches = nullptr;
  int32 scheme_start = 0;
  bool start_fixed = false;
  bool end_fixed = false;
  string subject;
  int32 subject_end = 0;
  regexp_matches* matches = nullptr;
  int32 group_count = 0;
  regexp_named_matches* named_matches = nullptr;

private:
  struct choice {
    regexp_node* node;
    int32 position;
    int32 action;
    std::size_t trail;
  };
  struct trail_entry {
    void* address;
    int32 old;
    bool is_flag;
  };

  void free_tree();
  void save(int32& slot, int32 value);
  void save_flag(bool& flag, bool value);
  void undo(std::size_t height);
  // Runs the walk from node (entering) at position until it leaves the expression (or arrives
  // back at stop from below); choice points under base belong to callers.
  bool run(regexp_node* node, bool entering, int32 position, regexp_node* stop);
  int32 char_length(int32 position) const;
  int32 char_before(int32 position) const;
  uint32 code_at(int32 position) const;
  bool line_break_at(int32 position) const;
  bool line_break_before(int32 position) const;
  bool named_bounds(const string& name, int32& s, int32& e);

  std::vector<choice> m_choices;
  std::vector<trail_entry> m_trail;
  std::vector<regexp_node*> m_named_groups;  // every named group of the tree
  int32 m_named_sequence = 0;                 // order in which named groups were passed
  int64 m_steps = 0;
  int64 m_step_limit = default_step_limit;
  bool limit_hit = false;
  int m_depth = 0;
};

class cregexp_util {
public:
  virtual ~cregexp_util() = default;

  static bool replace(string& text, const string& pattern, int group, const string& replacement, strsize start,
                      int ignored = 0);
  static bool replace_copy(string& out, const string& in, const string& pattern, int group,
                           const string& replacement, strsize start, int ignored = 0);
  static bool substitute_args(string& text, const string_array<>& args);
  static bool test(const string& text, const string& pattern);
  static bool find_all(const string& text, string_array<>& out, const string& pattern, int group);
  static bool split(string_array<>& out, const string& text, const string& pattern, bool keep_empty,
                    bool include_separator);
  static bool split_positions(string_array<>& out, numeric_array<int>& starts, numeric_array<int>& ends,
                              const string& text, const string& pattern, bool keep_empty, bool include_separator);
  static bool find_group(const string& text, const string& pattern, int group, strsize* start, strsize* end);
  static bool find_group_text(string& out, const string& text, const string& pattern, int group, strsize* start,
                              strsize* end);
  static int match(string_array<>& out, const string& text, cregexp* expression, int count);
  static int match(string_array<>& out, const string& text, const string& pattern, int count);
};
