// One reply of an FTP server (its text and its three-character code) and the outcome of the
// client's one-command operations.
#pragma once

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

// The number the leading decimal digits of a text form; 0 when it starts with none. Stops
// before the value would overflow.
int64 leading_number(const char* text);

}  // namespace ftp
