// The four listing formats. Every read stays inside the line: a line that ends where the format
// needs more fails.
#include "net/ftp/file_list_parser.h"

#include <cstring>
#include <limits>
#include <string_view>

#include "net/ftp/reply.h"
#include "text/str.h"
#include "values/datetime.h"

namespace ftp {

namespace {

// Reads one line of a directory listing into a file_status: name, file or directory, and size and
// time where the format gives them. parse clears the status, picks a format from the first
// character or a semicolon, and hands the line to that format's method. Calendar fields become
// seconds from 1970-01-01 through calendar_seconds, and guess_year_date supplies the year where a
// line has only a clock time. The parser keeps current_year between lines. After a false result
// the status may be partly filled.
constexpr int64 seconds_per_day = 86400;
constexpr int64 year_guess_window = 30240000;  // 350 days

// Division in C++ cuts towards zero, so a remainder with unlike signs needs one less: -1 by 12
// gives 0 and then -1.
int64 floor_div(int64 a, int64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

// Days from 1970-01-01 to the date (month 1-12) of the proleptic Gregorian calendar.
int64 days_from_civil(int64 y, int64 m, int64 d) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before.
  y -= m <= 2 ? 1 : 0;
  const int64 era = floor_div(y, 400);
  const int64 yoe = y - era * 400;
  // Day of the March-based year, from 0: 1 March gives 0 and 1 January (153 * 10 + 2) / 5 = 306.
  const int64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 moves day 0 to 1970-01-01. For that date era
  // is 4 and doe 135080, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

// Undoes days_from_civil for the year alone. Day 0 gives era 4, yoe 369 and month 1, and the
// January step adds one: 1600 + 369 + 1 = 1970.
int64 year_from_days(int64 z) {
  z += 719468;
  const int64 era = floor_div(z, 146097);
  const int64 doe = z - era * 146097;
  const int64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64 mp = (5 * doy + 2) / 153;
  const int64 m = mp + (mp < 10 ? 3 : -9);
  return yoe + era * 400 + (m <= 2 ? 1 : 0);
}

// The C atoi rules on a piece of text (blanks, a sign, digits), saturating instead of wrapping.
int64 number_of(std::string_view text, int64 limit = std::numeric_limits<int64>::max()) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // The limit applies before the sign, so a limit of 1000000 allows values down to -1000000.
  const int64 n = leading_number(text.substr(i), limit);
  return negative ? -n : n;
}

// Calendar fields of a listing are small; larger ones are cut to a million, and every sum of
// them is taken in 64 bits.
int64 small_number(std::string_view text) { return number_of(text, 1000000); }

// A cursor over one line.
struct cursor {
  const char* p;
  std::size_t n;
  std::size_t i = 0;

