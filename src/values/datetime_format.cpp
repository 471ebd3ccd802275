// Date and time formatting: strftime and field patterns, the English date forms of the web, ISO
// weeks, texts of calendar values, the about-ago texts and the localised month and weekday names.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "object_model/exception/exception.h"
#include "text/id.h"
#include "text/str.h"
#include "text/string_table.h"
#include "values/datetime.h"

namespace datetime {

namespace {

// Names used when the caller gives no string tables.
const char* const month_names[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};
// Serves the name lookups without string tables, the web date texts and the parsing of month
// names, so these must stay English and exactly three letters long.
const char* const month_short_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Sunday comes first because the web date forms index this table with tm_wday, where Sunday is 0;
// name_text reaches the same entry from 1.
const char* const weekday_names[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const weekday_short_names[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const weekday_tiny_names[7] = {"Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"};

// The index of a three-letter name among names, any case of its ASCII letters; -1 when none.
int32 index_of_abbreviation(const char* text, std::size_t length, const char* const* names, int32 count) {
  // Exactly three characters are read below, so the text needs no terminating zero, but any other
  // length must be turned away first.
  if (text == nullptr || length != 3) return -1;
  for (int32 i = 0; i < count; ++i)
    if (str::iequals(std::string_view(text, 3), names[i])) return i;
  return -1;
}

// weekday -1: the weekday of the calendar date year-month-day, "???" when it is none.
string http_date_of(http_date form, long long year, int month, int day, int hour, int minute, int second,
                    int weekday) {
  if (weekday < 0) {
    const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(year)),
                                           std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    // The year limits are those of std::chrono::year, which cannot hold a larger number
    // faithfully; date.ok() then rejects days such as 30 February. The encoding has Sunday as 0,
    // so 6 November 1994 gives 0.
    if (year >= -32767 && year <= 32767 && month >= 1 && day >= 1 && date.ok())
      weekday = static_cast<int>(std::chrono::weekday{std::chrono::sys_days{date}}.c_encoding());
  }
  const bool known_day = weekday >= 0 && weekday <= 6;
  // Large enough even for broken fields: "Wednesday" and five numbers of 11 characters each come
  // to 78 characters with the separators and " GMT".
  char text[96];
  // Besides the separators and the long weekday, the forms differ in the year: year 94 is padded
  // to "0094" here and stays "94" in the other form.
  if (form == http_date::cookie_expiry)
    std::snprintf(text, sizeof text, "%s, %02d-%s-%04lld %02d:%02d:%02d GMT",
                  known_day ? weekday_names[weekday] : "???", day, english_month_abbreviation(month), year, hour,
                  minute, second);
  else
    std::snprintf(text, sizeof text, "%s, %02d %s %lld %02d:%02d:%02d GMT",
                  known_day ? weekday_short_names[weekday] : "???", day, english_month_abbreviation(month), year,
                  hour, minute, second);
  return string(text);
}

// The format must hold exactly one conversion for a long long. A plain 64-bit number takes at most
// 20 characters, so the buffer has room to spare.
string printed(const char* format, long long number) {
  char text[32];
  std::snprintf(text, sizeof text, format, number);
  return string(text);
}

// The localised text of key; without string tables the English fallback (or the key itself).
string localised(quelm::str_context* context, const id& key, const char* english) {
  quelm::str* tables = context == nullptr ? nullptr : context->get_table_set();
  if (tables == nullptr) return english != nullptr ? string(english) : key.to_string();
  return tables->get(context, key, true);
}

// The number counts from 1 but the key from 0: month 8 with "datetimestr_month" looks up
// "datetimestr_month[7]" and falls back to english[7], "August". A number outside 1 to count has
// no English fallback, so without string tables the key itself is returned.
string name_text(quelm::str_context* context, const char* prefix, int32 number, const char* const* english,
                 int32 count) {
  string key(prefix);
  key += "[";
  key += printed("%lld", static_cast<long long>(number) - 1);
  key += "]";
  const char* fallback = number >= 1 && number <= count ? english[number - 1] : nullptr;
  return localised(context, id(key), fallback);
}

// Replaces every occurrence of the token. The search resumes behind each hit in the source text,
// so inserted digits are not searched again. The token must not be empty, as an empty one would
// match forever without advancing.
string replaced(const string& text, const char* token, long long number) {
  string out;
  string value = printed("%lld", number);
  const char* p = text.c_str();
  std::size_t length = std::strlen(token);
  while (const char* hit = std::strstr(p, token)) {
    out.append(p, static_cast<strsize>(hit - p));
    out += value;
    p = hit + length;
  }
  // The rest behind the last hit, or the whole text when the token does not occur.
  out += p;
  return out;
}

// The six field codes on a broken-down time (or the failure values when there is none).
string format_six(const char* pattern, bool ok, const std::tm& fields) {
  string out;
  for (const char* p = pattern; p != nullptr && *p != 0; ++p) {
    // A percent sign that ends the pattern has no code letter and is copied as it stands.
    if (*p == '%' && p[1] != 0) {
      long long number = 0;
      const char* format = "%02lld";
      bool known = true;
      switch (p[1]) {
        // Without a valid time the date codes print zero ("0" for the year, "00" for month and
        // day) and the time codes print "-1".
        case 'Y': number = ok ? fields.tm_year + 1900LL : 0; format = "%lld"; break;
        case 'm': number = ok ? fields.tm_mon + 1 : 0; break;
        case 'd': number = ok ? fields.tm_mday : 0; break;
        case 'H': number = ok ? fields.tm_hour : -1; break;
        case 'M': number = ok ? fields.tm_min : -1; break;
        case 'S': number = ok ? fields.tm_sec : -1; break;
        // Only the percent sign is copied for an unknown code; the next character is then looked
        // at afresh, so "%%Y" gives a percent sign followed by the year.
        default: known = false; break;
      }
      if (known) {
        out += printed(format, number);
        ++p;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

bool is_leap(int32 year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Counts from 1: 1 January is 1, and 1 March 2016 is 31 + 29 + 1 = 61.
int32 day_of_year(int32 year, int32 month, int32 day) {
  return calendar::get_days_before_month(year, month) + day;
}

// A year has 53 ISO weeks when it starts on a Thursday (3, with Monday as 0), as 2015 did, or is a
// leap year starting on a Wednesday, as 2020 was.
int32 iso_weeks_in_year(int32 year) {
  int32 first = get_iso_weekday(year, 1, 1);
  return first == 3 || (first == 2 && is_leap(year)) ? 53 : 52;
}

}  // namespace

// ---- patterns -----------------------------------------------------------------------------------

string time::format(const char* pattern) const {
  string out;
  return format(out, pattern);
}

string time::format(string& out, const char* pattern) const {
  std::tm fields{};
  char buffer[128];
  // Clearing first leaves an empty result on every failure path. It also means that the pattern
  // must not point into out.
  out.clear();
  if (pattern != nullptr && platform::gmtime64(m_time, &fields)) {
    std::size_t length = platform::format_tm(buffer, sizeof buffer, pattern, &fields);
    // A length of zero means failure or an empty result; the buffer is not read then.
    if (length > 0) out.assign(buffer, static_cast<strsize>(length));
  }
  return out;
}

string time::format_fields(const char* pattern) const {
  std::tm fields{};
  bool ok = platform::localtime64(m_time, &fields);
  return format_six(pattern, ok, fields);
}

string zonetime::format(const char* pattern) const {
  std::tm fields{};
  // Adding the offset before a UTC breakdown keeps the machine's own time zone out of it: time 0
  // with offset 3600 prints "01" for "%H".
  bool ok = platform::gmtime64(m_time.m_time + m_offset, &fields);
  return format_six(pattern, ok, fields);
}

string format_with_week(const char* pattern, time t) {
  // Patterns without a week code, and null, need no rewriting and go straight to time::format.
  if (pattern == nullptr || std::strstr(pattern, "%V") == nullptr) return t.format(pattern);
  std::tm fields{};
  // Stays "00" when the time has no local breakdown.
  string week = "00";
  if (platform::localtime64(t.m_time, &fields))
    week = printed("%02lld", get_iso_week(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday));
  string out;
  for (const char* p = pattern; *p != 0; ++p) {
    if (p[0] == '%' && p[1] == 'V') {
      out += week;
      ++p;
    } else {
      out += *p;
    }
  }
  // The week is plain digits by now, so this second pass copies it unchanged while expanding the
  // other codes.
  return t.format(out);
}

string format_now(const char* pattern) { return time::now().format(pattern); }

string format_now_fields(const char* pattern) { return time::now().format_fields(pattern); }

string now_text() { return time::now().format("%Y-%m-%d %H:%M:%S"); }

// ---- the English date forms of the web ----------------------------------------------------------

string http_date_text(time t, http_date form) {
  std::tm fields{};
  if (!platform::gmtime64(t.m_time, &fields)) return string();
  // The breakdown already supplies the weekday, so http_date_of need not derive it. Time 784111777
  // gives "Sun, 06 Nov 1994 08:49:37 GMT" in the fixdate form.
  return http_date_of(form, fields.tm_year + 1900LL, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min,
                      fields.tm_sec, fields.tm_wday);
}

string http_date_text(const std::tm& fields, http_date form) {
  return http_date_of(form, fields.tm_year + 1900LL, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min,
                      fields.tm_sec, -1);
}

// The result is never null and points to static text, so callers can print it directly and must
// not free it.
const char* english_month_abbreviation(int32 month) {
  return month >= 1 && month <= 12 ? month_short_names[month - 1] : "???";
}

const char* english_weekday_abbreviation(int32 weekday) {
  return weekday >= 0 && weekday <= 6 ? weekday_short_names[weekday] : "???";
}

int32 english_month_of(const char* text, std::size_t length) {
  const int32 index = index_of_abbreviation(text, length, month_short_names, 12);
  // The failure value is kept apart before the shift to 1-12; adding 1 to it would turn "not
  // found" into 0.
  return index < 0 ? -1 : index + 1;
}

int32 english_weekday_of(const char* text, std::size_t length) {
  return index_of_abbreviation(text, length, weekday_short_names, 7);
}

// ---- calendar rules ----------------------------------------------------------------------------

int32 get_iso_weekday(int32 year, int32 month, int32 day) {
  // January and February count as months 13 and 14 of the year before, which puts the leap day at
  // the end of the counted year.
  if (month < 3) {
    month += 12;
    --year;
  }
  // For 8 August 2016 the sum is 5 + 16 + 8 + 2016 + 504 - 20 + 5 = 2534, a multiple of 7, hence 0
  // for Monday.
  int32 weekday = ((month * 6 + 6) / 10 + 2 * month + day + year + year / 4 - year / 100 + year / 400) % 7;
  // The remainder takes the sign of the sum, which can be negative for years below zero.
  return weekday < 0 ? weekday + 7 : weekday;
}

int32 get_weekday(int32 year, int32 month, int32 day) {
  static const int32 table[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // The month indexes the table below, so it has to be checked first. The day is not checked.
  if (month < 1 || month > 12) throw invalid_argument_exception(nullptr, "month out of range");
  if (month < 3) --year;
  // For 6 November 1994 the sum is 1994 + 498 - 19 + 4 + 2 + 6 = 2485, a multiple of 7, hence 0
  // for Sunday.
  int32 weekday = (year + year / 4 - year / 100 + year / 400 + table[month - 1] + day) % 7;
  return weekday < 0 ? weekday + 7 : weekday;
}

int32 get_iso_week(int32 year, int32 month, int32 day) {
  // The + 1 turns the weekday into ISO's 1 to 7. Friday 1 January 2016 gives (1 - 5 + 10) / 7 = 0,
  // so it belongs to the last week of 2015, number 53. Monday 31 December 2018 gives 374 / 7 = 53,
  // but 2018 has 52 weeks, so it falls in week 1 of the next year.
  int32 week = (day_of_year(year, month, day) - (get_iso_weekday(year, month, day) + 1) + 10) / 7;
  if (week < 1) return iso_weeks_in_year(year - 1);
  if (week > iso_weeks_in_year(year)) return 1;
  return week;
}

int32 get_day_of_week(int32 year, int32 month, int32 day) {
  time t(year, month, day, 0, 0, 0);  // throws when the date is no time
  std::tm fields{};
  // Without this check a failed breakdown would leave the zeroed fields and be reported as Sunday.
  if (!platform::localtime64(t.m_time, &fields))
    throw invalid_argument_exception(nullptr, "the date cannot be made into a time");
  return fields.tm_wday;
}

int32 calendar::get_month_day_count(int32 year, int32 month) {
  switch (month) {
    case 1: case 3: case 5: case 7: case 8: case 10: case 12: return 31;
    case 4: case 6: case 9: case 11: return 30;
    case 2: return is_leap(year) ? 29 : 28;
    default: throw invalid_argument_exception(nullptr, "month out of range");
  }
}

// Never throws: a month of 1 or less gives 0, and one above 12 gives the length of the whole year,
// because the loop stops before asking for month 13.
int32 calendar::get_days_before_month(int32 year, int32 month) {
  int32 days = 0;
  for (int32 m = 1; m < month && m <= 12; ++m) days += get_month_day_count(year, m);
  return days;
}

// Weeks here are blocks of seven days from 1 January, whatever its weekday: 7 January is in week
// 1, 8 January in week 2 and 31 December in week 53. get_iso_week follows the ISO rule instead.
int32 calendar::get_week_of_year(int32 year, int32 month, int32 day) {
  return (day_of_year(year, month, day) - 1) / 7 + 1;
}

// The position inside those seven-day blocks: 0 on 1 January of any year and on every seventh day
// after it, independent of the actual weekday.
int32 calendar::get_weekday_index(int32 year, int32 month, int32 day) {
  return (day_of_year(year, month, day) - 1) % 7;
}

// ---- names --------------------------------------------------------------------------------------

string calendar::get_month_text(quelm::str_context* context, int32 month) {
  return name_text(context, "datetimestr_month", month, month_names, 12);
}

string calendar::get_month_short_text(quelm::str_context* context, int32 month) {
  return name_text(context, "datetimestr_month_short", month, month_short_names, 12);
}

// Weekdays count from 1 (Sunday) to 7 here, as time::get_day_of_week returns them, not from 0 as
// in english_weekday_abbreviation.
string calendar::get_weekday_long_text(quelm::str_context* context, int32 weekday) {
  return name_text(context, "datetimestr_weekday_long", weekday, weekday_names, 7);
}

string calendar::get_weekday_tiny_text(quelm::str_context* context, int32 weekday) {
  return name_text(context, "datetimestr_weekday_tiny", weekday, weekday_tiny_names, 7);
}

// ---- texts --------------------------------------------------------------------------------------

string value::get_text(quelm::str_context* context) const {
  if (is_span()) {
    static const char* const singular[6] = {"%d year", "%d month", "%d day", "%d hour", "%d minute", "%d second"};
    static const char* const plural[6] = {"%d years", "%d months", "%d days", "%d hours", "%d minutes", "%d seconds"};
    const int32 fields[6] = {m_year, m_month, m_day, m_hour, m_minute, m_second};
    string items[6];
    int count = 0;
    char text[48];
    for (int i = 0; i < 6; ++i) {
      // Zero fields are left out, so a span of nothing but zeros gives an empty text.
      if (fields[i] == 0) continue;
      bool one = fields[i] == 1 || fields[i] == -1;
      std::snprintf(text, sizeof text, one ? singular[i] : plural[i], fields[i]);
      items[count++] = text;
    }
    string out;
    for (int i = 0; i < count; ++i) {
      // The last item is joined with "and", the earlier ones with commas; with two items there is
      // only the "and".
      if (i > 0) out += i == count - 1 ? " and " : ", ";
      out += items[i];
    }
    return out;
  }
  time t = get_time();
  // The shortest tail that loses nothing: seconds appear only when not zero, and midnight drops
  // the time altogether.
  const char* tail = "-%d %H:%M";
  int32 second = t.get_second();
  if (second != 0)
    tail = "-%d %H:%M:%S";
  else if (t.get_hour() == 0 && t.get_minute() == 0)
    tail = "-%d";
  string out = t.format_fields("%Y-");
  // The month name is added between two format calls, as format_fields knows only numeric months;
  // a percent sign in a translation is thus not taken for a code.
  out += calendar::get_month_text(context, t.get_month());
  out += t.format_fields(tail);
  return out;
}

string calendar::get_ago_text(quelm::str_context* context, time reference, time earlier) {
  int64 d = reference.m_time - earlier.m_time;
  // Minutes and hours are totals rounded down, not clock fields. The branches below run from short
  // to long, and each relies on the earlier ones having returned.
  int64 minutes = d / 60;
  int64 hours = d / 3600;
  char text[96];
  if (d < 60) {
    std::snprintf(text, sizeof text, "about %lld seconds ago", static_cast<long long>(d));
    return string(text);
  }
  if (minutes == 1 || minutes == 2) {
    // The English sentence is both the lookup key and the fallback, so rewording it also changes
    // which table entry is found. 130 seconds give 2 minutes and 130 - 120 = 10 seconds.
    const char* key = minutes == 1 ? "about 1 minute and %SECONDS% seconds ago"
                                   : "about 2 minutes and %SECONDS% seconds ago";
    return replaced(localised(context, id(key), key), "%SECONDS%", static_cast<long long>(d - minutes * 60));
  }
  if (minutes < 60) {
    const char* key = "about %MINUTES% minutes ago";
    return replaced(localised(context, id(key), key), "%MINUTES%", static_cast<long long>(minutes));
  }
  if (hours == 1 || hours == 2) {
    std::snprintf(text, sizeof text, hours == 1 ? "about 1 hour and %lld minutes ago" : "about 2 hours and %lld minutes ago",
                  static_cast<long long>(minutes - hours * 60));
    return string(text);
  }
  // Hours are rounded down, so this covers differences up to 89999 seconds; from 90000 on the date
  // itself is shown, in UTC.
  if (hours <= 24) {
    const char* key = "about %HOURS% hours ago";
    return replaced(localised(context, id(key), key), "%HOURS%", static_cast<long long>(hours));
  }
  std::tm then{};
  std::tm now{};
  platform::gmtime64(earlier.m_time, &then);
  platform::gmtime64(reference.m_time, &now);
  string out;
  if (then.tm_year != now.tm_year) {
    std::snprintf(text, sizeof text, "%04d-", then.tm_year + 1900);
    out += text;
  }
  // A different year forces the month out too, even when both times fall in the same month. An
  // earlier time of 8 August 2015, 09:05, seen from August 2016 gives "2015-August-08 09:05:00" in
  // English.
  if (then.tm_year != now.tm_year || then.tm_mon != now.tm_mon) {
    out += get_month_text(context, then.tm_mon + 1);
    out += "-";
  }
  std::snprintf(text, sizeof text, "%02d %02d:%02d:%02d", then.tm_mday, then.tm_hour, then.tm_min, then.tm_sec);
  out += text;
  return out;
}

}  // namespace datetime
