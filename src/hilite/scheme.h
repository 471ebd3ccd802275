// Schemes: ordered lists of scheme nodes (expressions, blocks, keyword lists, inherits).
#pragma once

#include <memory>
#include <vector>

#include "hilite/region.h"
#include "text/regex/char_class.h"
#include "text/regex/cregexp.h"
#include "text/string.h"

namespace hilite {

class file_type;
class file_type_impl;
class scheme_impl;

class scheme {
public:
  virtual string get_name() const = 0;
  virtual file_type* get_file_type() const = 0;
  virtual ~scheme() = default;
};

struct VirtualEntry {
  scheme_impl* virt_scheme = nullptr;
  scheme_impl* subst_scheme = nullptr;
  string virt_scheme_name;
  string subst_scheme_name;
};

struct KeywordInfo {
  string keyword;
  bool is_symbol = false;
  const hilite::region* region = nullptr;
  int32 shorter = -1;
};

struct KeywordList {
  int32 count = 0;
  bool match_case = true;
  int32 min_keyword_length = 0;
  // A list that ignores case: the shortest keyword in characters. A text may write a character
  // of a keyword in fewer bytes ("i" for "\u0130"), so only this bounds the text it needs.
  int32 min_characters = 0;
  std::unique_ptr<char_class> first_char;
  std::vector<KeywordInfo> keywords;

  void sort();
  void link_shorter();
};

// Compares two texts with the case of every character ignored: each character stands for its
// simple lower-case form (one character for one, without locale rules), so "\u00C9COLE" equals
// "\u00E9cole" and "\u0130" equals "i", while the dotless "\u0131" is a letter of its own. The
// result orders the folded texts as far as both reach (<0, 0, >0); a_used and b_used receive the
// bytes of each that were compared. A text that ends first compares equal there: the caller
// tells a prefix from an equal text by what is left.
int compare_folded(const char* a, int32 a_length, const char* b, int32 b_length, int32* a_used, int32* b_used);

enum scheme_node_kind : int32 { node_none = 0, node_regexp = 1, node_block = 2, node_keywords = 3, node_inherit = 4 };

struct SchemeNode {
  int32 kind = node_none;
  string scheme_name;
  scheme_impl* scheme = nullptr;
  std::vector<VirtualEntry> virtual_entries;
  std::unique_ptr<KeywordList> keyword_list;
  std::unique_ptr<char_class> word_div;
  const hilite::region* region = nullptr;
  const hilite::region* regions[16] = {};
  const hilite::region* end_regions[16] = {};
  std::unique_ptr<cregexp> start;
  std::unique_ptr<cregexp> end;
  bool inner_region = false;
  bool low_priority = false;
  bool low_content_priority = false;
  // The bytes a match of the start expression, or a keyword, can begin with, when every match
  // takes a character: the walk tries the node only where the line holds one of them.
  regexp_byte_set start_bytes;
  bool start_filtered = false;

  // Works out start_bytes from the node's expression or keyword list.
  void prepare_start_filter();
  // Whether the node may match at position of text, which ends at end.
  bool may_start_at(const char* text, int32 position, int32 end) const {
    return !start_filtered || (position < end && start_bytes.test(static_cast<unsigned char>(text[position])));
  }
};

class scheme_impl : public scheme {
public:
  scheme_impl(const string& name, file_type_impl* type) : name(name), file_type(type) {}
  string get_name() const override { return name; }
  hilite::file_type* get_file_type() const override;

  string name;
  std::vector<std::unique_ptr<SchemeNode>> nodes;
  file_type_impl* file_type;
  // The bytes at which some node of the scheme (inherited ones included) can begin, when each
  // can be told: the walk passes over the other characters without trying the nodes. The HRC
  // parser works these and the nodes' out after each load; nodes added or changed afterwards
  // need HRCParserImpl::set_start_filters, or the walk may pass over where they match.
  regexp_byte_set start_bytes;
  bool start_filtered = false;
};

}  // namespace hilite
