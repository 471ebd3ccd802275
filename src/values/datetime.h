// Date and time values: datetime::time (seconds since 1970 UTC), time_span, datetime::zonetime
// (a time with a fixed UTC offset), datetime::value (calendar date or calendar span), duration
// (the time limit of waits) and the millisecond clock.
#pragma once

#include <cstddef>
#include <ctime>

#include "object_model/types.h"
#include "platform/kernel/kernel_time.h"
#include "text/string.h"

class dump_context;
namespace quelm {
class str_context;
}

class duration;

// A length of time in whole seconds.
class time_span {
public:
  time_span() noexcept = default;
  time_span(int64 seconds) noexcept : m_span(seconds) {}  // NOLINT: a count of seconds is a span
  time_span(int64 days, int32 hours, int32 minutes, int32 seconds) noexcept
      : m_span(days * 86400 + static_cast<int64>(hours) * 3600 + static_cast<int64>(minutes) * 60 + seconds) {}

  int64 get_total_seconds() const noexcept { return m_span; }
  int64 get_total_minutes() const noexcept { return m_span / 60; }
  int64 get_total_hours() const noexcept { return m_span / 3600; }
  int64 get_days() const noexcept { return m_span / 86400; }
  int64 get_hours() const noexcept { return m_span / 3600 - get_days() * 24; }
  int64 get_minutes() const noexcept { return m_span / 60 - (m_span / 3600) * 60; }
  int64 get_seconds() const noexcept { return m_span - (m_span / 60) * 60; }

  time_span operator+(time_span other) const noexcept { return time_span(m_span + other.m_span); }
  time_span operator-(time_span other) const noexcept { return time_span(m_span - other.m_span); }
  time_span& operator+=(time_span other) noexcept { m_span += other.m_span; return *this; }
  time_span& operator-=(time_span other) noexcept { m_span -= other.m_span; return *this; }
  time_span operator-() const noexcept { return time_span(-m_span); }
  auto operator<=>(const time_span&) const noexcept = default;
  bool operator==(const time_span&) const noexcept = default;

  // "%D" days, "%H" hours, "%M" minutes, "%S" seconds (two digits), "%%" a percent sign; an
  // optional "#" after "%" is accepted. Any other letter after "%" throws invalid_argument_exception.
  string format(const char* pattern) const;
  void dump(dump_context& context) const;

  int64 m_span = 0;
};

// A high-resolution length of time; kind 0 is the infinite wait.
class duration {
public:
  enum e_kind : int32 { kind_infinite = 0, kind_finite = 2 };
  enum e_unit : int32 { unit_nanosecond = 0, unit_microsecond = 1, unit_millisecond = 2, unit_second = 3,
                        unit_minute = 4, unit_hour = 5 };

  // The infinite wait, as Windows waits default to.
  duration() noexcept = default;
  duration(int64 count, int32 unit);
  duration(double count, int32 unit);
  duration(int64 seconds, int64 nanoseconds) noexcept : m_kind(kind_finite), m_nanos(nanoseconds), m_seconds(seconds) {}

  static duration infinite() noexcept { return duration(); }
  static duration milliseconds(int64 count) { return duration(count, unit_millisecond); }

  // A finite length of that many milliseconds (the remainder's sign follows the count's).
  void set_milliseconds(int64 milliseconds) noexcept {
    m_kind = kind_finite;
    m_seconds = milliseconds / 1000;
    m_nanos = (milliseconds % 1000) * 1'000'000;
  }
  // Both parts zero; the kind stays.
  void clear() noexcept { m_seconds = m_nanos = 0; }
  bool is_non_zero() const noexcept { return m_seconds != 0 || m_nanos != 0; }

  bool is_infinite() const noexcept { return m_kind == kind_infinite; }
  int64 get_seconds() const noexcept { return m_seconds; }
  int64 get_nanoseconds() const noexcept { return m_nanos; }
  int32 get_kind() const noexcept { return m_kind; }

  // Moves whole seconds out of the nanosecond part; returns the seconds moved.
  int64 normalise() noexcept;
  // Milliseconds for a Windows wait: 0xFFFFFFFF for infinite and for any length that large.
  uint32 total_milliseconds() const noexcept;
  void sleep() const;

