// str::parse.
#include "text/parse/parse.h"

#include <cstring>

#include "text/parse/msvc_runtime.h"
#include "text/unicode/utf8.h"

namespace str {

namespace {

// Moves a cursor through a borrowed text and cuts tokens, names, lines or the remainder from it.
// Most readers pass through read_token, which skips leading dividers, scans until ends_token
// answers true and stores the piece in token. The line and rest readers scan on their own but
// share the same position, so the kinds of read can be mixed. Reads past the end give empty texts
// rather than an error, so callers must compare position with length to tell the end from an empty
// piece.
inline bool is_white(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// A null text gets length 0 whatever was passed, so the scanning loops never dereference it.
parse::parse(const char* text_, strsize length_) : text(text_), length(text_ ? length_ : 0) {}

parse::parse(const char* text_, strsize length_, const string& separators_)
    : text(text_), separators(separators_), length(text_ ? length_ : 0) {}

// The unnamed int serves only to select this overload.
parse::parse(const char* text_, strsize length_, const string& separators_, int)
    : text(text_), separators(separators_), separators_only(1), length(text_ ? length_ : 0) {}

bool parse::is_separator(char c) const {
  // A NUL never counts as a separator, so loops that skip separators cannot run over one.
  return c != 0 && std::memchr(separators.c_str(), c, static_cast<std::size_t>(separators.get_length())) != nullptr;
}

void parse::update_bracket(char c, bool& bracket_open) const {
  if (!stop_character) return;
  // One on/off state, not a counter; a byte that both opens and closes switches it off.
  if (c == closing_character)
    bracket_open = false;
  else if (c == opening_character)
    bracket_open = true;
}

// An open bracket shields only the stop character; separators, and white space where it divides,
// still end the token inside brackets.
bool parse::ends_token(char c, bool bracket_open, bool stop_at_equals) const {
  if (c == 0 || is_separator(c)) return true;
  if (!separators_only && is_white(c)) return true;
  if (stop_character && c == stop_character && !bracket_open) return true;
  return stop_at_equals && c == '=';
}

void parse::set_token(strsize start, strsize stop) {
  token = start < stop ? string(text + start, stop - start) : string();
}

void parse::read_token(bool stop_at_equals) {
  // In this mode the separator that ends a token stays unread and the next call skips it as part
  // of the leading run, so "a,,b" gives "a" then "b".
  if (separators_only) {
    while (position < length && text[position] != 0 && is_separator(text[position])) ++position;
    const strsize start = position;
    bool bracket = false;
    while (position < length && !ends_token(text[position], bracket, stop_at_equals)) {
      const char c = text[position];
      update_bracket(c, bracket);
      ++position;
      if (quotes && c == '"')
        while (position < length && text[position] != 0 && text[position] != '"') ++position;
      if (quotes && at(position) == '"') ++position;
    }
    set_token(start, position);
    if (stop_at_equals && start == position && at(position) == '=') {
      ++position;
      token = "=";
    }
    return;
  }
  // A stop character right at the position is consumed alone and reported as an empty token.
  if (stop_character && at(position) == stop_character) {
    ++position;
    token = string();
    return;
  }
  while (position < length && text[position] != 0 && (is_white(text[position]) || is_separator(text[position])))
    ++position;
  const strsize start = position;
  if (start >= length) {
    token = string();
    // Holds the position at length + 1, so repeated calls past the end do not move it further.
    if (position > length) position = length + 1;
    return;
  }
  bool bracket = false;
  while (position < length && !ends_token(text[position], bracket, stop_at_equals)) {
    const char c = text[position];
    update_bracket(c, bracket);
    ++position;
    if (quotes && c == '"') {
      while (position < length && text[position] != 0 && text[position] != '"') ++position;
      if (at(position) == '"') ++position;
    }
  }
  set_token(start, position);
  // With next_name, "k=v" comes out as "k", "=" and "v" in three calls; returning here keeps the
  // '=' from being consumed as an ordinary terminator.
  if (stop_at_equals && at(position) == '=') {
    // A terminating '=' is left for the next call, unless the token would be empty.
    if (start == position) {
      ++position;
      token = "=";
    }
    return;
  }
  ++position;  // the terminator, also at the length
}

string parse::next_token() {
  read_token(false);
  return token;
}

void parse::next_token(string& out) {
  read_token(false);
  out = token;
}

int parse::next_int() {
  read_token(false);
  return msvc::atol(token.c_str());
}

void parse::next_token_padded(string& out, const string& fill, strsize width) {
  read_token(false);
  out = string();
  // Whole copies of fill are put in front, so a fill of several bytes can overshoot: token "7",
  // fill "ab" and width 4 give "abab7".
  if (!fill.is_empty())  // an empty fill could never reach the width
    while (out.get_length() + token.get_length() < width) out += fill;
  out += token;
}

string parse::next_name() {
  string out;
  next_name(out);
  return out;
}

void parse::next_name(string& out) {
  // Checked before read_token so that an '=' at the position is handed out even when it is also a
  // separator.
  if (at(position) == '=') {
    ++position;
    token = "=";
  } else {
    read_token(true);
  }
  out = token;
}

string parse::next_plain_name() {
  string out;
  next_plain_name(out);
  return out;
}

// Only separators, '=' and NUL end this kind of name. White space stays inside it unless it is a
// separator, and the byte that ends the name is left for the next call.
void parse::next_plain_name(string& out) {
  if (at(position) == '=') {
    ++position;
    token = "=";
    out = token;
    return;
  }
  while (position < length && text[position] != 0 && is_separator(text[position])) ++position;
  const strsize start = position;
  while (position < length && text[position] != 0 && !is_separator(text[position]) && text[position] != '=')
    ++position;
  set_token(start, position);
  if (start == position && at(position) == '=') {
    ++position;
    token = "=";
  }
  out = token;
}

// Works on a copy of the position, so nothing is consumed. Quotes and brackets are not considered,
// and a stop character counts as a token of length 1.
strsize parse::peek_token_length() {
  strsize p = position;
  if (stop_character && at(p) == stop_character) return 1;
  while (p < length && text[p] != 0 && (is_white(text[p]) || is_separator(text[p]))) ++p;
  const strsize start = p;
  while (p < length && text[p] != 0 && !is_white(text[p]) && !is_separator(text[p]) &&
         !(stop_character && text[p] == stop_character))
    ++p;
  if (p == start && stop_character && at(p) == stop_character) return 1;
  return p - start;
}

// Leading separators, spaces and tabs are left out of the count but not consumed. Line ends count
// unless they are separators.
strsize parse::bytes_left() {
  strsize p = position < 0 ? 0 : position;
  while (p < length && text[p] != 0 && (is_separator(text[p]) || text[p] == ' ' || text[p] == '\t')) ++p;
  return length - p > 0 ? length - p : 0;
}

string parse::get_rest() {
  string out;
  get_rest(out);
  return out;
}

void parse::get_rest(string& out) {
  if (position < 0) position = 0;
  while (position < length && text[position] != 0 &&
         (is_separator(text[position]) || text[position] == ' ' || text[position] == '\t'))
    ++position;
  // The position stays at the start of the rest, so a second call returns the same text.
  token = position < length ? string(text + position, length - position) : string();
  out = token;
}

string parse::next_line() {
  string out;
  next_line(out);
  return out;
}

void parse::next_line(string& out) {
  if (position < 0) position = 0;
  const strsize start = position;
  while (position < length && text[position] != 0 && text[position] != '\r' && text[position] != '\n') ++position;
  set_token(start, position);
  if (position < length && text[position] == 0) {
    ++position;  // a NUL inside the length ends the line and is passed over, so reads go on
  } else {
    // CR LF counts as one line end, and so does either byte alone; LF CR is two, with an empty
    // line between.
    if (at(position) == '\r') ++position;
    if (at(position) == '\n') ++position;
  }
  out = token;
}

void parse::line_bounds(strsize& begin, strsize& end, bool& complete) {
  if (position < 0) position = 0;
  begin = position;
  while (position < length && text[position] != '\r' && text[position] != '\n') {
    // A NUL has no sequence length; it is stepped over as one byte so the scan always advances.
    const int step = utf8_trailing(text[position]) + 1;
    position += step > 0 ? step : 1;
  }
  if (position > length) position = length;  // a sequence cut by the length
  end = position;
  // The position still stands on the line break here, so the byte before it is the last of the
  // line. A backslash that ends the whole text has no line to continue into and counts as
  // complete.
  complete = !(position < length && position >= 1 && text[position - 1] == '\\');
  if (at(position) == '\r') ++position;
  if (at(position) == '\n') ++position;
}

string parse::next_logical_line() {
  token = string();
  next_logical_line(token);
  return token;
}

void parse::next_logical_line(string& out) {
  while (position < length) {
    strsize begin = 0, end = 0;
    bool complete = true;
    line_bounds(begin, end, complete);
    // Pieces are appended without clearing out first. The line break is dropped but the backslash
    // before it stays, so callers see where lines were joined.
    out.append(text + begin, end - begin);
    if (complete) break;
  }
}

}  // namespace str
