// Date and time values: construction from calendar fields, field readers, arithmetic of calendar
// values and durations, and the clock and file-time helpers.
#include "values/datetime.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "object_model/exception/dump_context.h"
#include "object_model/exception/exception.h"

namespace {

constexpr int64 billion = 1000000000LL;
// A FILETIME counts in units of 100 nanoseconds.
constexpr int64 ticks_per_second = 10000000LL;

// False when the year cannot be held by the runtime's field (the years since 1900).
bool make_fields(std::tm& fields, int32 year, int32 month, int32 day, int32 hour, int32 minute, int32 second) {
  fields = std::tm{};
  // The subtraction is done in 64 bits, because a year near INT32_MIN would overflow in 32.
  if (static_cast<int64>(year) - 1900 < std::numeric_limits<int32>::min()) return false;
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  // A negative flag tells the C library that daylight saving is unknown and has to be worked out
  // from the date.
  fields.tm_isdst = -1;
  return true;
}

// Selects what read_field returns. The last two are computed numbers, not plain members of
// std::tm.
enum field { f_year, f_month, f_day, f_hour, f_minute, f_second, f_weekday, f_day_key, f_second_of_day };

// A field of broken-down time, with the failure value when it could not be broken down.
int32 read_field(bool ok, const std::tm& t, field which) {
  // Hour, minute and second fail as -1 because 0 is a valid reading for them. The others fail as
  // 0, which no real month, day, weekday or day key has; for the second of the day, 0 is also
  // midnight.
  if (!ok) {
    switch (which) {
      case f_hour:
      case f_minute:
      case f_second:
        return -1;
      default:
        return 0;
    }
  }
  switch (which) {
    case f_year: return t.tm_year + 1900;
    case f_month: return t.tm_mon + 1;
    case f_day: return t.tm_mday;
    case f_hour: return t.tm_hour;
    case f_minute: return t.tm_min;
    case f_second: return t.tm_sec;
    // Weekdays run from 1 for Sunday to 7 for Saturday.
    case f_weekday: return t.tm_wday + 1;
    // A number that grows with the date and differs for each day: 15 March 2024 gives 124 * 500 +
    // 2 * 40 + 15 = 62095. A month's days stay below 40 and a year's part below 500, so keys do
    // not collide. The gaps mean that the difference of two keys is not a number of days.
    case f_day_key: return t.tm_year * 500 + t.tm_mon * 40 + t.tm_mday;
    case f_second_of_day: return t.tm_sec + t.tm_min * 60 + t.tm_hour * 3600;
  }
  return 0;
}

int32 local_field(int64 t, field which) {
  std::tm fields{};
  bool ok = platform::localtime64(t, &fields);
  return read_field(ok, fields, which);
}

int32 gmt_field(int64 t, field which) {
  std::tm fields{};
  bool ok = platform::gmtime64(t, &fields);
  return read_field(ok, fields, which);
}

uint64 ticks_of(const FILETIME& file_time) {
  // The high half is widened before the shift; shifting a 32-bit value by 32 would be undefined.
  return (static_cast<uint64>(file_time.dwHighDateTime) << 32) | file_time.dwLowDateTime;
}

int64 seconds_of(const duration& span) {
  // Works in milliseconds and adds half a second, so a positive length is rounded to the nearest
  // second: 1.6 s gives 2100 / 1000 = 2, and 1.4 s gives 1. The kind of the duration is not looked
  // at.
  return (span.m_nanos / 1000000 + span.m_seconds * 1000 + 500) / 1000;
}

}  // namespace

// ---- time_span ----------------------------------------------------------------------------------

