// The XML reader: start tags and attributes, element text with entity references, children and
// end tags, processing instructions, comments, CDATA sections and the DOCTYPE's entities.
#include "xml/parser.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

#include "filesystem/path.h"
#include "object_model/whole_file.h"
#include "platform/kernel/kernel_files.h"
#include "text/parse/c_string.h"
#include "text/parse/consumers.h"
#include "text/parse/lexer.h"
#include "text/parse/msvc_runtime.h"
#include "text/string_format.h"
#include "xml/department.h"
#include "xml/document.h"
#include "xml/entity_array.h"
#include "xml/node.h"

namespace xml {

namespace {

// An empty run counts as blank.
bool is_blank_run(const char* first, const char* last) {
  for (const char* p = first; p < last; ++p)
    if (!(*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) return false;
  return true;
}

// True for a value not read yet as well, which lets load use it to ask whether an element still
// lacks text.
bool is_blank_text(const text_slot& text) { return is_blank_run(text.c_str(), text.c_str() + text.get_length()); }

// A name ends at NUL, TAB, LF, CR, blank, "/" or ">".
bool ends_name(char c) {
  return c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '/' || c == '>';
}

// Spreads a crowded entity map over more buckets, so many declarations stay linear to read.
void grow_if_crowded(entity_map& m) {
  // Acts above four entries per bucket on average: with 17 buckets the 69th entry exceeds 68, and
  // the table goes to 17 * 4 + 1 = 69 buckets.
  if (m.has_hash_table() && static_cast<unsigned int>(m.get_count()) > 4 * m.get_hash_table_size())
    m.init_hash_table(m.get_hash_table_size() * 4 + 1);
}

// Only large texts repeat enough to be worth the table.
constexpr strsize cache_from_length = 4096;
constexpr strsize cached_text_limit = 32;

}  // namespace

// Remembers what each entity expands to, by name, so that a value referred to many times is walked
// once. load_doctype empties it when a new internal entity is declared.
struct parser::expansion_sizes {
  struct measure {
    int64 length;  // -1 while the entity is being measured
    int32 height;  // levels of entities below it, itself included
  };
  std::unordered_map<std::string, measure> lengths;
};

// Each text has exactly one slot, and a different text that hashes there replaces it, so the table
// never grows. ids[k] belongs to texts[k] only while has_id[k] is set.
struct parser::text_cache {
  static constexpr unsigned slots = 1024;
  string texts[slots];
  id ids[slots];
  bool has_id[slots] = {};

