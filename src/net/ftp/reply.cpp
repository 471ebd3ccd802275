// Reply validation and the class rule.
#include "net/ftp/reply.h"

#include <cstdint>
#include <limits>

namespace ftp {

void reply::set_text(const string& whole) {
  text = whole;
  code[0] = code[1] = code[2] = code[3] = '\0';
  if (text.get_length() < 3) return;
  const char first = text[0];
  const char second = text[1];
  if (first < '1' || first > '5' || second < '0' || second > '5') return;
  code[0] = first;
  code[1] = second;
  code[2] = text[2];
}

int32 reply::number() const {
  const int64 n = leading_number(text.c_str());
  return n > std::numeric_limits<int32>::max() ? std::numeric_limits<int32>::max() : static_cast<int32>(n);
}

result reply::class_rule() const {
  switch (reply_class()) {
    case '2':
      return result::ok;
    case '4':
    case '5':
      return result::not_ok;
    default:
      return result::error;
  }
}

int64 leading_number(const char* text) {
  if (text == nullptr) return 0;
  int64 n = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    const int digit = *text - '0';
    if (n > (std::numeric_limits<int64>::max() - digit) / 10) break;
    n = n * 10 + digit;
  }
  return n;
}

}  // namespace ftp
