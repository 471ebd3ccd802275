// Reply validation and the class rule.
#include "net/ftp/reply.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace ftp {

// Reads what an FTP server answers. reply_reader joins the control lines into one text, set_text
// takes the three-character code from such a text, and class_rule turns its first character into
// an outcome. Two further functions get the data address from a PASV reply and the time from an
// MDTM reply.
void reply::set_text(const string& whole) {
  text = whole;
  // Cleared before the checks, so a text that fails them does not keep the code of the previous
  // reply.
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

int64 leading_number(std::string_view text, int64 limit) {
  int64 n = 0;
  for (std::size_t i = 0; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    // Tested before the multiplication, so n never passes the limit. With limit 255 and n = 25, a
    // 5 is taken (250 / 10 = 25), but a 6 gives 249 / 10 = 24 and returns 255.
    if (n > (limit - digit) / 10) return limit;
    n = n * 10 + digit;
  }
  return n;
}

reply_reader::e_state reply_reader::add(const string& line, const string& line_end) {
  if (m_lines == 0) {
    m_text = line;
    m_lines = 1;
    m_several = line.get_length() > 3 && line[3] == '-';
    m_code = leading_number(line.c_str());
    if (!m_several) return complete;
  } else {
    // Checked before the line is appended, so a refused line leaves the text as it was.
    if (++m_lines > m_max_lines || m_text.get_length() + line.get_length() > m_max_size) return too_long;
    m_text += line_end;
    m_text += line;
  }
  // The first line itself never closes a reply it opened.
  if (m_lines > 1 && line.get_length() > 3 && line[3] == ' ' && leading_number(line.c_str()) == m_code) return complete;
  return more;
}

bool parse_passive_reply(const string& text, std::uint32_t& address, std::uint16_t& port) {
  const char* p = std::strchr(text.c_str(), '(');
  if (p == nullptr) return false;
  ++p;
  unsigned values[6] = {};
  for (int i = 0; i < 6; ++i) {
    int digits = 0;
    unsigned value = 0;
    while (*p >= '0' && *p <= '9') {
      value = value * 10 + static_cast<unsigned>(*p - '0');
      if (++digits > 3) return false;
      ++p;
    }
    if (digits == 0 || value > 255) return false;
    values[i] = value;
    if (*p != (i == 5 ? ')' : ',')) return false;
    ++p;
  }
  address = values[0] << 24 | values[1] << 16 | values[2] << 8 | values[3];
  // The high byte comes first: 4 and 1 give 4 * 256 + 1 = 1025.
  port = static_cast<std::uint16_t>(values[4] * 256 + values[5]);
  return true;
}

string modification_time_of(const string& text) {
  // Three digits, a blank and the 14 characters of the time make 18, the shortest text with a
  // value.
  if (text.get_length() <= 17) return string();
  string value = text.mid(4);
  const strsize dot = value.find('.');
  if (dot >= 0) value = value.left(dot);
  return value.get_length() == 14 ? value : string();
}

}  // namespace ftp
