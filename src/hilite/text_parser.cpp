// The line walker of the text parser, its keyword search, block cache and virtual-entry stack.
#include "hilite/text_parser.h"

#include <atomic>
#include <cstring>

#include "object_model/exception/exception.h"
#include "text/parse/c_string.h"
#include "text/unicode/character.h"

namespace hilite {

// Walks lines of text, matches them against the nodes of the current scheme and reports regions
// and scheme changes to the handler. parse picks the starting block, colorize runs through lines
// until that block's end matches, and searchRE tries the nodes at one column, calling colorize
// again for a nested block. They communicate through members: line, column, line_no, end_match and
// current_scheme, which nested blocks overwrite and searchRE puts back where needed. A tree of
// parse_cache records lets a later parse resume inside a block, and the virtual-entry stack
// decides which scheme replaces another.
string text_lines::get_line(int32 line_no) {
  if (line_no < 0) throw index_out_of_bounds(nullptr);
  if (static_cast<std::size_t>(line_no) >= lines.size()) return string();
  return lines[static_cast<std::size_t>(line_no)];
}

void text_lines::replace_tabs(int32 line_no) {
  // Unlike get_line, which answers an empty string past the last line, this needs an existing line
  // to change.
  if (line_no < 0 || static_cast<std::size_t>(line_no) >= lines.size()) throw index_out_of_bounds(nullptr);
  string& text = lines[static_cast<std::size_t>(line_no)];
  string out;
  for (strsize i = 0; i < text.get_length(); ++i) {
    if (text.c_str()[i] == '\t') {
      out += "    ";
    } else {
      out += text.c_str()[i];
    }
  }
  text = out;
}

// ---- virtual-entry stack ------------------------------------------------------------------------

void virtual_entry_stack::push(const std::vector<VirtualEntry>* entries) {
  // The new level goes directly after current. Levels beyond it, set aside by substitute, stay
  // linked behind the new one for restore_substitution to find.
  auto* made = new virtual_entry_level;
  made->entries = entries;
  made->previous = current;
  made->next = current->next;
  if (current->next != nullptr) current->next->previous = made;
  current->next = made;
  current = made;
}

// Unlinks just the current level and keeps those set aside beyond it; the sentinel stays, so
// popping an empty stack does nothing.
void virtual_entry_stack::pop() {
  if (current == &sentinel) return;
  virtual_entry_level* gone = current;
  current = gone->previous;
  current->next = gone->next;
  if (gone->next != nullptr) gone->next->previous = current;
  delete gone;
}

// Searches from the innermost level outwards and goes on with each replacement found: with A to B
// on the inner level and B to C on the outer one, A gives C. Null means nothing was replaced and
// the stack is unchanged; any other answer must be paired with restore_substitution.
scheme_impl* virtual_entry_stack::substitute(scheme_impl* s) {
  virtual_entry_level* marked = nullptr;
  for (virtual_entry_level* l = current; l != &sentinel; l = l->previous) {
    for (const VirtualEntry& entry : *l->entries) {
      if (entry.virt_scheme == s && entry.subst_scheme != nullptr) {
        s = entry.subst_scheme;
        marked = l;
      }
    }
  }
  if (marked == nullptr) return nullptr;
  // The replacement scheme sees just the levels outside the one that supplied it. The old top is
  // kept on that level, which is now current->next.
  marked->saved = current;
  current = marked->previous;
  return s;
}

void virtual_entry_stack::restore_substitution() {
  // Finds the marked level only if everything pushed since the substitution has been popped again.
  virtual_entry_level* after = current->next;
  if (after == nullptr || after->saved == nullptr) return;
  current = after->saved;
  after->saved = nullptr;
}

// Lists the active levels outermost first, the order in which restore pushes them. It holds
// pointers to the nodes' entry vectors, so those nodes must outlive the snapshot.
std::vector<const std::vector<VirtualEntry>*> virtual_entry_stack::snapshot() const {
  std::vector<const std::vector<VirtualEntry>*> out;
  if (empty()) return out;
  for (const virtual_entry_level* l = sentinel.next; l != nullptr; l = l->next) {
    out.push_back(l->entries);
    if (l == current) break;
  }
  return out;
}

void virtual_entry_stack::restore(const std::vector<const std::vector<VirtualEntry>*>& levels) {
  if (!empty()) return;
  for (const auto* entries : levels) push(entries);
}

void virtual_entry_stack::clear() {
  // Starting from the sentinel and not from current also frees the levels that a substitution has
  // set aside.
  virtual_entry_level* l = sentinel.next;
  while (l != nullptr) {
    virtual_entry_level* next = l->next;
    delete l;
    l = next;
  }
  sentinel.next = nullptr;
  sentinel.saved = nullptr;
  current = &sentinel;
}

// ---- parser -------------------------------------------------------------------------------------

namespace {

const char_class& word_characters() {
  // Built on first use and kept for the life of the program, so there is no destruction order to
  // consider at exit.
  static const char_class* const words = [] {
    auto* made = new char_class();
    made->add_category("L");
    made->add_category("Nd");
    made->add_char("_");
    return made;
  }();
  return *words;
}

// Orders a keyword against the text at the column (at most available bytes); equal when the
// text begins with the keyword, whose bytes in the text then go to used.
int compare_keyword(const string& keyword, const char* text, int32 available, bool match_case, int32* used) {
  const auto length = static_cast<int32>(keyword.get_length());
  if (!match_case) {
    int32 k = 0;
    const int c = compare_folded(keyword.c_str(), length, text, available, &k, used);
    if (c != 0) return c;
    // Zero from compare_folded can also mean that the text ended first; a keyword with bytes left
    // over then sorts after the text.
    return k < length ? 1 : 0;
  }
  const int32 n = available < length ? available : length;
  for (int32 i = 0; i < n; ++i) {
    // Compared as unsigned bytes, since a signed char would put bytes from 0x80 up before ASCII.
    const auto x = static_cast<unsigned char>(keyword.c_str()[i]);
    const auto y = static_cast<unsigned char>(text[i]);
    if (x != y) return x - y;
  }
  *used = n;
  // Keyword "do" against "done" gives 0 with 2 bytes used; "while" against "whi" gives 1.
  return n < length ? 1 : 0;
}

}  // namespace

text_parser_impl::text_parser_impl() {
  cache_root = new parse_cache;
  cache_root->end_line = root_end_line;
}

text_parser_impl::~text_parser_impl() {
  clear_cache();
  delete cache_root;
}

void text_parser_impl::set_file_type(file_type* type) {
  base_scheme = type != nullptr ? dynamic_cast<scheme_impl*>(type->get_base_scheme()) : nullptr;
  // The records point to schemes and nodes of the former type, so they cannot serve the new one.
  clear_cache();
}

void text_parser_impl::destroy_chain(parse_cache* first) {
  // Siblings are walked in a loop: a text may hold many thousand blocks on one level.
  while (first != nullptr) {
    parse_cache* next = first->next_sibling;
    destroy_chain(first->first_child);
    delete first;
    first = next;
  }
}

void text_parser_impl::clear_cache() {
  destroy_chain(cache_root->first_child);
  cache_root->first_child = nullptr;
  cache_root->next_sibling = nullptr;
  cache_root->parent = nullptr;
  cache_root->start_line = 0;
  cache_root->end_line = root_end_line;
}

void text_parser_impl::searchLine(int32 n) {
  parse_cache* node = cache_root;
  parse_cache* previous = nullptr;
  for (;;) {
    parse_cache* inside = nullptr;
    previous = nullptr;
    for (parse_cache* c = node->first_child; c != nullptr; c = c->next_sibling) {
      if (c->start_line <= n && c->end_line >= n) {
        inside = c;
        break;
      }
      if (c->start_line <= n && c->end_line < n) previous = c;
    }
    if (inside == nullptr) break;
    node = inside;
  }
  cache_current = node;
  cache_previous = previous;
}

// Parses num lines beginning at from and answers the last line walked. Modes 1 and 2 resume from
// the cached block around the first line, and mode 2 also rewrites the cache; other modes start in
// the base scheme. Without a source, handler or base scheme it returns before sending any event.
int32 text_parser_impl::parse(int32 from, int32 num, int32 mode) {
  column = 0;
  line_no = from;
  // Clamped, since from + num could overflow int32; a negative num counts as 0.
  end_line_no = num > 0 && from > 0x7FFFFFFF - num ? 0x7FFFFFFF : from + (num > 0 ? num : 0);
  fetched_line_no = -1;
  schemes_reentered = 0;
  break_flag = 0;
  update_cache = mode == 2 ? 1 : 0;
  if (source == nullptr || handler == nullptr || base_scheme == nullptr) return from;
  last_line_no = from;
  line_steps.taken = 0;
  cut_lines = 0;
  cut_line_no = -1;
  virtual_stack.clear();
  source->start_job(from);
  handler->start_parsing(from);
  cache_current = cache_root;
  cache_previous = nullptr;
  cache_root->scheme = base_scheme;
  if (mode == 1 || mode == 2) searchLine(from);
  // Finishes the innermost open block first, then carries on in its parent, up to the root. Once
  // line_no reaches end_line_no, the remaining rounds only climb.
  while (cache_current != nullptr) {
    // Records after the resume point describe text about to be parsed again and would be
    // duplicated if they stayed.
    if (update_cache != 0) {
      if (cache_previous != nullptr) {
        destroy_chain(cache_previous->next_sibling);
        cache_previous->next_sibling = nullptr;
      } else {
        destroy_chain(cache_current->first_child);
        cache_current->first_child = nullptr;
      }
    }
    current_scheme = cache_current->scheme;
    depth = 0;
    const bool root = cache_current == cache_root;
    if (root) {
      colorize(nullptr, false);
    } else {
      // The block's content was parsed with these substitutions active, so resuming it needs the
      // same levels.
      virtual_stack.restore(cache_current->virtual_snapshot);
      cregexp* end = cache_current->block_node->end.get();
      // The end expression may refer to what the start matched, and that line may lie before the
      // parsed range, so the record supplies both. They are detached afterwards because the record
      // can be deleted while the expression lives on.
      end->set_back_trace(cache_current->start_line_text, &cache_current->start_match);
      colorize(end, cache_current->block_node->low_content_priority);
      end->set_back_trace(string(), nullptr);
      virtual_stack.clear();
    }
    if (update_cache != 0 && !root) cache_current->end_line = line_no;
    // A block still open when the range ends gets no leave event.
    if (!root && line_no < end_line_no) leave_block(end_match, cache_current->block_node);
    column = end_match.end[0];
    // The finished block is now the preceding sibling for records made in its parent.
    cache_previous = cache_current;
    cache_current = cache_current->parent;
  }
  handler->end_parsing(last_line_no);
  source->end_job(last_line_no);
  virtual_stack.clear();
  return last_line_no;
}

namespace {

std::atomic<int64> g_line_steps_per_byte{cregexp::steps_per_byte};

}  // namespace

// Applies to every parser in the process and answers the former value, so that a caller can put it
// back.
int64 text_parser_impl::set_line_steps_per_byte(int64 steps) { return g_line_steps_per_byte.exchange(steps); }

int64 text_parser_impl::line_step_budget(int32 length) {
  const int64 base = cregexp::get_default_step_limit();
  const int64 per_byte = g_line_steps_per_byte.load(std::memory_order_relaxed);
  const int64 bytes = int64{length} + 1;
  // Saturates instead of overflowing. With a base of 1000 and 10 steps per byte, a line of 99
  // bytes gets 1000 + 10 * 100 = 2000. Testing per_byte first keeps the subtraction itself from
  // overflowing for a negative setting.
  return per_byte > 0 && base > INT64_MAX - per_byte * bytes ? INT64_MAX : base + per_byte * bytes;
}

bool text_parser_impl::match_at(cregexp* expression, int32 end, regexp_matches* m) {
  expression->set_step_pool(&line_steps);
  const bool found = expression->parse(line, column, end, m, nullptr, 0, -1);
  expression->set_step_pool(nullptr);
  if (expression->hit_limit()) {
    // Counts a line once, however many expressions reach the limit on it.
    if (cut_line_no != line_no) ++cut_lines;
    cut_line_no = line_no;
    line_steps.empty();
  }
  return found;
}

void text_parser_impl::step_character() {
  // One whole character: a region must never begin inside a multi-byte sequence.
  ++column;
  const char* text = line.c_str();
  const auto length = static_cast<int32>(line.get_length());
  while (column < length && (static_cast<unsigned char>(text[column]) & 0xC0) == 0x80) ++column;
}

// Needs a scheme whose start_filtered is set and a column at the start of a character. It stops at
// bytes from 0x80 up, so multi-byte characters are still stepped over whole by step_character.
void text_parser_impl::skip_plain(int32 stop) {
  const auto* text = reinterpret_cast<const unsigned char*>(line.c_str());
  const regexp_byte_set& starts = current_scheme->start_bytes;
  while (column < stop && text[column] < 0x80 && !starts.test(text[column])) ++column;
}

// Walks from the current line and column until end_expression matches or the range ends; a null
// expression runs to the end of the range. On a match, line_no and end_match tell the caller where
// the block closed, and the caller sends the leave event and moves column.
void text_parser_impl::colorize(cregexp* end_expression, bool low_content) {
  line_len = -1;
  if (depth > max_depth) return;
  ++depth;
  while (line_no < end_line_no) {
    // Nested calls share the fetched line, so the handler gets clear_line once per line, before
    // its regions, and the step budget is not refilled halfway.
    if (fetched_line_no != line_no) {
      line = source->get_line(line_no);
      fetched_line_no = line_no;
      line_steps.fill(line_step_budget(static_cast<int32>(line.get_length())));
      handler->clear_line(line_no, line);
    }
    // When a parse resumes inside cached blocks, the handler has not seen them open. They are
    // announced once, outermost first, so that the later leave events have their counterparts.
    if (schemes_reentered == 0) {
      schemes_reentered = 1;
      if (cache_current != cache_root && cache_current->parent != nullptr) {
        std::vector<const parse_cache*> chain;
        for (const parse_cache* c = cache_current; c != nullptr && c != cache_root; c = c->parent) chain.push_back(c);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
          handler->enter_scheme(line_no, line, 0, 0, (*it)->block_node->region, (*it)->scheme);
        }
      }
    }
    if (line_len < 0) line_len = static_cast<int32>(line.get_length());
    last_line_no = line_no;
    bool end_found = false;
    if (end_expression != nullptr) {
      end_found = match_at(end_expression, line_len, &end_match);
    }
    if (!end_found) {
      // Without a match, an empty one at the line's end lets the same loop and the callers work
      // unchanged.
      end_match.start[0] = line_len;
      end_match.end[0] = line_len;
      end_match.count = 1;
    }
    const int32 saved_len = line_len;
    // Low-priority content may not run into the end: if the end matches at 20 on a line of 30
    // bytes, inner nodes see 20.
    if (low_content) line_len = end_match.start[0];
    bool research = false;
    // The end's own first position is included, so a node that matches there is taken before the
    // end.
    while (column <= end_match.start[0]) {
      if (break_flag != 0) {
        // Moving to the end of the range stops the enclosing calls too, and no leave events are
        // sent for the open blocks.
        line_no = end_line_no;
        break;
      }
      if (line_steps.spent()) {
        // The rest of the line, up to the block's end if it was found, stays plain.
        column = end_match.start[0];
        break;
      }
      const int32 walked_line = line_no;
      const int r = searchRE(current_scheme, line_no, end_match.start[0], line_len, 0);
      const bool line_changed = walked_line != line_no;
      if (r == 0) {
        step_character();
        // Characters at which no node of the scheme can begin are passed over together.
        if (current_scheme != nullptr && current_scheme->start_filtered) skip_plain(end_match.start[0]);
        continue;
      }
      // A match that passed the start of the end match has swallowed it. With the end at 10 and a
      // match from 8 to 14, the end must be searched again from 14.
      if (r == 1 && end_match.start[0] >= column) continue;
      if (r == 2 && !line_changed && end_match.start[0] >= column) continue;
      // A nested block may have moved to another line, whose length must be read anew; otherwise
      // the uncut length returns.
      line_len = line_changed ? -1 : saved_len;
      research = true;
      break;
    }
    if (research) continue;
    if (end_found && break_flag == 0) break;
    ++line_no;
    line_len = -1;
    column = 0;
  }
  --depth;
}

