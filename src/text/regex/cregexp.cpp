// cregexp: the pattern compiler (outer form, element reader, literal runs and operand passes)
// and the matcher, a backtracking walk over the node tree with an explicit stack of choice
// points and a trail of saved scratch values, so no text length can exhaust the call stack.
// Repeats of one class, escape or literal scan their run in a loop and keep one choice point
// for all their iterations; searches skip to the positions where a match can begin.
#include "text/regex/cregexp.h"

#include <atomic>
#include <bit>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "text/str.h"
#include "text/unicode/character.h"
#include "text/unicode/utf8.h"

namespace {

enum choice_action : int32 { continue_after = 0, enter_operand = 1, give_back = 2, take_more = 3 };

bool is_space_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool is_postfix(int32 kind) { return kind >= 1 && kind <= 15; }

// The C library's integer reading (leading blanks, sign, digits; 0 when none), clamped to 32 bits.
int32 read_int(const char* text, strsize length) {
  strsize i = 0;
  while (i < length && is_space_byte(text[i])) ++i;
  bool negative = false;
  if (i < length && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64 value = 0;
  for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > INT_MAX) value = INT_MAX;
  }
  return static_cast<int32>(negative ? -value : value);
}

string encode(uint32 code) {
  char bytes[8];
  const int n = str::utf8_encode_code_point(bytes, code);
  return string(bytes, n);
}

}  // namespace

// ---- nodes ------------------------------------------------------------------------------------

namespace {

// Frees a list and everything it owns without a call per nesting level: each owned list is
// spliced into the chain in front of what follows its owner.
void destroy_list(regexp_node* n) {
  while (n != nullptr) {
    if (n->owns_list() && n->param.child != nullptr) {
      regexp_node* child = n->param.child;
      n->param.child = nullptr;
      regexp_node* tail = child;
      while (tail->next != nullptr) tail = tail->next;
      tail->next = n->next;
      n->next = child;
    }
    regexp_node* next = n->next;
    n->next = nullptr;
    delete n;  // owns nothing but its own text or class now
    n = next;
  }
}

}  // namespace

void regexp_node::free_param() {
  if (owns_list()) {
    regexp_node* c = param.child;
    param.child = nullptr;
    destroy_list(c);
  } else if (kind == regexp_char || kind == regexp_literal) {
    delete param.text;
    param.text = nullptr;
  } else if (kind == regexp_class) {
    delete param.cls;
    param.cls = nullptr;
  }
}

regexp_node::~regexp_node() {
  regexp_node* rest = next;
  next = nullptr;
  destroy_list(rest);
  free_param();
}

// ---- construction and compilation ---------------------------------------------------------------

namespace {
std::atomic<int64> g_default_step_limit{cregexp::default_step_limit};
}

int64 cregexp::set_default_step_limit(int64 steps) { return g_default_step_limit.exchange(steps); }

int64 cregexp::get_default_step_limit() { return g_default_step_limit.load(); }

cregexp::cregexp() : first_char(encode(0xFFFF)), m_step_limit(g_default_step_limit.load()) {}

cregexp::cregexp(const string& pattern) : first_char(encode(0xFFFF)), m_step_limit(g_default_step_limit.load()) {
  if (!pattern.is_empty()) set_pattern(pattern);
}

cregexp::~cregexp() { free_tree(); }

