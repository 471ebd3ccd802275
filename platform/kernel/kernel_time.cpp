// Time calls under their Windows names on clock_gettime, gmtime_r, localtime_r, mktime and timegm.
#include "platform/kernel/kernel_time.h"

#include <sys/stat.h>
#include <time.h>

#include <cstdlib>

namespace {

// Converts between 100-nanosecond tick counts from 1601, the C library's seconds from 1970 and
// calendar fields. File times are joined into one 64-bit count by to_ticks, moved to the 1970
// epoch for the C library calls, and split again by from_ticks. The zone conversions work on whole
// seconds to find the offset but add it to the full tick count, so fractions survive. Local
// results depend on the process-wide zone rules, which set_time_zone replaces.
constexpr std::int64_t ticks_per_second = 10000000;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t epoch_shift = 11644473600LL;

// The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
std::uint64_t to_ticks(const FILETIME* file_time) {
  return (static_cast<std::uint64_t>(file_time->dwHighDateTime) << 32) | file_time->dwLowDateTime;
}

void from_ticks(std::uint64_t ticks, FILETIME* file_time) {
  file_time->dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
  file_time->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}

// Seconds east of UTC of the local zone at a UTC instant.
bool local_offset(std::int64_t t, long* offset) {
  std::tm fields{};
  time_t value = static_cast<time_t>(t);
  if (localtime_r(&value, &fields) == nullptr) return false;
  *offset = fields.tm_gmtoff;
  return true;
}

// The epoch shift comes before the scaling, so times between 1601 and 1970, with a negative
// tv_sec, still give a non-negative count. For tv_sec 1 and tv_nsec 250 the result is
// 116444736010000002: the last 50 nanoseconds are dropped.
std::uint64_t stat_ticks(const struct timespec& when) {
  return static_cast<std::uint64_t>((static_cast<std::int64_t>(when.tv_sec) + epoch_shift) * ticks_per_second +
                                    when.tv_nsec / 100);
}

}  // namespace

void GetSystemTimeAsFileTime(FILETIME* file_time) {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  from_ticks(stat_ticks(now), file_time);
}