// Tries the nodes in order at the current column and stops at the first that takes text: 0 means
// none did, 1 a regexp or keyword, 2 a block. limit is where the enclosing block's end begins and
// length is how far other nodes may reach.
int text_parser_impl::searchRE(scheme_impl* s, int32 n, int32 limit, int32 length, int inherit_depth) {
  if (s == nullptr) return 0;
  const char* const text = line.c_str();
  for (const auto& owned : s->nodes) {
    const SchemeNode* node = owned.get();
    // Most nodes cannot begin at most places; a keyword list ends at the block's end.
    if (!node->may_start_at(text, column, node->low_priority || node->kind == node_keywords ? limit : length)) continue;
    switch (node->kind) {
      case node_regexp: {
        if (!node->start) break;
        regexp_matches m{};
        if (!match_at(node->start.get(), node->low_priority ? limit : length, &m)) break;
        // The region arrays have 16 entries, and a start of -1 marks a group that took no part in
        // the match.
        for (int32 j = 0; j < m.count && j < 16; ++j) {
          if (m.start[j] != -1 && node->regions[j] != nullptr) handler->add_region(n, line, m.start[j], m.end[j], node->regions[j]);
        }
        // An empty match still reports its regions, but the search goes on with the next node:
        // returning 1 without moving column would repeat the same match forever.
        if (m.end[0] == m.start[0]) break;
        column = m.end[0];
        return 1;
      }
      case node_keywords:
        // Keywords end at the block's end whatever their priority: one may not run across it.
        if (node->keyword_list && node->keyword_list->count > 0 && keyword_search(node, n, limit)) {
          return 1;
        }
        break;
      case node_inherit: {
        // The depth limit ends the recursion of schemes that inherit each other in a circle.
        if (node->scheme == nullptr || inherit_depth >= max_inherit_depth) break;
        int r = 0;
        scheme_impl* substitute = virtual_stack.substitute(node->scheme);
        if (substitute == nullptr) {
          // The node's entries apply while its inherited scheme is searched, and only when no
          // outer level replaced that scheme.
          const bool pushed = !node->virtual_entries.empty();
          if (pushed) virtual_stack.push(&node->virtual_entries);
          r = searchRE(node->scheme, n, limit, length, inherit_depth + 1);
          if (pushed) virtual_stack.pop();
        } else {
          r = searchRE(substitute, n, limit, length, inherit_depth + 1);
          virtual_stack.restore_substitution();
        }
        if (r != 0) return r;
        break;
      }
      case node_block: {
        if (node->scheme == nullptr || !node->start) break;
        regexp_matches m{};
        if (!match_at(node->start.get(), node->low_priority ? limit : length, &m)) break;
        column = m.end[0];
        scheme_impl* inner = virtual_stack.substitute(node->scheme);
        const bool substituted = inner != nullptr;
        if (!substituted) inner = node->scheme;
        parse_cache* made = nullptr;
        parse_cache* const saved_current = cache_current;
        parse_cache* const saved_previous = cache_previous;
        if (update_cache != 0) {
          made = new parse_cache;
          // At the beginning of line n the block is not yet open, so resuming inside it is
          // possible from the next line on.
          made->start_line = n + 1;
          made->scheme = inner;
          made->block_node = node;
          made->start_match = m;
          made->start_line_text = line;
          if (cache_previous != nullptr) {
            made->next_sibling = cache_previous->next_sibling;
            cache_previous->next_sibling = made;
            made->parent = cache_previous->parent;
          } else {
            made->next_sibling = cache_current->first_child;
            cache_current->first_child = made;
            made->parent = cache_current;
          }
          // Blocks found in the content become children of this record.
          cache_current = made;
          cache_previous = nullptr;
        }
        const int32 saved_line_no = line_no;
        // The nested colorize overwrites end_match, yet the enclosing loop still needs its own.
        const regexp_matches saved_end = end_match;
        scheme_impl* const saved_scheme = current_scheme;
        // line will hold other text once the block spans lines, while the match offsets refer to
        // this one.
        const string start_line_text = line;
        current_scheme = inner;
        enter_block(n, m, node);
        // The end expression may refer to the start match: it sees this block's own start, never
        // that of an earlier block whose record is gone.
        string outer_text;
        regexp_matches* outer_matches = nullptr;
        // A block nested in itself uses the same expression object, so the outer start match has
        // to be put back afterwards.
        node->end->get_back_trace(outer_text, outer_matches);
        node->end->set_back_trace(start_line_text, &m);
        colorize(node->end.get(), node->low_content_priority);
        node->end->set_back_trace(outer_text, outer_matches);
        if (line_no < end_line_no) leave_block(end_match, node);
        column = end_match.end[0];
        // Start and end together took no text, so column is back where it was; the next nodes are
        // tried, as returning 2 would find the same block again.
        const bool empty = m.start[0] == end_match.end[0] && line_no == saved_line_no;
        end_match = saved_end;
        current_scheme = saved_scheme;
        if (made != nullptr) {
          // Parsing resumes at line beginnings, so a block closed on its own line needs no record.
          // It is unlinked together with its children.
          if (line_no == saved_line_no) {
            parse_cache* parent = made->parent;
            if (saved_previous != nullptr) {
              saved_previous->next_sibling = made->next_sibling;
            } else {
              parent->first_child = made->next_sibling;
            }
            // destroy_chain follows next_sibling and would otherwise delete the siblings as well.
            made->next_sibling = nullptr;
            destroy_chain(made);
            cache_current = saved_current;
            cache_previous = saved_previous;
          } else {
            made->end_line = line_no;
            // Taken before restore_substitution below, so it holds the levels that were active for
            // the content.
            made->virtual_snapshot = virtual_stack.snapshot();
            cache_current = saved_current;
            cache_previous = made;
          }
        }
        if (substituted) virtual_stack.restore_substitution();
        if (empty) break;
        return 2;
      }
      default:
        break;
    }
  }
  return 0;
}