string time_span::format(const char* pattern) const {
  string out;
  char number[32];
  // A null pattern gives an empty text.
  for (const char* p = pattern; p != nullptr && *p != 0; ++p) {
    char ch = *p;
    if (ch == '%') {
      ++p;
      // A '#' after the percent sign is accepted and has no effect.
      if (*p == '#') ++p;
      if (*p == '%') {
        out += '%';
        continue;
      }
      ch = *p;
      // A pattern that ends in '%' also throws here, since ch is then the terminator; this keeps
      // the loop from stepping past the end.
      if (ch != 'D' && ch != 'H' && ch != 'M' && ch != 'S')
        throw invalid_argument_exception(nullptr, "time_span::format: unknown format code");
    }
    switch (ch) {
      case 'D': std::snprintf(number, sizeof number, "%lld", static_cast<long long>(get_days())); break;
      case 'H': std::snprintf(number, sizeof number, "%02lld", static_cast<long long>(get_hours())); break;
      case 'M': std::snprintf(number, sizeof number, "%02lld", static_cast<long long>(get_minutes())); break;
      case 'S': std::snprintf(number, sizeof number, "%02lld", static_cast<long long>(get_seconds())); break;
      default:
        out += ch;
        continue;
    }
    out += number;
  }
  return out;
}

void time_span::dump(dump_context& context) const {
  char text[160];
  // The fixed text takes 47 characters and each 64-bit number at most 20, so the longest result
  // fits in the buffer.
  std::snprintf(text, sizeof text, "time_span(%lld days, %lld hours, %lld minutes and %lld seconds)",
                static_cast<long long>(get_days()), static_cast<long long>(get_hours()),
                static_cast<long long>(get_minutes()), static_cast<long long>(get_seconds()));
  context << text;
}

// ---- duration -----------------------------------------------------------------------------------

duration::duration(int64 count, int32 unit) : m_kind(kind_finite) {
  // Integer division rounds toward zero, so both parts carry the sign of the count: -1500
  // milliseconds become -1 second and -500,000,000 nanoseconds. An unknown unit throws.
  switch (unit) {
    case unit_nanosecond:
      m_seconds = count / billion;
      m_nanos = count - m_seconds * billion;
      break;
    case unit_microsecond:
      m_seconds = count / 1000000;
      m_nanos = (count % 1000000) * 1000;
      break;
    case unit_millisecond:
      m_seconds = count / 1000;
      m_nanos = (count % 1000) * 1000000;
      break;
    case unit_second: m_seconds = count; break;
    case unit_minute: m_seconds = count * 60; break;
    case unit_hour: m_seconds = count * 3600; break;
    default: throw invalid_argument_exception(nullptr, "Unknown time duration unit");
  }
}

duration::duration(double count, int32 unit) : m_kind(kind_finite) {
  double seconds = 0.0;
  switch (unit) {
    case unit_nanosecond: seconds = count / 1e9; break;
    case unit_microsecond: seconds = count / 1e6; break;
    case unit_millisecond: seconds = count / 1e3; break;
    case unit_second: seconds = count; break;
    case unit_minute: seconds = count * 60.0; break;
    case unit_hour: seconds = count * 3600.0; break;
    default: throw invalid_argument_exception(nullptr, "Unknown time duration unit");
  }
  // Rounding down keeps the fraction at zero or above even for negative lengths: -1.25 s becomes
  // -2 s and 750,000,000 ns.
  double whole = std::floor(seconds);
  m_seconds = static_cast<int64>(whole);
  m_nanos = static_cast<int64>(std::llround((seconds - whole) * 1e9));
  // Needed because rounding the fraction can give a full 1,000,000,000 nanoseconds, which has to
  // move into the seconds.
  normalise();
}

// Moves whole seconds out of the nanoseconds and returns how many were moved. With m_nanos at -1
// the division gives 0 and the remainder is -1, so a second is borrowed: m_nanos becomes
// 999,999,999 and the result is -1.
int64 duration::normalise() noexcept {
  int64 moved = m_nanos / billion;
  m_nanos %= billion;
  if (m_nanos < 0) {  // keep the nanoseconds in 0..999,999,999
    m_nanos += billion;
    --moved;
  }
  m_seconds += moved;
  return moved;
}