cregexp* cregexp::create(const string& pattern) {
  cregexp* expression = nullptr;
  try {
    expression = new cregexp(pattern);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return adopt_new(expression);
}

void cregexp::free_tree() {
  destroy_list(tree);
  tree = nullptr;
  m_named_groups.clear();
  m_tests.clear();
  m_sets.clear();
  m_lead_literal = nullptr;
  m_lead_rare = 0;
  m_use_start_bytes = false;
  m_start_nonempty = false;
  m_start_ranges = regexp_byte_ranges();
  m_lead_repeat = nullptr;
  m_failed_run = {};
  m_follow_literal = nullptr;
  m_follow_rare = 0;
  m_anchor_literal = nullptr;
  m_anchor_rare = 0;
  m_anchor_min = 0;
  m_anchor_max = 0;
  m_is_linear = false;
  m_linear.clear();
  m_linear_marks.clear();
  m_linear_groups.clear();
  m_byte_tables.clear();
  m_byte_steps.clear();
  m_byte_marks.clear();
  m_literal_tables.clear();
}

bool cregexp::set_pattern(const string& pattern) {
  error = regexp_error_not_compiled;
  error = compile(pattern);
  return error == regexp_error_none;
}

regexp_error cregexp::compile(const string& pattern) {
  free_tree();
  group_count = 0;
  start_fixed = false;
  end_fixed = false;
  first_char = encode(0xFFFF);
  first_meta = 0;
  const strsize length = pattern.get_length();
  if (length == 0) return regexp_error_not_compiled;
  const char* text = pattern.c_str();
  strsize open = 0;
  while (open < length && is_space_byte(text[open])) ++open;
  if (open >= length || text[open] != '/') return regexp_error_syntax;
  ignore_case = extended = single_line = multi_line = false;
  strsize close = length - 1;
  while (close > open && text[close] != '/') --close;
  if (close <= open) return regexp_error_syntax;
  for (strsize i = close + 1; i < length; ++i) {
    switch (text[i]) {
      case 'i': ignore_case = true; break;
      case 'x': extended = true; break;
      case 's': single_line = true; break;
      case 'm': multi_line = true; break;
      default: break;
    }
  }
  tree = new regexp_node();
  tree->kind = regexp_group;
  tree->number = group_count++;
  tree->param.child = new regexp_node();
  tree->param.child->parent = tree;
  const strsize body_length = close - open - 1;
  strsize end = -1;
  m_depth = 0;
  const regexp_error r = compile_sequence(&tree->param.child, text + open + 1, body_length, &end);
  if (end != body_length) return regexp_error_brackets;
  if (r != regexp_error_none) return r;
  // Operators applied to operators nest without a group: refused past the same depth.
  if (nesting_too_deep()) return regexp_error_brackets;
  optimize();
  analyse();
  return r;
}

regexp_error cregexp::compile_sequence(regexp_node** head, const char* text, strsize length, strsize* end) {
  if (length == 0) {
    *end = 0;
    return regexp_error_none;
  }
  *end = -1;
  if (++m_depth > max_nesting) return regexp_error_brackets;
  regexp_node* const list_parent = (*head)->parent;
  regexp_node* last = *head;
  strsize i = 0;
  while (i < length) {
    const char c = text[i];
    if (extended && is_space_byte(c)) {
      ++i;
      continue;
    }
    if (c == ')') {
      *end = i;
      break;
    }
    regexp_node* n = *head;
    if (i != 0) {
      n = new regexp_node();
      n->parent = list_parent;
      n->prev = last;
      last->next = n;
      last = n;
    }
    const strsize rest = length - i;
    auto make_meta = [&](int32 kind) {
      n->kind = regexp_meta;
      n->param.meta = kind;
    };
    auto make_char = [&](const string& ch) {
      n->kind = regexp_char;
      n->param.text = new string(ch);
    };
    if (c == '\\') {
      if (rest < 2) return regexp_error_syntax;
      const char e = text[i + 1];
      int32 meta = 0;
      switch (e) {
        case 'd': meta = regexp_meta_digit; break;
        case 'D': meta = regexp_meta_not_digit; break;
        case 'w': meta = regexp_meta_word; break;
        case 'W': meta = regexp_meta_not_word; break;
        case 's': meta = regexp_meta_space; break;
        case 'S': meta = regexp_meta_not_space; break;
        case 'u': meta = regexp_meta_upper; break;
        case 'l': meta = regexp_meta_lower; break;
        case 'b': meta = regexp_meta_word_boundary; break;
        case 'B': meta = regexp_meta_not_word_boundary; break;
        case 'c': meta = regexp_meta_no_letter_before; break;
        case 'm': meta = regexp_meta_set_match_start; break;
        case 'M': meta = regexp_meta_set_match_end; break;
        default: break;
      }
      if (meta != 0) {
        make_meta(meta);
        i += 2;
      } else if (e == 't' || e == 'n' || e == 'r') {
        make_char(string(e == 't' ? '\t' : e == 'n' ? '\n' : '\r'));
        i += 2;
      } else if (e == 'p') {
        if (rest < 3 || text[i + 2] != '{') return regexp_error_syntax;
        strsize close = i + 3;
        while (close < length && text[close] != '}') ++close;
        if (close >= length) return regexp_error_syntax;
        n->kind = regexp_named_backref;
        n->name = string(text + i + 3, close - i - 3);
        n->number = 0;
        i = close + 1;
      } else if (e == 'y' && rest >= 3 && text[i + 2] >= '0' && text[i + 2] <= '9') {
        n->kind = regexp_back_trace_ref;
        n->number = text[i + 2] - '0';
        i += 3;
      } else if (e >= '0' && e <= '9') {
        n->kind = regexp_backref;
        n->number = e - '0';
        i += 2;
      } else {
        strsize last_byte = i;
        const uint32 code = regex_read_escape(text, length, i, &last_byte);
        if (code == 0) return regexp_error_syntax;
        make_char(encode(code));
        i = last_byte + 1;
      }
      continue;
    }
    auto postfix = [&](int32 kind, int32 min, int32 max, strsize width) {
      n->kind = kind;
      n->min = min;
      n->max = max;
      i += width;
    };
    const char d = rest >= 2 ? text[i + 1] : 0;
    if (c == '.') {
      make_meta(regexp_meta_any);
      ++i;
    } else if (c == '^') {
      make_meta(regexp_meta_line_start);
      ++i;
    } else if (c == '$') {
      make_meta(regexp_meta_line_end);
      ++i;
    } else if (c == '~') {
      make_meta(regexp_meta_scheme_start);
      ++i;
    } else if (c == '?' && rest >= 3 && (d == '#' || d == '~') && text[i + 2] >= '0' && text[i + 2] <= '9') {
      postfix(d == '#' ? regexp_behind : regexp_not_behind, 0, 0, 3);
      n->number = text[i - 1] - '0';
    } else if (c == '*' && d == '?') {
      postfix(regexp_lazy_repeat, 0, 0, 2);
    } else if (c == '+' && d == '?') {
      postfix(regexp_lazy_repeat, 1, 0, 2);
    } else if (c == '?' && d == '=') {
      postfix(regexp_ahead, 0, 0, 2);
    } else if (c == '?' && d == '!') {
      postfix(regexp_not_ahead, 0, 0, 2);
    } else if (c == '?' && d == '?') {
      postfix(regexp_lazy_range, 0, 1, 2);
    } else if (c == '*') {
      postfix(regexp_repeat, 0, 0, 1);
    } else if (c == '+') {
      postfix(regexp_repeat, 1, 0, 1);
    } else if (c == '?') {
      postfix(regexp_repeat_range, 0, 1, 1);
    } else if (c == '|') {
      n->kind = regexp_alternative;
      ++i;
    } else if (c == '{') {
      strsize close = i + 1;
      strsize comma = -1;
      while (close < length && text[close] != '}') {
        if (text[close] == ',') comma = close;
        ++close;
      }
      if (close >= length) return regexp_error_brackets;
      const bool lazy = close + 1 < length && text[close + 1] == '?';
      const strsize min_end = comma >= 0 ? comma : close;
      const int32 min = read_int(text + i + 1, min_end - i - 1);
      int32 max = min;
      if (comma >= 0) {
        if (comma == close - 1) {
          max = -1;
        } else {
          max = read_int(text + comma + 1, close - comma - 1);
          if (max == -1) return regexp_error_operator;
        }
      }
      // A negative minimum, or a maximum below the minimum, has no sound count of iterations.
      if (min < 0 || (max != -1 && max < min)) return regexp_error_operator;
      const int32 kind = max == -1 ? (lazy ? regexp_lazy_repeat : regexp_repeat)
                                   : (lazy ? regexp_lazy_range : regexp_repeat_range);
      postfix(kind, min, max, close + (lazy ? 2 : 1) - i);
    } else if (c == '(') {
      strsize body = i + 1;
      if (d == '?' && rest >= 3 && text[i + 2] == ':') {
        n->kind = regexp_named_group;
        n->number = -1;
        body = i + 3;
      } else if (d == '?' && rest >= 3 && text[i + 2] == '{') {
        strsize close = i + 3;
        while (close < length && text[close] != '}') ++close;
        if (close >= length) return regexp_error_brackets;
        n->kind = regexp_named_group;
        n->name = string(text + i + 3, close - i - 3);
        n->number = n->name.is_empty() ? -1 : 0;
        if (n->number == 0) m_named_groups.push_back(n);
        body = close + 1;
      } else {
        n->kind = regexp_group;
        // Groups past the sixteenth slot do not capture: they must not overwrite group 0.
        n->number = group_count < regexp_max_groups ? group_count++ : -1;
      }
      n->param.child = new regexp_node();
      n->param.child->parent = n;
      strsize body_end = -1;
      const regexp_error r = compile_sequence(&n->param.child, text + body, length - body, &body_end);
      if (r != regexp_error_none) return r;
      if (body_end == length - body) return regexp_error_brackets;
      i = body + body_end + 1;
    } else if (c == '[') {
      strsize close = -1;
      char_class* cls = char_class::parse(text, length, i, &close);
      if (cls == nullptr) return regexp_error_char_class;
      n->kind = regexp_class;
      n->param.cls = cls;
      i = close + 1;
    } else if (c == ']' || c == '}') {
      return regexp_error_brackets;
    } else {
      int width = str::utf8_trailing(c) + 1;
      if (width < 1) width = 1;
      if (width > rest) width = static_cast<int>(rest);
      make_char(string(text + i, width));
      i += width;
    }
  }

  // Pass 1: runs of characters become literals; every alternative gets an operand on each side.
  for (regexp_node* n = *head; n != nullptr; n = n->next) {
    if (n->kind != regexp_char) continue;
    n->kind = regexp_literal;
    while (n->next != nullptr && n->next->kind == regexp_char) {
      regexp_node* m = n->next;
      n->param.text->append(*m->param.text);
      n->next = m->next;
      if (m->next != nullptr) m->next->prev = n;
      m->next = nullptr;
      delete m;
    }
  }
  for (regexp_node* n = *head; n != nullptr; n = n->next) {
    if (n->kind != regexp_alternative) continue;
    if (n->prev == nullptr) {
      auto* e = new regexp_node();
      e->parent = n->parent;
      e->next = n;
      n->prev = e;
      *head = e;
    }
    if (n->next == nullptr || is_postfix(n->next->kind)) {
      auto* e = new regexp_node();
      e->parent = n->parent;
      e->prev = n;
      e->next = n->next;
      if (n->next != nullptr) n->next->prev = e;
      n->next = e;
    }
  }
  // Pass 2: every operator takes its operand out of the list.
  for (regexp_node* n = *head; n != nullptr; n = n->next) {
    if (!is_postfix(n->kind)) continue;
    if (n->prev == nullptr) return regexp_error_operator;
    regexp_node* last = n->prev;
    regexp_node* first = last;
    if (n->kind == regexp_alternative)
      while (first->prev != nullptr && first->prev->kind != regexp_alternative) first = first->prev;
    regexp_node* before = first->prev;
    n->prev = before;
    if (before != nullptr) before->next = n;
    else *head = n;
    first->prev = nullptr;
    last->next = nullptr;
    for (regexp_node* m = first; m != nullptr; m = m->next) m->parent = n;
    n->param.child = first;
  }
  if (*end == -1) *end = length;
  --m_depth;
  return regexp_error_none;
}

void cregexp::optimize() {
  first_char = encode(0xFFFF);
  first_meta = 0;
  regexp_node* n = tree;
  while (n != nullptr && n->kind == regexp_group) n = n->param.child;
  if (n == nullptr) return;
  if (n->kind == regexp_meta && n->param.meta == regexp_meta_line_start) {
    first_meta = regexp_meta_line_start;
  } else if (n->kind == regexp_literal && !n->param.text->is_empty()) {
    int width = str::utf8_trailing((*n->param.text)[0]) + 1;
    if (width > n->param.text->get_length()) width = static_cast<int>(n->param.text->get_length());
    first_char = n->param.text->left(width);
  }
}

// ---- matching ----------------------------------------------------------------------------------

void cregexp::save(int32& slot, int32 value) {
  if (slot == value) return;
  m_trail.push_back({&slot, slot, false});
  slot = value;
}

void cregexp::save_flag(bool& flag, bool value) {
  if (flag == value) return;
  m_trail.push_back({&flag, flag ? 1 : 0, true});
  flag = value;
}

void cregexp::undo(std::size_t height) {
  while (m_trail.size() > height) {
    const trail_entry& t = m_trail.back();
    if (t.is_flag) *static_cast<bool*>(t.address) = t.old != 0;
    else *static_cast<int32*>(t.address) = t.old;
    m_trail.pop_back();
  }
}

uint32 cregexp::code_at(int32 position) const {
  const unsigned char b = m_text[position];
  if (b < 0x80) return b;
  // A continuation byte begins no character.
  if (b < 0xC0) return 0xFFFD;
  const auto* s = reinterpret_cast<const char*>(m_text);
  return str::utf8_decode(s + position, s + subject_end).code_point;
}

int32 cregexp::char_length(int32 position) const {
  if (position >= subject_end || m_text[position] < 0xC0) return 1;
  const auto* s = reinterpret_cast<const char*>(m_text);
  const int n = str::utf8_decode(s + position, s + subject_end).length;
  return n < 1 ? 1 : n;
}

int32 cregexp::char_before(int32 position) const {
  int32 q = position - 1;
  for (int k = 0; k < 3 && q > 0 && (m_text[q] & 0xC0) == 0x80; ++k) --q;
  if (q != position - 1 && m_text[q] >= 0xC0 && q + char_length(q) == position) return q;
  return position - 1;
}

bool cregexp::line_break_at(int32 p) const {
  if (p >= subject_end) return false;
  const uint32 c = code_at(p);
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool cregexp::line_break_before(int32 p) const {
  if (p <= 0 || p > subject_end) return false;
  const unsigned char* s = m_text;
  if (s[p - 1] >= 0x0A && s[p - 1] <= 0x0D) return true;
  if (p >= 2 && s[p - 2] == 0xC2 && s[p - 1] == 0x85) return true;
  return p >= 3 && s[p - 3] == 0xE2 && s[p - 2] == 0x80 && (s[p - 1] == 0xA8 || s[p - 1] == 0xA9);
}

namespace {
bool is_word_code(uint32 c) { return c == '_' || str::ch::is_letter_or_digit(static_cast<int64>(c)); }
}  // namespace

bool cregexp::is_word_boundary(int32 p) const {
  const bool a = p < subject_end && is_word_code(code_at(p));
  if (p <= 0) return a;
  return a != is_word_code(code_at(char_before(p)));
}

bool cregexp::test_meta(int32 kind, int32& p) {
  auto advance_if = [&](bool ok) {
    if (!ok) return false;
    p += char_length(p);
    return true;
  };
  const bool inside = p < subject_end;
  switch (kind) {
    case regexp_meta_any:
      if (!inside || (!single_line && line_break_at(p))) return false;
      return advance_if(true);
    case regexp_meta_line_start: return p == 0 || (multi_line && line_break_before(p));
    case regexp_meta_scheme_start: return p == scheme_start;
    case regexp_meta_line_end: return p == subject_end || (multi_line && line_break_at(p));
    case regexp_meta_digit: return inside && advance_if(str::ch::is_digit(static_cast<int64>(code_at(p))));
    case regexp_meta_not_digit: return inside && advance_if(!str::ch::is_digit(static_cast<int64>(code_at(p))));
    case regexp_meta_word: return inside && advance_if(is_word_code(code_at(p)));
    case regexp_meta_not_word: return inside && advance_if(!is_word_code(code_at(p)));
    case regexp_meta_space: return inside && advance_if(str::ch::is_whitespace(static_cast<int64>(code_at(p))));
    case regexp_meta_not_space: return inside && advance_if(!str::ch::is_whitespace(static_cast<int64>(code_at(p))));
    case regexp_meta_upper: return inside && advance_if(str::ch::is_upper_case(static_cast<int64>(code_at(p))));
    case regexp_meta_lower: return inside && advance_if(str::ch::is_lower_case(static_cast<int64>(code_at(p))));
    case regexp_meta_word_boundary: return is_word_boundary(p);
    case regexp_meta_not_word_boundary: return !is_word_boundary(p);
    case regexp_meta_no_letter_before:
      if (p >= subject_end || p <= 0) return true;
      return !str::ch::is_letter(static_cast<int64>(code_at(char_before(p))));
    case regexp_meta_set_match_start:
      if (matches != nullptr) save(matches->start[0], p);
      save_flag(start_fixed, true);
      return true;
    case regexp_meta_set_match_end:
      if (matches != nullptr) save(matches->end[0], p);
      save_flag(end_fixed, true);
      return true;
    default: return false;
  }
}

bool cregexp::named_bounds(const string& name, int32& s, int32& e) {
  if (named_matches == nullptr) return false;
  regexp_node* best = nullptr;
  for (regexp_node* g : m_named_groups)
    if (g->last_position >= 0 && g->name == name && (best == nullptr || g->last_position > best->last_position)) best = g;
  if (best != nullptr) {
    s = best->spare;
    e = best->max;
    return true;
  }
  const SMatch& m = (*named_matches)[name];
  s = m.start;
  e = m.end;
  return true;
}

bool cregexp::push_choice(regexp_node* node, int32 position, int32 action, int32 low, int32 index) {
  static_assert(sizeof(choice) == 32);
  if (m_choices.size() >= stack_limit || m_trail.size() > 2 * stack_limit) {
    limit_hit = true;
    return false;
  }
  m_choices.push_back({node, position, action, static_cast<uint32>(m_trail.size()), low, index,
                       static_cast<uint32>(m_ends.size())});
  return true;
}

void cregexp::drop_choices(std::size_t height) {
  if (height >= m_choices.size()) return;
  m_ends.resize(m_choices[height].ends);
  m_choices.resize(height);
}

int32 cregexp::single_width(const regexp_node* operand, int32 p) const {
  if (p >= subject_end) return 0;
  if (operand->test != nullptr) return operand->test->match(m_text, p, subject_end);
  const string& lit = *operand->param.text;
  const auto len = static_cast<int32>(lit.get_length());
  if (p + len > subject_end) return 0;
  const auto* at = reinterpret_cast<const char*>(m_text + p);
  if (ignore_case) return str::compare_ci(at, lit.c_str(), len) == 0 ? len : 0;
  return *at == lit[0] && std::memcmp(at, lit.c_str(), static_cast<std::size_t>(len)) == 0 ? len : 0;
}

bool cregexp::run(regexp_node* node, bool entering, int32 p, regexp_node* stop) {
  const std::size_t base = m_choices.size();
  const unsigned char* const s = m_text;
  const int32 end = subject_end;
  regexp_node* n = node;
  bool in = entering;
  for (;;) {
    if (++m_steps > m_step_budget) {
      limit_hit = true;
      drop_choices(base);
      return false;
    }
    if (!in && n == stop) {
      drop_choices(base);
      return true;
    }
    bool ok = true;
    bool moved = false;  // the case below already chose the next node
    auto enter = [&](regexp_node* at) {
      n = at->param.child;
      in = true;
      moved = true;
    };
    auto push = [&](int32 action) {
      if (push_choice(n, p, action)) return true;
      drop_choices(base);
      return false;
    };
    switch (n->kind) {
      case regexp_group:
      case regexp_named_group:
        if (in) {
          save(n->min, p);
          enter(n);
        } else if (n->number != -1) {
          if (n->kind == regexp_group && matches != nullptr) {
            const int g = n->number;
            if (!(g == 0 && start_fixed)) save(matches->start[g], n->min);
            if (!(g == 0 && end_fixed)) save(matches->end[g], p);
            if (matches->end[g] < matches->start[g]) save(matches->start[g], matches->end[g]);
          } else if (n->kind == regexp_named_group) {
            save(n->spare, n->min);
            save(n->max, p);
            save(n->last_position, ++m_named_sequence);
          }
        }
        break;
      case regexp_meta:
        if (n->test != nullptr) {
          const int32 w = p < end ? n->test->match(s, p, end) : 0;
          ok = w != 0;
          p += w;
        } else {
          ok = test_meta(n->param.meta, p);
        }
        break;
      case regexp_literal: {
        const string& lit = *n->param.text;
        const auto len = static_cast<int32>(lit.get_length());
        const auto* at = reinterpret_cast<const char*>(s + p);
        if (p + len > end) ok = false;
        else if (ignore_case) ok = str::compare_ci(at, lit.c_str(), len) == 0;
        else ok = *at == lit[0] && std::memcmp(at, lit.c_str(), static_cast<std::size_t>(len)) == 0;
        if (ok) p += len;
        break;
      }
      case regexp_class:
        if (n->test != nullptr) {
          const int32 w = p < end ? n->test->match(s, p, end) : 0;
          ok = w != 0;
          p += w;
        } else {
          ok = p < end && s[p] - 0x80u >= 0x40u && n->param.cls->contains_code(code_at(p));
          if (ok) p += char_length(p);
        }
        break;
      case regexp_repeat:
      case regexp_repeat_range:
      case regexp_lazy_repeat:
      case regexp_lazy_range: {
        const bool bounded = n->kind == regexp_repeat_range || n->kind == regexp_lazy_range;
        const bool lazy = n->kind == regexp_lazy_repeat || n->kind == regexp_lazy_range;
        if (n->single != nullptr) {
          // One choice point for the whole run instead of one per iteration.
          const regexp_node* op = n->single;
          const int32 max = bounded ? n->max : INT32_MAX;
          int32 q = p;
          int32 k = 0;
          if (lazy) {
            for (int32 w; k < n->min && (w = single_width(op, q)) != 0; ++k) q += w;
            if (n == m_lead_repeat) m_lead_end = q;
            if (k < n->min) {
              ok = false;
              break;
            }
            if (k < max && !push_choice(n, q, take_more, k)) {
              drop_choices(base);
              return false;
            }
            p = q;
            break;
          }
          int32 width = 0;
          bool uniform = true;
          // The run of one-byte characters in one table loop; the generic steps take over at the
          // first byte the table does not settle.
          if (op->test != nullptr) {
            const int32 r = op->test->run_of_single_bytes(s, q, end, max);
            if (r > q) {
              k = r - q;
              width = 1;
              q = r;
            }
          }
          for (int32 w; k < max && (w = single_width(op, q)) != 0; ++k) {
            if (k == 0) width = w;
            else uniform = uniform && w == width;
            q += w;
          }
          if (n == m_lead_repeat) m_lead_end = q;
          if (k < n->min) {
            ok = false;
            break;
          }
          if (k > n->min && !n->possessive) {
            if (uniform) {
              if (!push_choice(n, q, give_back, p + n->min * width, -width)) {
                drop_choices(base);
                return false;
              }
            } else {
              // Ends of the iterations from the min-th on, for giving them back one by one.
              if (!push_choice(n, q, give_back)) {
                drop_choices(base);
                return false;
              }
              const auto first = static_cast<int32>(m_ends.size());
              int32 e = p;
              for (int32 i = 0; i <= k; ++i) {
                if (i >= n->min) m_ends.push_back(e);
                if (i < k) e += single_width(op, e);
              }
              m_choices.back().low = first;
              m_choices.back().index = static_cast<int32>(m_ends.size()) - 1;
            }
          }
          p = q;
          break;
        }
        if (in) {
          save(n->number, n->min);
          save(n->spare, bounded ? n->max - n->min : 0);
          save(n->last_position, -1);
        }
        // An iteration that consumed nothing ends the loop: every further one would repeat it.
        if (!in && n->last_position == p) break;
        if (n->number > 0) {
          save(n->number, n->number - 1);
          save(n->last_position, p);
          enter(n);
          break;
        }
        if (bounded && n->spare == 0) break;
        save(n->last_position, p);
        if (bounded) save(n->spare, n->spare - 1);
        if (lazy) {
          if (!push(enter_operand)) return false;
        } else {
          if (!push(continue_after)) return false;
          enter(n);
        }
        break;
      }
      case regexp_alternative:
        if (in) {
          // An operand that cannot begin with this byte is passed over without a choice point.
          if (n->first != nullptr && (p >= end || !n->first->test(s[p]))) break;
          if (!push(continue_after)) return false;
          enter(n);
        } else {
          regexp_node* last = n;
          while (last->next != nullptr) last = last->next;
          n = last;  // continue from the last node of the list: climbs to its parent
        }
        break;
      case regexp_behind:
      case regexp_not_behind:
      case regexp_ahead:
      case regexp_not_ahead: {
        if (!in) {  // only reached inside the nested walk, which stops before
          drop_choices(base);
          return true;
        }
        const bool behind = n->kind == regexp_behind || n->kind == regexp_not_behind;
        const bool negative = n->kind == regexp_not_behind || n->kind == regexp_not_ahead;
        const int32 q = behind ? p - n->number : p;
        if (q < 0) {
          ok = negative;
          break;
        }
        const std::size_t height = m_trail.size();
        const bool found = run(n->param.child, true, q, n);
        if (limit_hit) {
          drop_choices(base);
          return false;
        }
        if (negative) {
          undo(height);  // what a rejected operand set is not part of the match
          ok = !found;
        } else {
          ok = found;
        }
        break;
      }
      case regexp_back_trace_ref: {
        // Without a back trace, or with its group unset, nothing matches.
        const int g = n->number;
        const regexp_matches* trace = back_matches;
        if (trace == nullptr || g >= trace->count || trace->start[g] < 0 || trace->end[g] < trace->start[g] ||
            trace->end[g] > static_cast<int32>(back_text.get_length())) {
          ok = false;
          break;
        }
        const int32 size = trace->end[g] - trace->start[g];
        m_steps += size / backref_bytes_per_step;
        if (p + size > end || std::memcmp(s + p, back_text.c_str() + trace->start[g], static_cast<std::size_t>(size)) != 0) {
          ok = false;
          break;
        }
        p += size;
        break;
      }
      case regexp_backref:
      case regexp_named_backref: {
        int32 from = -1;
        int32 to = -1;
        if (n->kind == regexp_backref) {
          const int g = n->number;
          if (g < 0 || g >= group_count || matches == nullptr) {
            ok = false;
            break;
          }
          from = matches->start[g];
          to = matches->end[g];
        } else if (!named_bounds(n->name, from, to)) {
          ok = false;
          break;
        }
        if (from < 0 || to < 0) {
          ok = false;
          break;
        }
        if (from >= to) break;
        // A long comparison is many steps' work: counted so, the limit bounds the time too.
        m_steps += (to - from) / backref_bytes_per_step;
        if (p + (to - from) > end || to > static_cast<int32>(subject.get_length()) ||
            std::memcmp(s + p, s + from, static_cast<std::size_t>(to - from)) != 0) {
          ok = false;
          break;
        }
        p += to - from;
        break;
      }
      default:
        break;
    }
    if (!ok) {
      // Fail: back to the newest choice point of this walk.
      for (;;) {
        if (m_choices.size() == base) return false;
        choice& c = m_choices.back();
        undo(c.trail);
        n = c.node;
        const std::size_t top = m_choices.size() - 1;
        if (c.action == give_back) {
          if (c.index >= 0) {
            p = m_ends[static_cast<std::size_t>(--c.index)];
            if (c.index == c.low) drop_choices(top);
          } else {
            p = c.position + c.index;  // index holds minus the width of one iteration
            // A literal right after the repeat can only match where its first byte stands: the
            // ends before any other byte are passed over without a walk.
            const regexp_node* after = n->next;
            if (!ignore_case && after != nullptr && after->kind == regexp_literal && m_shortcuts) {
              const char first = (*after->param.text)[0];
              while (p > c.low && (p >= end || static_cast<char>(s[p]) != first)) p += c.index;
              if (p < c.low) p = c.low;
            }
            if (p <= c.low) drop_choices(top);
            else c.position = p;
          }
          break;
        }
        if (c.action == take_more) {
          const int32 max = n->kind == regexp_lazy_range ? n->max : INT32_MAX;
          const int32 w = c.low < max ? single_width(n->single, c.position) : 0;
          if (w == 0) {
            if (n == m_lead_repeat) m_lead_end = c.position;
            drop_choices(top);
            continue;
          }
          p = c.position + w;
          if (n == m_lead_repeat) m_lead_end = p;
          if (++c.low >= max) drop_choices(top);
          else c.position = p;
          break;
        }
        p = c.position;
        const bool into_operand = c.action == enter_operand;
        drop_choices(top);
        if (into_operand) {
          n = n->param.child;
          in = true;
          moved = true;
        }
        break;
      }
      if (moved) continue;
    } else if (moved) {
      continue;
    }
    // Continue after n.
    if (n->next != nullptr) {
      n = n->next;
      in = true;
    } else {
      n = n->parent;
      in = false;
      if (n == nullptr) {
        drop_choices(base);
        return true;
      }
    }
  }
}

bool cregexp::match_node(regexp_node* node, regexp_node* prev, int32 position) {
  m_text = reinterpret_cast<const unsigned char*>(subject.c_str());
  if (node == nullptr) {
    if (prev == nullptr || prev->parent == nullptr) return true;
    return run(prev->parent, false, position, nullptr);
  }
  return run(node, true, position, nullptr);
}

bool cregexp::get_start_bytes(regexp_byte_set& out) const {
  if (error != regexp_error_none || tree == nullptr || !m_start_nonempty) return false;
  out = m_start_bytes;
  // Without case, a character of another script may fold to the one the pattern names.
  if (ignore_case) out.set_range(0x80, 0xFF);
  return true;
}

bool cregexp::quick_check(strsize position) {
  if (first_meta == regexp_meta_line_start) return position == 0;
  if (position >= subject_end) return false;
  const auto p = static_cast<int32>(position);
  const strsize n = first_char.get_length();
  if (ignore_case) {
    const char* want = first_char.c_str();
    const str::utf8_decoded d = str::utf8_decode(want, want + n);
    // Bytes that form no character compare as the literal does, so the check never rejects
    // a position where the literal matches.
    if (!d.valid || d.length != n)
      return p + n <= subject_end && str::compare_ci(reinterpret_cast<const char*>(m_text + p), want, n) == 0;
    return str::ch::to_lower_code(code_at(p)) == str::ch::to_lower_code(d.code_point);
  }
  return p + n <= subject_end && std::memcmp(m_text + p, first_char.c_str(), static_cast<std::size_t>(n)) == 0;
}

int32 cregexp::next_start(int32 p) const {
  const int32 end = subject_end;
  const unsigned char* const s = m_text;
  if (first_meta == regexp_meta_line_start) {
    if (!multi_line) return p == 0 ? 0 : end + 1;
    while (p <= end && p != 0 && !line_break_before(p)) p += p < end ? char_length(p) : 1;
    return p;
  }
  // A byte that begins no character never starts these shortcuts, so every position they find
  // is one the walk from p reaches.
  if (m_lead_literal != nullptr) return next_literal(p);
  if (m_follow_literal != nullptr) return next_follow(p);
  if (m_anchor_literal != nullptr) return next_anchored(p);
  if (m_use_start_bytes) {
    if (m_start_ranges.usable() && p < end) p = m_start_ranges.find(s, p, end);
    while (p < end && !m_start_bytes.test(s[p])) ++p;
    return p < end ? p : end + 1;
  }
  return p;
}

// The first place at or after p where the leading literal stands, else subject_end + 1. The
// literal's rarest byte is looked for by memchr and the literal compared around each find; when
// the byte turns out common in this text, memmem takes the rest.
int32 cregexp::next_literal(int32 p) const { return find_literal(*m_lead_literal, m_lead_rare, p); }

// The first place at or after p where lit stands, else subject_end + 1; rare is the offset of its
// least likely byte.
int32 cregexp::find_literal(const string& lit, int32 rare, int32 p) const {
  const int32 end = subject_end;
  const unsigned char* const s = m_text;
  const auto length = static_cast<int32>(lit.get_length());
  if (p >= end || end - p < length) return end + 1;
  const auto* want = reinterpret_cast<const unsigned char*>(lit.c_str());
  if (length == 1) {
    const void* hit = std::memchr(s + p, want[0], static_cast<std::size_t>(end - p));
    return hit != nullptr ? static_cast<int32>(static_cast<const unsigned char*>(hit) - s) : end + 1;
  }
  const int32 k = rare;
  const unsigned char* from = s + p + k;
  const unsigned char* const last = s + end - length + k;  // the last place the byte may stand
  int32 misses = 0;
  while (from <= last) {
    const auto* hit = static_cast<const unsigned char*>(std::memchr(from, want[k], static_cast<std::size_t>(last - from + 1)));
    if (hit == nullptr) return end + 1;
    const unsigned char* start = hit - k;
    if (std::memcmp(start, want, static_cast<std::size_t>(length)) == 0) return static_cast<int32>(start - s);
    from = hit + 1;
    // More than one miss in every 64 bytes passed: the byte is common here.
    if (++misses > 8 && (from - (s + p)) < static_cast<std::ptrdiff_t>(misses) * 64) {
      const unsigned char* next = start + 1;
      const void* found = memmem(next, static_cast<std::size_t>(s + end - next), want, static_cast<std::size_t>(length));
      return found != nullptr ? static_cast<int32>(static_cast<const unsigned char*>(found) - s) : end + 1;
    }
  }
  return end + 1;
}

// The first place at or after p where an attempt can match when the pattern is a repeat (at
// least one character) and then a literal: the start of the run of bytes the repeat's characters
// can hold that ends right before the next place of the literal. A match needs such a run before
// its literal, so none begins earlier; the attempts inside a run that fail are passed over by the
// search's own skip. The walk back is made once for each place of the literal.
int32 cregexp::next_follow(int32 p) const {
  const unsigned char* const s = m_text;
  for (int32 from = p + 1;;) {
    const int32 q = find_literal(*m_follow_literal, m_follow_rare, from);
    if (q > subject_end) return subject_end + 1;
    if (m_follow_run.test(s[q - 1])) {
      if (q == m_follow_at && m_follow_from <= p) return p;
      int32 r = q - 1;
      while (r > p && m_follow_run.test(s[r - 1])) --r;
      m_follow_at = q;
      m_follow_from = r;
      return r;
    }
    from = q + 1;
  }
}

// The first place at or after p where an attempt can match when a literal stands a bounded
// distance after the start: a byte a match can begin with, in the window before the next place
// of the literal. No start before the window has the literal within reach; one past it waits
// for a later place of the literal.
int32 cregexp::next_anchored(int32 p) const {
  const int32 end = subject_end;
  const unsigned char* const s = m_text;
  while (p <= end) {
    const int64 from = int64{p} + m_anchor_min;
    if (from > end) return end + 1;
    // The place kept from the last call is the first at or after its own start, and so at or
    // after this one's while it is not behind it.
    int32 q = m_anchor_at;
    if (q < from) {
      q = find_literal(*m_anchor_literal, m_anchor_rare, static_cast<int32>(from));
      m_anchor_at = q;
    }
    if (q > end) return end + 1;
    const int32 last = q - m_anchor_min;  // the last start this place of the literal serves
    int32 c = static_cast<int32>(std::max<int64>(p, int64{q} - m_anchor_max));
    // A window of up to sixteen bytes in one look at the ranges where the text has them.
    if (m_start_ranges.usable() && last - c < 16 && end - c >= 16) {
      const std::uint32_t bits = m_start_ranges.block(s, c) & ((2u << (last - c)) - 1);
      if (bits != 0) return c + std::countr_zero(bits);
      p = last + 1;
      continue;
    }
    if (m_start_ranges.usable()) c = m_start_ranges.find(s, c, last + 1);
    while (c <= last && !m_start_bytes.test(s[c])) ++c;
    if (c <= last) return c;
    p = last + 1;
  }
  return end + 1;
}

// The plain walk's answer for a linear expression without its choice points and trail: every
// step is passed once and counted as the walk counts it, and the group bounds are stored only
// when the whole expression matched.
bool cregexp::run_linear(int32 p) {
  const unsigned char* const s = m_text;
  const int32 end = subject_end;
  const int32 start = p;
  // Each group's start, then each group's end.
  int32* const marks = m_linear_marks.data();
  int32* const closes = marks + m_linear_marks.size() / 2;
  const linear_step* const first = m_linear.data();
  const linear_step* const last = first + m_linear.size();
  // The walk takes one step for each node and two for the root group (its start and its end):
  // when all of them fit in the budget they are counted once at the end.
  const bool counted = m_steps + static_cast<int64>(m_linear.size()) + 2 > m_step_budget;
  if (counted && ++m_steps > m_step_budget) [[unlikely]] {
    limit_hit = true;
    return false;
  }
  const linear_step* step = first;
  bool ok = true;
  // One-byte characters at every byte: each byte answered by its table.
  const auto bytes = static_cast<int32>(m_byte_tables.size());
  if (bytes != 0 && !counted && end - p >= bytes) {
    const std::uint8_t* const* tables = m_byte_tables.data();
    int32 i = 0;
    std::uint8_t v = 1;
    while (i < bytes && (v = tables[i][s[p + i]]) == 1) ++i;
    if (i == bytes) {
      m_steps += static_cast<int64>(m_linear.size()) + 2;
      tree->min = p;
      if (matches != nullptr) {
        matches->start[0] = p;
        matches->end[0] = p + bytes;
      }
      const std::size_t half = m_byte_marks.size() / 2;
      for (const linear_step* open : m_linear_groups) {
        regexp_node* group = const_cast<regexp_node*>(open->node);
        const auto slot = static_cast<std::size_t>(open->value);
        group->min = p + m_byte_marks[slot];
        if (group->kind == regexp_group && group->number != -1 && matches != nullptr) {
          matches->start[group->number] = p + m_byte_marks[slot];
          matches->end[group->number] = p + m_byte_marks[half + slot];
        }
      }
      return true;
    }
    // A refused byte fails the step it belongs to, as the walk would there.
    if (v == 0) {
      m_steps += m_byte_steps[static_cast<std::size_t>(i)] + 2;
      return false;
    }
  }
  for (; step != last; ++step) {
    if (counted && ++m_steps > m_step_budget) [[unlikely]] {
      limit_hit = true;
      return false;
    }
    switch (step->kind) {
      case linear_step::open: marks[step->value] = p; continue;
      case linear_step::close: closes[step->value] = p; continue;
      case linear_step::nothing: continue;
      case linear_step::anchor: ok = test_meta(step->node->param.meta, p); break;
      case linear_step::test: {
        const int32 w = p < end ? step->check->match(s, p, end) : 0;
        ok = w != 0;
        p += w;
        break;
      }
      case linear_step::byte:
        ok = p < end && s[p] == step->value;
        p += ok ? 1 : 0;
        break;
      case linear_step::literal: {
        const int32 w = single_width(step->node, p);
        ok = w != 0;
        p += w;
        break;
      }
      case linear_step::repeat: {
        int32 q = p;
        int32 k = 0;
        if (step->check != nullptr) {
          const int32 r = step->check->run_of_single_bytes(s, q, end, step->max);
          k = r - q;
          q = r;
        }
        for (int32 w; k < step->max && (w = single_width(step->operand, q)) != 0; ++k) q += w;
        if (step->lead) m_lead_end = q;
        ok = k >= step->min;
        p = q;
        break;
      }
    }
    if (!ok) break;
  }
  if (!ok) {
    if (!counted) m_steps += (step - first) + 2;
    return false;
  }
  if (counted) {
    if (++m_steps > m_step_budget) [[unlikely]] {
      limit_hit = true;
      return false;
    }
  } else {
    m_steps += static_cast<int64>(m_linear.size()) + 2;
  }
  // The walk leaves each group's start in its node, and the bounds of the numbered groups in
  // the record.
  tree->min = start;
  if (matches != nullptr) {
    matches->start[0] = start;
    matches->end[0] = p;
  }
  for (const linear_step* open : m_linear_groups) {
    regexp_node* group = const_cast<regexp_node*>(open->node);
    group->min = marks[open->value];
    if (group->kind == regexp_group && group->number != -1 && matches != nullptr) {
      matches->start[group->number] = marks[open->value];
      matches->end[group->number] = closes[open->value];
    }
  }
  return true;
}

bool cregexp::search(strsize position) {
  limit_hit = false;
  if (error != regexp_error_none || tree == nullptr) return false;
  if (position < 0) position = 0;
  m_text = reinterpret_cast<const unsigned char*>(subject.c_str());
  // U+FFFF (no leading character) compared in place: the search runs once for every match.
  const bool leading = first_meta != 0 || first_char.get_length() != 3 ||
                       std::memcmp(first_char.c_str(), "\xEF\xBF\xBF", 3) != 0;
  if (!position_moves && leading && !quick_check(position)) return false;
  if (matches != nullptr) {
    for (int i = 0; i < group_count; ++i) matches->start[i] = matches->end[i] = -1;
    matches->count = group_count;
  }
  // "\m" and "\M" hold for the match that passes them, not for later ones.
  start_fixed = false;
  end_fixed = false;
  for (regexp_node* g : m_named_groups) g->last_position = -1;
  m_named_sequence = 0;
  m_steps = 0;
  m_lead_end = -1;
  m_follow_at = -1;
  m_anchor_at = -1;
  // An attempt known to fail from an earlier search over the same subject.
  if (!position_moves && named_matches == nullptr && in_failed_run(static_cast<int32>(position))) return false;
  const int64 bytes = subject_end >= position ? subject_end - position + 1 : 1;
  m_step_budget = m_step_limit > INT64_MAX - steps_per_byte * bytes ? INT64_MAX : m_step_limit + steps_per_byte * bytes;
  if (m_pool != nullptr && m_pool->remaining < m_step_budget) m_step_budget = m_pool->remaining > 0 ? m_pool->remaining : 0;
  bool found = false;
  for (auto p = static_cast<int32>(position); p <= subject_end;) {
    if (position_moves) {
      p = next_start(p);
      // A leading literal that is not there as a whole cannot match anywhere further on.
      if (p > subject_end) break;
      if (m_lead_literal == nullptr && !m_use_start_bytes && first_meta == 0 && leading && !quick_check(p)) {
        p += p < subject_end ? char_length(p) : 1;
        continue;
      }
    }
    m_choices.clear();
    m_trail.clear();
    m_ends.clear();
    m_lead_end = -1;
    if (m_is_linear ? run_linear(p) : run(tree, true, p, nullptr)) {
      found = true;
      m_match_position = p;
      break;
    }
    undo(0);
    if (limit_hit || !position_moves) break;
    // Every attempt that starts inside the leading repeat's run tries a subset of what this one
    // tried after it, so the search resumes past the run.
    if (m_lead_end > p) p = m_lead_end;
    p += p < subject_end ? char_length(p) : 1;
  }
  if (found && named_matches != nullptr) {
    // The map takes each name's bounds from the group passed last, as "\p{name}" does.
    std::vector<regexp_node*> passed;
    for (regexp_node* g : m_named_groups)
      if (g->last_position >= 0) passed.push_back(g);
    std::sort(passed.begin(), passed.end(),
              [](const regexp_node* a, const regexp_node* b) { return a->last_position < b->last_position; });
    for (regexp_node* g : passed) (*named_matches)[g->name] = SMatch{g->spare, g->max};
  }
  if (!found && !limit_hit && !position_moves && named_matches == nullptr) note_failed_run(static_cast<int32>(position));
  if (m_pool != nullptr) {
    const int64 taken = m_steps < m_step_budget ? m_steps : m_step_budget;
    m_pool->remaining -= taken;
    m_pool->taken += taken;
  }
  m_choices.clear();
  m_trail.clear();
  m_ends.clear();
  return found;
}

// An attempt at a later place inside the run that the failed one's leading repeat took ends its
// own run where that one ended, and tries a part of what it tried after it: it fails too. Later
// places count only over one-byte characters, where each is one the run passed through as a
// whole character; and only while a later attempt's own step budget, smaller by its bytes, still
// covers every step the failed one took, so that none of them would have stopped at the limit.
void cregexp::note_failed_run(int32 position) {
  if (m_lead_repeat == nullptr || m_lead_end <= position) return;
  int32 through = m_lead_end;
  for (int32 q = position; q < through; ++q) {
    if (m_text[q] >= 0x80) {
      through = q;
      break;
    }
  }
  if (m_steps > m_step_limit) {
    const int64 bytes = (m_steps - m_step_limit + steps_per_byte - 1) / steps_per_byte;
    through = static_cast<int32>(std::min<int64>(through, int64{subject_end} + 1 - bytes));
  }
  if (through <= position) return;
  m_failed_run = {m_text, subject_end, scheme_start, position, through};
}

bool cregexp::in_failed_run(int32 position) const {
  const failed_run& f = m_failed_run;
  return f.text == m_text && f.end == subject_end && f.scheme_start == scheme_start && f.from <= position &&
         position <= f.through;
}

void cregexp::take_subject(const string& text, strsize end) {
  if (text.c_str() != subject.c_str()) m_failed_run = {};
  subject = text;
  subject_end = static_cast<int32>(end);
}

bool cregexp::parse(const string& text, regexp_matches* record, regexp_named_matches* named) {
  limit_hit = false;
  if (error != regexp_error_none) return false;
  take_subject(text, text.get_length());
  matches = record;
  scheme_start = 0;
  named_matches = named;
  const bool found = search(0);
  named_matches = nullptr;
  return found;
}

bool cregexp::parse(const string& text, strsize position, strsize end_position, regexp_matches* record, void*,
                    int32 scheme_start_position, int position_moves_override) {
  limit_hit = false;
  if (error != regexp_error_none) return false;
  const bool saved = position_moves;
  if (position_moves_override != -1) position_moves = position_moves_override != 0;
  scheme_start = scheme_start_position;
  if (end_position < 0 || end_position > text.get_length()) end_position = text.get_length();
  take_subject(text, end_position);
  matches = record;
  named_matches = nullptr;
  const bool found = search(position);
  position_moves = saved;
  return found;
}

void cregexp::set_back_trace(const string& text, regexp_matches* record) {
  back_text = text;
  back_matches = record;
  // "\yN" reads the back trace: attempts known to fail against the old one may match now.
  m_failed_run = {};
}

void cregexp::get_back_trace(string& text, regexp_matches*& record) const {
  text = back_text;
  record = back_matches;
}
