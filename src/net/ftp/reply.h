// One reply of an FTP server (its text and its three-character code) and the outcome of the
// client's one-command operations.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

#include "text/string.h"

namespace ftp {

// The outcome of an operation that sends one command: the server agreed (2xx), refused (4xx, 5xx),
// or the exchange failed or gave another class.
enum class result : int32 {
  ok = 0,
  not_ok = 1,
  error = -1,
};

class reply {
public:
  reply() = default;
  explicit reply(const string& whole) { set_text(whole); }

  // Takes the text and validates it: at least three characters, the first a digit 1-5, the
  // second a digit 0-5; the third is copied as it stands.
  void set_text(const string& whole);
  bool is_valid() const { return code[0] != '\0'; }
  // '1' preliminary, '2' completion, '3' intermediate, '4' transient, '5' permanent failure;
  // '\0' for a reply that is not valid.
  char reply_class() const { return code[0]; }
  // The number the leading digits of the text form (0 when there are none).
  int32 number() const;
  // ok for 2xx, not_ok for 4xx and 5xx, error otherwise.
  result class_rule() const;

  string text;
  char code[4] = {};
};

// The number the leading decimal digits of a text form; 0 when it starts with none. A value
// past the limit gives the limit.
int64 leading_number(std::string_view text, int64 limit = std::numeric_limits<int64>::max());
inline int64 leading_number(const char* text) { return text != nullptr ? leading_number(std::string_view(text)) : 0; }

// Puts a reply together from the lines of the control connection: a line whose fourth character
// is "-" opens a reply of several lines, which ends at a line of the same number followed by a
// blank. A reply longer than the bounds is refused.
class reply_reader {
public:
  enum e_state { more, complete, too_long };

  reply_reader(int32 max_lines, strsize max_size) : m_max_lines(max_lines), m_max_size(max_size) {}
  // Adds the next line (without its line end); the lines of a reply are joined by line_end.
  e_state add(const string& line, const string& line_end);
  // The reply complete so far.
  const string& text() const { return m_text; }

private:
  int32 m_max_lines;
  strsize m_max_size;
  int32 m_lines = 0;
  int64 m_code = 0;
  bool m_several = false;
  string m_text;
};

// "(h1,h2,h3,h4,p1,p2)" after the first "(" of a PASV reply: four address bytes, the first the
// highest, and two port bytes; each one to three digits of at most 255, nothing else before ")".
bool parse_passive_reply(const string& text, std::uint32_t& address, std::uint16_t& port);
// The 14 characters YYYYMMDDhhmmss of an MDTM reply (a fraction cut off); empty when the reply has
// no such value.
string modification_time_of(const string& text);

}  // namespace ftp
