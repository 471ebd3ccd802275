// cregexp: the framework's regular expressions ("/body/flags"), compiled once into a node tree
// and matched any number of times over UTF-8 texts by byte positions; cregexp_util: text
// operations over one expression.
#pragma once

#include <memory>
#include <vector>

#include "containers/map.h"
#include "containers/numeric_array.h"
#include "containers/smart_pointer.h"
#include "containers/string_array.h"
#include "object_model/object.h"
#include "text/regex/char_class.h"
#include "text/regex/regexp_char_test.h"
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
  // "\yN": the text of group N of the back trace (another expression's match), so that a block's
  // end can repeat what its start matched.
  regexp_back_trace_ref = 31,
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

  // Shortcuts the compiler derives for the matcher (kept by the expression, not owned here).
  const regexp_char_test* test = nullptr;  // class and character-escape nodes
  const regexp_byte_set* first = nullptr;  // alternative: the bytes its operand can begin with
  const regexp_node* single = nullptr;     // repeat: its operand, when that is one class, escape or literal
  bool possessive = false;                 // greedy single repeat that nothing after it can take back from

  bool owns_list() const { return (kind >= 1 && kind <= 15) || kind == regexp_group || kind == regexp_named_group; }
  void free_param();
};

// Steps that many searches, of one expression or of several, draw from together: a caller that
// tries expressions at every place of a text bounds the work for the whole text, not only for
// each search. A search takes at most what is left, and one that finds it spent stops as at its
// own limit (hit_limit).
struct regexp_step_pool {
  int64 remaining = 0;
  int64 taken = 0;  // every step drawn since the pool was made
  void fill(int64 steps) { remaining = steps; }
  bool spent() const { return remaining <= 0; }
  void empty() { remaining = 0; }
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
  // Every operation searches the whole text from its position, so "^", "\b" and look-behinds
  // see the text as it is. One stopped by a limit reports failure (match: -1; the operations
  // that answer whether they ran: false) and leaves its outputs as they were.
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
  // passes them fails and says so (hit_limit). A search may take the step limit plus
  // steps_per_byte for every byte from its start to the end of the subject, so work linear in
  // the text never reaches it; nesting deeper than max_nesting does not compile.
  static constexpr int64 default_step_limit = 100'000'000;
  static constexpr int64 steps_per_byte = 256;
  static constexpr std::size_t stack_limit = 4'000'000;
  static constexpr int max_nesting = 256;
  // A back-reference counts one step more for every this many bytes it compares.
  static constexpr int32 backref_bytes_per_step = 16;
  // Whether the last search, or the last operation of the utilities, stopped at a limit.
  bool hit_limit() const { return limit_hit; }
  void set_step_limit(int64 steps) {
    m_step_limit = steps;
    m_failed_run = {};
  }
  // The matcher's shortcuts (single repeats, possessive runs, first bytes, skips) give the same
  // results as the plain walk; turned off before a pattern is set, the plain walk runs, so the
  // two can be compared.
  void set_shortcuts(bool on) { m_shortcuts = on; }
  // The limit new expressions start with; answers the previous one.
  static int64 set_default_step_limit(int64 steps);
  static int64 get_default_step_limit();
  // The pool the searches of this expression draw from as well as from their own limit; null
  // (the default): their own limit alone.
  void set_step_pool(regexp_step_pool* pool) { m_pool = pool; }
  // The bytes a match can begin with, when every match takes at least one character: a caller
  // that tries the expression at many places may pass over those whose byte is not one of them.
  // False when a match can be empty, or the shortcuts are off.
  bool get_start_bytes(regexp_byte_set& out) const;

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
  // 32 bytes: a deep walk keeps millions of them.
  struct choice {
    regexp_node* node;
    int32 position;  // where the walk resumes (single repeats: the end of their last iteration)
    int32 action;
    uint32 trail;    // height of m_trail when the choice was made
    int32 low;       // give_back: the shortest end; take_more: iterations so far
    int32 index;     // give_back: the end's index in m_ends, or minus the width of every iteration
    uint32 ends;     // height of m_ends before this choice added to it
  };
  struct trail_entry {
    void* address;
    int32 old;
    bool is_flag;
  };
  // One node of an expression that never needs a choice point, in the order the walk passes
  // them: literals, one-character tests, zero-width anchors, the single repeats that keep every
  // iteration (an exact count, or nothing after them can take one back), and group bounds.
  struct linear_step {
    enum kind_t : int32 {
      open,     // a group's start
      close,    // its end
      nothing,  // an empty node
      anchor,   // a zero-width meta
      test,     // one character of a class or escape
      byte,     // a literal of one byte, compared exactly
      literal,  // any other literal
      repeat,   // a single repeat: its operand min to max times
    } kind;
    int32 value;                    // open and close: the group's place in m_linear_marks; byte: the byte
    const regexp_node* node;        // the group, the meta, the literal or the repeat
    const regexp_node* operand;     // repeat: the literal or test repeated
    const regexp_char_test* check;  // test, and repeat of a test: the character test
    int32 min;
    int32 max;
    bool lead;                      // repeat: the expression's leading repeat
  };