// Tests the character ending at position when before is true, otherwise the one starting there.
// The line's beginning and the limit count as word boundaries. Characters in word_div separate
// words; without it, letters, decimal digits and the underscore form them.
bool text_parser_impl::is_word_char_at(int32 position, bool before, const char_class* word_div, int32 limit) const {
  const char* text = line.c_str();
  if (before) {
    if (position <= 0) return false;
    int32 p = position - 1;
    while (p > 0 && (static_cast<unsigned char>(text[p]) & 0xC0) == 0x80) --p;
    position = p;
  } else if (position >= limit) {
    return false;
  }
  if (word_div != nullptr) return !word_div->contains(text + position);
  return word_characters().contains(text + position);
}

bool text_parser_impl::keyword_search(const SchemeNode* node, int32 n, int32 limit) {
  const KeywordList& k = *node->keyword_list;
  if (column + (k.match_case ? k.min_keyword_length : k.min_characters) > limit) return false;
  const char* text = line.c_str() + column;
  // A list that ignores case also takes a character whose lower-case form begins a keyword
  // ("\u0130" for "i"), as the comparison below does.
  if (column < limit && !k.first_char->contains(text) &&
      (k.match_case || static_cast<unsigned char>(*text) < 0x80 ||
       !k.first_char->contains(str::ch::to_lower_case(text).c_str()))) {
    return false;
  }
  const int32 available = limit - column;
  int32 left = 0;
  // Halves [left, right) down to one candidate, the last keyword not above the text. For "do",
  // "double", "if" and the text "double", it compares "double", then "if", then "double" alone, so
  // that c and length belong to the final candidate.
  int32 right = k.count;
  for (;;) {
    const int32 d = right - left;
    const int32 pos = left + d / 2;
    const KeywordInfo& candidate = k.keywords[static_cast<std::size_t>(pos)];
    int32 length = 0;
    const int c = compare_keyword(candidate.keyword, text, available, k.match_case, &length);
    if (c < 0 || c == 0) {
      left = pos;
    } else {
      right = pos;
    }
    if (d > 1) continue;
    // Symbols match anywhere; other keywords need a word boundary on both sides, so "do" is
    // refused in "undo".
    const bool accepted = c == 0 && (candidate.is_symbol || (!is_word_char_at(column, true, node->word_div.get(), limit) &&
                                                             !is_word_char_at(column + length, false, node->word_div.get(), limit)));
    if (accepted) {
      if (candidate.region != nullptr) handler->add_region(n, line, column, column + length, candidate.region);
      column += length;
      return true;
    }
    if (candidate.shorter < 0) return false;
    // A window of one makes the next round test just that entry. If "<<=" links to "<<", the text
    // "<<>" first lands on "<<=" and then matches "<<". The links must end in -1 for the loop to
    // finish.
    left = candidate.shorter;
    right = left + 1;
  }
}