uint32 duration::total_milliseconds() const noexcept {
  // 0xFFFFFFFF is the value the Windows API calls INFINITE.
  if (m_kind == kind_infinite) return 0xFFFFFFFFu;
  int64 ms = m_seconds * 1000 + m_nanos / 1000000;
  // A finite length of about 49.7 days or more is held at the same value, so the result must fit
  // 32 bits and cannot be told apart from an infinite one. Parts of a millisecond are dropped.
  if (ms >= 0xFFFFFFFFLL) return 0xFFFFFFFFu;
  if (ms < 0) return 0;  // a length already past waits no time
  return static_cast<uint32>(ms);
}

void duration::sleep() const { Sleep(total_milliseconds()); }

// ---- clock and file times -----------------------------------------------------------------------

uint64 get_millis() {
  LARGE_INTEGER count{};
  QueryPerformanceCounter(&count);
  // The quotient is in milliseconds when the counter ticks once per nanosecond; its frequency is
  // not asked for. The starting point is the counter's own, so use differences between two
  // readings.
  return static_cast<uint64>(count.QuadPart) / 1000000u;
}

uint64 get_system_file_time() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  return ticks_of(now);
}

// Does not report a failed conversion. file_time_is_local_convertible makes the same call and
// tells whether it worked.
FILETIME file_time_to_local(const FILETIME& file_time) {
  FILETIME out{};
  FileTimeToLocalFileTime(&file_time, &out);
  return out;
}

FILETIME local_to_file_time(const FILETIME& file_time) {
  FILETIME out{};
  LocalFileTimeToFileTime(&file_time, &out);
  return out;
}

// Runs the two conversions that the time constructor from a FILETIME begins with, so a caller can
// test a value before that constructor throws. It does not cover the later step from calendar
// fields to a time.
bool file_time_is_local_convertible(const FILETIME& file_time) {
  FILETIME local{};
  SYSTEMTIME fields{};
  return FileTimeToLocalFileTime(&file_time, &local) && FileTimeToSystemTime(&local, &fields);
}

bool get_file_times(const char* path, uint64* creation, uint64* last_write) {
  // The outputs are cleared before the path is looked up, so a caller that ignores the result does
  // not read an old value. Either pointer may be null.
  if (creation != nullptr) *creation = 0;
  if (last_write != nullptr) *last_write = 0;
  return platform::get_file_times(path, creation, last_write);
}

bool file_time_elapsed_exceeds(uint64 file_time, int64 seconds) {
  // A negative limit counts as 0.
  if (seconds < 0) seconds = 0;
  uint64 now = get_system_file_time();
  // The order is tested first, because the unsigned difference would wrap to a huge age for a file
  // time in the future. An age equal to the limit does not exceed it; 60 seconds are 600,000,000
  // ticks.
  return now > file_time && now - file_time > static_cast<uint64>(seconds) * static_cast<uint64>(ticks_per_second);
}

bool file_is_older_than(const char* path, int64 seconds) {
  uint64 last_write = 0;
  // The result is not checked. If the times cannot be read and last_write stays 0, the age is
  // counted from 1601, so the file passes as older than ordinary limits.
  get_file_times(path, nullptr, &last_write);
  return file_time_elapsed_exceeds(last_write, seconds);
}