  int32 m_kind = kind_infinite;
  int64 m_nanos = 0;
  int64 m_seconds = 0;
};

// The framework's monotonic millisecond clock.
uint64 get_millis();

// 100-nanosecond ticks since 1601 (UTC).
uint64 get_system_file_time();
FILETIME file_time_to_local(const FILETIME& file_time);
FILETIME local_to_file_time(const FILETIME& file_time);
bool file_time_is_local_convertible(const FILETIME& file_time);
// Zeroes both results, then fills them from the file; false when the file cannot be read.
bool get_file_times(const char* path, uint64* creation, uint64* last_write);
bool file_is_older_than(const char* path, int64 seconds);
bool file_time_elapsed_exceeds(uint64 file_time, int64 seconds);

struct file_times {
  uint64 m_creation = 0;
  uint64 m_last_write = 0;
  uint64 m_third = 0;
  file_times() = default;
  explicit file_times(const char* path) { get_file_times(path, &m_creation, &m_last_write); }
};

namespace datetime {

// Seconds since 1970-01-01 00:00:00 UTC; 0 is empty, -1 a failed conversion.
class time {
public:
  time() noexcept = default;
  time(int64 seconds) noexcept : m_time(seconds) {}  // NOLINT: the runtime's 64-bit time
  // Local calendar fields (month 1-12), daylight saving left to the runtime; throws
  // invalid_argument_exception when they cannot be made into a time.
  time(int32 year, int32 month, int32 day, int32 hour, int32 minute, int32 second);
  // A year below 1900 gives 0 without throwing.
  explicit time(const SYSTEMTIME& system_time);
  time(WORD dos_date, WORD dos_time, int32 daylight = -1);
  // UTC file time shown in local fields; throws invalid_argument_exception (value 0) on failure.
  explicit time(const FILETIME& file_time);

  static time now();
  static time from_gmt(int32 year, int32 month, int32 day, int32 hour, int32 minute, int32 second);
  // The second a file time (100-nanosecond ticks since 1601, UTC) falls in; no local fields.
  static time from_file_time(const FILETIME& file_time) noexcept;

  int64 get_time() const noexcept { return m_time; }

  int32 get_year() const noexcept;
  int32 get_month() const noexcept;
  int32 get_day() const noexcept;
  int32 get_hour() const noexcept;
  int32 get_minute() const noexcept;
  int32 get_second() const noexcept;
  int32 get_day_of_week() const noexcept;  // 1-7, Sunday = 1
  int32 get_gmt_year() const noexcept;
  int32 get_gmt_month() const noexcept;
  int32 get_gmt_day() const noexcept;
  int32 get_gmt_hour() const noexcept;
  int32 get_gmt_minute() const noexcept;
  int32 get_gmt_second() const noexcept;
  int32 get_gmt_day_of_week() const noexcept;
  int32 get_day_key() const noexcept;
  int32 get_gmt_day_key() const noexcept;
  int32 get_second_of_day() const noexcept;
  int32 get_gmt_second_of_day() const noexcept;

  std::tm* get_local_tm(std::tm* out) const noexcept;
  std::tm* get_gmt_tm(std::tm* out) const noexcept;
  bool get_as_system_time(SYSTEMTIME& out) const noexcept;
  SYSTEMTIME to_system_time() const noexcept;
  FILETIME to_file_time() const noexcept;
  time start_of_week() const;

  // strftime of the UTC fields (128-byte buffer); empty when it fails or does not fit. Names ("%a",
  // "%b") follow the process locale, which a dialog sets from the environment: texts for peers and
  // files use numeric codes only, and http_date_text for the English date forms.
  string format(const char* pattern) const;
  string format(string& out, const char* pattern) const;
  // "%Y" local year, "%m" "%d" "%H" "%M" "%S" two-digit local fields; nothing else is a code.
  string format_fields(const char* pattern) const;