BOOL FileTimeToLocalFileTime(const FILETIME* file_time, FILETIME* local_file_time) {
  if (file_time == nullptr || local_file_time == nullptr) return FALSE;
  std::uint64_t ticks = to_ticks(file_time);
  // Counts above the signed maximum are refused, so the casts to int64_t below cannot turn
  // negative.
  if (ticks > 0x7FFFFFFFFFFFFFFFull) return FALSE;
  long offset = 0;
  if (!local_offset(static_cast<std::int64_t>(ticks / ticks_per_second) - epoch_shift, &offset)) return FALSE;
  // A zone one hour east has offset 3600 and adds 36000000000 ticks; a zone to the west subtracts
  // and can fall below 1601, which the next check refuses.
  std::int64_t shifted = static_cast<std::int64_t>(ticks) + static_cast<std::int64_t>(offset) * ticks_per_second;
  if (shifted < 0) return FALSE;
  from_ticks(static_cast<std::uint64_t>(shifted), local_file_time);
  return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* local_file_time, FILETIME* file_time) {
  if (file_time == nullptr || local_file_time == nullptr) return FALSE;
  std::uint64_t ticks = to_ticks(local_file_time);
  if (ticks > 0x7FFFFFFFFFFFFFFFull) return FALSE;
  // The local clock reading is treated as if it were UTC, so gmtime_r yields its fields unshifted
  // and mktime can then read them as local time. With wall 7200 in a zone one hour east, mktime
  // gives 3600, and the difference of -3600 seconds is applied to the ticks.
  std::int64_t wall = static_cast<std::int64_t>(ticks / ticks_per_second) - epoch_shift;
  std::tm fields{};
  time_t value = static_cast<time_t>(wall);
  if (gmtime_r(&value, &fields) == nullptr) return FALSE;
  // gmtime_r leaves 0 here, which would make mktime read summer times as standard time; -1 lets
  // the zone rules decide.
  fields.tm_isdst = -1;
  time_t utc = mktime(&fields);
  if (utc == static_cast<time_t>(-1)) return FALSE;
  std::int64_t shifted = static_cast<std::int64_t>(ticks) + (static_cast<std::int64_t>(utc) - wall) * ticks_per_second;
  if (shifted < 0) return FALSE;
  from_ticks(static_cast<std::uint64_t>(shifted), file_time);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* file_time, SYSTEMTIME* system_time) {
  if (file_time == nullptr || system_time == nullptr) return FALSE;
  std::uint64_t ticks = to_ticks(file_time);
  if (ticks > 0x7FFFFFFFFFFFFFFFull) return FALSE;
  std::int64_t seconds = static_cast<std::int64_t>(ticks / ticks_per_second) - epoch_shift;
  std::tm fields{};
  time_t value = static_cast<time_t>(seconds);
  if (gmtime_r(&value, &fields) == nullptr) return FALSE;
  // The largest accepted tick count reaches into year 30828, so the tick check alone does not keep
  // the year limit.
  if (fields.tm_year + 1900 > 30827) return FALSE;
  system_time->wYear = static_cast<WORD>(fields.tm_year + 1900);
  system_time->wMonth = static_cast<WORD>(fields.tm_mon + 1);
  system_time->wDayOfWeek = static_cast<WORD>(fields.tm_wday);
  system_time->wDay = static_cast<WORD>(fields.tm_mday);
  system_time->wHour = static_cast<WORD>(fields.tm_hour);
  system_time->wMinute = static_cast<WORD>(fields.tm_min);
  system_time->wSecond = static_cast<WORD>(fields.tm_sec);
  // The remainder is below 10000000, so this gives 0 to 999; 1234567 ticks become 123 ms and the
  // rest is lost.
  system_time->wMilliseconds = static_cast<WORD>((ticks % ticks_per_second) / 10000);
  return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* system_time, FILETIME* file_time) {
  if (file_time == nullptr || system_time == nullptr) return FALSE;
  // wDayOfWeek is neither checked nor used; the date alone decides.
  const SYSTEMTIME& st = *system_time;
  // Windows rejects fields out of range instead of normalising them.
  if (st.wYear < 1601 || st.wYear > 30827 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 || st.wDay > 31 ||
      st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59 || st.wMilliseconds > 999)
    return FALSE;
  std::tm fields{};
  fields.tm_year = st.wYear - 1900;
  fields.tm_mon = st.wMonth - 1;
  fields.tm_mday = st.wDay;
  fields.tm_hour = st.wHour;
  fields.tm_min = st.wMinute;
  fields.tm_sec = st.wSecond;
  // timegm normalises the fields in place: 31 April comes back as 1 May, so the changed day
  // reveals a date that does not exist.
  time_t seconds = timegm(&fields);
  if (fields.tm_mday != st.wDay) return FALSE;  // 31 April and the like
  std::int64_t ticks = (static_cast<std::int64_t>(seconds) + epoch_shift) * ticks_per_second +
                       static_cast<std::int64_t>(st.wMilliseconds) * 10000;
  from_ticks(static_cast<std::uint64_t>(ticks), file_time);
  return TRUE;
}

namespace platform {

bool gmtime64(std::int64_t t, std::tm* out) {
  time_t value = static_cast<time_t>(t);
  return gmtime_r(&value, out) != nullptr;
}

bool localtime64(std::int64_t t, std::tm* out) {
  time_t value = static_cast<time_t>(t);
  return localtime_r(&value, out) != nullptr;
}

std::int64_t mktime64(std::tm* fields) { return static_cast<std::int64_t>(mktime(fields)); }

std::int64_t timegm64(std::tm* fields) { return static_cast<std::int64_t>(timegm(fields)); }

// The division drops the fraction of the current second.
std::int64_t time_now() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  return static_cast<std::int64_t>(to_ticks(&now) / ticks_per_second) - epoch_shift;
}

// A pattern that expands to nothing also returns 0, and after 0 the buffer contents are
// unspecified.
std::size_t format_tm(char* buffer, std::size_t size, const char* pattern, const std::tm* fields) {
  return strftime(buffer, size, pattern, fields);
}

void set_time_zone(const char* zone) {
  if (zone == nullptr)
    unsetenv("TZ");
  else
    setenv("TZ", zone, 1);
  // localtime_r need not look at TZ again by itself, so the new value is loaded here.
  tzset();
}

// Either output may be null when it is not wanted; on failure neither is written.
bool get_file_times(const char* path, std::uint64_t* creation, std::uint64_t* last_write) {
  struct stat info {};
  if (path == nullptr || stat(path, &info) != 0) return false;
  if (creation != nullptr) *creation = stat_ticks(info.st_ctim);
  if (last_write != nullptr) *last_write = stat_ticks(info.st_mtim);
  return true;
}

}  // namespace platform