  static unsigned slot_of(const char* p, strsize n) {
    uint32 h = 2166136261u;
    for (strsize i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(p[i])) * 16777619u;
    // The mask selects a slot only because slots is a power of two; another size would need a
    // remainder.
    return h & (slots - 1);
  }
  // The lengths are compared first, so memcmp never reads past the shorter text.
  static bool holds(const string& s, const char* p, strsize n) {
    return s.get_length() == n && std::memcmp(s.c_str(), p, static_cast<std::size_t>(n)) == 0;
  }
};

// The text is not copied, so the caller keeps it alive during the parse. Without a document or a
// work string, read_text expands no references and leaves them as written.
parser::parser(document* doc, parse_options& options, string* work, const char* text, strsize length)
    : m_doc(doc), m_options(options), m_work(work), m_text(text), m_end(length) {
  if (length >= cache_from_length) m_cache = std::make_unique<text_cache>();
}

// Defaulted here because expansion_sizes and text_cache are complete types only in this source,
// and deleting them needs that.
parser::~parser() = default;

// Returns the slot's string when the same bytes were seen before. Empty and long texts, and all
// texts of a small parse, bypass the table.
string parser::shared_text(const char* first, strsize length) {
  if (!m_cache || length == 0 || length > cached_text_limit) return string(first, length);
  const unsigned k = text_cache::slot_of(first, length);
  string& slot = m_cache->texts[k];
  if (!text_cache::holds(slot, first, length)) {
    slot = string(first, length);
    // The stored id was made from the text just replaced; left valid, shared_id would answer with
    // the wrong name.
    m_cache->has_id[k] = false;
  }
  return slot;
}

id parser::shared_id(const char* first, strsize length) {
  if (!m_cache || length > cached_text_limit) return id(string(first, length));
  const unsigned k = text_cache::slot_of(first, length);
  string& slot = m_cache->texts[k];
  if (!text_cache::holds(slot, first, length)) {
    slot = string(first, length);
    m_cache->has_id[k] = false;
  }
  // The slot may have been filled by shared_text, which makes no id, so the id is made when first
  // asked for.
  if (!m_cache->has_id[k]) {
    m_cache->ids[k] = id(slot);
    m_cache->has_id[k] = true;
  }
  return m_cache->ids[k];
}

// ---- scanning -------------------------------------------------------------------------------

strsize parser::skip_blanks(strsize pos, strsize bound) const {
  while (pos < bound && is_blank(m_text[pos])) ++pos;
  return pos;
}

// Answers the offset of the first c at or after from, or -1.
strsize parser::find_char(char c, strsize from) const {
  if (from >= m_end) return -1;
  // What is looked for is mostly near (the next tag, a closing quote): a few bytes are looked
  // at in place before the library's scan is set up.
  const strsize near = std::min(m_end, from + 16);
  for (strsize i = from; i < near; ++i)
    if (m_text[i] == c) return i;
  // The short look already covered the rest of the text.
  if (near == m_end) return -1;
  from = near;
  const void* p = std::memchr(m_text + from, c, static_cast<std::size_t>(m_end - from));
  return p == nullptr ? -1 : static_cast<strsize>(static_cast<const char*>(p) - m_text);
}

strsize parser::find_any(const char* set, strsize from, strsize bound) const {
  // strchr also finds the set's own terminator, so a NUL in the text would count as a match
  // without the second test.
  for (strsize i = from; i < bound; ++i)
    if (std::strchr(set, m_text[i]) != nullptr && m_text[i] != '\0') return i;
  return -1;
}

bool parser::starts_with(strsize pos, const char* marker) const {
  const strsize n = static_cast<strsize>(std::strlen(marker));
  // The bytes left are checked before the comparison, so a marker cut off by the end of the text
  // does not match.
  return pos >= 0 && m_end - pos >= n && std::memcmp(m_text + pos, marker, static_cast<std::size_t>(n)) == 0;
}

bool parser::starts_with_ci(strsize pos, const char* marker) const {
  const strsize n = static_cast<strsize>(std::strlen(marker));
  if (pos < 0 || m_end - pos < n) return false;
  for (strsize i = 0; i < n; ++i)
    if (str::char_lower(m_text[pos + i]) != str::char_lower(marker[i])) return false;
  return true;
}

// Matches without regard to case and tolerates one escape character inside the marker: with a
// backslash as escape, "-\->" ends a comment like "-->". The result is where the marker starts and
// match_end is just past it, here four bytes on. When nothing matches both are m_end, so callers
// can treat the rest of the text as the body.
strsize parser::find_marker(strsize from, const char* marker, strsize& match_end) const {
  const strsize n = static_cast<strsize>(std::strlen(marker));
  const char escape = m_options.escape_character;
  for (strsize i = from; i < m_end; ++i) {
    strsize k = i;
    strsize j = 0;
    bool skipped = false;
    while (j < n && k < m_end) {
      if (str::char_lower(m_text[k]) == str::char_lower(marker[j])) {
        ++k;
        ++j;
      } else if (j > 0 && !skipped && escape != '\0' && m_text[k] == escape) {
        skipped = true;
        ++k;
      } else {
        break;
      }
    }
    if (j == n) {
      match_end = k;
      return i;
    }
  }
  match_end = m_end;
  return m_end;
}

// ---- errors and values ----------------------------------------------------------------------

void parser::fail(parse_error code, strsize position, const string& message) {
  // Saves the work when an error is recorded already; set_error makes the binding decision.
  if (m_options.error_occurred.load()) return;
  const char* base = m_report_base != nullptr ? m_report_base : m_text;
  // The position is clamped to 0..m_end and applied to m_report_base when that is set, otherwise
  // to the text being read.
  m_options.set_error(code, base + (position < 0 ? 0 : (position > m_end ? m_end : position)), message);
}

// Works in a fixed order: trim, remove escapes, then decode entities. What an escape leaves behind
// is therefore still seen by the decoder. is_plain must stay in step with this, since it decides
// when the function can be bypassed.
string parser::value_copy(const char* first, const char* last, bool attribute) {
  if (m_options.trim_value) {
    while (first < last && msvc::is_space(static_cast<unsigned char>(*first))) ++first;
    while (last > first && msvc::is_space(static_cast<unsigned char>(last[-1]))) --last;
  }
  const char escape = m_options.escape_character;
  string out;
  const std::size_t n = static_cast<std::size_t>(last - first);
  if (escape == '\0' || std::memchr(first, escape, n) == nullptr) {
    // Nothing to decode either: the text as it stands, shared with the same text elsewhere.
    if (!(m_options.decode_entities && m_options.entities != nullptr) || std::memchr(first, '&', n) == nullptr)
      return shared_text(first, static_cast<strsize>(n));
    out = string(first, static_cast<strsize>(n));
  } else {
    std::string kept;
    kept.reserve(static_cast<std::size_t>(last - first));
    for (const char* p = first; p < last; ++p) {
      if (*p == escape) {
        // An escape at the very end has nothing to protect and is dropped.
        if (++p == last) break;
        // Only attributes know the letter escapes, and only with a backslash: a\tb becomes a, TAB,
        // b in an attribute but "atb" in element text.
        if (attribute && escape == '\\') {
          if (*p == 'n') {
            kept += '\n';
            continue;
          }
          if (*p == 't') {
            kept += '\t';
            continue;
          }
          if (*p == 'r') {
            kept += '\r';
            continue;
          }
        }
      }
      // Reached for ordinary characters and for the one after an escape, so a doubled escape
      // leaves one.
      kept += *p;
    }
    out = string(kept);
  }
  if (m_options.decode_entities && m_options.entities != nullptr) out = m_options.entities->decode(out);
  return out;
}

// True when value_copy would return the bytes unchanged, so callers can store them straight from
// the text. A new transformation in value_copy needs a matching test here.
bool parser::is_plain(const char* first, const char* last) const {
  // Trimming may change any value, so nothing is plain while it is on.
  if (m_options.trim_value) return false;
  const std::size_t n = static_cast<std::size_t>(last - first);
  const char escape = m_options.escape_character;
  const bool decoding = m_options.decode_entities && m_options.entities != nullptr;
  if (escape == '\0' && !decoding) return true;
  // Values are mostly short: one pass over them in place looks for what matters.
  if (n <= 32) {
    const char other = decoding ? '&' : escape;
    // One loop serves three settings: with both features on it looks for the escape and "&"; with
    // one of them off, both variables hold the character that still matters.
    const char first_sought = escape != '\0' ? escape : other;
    for (const char* p = first; p < last; ++p)
      if (*p == first_sought || *p == other) return false;
    return true;
  }
  if (escape != '\0' && std::memchr(first, escape, n) != nullptr) return false;
  return !decoding || std::memchr(first, '&', n) == nullptr;
}

void parser::value_into(text_slot& slot, const char* first, const char* last) {
  if (!is_plain(first, last)) {
    const string value = value_copy(first, last, false);
    slot.assign(value.c_str(), value.get_length());
  } else if (is_blank_run(first, last)) {
    // Line breaks and indentation between tags repeat throughout a document, so blank runs go
    // through the shared texts.
    slot = shared_text(first, static_cast<strsize>(last - first));
  } else {
    slot.assign(first, static_cast<strsize>(last - first));
  }
}

// A null first means the attribute has no value. An empty value such as a="" arrives as a non-null
// empty range, so the two are passed on differently.
void parser::add_attribute(node& n, const id& name, const char* first, const char* last) {
  if (first == nullptr) {
    n.m_attributes.add_parsed(name, nullptr, 0);
  } else if (is_plain(first, last)) {
    n.m_attributes.add_parsed(name, first, static_cast<strsize>(last - first));
  } else {
    const string value = value_copy(first, last, true);
    n.m_attributes.add_parsed(name, value.c_str(), value.get_length());
  }
}

// ---- nodes ----------------------------------------------------------------------------------

bool parser::parent_is_top(const node& n) const {
  return n.m_parent != nullptr && m_doc != nullptr && n.m_parent == static_cast<node*>(m_doc);
}

// Comments and CDATA sections are met while loading a node meant for an element, so they are
// attached to that node's parent, or to the document when it has none. With neither, the item is
// read and dropped.
node* parser::misc_target(node& n) const {
  if (n.m_parent != nullptr) return n.m_parent;
  return m_doc != nullptr ? static_cast<node*>(m_doc) : nullptr;
}

// Reads one element with its subtree into n and returns the offset after it, or -1 on failure.
// Positions are offsets, not pointers, because read_text may replace m_text and m_end during the
// call; what lies before the current offset stays in place.
strsize parser::load(node& n, strsize pos, int32 depth) {
  n.m_children.remove_all();
  n.m_attributes.remove_all();
  strsize p = find_char('<', pos);
  if (p < 0) return -1;
  // The parent's end tag: n stays nameless, and the caller drops nameless children.
  if (at(p + 1) == '/') return p;
  bool done = false;
  bool failed = false;
  p = load_misc(n, p, done, failed);
  if (failed) return -1;
  // A comment or CDATA section took the place of the element and is already attached to the
  // parent, so n stays nameless here too.
  if (done) return p;
  // What follows the misc items up to the next "<" is text of no element.
  if (at(p) != '<') {
    p = find_char('<', p);
    if (p < 0) return -1;
  }
  // Checked again because load_misc may have moved up to an end tag, as with a processing
  // instruction that stands last in its element.
  if (at(p + 1) == '/') return p;
  // Each level of nesting is a level of recursion, so this bounds the stack. It comes before the
  // name is read, which leaves the refused element nameless.
  if (depth > m_options.max_depth) {
    fail(parse_error::nested_too_deep, p, format("Elements are nested deeper than %d.", m_options.max_depth));
    return -1;
  }

  const strsize name_start = p + 1;
  strsize name_end = name_start;
  while (name_end < m_end && !ends_name(m_text[name_end])) ++name_end;
  n.m_name = shared_text(m_text + name_start, name_end - name_start);

  p = load_attributes(n, name_end);
  if (p < 0) return -1;
  // An attribute value without its closing quote ran to the end of the text.
  if (p >= m_end) return p;
  if (at(p) == '/') {
    // An empty element ends here; "/" must be followed directly by ">".
    if (at(p + 1) == '>') return p + 2;
    fail(parse_error::element_not_closed, p + 1, string("Element must be closed."));
    return -1;
  }
  ++p;  // the ">"
  // Reads the text before the first child and moves p to the next "<".
  if (is_blank_text(n.m_value) && !read_text(p, n.m_value)) return -1;

  while (p < m_end) {
    // At an end tag a child's load would find nothing to read and answer where the tag starts:
    // no child is made for it.
    const strsize next = find_char('<', p);
    if (next >= 0 && at(next + 1) == '/') {
      p = next;
    } else {
      smart_pointer<node> child(adopt_new(new node(&n)));
      const strsize r = load(*child, p, depth + 1);
      // Added before r is examined, so a child that failed halfway stays in the tree with what it
      // had. A nameless one is released with the smart pointer.
      if (!child->m_name.is_empty()) n.m_children.add(child);
      // Failure and the end of the text are handed up as they are, and each open element above
      // does the same.
      if (r < 0 || r >= m_end) return r;
      p = r;
    }
    if (at(p) == '<' && at(p + 1) == '/') {
      const strsize tag_name = skip_blanks(p + 2);
      strsize stop = tag_name;
      while (stop < m_end && m_text[stop] != ' ' && m_text[stop] != '>') ++stop;
      if (stop >= m_end) {
        fail(parse_error::not_closed, tag_name, format("it must be closed with </%s>", n.m_name));
        return -1;
      }
      // Compared where it stands: the end tag's name is made a string only for the error.
      const strsize end_length = stop - tag_name;
      // The lengths must agree as well, or "</ab>" would close "<a>".
      if (end_length == n.m_name.get_length() &&
          std::memcmp(m_text + tag_name, n.m_name.c_str(), static_cast<std::size_t>(end_length)) == 0) {
        // The element is complete and gets no more children from the parser, so spare capacity can
        // go.
        n.m_children.shrink_to_fit();
        return stop + 1;
      }
      if (!m_options.force_parse) {
        const string end_name(m_text + tag_name, end_length);
        fail(parse_error::not_nested, stop + 1, format("'<%s> ... </%s>' is not wel-formed.", n.m_name, end_name));
        return -1;
      }
      // With force_parse the foreign end tag is stepped over and this element stays open: in
      // "<a><b></a>" the tag is ignored by b, which then runs to the end of the text.
      p = stop + 1;
    } else if (is_blank_text(n.m_value) && at(p) != '<') {
      // Text after a child is taken only while the value is still blank. "<a> <b/>y</a>" gets "y",
      // but "<a>x<b/>y</a>" keeps "x", and the "y" is passed over on the way to the next "<".
      if (!read_text(p, n.m_value)) return -1;
    }
  }
  return p;
}

// Consumes the items that may stand before an element. Sets done when an item replaces the element
// being loaded, and failed when a processing instruction is not closed.
strsize parser::load_misc(node& n, strsize pos, bool& done, bool& failed) {
  // At the top the items precede the root element, so the loop goes on to reach it. Further down
  // one comment or CDATA section ends the call, and the parent's loop asks for the next child.
  const bool top = parent_is_top(n) || n.m_parent == nullptr;
  for (;;) {
    const strsize start = pos;
    pos = skip_blanks(pos);
    // Each of these begins with "<?" or "<!": at anything else (an element's "<", text) the
    // run is over, with the blanks before it skipped.
    if (at(pos) != '<' || (at(pos + 1) != '?' && at(pos + 1) != '!')) return pos;
    if (at(pos) == '<' && at(pos + 1) == '?') {
      pos = load_processing_instruction(n, pos);
      if (pos < 0) {
        failed = true;
        return -1;
      }
    }
    pos = skip_blanks(pos);
    // Entities are declared only in a DOCTYPE at the top; further down the same characters get no
    // special reading here.
    if (parent_is_top(n) && starts_with(pos, "<!DOCTYPE")) {
      pos = load_doctype(pos);
      pos = skip_blanks(pos);
    }
    if (starts_with_ci(pos, "<!--")) {
      pos = load_comment(n, pos);
      if (!top) {
        done = true;
        return skip_blanks(pos);
      }
    }
    pos = skip_blanks(pos);
    if (starts_with_ci(pos, "<![CDATA[")) {
      pos = load_cdata(n, pos);
      if (!top) {
        done = true;
        // Blanks after a CDATA section are left for the parent's text, whereas those after a
        // comment are skipped.
        return pos;
      }
    }
    // Nothing was recognised, for instance at an unknown "<!" construct; without this exit the
    // loop would never end.
    if (pos == start) return pos;
  }
}

// Returns the offset of the ">" or "/" that ends the tag, leaving load to tell them apart; -1 when
// the text stops first; m_end when a quoted value is never closed.
strsize parser::load_attributes(node& n, strsize pos) {
  for (;;) {
    if (pos >= m_end) return -1;
    pos = skip_blanks(pos);
    if (pos >= m_end) return -1;
    if (at(pos) == '>' || at(pos) == '/') return pos;
    const strsize name_start = pos;
    const strsize name_end = find_any(" =", pos, m_end);
    if (name_end < 0) {
      fail(parse_error::attribute_error, name_start, format("<%s> attr has error ", n.m_name));
      return -1;
    }
    const id name = shared_id(m_text + name_start, name_end - name_start);
    pos = skip_blanks(name_end);
    if (at(pos) != '=' || pos >= m_end) {
      // A name without "=" is kept as an attribute with no value. pos already stands at what
      // follows, so the loop goes on from there.
      add_attribute(n, name, nullptr, nullptr);
      continue;
    }
    pos = skip_blanks(pos + 1);
    if (pos >= m_end) {
      add_attribute(n, name, nullptr, nullptr);
      return -1;
    }
    const char quote = m_text[pos];
    if (quote == '"' || quote == '\'') {
      const strsize close = find_char(quote, pos + 1);
      if (close < 0) {
        // Keeps the rest of the text as the value; the m_end returned makes load stop with the
        // element as it is.
        add_attribute(n, name, m_text + pos + 1, m_text + m_end);
        return m_end;
      }
      add_attribute(n, name, m_text + pos + 1, m_text + close);
      pos = close + 1;
    } else {
      // An unquoted value ends at a blank or ">", so a "/" inside it belongs to the value: b=x/y>
      // gives "x/y".
      const strsize stop = find_any(" >", pos, m_end);
      if (stop < 0) {
        add_attribute(n, name, nullptr, nullptr);
        return -1;
      }
      add_attribute(n, name, m_text + pos, m_text + stop);
      pos = stop;
    }
  }
}

// The node is always added to the document's own children, wherever in the tree the instruction
// stands.
strsize parser::load_processing_instruction(node& n, strsize lt) {
  strsize after = 0;
  const strsize close = find_marker(lt + 2, "?>", after);
  // An instruction without "?>" fails the load, whereas an unclosed comment or CDATA section runs
  // to the end of the text.
  if (close >= m_end) return -1;
  (void)n;
  if (m_doc != nullptr) {
    node* top = static_cast<node*>(m_doc);
    smart_pointer<node> pi(adopt_new(new node(top)));
    pi->m_kind = node_kind::processing_instruction;
    strsize name_end = lt + 2;
    while (name_end < close && m_text[name_end] != ' ' && m_text[name_end] != '?' && m_text[name_end] != '>') ++name_end;
    pi->m_name = string(m_text + lt + 2, name_end - (lt + 2));
    // "<?xml version="1.0"?>" has the name "xml"; the rest, up to but not including "?>", is read
    // as attributes.
    load_pi_attributes(*pi, name_end, close);
    top->m_children.add(pi);
  }
  return after;
}

// Like load_attributes, but confined to the bytes before "?>": reaching bound is the normal end
// here, not a failure.
void parser::load_pi_attributes(node& pi, strsize pos, strsize bound) {
  while (pos < bound) {
    pos = skip_blanks(pos, bound);
    if (pos >= bound) return;
    const strsize name_start = pos;
    strsize name_end = find_any(" =", pos, bound);
    // The last word has no blank or "=" after it, so it takes everything up to the bound.
    if (name_end < 0) name_end = bound;
    const id name = shared_id(m_text + name_start, name_end - name_start);
    pos = skip_blanks(name_end, bound);
    if (pos >= bound || m_text[pos] != '=') {
      add_attribute(pi, name, nullptr, nullptr);
      continue;
    }
    pos = skip_blanks(pos + 1, bound);
    if (pos >= bound) {
      add_attribute(pi, name, nullptr, nullptr);
      return;
    }
    const char quote = m_text[pos];
    if (quote == '"' || quote == '\'') {
      // A backslash takes the next character with it, so an escaped quote does not end the value;
      // in load_attributes the first matching quote does.
      strsize i = pos + 1;
      while (i < bound && m_text[i] != quote) i += m_text[i] == '\\' ? 2 : 1;
      // A backslash as the last character steps two and may pass the bound.
      if (i > bound) i = bound;
      add_attribute(pi, name, m_text + pos + 1, m_text + i);
      pos = i < bound ? i + 1 : bound;
    } else {
      strsize i = pos;
      while (i < bound && m_text[i] != ' ' && m_text[i] != '>') i += m_text[i] == '\\' ? 2 : 1;
      if (i > bound) i = bound;
      add_attribute(pi, name, m_text + pos, m_text + i);
      pos = i;
    }
  }
}

strsize parser::load_comment(node& n, strsize lt) {
  strsize after = 0;
  // Skips the four characters of "<!--".
  const strsize body = lt + 4;
  const strsize close = find_marker(body, "-->", after);
  if (node* target = misc_target(n)) {
    smart_pointer<node> c(adopt_new(new node(target)));
    c->m_kind = node_kind::comment;
    c->m_name = "#COMMENT";
    // Stored as written: neither escapes nor entities are decoded in a comment. If it is never
    // closed, close is m_end and the value is the rest of the text.
    c->m_value.assign(m_text + body, close - body);
    target->m_children.add(c);
  }
  return after;
}

strsize parser::load_cdata(node& n, strsize lt) {
  strsize after = 0;
  // Skips the nine characters of "<![CDATA[".
  const strsize body = lt + 9;
  const strsize close = find_marker(body, "]]>", after);
  if (node* target = misc_target(n)) {
    smart_pointer<node> c(adopt_new(new node(target)));
    c->m_kind = node_kind::cdata;
    c->m_name = "#CDATA";
    // Raw as well, so "&" and "<" in the section stay plain characters.
    c->m_value.assign(m_text + body, close - body);
    target->m_children.add(c);
  }
  return after;
}

strsize parser::load_doctype(strsize pos) {
  // The lexer reads NUL-terminated text: the working copy ends with its terminator.
  const char* c = m_text + pos;
  const char* const end = m_text + m_end;
  str::consume(c, "<!DOCTYPE");
  str::consume_spaces(c, 1);
  str::consume_nc_name(c);
  str::consume_spaces(c, 0);
  // The external identifier of the DOCTYPE itself is read merely to get past it; nothing is kept
  // or loaded.
  if (str::begins_consume(c, "SYSTEM")) {
    str::consume_spaces(c, 1);
    str::consume_quoted_value(c);
  } else if (str::begins_consume(c, "PUBLIC")) {
    str::consume_spaces(c, 1);
    str::consume_quoted_value(c);
    str::consume_spaces(c, 1);
    str::consume_quoted_value(c);
  }
  str::consume_spaces(c, 0);
  if (c < end && *c == '[') {
    ++c;
    while (c < end && *c != '\0' && *c != ']') {
      if (str::begins_consume(c, "<!ENTITY")) {
        str::consume_spaces(c, 1);
        const string name = str::consume_nc_name(c);
        str::consume_spaces(c, 1);
        string value;
        string system;
        if (str::begins_consume(c, "SYSTEM")) {
          str::consume_spaces(c, 1);
          system = str::consume_quoted_value(c);
        } else if (str::begins_consume(c, "PUBLIC")) {
          str::consume_spaces(c, 1);
          // The public identifier is passed over; the system literal after it is the one kept as
          // the file name.
          str::consume_quoted_value(c);
          str::consume_spaces(c, 1);
          system = str::consume_quoted_value(c);
        } else {
          value = str::consume_quoted_value(c);
        }
        if (m_doc != nullptr && !value.is_empty()) {
          m_doc->m_internal_entities.set_at(name, value);
          grow_if_crowded(m_doc->m_internal_entities);
          // A declaration may change what names already measured expand to.
          if (m_expansions) m_expansions->lengths.clear();
        }
        if (m_doc != nullptr && !system.is_empty()) {
          // Only the name is stored. The file is opened when read_text meets a reference and the
          // options allow it.
          m_doc->m_external_entities.set_at(name, system);
          grow_if_crowded(m_doc->m_external_entities);
        }
      } else if (str::begins_xml_comment(c)) {
        // The comment is read through its "-->": what follows it is the subset's next item
        // (or its "]"), not a character to step over.
        str::consume_xml_comment(c);
        continue;
      }
      // Steps past the character after an entity declaration. Other declarations, such as
      // "<!ELEMENT", are passed this way one character at a time.
      if (c < end && *c != '\0') ++c;
    }
    str::consume(c, "]");
    str::consume_spaces(c, 0);
  }
  str::consume(c, ">");
  return static_cast<strsize>(c - m_text);
}

// ---- element text and entity references -----------------------------------------------------

bool parser::account_entity_bytes(strsize added, strsize position) {
  // The sum covers the whole parse and every use of an entity: with a limit of 8 MB, an entity of
  // 5 MB passes once and fails at its second reference. expanded_length bounds just a single
  // expansion.
  m_entity_bytes += added;
  if (m_entity_bytes <= m_options.max_entity_bytes) return true;
  fail(parse_error::entity_limit, position,
       format("Entity references expand to more than %d bytes.", static_cast<int64>(m_options.max_entity_bytes)));
  return false;
}

string parser::read_file_entity(const string& literal) const {
  // Only a regular file below the document's folder: the text names no root, drive, URL or ".."
  // step, and no link below the folder is followed, so nothing planted beside the document can
  // lead the read elsewhere (nor a FIFO hold it).
  if (m_doc == nullptr || m_doc->m_path.is_empty() || !::file::is_relative_below(literal.c_str())) return string();
  const string& path = m_doc->m_path;
  const strsize slash = path.find_last_of("/\\");
  // The folder is the path up to its last slash: "a/b.xml" gives "a", "/b.xml" gives "/", and a
  // bare file name gives ".".
  const std::string folder = slash < 0 ? std::string(".") : slash == 0 ? std::string("/") : std::string(path.c_str(), static_cast<std::size_t>(slash));
  std::string relative(literal.c_str());
  std::replace(relative.begin(), relative.end(), '\\', '/');
  HANDLE in = platform::open_file_below(folder.c_str(), relative.c_str());
  if (in == INVALID_HANDLE_VALUE) return string();
  std::string bytes;
  const bool read = read_whole_handle(in, bytes);
  CloseHandle(in);
  // A file that cannot be read gives "", like the refusals above, so the reference disappears
  // without an error.
  return read ? string(bytes) : string();
}

// Answers the offset of the ";" that ends the reference at i, or -1 when the ampersand is plain
// text. For "x&ab;" and i = 1 that is 4. Character references ("&#") are not handled here and stay
// in the text.
strsize parser::reference_end(const char* text, strsize end, strsize i) {
  if (i + 1 >= end || text[i + 1] == '#') return -1;
  // A name runs to ";" over characters a name can hold; anything else is no reference and
  // stays text (so the search per ampersand is short and the read stays linear).
  strsize semicolon = i + 1;
  while (semicolon < end && semicolon - i <= max_entity_name && text[semicolon] != ';' && !is_blank(text[semicolon]) &&
         text[semicolon] != '<' && text[semicolon] != '&' && text[semicolon] != '\0')
    ++semicolon;
  return semicolon < end && text[semicolon] == ';' ? semicolon : -1;
}

// For the outermost reference, whose caller has no use for the height.
int64 parser::expanded_length(const string& name, const string& value, strsize position, int32 depth) {
  int32 height = 0;
  return expanded_length(name, value, position, depth, height);
}

// Returns the bytes the value gives once its references are expanded, or -1 with an error
// recorded. height receives the levels it needs. It must succeed before expand_entity runs, which
// has no checks of its own.
int64 parser::expanded_length(const string& name, const string& value, strsize position, int32 depth, int32& height) {
  if (!m_expansions) m_expansions = std::make_unique<expansion_sizes>();
  const std::string key(name.view());
  auto too_deep = [&] {
    fail(parse_error::entity_limit, position,
         format("Entity references nest deeper than %d levels.", m_options.max_entity_depth));
    return int64{-1};
  };
  auto known = m_expansions->lengths.find(key);
  if (known != m_expansions->lengths.end()) {
    // Still being measured further up the recursion: a refers to b and b back to a.
    if (known->second.length < 0) {
      fail(parse_error::entity_loop, position, format("Entity '%s' refers to itself.", name.c_str()));
      return -1;
    }
    // A remembered entity is not walked again, so its depth is worked out. With a limit of 40 and
    // a height of 5, depth 36 reaches level 40 and passes; depth 37 reaches 41 and fails.
    if (depth - 1 + known->second.height > m_options.max_entity_depth) return too_deep();
    height = known->second.height;
    return known->second.length;
  }
  if (depth > m_options.max_entity_depth) return too_deep();
  // Marked before the inner references are followed, or a loop would not be noticed. After a
  // failure the mark stays, which does no harm because the parse ends.
  m_expansions->lengths[key] = {-1, 0};
  // Counted without building the text, so a document whose entities multiply one another is
  // refused before any of it is made.
  const int64 limit = m_options.max_entity_bytes;
  const char* text = value.c_str();
  const strsize end = value.get_length();
  int64 length = 0;
  int32 below = 0;
  strsize literal = 0;
  // Stops once the limit is passed. Each inner length is itself within the limit, so the sum stays
  // below twice the limit plus the value's own size.
  for (strsize i = 0; i < end && length <= limit; ++i) {
    if (text[i] != '&') continue;
    const strsize semicolon = reference_end(text, end, i);
    if (semicolon < 0) continue;
    const string inner(text + i + 1, semicolon - (i + 1));
    const entity_map::assoc* internal = m_doc->m_internal_entities.find_assoc(inner);
    if (internal != nullptr && !internal->m_element2.is_empty()) {
      int32 inner_height = 0;
      const int64 n = expanded_length(inner, internal->m_element2, position, depth + 1, inner_height);
      if (n < 0) return -1;
      length += n;
      below = std::max(below, inner_height);
    } else {
      const entity_map::assoc* external = m_doc->m_external_entities.find_assoc(inner);
      if (external == nullptr || external->m_element2.is_empty()) {
        fail(parse_error::undefined_entity, position, string("Undefined Entity Reference"));
        return -1;
      }
      // A file entity inside an entity's value stays as written.
      length += semicolon + 1 - i;
    }
    // Counts the bytes taken up by references, so that end - literal is the plain text. "x&b;y"
    // with b = "12345" has length 5 and literal 3 here, and 5 + (5 - 3) = 7 in the end.
    literal += semicolon + 1 - i;
    i = semicolon;
  }
  length += end - literal;
  if (length > limit) {
    fail(parse_error::entity_limit, position, format("Entity references expand to more than %d bytes.", limit));
    return -1;
  }
  // An entity without inner references has height 1.
  height = below + 1;
  m_expansions->lengths[key] = {length, height};
  return length;
}

// Appends the expansion to run, recursing into inner entities. It relies on expanded_length having
// accepted the same value: that call ruled out loops and bounded both depth and size.
void parser::expand_entity(const string& value, std::string& run) {
  const char* text = value.c_str();
  const strsize end = value.get_length();
  strsize segment = 0;
  for (strsize i = 0; i < end; ++i) {
    if (text[i] != '&') continue;
    const strsize semicolon = reference_end(text, end, i);
    if (semicolon < 0) continue;
    const entity_map::assoc* internal = m_doc->m_internal_entities.find_assoc(string(text + i + 1, semicolon - (i + 1)));
    // A name without an internal value, such as a file entity, stays as written, matching what
    // expanded_length counted.
    if (internal == nullptr || internal->m_element2.is_empty()) continue;
    run.append(text + segment, static_cast<std::size_t>(i - segment));
    expand_entity(internal->m_element2, run);
    i = semicolon;
    segment = semicolon + 1;
  }
  run.append(text + segment, static_cast<std::size_t>(end - segment));
}

// Reads from pos to the next "<" or the end of the text and leaves pos there. Text is copied to
// run only once a reference is replaced; segment marks the first byte not copied yet.
bool parser::read_text(strsize& pos, text_slot& value) {
  std::string run;  // what the references rebuilt; grows geometrically
  bool rebuilt = false;
  strsize segment = pos;
  strsize i = pos;
  while (i < m_end && m_text[i] != '<') {
    if (m_text[i] != '&' || m_doc == nullptr || m_work == nullptr) {
      ++i;
      continue;
    }
    const strsize semicolon = reference_end(m_text, m_end, i);
    if (semicolon < 0) {
      ++i;
      continue;
    }
    const string name(m_text + i + 1, semicolon - (i + 1));
    const entity_map::assoc* internal = m_doc->m_internal_entities.find_assoc(name);
    if (internal != nullptr && !internal->m_element2.is_empty()) {
      // The value's own references are expanded in turn; the text it gives is not read as
      // markup.
      const int64 length = expanded_length(name, internal->m_element2, i, 1);
      // Measured and charged before anything is built, so a refused expansion never takes up
      // memory.
      if (length < 0 || !account_entity_bytes(length, i)) return false;
      run.append(m_text + segment, static_cast<std::size_t>(i - segment));
      expand_entity(internal->m_element2, run);
      rebuilt = true;
      // Scanning resumes after the reference, so "<" or "&" in the expansion is not looked at
      // again.
      i = semicolon + 1;
      segment = i;
      continue;
    }
    // Looked up second: when a name has both kinds of declaration, the internal value wins.
    const entity_map::assoc* external = m_doc->m_external_entities.find_assoc(name);
    if (external == nullptr || external->m_element2.is_empty()) {
      fail(parse_error::undefined_entity, i, string("Undefined Entity Reference"));
      return false;
    }
    if (!m_options.load_external_entities) {
      // Declared but not to be read: the reference stays as written.
      i = semicolon + 1;
      continue;
    }
    // File content is scanned again and may hold further references, so without this count two
    // files naming each other would never end. Reads that fail count too.
    if (++m_file_entities > m_options.max_file_entities) {
      fail(parse_error::entity_limit, i, format("More than %d file entity references.", m_options.max_file_entities));
      return false;
    }
    const string content = read_file_entity(external->m_element2);
    if (!account_entity_bytes(content.get_length(), i)) return false;
    // The file's content is markup: it goes into the text and is read from its start.
    run.append(m_text + segment, static_cast<std::size_t>(i - segment));
    rebuilt = true;
    // Built apart from the work string, because m_text may point into that string's buffer. The
    // result is the text before the reference, the file's content, and the text after the ";".
    string text(m_text, i);
    text += content;
    text.append(m_text + semicolon + 1, m_end - (semicolon + 1));
    *m_work = text;
    // The assignment may have moved the buffer, so both members must be renewed before the next
    // character is read.
    m_text = m_work->c_str();
    m_end = m_work->get_length();
    // i now stands on the first byte of the content, and the text before it is already in run. If
    // the content begins with "<", the loop ends and its elements are read as children.
    segment = i;
  }
  pos = i;
  if (!rebuilt) {
    // No reference was replaced, so the value comes straight from the text without passing through
    // run.
    value_into(value, m_text + segment, m_text + i);
    return true;
  }
  run.append(m_text + segment, static_cast<std::size_t>(i - segment));
  // Expanded text gets the same trimming, escape handling and decoding as text read in place.
  value_into(value, run.data(), run.data() + run.size());
  return true;
}

}  // namespace xml