  time operator+(time_span span) const noexcept { return time(m_time + span.m_span); }
  time operator-(time_span span) const noexcept { return time(m_time - span.m_span); }
  time operator+(int64 seconds) const noexcept { return time(m_time + seconds); }
  time operator-(int64 seconds) const noexcept { return time(m_time - seconds); }
  time_span operator-(time other) const noexcept { return time_span(m_time - other.m_time); }
  time& operator+=(time_span span) noexcept { m_time += span.m_span; return *this; }
  time& operator-=(time_span span) noexcept { m_time -= span.m_span; return *this; }
  time& operator+=(int64 seconds) noexcept { m_time += seconds; return *this; }
  time& operator-=(int64 seconds) noexcept { m_time -= seconds; return *this; }
  // Shift by the duration rounded to whole seconds.
  time& operator+=(const duration& span) noexcept;
  time& operator-=(const duration& span) noexcept;
  auto operator<=>(const time&) const noexcept = default;
  bool operator==(const time&) const noexcept = default;

  void dump(dump_context& context) const;

  int64 m_time = 0;
};

// A time with a fixed offset (seconds east of UTC): its fields are the UTC fields of time + offset.
class zonetime {
public:
  zonetime() noexcept = default;
  zonetime(time t, int32 offset) noexcept : m_time(t), m_offset(offset) {}
  static zonetime now(int32 offset);

  int32 get_year() const noexcept;
  int32 get_month() const noexcept;
  int32 get_day() const noexcept;
  int32 get_hour() const noexcept;
  int32 get_minute() const noexcept;
  int32 get_second() const noexcept;
  int32 get_day_of_week() const noexcept;
  int32 get_day_key() const noexcept;
  int32 get_second_of_day() const noexcept;
  std::tm* get_tm(std::tm* out) const noexcept;
  // The six codes of time::format_fields on the shifted fields.
  string format(const char* pattern) const;
  void dump(dump_context& context) const;

  time m_time;
  int32 m_offset = 0;
};

// A calendar date (month 1-12, full year) or, with the span flag, a span in calendar fields.
// Arithmetic errors throw bare texts ("cannot add two dates", ...).
class value {
public:
  value() noexcept = default;
  value(int32 y, int32 mo, int32 d, int32 h, int32 mi, int32 s, bool span) noexcept
      : m_year(y), m_month(mo), m_day(d), m_hour(h), m_minute(mi), m_second(s), m_span(span ? 1 : 0) {}

  static value span(int32 y, int32 mo, int32 d, int32 h, int32 mi, int32 s) noexcept {
    return value(y, mo, d, h, mi, s, true);
  }

  bool is_span() const noexcept { return m_span != 0; }
  // A span as "1 year, 2 months and 3 days"; a date as "2016-August-08 09:05" (localised month).
  string get_text(quelm::str_context* context) const;
  void clear() noexcept { *this = value(); }
  void set(time t) noexcept;
  // The date's fields as local time; -1 when they cannot be made into a time.
  time get_time() const noexcept;
  time_span get_span() const noexcept;

  double get_total_seconds() const noexcept;
  double get_total_minutes() const noexcept { return get_total_seconds() / 60.0; }
  double get_total_hours() const noexcept { return get_total_seconds() / 3600.0; }
  double get_total_days() const noexcept { return get_total_seconds() / 86400.0; }
  double get_total_months() const noexcept { return get_total_seconds() / 2629746.0; }
  double get_total_years() const noexcept { return get_total_seconds() / 31556952.0; }

  value operator+(const value& other) const;
  value operator-(const value& other) const;
  value operator*(double factor) const;
  value operator/(double divisor) const;
  value& operator+=(const value& other) { return *this = *this + other; }
  value& operator-=(const value& other) { return *this = *this - other; }
  // The six fields and the span flag; the daylight hint is no part of the value.
  bool operator==(const value& other) const noexcept {
    return m_year == other.m_year && m_month == other.m_month && m_day == other.m_day && m_hour == other.m_hour &&
           m_minute == other.m_minute && m_second == other.m_second && m_span == other.m_span;
  }