  bool at_end() const { return i >= n; }
  void skip(char c) {
    while (i < n && p[i] == c) ++i;
  }
  void skip_blanks() { skip(' '); }
  void skip_token() {
    while (i < n && p[i] != ' ') ++i;
  }
  // The text up to the next stop character (not taken); false when the line ends first.
  bool up_to(char stop, std::string_view& out) {
    const std::size_t start = i;
    while (i < n && p[i] != stop) ++i;
    // A failed search leaves the cursor at the end and out untouched. After success the cursor
    // rests on the stop character, which the callers pass with skip.
    if (i >= n) return false;
    out = std::string_view(p + start, i - start);
    return true;
  }
};

bool starts_with_three_blanks(const string& name) {
  // Four characters are required, so cutting three blanks cannot leave an empty name.
  return name.get_length() >= 4 && name[0] == ' ' && name[1] == ' ' && name[2] == ' ';
}

}  // namespace

int64 calendar_seconds(int64 year, int32 month, int32 day) {
  // A month outside 0-11 counts on into the neighbouring years.
  const int64 year_shift = floor_div(month, 12);
  // Month is zero-based here: -1 gives a shift of -1 and m = 11, December of the year before.
  const int64 m = month - year_shift * 12;
  return (days_from_civil(year + year_shift, m + 1, 1) + day - 1) * seconds_per_day;
}

int64 year_of(int64 seconds) { return year_from_days(floor_div(seconds, seconds_per_day)); }

file_list_parser::file_list_parser(std::function<int64()> clock) : m_clock(std::move(clock)) {}

// A supplied clock must count seconds from 1970-01-01, since its value is compared with
// calendar_seconds.
int64 file_list_parser::now() { return m_clock ? m_clock() : datetime::time::now().get_time(); }

int64 file_list_parser::guess_year_date(int32 month, int32 day) {
  const int64 at = now();
  // The year is worked out once and kept; the clamp fits it to int32 and keeps it from becoming -1
  // again.
  if (current_year == -1) {
    const int64 year = year_of(at);
    current_year = year < 0 ? 0 : year > 1000000 ? 1000000 : static_cast<int32>(year);
  }
  int64 d = 0;
  // Takes the first year, from last year on, that makes the date less than 350 days old. On
  // 2024-03-10, 20 December becomes 2023 (81 days old), while 5 March 2023 is 371 days old and so
  // gives way to 2024. A date slightly ahead, such as 20 March, stays in 2024 as a future one.
  for (int64 y = static_cast<int64>(current_year) - 1; y < static_cast<int64>(current_year) + 100; ++y) {
    d = calendar_seconds(y, month, day);
    if (at - d < year_guess_window) break;
  }
  return d;
}

bool file_list_parser::parse(file_status& status, const string& line) {
  status.reset();
  const char* p = line.c_str();
  const std::size_t n = static_cast<std::size_t>(line.get_length());
  if (n < 2) return false;
  const char first = p[0];
  if (first == '+') return parse_eplf(status, p, n);
  // strchr also finds the terminating zero, so a line that begins with a zero byte has to be ruled
  // out separately.
  if (std::strchr("-bcdlps", first) != nullptr && first != '\0') return parse_unix(status, p, n);
  // Tested before the digit, so that a VMS name such as 1.TXT;1 does not go to parse_msdos.
  if (std::memchr(p, ';', n) != nullptr) return parse_vms(status, p, n);
  if (first >= '0' && first <= '9') return parse_msdos(status, p, n);
  return false;
}

bool file_list_parser::parse_eplf(file_status& status, const char* p, std::size_t n) {
  // Start of the current fact. A comma closes a fact and a tab starts the name, so in
  // "+s280,r,<tab>a.txt" the facts are s280 and r; text between the last comma and the tab is
  // dropped.
  std::size_t fact = 1;
  for (std::size_t i = 1; i < n; ++i) {
    if (p[i] == '\t') {
      status.name = string(p + i + 1, static_cast<strsize>(n - i - 1));
      return true;
    }
    if (p[i] != ',') continue;
    const std::string_view text(p + fact, i - fact);
    fact = i + 1;
    if (text.empty()) continue;
    const std::string_view rest = text.substr(1);
    switch (text[0]) {
      case '/':
        status.is_directory = true;
        break;
      case 'i':
        status.has_id = 1;
        status.id = string(rest);
        break;
      case 'm':
        status.time_kind = file_status::time_exact;
        status.time = number_of(rest);
        status.set_time_text();
        break;
      case 'r':
        status.is_file = true;
        break;
      case 's':
        status.size_known = 1;
        status.size = number_of(rest);
        break;
      default:
        break;
    }
  }
  return false;
}

bool file_list_parser::parse_unix(file_status& status, const char* p, std::size_t n) {
  if (p[0] == '-') status.is_file = true;
  if (p[0] == 'd') status.is_directory = true;
  // The line does not tell what a link points to, so both flags are set.
  if (p[0] == 'l') status.is_directory = status.is_file = true;
  int state = 1;
  int64 size = 0;
  int32 month = 0;
  int32 day = 0;
  std::size_t i = 0;
  while (state != 8) {
    while (i < n && p[i] == ' ') ++i;
    if (i >= n) break;
    const std::size_t start = i;
    while (i < n && p[i] != ' ') ++i;
    const std::string_view token(p + start, i - start);
    switch (state) {
      case 1:
        status.attributes = string(token);
        state = 2;
        break;
      case 2:
        status.link_count = string(token);
        // A six-character token that starts with f, such as "folder", has no owner after it, so
        // the next token is read as the size.
        state = token.size() == 6 && token[0] == 'f' ? 4 : 3;
        break;
      case 3:
        status.owner = string(token);
        state = 4;
        break;
      case 4:
        size = number_of(token);
        state = 5;
        break;
      case 5: {
        const int32 m = datetime::english_month_of(token.data(), token.size());
        if (m >= 1) {
          month = m - 1;
          state = 6;
        } else {
          // Until a month name appears, each token replaces the size. In "ann staff 280 Mar" the
          // owner is ann, staff is tried as the size, and 280 then takes its place; without a
          // group the 280 is already there.
          size = number_of(token);
        }
        break;
      }
      case 6:
        day = static_cast<int32>(small_number(token));
        state = 7;
        break;
      case 7: {
        // Stays -1 unless the token looks like 9:05 or 12:30; a token such as 1996 is then read as
        // the year, and the time is a date only.
        int64 hour = -1;
        int64 minute = 0;
        if (token.size() == 4 && token[1] == ':') {
          hour = small_number(token.substr(0, 1));
          minute = small_number(token.substr(2, 2));
        } else if (token.size() == 5 && token[2] == ':') {
          hour = small_number(token.substr(0, 2));
          minute = small_number(token.substr(3, 2));
        }
        if (hour >= 0) {
          status.time_kind = file_status::time_minutes;
          status.time = guess_year_date(month, day) + hour * 3600 + minute * 60;
        } else {
          if (token.size() < 4) return false;
          status.time_kind = file_status::time_date;
          status.time = calendar_seconds(small_number(token), month, day);
        }
        status.set_time_text();
        // The name is what follows the blank after this token: a line that ends here has none.
        if (i >= n) return false;
        // One blank is skipped and the rest is the name, with its inner and further leading
        // blanks.
        status.name = string(p + i + 1, static_cast<strsize>(n - i - 1));
        state = 8;
        break;
      }
      default:
        break;
    }
  }
  if (state != 8) return false;
  status.size = size;
  status.size_known = 1;
  if (p[0] == 'l') {
    const strsize arrow = status.name.find(" -> ");
    if (arrow >= 0) status.name = status.name.left(arrow);
  }
  if ((p[1] == ' ' || p[1] == '[') && starts_with_three_blanks(status.name)) status.name = status.name.mid(3);
  return true;
}

bool file_list_parser::parse_vms(file_status& status, const char* p, std::size_t n) {
  cursor c{p, n};
  std::string_view name;
  if (!c.up_to(';', name)) return false;
  status.name = string(name);
  // Five characters are needed, so SUB.DIR becomes the directory SUB while a bare .DIR stays a
  // file.
  if (name.size() >= 5 && name.substr(name.size() - 4) == ".DIR") {
    status.name = status.name.left(static_cast<strsize>(name.size() - 4));
    status.is_directory = true;
  } else {
    status.is_file = true;
  }
  c.skip_token();
  c.skip_blanks();
  // The token after the version is passed over, so this format sets no size.
  c.skip_token();
  c.skip_blanks();
  std::string_view day, month, year, hour;
  if (!c.up_to('-', day)) return false;
  c.skip('-');
  if (!c.up_to('-', month)) return false;
  const int32 m = datetime::english_month_of(month.data(), month.size()) - 1;
  if (m < 0) return false;
  c.skip('-');
  if (!c.up_to(' ', year)) return false;
  c.skip_blanks();
  if (!c.up_to(':', hour)) return false;
  c.skip(':');
  // Minutes end at a colon, a blank or the line's end; in 10:30:15 the seconds are ignored.
  const std::size_t minute_start = c.i;
  while (!c.at_end() && p[c.i] != ':' && p[c.i] != ' ') ++c.i;
  const std::string_view minute(p + minute_start, c.i - minute_start);
  status.time_kind = file_status::time_minutes;
  status.time = calendar_seconds(small_number(year), m, static_cast<int32>(small_number(day))) +
                small_number(hour) * 3600 + small_number(minute) * 60;
  status.set_time_text();
  return true;
}

bool file_list_parser::parse_msdos(file_status& status, const char* p, std::size_t n) {
  cursor c{p, n};
  std::string_view month, day, year, hour;
  if (!c.up_to('-', month)) return false;
  c.skip('-');
  if (!c.up_to('-', day)) return false;
  c.skip('-');
  if (!c.up_to(' ', year)) return false;
  int64 y = small_number(year);
  // 00 to 49 become 2000 to 2049, 50 to 999 gain 1900 (97 gives 1997, 100 gives 2000), and
  // four-digit years stay.
  if (y < 50) y += 2000;
  if (y < 1000) y += 1900;
  c.skip_blanks();
  if (!c.up_to(':', hour)) return false;
  c.skip(':');
  const std::size_t minute_start = c.i;
  while (!c.at_end() && p[c.i] != 'A' && p[c.i] != 'P') ++c.i;
  if (c.at_end()) return false;
  const std::string_view minute(p + minute_start, c.i - minute_start);
  int64 h = small_number(hour);
  // Twelve counts as 0 before the P adds 12: 12AM gives 0, 12PM 12 and 09PM 21.
  if (h == 12) h = 0;
  if (p[c.i] == 'P') h += 12;
  ++c.i;
  if (!c.at_end() && p[c.i] == 'M') ++c.i;
  c.skip_blanks();
  if (c.at_end()) return false;
  // A token that starts with < marks a directory and leaves the size unset; otherwise the token is
  // the size.
  if (p[c.i] == '<') {
    status.is_directory = true;
    c.skip_token();
    c.skip_blanks();
  } else {
    const std::size_t start = c.i;
    c.skip_token();
    status.size = number_of(std::string_view(p + start, c.i - start));
    status.size_known = 1;
    status.is_file = true;
    c.skip_blanks();
  }
  if (c.at_end()) return false;
  status.name = string(p + c.i, static_cast<strsize>(n - c.i));
  status.time_kind = file_status::time_minutes;
  // The listing's month starts at 1 and calendar_seconds expects 0, hence the subtraction.
  status.time = calendar_seconds(y, static_cast<int32>(small_number(month) - 1), static_cast<int32>(small_number(day))) +
                h * 3600 + small_number(minute) * 60;
  status.set_time_text();
  return true;
}

}  // namespace ftp
