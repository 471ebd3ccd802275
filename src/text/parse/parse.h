// str::parse: a cursor over a piece of UTF-8 text (not owned) that hands out tokens,
// name-and-value pieces, lines and the rest of the text, one call at a time.
#pragma once

#include "object_model/types.h"
#include "text/string.h"

namespace str {

class parse {
 public:
  parse() = default;
  // White space alone divides tokens.
  parse(const char* text, strsize length);
  // White space and the separator bytes divide tokens.
  parse(const char* text, strsize length, const string& separators);
  // Only the separator bytes divide tokens; the last argument is accepted and ignored.
  parse(const char* text, strsize length, const string& separators, int separators_only_mode);
  ~parse() = default;

  void set_stop_character(char c) { stop_character = c; }

  string next_token();
  void next_token(string& out);
  int next_int();
  void next_token_padded(string& out, const string& fill, strsize width);
  string next_name();
  void next_name(string& out);
  string next_plain_name();
  void next_plain_name(string& out);
  strsize peek_token_length();
  strsize bytes_left();
  string get_rest();
  void get_rest(string& out);
  string next_line();
  void next_line(string& out);
  // The line scan of the localised string loader: [begin, end) of the line at the position,
  // complete false when it goes on after a trailing backslash.
  void line_bounds(strsize& begin, strsize& end, bool& complete);
  string next_logical_line();
  void next_logical_line(string& out);
  bool is_separator(char c) const;

  const char* text = nullptr;  // not owned; must outlive the parser
  string separators;
  string token;
  strsize position = 0;
  char stop_character = 0;
  char closing_character = 0;
  char opening_character = 0;
  std::uint16_t separators_only = 0;
  bool quotes = false;
  strsize length = 0;

 private:
  char at(strsize i) const { return i >= 0 && i < length ? text[i] : 0; }
  bool ends_token(char c, bool bracket_open, bool stop_at_equals) const;
  void update_bracket(char c, bool& bracket_open) const;
  void set_token(strsize start, strsize stop);
  void read_token(bool stop_at_equals);
};

}  // namespace str