// current_scheme must already be the block's inner scheme. Normally the scheme opens before the
// start match's regions and spans them; with inner_region it opens after them, as an empty stretch
// at the match's end.
void text_parser_impl::enter_block(int32 n, const regexp_matches& m, const SchemeNode* node) {
  if (!node->inner_region) handler->enter_scheme(n, line, m.start[0], m.end[0], node->region, current_scheme);
  for (int32 j = 0; j < m.count && j < 16; ++j) {
    if (m.start[j] != -1 && node->regions[j] != nullptr) handler->add_region(n, line, m.start[j], m.end[j], node->regions[j]);
  }
  if (node->inner_region) handler->enter_scheme(n, line, m.end[0], m.end[0], node->region, current_scheme);
}

// Mirrors enter_block, so an inner region closes before the end match's regions and an ordinary
// one after them. current_scheme must still be the inner scheme, and a block without a region
// leaves last_closed_region as it was.
void text_parser_impl::leave_block(const regexp_matches& e, const SchemeNode* node) {
  if (node->inner_region) {
    handler->leave_scheme(line_no, line, e.start[0], e.start[0], node->region, current_scheme);
    if (node->region != nullptr) last_closed_region = node->region;
  }
  for (int32 j = 0; j < e.count && j < 16; ++j) {
    if (e.start[j] != -1 && node->end_regions[j] != nullptr) {
      handler->add_region(line_no, line, e.start[j], e.end[j], node->end_regions[j]);
    }
  }
  if (!node->inner_region) {
    handler->leave_scheme(line_no, line, e.start[0], e.end[0], node->region, current_scheme);
    if (node->region != nullptr) last_closed_region = node->region;
  }
}

}  // namespace hilite
