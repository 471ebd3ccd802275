// The forgiving single-pass XML reader behind node::load and document::load. It works on the
// document's working copy of the text by offsets, builds nodes as it goes and records the first
// error in the parse options. Internal to the xml area.
#pragma once

#include <memory>

#include "text/id.h"
#include "text/string.h"
#include "xml/parse_options.h"
#include "xml/text_slot.h"

namespace xml {

class document;
class node;

class parser {
public:
  // Over the document's working text (which entity references may rebuild), or, without a
  // document, over the caller's text (references stay as written).
  parser(document* doc, parse_options& options, string* work, const char* text, strsize length);
  ~parser();
  parser(const parser&) = delete;
  parser& operator=(const parser&) = delete;

  // The offset after the node, or -1 on failure. depth counts the open elements.
  strsize load(node& n, strsize pos, int32 depth);
  // Processing instructions, DOCTYPE, comments and CDATA sections before (or after) an element.
  strsize load_misc(node& n, strsize pos, bool& done, bool& failed);

  const char* text() const { return m_text; }
  // Error positions are reported against this text (the caller's, when the parse runs on a
  // copy of it).
  void report_against(const char* text) { m_report_base = text; }

private:
  char at(strsize i) const { return i >= 0 && i < m_end ? m_text[i] : '\0'; }
  static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
  strsize skip_blanks(strsize pos, strsize bound) const;
  strsize skip_blanks(strsize pos) const { return skip_blanks(pos, m_end); }
  strsize find_char(char c, strsize from) const;
  // The first of the characters at or after from, or -1.
  strsize find_any(const char* set, strsize from, strsize bound) const;
  bool starts_with(strsize pos, const char* marker) const;
  bool starts_with_ci(strsize pos, const char* marker) const;
  // The start of the marker (compared without case, one escape character inside a candidate
  // skipped) at or after from, its end in match_end; m_end when absent.
  strsize find_marker(strsize from, const char* marker, strsize& match_end) const;

  bool parent_is_top(const node& n) const;
  node* misc_target(node& n) const;

  strsize load_attributes(node& n, strsize pos);
  strsize load_processing_instruction(node& n, strsize lt);
  void load_pi_attributes(node& pi, strsize pos, strsize bound);
  strsize load_comment(node& n, strsize lt);
  strsize load_cdata(node& n, strsize lt);
  strsize load_doctype(strsize pos);

  // The text of an element from pos up to "<" or the end, entity references expanded; false
  // when a limit was reached (the error is recorded).
  bool read_text(strsize& pos, text_slot& value);
  // The replacement of a file entity, or an empty text when it may not or cannot be read: only a
  // regular file below the document's folder, reached without a link, is read.
  string read_file_entity(const string& literal) const;
  bool account_entity_bytes(strsize added, strsize position);
  // The end (the ";") of the entity reference whose "&" is at i in [text, text + end), or -1
  // when the characters there are no reference (a character reference, no ";" in reach).
  static strsize reference_end(const char* text, strsize end, strsize i);
  // The length of the internal entity's replacement text with the references it holds expanded
  // in turn, computed once per name; -1 when it cannot be expanded (a loop, too deep, an
  // undeclared name, too long: the error is recorded at position).
  int64 expanded_length(const string& name, const string& value, strsize position, int32 depth);
  int64 expanded_length(const string& name, const string& value, strsize position, int32 depth, int32& height);
  // Appends the replacement text with its references expanded (expanded_length accepted it).
  void expand_entity(const string& value, std::string& run);

  // Trimmed as configured, the escape character dropped (in attribute values \n, \t and \r
  // written by the writer stand for LF, TAB and CR), then decoded when configured.
  string value_copy(const char* first, const char* last, bool attribute);
  // Whether value_copy would give the bytes as they stand.
  bool is_plain(const char* first, const char* last) const;
  // The value into a node's slot: blank runs (which repeat between elements) shared, other
  // texts pooled.
  void value_into(text_slot& slot, const char* first, const char* last);
  // An attribute read with its value (null first: none given).
  void add_attribute(node& n, const id& name, const char* first, const char* last);
  void fail(parse_error code, strsize position, const string& message);

  document* m_doc;
  parse_options& m_options;
  string* m_work;
  const char* m_text;
  strsize m_end;
  const char* m_report_base = nullptr;
  int64 m_entity_bytes = 0;
  int32 m_file_entities = 0;
  // Expanded lengths of the internal entities met so far (-2 while one is being measured).
  struct expansion_sizes;
  std::unique_ptr<expansion_sizes> m_expansions;

  // Longest entity name looked up; a longer run before ";" is text.
  static constexpr strsize max_entity_name = 256;

  // Element names, attribute names and short values repeat throughout a large text: one
  // string block (and one interned id) serves every node that carries the same text.
  struct text_cache;
  string shared_text(const char* first, strsize length);
  id shared_id(const char* first, strsize length);
  std::unique_ptr<text_cache> m_cache;
};

}  // namespace xml