namespace datetime {

// ---- time ---------------------------------------------------------------------------------------

time::time(int32 year, int32 month, int32 day, int32 hour, int32 minute, int32 second) {
  std::tm fields{};
  m_time = make_fields(fields, year, month, day, hour, minute, second) ? platform::mktime64(&fields) : -1;
  // -1 is the failure mark, so the second just before 1 January 1970 UTC, whose value is also -1,
  // throws as well.
  if (m_time == -1) throw invalid_argument_exception(nullptr, "the date cannot be made into a time");
}

// The same as the constructor from fields, but the fields are read as UTC.
time time::from_gmt(int32 year, int32 month, int32 day, int32 hour, int32 minute, int32 second) {
  std::tm fields{};
  int64 t = make_fields(fields, year, month, day, hour, minute, second) ? platform::timegm64(&fields) : -1;
  if (t == -1) throw invalid_argument_exception(nullptr, "the date cannot be made into a time");
  return time(t);
}

time::time(const SYSTEMTIME& st) {
  // A year before 1900 returns without an exception and without setting a time. Otherwise the
  // fields are read as local time, and the milliseconds and weekday are not used.
  if (st.wYear < 1900) return;
  *this = time(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
}

time::time(WORD dos_date, WORD dos_time, int32 daylight) {
  std::tm fields{};
  // DOS times store seconds in steps of two, so odd seconds cannot occur.
  fields.tm_sec = (dos_time & 0x1F) * 2;
  fields.tm_min = (dos_time >> 5) & 0x3F;
  fields.tm_hour = (dos_time >> 11) & 0x1F;
  fields.tm_mday = dos_date & 0x1F;
  fields.tm_mon = ((dos_date >> 5) & 0xF) - 1;
  // DOS years count from 1980 and tm_year from 1900, hence 80. The date 0x5865 holds year 44,
  // month 3 and day 5, which is 5 March 2024.
  fields.tm_year = 80 + (dos_date >> 9);
  // The caller's flag decides how an hour that occurs twice is read; a negative one leaves the
  // choice to the library.
  fields.tm_isdst = daylight;
  m_time = platform::mktime64(&fields);
  if (m_time == -1) throw invalid_argument_exception(nullptr, "the DOS date cannot be made into a time");
}

time::time(const FILETIME& file_time) {
  FILETIME local{};
  SYSTEMTIME fields{};
  // Goes through the local calendar fields and back, unlike from_file_time, which only does
  // arithmetic and does not throw.
  if (!FileTimeToLocalFileTime(&file_time, &local) || !FileTimeToSystemTime(&local, &fields)) {
    m_time = 0;
    throw invalid_argument_exception(nullptr, "the file time cannot be converted");
  }
  *this = time(fields);
}

time time::now() { return time(platform::time_now()); }

time time::from_file_time(const FILETIME& file_time) noexcept {
  constexpr int64 ticks_per_second = 10000000;
  // The seconds between the FILETIME epoch of 1601 and that of 1970, so 116444736000000000 ticks
  // give time 0.
  constexpr int64 seconds_1601_to_1970 = 11644473600LL;
  const auto ticks = static_cast<int64>(ticks_of(file_time));
  // Floored, so a time before 1970 falls in its own second too.
  const int64 seconds = ticks / ticks_per_second - (ticks % ticks_per_second < 0 ? 1 : 0);
  return time(seconds - seconds_1601_to_1970);
}

// Each reader breaks the time down again and gives the failure value of read_field when that
// fails. To read several fields, get_local_tm does the work once.
int32 time::get_year() const noexcept { return local_field(m_time, f_year); }
int32 time::get_month() const noexcept { return local_field(m_time, f_month); }
int32 time::get_day() const noexcept { return local_field(m_time, f_day); }
int32 time::get_hour() const noexcept { return local_field(m_time, f_hour); }
int32 time::get_minute() const noexcept { return local_field(m_time, f_minute); }
int32 time::get_second() const noexcept { return local_field(m_time, f_second); }
int32 time::get_day_of_week() const noexcept { return local_field(m_time, f_weekday); }
int32 time::get_gmt_year() const noexcept { return gmt_field(m_time, f_year); }
int32 time::get_gmt_month() const noexcept { return gmt_field(m_time, f_month); }
int32 time::get_gmt_day() const noexcept { return gmt_field(m_time, f_day); }
int32 time::get_gmt_hour() const noexcept { return gmt_field(m_time, f_hour); }
int32 time::get_gmt_minute() const noexcept { return gmt_field(m_time, f_minute); }
int32 time::get_gmt_second() const noexcept { return gmt_field(m_time, f_second); }
int32 time::get_gmt_day_of_week() const noexcept { return gmt_field(m_time, f_weekday); }
int32 time::get_day_key() const noexcept { return local_field(m_time, f_day_key); }
int32 time::get_gmt_day_key() const noexcept { return gmt_field(m_time, f_day_key); }
// Counted from the wall clock: 13:01:05 gives 46800 + 60 + 5 = 46865.
int32 time::get_second_of_day() const noexcept { return local_field(m_time, f_second_of_day); }
int32 time::get_gmt_second_of_day() const noexcept { return gmt_field(m_time, f_second_of_day); }

// Fills the caller's structure and returns the same pointer, or null when out is null or the time
// cannot be broken down.
std::tm* time::get_local_tm(std::tm* out) const noexcept {
  if (out == nullptr || !platform::localtime64(m_time, out)) return nullptr;
  return out;
}

std::tm* time::get_gmt_tm(std::tm* out) const noexcept {
  if (out == nullptr || !platform::gmtime64(m_time, out)) return nullptr;
  return out;
}

bool time::get_as_system_time(SYSTEMTIME& out) const noexcept {
  std::tm fields{};
  // On failure out is left as it was; to_system_time starts from a zeroed structure and so returns
  // zeros.
  if (!platform::localtime64(m_time, &fields)) return false;
  out.wYear = static_cast<WORD>(fields.tm_year + 1900);
  out.wMonth = static_cast<WORD>(fields.tm_mon + 1);
  out.wDayOfWeek = static_cast<WORD>(fields.tm_wday);
  out.wDay = static_cast<WORD>(fields.tm_mday);
  out.wHour = static_cast<WORD>(fields.tm_hour);
  out.wMinute = static_cast<WORD>(fields.tm_min);
  out.wSecond = static_cast<WORD>(fields.tm_sec);
  out.wMilliseconds = 0;
  return true;
}

SYSTEMTIME time::to_system_time() const noexcept {
  SYSTEMTIME out{};
  if (!get_as_system_time(out)) out = SYSTEMTIME{};
  return out;
}

FILETIME time::to_file_time() const noexcept {
  // The fields are local, and SystemTimeToFileTime applies no time zone, so the result is a local
  // file time, not a UTC one.
  SYSTEMTIME fields = to_system_time();
  FILETIME out{};
  SystemTimeToFileTime(&fields, &out);
  return out;
}

time time::start_of_week() const {
  std::tm fields{};
  if (!platform::localtime64(m_time, &fields))
    throw invalid_argument_exception(nullptr, "the time cannot be broken down");
  int32 weekday = fields.tm_wday;
  time midnight(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, 0, 0, 0);
  // tm_wday is 0 for Sunday, so weeks start there. The step back is in fixed days of 86400
  // seconds: from a Wednesday it is 259200.
  return midnight - static_cast<int64>(weekday) * 86400;
}

time& time::operator+=(const duration& span) noexcept {
  // The duration is rounded to whole seconds first, since a time holds no fraction.
  m_time += seconds_of(span);
  return *this;
}

time& time::operator-=(const duration& span) noexcept {
  m_time -= seconds_of(span);
  return *this;
}

void time::dump(dump_context& context) const {
  // Prints the low 32 bits of the time as a signed number; the word "invalid" is fixed text and
  // does not depend on the value.
  context << "::datetime::time(invalid #" << static_cast<int>(static_cast<int32>(m_time & 0xFFFFFFFF)) << ")";
}

// ---- zonetime -----------------------------------------------------------------------------------

zonetime zonetime::now(int32 offset) { return zonetime(time::now(), offset); }

// The offset in seconds is added and the sum is read as UTC, so the machine's own time zone has no
// part in it. At 12:00 UTC an offset of 3600 gives hour 13.
int32 zonetime::get_year() const noexcept { return gmt_field(m_time.m_time + m_offset, f_year); }
int32 zonetime::get_month() const noexcept { return gmt_field(m_time.m_time + m_offset, f_month); }
int32 zonetime::get_day() const noexcept { return gmt_field(m_time.m_time + m_offset, f_day); }
int32 zonetime::get_hour() const noexcept { return gmt_field(m_time.m_time + m_offset, f_hour); }
int32 zonetime::get_minute() const noexcept { return gmt_field(m_time.m_time + m_offset, f_minute); }
int32 zonetime::get_second() const noexcept { return gmt_field(m_time.m_time + m_offset, f_second); }
int32 zonetime::get_day_of_week() const noexcept { return gmt_field(m_time.m_time + m_offset, f_weekday); }
int32 zonetime::get_day_key() const noexcept { return gmt_field(m_time.m_time + m_offset, f_day_key); }
int32 zonetime::get_second_of_day() const noexcept {
  return gmt_field(m_time.m_time + m_offset, f_second_of_day);
}

std::tm* zonetime::get_tm(std::tm* out) const noexcept {
  if (out == nullptr || !platform::gmtime64(m_time.m_time + m_offset, out)) return nullptr;
  return out;
}

void zonetime::dump(dump_context& context) const {
  context << "::datetime::zonetime(invalid #" << static_cast<int>(static_cast<int32>(m_time.m_time & 0xFFFFFFFF))
          << ")";
}

// ---- value --------------------------------------------------------------------------------------

void value::set(time t) noexcept {
  // All the fields come from one breakdown, so they belong to the same moment. If it fails, the
  // date fields are 0 and the clock fields -1.
  std::tm fields{};
  bool ok = platform::localtime64(t.m_time, &fields);
  m_year = read_field(ok, fields, f_year);
  m_month = read_field(ok, fields, f_month);
  m_day = read_field(ok, fields, f_day);
  m_hour = read_field(ok, fields, f_hour);
  m_minute = read_field(ok, fields, f_minute);
  m_second = read_field(ok, fields, f_second);
  m_span = 0;
  // Remembers whether daylight saving was in force, so that get_time can tell apart the two passes
  // of an hour that is repeated; -1 means not known.
  m_daylight = ok && fields.tm_isdst >= 0 ? static_cast<signed char>(fields.tm_isdst > 0 ? 1 : 0) : -1;
}

time value::get_time() const noexcept {
  std::tm fields{};
  // Fields that cannot be held give time(-1) here instead of an exception, because the function is
  // noexcept.
  if (!make_fields(fields, m_year, m_month, m_day, m_hour, m_minute, m_second)) return time(-1);
  const int64 chosen = platform::mktime64(&fields);
  // The library's first choice stands when it failed, when there is no hint, or when it agrees
  // with the hint.
  if (chosen == -1 || m_daylight < 0 || (fields.tm_isdst > 0 ? 1 : 0) == m_daylight) return time(chosen);
  // The runtime chose the other reading of the fields. Take the hinted one only when it shows
  // the same wall clock, which holds just for the hour that occurs twice; elsewhere the hint
  // would move the time by the daylight shift.
  std::tm hinted{};
  // The fields are filled again because mktime rewrites the structure it is given.
  make_fields(hinted, m_year, m_month, m_day, m_hour, m_minute, m_second);
  hinted.tm_isdst = m_daylight;
  const int64 other = platform::mktime64(&hinted);
  std::tm check{};
  if (other == -1 || !platform::localtime64(other, &check)) return time(chosen);
  // If 01:30 occurs twice in a night, both readings show 01:30 and the hinted one passes this
  // check. On any other date the forced flag shifts the clock, and the first choice is kept.
  if (check.tm_year + 1900 != m_year || check.tm_mon + 1 != m_month || check.tm_mday != m_day ||
      check.tm_hour != m_hour || check.tm_min != m_minute || check.tm_sec != m_second)
    return time(chosen);
  return time(other);
}

time_span value::get_span() const noexcept {
  // Uses mean lengths, a year of 365.25 days and a month of a twelfth of that, and cuts the sum to
  // whole days: 1 month is 30 days, 4 months are 121.
  int64 days = static_cast<int64>(m_month * 30.4375 + m_day + m_year * 365.25);
  return time_span(days * 86400 + static_cast<int64>(m_hour) * 3600 + static_cast<int64>(m_minute) * 60 + m_second);
}

double value::get_total_seconds() const noexcept {
  // These means differ from those of get_span: the year is 365.2425 days and the month a twelfth
  // of it, with no cut to whole days. One month is 2629746 seconds here and 2592000 there.
  return m_year * 31556952.0 + m_month * 2629746.0 + m_day * 86400.0 + m_hour * 3600.0 + m_minute * 60.0 +
         m_second;
}

namespace {

// Seconds, minutes and hours of a sum or difference with truncating carries; returns the day carry.
int32 carry_clock(value& out, int32 seconds, int32 minutes, int32 hours) {
  // The remainder keeps the sign of its input, so a difference can leave mixed signs: 10:00 minus
  // 09:30 gives 1 hour and -30 minutes. In a sum, 23 + 2 hours leave hour 1 and carry 1 day.
  out.m_second = seconds % 60;
  int32 minute = minutes + seconds / 60;
  out.m_minute = minute % 60;
  int32 hour = hours + minute / 60;
  out.m_hour = hour % 24;
  return hour / 24;
}

value from_time(time t) {
  value out;
  out.set(t);
  return out;
}

}  // namespace

value value::operator+(const value& other) const {
  if (is_span() && other.is_span()) {
    value out;
    out.m_span = 1;
    int32 days = carry_clock(out, m_second + other.m_second, m_minute + other.m_minute, m_hour + other.m_hour);
    // Days are not carried into months, because a month has no fixed length.
    out.m_day = m_day + other.m_day + days;
    out.m_month = m_month + other.m_month;
    out.m_year = m_year + other.m_year;
    return out;
  }
  // The exception is a string literal, so a handler must catch const char*.
  if (!is_span() && !other.is_span()) throw "cannot add two dates";
  const value& date = is_span() ? other : *this;
  const value& span = is_span() ? *this : other;
  // Months and years of the span count with the mean lengths of get_span, not as calendar steps:
  // 15 January plus 1 month is 30 days later, 14 February.
  return from_time(date.get_time() + span.get_span());
}

value value::operator-(const value& other) const {
  if (is_span() && !other.is_span()) throw "cannot subtract a date from a span";
  if (!is_span() && other.is_span()) return from_time(get_time() - other.get_span());
  value out;
  out.m_span = 1;
  int32 days = carry_clock(out, m_second - other.m_second, m_minute - other.m_minute, m_hour - other.m_hour);
  if (is_span()) {
    // Years and months are subtracted as they are added; dropping them would lose "- 1 year".
    out.m_day = m_day - other.m_day + days;
    out.m_month = m_month - other.m_month;
    out.m_year = m_year - other.m_year;
    return out;
  }
  // Two dates are subtracted field by field, not as elapsed time, and nothing is borrowed between
  // fields: 1 March minus 31 January gives 2 months and -30 days.
  int32 day = m_day - other.m_day + days;
  out.m_day = day % 31;
  int32 month = m_month - other.m_month + day / 31;
  out.m_month = month % 12;
  out.m_year = m_year - other.m_year + month / 12;
  return out;
}

namespace {

value span_from_total(double total) {
  value out;
  out.m_span = 1;
  // A total of 93784 seconds gives 4 seconds, 3 minutes, 2 hours and 1 day. Fractions of a second
  // are dropped, and a negative total gives fields that are negative or zero.
  out.m_second = static_cast<int32>(std::fmod(total, 60.0));
  out.m_minute = static_cast<int32>(std::fmod(total / 60.0, 60.0));
  out.m_hour = static_cast<int32>(std::fmod(total / 3600.0, 24.0));
  out.m_day = static_cast<int32>(total / 86400.0);
  return out;
}

}  // namespace

value value::operator*(double factor) const {
  if (!is_span()) throw "cannot multiply a date";
  // Only the days and the clock fields enter the total. A span of 1 day and 12 hours times 0.5 is
  // 64800 seconds, or 18 hours.
  double total = m_day * 86400.0 + m_hour * 3600.0 + m_minute * 60.0 + m_second;
  return span_from_total(total * factor);
}

value value::operator/(double divisor) const {
  if (!is_span()) throw "cannot multiply a date";
  double total = m_day * 86400.0 + m_hour * 3600.0 + m_minute * 60.0 + m_second;
  // The divisor must not be zero, since an infinite or NaN total has no int32 fields.
  return span_from_total(total / divisor);
}

}  // namespace datetime