  int32 m_year = 0;
  int32 m_month = 0;
  int32 m_day = 0;
  int32 m_hour = 0;
  int32 m_minute = 0;
  int32 m_second = 0;
  byte m_span = 0;
  // Whether the fields were summer time when set from a time (-1: not known). It decides only
  // the local hour that occurs twice when summer time ends, so set(t) then get_time() gives t
  // back; it sits in the padding after the span flag.
  signed char m_daylight = -1;
};

// ---- formatting and calendar rules ----

// Every "%V" becomes the ISO week of the time's local date ("%02d"), then time::format.
string format_with_week(const char* pattern, time t);
string format_now(const char* pattern);
string format_now_fields(const char* pattern);
// The current time as "%Y-%m-%d %H:%M:%S" (UTC fields).
string now_text();

// The fixed English date forms of the web protocols, the same bytes under any process locale.
enum class http_date {
  imf_fixdate,    // "Sun, 06 Nov 1994 08:49:37 GMT": the form of HTTP's Date headers
  cookie_expiry,  // "Sunday, 06-Nov-1994 08:49:37 GMT": a cookie's expires attribute (year four digits)
};
// The time's UTC fields in that form; empty when the time cannot be broken down.
string http_date_text(time t, http_date form);
// Calendar fields as given (tm_year + 1900, tm_mon 0-11, tm_mday, tm_hour, tm_min, tm_sec; tm_wday is
// not read): the weekday is that of the calendar date, "???" when the fields are no calendar date,
// and the month "???" outside January to December; every number is written as it stands.
string http_date_text(const std::tm& fields, http_date form);
// The three-letter English names "Jan" ... "Dec" (month 1-12) and "Sun" ... "Sat" (weekday 0-6,
// Sunday first); "???" outside the range.
const char* english_month_abbreviation(int32 month);
const char* english_weekday_abbreviation(int32 weekday);
// The month (1-12) or weekday (0-6, Sunday first) of a three-letter English name in any case of its
// ASCII letters; -1 for any other text.
int32 english_month_of(const char* text, std::size_t length);
int32 english_weekday_of(const char* text, std::size_t length);
int32 get_iso_weekday(int32 year, int32 month, int32 day);  // 0 = Monday
int32 get_weekday(int32 year, int32 month, int32 day);      // 0 = Sunday
int32 get_iso_week(int32 year, int32 month, int32 day);     // 1-53
// The weekday (Sunday 0) of a local date; throws invalid_argument_exception when it is no time.
int32 get_day_of_week(int32 year, int32 month, int32 day);

// The calendar and text services of dates. The date-time department (quelm/datetime_department.h)
// derives from it, so they are reached as its statics too.
class calendar {
public:
  static string get_ago_text(quelm::str_context* context, time reference, time earlier);
  static string get_month_text(quelm::str_context* context, int32 month);
  static string get_month_short_text(quelm::str_context* context, int32 month);
  static string get_weekday_long_text(quelm::str_context* context, int32 weekday);
  static string get_weekday_tiny_text(quelm::str_context* context, int32 weekday);
  // Throws invalid_argument_exception for a month outside 1-12.
  static int32 get_month_day_count(int32 year, int32 month);
  static int32 get_days_before_month(int32 year, int32 month);
  static int32 get_week_of_year(int32 year, int32 month, int32 day);
  static int32 get_weekday_index(int32 year, int32 month, int32 day);

  // Free-text times: parse_text with selector 0, local time; a span is added to now.
  static time strtotime(quelm::str_context* context, const char* text, int32& counter);
  static time strtotime_utc(quelm::str_context* context, const char* text, int32& selector, int32& counter);
  // The base time plus the relative part of the text; sets success to true.
  static time strtotime_from(quelm::str_context* context, const char* text, time base, bool& success);
  // Local midnight of the date, through strtotime of "%d-%02d-%02d".
  static time date_to_time(int32 year, int32 month, int32 day);
  // strtotime with the session's string context (none until sessions exist: English words only).
  static time strtotime_default(const char* text);
};

// An optional absolute part (fixed-layout date and time, date, day/month/year, day/month pair,
// today, tomorrow, yesterday, now) and an optional relative part ("+ 3 days - 2 hours").
// selector picks among ambiguous day/month readings (halved per choice); counter doubles per choice.
value parse_text(quelm::application* app, quelm::str_context* context, const char* text, int32& selector,
                 int32& counter, bool utc);
// The relative part alone, as a span. Unknown unit words throw not_implemented ("now": the bare
// text "now cannot be span").
value parse_span_text(quelm::application* app, quelm::str_context* context, const char* text);

}  // namespace datetime
