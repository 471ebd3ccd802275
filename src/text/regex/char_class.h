// char_class: a set of code points U+0000..U+FFFF kept as 256 blocks (absent, full or 256 bits),
// with Unicode general categories, set operations and the bracket-class grammar.
#pragma once

#include "containers/bit_array.h"
#include "object_model/types.h"
#include "text/string.h"

class char_class {
public:
  static constexpr int category_count = 29;

  char_class();
  ~char_class();
  char_class(const char_class&) = delete;
  char_class& operator=(const char_class&) = delete;

  void clear();
  void fill();

  // One UTF-8 character; code points above U+FFFF are ignored.
  void add_char(const char* utf8);
  void remove_char(const char* utf8);
  void add_range(const char* low, const char* high);
  void remove_range(const char* low, const char* high);
  void add_code(uint32 c);
  void remove_code(uint32 c);
  void add_code_range(uint32 low, uint32 high);
  void remove_code_range(uint32 low, uint32 high);

  void add_class(const char_class& other);
  void subtract_class(const char_class& other);
  void intersect_class(const char_class& other);

  // Index 0 (Cn) is never added nor removed.
  void add_category(int index);
  void remove_category(int index);
  // Every category 1..28 whose two-letter name begins with the given text ("" = all of them).
  void add_category(const char* name);
  void remove_category(const char* name);

  // The character at a UTF-8 position; a continuation byte or a code point above U+FFFF is no member.
  bool contains(const char* utf8) const;
  bool contains_code(uint32 c) const;
  // Whether some code point from low to high may be a member: exact within one block, and true
  // for every mixed block a longer range covers whole.
  bool may_contain_range(uint32 low, uint32 high) const;

  // Parses the class whose "[" is at position; on success *end (when given) receives the
  // position of the closing "]". Null for a malformed class.
  static char_class* parse(const char* text, strsize length, strsize position, strsize* end);
  static char_class* parse(const string& text, strsize position, strsize* end);

  static const char* category_name(int index);

private:
  bit_array* block(int h);             // creates an empty block when absent
  bit_array* block_for_removal(int h);  // null when absent; a full block is expanded to 256 bits
  static char_class* parse_at(const char* text, strsize length, strsize position, strsize* end, int depth);

  bit_array** m_table;
};

// Reads one escape or character at text[position] (a backslash starts an escape): "\xHH",
// "\x{H...}" (at most FFFF) or the escaped character itself, else the whole UTF-8 character.
// Returns the code point (0 at the end of the text) and sets *last to the last byte consumed.
uint32 regex_read_escape(const char* text, strsize length, strsize position, strsize* last);
