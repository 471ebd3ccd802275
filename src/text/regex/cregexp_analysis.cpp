// What the compiler works out of a tree for the matcher's shortcuts: the character tests of
// classes and escapes, the single repeats and which of them never need to give back, the bytes
// each alternative and the whole expression can begin with, and the leading literal or repeat
// that lets a search skip ahead.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "text/regex/cregexp.h"

namespace {

// What a piece of pattern can begin with: the bytes, whether it can match the empty text, and
// whether it can do so wherever it stands (no anchor, look-around or back-reference decides).
struct first_info {
  regexp_byte_set bytes;
  bool nullable = false;
  bool always_empty = false;
};

bool is_repeat(int32 kind) {
  return kind == regexp_repeat || kind == regexp_repeat_range || kind == regexp_lazy_repeat ||
         kind == regexp_lazy_range;
}

bool is_look_around(int32 kind) {
  return kind == regexp_behind || kind == regexp_not_behind || kind == regexp_ahead || kind == regexp_not_ahead;
}

bool is_ascii(const string& text) {
  for (strsize i = 0; i < text.get_length(); ++i)
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  return true;
}

// How often a byte turns up in ordinary text, roughly (higher: more often): spaces and the
// common lower-case letters most, capitals, digits, controls and bytes of other scripts least.
int commonness(unsigned char b) {
  if (b == ' ') return 9;
  if (b >= 'a' && b <= 'z') {
    static constexpr char frequent[] = "etaoinsrhl";
    for (const char* f = frequent; *f != 0; ++f)
      if (*f == b) return 8;
    return 6;
  }
  if (b == '.' || b == ',' || b == '\n' || b == '\t' || b == '-' || b == '_') return 5;
  if (b >= '0' && b <= '9') return 4;
  if (b >= 'A' && b <= 'Z') return 3;
  if (b >= 0x80) return 2;
  return b < 0x20 ? 0 : 1;
}

// Widths past this are not worth bounding: the window before an anchor would be too wide.
constexpr int64 bounded_width = 4096;

class analyser {
public:
  analyser(bool ignore_case, bool multi_line, std::size_t nodes) : m_ignore_case(ignore_case), m_multi_line(multi_line) {
    m_known.reserve(nodes);
  }

  // The list from head to its end; alternatives stand at its front, as the operand pass leaves them.
  first_info of_list(const regexp_node* head) const {
    first_info alternatives;
    const regexp_node* n = head;
    for (; n != nullptr && n->kind == regexp_alternative; n = n->next) {
      const first_info& a = of_node(n);
      alternatives.bytes.add(a.bytes);
      alternatives.nullable = alternatives.nullable || a.nullable;
      alternatives.always_empty = alternatives.always_empty || a.always_empty;
    }
    first_info sequence;
    sequence.nullable = true;
    sequence.always_empty = true;
    for (; n != nullptr; n = n->next) {
      const first_info& f = of_node(n);
      sequence.bytes.add(f.bytes);
      if (!f.nullable) {
        sequence.nullable = false;
        sequence.always_empty = false;
        break;
      }
      sequence.always_empty = sequence.always_empty && f.always_empty;
    }
    sequence.bytes.add(alternatives.bytes);
    sequence.nullable = sequence.nullable || alternatives.nullable;
    sequence.always_empty = sequence.always_empty || alternatives.always_empty;
    return sequence;
  }