  void free_tree();
  void save(int32& slot, int32 value);
  void save_flag(bool& flag, bool value);
  void undo(std::size_t height);
  // Runs the walk from node (entering) at position until it leaves the expression (or arrives
  // back at stop from below); choice points under base belong to callers.
  bool run(regexp_node* node, bool entering, int32 position, regexp_node* stop);
  bool push_choice(regexp_node* node, int32 position, int32 action, int32 low = 0, int32 index = -1);
  void drop_choices(std::size_t height);
  // One iteration of a single repeat's operand at p: its byte length, 0 when it does not match.
  int32 single_width(const regexp_node* operand, int32 p) const;
  int32 next_start(int32 position) const;
  int32 next_literal(int32 position) const;
  int32 find_literal(const string& literal, int32 rare, int32 position) const;
  int32 next_follow(int32 position) const;
  int32 next_anchored(int32 position) const;
  // The walk for an expression of linear steps: the same answers, bounds and step count.
  bool run_linear(int32 position);
  void analyse_linear();
  void analyse_bytes();
  void analyse();
  bool nesting_too_deep() const;
  int32 char_length(int32 position) const;
  int32 char_before(int32 position) const;
  uint32 code_at(int32 position) const;
  bool line_break_at(int32 position) const;
  bool line_break_before(int32 position) const;
  bool named_bounds(const string& name, int32& s, int32& e);

  std::vector<choice> m_choices;
  std::vector<trail_entry> m_trail;
  std::vector<int32> m_ends;  // iteration ends of single repeats over characters of varying width
  std::vector<std::unique_ptr<regexp_char_test>> m_tests;
  std::vector<std::unique_ptr<regexp_byte_set>> m_sets;
  const unsigned char* m_text = nullptr;  // the subject's bytes during a search
  // Search shortcuts: a leading literal found by memmem, else the bytes a match can begin with.
  const string* m_lead_literal = nullptr;
  int32 m_lead_rare = 0;  // offset in it of the byte least likely in text, looked for by memchr
  regexp_byte_set m_start_bytes;
  bool m_use_start_bytes = false;
  bool m_start_nonempty = false;  // every match takes a character: m_start_bytes holds its first byte
  regexp_byte_ranges m_start_ranges;  // the same bytes as ranges, when they are few
  // A leading unbounded single repeat (after anchors and one-byte characters it takes too, if
  // any): a failed attempt ends every attempt inside its run.
  const regexp_node* m_lead_repeat = nullptr;
  int32 m_lead_end = -1;
  // The last search that tried one place and failed through the leading repeat: every attempt
  // from there up to through, over the same subject (the same block, which the expression holds),
  // end and scheme start, fails too. A caller that tries the expression at each place of a text
  // in turn so pays once for each run, not once for each place in it.
  struct failed_run {
    const unsigned char* text = nullptr;
    int32 end = -1;
    int32 scheme_start = 0;
    int32 from = -1;
    int32 through = -1;
  };
  failed_run m_failed_run;
  // Notes the failed run of the search just made from position, when there is one.
  void note_failed_run(int32 position);
  bool in_failed_run(int32 position) const;
  // The subject of the next search; a new one forgets the failed run.
  void take_subject(const string& text, strsize end);
  // When a literal follows that repeat: a match begins in a run of the repeat's characters that
  // stands right before the literal, so the search looks for the literal. m_follow_run holds every
  // byte such a run can hold; the last place of the literal and where its run began are kept.
  const string* m_follow_literal = nullptr;
  int32 m_follow_rare = 0;
  regexp_byte_set m_follow_run;
  mutable int32 m_follow_at = -1;
  mutable int32 m_follow_from = -1;
  // A literal at a bounded distance after the match's start (what comes before it takes from
  // m_anchor_min to m_anchor_max bytes): an attempt can match only where the literal stands
  // that far ahead. The last place of the literal found is kept.
  const string* m_anchor_literal = nullptr;
  int32 m_anchor_rare = 0;
  int32 m_anchor_min = 0;
  int32 m_anchor_max = 0;
  mutable int32 m_anchor_at = -1;
  // The expression as linear steps (the root group's own start and end left out) when no node
  // of it ever needs a choice point.
  bool m_is_linear = false;
  std::vector<linear_step> m_linear;
  std::vector<int32> m_linear_marks;  // each group's start, then each one's end, during a linear attempt
  std::vector<const linear_step*> m_linear_groups;  // the open steps
  // When every step takes a fixed number of bytes: one byte table for each byte of a match
  // (regexp_char_test's answers, 1 for a byte taken as a character of one byte), the step each
  // byte belongs to, and each group's start and end as offsets from the match's start. A match
  // of one-byte characters is then checked byte by byte; a byte to decode sends the attempt to
  // the steps.
  std::vector<const std::uint8_t*> m_byte_tables;
  std::vector<int32> m_byte_steps;
  std::vector<int32> m_byte_marks;
  std::vector<std::unique_ptr<std::uint8_t[]>> m_literal_tables;  // one for each literal byte
  int32 m_match_position = -1;  // where the attempt that matched last began
  int64 m_step_budget = 0;
  bool m_shortcuts = true;
  std::vector<regexp_node*> m_named_groups;  // every named group of the tree
  int32 m_named_sequence = 0;                 // order in which named groups were passed
  int64 m_steps = 0;
  int64 m_step_limit = default_step_limit;
  regexp_step_pool* m_pool = nullptr;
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
  // limit_hit (when given) tells a search stopped by a limit from a text that does not match.
  static bool test(const string& text, const string& pattern, bool* limit_hit = nullptr);
  static bool find_all(const string& text, string_array<>& out, const string& pattern, int group);
  static bool split(string_array<>& out, const string& text, const string& pattern, bool keep_empty,
                    bool include_separator);
  static bool split_positions(string_array<>& out, numeric_array<int>& starts, numeric_array<int>& ends,
                              const string& text, const string& pattern, bool keep_empty, bool include_separator);
  static bool find_group(const string& text, const string& pattern, int group, strsize* start, strsize* end,
                         bool* limit_hit = nullptr);
  static bool find_group_text(string& out, const string& text, const string& pattern, int group, strsize* start,
                              strsize* end, bool* limit_hit = nullptr);
  static int match(string_array<>& out, const string& text, cregexp* expression, int count);
  static int match(string_array<>& out, const string& text, const string& pattern, int count);
};