  // Each node's answer is worked out once, so long patterns cost linear time.
  const first_info& of_node(const regexp_node* n) const {
    const auto known = m_known.find(n);
    if (known != m_known.end()) return known->second;
    const first_info f = work_out(n);
    return m_known.emplace(n, f).first->second;
  }

private:
  first_info work_out(const regexp_node* n) const {
    first_info f;
    switch (n->kind) {
      case regexp_alternative: return of_list(n->param.child);  // the operand alone
      case regexp_literal: {
        const auto b = static_cast<unsigned char>((*n->param.text)[0]);
        f.bytes.set(b);
        if (m_ignore_case && ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'))) f.bytes.set(b ^ 0x20);
        return f;
      }
      case regexp_class: f.bytes = n->test->first_bytes(); return f;
      case regexp_meta:
        if (n->test != nullptr) {
          f.bytes = n->test->first_bytes();
          return f;
        }
        // Anchors take no character; "\m" and "\M" always hold.
        f.nullable = true;
        f.always_empty = n->param.meta == regexp_meta_set_match_start || n->param.meta == regexp_meta_set_match_end;
        return f;
      case regexp_group:
      case regexp_named_group: return of_list(n->param.child);
      case regexp_backref:
      case regexp_named_backref:
      case regexp_back_trace_ref:
        f.bytes.set_range(0, 255);
        f.nullable = true;
        return f;
      default: break;
    }
    if (is_repeat(n->kind)) {
      f = of_list(n->param.child);
      if (n->min == 0) f.nullable = f.always_empty = true;
      return f;
    }
    f.nullable = true;  // look-arounds take nothing; the empty node is empty
    f.always_empty = !is_look_around(n->kind);
    return f;
  }

public:
  // Whether a greedy single repeat can keep every iteration it took: what follows it can take
  // no character the repeat would give back, and cannot match the empty text there either.
  bool possessive(const regexp_node* repeat) const {
    const regexp_char_test* test = repeat->single->test;
    regexp_byte_set taken;
    if (test != nullptr) {
      taken = test->first_bytes();
    } else {
      taken = of_node(repeat->single).bytes;
    }
    regexp_byte_set follow;
    bool conditional = false;
    const regexp_node* n = repeat;
    int looked = 0;
    for (;;) {
      for (const regexp_node* m = n->next; m != nullptr; m = m->next) {
        // A follow that stays empty this long is not worth the look: the repeat keeps its choice.
        if (++looked > follow_look_limit) return false;
        if (stops_give_back(m, repeat, taken)) return !follow.intersects(taken);
        const first_info& f = of_node(m);
        follow.add(f.bytes);
        if (!f.nullable) return !follow.intersects(taken);
        conditional = conditional || !f.always_empty;
      }
      const regexp_node* parent = n->parent;
      // At the end of the expression or of a look-around's operand the walk is over: a follow
      // that can always match the empty text never sends it back.
      if (parent == nullptr || is_look_around(parent->kind)) return !conditional;
      if (parent->kind == regexp_group || parent->kind == regexp_named_group) {
        n = parent;
      } else if (parent->kind == regexp_alternative) {
        // After an alternative's operand the walk goes on after the list that holds it.
        n = parent;
        while (n->next != nullptr) n = n->next;
      } else {
        return false;  // the end of a repeated operand: the next iteration may want it back
      }
    }
  }

private:
  // An anchor that fails at every position the repeat could give back to.
  bool stops_give_back(const regexp_node* m, const regexp_node* repeat, const regexp_byte_set& taken) const {
    if (m->kind != regexp_meta || m->test != nullptr) return false;
    if (m->param.meta == regexp_meta_line_end) {
      // Below the end, "$" needs a line break under "m"; the repeat takes none.
      if (!m_multi_line) return true;
      return !taken.any_in(0x0A, 0x0D) && !taken.test(0xC2) && !taken.test(0xE2);
    }
    if (m->param.meta == regexp_meta_word_boundary) {
      // After at least one word character, and before another, there is no boundary.
      return repeat->min >= 1 && repeat->single->test != nullptr && repeat->single->test->only_ascii_word();
    }
    return false;
  }

  static constexpr int follow_look_limit = 64;
  bool m_ignore_case;
  bool m_multi_line;
  mutable std::unordered_map<const regexp_node*, first_info> m_known;
};

// The bytes a node takes in any match, from lo to hi; false when they have no small bound (or
// the node holds an alternative, a back-reference or a look-around).
bool byte_width(const regexp_node* n, int64& lo, int64& hi);

bool list_width(const regexp_node* head, int64& lo, int64& hi) {
  lo = hi = 0;
  for (const regexp_node* n = head; n != nullptr; n = n->next) {
    int64 a = 0;
    int64 b = 0;
    if (!byte_width(n, a, b)) return false;
    lo += a;
    hi += b;
    if (hi > bounded_width) return false;
  }
  return true;
}

bool byte_width(const regexp_node* n, int64& lo, int64& hi) {
  switch (n->kind) {
    case regexp_empty: lo = hi = 0; return true;
    case regexp_literal: lo = hi = n->param.text->get_length(); return true;
    case regexp_class:
    case regexp_meta:
      if (n->test != nullptr) {
        lo = 1;
        hi = n->test->longest();
        return true;
      }
      // Anchors, "\m" and "\M" take no character.
      lo = hi = 0;
      return n->kind == regexp_meta;
    case regexp_group:
    case regexp_named_group: return list_width(n->param.child, lo, hi);
    case regexp_repeat_range:
    case regexp_lazy_range: {
      if (n->single == nullptr) return false;
      int64 a = 0;
      int64 b = 0;
      if (!byte_width(n->single, a, b)) return false;
      lo = a * n->min;
      hi = b * n->max;
      return hi <= bounded_width;
    }
    default: return false;
  }
}

// Whether n may stand before a leading repeat: an anchor, or one character of one byte.
bool lead_prefix(const regexp_node* n) {
  if (n->kind == regexp_literal) return true;
  if (n->kind == regexp_class) return n->test != nullptr;
  return n->kind == regexp_meta && (n->test != nullptr || !regexp_char_test::is_character_meta(n->param.meta));
}

// Whether every character that n, and each node of its lists, can take is a one-byte character
// whose table entry in taken accepts it: literals, character tests, anchors, groups, repeats and
// alternatives of them.
bool takes_only(const regexp_node* n, const std::uint8_t* taken, bool ignore_case) {
  switch (n->kind) {
    case regexp_empty: return true;
    case regexp_literal: {
      const string& lit = *n->param.text;
      if (ignore_case) return false;
      for (strsize i = 0; i < lit.get_length(); ++i)
        if (static_cast<unsigned char>(lit[i]) >= 0x80 || taken[static_cast<unsigned char>(lit[i])] != 1) return false;
      return true;
    }
    case regexp_class:
    case regexp_meta: {
      if (n->test == nullptr) return n->kind == regexp_meta && !regexp_char_test::is_character_meta(n->param.meta);
      const std::uint8_t* own = n->test->table();
      for (int b = 0; b < 256; ++b)
        if (own[b] != 0 && (b >= 0x80 || taken[b] != 1)) return false;
      return true;
    }
    case regexp_group:
    case regexp_named_group:
    case regexp_alternative:
    case regexp_repeat:
    case regexp_repeat_range:
    case regexp_lazy_repeat:
    case regexp_lazy_range:
      for (const regexp_node* m = n->param.child; m != nullptr; m = m->next)
        if (!takes_only(m, taken, ignore_case)) return false;
      return true;
    default: return false;  // look-arounds and back-references
  }
}

// Whether every character the nodes from head up to the repeat take is a one-byte character the
// repeat's operand takes too, so that the repeat's run goes on across them: an attempt that
// starts later inside that run ends its own run where the earlier one ended.
bool within_run(const regexp_node* head, const regexp_node* repeat, bool ignore_case) {
  if (head == repeat) return true;
  if (repeat->single->test == nullptr) return false;
  for (const regexp_node* n = head; n != repeat; n = n->next)
    if (!takes_only(n, repeat->single->test->table(), ignore_case)) return false;
  return true;
}

}  // namespace

bool cregexp::nesting_too_deep() const {
  struct level {
    const regexp_node* list;
    int depth;
  };
  std::vector<level> work{{tree, 0}};
  while (!work.empty()) {
    const level l = work.back();
    work.pop_back();
    for (const regexp_node* n = l.list; n != nullptr; n = n->next) {
      if (!n->owns_list() || n->param.child == nullptr) continue;
      if (l.depth + 1 > max_nesting) return true;
      work.push_back({n->param.child, l.depth + 1});
    }
  }
  return false;
}

void cregexp::analyse() {
  // Every node, parents before their operands and bodies.
  std::vector<regexp_node*> nodes;
  std::vector<regexp_node*> lists{tree};
  while (!lists.empty()) {
    regexp_node* head = lists.back();
    lists.pop_back();
    for (regexp_node* n = head; n != nullptr; n = n->next) {
      nodes.push_back(n);
      if (n->owns_list() && n->param.child != nullptr) lists.push_back(n->param.child);
    }
  }
  if (!m_shortcuts) return;
  for (regexp_node* n : nodes) {
    if (n->kind == regexp_class) {
      m_tests.push_back(std::make_unique<regexp_char_test>(regexp_char_test::for_class(*n->param.cls)));
      n->test = m_tests.back().get();
    } else if (n->kind == regexp_meta && regexp_char_test::is_character_meta(n->param.meta)) {
      n->test = &regexp_char_test::for_meta(n->param.meta, single_line);
    }
  }
  const analyser a(ignore_case, multi_line, nodes.size());
  for (regexp_node* n : nodes) {
    if (is_repeat(n->kind)) {
      const regexp_node* op = n->param.child;
      // A non-capturing group around one element changes nothing.
      while (op != nullptr && op->next == nullptr && op->kind == regexp_named_group && op->number == -1)
        op = op->param.child;
      if (op == nullptr || op->next != nullptr || !(op->kind == regexp_literal || op->test != nullptr)) continue;
      n->single = op;
      const bool greedy = n->kind == regexp_repeat || n->kind == regexp_repeat_range;
      const bool choices = n->kind == regexp_repeat || n->max > n->min;
      n->possessive = greedy && choices && a.possessive(n);
    } else if (n->kind == regexp_alternative) {
      const first_info& f = a.of_node(n);
      if (f.nullable) continue;
      m_sets.push_back(std::make_unique<regexp_byte_set>(f.bytes));
      n->first = m_sets.back().get();
    }
  }

  // Search shortcuts, from the root's body.
  const regexp_node* head = tree->param.child;
  const regexp_node* lead = tree;
  while (lead != nullptr && (lead->kind == regexp_group || lead->kind == regexp_named_group)) lead = lead->param.child;
  const auto continuation = [](unsigned char b) { return b >= 0x80 && b < 0xC0; };
  if (lead != nullptr && lead->kind == regexp_literal && !ignore_case &&
      !continuation(static_cast<unsigned char>((*lead->param.text)[0]))) {
    m_lead_literal = lead->param.text;
    const string& lit = *m_lead_literal;
    for (strsize i = 1; i < lit.get_length(); ++i)
      if (commonness(static_cast<unsigned char>(lit[i])) < commonness(static_cast<unsigned char>(lit[m_lead_rare])))
        m_lead_rare = static_cast<int32>(i);
  }
  const first_info start = a.of_list(head);
  // Bytes that begin no character would let a scan stop inside one; a set of nearly every byte
  // rules out too little to pay for the scan.
  m_use_start_bytes = !start.nullable && !start.bytes.any_in(0x80, 0xBF) && start.bytes.count() < 192;
  m_start_bytes = start.bytes;
  m_start_nonempty = !start.nullable;
  if (!m_use_start_bytes || !m_start_ranges.build(start.bytes)) m_start_ranges = regexp_byte_ranges();
  // A leading unbounded repeat of one character, or one after anchors and characters of one
  // byte that its operand takes too: an attempt inside its run tries nothing new. (A literal of
  // more characters may begin an attempt between the starts of its iterations, which tries what
  // the run's attempt did not.)
  const regexp_node* lead_repeat = head;
  while (lead_repeat != nullptr && lead_prefix(lead_repeat)) lead_repeat = lead_repeat->next;
  if (lead_repeat != nullptr && (lead_repeat->kind == regexp_repeat || lead_repeat->kind == regexp_lazy_repeat) &&
      lead_repeat->single != nullptr &&
      (lead_repeat->single->test != nullptr ||
       (lead_repeat->single->param.text->get_length() == 1 && is_ascii(*lead_repeat->single->param.text))) &&
      within_run(head, lead_repeat, ignore_case)) {
    m_lead_repeat = lead_repeat;
  }
  // A repeat that keeps its whole run may follow anything that takes only characters of that run:
  // every way through what stands before it then ends inside the run, and the run's end is tried
  // alone. No back-reference may tell those ways apart.
  bool refers_back = false;
  for (const regexp_node* n : nodes)
    refers_back = refers_back || n->kind == regexp_backref || n->kind == regexp_named_backref || n->kind == regexp_back_trace_ref;
  if (m_lead_repeat == nullptr && head != nullptr && head->kind != regexp_alternative && !refers_back) {
    const regexp_node* n = head;
    while (n != nullptr && !(n->kind == regexp_repeat && n->possessive && n->single != nullptr && n->single->test != nullptr)) n = n->next;
    if (n != nullptr) {
      bool inside = true;
      for (const regexp_node* m = head; inside && m != n; m = m->next) inside = takes_only(m, n->single->test->table(), ignore_case);
      if (inside) m_lead_repeat = n;
    }
  }
  if (head != nullptr && head == m_lead_repeat) {
    // At least one character, then a literal: the bytes a run of the repeat can hold are the
    // first bytes of its characters and, where some take more than one byte, the bytes that
    // continue a character.
    const regexp_node* after = head->next;
    if (head->min >= 1 && head->single->test != nullptr && after != nullptr && after->kind == regexp_literal &&
        !ignore_case && !after->param.text->is_empty() && is_ascii(*after->param.text)) {
      m_follow_run = head->single->test->first_bytes();
      if (m_follow_run.any_in(0x80, 0xFF)) m_follow_run.set_range(0x80, 0xBF);
      m_follow_literal = after->param.text;
      const string& lit = *m_follow_literal;
      for (strsize i = 1; i < lit.get_length(); ++i)
        if (commonness(static_cast<unsigned char>(lit[i])) < commonness(static_cast<unsigned char>(lit[m_follow_rare])))
          m_follow_rare = static_cast<int32>(i);
    }
  }
  // A literal after a bounded start, when its bytes are rarer than letters: the search looks for
  // it and tries the bytes a match can begin with in the window before it.
  if (m_lead_literal == nullptr && m_follow_literal == nullptr && m_use_start_bytes && !ignore_case) {
    int64 lo = 0;
    int64 hi = 0;
    for (const regexp_node* n = head; n != nullptr; n = n->next) {
      if (n->kind == regexp_literal && n != head) {
        const string& lit = *n->param.text;
        int32 rare = 0;
        for (strsize i = 1; i < lit.get_length(); ++i)
          if (commonness(static_cast<unsigned char>(lit[i])) < commonness(static_cast<unsigned char>(lit[rare])))
            rare = static_cast<int32>(i);
        if (commonness(static_cast<unsigned char>(lit[rare])) < commonness('a')) {
          m_anchor_literal = n->param.text;
          m_anchor_rare = rare;
          m_anchor_min = static_cast<int32>(lo);
          m_anchor_max = static_cast<int32>(hi);
          break;
        }
      }
      int64 a = 0;
      int64 b = 0;
      if (!byte_width(n, a, b)) break;
      lo += a;
      hi += b;
      if (hi > bounded_width) break;
    }
  }
  analyse_linear();
}

// The expression as linear steps: every node passed once, in order, with no choice to make.
void cregexp::analyse_linear() {
  m_is_linear = false;
  m_linear.clear();
  m_linear_marks.clear();
  m_linear_groups.clear();
  std::vector<linear_step> steps;
  int32 groups = 0;
  const auto make = [](linear_step::kind_t kind, int32 value, const regexp_node* node) {
    return linear_step{kind, value, node, nullptr, nullptr, 1, 1, false};
  };
  // Iterative over the nesting: each level's list is resumed after its group's close.
  struct level {
    const regexp_node* group;
    const regexp_node* next;
    int32 slot;
  };
  std::vector<level> stack;
  steps.push_back(make(linear_step::open, groups, tree));
  stack.push_back({tree, tree->param.child, groups++});
  while (!stack.empty()) {
    const regexp_node* n = stack.back().next;
    if (n == nullptr) {
      steps.push_back(make(linear_step::close, stack.back().slot, stack.back().group));
      stack.pop_back();
      continue;
    }
    stack.back().next = n->next;
    switch (n->kind) {
      case regexp_empty: steps.push_back(make(linear_step::nothing, 0, n)); break;
      case regexp_literal:
        if (!ignore_case && n->param.text->get_length() == 1)
          steps.push_back(make(linear_step::byte, static_cast<unsigned char>((*n->param.text)[0]), n));
        else
          steps.push_back(make(linear_step::literal, 0, n));
        break;
      case regexp_class:
      case regexp_meta:
        if (n->test != nullptr) {
          linear_step step = make(linear_step::test, 0, n);
          step.check = n->test;
          steps.push_back(step);
          break;
        }
        if (n->kind == regexp_class) return;
        switch (n->param.meta) {
          case regexp_meta_line_start:
          case regexp_meta_scheme_start:
          case regexp_meta_line_end:
          case regexp_meta_word_boundary:
          case regexp_meta_not_word_boundary:
          case regexp_meta_no_letter_before: steps.push_back(make(linear_step::anchor, 0, n)); break;
          default: return;  // "\m" and "\M" fix the match's bounds
        }
        break;
      case regexp_named_group:
        if (n->number != -1) return;  // named groups keep the order they were passed in
        [[fallthrough]];
      case regexp_group:
        steps.push_back(make(linear_step::open, groups, n));
        stack.push_back({n, n->param.child, groups++});
        break;
      case regexp_repeat:
      case regexp_repeat_range:
      case regexp_lazy_range: {
        const bool bounded = n->kind != regexp_repeat;
        if (n->single == nullptr || !((bounded && n->min == n->max) || n->possessive)) return;
        linear_step step = make(linear_step::repeat, 0, n);
        step.operand = n->single;
        step.check = n->single->test;
        step.min = n->min;
        step.max = bounded ? n->max : INT32_MAX;
        step.lead = n == m_lead_repeat;
        steps.push_back(step);
        break;
      }
      default: return;
    }
  }
  // The root's own start and end are the attempt's: the matcher keeps them itself.
  m_linear.assign(steps.begin() + 1, steps.end() - 1);
  m_is_linear = true;
  m_linear_marks.assign(2 * static_cast<std::size_t>(groups), 0);
  for (const linear_step& step : m_linear)
    if (step.kind == linear_step::open) m_linear_groups.push_back(&step);
  analyse_bytes();
}

// The byte tables of a linear expression whose steps each take a fixed number of bytes.
void cregexp::analyse_bytes() {
  m_byte_tables.clear();
  m_byte_steps.clear();
  m_literal_tables.clear();
  m_byte_marks.assign(m_linear_marks.size(), 0);
  const std::size_t half = m_byte_marks.size() / 2;
  std::uint8_t* made[256] = {};
  const auto literal_byte = [&](unsigned char b) {
    if (made[b] == nullptr) {
      m_literal_tables.push_back(std::make_unique<std::uint8_t[]>(256));
      made[b] = m_literal_tables.back().get();
      made[b][b] = 1;
    }
    return made[b];
  };
  // Past this many bytes the steps are as quick.
  constexpr std::size_t most_bytes = 64;
  bool fixed = !ignore_case;
  for (std::size_t i = 0; fixed && i < m_linear.size(); ++i) {
    const linear_step& step = m_linear[i];
    const auto index = static_cast<int32>(i);
    const auto offset = static_cast<int32>(m_byte_tables.size());
    switch (step.kind) {
      case linear_step::open: m_byte_marks[static_cast<std::size_t>(step.value)] = offset; break;
      case linear_step::close: m_byte_marks[half + static_cast<std::size_t>(step.value)] = offset; break;
      case linear_step::nothing: break;
      case linear_step::byte:
        m_byte_tables.push_back(literal_byte(static_cast<unsigned char>(step.value)));
        m_byte_steps.push_back(index);
        break;
      case linear_step::test:
        m_byte_tables.push_back(step.check->table());
        m_byte_steps.push_back(index);
        break;
      case linear_step::literal:
      case linear_step::repeat: {
        if (step.kind == linear_step::repeat && (step.min != step.max || step.max > static_cast<int32>(most_bytes))) {
          fixed = false;
          break;
        }
        const regexp_node* op = step.kind == linear_step::repeat ? step.operand : step.node;
        for (int32 k = 0; k < step.max && m_byte_tables.size() <= most_bytes; ++k) {
          if (op->test != nullptr) {
            m_byte_tables.push_back(op->test->table());
            m_byte_steps.push_back(index);
            continue;
          }
          const string& lit = *op->param.text;
          for (strsize b = 0; b < lit.get_length(); ++b) {
            m_byte_tables.push_back(literal_byte(static_cast<unsigned char>(lit[b])));
            m_byte_steps.push_back(index);
          }
        }
        break;
      }
      case linear_step::anchor: fixed = false; break;
    }
    if (m_byte_tables.size() > most_bytes) fixed = false;
  }
  if (!fixed || m_byte_tables.empty()) {
    m_byte_tables.clear();
    m_byte_steps.clear();
    m_byte_marks.clear();
    m_literal_tables.clear();
  }
}
